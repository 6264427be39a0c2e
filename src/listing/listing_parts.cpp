#include "listing/listing_parts.h"

#include <algorithm>

#include "listing/entry_line.h"

namespace vexlin {

std::optional<ListingParts> listingParts(std::string_view listing, std::size_t entryCount) {
    ListingParts parts;
    if (entryCount == 0) {
        parts.header = listing;
        return parts;
    }
    if (!listing.ends_with("\r\n")) {
        return std::nullopt;
    }
    // The starts of the lines that begin an entry, found from the end back.
    std::vector<std::size_t> starts;
    starts.reserve(entryCount);
    std::size_t end = listing.size();
    while (end > 0 && starts.size() < entryCount) {
        // The line that ends at end, its line feed at end - 1.
        const std::size_t before = end >= 2 ? listing.rfind('\n', end - 2) : std::string_view::npos;
        const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
        if (beginsEntry(listing.substr(start, end - start))) {
            starts.push_back(start);
        }
        end = start;
    }
    if (starts.size() < entryCount) {
        return std::nullopt;
    }
    std::reverse(starts.begin(), starts.end());
    parts.header = listing.substr(0, starts.front());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : listing.size();
        parts.entries.push_back(listing.substr(starts[i], next - starts[i]));
    }
    return parts;
}

} // namespace vexlin

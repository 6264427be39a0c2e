#ifndef VEXLIN_LISTING_LISTING_PARTS_H
#define VEXLIN_LISTING_LISTING_PARTS_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vexlin {

/// A listing as "/A" writes it, cut into its parts: the header, then one entry per record that
/// gets an entry, in .DIR order. Every line of it ends with CR LF, and the line that begins an
/// entry is the only line of the entry that begins with "|" (every field is written without
/// line ends), so the entries are the last entryCount lines that begin with "|" and what
/// follows each of them; the header is all in front of them, whatever lines it holds.
struct ListingParts {
    std::string_view header;
    /// Entry i, its line end included; views into the listing.
    std::vector<std::string_view> entries;
};

/// The parts of listing, which holds entryCount entries; empty when it does not have that
/// many lines that begin with "|" or does not end with a line end, so it cannot be a listing
/// of that many entries as "/A" writes it.
std::optional<ListingParts> listingParts(std::string_view listing, std::size_t entryCount);

} // namespace vexlin

#endif

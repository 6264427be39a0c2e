#include "update/old_listing.h"

#include "listing/entry_line.h"
#include "text/crlf_scan.h"
#include "text/text_lines.h"

namespace vexlin {

bool holdsFirstName(std::string_view line, std::string_view name) {
    // Without a tab among the characters that EntryLineNames reads first, the first name is the
    // longest one that a points-or-status column of the writer's layout follows
    // (beginsBehindEntryName), or without one the characters 4 to 15: so only the lengths from
    // the longest down to name's need a look, not all of them, for each of the tens of
    // thousands of entries of a large listing.
    constexpr std::size_t prefixBytes = colorSwitchLength + longestEntryName + 1;
    if (name.size() > longestEntryName ||
        line.substr(0, prefixBytes).find('\t') != std::string_view::npos) {
        const EntryLineNames candidates(line);
        return candidates.size() != 0 && candidates[0] == name;
    }
    if (line.size() < colorSwitchLength || line.front() != '|' ||
        line.substr(colorSwitchLength, name.size()) != name) {
        return false;
    }
    const auto followed = [&](std::size_t length) {
        return line.size() >= colorSwitchLength + length &&
               beginsBehindEntryName(line.substr(colorSwitchLength + length));
    };
    for (std::size_t length = longestEntryName; length > name.size(); --length) {
        if (followed(length)) {
            return false;
        }
    }
    if (followed(name.size())) {
        return true;
    }
    for (std::size_t length = name.size(); length-- > 0;) {
        if (followed(length)) {
            return false;
        }
    }
    return name.size() == longestEntryName && line.size() >= colorSwitchLength + longestEntryName;
}

std::optional<std::size_t> entriesBehindHeader(std::string_view oldListing,
                                               std::string_view newHeader) {
    TextLineReader header(newHeader);
    TextLineReader old(oldListing);
    while (!header.atEnd()) {
        // Whole lines are compared: an old line that only begins like a header line differs.
        if (old.atEnd() || old.nextLine(noLineLimit) != header.nextLine(noLineLimit)) {
            return std::nullopt;
        }
    }
    return old.offset();
}

std::size_t entriesStart(std::string_view oldListing, std::optional<std::string_view> newHeader,
                         const NameTable& names) {
    if (newHeader) {
        if (const std::optional<std::size_t> start = entriesBehindHeader(oldListing, *newHeader)) {
            return *start;
        }
    }
    // The first entry line of the area's files, and the first that starts an entry of the
    // writer's shape. An entry line whose next entry line names the same file is a copy of that
    // entry in the old header (a featured file pasted at its end) and starts nothing. Every line
    // is read at most twice: the look-ahead for the next entry line goes on from there.
    std::size_t firstEntryLine = noEntry;
    TextLineReader reader(oldListing);
    while (!reader.atEnd()) {
        const std::size_t start = reader.offset();
        const std::string_view line = reader.nextLine(noLineLimit);
        const EntryName name = names.nameOfEntryLine(line);
        if (name.id == noEntry) {
            continue;
        }
        bool continuationsOnly = true;
        std::optional<std::string_view> next;
        while (!reader.atEnd()) {
            const TextLineReader beforeLine = reader;
            const std::string_view following = reader.nextLine(noLineLimit);
            if (beginsEntry(following)) {
                next = following;
                reader = beforeLine;
                break;
            }
            continuationsOnly = continuationsOnly && hasContinuationShape(following);
        }
        if (next && names.nameOfEntryLine(*next).id == name.id) {
            continue;
        }
        if (firstEntryLine == noEntry) {
            firstEntryLine = start;
        }
        if (hasEntryLineShape(line, name.length) && continuationsOnly &&
            (!next || hasEntryLineShape(*next))) {
            return start;
        }
    }
    return firstEntryLine != noEntry ? firstEntryLine : oldListing.size();
}

bool EntryReader::next(ReadEntry& entry) {
    if (!haveUpcoming) {
        // Lines in front of the first entry line belong to no entry.
        while (!reader.atEnd()) {
            const std::size_t lineStart = reader.offset();
            const std::string_view line = reader.nextLine(noLineLimit);
            if (beginsEntry(line)) {
                upcoming = ReadEntry{
                    line, base + lineStart, 0,
                    copiedAsStored(line, lines.substr(lineStart, reader.offset() - lineStart))};
                haveUpcoming = true;
                break;
            }
        }
        if (!haveUpcoming) {
            return false;
        }
    }
    entry = upcoming;
    haveUpcoming = false;
    while (!reader.atEnd()) {
        const std::size_t lineStart = reader.offset();
        const std::string_view line = reader.nextLine(noLineLimit);
        const bool asStored =
            copiedAsStored(line, lines.substr(lineStart, reader.offset() - lineStart));
        if (beginsEntry(line)) {
            upcoming = ReadEntry{line, base + lineStart, 0, asStored};
            haveUpcoming = true;
            break;
        }
        entry.asStored = entry.asStored && asStored;
    }
    entry.end = haveUpcoming ? upcoming.start : base + reader.offset();
    return true;
}

ListingEntries::ListingEntries(std::string_view listingText, std::size_t from, Reading reading)
    : listing(listingText), current(listingText), position(from),
      scanning(reading == Reading::Scanned) {
    if (!scanning) {
        lines.emplace(current, from);
    }
}

void ListingEntries::readLineByLine(std::size_t at) {
    scanning = false;
    current = listingWithoutEndOfText(listing, storage);
    lines.emplace(current, at);
}

bool ListingEntries::next(ReadEntry& entry) {
    if (scanning) {
        if (position >= listing.size()) {
            return false;
        }
        // Lines in front of the first entry line are read line by line, as they may be anything.
        if (listing[position] == '|') {
            const CrLfScan scan = scanCrLfLines(listing, position, '|');
            if (scan.crLfOnly) {
                // Every line ends with CR LF, so the entry line ends at the first CR.
                const std::string_view bytes = listing.substr(position, scan.next - position);
                entry = ReadEntry{bytes.substr(0, bytes.find('\r')), position, scan.next, true};
                position = scan.next;
                return true;
            }
        }
        readLineByLine(position);
    }
    return lines->next(entry);
}

std::string entriesNotYetListed(std::string_view listingText, std::string_view newHeader,
                                std::string_view appendedEntries,
                                std::span<const std::string> dirNames) {
    std::string storage;
    const std::string_view oldListing = listingWithoutEndOfText(listingText, storage);
    const NameTable names(dirNames);
    EntryIndex index(names);
    index.addText(0, oldListing, entriesStart(oldListing, newHeader, names));
    std::string kept;
    bool keeping = false;
    TextLineReader reader(appendedEntries);
    while (!reader.atEnd()) {
        const std::size_t start = reader.offset();
        const std::string_view line = reader.nextLine(noLineLimit);
        if (beginsEntry(line)) {
            keeping = index.add(names.nameOfEntryLine(line).id, EntrySpan{}) != nullptr;
        }
        if (keeping) {
            kept += appendedEntries.substr(start, reader.offset() - start);
        }
    }
    return kept;
}

PlacedEntries placedEntries(std::string_view listingText, std::optional<std::string_view> header,
                            std::span<const std::string> dirNames) {
    const NameTable names(dirNames);
    EntryIndex index(names);
    index.addText(0, listingText, entriesStart(listingText, header, names));
    PlacedEntries placed;
    placed.entryCount = index.entryCount();
    std::vector<std::size_t> recordsSoFar(names.size(), 0);
    for (std::size_t record = 0; record < dirNames.size(); ++record) {
        const std::size_t id = names.idOfRecord(record);
        const EntrySpan* entry = index.entryFor(id, recordsSoFar[id]++);
        placed.entries.push_back(entry != nullptr ? std::optional(listingText.substr(
                                                        entry->start, entry->end - entry->start))
                                                  : std::nullopt);
    }
    return placed;
}

} // namespace vexlin

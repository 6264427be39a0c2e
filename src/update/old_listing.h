#ifndef VEXLIN_UPDATE_OLD_LISTING_H
#define VEXLIN_UPDATE_OLD_LISTING_H

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "listing/entry_line.h"
#include "text/text_lines.h"

namespace vexlin {

/// Reading the entries of a listing written before: where its header ends and which entry
/// belongs to which .DIR record. The reorder, the sync's comparison and the companion's count of
/// unlisted records read listings this one way.

/// No number: no name, no entry.
inline constexpr std::size_t noEntry = std::numeric_limits<std::size_t>::max();

/// The name an entry line holds, as a number of the name table, and its length.
struct EntryName {
    std::size_t id = noEntry;
    std::size_t length = 0;
};

/// The distinct names of the .DIR records that get an entry, numbered from 0 in the order of
/// their first record, each with the number of its records.
class NameTable {
public:
    explicit NameTable(std::span<const std::string> dirNames) : recordIds(dirNames.size()) {
        ids.reserve(dirNames.size());
        for (std::size_t record = 0; record < dirNames.size(); ++record) {
            const auto [slot, added] = ids.try_emplace(dirNames[record], records.size());
            if (added) {
                records.push_back(0);
            }
            ++records[slot->second];
            recordIds[record] = slot->second;
        }
    }

    /// The number of distinct names.
    std::size_t size() const { return records.size(); }

    /// The number of the name of the record at index in dirNames.
    std::size_t idOfRecord(std::size_t record) const { return recordIds[record]; }

    /// The number of records that carry name id.
    std::size_t recordCount(std::size_t id) const { return records[id]; }

    /// The name that an entry line holds: of the names it can hold, the first in the table.
    EntryName nameOfEntryLine(std::string_view line) const {
        const EntryLineNames candidates(line);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto found = ids.find(candidates[i]);
            if (found != ids.end()) {
                return EntryName{found->second, candidates[i].size()};
            }
        }
        return EntryName{};
    }

private:
    /// The names are views of dirNames, which outlive the table.
    std::unordered_map<std::string_view, std::size_t> ids;
    std::vector<std::size_t> records;
    std::vector<std::size_t> recordIds;
};

/// True when the first name that line holds as an entry line (EntryLineNames) is name; found
/// without working out every name the line can hold where the line allows.
bool holdsFirstName(std::string_view line, std::string_view name);

/// Where the entries of oldListing begin when it begins with exactly the lines of newHeader:
/// right behind them; none when it does not.
std::optional<std::size_t> entriesBehindHeader(std::string_view oldListing,
                                               std::string_view newHeader);

/// Where the entries of oldListing begin, by the names of table: right behind newHeader when the
/// listing begins with exactly its lines; otherwise (and without newHeader) in front of the first
/// entry line of the writer's whole shape that holds a name of the table and is followed by
/// continuation lines only, up to the end or to a next entry line of the whole shape, passing
/// over an entry line whose next entry line names the same file (a copy in the old header);
/// failing that, the first entry line of a name (not so followed); without one, the end.
std::size_t entriesStart(std::string_view oldListing, std::optional<std::string_view> newHeader,
                         const NameTable& names);

/// Where one entry lies: which text (0 the old listing, 1 the appended entries) and the byte
/// range of its lines there.
struct EntrySpan {
    std::size_t text = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    /// True when every line of the entry ends with CR LF, so that its bytes go out as they stand.
    bool asStored = false;
};

/// True when line, read from whole (the line with its line end), ends with CR LF: such a line is
/// copied as it stands.
inline bool copiedAsStored(std::string_view line, std::string_view whole) {
    return whole.size() == line.size() + 2 && whole.ends_with("\r\n");
}

/// One entry of a text as EntryReader reads it: its entry line and where its lines lie.
struct ReadEntry {
    /// The entry line, without its line end.
    std::string_view line;
    /// The byte range of the entry's lines in the text.
    std::size_t start = 0;
    std::size_t end = 0;
    /// True when every line of the entry ends with CR LF.
    bool asStored = false;
};

/// The entries of a text from a byte on, one after the other, each read once: an entry begins
/// at a line that begins with "|" and runs up to the next such line or the end of the text;
/// lines in front of the first such line belong to none.
class EntryReader {
public:
    /// A reader of text (which must outlive it) from byte from on.
    EntryReader(std::string_view text, std::size_t from)
        : lines(text.substr(from)), base(from), reader(lines) {}

    /// Reads the next entry into entry; false (entry untouched) when no entry is left.
    bool next(ReadEntry& entry);

private:
    std::string_view lines;
    std::size_t base = 0;
    TextLineReader reader;
    /// The entry line that ended the last entry, read already: the next entry's.
    bool haveUpcoming = false;
    ReadEntry upcoming;
};

/// The entries of an old listing from a byte on, as EntryReader reads them from the listing
/// without its 0x1A bytes (listingWithoutEndOfText), but without that copy and without reading
/// every line where the listing allows: while every line ends with CR LF and no 0x1A stands
/// there, which is how the entry writer writes them, an entry runs from a line beginning with "|"
/// to the next line that does, found by scanCrLfLines, and its lines go out as they stand
/// (asStored). From the first entry on that holds another line end or a 0x1A, the rest is read by
/// EntryReader from the listing without its 0x1A bytes, made then: the bytes in front of that
/// entry are the same in both texts, so every entry read before keeps its place.
class ListingEntries {
public:
    /// How the text given to ListingEntries is read.
    enum class Reading {
        /// Scanned while its lines end with CR LF; it may hold 0x1A bytes, though none in
        /// front of the first entry's byte or at it.
        Scanned,
        /// Line by line from the start; it holds no 0x1A (listingWithoutEndOfText).
        LineByLine,
    };

    /// The entries of listing from byte from on, a line start of it (as entriesBehindHeader or
    /// entriesStart find one), read as reading says.
    ListingEntries(std::string_view listing, std::size_t from, Reading reading);

    ListingEntries(const ListingEntries&) = delete;
    ListingEntries& operator=(const ListingEntries&) = delete;
    ListingEntries(ListingEntries&&) = delete;
    ListingEntries& operator=(ListingEntries&&) = delete;

    /// Reads the next entry into entry; false (entry untouched) when no entry is left.
    bool next(ReadEntry& entry);

    /// The text the entries' byte ranges lie in: the listing, or once an entry was read line by
    /// line, the listing without its 0x1A bytes.
    std::string_view text() const { return current; }

private:
    /// Goes on line by line from byte at, an entry's start or from.
    void readLineByLine(std::size_t at);

    std::string_view listing;
    std::string storage;
    std::string_view current;
    /// Where the next entry begins while the entries are scanned.
    std::size_t position = 0;
    bool scanning = true;
    std::optional<EntryReader> lines;
};

/// The entries that the reorder can place: of each name, its first entries in the order of
/// the texts, as many as the name has records. Nothing else of the listing is kept, so the
/// index never grows beyond the number of .DIR records, whatever the listing's lines are.
class EntryIndex {
public:
    explicit EntryIndex(const NameTable& table)
        : names(table), firstSlot(table.size()), filled(table.size(), 0) {
        std::size_t slotCount = 0;
        for (std::size_t id = 0; id < table.size(); ++id) {
            firstSlot[id] = slotCount;
            slotCount += table.recordCount(id);
        }
        slots.resize(slotCount);
    }

    /// Indexes the entries of text, which is text number textNumber, from byte from on. An
    /// entry ends at the next line that begins with "|" or at the end of the text.
    void addText(std::size_t textNumber, std::string_view text, std::size_t from) {
        EntryReader entries(text, from);
        addEntries(textNumber, entries);
    }

    /// Indexes the entries that entries (an EntryReader or ListingEntries) has not read yet, of
    /// text number textNumber.
    template <typename Entries> void addEntries(std::size_t textNumber, Entries& entries) {
        ReadEntry entry;
        while (entries.next(entry)) {
            addEntry(textNumber, entry, names.nameOfEntryLine(entry.line).id);
        }
    }

    /// Indexes entry of text number textNumber as an entry of name id (the name its line
    /// holds, or noEntry); the slot it went into, or null when it is not kept.
    EntrySpan* addEntry(std::size_t textNumber, const ReadEntry& entry, std::size_t id) {
        ++entryLines;
        return add(id, EntrySpan{textNumber, entry.start, entry.end, entry.asStored});
    }

    /// The number of entries of the texts added, placed or not.
    std::size_t entryCount() const { return entryLines; }

    /// Takes an entry of name id; the slot it went into, or null when the name has none left
    /// (or id is noEntry).
    EntrySpan* add(std::size_t id, const EntrySpan& entry) {
        if (id == noEntry || filled[id] == names.recordCount(id)) {
            return nullptr;
        }
        EntrySpan& slot = slots[firstSlot[id] + filled[id]++];
        slot = entry;
        return &slot;
    }

    /// The entry of the n-th record (from 0) of name id: the n-th entry of the name, or its
    /// first when it has fewer; null when it has none.
    const EntrySpan* entryFor(std::size_t id, std::size_t n) const {
        if (filled[id] == 0) {
            return nullptr;
        }
        return &slots[firstSlot[id] + (n < filled[id] ? n : 0)];
    }

private:
    const NameTable& names;
    std::vector<std::size_t> firstSlot;
    std::vector<std::size_t> filled;
    std::vector<EntrySpan> slots;
    std::size_t entryLines = 0;
};

/// The entries of a listing as the reorder reads them (see reorderedEntries, header in the part
/// of newHeader; without one, the old header's end is looked for): for each name of dirNames the
/// bytes of the entry that the reorder would place there, or none; and the number of entries
/// the listing holds, placed or not.
struct PlacedEntries {
    std::vector<std::optional<std::string_view>> entries;
    std::size_t entryCount = 0;
};

/// The entries of listingText, which must hold no 0x1A byte (listingWithoutEndOfText); the
/// views point into it.
PlacedEntries placedEntries(std::string_view listingText, std::optional<std::string_view> header,
                            std::span<const std::string> dirNames);

/// The entries of appendedEntries, as they stand and in their order, that the reorder of
/// oldListing with them would place, so that appending them never lists a file twice: an entry
/// whose name already has as many entries in the old listing (and before it in
/// appendedEntries) as dirNames has records of it is left out, and so is an entry of a name not
/// in dirNames.
std::string entriesNotYetListed(std::string_view oldListing, std::string_view newHeader,
                                std::string_view appendedEntries,
                                std::span<const std::string> dirNames);

} // namespace vexlin

#endif

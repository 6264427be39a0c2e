#include "update/listing_reorder.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "listing/entry_line.h"
#include "listing/listing_entry.h"
#include "listing/listing_header.h"
#include "listing/listing_name.h"
#include "listing/memory_output.h"
#include "run/bbs_files.h"
#include "run/run_end.h"
#include "text/text_lines.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

/// The name an entry line holds, as a number of the name table, and its length.
struct EntryName {
    std::size_t id = none;
    std::size_t length = 0;
};

/// The distinct names of the .DIR records that get an entry, numbered from 0 in the order of
/// their first record, each with the number of its records. The reorder looks up the names of
/// every entry line of the listing, so the table is one flat array of small slots searched by
/// open addressing: a look-up costs one hash and mostly one probe, and a slot holds the name's
/// hash so that only a real match reads the name itself.
class NameTable {
public:
    explicit NameTable(std::span<const std::string> dirNames) : recordIds(dirNames.size()) {
        std::size_t capacity = 16;
        while (capacity < 2 * dirNames.size()) {
            capacity *= 2;
        }
        slots.assign(capacity, Slot{});
        for (std::size_t record = 0; record < dirNames.size(); ++record) {
            const std::string_view name = dirNames[record];
            const std::size_t hash = hashOf(name);
            Slot& slot = slots[positionOf(name, hash)];
            if (slot.id == none) {
                slot = Slot{names.size(), hash};
                names.push_back(name);
                records.push_back(0);
            }
            ++records[slot.id];
            recordIds[record] = slot.id;
        }
    }

    /// The number of distinct names.
    std::size_t size() const { return names.size(); }

    /// The number of the name of the record at index in dirNames.
    std::size_t idOfRecord(std::size_t record) const { return recordIds[record]; }

    /// The number of records that carry name id.
    std::size_t recordCount(std::size_t id) const { return records[id]; }

    /// The name that an entry line holds: of the names it can hold, the longest in the table.
    EntryName nameOfEntryLine(std::string_view line) const {
        const EntryLineNames candidates(line);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::string_view name = candidates[i];
            const std::size_t id = slots[positionOf(name, hashOf(name))].id;
            if (id != none) {
                return EntryName{id, name.size()};
            }
        }
        return EntryName{};
    }

private:
    struct Slot {
        std::size_t id = none;
        std::size_t hash = 0;
    };

    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

    /// The position of the slot that holds name, or of the free one where it would go.
    std::size_t positionOf(std::string_view name, std::size_t hash) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t position = hash & mask;
        while (slots[position].id != none &&
               (slots[position].hash != hash || names[slots[position].id] != name)) {
            position = (position + 1) & mask;
        }
        return position;
    }

    std::vector<std::string_view> names;
    std::vector<std::size_t> records;
    std::vector<std::size_t> recordIds;
    std::vector<Slot> slots;
};

/// Where the entries of the old listing begin (see reorderedEntries).
std::size_t entriesStart(std::string_view oldListing, std::optional<std::string_view> newHeader,
                         const NameTable& names) {
    if (newHeader) {
        TextLineReader header(*newHeader);
        TextLineReader old(oldListing);
        bool sameHeader = true;
        while (sameHeader && !header.atEnd()) {
            // Whole lines are compared: an old line that only begins like a header line differs.
            sameHeader = !old.atEnd() && old.nextLine(none) == header.nextLine(none);
        }
        if (sameHeader) {
            return old.offset();
        }
    }
    // The first entry line of the area's files, and the first that starts an entry of the
    // writer's shape. An entry line whose next entry line names the same file is a copy of that
    // entry in the old header (a featured file pasted at its end) and starts nothing. Every line
    // is read at most twice: the look-ahead for the next entry line goes on from there.
    std::size_t firstEntryLine = none;
    TextLineReader reader(oldListing);
    while (!reader.atEnd()) {
        const std::size_t start = reader.offset();
        const std::string_view line = reader.nextLine(none);
        const EntryName name = names.nameOfEntryLine(line);
        if (name.id == none) {
            continue;
        }
        bool continuationsOnly = true;
        std::optional<std::string_view> next;
        while (!reader.atEnd()) {
            const TextLineReader beforeLine = reader;
            const std::string_view following = reader.nextLine(none);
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
        if (firstEntryLine == none) {
            firstEntryLine = start;
        }
        if (hasEntryLineShape(line, name.length) && continuationsOnly &&
            (!next || hasEntryLineShape(*next))) {
            return start;
        }
    }
    return firstEntryLine != none ? firstEntryLine : oldListing.size();
}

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
bool copiedAsStored(std::string_view line, std::string_view whole) {
    return whole.size() == line.size() + 2 && whole.ends_with("\r\n");
}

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
        const std::string_view lines = text.substr(from);
        TextLineReader reader(lines);
        EntrySpan* open = nullptr;
        while (!reader.atEnd()) {
            const std::size_t lineStart = reader.offset();
            const std::size_t start = from + lineStart;
            const std::string_view line = reader.nextLine(none);
            const bool asStored =
                copiedAsStored(line, lines.substr(lineStart, reader.offset() - lineStart));
            if (!beginsEntry(line)) {
                if (open != nullptr && !asStored) {
                    open->asStored = false;
                }
                continue;
            }
            if (open != nullptr) {
                open->end = start;
            }
            ++entryLines;
            open =
                add(names.nameOfEntryLine(line).id, EntrySpan{textNumber, start, start, asStored});
        }
        if (open != nullptr) {
            open->end = from + reader.offset();
        }
    }

    /// The number of entries of the texts added, placed or not.
    std::size_t entryCount() const { return entryLines; }

    /// Takes an entry of name id; the slot it went into, or null when the name has none left
    /// (or id is none).
    EntrySpan* add(std::size_t id, const EntrySpan& entry) {
        if (id == none || filled[id] == names.recordCount(id)) {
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

/// Writes the lines of entries to output, each ended with CR LF. A line that ends with CR LF
/// in its text goes out as it stands, and such lines that lie one behind the other go out as
/// one piece of about copyPieceBytes at most (an entry whose lines all end so is taken whole).
class LineCopier {
public:
    explicit LineCopier(OutputFile& target) : output(target) {}
    LineCopier(const LineCopier&) = delete;
    LineCopier& operator=(const LineCopier&) = delete;
    ~LineCopier() { flush(); }

    void copy(std::string_view text, const EntrySpan& entry) {
        const std::string_view lines = text.substr(entry.start, entry.end - entry.start);
        if (entry.asStored) {
            // The index has read these lines already and found each ending with CR LF.
            copyAsStored(lines);
            return;
        }
        TextLineReader reader(lines);
        while (!reader.atEnd()) {
            const std::size_t start = reader.offset();
            const std::string_view line = reader.nextLine(none);
            const std::string_view whole = lines.substr(start, reader.offset() - start);
            if (!copiedAsStored(line, whole)) {
                // Ended by a lone CR or LF, or the last line without an end.
                flush();
                output.write(line);
                output.write("\r\n");
                continue;
            }
            copyAsStored(whole);
        }
    }

    void flush() {
        if (pendingBytes != 0) {
            output.write(std::string_view(pending, pendingBytes));
            pendingBytes = 0;
        }
    }

private:
    static constexpr std::size_t copyPieceBytes = 1024 * 1024;

    /// Copies bytes as they stand, together with the bytes in front of them in the same text
    /// when those are still pending.
    void copyAsStored(std::string_view bytes) {
        if (pendingBytes != 0 && pending + pendingBytes != bytes.data()) {
            flush();
        }
        if (pendingBytes == 0) {
            pending = bytes.data();
        }
        pendingBytes += bytes.size();
        if (pendingBytes >= copyPieceBytes) {
            flush();
        }
    }

    OutputFile& output;
    const char* pending = nullptr;
    std::size_t pendingBytes = 0;
};

/// Writes the entries that reorderedEntries gives to output.
void writeReorderedEntries(OutputFile& output, std::string_view listingText,
                           std::string_view newHeader, std::string_view appendedEntries,
                           std::span<const std::string> dirNames) {
    std::string storage;
    const std::string_view oldListing = listingWithoutEndOfText(listingText, storage);
    const NameTable names(dirNames);
    EntryIndex index(names);
    index.addText(0, oldListing, entriesStart(oldListing, newHeader, names));
    index.addText(1, appendedEntries, 0);
    const std::string_view texts[] = {oldListing, appendedEntries};
    std::vector<std::size_t> recordsSoFar(names.size(), 0);
    LineCopier copier(output);
    for (std::size_t record = 0; record < dirNames.size(); ++record) {
        const std::size_t id = names.idOfRecord(record);
        if (const EntrySpan* entry = index.entryFor(id, recordsSoFar[id]++)) {
            copier.copy(texts[entry->text], *entry);
        }
    }
}

/// The stored names of the area's .DIR records that get an entry, as the entry writer puts
/// them into the listing, in .DIR order; none when the .DIR file cannot be opened again.
std::optional<std::vector<std::string>> listedDirNames(RunContext& context) {
    context.dirFile =
        context.platform.fileSystem.openRecordFile(dirFilePath(context), FileEntryRecord::size);
    if (!context.dirFile) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        if (getsListingEntry(context.entry)) {
            names.push_back(listingFieldText(context.entry.storedName()));
        }
    }
    context.dirFile.reset();
    return names;
}

/// The header that writeListingHeader writes with the current settings.
std::string currentHeader(RunContext& context) {
    MemoryOutput header;
    writeListingHeader(context, header);
    return header.contents();
}

/// Ends the run with the failure of the listing's last write or rename.
[[noreturn]] void abortWriteFailed(RunContext& context, const std::string& listingPath,
                                   int errorNumber) {
    context.failureDetail = context.platform.fileSystem.hostPath(listingPath) + ": " +
                            std::generic_category().message(errorNumber);
    endRun(ErrorKind::ListingWriteFailed);
}

/// Puts the collected entries at the end of the old listing, where an update without a reorder
/// leaves them, so that none is lost when the listing cannot be rewritten. With the .DIR names
/// known, only the entries not listed yet go there, so that runs that fail again and again
/// never list a file twice; a last line without its line end gets one first, so that the first
/// entry stays a line of its own. Nothing to append leaves the listing untouched.
void appendUnsorted(RunContext& context, const std::string& listingPath,
                    std::string_view appendedEntries, const std::vector<std::string>* dirNames) {
    FileSystem& fileSystem = context.platform.fileSystem;
    std::string text(appendedEntries);
    std::optional<std::size_t> endOfTextAt;
    if (const std::unique_ptr<FileBytes> old = fileSystem.readWholeFile(listingPath)) {
        std::string_view oldListing = old->bytes();
        if (dirNames != nullptr) {
            text =
                entriesNotYetListed(oldListing, currentHeader(context), appendedEntries, *dirNames);
        }
        // Entries behind a 0x1A that a DOS editor left at the end would be hidden from every
        // reader that stops there, so those bytes go first.
        const std::size_t kept = oldListing.find_last_not_of('\x1A') + 1;
        if (!text.empty() && kept < oldListing.size()) {
            endOfTextAt = kept;
            oldListing = oldListing.substr(0, kept);
        }
        if (!text.empty() && !oldListing.empty() && oldListing.back() != '\r' &&
            oldListing.back() != '\n') {
            text.insert(0, "\r\n");
        }
    }
    if (text.empty()) {
        return;
    }
    if (endOfTextAt && !fileSystem.truncateFile(listingPath, *endOfTextAt)) {
        endRun(ErrorKind::ListingAppendFailed);
    }
    std::unique_ptr<OutputFile> listing = fileSystem.openAppend(listingPath);
    if (!listing) {
        endRun(ErrorKind::ListingAppendFailed);
    }
    listing->write(text);
    if (!listing->commit()) {
        abortWriteFailed(context, listingPath, listing->errorNumber());
    }
}

} // namespace

std::string reorderedEntries(std::string_view oldListing, std::string_view newHeader,
                             std::string_view appendedEntries,
                             std::span<const std::string> dirNames) {
    MemoryOutput output;
    writeReorderedEntries(output, oldListing, newHeader, appendedEntries, dirNames);
    return output.contents();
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
        const std::string_view line = reader.nextLine(none);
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

void reorderListing(RunContext& context, std::string_view appendedEntries) {
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    context.listing.reset();
    context.dirFile.reset();
    const std::optional<std::vector<std::string>> dirNames = listedDirNames(context);
    std::unique_ptr<OutputFile> staging =
        fileSystem.createReplacing(listingPath, listingStagingPath(context));
    if (!staging) {
        appendUnsorted(context, listingPath, appendedEntries, dirNames ? &*dirNames : nullptr);
        endRun(ErrorKind::TemporaryFileFailed);
    }
    showSortAction(context);
    const std::unique_ptr<FileBytes> oldListing = fileSystem.readWholeFile(listingPath);
    if (!oldListing || !dirNames) {
        // Dropping the staging file first leaves nothing behind but the old listing.
        staging.reset();
        appendUnsorted(context, listingPath, appendedEntries, nullptr);
        endRun(oldListing ? ErrorKind::DirFileMissing : ErrorKind::TemporaryFileFailed);
    }
    const std::string header = currentHeader(context);
    context.listing = std::move(staging);
    context.listing->write(header);
    // The copied lines go from the old listing's bytes and from appendedEntries straight into
    // the new listing; only the entries that are placed are noted on the way.
    writeReorderedEntries(*context.listing, oldListing->bytes(), header, appendedEntries,
                          *dirNames);
    if (!context.listing->commit()) {
        abortWriteFailed(context, listingPath, context.listing->errorNumber());
    }
    context.listing.reset();
}

} // namespace vexlin

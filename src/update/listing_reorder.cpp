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
#include "update/old_listing.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

/// Pieces of the old listing at least this long are copied from its file by the system
/// (OutputFile::appendFrom); shorter ones cost less through the output's buffer.
constexpr std::size_t copyFromFileBytes = 16 * 1024;

/// Writes the lines of entries to output, each ended with CR LF. A line that ends with CR LF
/// in its text goes out as it stands, and such lines that lie one behind the other go out as
/// one piece of about copyPieceBytes at most (an entry whose lines all end so is taken whole).
/// A piece that lies in the bytes of file is taken from the file itself where it is long
/// enough.
class LineCopier {
public:
    LineCopier(OutputFile& target, const FileBytes* file) : output(target), source(file) {}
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
            const std::string_view line = reader.nextLine(noLineLimit);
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
        if (pendingBytes == 0) {
            return;
        }
        const std::string_view fileBytes = source != nullptr ? source->bytes() : std::string_view();
        if (pendingBytes >= copyFromFileBytes && !fileBytes.empty() &&
            pending >= fileBytes.data() &&
            pending + pendingBytes <= fileBytes.data() + fileBytes.size()) {
            output.appendFrom(*source, static_cast<std::size_t>(pending - fileBytes.data()),
                              pendingBytes);
        } else {
            output.write(std::string_view(pending, pendingBytes));
        }
        pendingBytes = 0;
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
    const FileBytes* source = nullptr;
    const char* pending = nullptr;
    std::size_t pendingBytes = 0;
};

/// Writes the entries that reorderedEntries gives to output. Pieces of listingText that lie in
/// the bytes of file are taken from the file where they are long enough.
void writeReorderedEntries(OutputFile& output, const FileBytes* file, std::string_view listingText,
                           std::string_view newHeader, ListedDirNames& dirNames,
                           std::string_view appendedEntries) {
    // The name table and the index are made only when they are needed: for an old header
    // that is not the new one, and for entries out of .DIR order.
    std::optional<NameTable> table;
    const auto names = [&]() -> const NameTable& {
        if (!table) {
            table.emplace(dirNames.all());
        }
        return *table;
    };
    // Behind the new header, with no 0x1A in it or right behind it, the entries are read from
    // the listing as it lies; the text without its 0x1A bytes is made only if one is met further
    // on. Otherwise it is made first and read line by line.
    std::string storage;
    std::string_view oldText = listingText;
    std::size_t entriesFrom = 0;
    ListingEntries::Reading reading = ListingEntries::Reading::Scanned;
    if (const std::optional<std::size_t> start = entriesBehindHeader(listingText, newHeader);
        start && listingText.substr(0, *start + 1).find('\x1A') == std::string_view::npos) {
        entriesFrom = *start;
    } else {
        oldText = listingWithoutEndOfText(listingText, storage);
        const std::optional<std::size_t> begin = entriesBehindHeader(oldText, newHeader);
        entriesFrom = begin ? *begin : entriesStart(oldText, std::nullopt, names());
        reading = ListingEntries::Reading::LineByLine;
    }
    ListingEntries old(oldText, entriesFrom, reading);
    LineCopier copier(output, file);
    // While the entries come in .DIR order, each holding its record's name first, the next
    // entry is the next record's: every entry in front of it went to a record in front, one
    // each, so it is the n-th of its name for the n-th record of the name, as the index would
    // place it. They go out as they are read, the rest of the listing not read yet; from the
    // first entry that breaks the order on, the rest is indexed and placed by the index.
    EntryReader appended(appendedEntries, 0);
    std::size_t placed = 0;
    std::size_t placedFromOld = 0;
    std::size_t text = 0;
    std::optional<ReadEntry> outOfOrder;
    while (dirNames.has(placed) && text < 2) {
        ReadEntry entry;
        if (!(text == 0 ? old.next(entry) : appended.next(entry))) {
            ++text;
            continue;
        }
        if (!holdsFirstName(entry.line, dirNames[placed])) {
            outOfOrder = entry;
            break;
        }
        ++placed;
        placedFromOld += text == 0 ? 1 : 0;
        copier.copy(text == 0 ? old.text() : appendedEntries,
                    EntrySpan{text, entry.start, entry.end, entry.asStored});
    }
    if (!dirNames.has(placed)) {
        return;
    }
    // The entries placed so far go into the index first, as the records they went to: they are
    // read once more, the same way, from the text the old listing is read from now, which holds
    // the same bytes in front of where its reading stands.
    EntryIndex index(names());
    std::vector<std::size_t> recordsSoFar(names().size(), 0);
    ListingEntries oldAgain(old.text(), entriesFrom, reading);
    EntryReader appendedAgain(appendedEntries, 0);
    for (std::size_t record = 0; record < placed; ++record) {
        const std::size_t from = record < placedFromOld ? 0 : 1;
        ReadEntry entry;
        if (from == 0 ? oldAgain.next(entry) : appendedAgain.next(entry)) {
            const std::size_t id = names().idOfRecord(record);
            index.addEntry(from, entry, id);
            ++recordsSoFar[id];
        }
    }
    if (outOfOrder) {
        index.addEntry(text, *outOfOrder, names().nameOfEntryLine(outOfOrder->line).id);
    }
    if (text == 0) {
        index.addEntries(0, old);
    }
    index.addEntries(1, appended);
    // Read to its end, the old listing's entries lie in the text it was last read from.
    const std::string_view texts[] = {old.text(), appendedEntries};
    const std::size_t recordCount = dirNames.all().size();
    for (std::size_t record = placed; record < recordCount; ++record) {
        const std::size_t id = names().idOfRecord(record);
        if (const EntrySpan* entry = index.entryFor(id, recordsSoFar[id]++)) {
            copier.copy(texts[entry->text], *entry);
        }
    }
}

/// The header that writeListingHeader writes with the current settings.
std::string currentHeader(RunContext& context) {
    MemoryOutput header;
    writeListingHeader(context, header);
    return header.contents();
}

/// Ends the run with the failure of the listing's last write or rename.
[[noreturn]] void abortWriteFailed(RunContext& context, const std::string& listingPath,
                                   const SystemError& error) {
    endRun(ErrorKind::ListingWriteFailed,
           absoluteHostPath(context.platform.fileSystem, listingPath) + ": " + error.text());
}

/// Puts the collected entries at the end of the old listing, where an update without a reorder
/// leaves them, so that none is lost when the listing cannot be rewritten. With the .DIR names
/// known, only the entries not listed yet go there, so that runs that fail again and again
/// never list a file twice; a last line without its line end gets one first, so that the first
/// entry stays a line of its own. Nothing to append leaves the listing untouched.
void appendUnsorted(RunContext& context, const std::string& listingPath,
                    std::string_view appendedEntries, ListedDirNames* dirNames) {
    FileSystem& fileSystem = context.platform.fileSystem;
    std::string text(appendedEntries);
    std::optional<std::size_t> endOfTextAt;
    if (const Result<std::unique_ptr<FileBytes>> old = fileSystem.readWholeFile(listingPath)) {
        std::string_view oldListing = old->bytes();
        if (dirNames != nullptr) {
            text = entriesNotYetListed(oldListing, currentHeader(context), appendedEntries,
                                       dirNames->all());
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
    if (endOfTextAt) {
        if (const Result<void> cut = fileSystem.truncateFile(listingPath, *endOfTextAt); !cut) {
            endRun(ErrorKind::ListingAppendFailed,
                   absoluteHostPath(fileSystem, listingPath) + ": " + cut.error().text());
        }
    }
    Result<std::unique_ptr<OutputFile>> listing = fileSystem.openAppend(listingPath);
    if (!listing) {
        endRun(ErrorKind::ListingAppendFailed,
               absoluteHostPath(fileSystem, listingPath) + ": " + listing.error().text());
    }
    listing->write(text);
    if (const Result<void> written = listing->commit(); !written) {
        abortWriteFailed(context, listingPath, written.error());
    }
}

} // namespace

std::string reorderedEntries(std::string_view oldListing, std::string_view newHeader,
                             std::string_view appendedEntries,
                             std::span<const std::string> dirNames) {
    MemoryOutput output;
    ListedDirNames names(dirNames);
    writeReorderedEntries(output, nullptr, oldListing, newHeader, names, appendedEntries);
    return output.contents();
}

namespace {

/// Writes the new listing under the staging name and puts it in place of the old one, from the
/// old listing where it lies (fromCopy false) or from a copy read into memory. False, with
/// nothing written, when another program changed the listing while it was read where it lies:
/// the new listing might then hold some of its old bytes and some of its new ones. dirNames is
/// null when the .DIR file could not be opened again.
bool rewriteListing(RunContext& context, std::string_view appendedEntries, ListedDirNames* dirNames,
                    bool fromCopy) {
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    Result<std::unique_ptr<OutputFile>> staging =
        fileSystem.createReplacing(listingPath, listingStagingPath(context));
    if (!staging) {
        appendUnsorted(context, listingPath, appendedEntries, dirNames);
        endRun(ErrorKind::TemporaryFileFailed,
               absoluteHostPath(fileSystem, listingStagingPath(context)) + ": " +
                   staging.error().text());
    }
    if (!fromCopy) {
        showSortAction(context);
    }
    std::unique_ptr<FileBytes> oldListing;
    const FileView* view = nullptr;
    if (fromCopy) {
        oldListing = fileSystem.readWholeFile(listingPath).valueOr(nullptr);
    } else {
        std::unique_ptr<FileView> viewed = fileSystem.viewWholeFile(listingPath).valueOr(nullptr);
        view = viewed.get();
        oldListing = std::move(viewed);
    }
    if (!oldListing || !dirNames) {
        // Dropping the staging file first leaves nothing behind but the old listing.
        static_cast<void>(staging.take());
        appendUnsorted(context, listingPath, appendedEntries, nullptr);
        if (oldListing) {
            endRun(ErrorKind::DirFileMissing, absoluteHostPath(fileSystem, dirFilePath(context)) +
                                                  ": it cannot be opened again");
        }
        endRun(ErrorKind::TemporaryFileFailed,
               absoluteHostPath(fileSystem, listingPath) + ": the listing cannot be read again");
    }
    const std::string header = currentHeader(context);
    context.listing = staging.take();
    context.listing->write(header);
    // The copied lines go from the old listing's bytes (or its file) and from appendedEntries
    // straight into the new listing; only the entries that are placed are noted on the way.
    writeReorderedEntries(*context.listing, oldListing.get(), oldListing->bytes(), header,
                          *dirNames, appendedEntries);
    if (view != nullptr && !view->unchangedSinceOpen()) {
        // Dropped uncommitted, the staging file goes and the listing stays as it is.
        context.listing.reset();
        return false;
    }
    if (const Result<void> written = context.listing->commit(); !written) {
        abortWriteFailed(context, listingPath, written.error());
    }
    context.listing.reset();
    return true;
}

/// The rewrite, made again from a copy of the listing when another program changed the listing
/// while it was read where it lies.
void rewriteInOrder(RunContext& context, std::string_view appendedEntries,
                    ListedDirNames* dirNames) {
    if (!rewriteListing(context, appendedEntries, dirNames, false)) {
        rewriteListing(context, appendedEntries, dirNames, true);
    }
}

} // namespace

void ListedDirNames::note(const FileEntryRecord& entry) {
    if (getsListingEntry(entry)) {
        names.push_back(listingFieldText(entry.storedName()));
    }
}

bool ListedDirNames::has(std::size_t index) {
    while (index >= names.size() && rest) {
        if (rest->atEnd()) {
            rest.reset();
            break;
        }
        rest->readNext(record.bytes);
        note(record);
    }
    return index < names.size();
}

std::span<const std::string> ListedDirNames::all() {
    has(std::numeric_limits<std::size_t>::max());
    return names;
}

void reorderListing(RunContext& context, std::string_view appendedEntries,
                    ListedDirNames& dirNames) {
    context.listing.reset();
    dirNames.readOnFrom(std::move(context.dirFile));
    rewriteInOrder(context, appendedEntries, &dirNames);
    dirNames.readOnFrom(nullptr);
}

void reorderListing(RunContext& context, std::string_view appendedEntries) {
    context.listing.reset();
    context.dirFile.reset();
    std::unique_ptr<RecordFile> dirFile =
        context.platform.fileSystem.openRecordFile(dirFilePath(context), FileEntryRecord::size)
            .valueOr(nullptr);
    if (!dirFile) {
        rewriteInOrder(context, appendedEntries, nullptr);
        return;
    }
    ListedDirNames dirNames;
    dirNames.expect(dirFile->wholeRecordCount());
    dirNames.readOnFrom(std::move(dirFile));
    rewriteInOrder(context, appendedEntries, &dirNames);
}

} // namespace vexlin

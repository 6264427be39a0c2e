#include "update/listing_reorder.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "app/abort.h"
#include "bbs/bbs_files.h"
#include "listing/listing_header.h"
#include "listing/listing_name.h"
#include "listing/text_lines.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

/// True for a line that starts an entry: its first character is "|".
bool beginsWithPipe(std::string_view line) {
    return !line.empty() && line.front() == '|';
}

/// Characters 4 to 15 of a line, as far as the line reaches: where an entry line has its name.
std::string_view nameField(std::string_view line) {
    return line.size() > 3 ? line.substr(3, 12) : std::string_view();
}

/// The lines of a listing's text as listingLines gives them, as views into the text.
std::vector<std::string_view> listingLineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    TextLineReader reader(text);
    while (!reader.atEnd()) {
        lines.push_back(reader.nextLine(listingLineLimit));
    }
    return lines;
}

/// The names of the .DIR file, each with the first line of the listing that carries it. The
/// reorder looks up the name field of every line of the listing, so the table is one flat array
/// searched by open addressing: a look-up costs one hash and mostly one probe.
class NameTable {
public:
    static constexpr std::size_t noLine = std::numeric_limits<std::size_t>::max();

    /// A name and the first line found for it, noLine while there is none.
    struct Entry {
        std::string_view name;
        std::size_t firstLine = noLine;
        bool used = false;
    };

    explicit NameTable(std::span<const std::string> names) {
        std::size_t capacity = 16;
        while (capacity < 2 * names.size()) {
            capacity *= 2;
        }
        entries.resize(capacity);
        for (const std::string& name : names) {
            Entry& entry = slotOf(name);
            entry.name = name;
            entry.used = true;
        }
    }

    /// The entry of name; null when name is none of the .DIR file's names.
    Entry* find(std::string_view name) {
        Entry& entry = slotOf(name);
        return entry.used ? &entry : nullptr;
    }

private:
    /// The slot that holds name, or the free one where it would go.
    Entry& slotOf(std::string_view name) {
        const std::size_t mask = entries.size() - 1;
        std::size_t slot = std::hash<std::string_view>{}(name)&mask;
        while (entries[slot].used && entries[slot].name != name) {
            slot = (slot + 1) & mask;
        }
        return entries[slot];
    }

    std::vector<Entry> entries;
};

/// Hands each line that the reorder of lines by dirNames copies, in order and without its line
/// end, to copy.
template <typename Line, typename Copy>
void forEachReorderedLine(std::span<const Line> lines, std::span<const std::string> dirNames,
                          Copy&& copy) {
    NameTable names(dirNames);
    // The old header may have had another length than the one written now, so it ends where
    // the first entry of the area begins rather than after a count of lines.
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (beginsWithPipe(lines[i]) && names.find(nameField(lines[i])) != nullptr) {
            first = i;
            break;
        }
    }
    // One pass builds what a search from the top for each name would find: the first line
    // carrying the name, and where the entry that starts there ends.
    std::vector<std::size_t> entryEnd(lines.size(), lines.size());
    for (std::size_t i = lines.size(); i-- > first;) {
        if (i + 1 < lines.size() && !beginsWithPipe(lines[i + 1])) {
            entryEnd[i] = entryEnd[i + 1];
        } else {
            entryEnd[i] = i + 1;
        }
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        NameTable::Entry* entry = names.find(nameField(lines[i]));
        if (entry != nullptr && entry->firstLine == NameTable::noLine) {
            entry->firstLine = i;
        }
    }
    for (const std::string& name : dirNames) {
        const std::size_t start = names.find(name)->firstLine;
        if (start == NameTable::noLine) {
            continue;
        }
        for (std::size_t i = start; i < entryEnd[start]; ++i) {
            copy(std::string_view(lines[i]));
        }
    }
}

/// Ends the run with the failure of the listing's last write or rename.
[[noreturn]] void abortWriteFailed(RunContext& context, const std::string& listingPath,
                                   int errorNumber) {
    context.failureDetail = context.platform.fileSystem.hostPath(listingPath) + ": " +
                            std::generic_category().message(errorNumber);
    abortWith(context, ErrorKind::ListingWriteFailed);
}

/// Puts the collected entries at the end of the old listing, where an update without a reorder
/// leaves them, so that none is lost when the listing cannot be rewritten.
void appendUnsorted(RunContext& context, const std::string& listingPath,
                    std::string_view appendedEntries) {
    std::unique_ptr<OutputFile> listing = context.platform.fileSystem.openAppend(listingPath);
    if (!listing) {
        abortWith(context, ErrorKind::ListingAppendFailed);
    }
    listing->write(appendedEntries);
    if (!listing->commit()) {
        abortWriteFailed(context, listingPath, listing->errorNumber());
    }
}

} // namespace

std::vector<std::string> listingLines(std::string_view text) {
    const std::vector<std::string_view> views = listingLineViews(text);
    return std::vector<std::string>(views.begin(), views.end());
}

std::string reorderedEntries(std::span<const std::string> lines,
                             std::span<const std::string> dirNames) {
    std::string entries;
    forEachReorderedLine(lines, dirNames, [&](std::string_view line) {
        entries += line;
        entries += "\r\n";
    });
    return entries;
}

void reorderListing(RunContext& context, std::string_view appendedEntries) {
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    context.listing.reset();
    context.dirFile.reset();
    std::unique_ptr<OutputFile> staging =
        fileSystem.createReplacing(listingPath, listingStagingPath(context));
    if (!staging) {
        appendUnsorted(context, listingPath, appendedEntries);
        abortWith(context, ErrorKind::TemporaryFileFailed);
    }
    showSortAction(context);
    const std::unique_ptr<FileBytes> oldListing = fileSystem.readWholeFile(listingPath);
    context.dirFile = fileSystem.openRecordFile(dirFilePath(context), FileEntryRecord::size);
    if (!oldListing || !context.dirFile) {
        // Dropping the staging file first leaves nothing behind but the old listing.
        staging.reset();
        appendUnsorted(context, listingPath, appendedEntries);
        abortWith(context, oldListing ? ErrorKind::DirFileMissing : ErrorKind::TemporaryFileFailed);
    }
    std::vector<std::string> dirNames;
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        // Compared with the names as the entry writer put them into the listing.
        dirNames.push_back(listingFieldText(context.entry.storedName()));
    }
    context.dirFile.reset();

    // The lines stay in the old listing's text and in appendedEntries: only views of them are
    // kept, and each copied line goes straight into the new listing.
    std::vector<std::string_view> lines = listingLineViews(oldListing->bytes());
    // The collected entries are read as lines of their own, so an old listing whose last line
    // lacks its line end cannot swallow the first appended entry line.
    const std::vector<std::string_view> appendedLines = listingLineViews(appendedEntries);
    lines.insert(lines.end(), appendedLines.begin(), appendedLines.end());

    context.listing = std::move(staging);
    writeListingHeader(context);
    OutputFile& listing = *context.listing;
    forEachReorderedLine(std::span<const std::string_view>(lines), dirNames,
                         [&](std::string_view line) {
                             listing.write(line);
                             listing.write("\r\n");
                         });
    if (!context.listing->commit()) {
        abortWriteFailed(context, listingPath, context.listing->errorNumber());
    }
    context.listing.reset();
}

} // namespace vexlin

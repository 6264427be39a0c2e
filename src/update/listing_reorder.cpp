#include "update/listing_reorder.h"

#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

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
    std::vector<std::string> lines;
    TextLineReader reader(text);
    while (!reader.atEnd()) {
        lines.push_back(reader.readLine(listingLineLimit));
    }
    return lines;
}

std::string reorderedEntries(std::span<const std::string> lines,
                             std::span<const std::string> dirNames) {
    const std::unordered_set<std::string_view> names(dirNames.begin(), dirNames.end());
    // The old header may have had another length than the one written now, so it ends where
    // the first entry of the area begins rather than after a count of lines.
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (beginsWithPipe(lines[i]) && names.contains(nameField(lines[i]))) {
            first = i;
            break;
        }
    }
    // One pass builds what a search from the top for each name would find: the first line
    // carrying the name, and where the entry that starts there ends.
    std::unordered_map<std::string_view, std::size_t> firstLineOf;
    std::vector<std::size_t> entryEnd(lines.size(), lines.size());
    for (std::size_t i = lines.size(); i-- > first;) {
        if (i + 1 < lines.size() && !beginsWithPipe(lines[i + 1])) {
            entryEnd[i] = entryEnd[i + 1];
        } else {
            entryEnd[i] = i + 1;
        }
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string_view name = nameField(lines[i]);
        if (names.contains(name)) {
            firstLineOf.try_emplace(name, i);
        }
    }
    std::string entries;
    for (const std::string& name : dirNames) {
        const auto found = firstLineOf.find(name);
        if (found == firstLineOf.end()) {
            continue;
        }
        for (std::size_t i = found->second; i < entryEnd[found->second]; ++i) {
            entries += lines[i];
            entries += "\r\n";
        }
    }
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
    const std::optional<std::string> oldListing =
        fileSystem.readFile(listingPath, std::numeric_limits<std::size_t>::max());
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

    std::vector<std::string> lines = listingLines(*oldListing);
    // The collected entries are read as lines of their own, so an old listing whose last line
    // lacks its line end cannot swallow the first appended entry line.
    std::vector<std::string> appendedLines = listingLines(appendedEntries);
    lines.insert(lines.end(), std::make_move_iterator(appendedLines.begin()),
                 std::make_move_iterator(appendedLines.end()));

    context.listing = std::move(staging);
    writeListingHeader(context);
    context.listing->write(reorderedEntries(lines, dirNames));
    if (!context.listing->commit()) {
        abortWriteFailed(context, listingPath, context.listing->errorNumber());
    }
    context.listing.reset();
}

} // namespace vexlin

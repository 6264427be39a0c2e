#include "listing/create_listing.h"

#include <cerrno>
#include <cstring>

#include "archive/archive_diz.h"
#include "listing/listing_entry.h"
#include "listing/listing_header.h"
#include "listing/listing_name.h"
#include "run/bbs_files.h"
#include "run/run_end.h"
#include "run/work_directory.h"
#include "screen/action_lines.h"
#include "screen/screen_rows.h"
#include "settings/color_code.h"
#include "text/parse_whole_number.h"

namespace vexlin {

void abortListingWrite(RunContext& context, const SystemError& error) {
    endRun(ErrorKind::ListingWriteFailed,
           absoluteHostPath(context.platform.fileSystem, listingFilePath(context)) + ": " +
               error.text());
}

void showListingAction(RunContext& context, std::string_view action) {
    Console& console = context.platform.console;
    showActionLine(console, action);
    showOutputFileLine(console, context.shownListingName);
    console.moveCursor(1, messageRow);
}

void openComposedArea(RunContext& context, std::string_view action) {
    prepareWorkDirectory(context, false, [&](std::string_view note) {
        showWaitingNote(context.platform.console, note);
    });
    // A text that is no number gives 0, which no area has.
    context.areaNumber = parseWholeNumber(context.argument(2)).value;
    context.shownListingName = shownListingName(context);
    showListingAction(context, action);
    openBbsFiles(context);
    lookupFileArea(context, context.areaNumber);
}

void createListing(RunContext& context) {
    requireConfigured(context);
    if (context.argumentCount() != 2) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    openComposedArea(context, "Create File Listing...");
    // The new listing is written beside the old one and replaces it only when it is complete,
    // so every failure before that keeps the old listing as it was. It is started only once the
    // area is known to exist: an area text that is no number (one holding "/" or "..", say)
    // never names a file.
    Result<std::unique_ptr<OutputFile>> staging = context.platform.fileSystem.createReplacing(
        listingFilePath(context), listingStagingPath(context));
    if (!staging) {
        abortListingWrite(context, staging.error());
    }
    context.listing = staging.take();
    writeListingHeader(context, *context.listing);
    // The records are read a window ahead of the entry being written, and their archives are
    // read meanwhile on reader threads; the entries are written one after the other in .DIR
    // order, as they are without readers.
    ArchiveReadAhead readAhead(context.platform.fileSystem, dizLimitBytes);
    forEachRecordReadingAhead(
        context, readAhead, getsListingEntry, [&](const FileEntryRecord& record) {
            showCurrentFile(context, record);
            if (getsListingEntry(record)) {
                writeListingEntry(context, record, *context.listing, &readAhead);
            }
        });
    if (const Result<void> written = context.listing->commit(); !written) {
        abortListingWrite(context, written.error());
    }
    context.listing.reset();
    removeWorkDirectory(context);
}

} // namespace vexlin

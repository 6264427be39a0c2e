#include "listing/create_listing.h"

#include <cerrno>
#include <cstring>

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

namespace {

/// Ends the run because the listing could not be made or put in place; the message names the
/// listing's host path and the system's reason.
[[noreturn]] void abortListingWrite(RunContext& context, const SystemError& error) {
    endRun(ErrorKind::ListingWriteFailed,
           absoluteHostPath(context.platform.fileSystem, listingFilePath(context)) + ": " +
               error.text());
}

void showCreateAction(RunContext& context) {
    Console& console = context.platform.console;
    showActionLine(console, "Create File Listing...");
    showOutputFileLine(console, context.shownListingName);
    console.moveCursor(1, messageRow);
}

} // namespace

void createListing(RunContext& context) {
    requireConfigured(context);
    if (context.argumentCount() != 2) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    prepareWorkDirectory(context, false, [&](std::string_view note) {
        showWaitingNote(context.platform.console, note);
    });
    // A text that is no number gives 0, which no area has.
    context.areaNumber = parseWholeNumber(context.argument(2)).value;
    context.shownListingName = shownListingName(context);
    showCreateAction(context);
    openBbsFiles(context);
    lookupFileArea(context, context.areaNumber);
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
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        showCurrentFile(context);
        if (!getsListingEntry(context.entry)) {
            continue;
        }
        writeListingEntry(context, *context.listing);
    }
    if (const Result<void> written = context.listing->commit(); !written) {
        abortListingWrite(context, written.error());
    }
    context.listing.reset();
    removeWorkDirectory(context);
}

} // namespace vexlin

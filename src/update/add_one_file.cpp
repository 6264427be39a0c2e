#include "update/add_one_file.h"

#include <memory>

#include "listing/listing_entry.h"
#include "listing/listing_name.h"
#include "listing/memory_output.h"
#include "run/bbs_files.h"
#include "run/run_end.h"
#include "run/work_directory.h"
#include "screen/action_lines.h"
#include "screen/screen_rows.h"
#include "text/parse_whole_number.h"
#include "update/listing_reorder.h"
#include "update/stored_name.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

/// Reads .DIR records from the first until one has the search name, noting the names of the
/// records read in listed (the found one too), for the reorder; true when one has.
bool findStoredName(RunContext& context, const std::string& searchName, ListedDirNames& listed) {
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        listed.note(context.entry);
        if (context.entry.storedName() == searchName) {
            return true;
        }
    }
    return false;
}

} // namespace

void addOneFile(RunContext& context) {
    if (context.argumentCount() != 3) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    prepareWorkDirectory(context, true, [&](std::string_view note) {
        showWaitingNote(context.platform.console, note);
    });
    context.shownListingName = shownListingName(context);
    showUpdateAction(context);
    openBbsFiles(context);
    // Not tested here: a text that is no number gives area 0, which the lookup rejects.
    context.areaNumber = parseWholeNumber(context.argument(2)).value;
    lookupFileArea(context, context.areaNumber);
    // The reorder reads the rest of the .DIR file from where the search stops.
    ListedDirNames listed;
    listed.expect(context.dirFile->wholeRecordCount());
    if (!findStoredName(context, storedNameOf(context.argument(3)), listed)) {
        endRun(ErrorKind::FileNotInArea,
               context.argument(3) + " is not among the " +
                   std::to_string(context.dirFile->wholeRecordCount()) + " records of " +
                   absoluteHostPath(context.platform.fileSystem, dirFilePath(context)));
    }
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    Result<std::unique_ptr<OutputFile>> listing = fileSystem.openAppend(listingPath);
    if (!listing) {
        endRun(ErrorKind::ListingAppendFailed, appendFailureDetail(context, listing.error()));
    }
    context.listing = listing.take();
    MemoryOutput entry;
    writeListingEntry(context, context.entry, entry);
    context.listingDirty = true;
    reorderListing(context, entry.contents(), listed);
    removeWorkDirectory(context);
}

} // namespace vexlin

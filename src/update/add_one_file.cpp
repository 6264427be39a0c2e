#include "update/add_one_file.h"

#include <memory>

#include "app/abort.h"
#include "app/screen_rows.h"
#include "bbs/bbs_files.h"
#include "config/parse_whole_number.h"
#include "listing/listing_entry.h"
#include "listing/listing_name.h"
#include "listing/memory_output.h"
#include "listing/work_directory.h"
#include "platform/interrupts.h"
#include "update/listing_reorder.h"
#include "update/stored_name.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

constexpr int notFoundToneHz = 400;
constexpr int notFoundToneMilliseconds = 300;

/// Reads .DIR records from the first until one has the search name; true when one has.
bool findStoredName(RunContext& context, const std::string& searchName) {
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        if (context.entry.storedName() == searchName) {
            return true;
        }
    }
    return false;
}

/// Reports the missing file on row 8, cleans up and ends the process with exit code 1. The
/// listing has not been opened, so its bytes and its time stamp stay as they were.
[[noreturn]] void endFileNotFound(RunContext& context) {
    Console& console = context.platform.console;
    console.moveCursor(1, messageRow);
    console.setTextColor(colorLightRed);
    context.platform.timing.tone(notFoundToneHz, notFoundToneMilliseconds);
    console.write("File ");
    console.setTextColor(colorYellow);
    console.write(upperCased(context.argument(3)));
    console.setTextColor(colorLightRed);
    console.write(" Not Found!");
    console.moveCursor(1, endRow);
    removeWorkDirectory(context);
    context.fbasesFile.reset();
    context.extendedFile.reset();
    context.dirFile.reset();
    context.dataLock.reset();
    console.restore();
    exitProcess(fileNotFoundExitCode);
}

} // namespace

void addOneFile(RunContext& context) {
    if (context.argumentCount() != 3) {
        abortWith(context, ErrorKind::SyntaxError);
    }
    prepareWorkDirectory(context, true);
    context.shownListingName = shownListingName(context);
    showUpdateAction(context);
    openBbsFiles(context);
    // Not tested here: a text that is no number gives area 0, which the lookup rejects.
    context.areaNumber = parseWholeNumber(context.argument(2)).value;
    lookupFileArea(context, context.areaNumber);
    if (!findStoredName(context, storedNameOf(context.argument(3)))) {
        endFileNotFound(context);
    }
    context.listing = context.platform.fileSystem.openAppend(listingFilePath(context));
    if (!context.listing) {
        abortWith(context, ErrorKind::ListingAppendFailed);
    }
    auto collected = std::make_unique<MemoryOutput>();
    const MemoryOutput& entry = *collected;
    context.listing = std::move(collected);
    writeListingEntry(context);
    context.listingDirty = true;
    const std::unique_ptr<OutputFile> keptEntry = std::move(context.listing);
    reorderListing(context, entry.contents());
    removeWorkDirectory(context);
}

} // namespace vexlin

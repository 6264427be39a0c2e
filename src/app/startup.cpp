#include "app/startup.h"

#include <string_view>

#include "app/run_finish.h"
#include "listing/create_listing.h"
#include "listing/listing_header.h"
#include "run/bbs_files.h"
#include "run/run_end.h"
#include "screen/run_messages.h"
#include "screen/screen_rows.h"
#include "screen/title_lines.h"
#include "setup/setup_screen.h"
#include "sync/listing_sync.h"
#include "text/ascii_case.h"
#include "update/add_one_file.h"
#include "update/date_update.h"

namespace vexlin {

namespace {

bool isSeparator(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

constexpr CommandRow commandTable[] = {
    {"/A", 2, "VEXLIN /A AREA#             ", "To create the listing for the specified area#",
     createListing},
    {"/U", 3, "VEXLIN /U AREA# FILENAME.EXT", "To add a new file to the listing of area#",
     addOneFile},
    {"/N", 3, "VEXLIN /N AREA# MM/DD/YY", "To add new files since MM/DD/YY to the listing",
     [](RunContext& context) { runDateUpdate(context, SinceSource::GivenDate); }},
    {"/NT", 2, "VEXLIN /NT AREA# ", "To add new files since today to the listing",
     [](RunContext& context) { runDateUpdate(context, SinceSource::Today); }},
    {"/NS", 2, "VEXLIN /NS AREA# ", "To add new files since last execution to the listing",
     [](RunContext& context) { runDateUpdate(context, SinceSource::ListingStamp); }},
    {"/ND", 3, "VEXLIN /ND AREA# N#", "To add new files of the latest N# days",
     [](RunContext& context) { runDateUpdate(context, SinceSource::DaysBack); }},
    {"SETUP", 1, "VEXLIN SETUP", "To configure VEXLIN options", runSetup, true},
    // The companion's sync and its check; the usage screen does not show them.
    {"/SYNC", 2, "", "", syncListing},
    {"/SYNC", 3, "", "", syncListing},
    // "/SYNC N TO FILE": the listing composed as the sync composes it, written to FILE.
    {"/SYNC", 4, "", "", syncListing},
};

} // namespace

std::vector<std::string> commandLineWords(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view text(argv[i]);
        std::size_t position = 0;
        while (position < text.size()) {
            while (position < text.size() && isSeparator(text[position])) {
                ++position;
            }
            const std::size_t start = position;
            while (position < text.size() && !isSeparator(text[position])) {
                ++position;
            }
            if (position > start) {
                words.emplace_back(text.substr(start, position - start));
            }
        }
    }
    return words;
}

std::string commandWord(const std::string& argument1) {
    return upperCased(argument1.substr(0, 8));
}

std::span<const CommandRow> vexlinCommands() {
    return commandTable;
}

namespace {

/// Start-up and the one command of the command line. Returns when a listing command or setup
/// is done; every other end of the run is raised as a RunEnd.
void runCommand(RunContext& context, std::vector<std::string> words) {
    Console& console = context.platform.console;
    console.hideCursor();
    showTitle(context);
    console.lineEnd();
    console.lineEnd();
    context.arguments = std::move(words);
    if (context.arguments.empty()) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    context.listingDirty = false;
    console.moveCursor(1, restRow);
    console.setTextColor(colorCyan);
    readSystemRecord(context);
    const CommandRow* command =
        findCommand(commandTable, context.argumentCount(), commandWord(context.argument(1)));
    if (command == nullptr) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    command->run(context);
    if (command->writesOwnClosingLine) {
        return;
    }
    // The listing is in place, with only the start of a header file that was too long.
    if (!context.cutHeaderFile.empty()) {
        showCutHeaderNote(context, headerFileLimitBytes);
    }
    console.moveCursor(1, endRow);
    showClosingLine(context);
}

} // namespace

int runProgram(RunContext& context, std::vector<std::string> words) {
    RunEnd end;
    try {
        runCommand(context, std::move(words));
    } catch (const RunEnd& raised) {
        end = raised;
    } catch (...) {
        // A fault of the program itself (out of memory, say): the terminal and the BBS's data
        // path are put right before it ends the process as the fault would.
        releaseRun(context);
        throw;
    }
    return finishRun(context, end);
}

} // namespace vexlin

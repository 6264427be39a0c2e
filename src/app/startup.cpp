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
#include "text/ascii_case.h"
#include "update/add_one_file.h"
#include "update/date_update.h"

namespace vexlin {

namespace {

bool isSeparator(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

struct DispatchRow {
    std::size_t argumentCount;
    std::string_view keyword;
    Command command;
};

constexpr DispatchRow dispatchTable[] = {
    {2, "/A", Command::CreateListing},  {3, "/U", Command::AddOneFile},
    {3, "/N", Command::SinceGivenDate}, {3, "/ND", Command::DaysBack},
    {2, "/NT", Command::SinceToday},    {2, "/NS", Command::SinceListingStamp},
    {1, "SETUP", Command::Setup},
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

Command dispatchCommand(std::size_t argumentCount, const std::string& keyword) {
    for (const DispatchRow& row : dispatchTable) {
        if (row.argumentCount == argumentCount && row.keyword == keyword) {
            return row.command;
        }
    }
    return Command::SyntaxError;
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
        endRun(ErrorKind::SyntaxError);
    }
    context.listingDirty = false;
    console.moveCursor(1, restRow);
    console.setTextColor(colorCyan);
    readSystemRecord(context);
    switch (dispatchCommand(context.argumentCount(), commandWord(context.argument(1)))) {
    case Command::CreateListing:
        createListing(context);
        break;
    case Command::AddOneFile:
        addOneFile(context);
        break;
    case Command::SinceGivenDate:
        runDateUpdate(context, SinceSource::GivenDate);
        break;
    case Command::DaysBack:
        runDateUpdate(context, SinceSource::DaysBack);
        break;
    case Command::SinceToday:
        runDateUpdate(context, SinceSource::Today);
        break;
    case Command::SinceListingStamp:
        runDateUpdate(context, SinceSource::ListingStamp);
        break;
    case Command::Setup:
        // Setup writes its own closing line.
        runSetup(context);
        return;
    case Command::SyntaxError:
        endRun(ErrorKind::SyntaxError);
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
    ErrorKind kind = ErrorKind::Success;
    try {
        runCommand(context, std::move(words));
    } catch (const RunEnd& end) {
        kind = end.kind;
    } catch (...) {
        // A fault of the program itself (out of memory, say): the terminal and the BBS's data
        // path are put right before it ends the process as the fault would.
        releaseRun(context);
        throw;
    }
    return finishRun(context, kind);
}

} // namespace vexlin

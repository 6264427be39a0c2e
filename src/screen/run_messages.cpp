#include "screen/run_messages.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/colored_text.h"
#include "screen/screen_rows.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

constexpr int beepFrequencyHz = 400;
constexpr int beepMilliseconds = 300;

void beep(RunContext& context) {
    context.platform.timing.tone(beepFrequencyHz, beepMilliseconds);
}

/// The message frame shared by most kinds: row 8, light red, the beep, six coloured pieces.
void standardMessage(RunContext& context, std::string_view what, std::string_view action,
                     std::string object) {
    Console& console = context.platform.console;
    console.moveCursor(1, messageRow);
    console.setTextColor(colorLightRed);
    beep(context);
    writePieces(console, {{colorLightRed, std::string(what)},
                          {colorWhite, "- "},
                          {colorCyan, std::string(action)},
                          {colorLightCyan, std::move(object)},
                          {colorWhite, "- "},
                          {colorCyan, "Program Aborted"}});
}

void endOnRow11(Console& console) {
    console.lineEnd();
    console.lineEnd();
    console.lineEnd();
    console.moveCursor(1, endRow);
}

void showUsage(RunContext& context, std::span<const CommandRow> commands) {
    Console& console = context.platform.console;
    beep(context);
    std::vector<std::pair<int, std::string_view>> usageLines = {
        {colorLightRed, "Syntax Error! "},
        {colorCyan, "Valid commands are:"},
        {colorCyan, ""},
    };
    for (const CommandRow& command : commands) {
        if (!command.usageForm.empty()) {
            usageLines.emplace_back(colorLightCyan, command.usageForm);
            usageLines.emplace_back(colorCyan, command.usagePurpose);
        }
    }
    for (const auto& [color, text] : usageLines) {
        console.setTextColor(color);
        console.write(text);
        console.lineEnd();
    }
    // The usage starts where the cursor stands. Only the date updates reject their arguments
    // after opening the BBS files, and they have put the cursor on the message row by then;
    // every other syntax error comes with the cursor on row 3 or 4. The cursor goes to row 21,
    // or below the last usage line when that is lower, so that what follows the run (a shell's
    // prompt) never lands inside the text.
    const int startRow = context.fbasesFile ? messageRow : actionRow;
    const int belowUsageRow = startRow + static_cast<int>(usageLines.size());
    console.moveCursor(1, std::max(afterUsageRow, belowUsageRow));
}

/// What shows how a run ended: the context, the end with its detail and the commands for the
/// usage screen.
using MessageWriter = void (*)(RunContext&, const RunEnd&, std::span<const CommandRow>);

/// A kind's message: its three pieces on row 8 in the frame most kinds share, and where the
/// cursor goes after it.
template <const char* what, const char* action, const char* object>
void framedMessage(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    standardMessage(context, what, action, object);
    endOnRow11(context.platform.console);
}

} // namespace

namespace {

constexpr char readError[] = "Read Error ";
constexpr char cannotFind[] = "Cannot Find ";
constexpr char renegadeDat[] = "RENEGADE.DAT ";
constexpr char fbasesDat[] = "FBASES.DAT ";
constexpr char extendedDat[] = "EXTENDED.DAT ";
constexpr char theArea[] = "Cannot Find the specified Area! ";
constexpr char nothing[] = "";

void notConfigured(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    Console& console = context.platform.console;
    console.moveCursor(1, messageRow);
    console.setTextColor(colorLightRed);
    beep(context);
    writePieces(console, {{colorLightRed, "Error!! "},
                          {colorWhite, "- "},
                          {colorCyan, "You must configure Vexlin before using it!! "},
                          {colorWhite, "- "},
                          {colorCyan, "Program Aborted"}});
    console.lineEnd();
    console.moveCursor(1, endRow);
}

void dirFileMissing(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    standardMessage(context, readError, cannotFind, context.area.dirBaseName() + ".DIR ");
    endOnRow11(context.platform.console);
}

void appendFailed(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    standardMessage(context, "Append Error ", "Cannot Open ", context.shownListingName);
    endOnRow11(context.platform.console);
}

void writeFailed(RunContext& context, const RunEnd& end, std::span<const CommandRow>) {
    standardMessage(context, "Write Error ", "Cannot Write ", end.detail + " ");
    endOnRow11(context.platform.console);
}

void workDirectoryFailed(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    Console& console = context.platform.console;
    standardMessage(context, "Write Error ", "Cannot Create ", "Work Directory ");
    console.lineEnd();
    console.moveCursor(1, messageRow);
}

void temporaryFileFailed(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    Console& console = context.platform.console;
    console.moveCursor(1, messageRow);
    console.setTextColor(colorLightRed);
    beep(context);
    writePieces(console, {{colorCyan, "Cannot Create "},
                          {colorLightCyan, "Temporary File "},
                          {colorWhite, "- "},
                          {colorCyan, "Output Listing NOT sorted!"}});
    console.lineEnd();
    console.moveCursor(1, messageRow);
}

void settingsStoreFailed(RunContext& context, const RunEnd& end, std::span<const CommandRow>) {
    // Setup's screen fills the rows above, so this message goes where setup's cursor is.
    Console& console = context.platform.console;
    console.setTextColor(colorLightRed);
    beep(context);
    writePieces(console, {{colorLightRed, "Write Error "},
                          {colorWhite, "- "},
                          {colorCyan, "Cannot Store Settings in "},
                          {colorLightCyan, end.detail + " "},
                          {colorWhite, "- "},
                          {colorCyan, "Settings NOT saved!"}});
    console.lineEnd();
}

/// Setup keys from a pipe or a file that did not fit where they came: the detail names the line
/// and the key. It goes to the standard error too, since a script's screen is seldom looked at.
void refusedSetupKeys(RunContext& context, const RunEnd& end) {
    Console& console = context.platform.console;
    console.lineEnd();
    console.lineEnd();
    console.setTextColor(colorLightRed);
    beep(context);
    writePieces(console, {{colorLightRed, "Input Error "},
                          {colorWhite, "- "},
                          {colorCyan, "Setup Key Refused "},
                          {colorWhite, "- "},
                          {colorCyan, "Settings NOT saved!"}});
    console.lineEnd();
    writePieces(console, {{colorLightCyan, end.detail}});
    console.lineEnd();
    console.writeDiagnostic("vexlin SETUP: " + end.detail + "; nothing was stored");
}

void syntaxError(RunContext& context, const RunEnd& end, std::span<const CommandRow> commands) {
    // Refused setup keys show their line; a command line shows the usage.
    if (end.detailOnScreen) {
        refusedSetupKeys(context, end);
        return;
    }
    showUsage(context, commands);
}

void fileNotInArea(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    // The listing has not been opened, so its bytes and its time stamp stay as they were.
    Console& console = context.platform.console;
    console.moveCursor(1, messageRow);
    console.setTextColor(colorLightRed);
    beep(context);
    console.write("File ");
    console.setTextColor(colorYellow);
    console.write(upperCased(context.argument(3)));
    console.setTextColor(colorLightRed);
    console.write(" Not Found!");
    console.moveCursor(1, endRow);
}

void listingOutOfStep(RunContext& context, const RunEnd&, std::span<const CommandRow>) {
    standardMessage(context, "Sync Check ", "Not in Step ", context.shownListingName + " ");
    endOnRow11(context.platform.console);
}

void success(RunContext&, const RunEnd&, std::span<const CommandRow>) {}

/// Every way a run ends, and what shows it.
constexpr std::pair<ErrorKind, MessageWriter> messageTable[] = {
    {ErrorKind::Success, success},
    {ErrorKind::FileNotInArea, fileNotInArea},
    {ErrorKind::ListingOutOfStep, listingOutOfStep},
    {ErrorKind::ListingWriteFailed, writeFailed},
    {ErrorKind::SettingsStoreFailed, settingsStoreFailed},
    {ErrorKind::TemporaryFileFailed, temporaryFileFailed},
    {ErrorKind::ListingAppendFailed, appendFailed},
    {ErrorKind::AreaNotFound, framedMessage<readError, theArea, nothing>},
    {ErrorKind::ExtendedDatMissing, framedMessage<readError, cannotFind, extendedDat>},
    {ErrorKind::NotConfigured, notConfigured},
    {ErrorKind::DirFileMissing, dirFileMissing},
    {ErrorKind::FbasesDatMissing, framedMessage<readError, cannotFind, fbasesDat>},
    {ErrorKind::WorkDirectoryFailed, workDirectoryFailed},
    {ErrorKind::RenegadeDatMissing, framedMessage<readError, cannotFind, renegadeDat>},
    {ErrorKind::SyntaxError, syntaxError},
};

} // namespace

void showCutHeaderNote(RunContext& context, std::size_t copiedBytes) {
    Console& console = context.platform.console;
    console.moveCursor(1, messageRow);
    writePieces(console, {{colorCyan, "Header File "},
                          {colorLightCyan, context.cutHeaderFile + " "},
                          {colorWhite, "- "},
                          {colorCyan, "only its first " + std::to_string(copiedBytes >> 20) +
                                          " MiB were copied"}});
    console.lineEnd();
}

void showRunMessage(RunContext& context, const RunEnd& end, std::span<const CommandRow> commands) {
    for (const auto& [kind, writer] : messageTable) {
        if (kind == end.kind) {
            writer(context, end, commands);
            return;
        }
    }
}

} // namespace vexlin

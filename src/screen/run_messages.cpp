#include "screen/run_messages.h"

#include <string>
#include <string_view>
#include <utility>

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

void showUsage(RunContext& context) {
    static constexpr std::pair<int, std::string_view> usageLines[] = {
        {colorLightRed, "Syntax Error! "},
        {colorCyan, "Valid commands are:"},
        {colorCyan, ""},
        {colorLightCyan, "VEXLIN /A AREA#             "},
        {colorCyan, "To create the listing for the specified area#"},
        {colorLightCyan, "VEXLIN /U AREA# FILENAME.EXT"},
        {colorCyan, "To add a new file to the listing of area#"},
        {colorLightCyan, "VEXLIN /N AREA# MM/DD/YY"},
        {colorCyan, "To add new files since MM/DD/YY to the listing"},
        {colorLightCyan, "VEXLIN /NT AREA# "},
        {colorCyan, "To add new files since today to the listing"},
        {colorLightCyan, "VEXLIN /NS AREA# "},
        {colorCyan, "To add new files since last execution to the listing"},
        {colorLightCyan, "VEXLIN /ND AREA# N#"},
        {colorCyan, "To add new files of the latest N# days"},
        {colorLightCyan, "VEXLIN SETUP"},
        {colorCyan, "To configure VEXLIN options"},
    };
    Console& console = context.platform.console;
    beep(context);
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
    const int belowUsageRow = startRow + static_cast<int>(std::size(usageLines));
    console.moveCursor(1, std::max(afterUsageRow, belowUsageRow));
}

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

void showRunMessage(RunContext& context, ErrorKind kind) {
    Console& console = context.platform.console;
    switch (kind) {
    case ErrorKind::NotConfigured:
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
        break;
    case ErrorKind::RenegadeDatMissing:
        standardMessage(context, "Read Error ", "Cannot Find ", "RENEGADE.DAT ");
        endOnRow11(console);
        break;
    case ErrorKind::FbasesDatMissing:
        standardMessage(context, "Read Error ", "Cannot Find ", "FBASES.DAT ");
        endOnRow11(console);
        break;
    case ErrorKind::DirFileMissing:
        standardMessage(context, "Read Error ", "Cannot Find ",
                        context.area.dirBaseName() + ".DIR ");
        endOnRow11(console);
        break;
    case ErrorKind::ExtendedDatMissing:
        standardMessage(context, "Read Error ", "Cannot Find ", "EXTENDED.DAT ");
        endOnRow11(console);
        break;
    case ErrorKind::AreaNotFound:
        standardMessage(context, "Read Error ", "Cannot Find the specified Area! ", "");
        endOnRow11(console);
        break;
    case ErrorKind::ListingAppendFailed:
        standardMessage(context, "Append Error ", "Cannot Open ", context.shownListingName);
        endOnRow11(console);
        break;
    case ErrorKind::ListingWriteFailed:
        standardMessage(context, "Write Error ", "Cannot Write ", context.failureDetail + " ");
        endOnRow11(console);
        break;
    case ErrorKind::WorkDirectoryFailed:
        standardMessage(context, "Write Error ", "Cannot Create ", "Work Directory ");
        console.lineEnd();
        console.moveCursor(1, messageRow);
        break;
    case ErrorKind::TemporaryFileFailed:
        console.moveCursor(1, messageRow);
        console.setTextColor(colorLightRed);
        beep(context);
        writePieces(console, {{colorCyan, "Cannot Create "},
                              {colorLightCyan, "Temporary File "},
                              {colorWhite, "- "},
                              {colorCyan, "Output Listing NOT sorted!"}});
        console.lineEnd();
        console.moveCursor(1, messageRow);
        break;
    case ErrorKind::SettingsStoreFailed:
        // Setup's screen fills the rows above, so this message goes where setup's cursor is.
        console.setTextColor(colorLightRed);
        beep(context);
        writePieces(console, {{colorLightRed, "Write Error "},
                              {colorWhite, "- "},
                              {colorCyan, "Cannot Store Settings in "},
                              {colorLightCyan, context.failureDetail + " "},
                              {colorWhite, "- "},
                              {colorCyan, "Settings NOT saved!"}});
        console.lineEnd();
        break;
    case ErrorKind::SyntaxError:
        showUsage(context);
        break;
    case ErrorKind::FileNotInArea:
        // The listing has not been opened, so its bytes and its time stamp stay as they were.
        console.moveCursor(1, messageRow);
        console.setTextColor(colorLightRed);
        beep(context);
        console.write("File ");
        console.setTextColor(colorYellow);
        console.write(upperCased(context.argument(3)));
        console.setTextColor(colorLightRed);
        console.write(" Not Found!");
        console.moveCursor(1, endRow);
        break;
    case ErrorKind::Success:
        break;
    }
}

} // namespace vexlin

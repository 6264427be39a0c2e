#include "update/update_screen.h"

#include "app/screen_rows.h"

namespace vexlin {

namespace {

/// Writes "Action : " and the action over row 4 and ends the line.
void writeActionLine(Console& console, const char* action) {
    console.moveCursor(1, actionRow);
    console.setTextColor(colorCyan);
    console.write("Action            : ");
    console.setTextColor(colorYellow);
    console.write(action);
    console.lineEnd();
}

} // namespace

void showUpdateAction(RunContext& context) {
    Console& console = context.platform.console;
    writeActionLine(console, "Update File Listing...");
    console.setTextColor(colorCyan);
    console.write("Output File       : ");
    console.setTextColor(colorYellow);
    console.write(context.shownListingName);
    console.lineEnd();
    console.moveCursor(1, messageRow);
}

void showSortAction(RunContext& context) {
    Console& console = context.platform.console;
    writeActionLine(console, "Sort File Listing...");
    console.setTextColor(colorCyan);
    console.moveCursor(1, messageRow);
}

} // namespace vexlin

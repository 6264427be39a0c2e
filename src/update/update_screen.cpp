#include "update/update_screen.h"

#include "screen/action_lines.h"
#include "screen/screen_rows.h"

namespace vexlin {

void showUpdateAction(RunContext& context) {
    Console& console = context.platform.console;
    showActionLine(console, "Update File Listing...");
    showOutputFileLine(console, context.shownListingName);
    console.moveCursor(1, messageRow);
}

void showSortAction(RunContext& context) {
    Console& console = context.platform.console;
    showActionLine(console, "Sort File Listing...");
    console.setTextColor(colorCyan);
    console.moveCursor(1, messageRow);
}

} // namespace vexlin

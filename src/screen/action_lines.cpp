#include "screen/action_lines.h"

#include "screen/screen_rows.h"

namespace vexlin {

void showActionLine(Console& console, std::string_view action) {
    console.moveCursor(1, actionRow);
    console.setTextColor(colorCyan);
    console.write("Action            : ");
    console.setTextColor(colorYellow);
    console.write(action);
    console.lineEnd();
}

void showOutputFileLine(Console& console, std::string_view listingName) {
    console.setTextColor(colorCyan);
    console.write("Output File       : ");
    console.setTextColor(colorYellow);
    console.write(listingName);
    console.lineEnd();
}

void showWaitingNote(Console& console, std::string_view note) {
    console.moveCursor(1, currentFileRow);
    console.setTextColor(colorCyan);
    console.write(note);
}

} // namespace vexlin

#ifndef VEXLIN_SCREEN_ACTION_LINES_H
#define VEXLIN_SCREEN_ACTION_LINES_H

#include <string_view>

#include "platform/console.h"

namespace vexlin {

/// Writes "Action            : " in cyan and the action in yellow over row 4, then a line end.
void showActionLine(Console& console, std::string_view action);

/// Writes "Output File       : " in cyan and the listing's shown name in yellow, then a line end.
void showOutputFileLine(Console& console, std::string_view listingName);

/// Shows note on the row of the current file, which the run writes over when it goes on: the
/// wait for another run's lock.
void showWaitingNote(Console& console, std::string_view note);

} // namespace vexlin

#endif

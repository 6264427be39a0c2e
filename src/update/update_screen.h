#ifndef VEXLIN_UPDATE_UPDATE_SCREEN_H
#define VEXLIN_UPDATE_UPDATE_SCREEN_H

#include "run/run_context.h"

namespace vexlin {

/// Writes the update's action line on row 4 and the shown listing name
/// (context.shownListingName) on row 5, then puts the cursor on row 8 for messages.
void showUpdateAction(RunContext& context);

/// Writes the sort action over row 4, then selects cyan and puts the cursor on row 8.
void showSortAction(RunContext& context);

} // namespace vexlin

#endif

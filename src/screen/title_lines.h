#ifndef VEXLIN_SCREEN_TITLE_LINES_H
#define VEXLIN_SCREEN_TITLE_LINES_H

#include "run/run_context.h"

namespace vexlin {

/// Clears the screen, writes the title on row 1 and waits 1.5 seconds.
void showTitle(RunContext& context);

/// Writes the closing line from the cursor on.
void showClosingLine(RunContext& context);

} // namespace vexlin

#endif

#include "config/setup_screen.h"

#include <system_error>

#include "app/run_end.h"
#include "app/startup.h"
#include "config/color_code.h"
#include "config/setup_editor.h"

namespace vexlin {

void runSetup(RunContext& context) {
    editSettings(context);
    Console& console = context.platform.console;
    const int result = storeConfigBlock(context);
    for (int i = 0; i < 4; ++i) {
        console.lineEnd();
    }
    // Setup never changes the current directory, so there is no way back to take here.
    if (result != 0) {
        // The settings just typed are lost, so the user must learn that they were not kept.
        context.failureDetail =
            context.platform.programFile.path() + ": " + std::generic_category().message(result);
        endRun(ErrorKind::SettingsStoreFailed);
    }
    showClosingLine(context);
    console.showCursor();
}

} // namespace vexlin

#include "setup/setup_screen.h"

#include <cstdint>
#include <span>
#include <string>
#include <system_error>

#include "platform/program_file.h"
#include "run/run_end.h"
#include "screen/title_lines.h"
#include "settings/color_code.h"
#include "setup/setup_editor.h"

namespace vexlin {

void runSetup(RunContext& context) {
    editSettings(context);
    Console& console = context.platform.console;
    const Result<void> stored = context.platform.programFile.storeBlock(
        &context.config, std::span<const std::uint8_t>(context.config.bytes));
    for (int i = 0; i < 4; ++i) {
        console.lineEnd();
    }
    // Setup never changes the current directory, so there is no way back to take here.
    if (!stored) {
        // The settings just typed are lost, so the user must learn that they were not kept, and
        // why: a program file that another install replaced is no fault of the file system.
        const std::string reason = stored.error().number == programFileReplaced
                                       ? "the program file was replaced while setup ran"
                                       : stored.error().text();
        endRun(ErrorKind::SettingsStoreFailed, context.platform.programFile.path() + ": " + reason);
    }
    showClosingLine(context);
    console.showCursor();
}

} // namespace vexlin

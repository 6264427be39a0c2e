#include "screen/title_lines.h"

#include "screen/screen_rows.h"

namespace vexlin {

namespace {

constexpr int titleWaitMilliseconds = 1500;

} // namespace

void showTitle(RunContext& context) {
    Console& console = context.platform.console;
    console.clearScreen();
    console.setTextColor(colorYellow);
    console.write("Vexlin! ");
    console.setTextColor(colorLightRed);
    console.write("v1.3 ");
    console.lineEnd();
    context.platform.timing.wait(titleWaitMilliseconds);
}

void showClosingLine(RunContext& context) {
    Console& console = context.platform.console;
    console.setTextColor(colorCyan);
    console.lineEnd();
    console.lineEnd();
    console.write("               Thank You for using Vexlin! v1.3");
    console.lineEnd();
}

} // namespace vexlin

#include "config/color_code.h"

#include <span>

#include "app/run_end.h"

namespace vexlin {

int resolveColorCode(ConfigBlock& block, ColorItem item) {
    const int color = block.validColorNumber(item);
    if (color != 0) {
        return color;
    }
    block.setColorCode(item, "07");
    return 7;
}

void requireConfigured(RunContext& context) {
    if (context.config.outputName().empty()) {
        endRun(ErrorKind::NotConfigured);
    }
}

int storeConfigBlock(RunContext& context) {
    return context.platform.programFile.storeBlock(
        &context.config, std::span<const std::uint8_t>(context.config.bytes));
}

} // namespace vexlin

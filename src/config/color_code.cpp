#include "config/color_code.h"

#include <span>

#include "app/abort.h"
#include "config/parse_whole_number.h"

namespace vexlin {

int resolveColorCode(ConfigBlock& block, ColorItem item) {
    const std::size_t offset = ConfigBlock::colorOffset(item);
    const std::uint8_t length = block.bytes[offset];
    // The length byte is looked at before anything is cut to the field's room: after the blank
    // fill of setup it reads 32, which makes the code invalid.
    if (length >= 1 && length <= 2) {
        std::string code = block.colorCode(item);
        if (code[0] == '0') {
            code.erase(0, 1);
        }
        const ParsedNumber number = parseWholeNumber(code);
        if (number.ok && number.value >= 1 && number.value <= 15) {
            return number.value;
        }
    }
    block.setColorCode(item, "07");
    return 7;
}

void requireConfigured(RunContext& context) {
    if (context.config.outputName().empty()) {
        abortWith(context, ErrorKind::NotConfigured);
    }
}

int storeConfigBlock(RunContext& context) {
    return context.platform.programFile.storeBlock(
        &context.config, std::span<const std::uint8_t>(context.config.bytes));
}

} // namespace vexlin

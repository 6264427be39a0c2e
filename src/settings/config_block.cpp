#include "settings/config_block.h"

// The block must occupy bytes of the program file so that setup can rewrite it there. A zero
// initialiser alone would put it into .bss, which has no bytes in the file; the section name
// keeps it among the initialised data. The plain C name lets tools find it in the symbol table.
extern "C" {
__attribute__((section(".data.vexlin_config"), used)) vexlin::ConfigBlock vexlin_config_block{};
}

namespace vexlin {

int ConfigBlock::validColorNumber(ColorItem item) const {
    const std::size_t offset = colorOffset(item);
    // The length byte is looked at before anything is cut to the field's room: after the blank
    // fill of setup it reads 32, which makes the code invalid.
    if (bytes[offset] != 2) {
        return 0;
    }
    const auto isDigit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    const std::uint8_t tens = bytes[offset + 1];
    const std::uint8_t units = bytes[offset + 2];
    if (!isDigit(tens) || !isDigit(units)) {
        return 0;
    }
    const int number = (tens - '0') * 10 + (units - '0');
    return number >= 1 && number <= 15 ? number : 0;
}

ConfigBlock& programConfigBlock() {
    return vexlin_config_block;
}

} // namespace vexlin

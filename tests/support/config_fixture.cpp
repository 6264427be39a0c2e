#include "support/config_fixture.h"

#include <string>

namespace vexlin {

ConfigBlock numberedColorBlock(std::string_view outputName, std::uint8_t includeUploader) {
    ConfigBlock block;
    block.setOutputName(outputName);
    block.setIncludeUploader(includeUploader);
    for (int item = 1; item <= 8; ++item) {
        block.setColorCode(static_cast<ColorItem>(item), "0" + std::to_string(item));
    }
    return block;
}

} // namespace vexlin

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

std::string numberedColorHeader(std::string_view areaLine) {
    return std::string(28, ' ') + "\r\n" + "|01" + std::string(areaLine) + "\r\n" + "\r\n" +
           "|02  FILENAME     FPs     DATE                        DESCRIPTION\r\n" + "|03" +
           std::string(78, '\xC4') + "\r\n";
}

} // namespace vexlin

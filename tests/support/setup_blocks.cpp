#include "support/setup_blocks.h"

namespace vexlin {

using namespace std::string_literals;

std::string typed(std::initializer_list<std::string_view> pieces) {
    std::string keys;
    for (const std::string_view piece : pieces) {
        keys += piece;
    }
    return keys;
}

std::string untouchedSetupBlock() {
    std::string bytes = "\x04"s + "LIST" + std::string(75, ' ');
    bytes += "\x01"s;                        // includeUploader
    bytes += "\x00"s;                        // externalHeader
    bytes += "\x00"s + std::string(79, ' '); // headerFileName
    for (int item = 1; item <= 8; ++item) {
        bytes += "\x02"s + "07";
    }
    return bytes;
}

std::string setupBlockWith(const std::vector<std::pair<std::size_t, std::string>>& patches) {
    std::string bytes = untouchedSetupBlock();
    for (const auto& [offset, patch] : patches) {
        bytes.replace(offset, patch.size(), patch);
    }
    return bytes;
}

std::vector<std::string> defaultSetupRows(const std::string& ruleLine) {
    return {
        "",
        std::string(21, ' ') + "     - Actual Configuration -",
        "",
        "Area: Configuring Vexlin #0",
        "",
        "  FILENAME     FPs     DATE                        DESCRIPTION",
        ruleLine,
        "VEXLIN  .EXE     25  01/01/80  Vexlin - The Best Vexliner around here ;-))",
        std::string(35, ' ') + "U\\L by QuiLLoN on 01/01/80",
        "",
        "(1) Area Name Color                : White",
        "(2) Header Text Color              : White",
        "(3) Header Line Color              : White",
        "(4) Filename Color                 : White",
        "(5) Filepoints Color               : White",
        "(6) File Date Color                : White",
        "(7) File Description Color         : White",
        "(8) Uploader Name & Ul date color  : White",
        "",
        "(A) Output Filename                : LIST",
        "(B) Include Uploaded By Field?     : YES",
        "(C) Listing Header                 : Internal (Default)",
        "",
        "Press the key of the item to change, or Q to Quit / ? for Help",
        "",
    };
}

} // namespace vexlin

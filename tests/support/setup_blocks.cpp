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

} // namespace vexlin

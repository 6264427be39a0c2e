#include "settings/color_code.h"

namespace vexlin {

int resolveColorCode(ConfigBlock& block, ColorItem item) {
    const int color = block.validColorNumber(item);
    if (color != 0) {
        return color;
    }
    block.setColorCode(item, "07");
    return 7;
}

} // namespace vexlin

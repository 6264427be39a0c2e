#ifndef VEXLIN_SETTINGS_COLOR_CODE_H
#define VEXLIN_SETTINGS_COLOR_CODE_H

#include "settings/config_block.h"

namespace vexlin {

/// The colour number 1..15 of a colour item. An invalid code (anything but two digits "01" to
/// "15") is rewritten in the block to "07" and gives 7.
int resolveColorCode(ConfigBlock& block, ColorItem item);

} // namespace vexlin

#endif

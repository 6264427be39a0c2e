#ifndef VEXLIN_TESTS_SUPPORT_CONFIG_FIXTURE_H
#define VEXLIN_TESTS_SUPPORT_CONFIG_FIXTURE_H

#include <cstdint>
#include <string_view>

#include "config/config_block.h"

namespace vexlin {

/// Settings whose colour item n (1..8) is "0n", so each colour switch in a listing names its
/// item; the internal header.
ConfigBlock numberedColorBlock(std::string_view outputName, std::uint8_t includeUploader);

} // namespace vexlin

#endif

#ifndef VEXLIN_TESTS_SUPPORT_CONFIG_FIXTURE_H
#define VEXLIN_TESTS_SUPPORT_CONFIG_FIXTURE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/config_block.h"

namespace vexlin {

/// Settings whose colour item n (1..8) is "0n", so each colour switch in a listing names its
/// item; the internal header.
ConfigBlock numberedColorBlock(std::string_view outputName, std::uint8_t includeUploader);

/// The bytes of the internal header with colour item n set to "0n" (numberedColorBlock and
/// ConfigBytes::configured()), for the area line's text, such as "Area: Uploads #1".
std::string numberedColorHeader(std::string_view areaLine);

} // namespace vexlin

#endif

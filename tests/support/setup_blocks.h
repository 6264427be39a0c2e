#ifndef VEXLIN_TESTS_SUPPORT_SETUP_BLOCKS_H
#define VEXLIN_TESTS_SUPPORT_SETUP_BLOCKS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlin {

/// The keys typed, one piece per key or line, joined.
std::string typed(std::initializer_list<std::string_view> pieces);

/// The block a setup run stores when nothing was changed: every byte blank, then outputName
/// "LIST", includeUploader 1, the internal header (0) with an empty file name, all codes "07".
std::string untouchedSetupBlock();

/// The untouched block with bytes replaced at offsets.
std::string setupBlockWith(const std::vector<std::pair<std::size_t, std::string>>& patches);

/// The 25 rows of setup's first drawing with its defaults, each without its trailing blanks;
/// ruleLine is the preview's rule of 78 lines as the screen holds it.
std::vector<std::string> defaultSetupRows(const std::string& ruleLine);

} // namespace vexlin

#endif

#ifndef VEXLIN_TEXT_PC_COLORS_H
#define VEXLIN_TEXT_PC_COLORS_H

#include <string>

namespace vexlin {

/// The terminal sequence (ANSI select graphic rendition) that shows text in PC colour 0..15, the
/// colours of a PC text screen: ESC "[3Nm" for 0..7 and ESC "[9Nm" for the high intensities
/// 8..15, N being the ANSI number of the base colour (PC 1 is blue, ANSI 4).
std::string pcColorSequence(int pcColor);

} // namespace vexlin

#endif

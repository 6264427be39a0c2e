#ifndef VEXLIN_SCREEN_COLORED_TEXT_H
#define VEXLIN_SCREEN_COLORED_TEXT_H

#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "screen/screen_rows.h"

namespace vexlin {

/// A text and the colour it is written in.
struct ColoredText {
    int color = colorCyan;
    std::string_view text;
};

/// Writes each piece at the cursor in its colour. A text made for the call (a joined string)
/// lives until the call has returned.
void writePieces(Console& console, std::initializer_list<ColoredText> pieces);

} // namespace vexlin

#endif

#include "screen/colored_text.h"

namespace vexlin {

void writePieces(Console& console, std::initializer_list<ColoredText> pieces) {
    for (const ColoredText& piece : pieces) {
        console.setTextColor(piece.color);
        console.write(piece.text);
    }
}

} // namespace vexlin

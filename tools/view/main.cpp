// vexlin-view LISTING: shows a listing on a terminal as the BBS would show it to a caller: the
// "|NN" colour switches become terminal colours and the code page 437 text becomes UTF-8.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/posix/cp437_text.h"

namespace {

/// The ANSI colour number of each of the eight base PC colours (PC 1 is blue, ANSI 4 is blue).
constexpr std::array<int, 8> ansiColorOfPcColor = {0, 4, 2, 6, 1, 5, 3, 7};

/// The escape sequence that selects PC colour 1..15 in the foreground.
std::string colorSequence(int pcColor) {
    const int ansi = ansiColorOfPcColor[static_cast<std::size_t>(pcColor & 7)];
    return "\x1b[" + std::to_string((pcColor < 8 ? 30 : 90) + ansi) + "m";
}

/// The colour 1..15 of a "|NN" switch at text[position], or 0 when there is none.
int colorSwitchAt(std::string_view text, std::size_t position) {
    if (position + 2 >= text.size() || text[position] != '|') {
        return 0;
    }
    const char tens = text[position + 1];
    const char ones = text[position + 2];
    if (tens < '0' || tens > '1' || ones < '0' || ones > '9') {
        return 0;
    }
    const int color = (tens - '0') * 10 + (ones - '0');
    return color >= 1 && color <= 15 ? color : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vexlin-view LISTING\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "vexlin-view: " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string listing((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::string shown;
    // The BBS shows text in light grey until the first colour switch.
    shown += colorSequence(7);
    for (std::size_t position = 0; position < listing.size(); ++position) {
        if (const int color = colorSwitchAt(listing, position)) {
            shown += colorSequence(color);
            position += 2;
        } else if (listing[position] == '\r' && position + 1 < listing.size() &&
                   listing[position + 1] == '\n') {
            shown += '\n';
            ++position;
        } else if (listing[position] == '\n') {
            // A line feed inside a line moves down on a caller's screen too.
            shown += '\n';
        } else {
            // Every other byte is shown as the glyph a PC screen has for it, so no byte of an
            // uploaded description can reach the terminal as a control sequence.
            shown += vexlin::cp437GlyphUtf8(static_cast<std::uint8_t>(listing[position]));
        }
    }
    shown += "\x1b[0m";
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return 0;
}

#include "listing/text_lines.h"

namespace vexlin {

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfText = '\x1A';

} // namespace

std::string listingFieldText(std::string_view field) {
    std::string text(field);
    for (char& c : text) {
        if (c == carriageReturn || c == endOfText) {
            c = ' ';
        }
    }
    return text;
}

bool TextLineReader::atEnd() const {
    return position >= text.size() || text[position] == endOfText;
}

std::string TextLineReader::readLine(std::size_t limit) {
    std::string line;
    while (!atEnd() && text[position] != carriageReturn) {
        // Past the limit the characters are still consumed, so the next call starts on the
        // next line.
        if (line.size() < limit) {
            line += text[position];
        }
        ++position;
    }
    if (!atEnd() && text[position] == carriageReturn) {
        ++position;
        if (position < text.size() && text[position] == lineFeed) {
            ++position;
        }
    }
    return line;
}

} // namespace vexlin

#include "text/text_lines.h"

#include <algorithm>

namespace vexlin {

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfText = '\x1A';

} // namespace

std::string listingFieldText(std::string_view field) {
    std::string text(field);
    for (char& c : text) {
        if (c == carriageReturn || c == lineFeed || c == endOfText) {
            c = ' ';
        }
    }
    return text;
}

bool TextLineReader::atEnd() const {
    return position >= text.size() || text[position] == endOfText;
}

std::string TextLineReader::readLine(std::size_t limit) {
    return std::string(nextLine(limit));
}

std::string_view TextLineReader::nextLine(std::size_t limit) {
    if (atEnd()) {
        return {};
    }
    // The line runs to its CR or LF, or to a 0x1A before that, or to the end of the text.
    const std::string_view rest = text.substr(position);
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != carriageReturn && rest[end] != lineFeed &&
           rest[end] != endOfText) {
        ++end;
    }
    position += end;
    const std::string_view line = rest.substr(0, std::min(end, limit));
    if (position < text.size() && text[position] == carriageReturn) {
        ++position;
        if (position < text.size() && text[position] == lineFeed) {
            ++position;
        }
    } else if (position < text.size() && text[position] == lineFeed) {
        ++position;
    }
    return line;
}

} // namespace vexlin

#include "text/text_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace vexlin {

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfText = '\x1A';

/// The 64-bit word whose eight bytes are all byte.
constexpr std::uint64_t everyByte(unsigned char byte) {
    return 0x0101010101010101ULL * byte;
}

/// The high bit of each byte of the result is set where word's byte is 0, and possibly where a
/// byte above a 0 byte is 1; it is never set in a word without a 0 byte.
constexpr std::uint64_t zeroByteBits(std::uint64_t word) {
    return (word - everyByte(0x01)) & ~word & everyByte(0x80);
}

/// True when one of word's eight bytes is a CR, an LF or a 0x1A.
constexpr bool holdsLineStop(std::uint64_t word) {
    return (zeroByteBits(word ^ everyByte(carriageReturn)) |
            zeroByteBits(word ^ everyByte(lineFeed)) | zeroByteBits(word ^ everyByte(endOfText))) !=
           0;
}

constexpr bool isLineStop(char c) {
    return c == carriageReturn || c == lineFeed || c == endOfText;
}

/// The number of bytes of rest before its first CR, LF or 0x1A (all of them when it holds
/// none), tested eight bytes at a time while none of them is such a byte, then byte by byte.
std::size_t lineLengthByWords(std::string_view rest) {
    std::size_t end = 0;
    while (rest.size() - end >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, rest.data() + end, sizeof word);
        if (holdsLineStop(word)) {
            break;
        }
        end += sizeof word;
    }
    while (end < rest.size() && !isLineStop(rest[end])) {
        ++end;
    }
    return end;
}

/// The number of bytes of rest before its first CR, LF or 0x1A (all of them when it holds
/// none). A listing is read this way line by line, tens of megabytes of it: memchr finds the
/// LF that ends most lines many bytes at a time, and a CR or 0x1A in front of it ends the line
/// there instead. The search for the LF looks ahead a bounded window only, so that a text whose
/// lines end with CR alone is not searched to its end for each line; a line longer than the
/// window goes on by words.
std::size_t lineLength(std::string_view rest) {
    constexpr std::size_t lineFeedWindow = 512;
    if (rest.empty()) {
        return 0;
    }
    const char* const data = rest.data();
    const std::size_t window = std::min(rest.size(), lineFeedWindow);
    std::size_t end = window;
    for (const char stop : {lineFeed, carriageReturn, endOfText}) {
        if (const void* found = std::memchr(data, stop, end)) {
            end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        }
    }
    if (end < window || window == rest.size()) {
        return end;
    }
    return window + lineLengthByWords(rest.substr(window));
}

} // namespace

std::string_view listingWithoutEndOfText(std::string_view text, std::string& storage) {
    const std::size_t first = text.find(endOfText);
    if (first == std::string_view::npos) {
        return text;
    }
    // Where a DOS editor left them, at the end only, the rest is the text's front: no copy.
    if (text.find_first_not_of(endOfText, first) == std::string_view::npos) {
        return text.substr(0, first);
    }
    storage.clear();
    storage.reserve(text.size());
    std::remove_copy(text.begin(), text.end(), std::back_inserter(storage), endOfText);
    return storage;
}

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
    const std::size_t end = lineLength(rest);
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

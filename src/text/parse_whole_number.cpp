#include "text/parse_whole_number.h"

#include <cstddef>

namespace vexlin {

namespace {

int digitValue(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hexadecimal && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (hexadecimal && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

ParsedNumber parseWholeNumber(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && text[position] == ' ') {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    bool hexadecimal = false;
    if (position < text.size() && text[position] == '$') {
        hexadecimal = true;
        ++position;
    }
    if (position == text.size()) {
        return {};
    }
    const std::uint64_t base = hexadecimal ? 16 : 10;
    const std::uint64_t limit = hexadecimal ? 0xFFFFFFFFull : 2147483647ull;
    std::uint64_t magnitude = 0;
    for (; position < text.size(); ++position) {
        const int digit = digitValue(text[position], hexadecimal);
        if (digit < 0) {
            return {};
        }
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
        if (magnitude > limit) {
            return {};
        }
    }
    // A hexadecimal value fills all 32 bits, so "$FFFFFFFF" is -1 as the two's complement word.
    std::uint32_t word = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        word = ~word + 1u;
    }
    return {static_cast<std::int32_t>(word), true};
}

} // namespace vexlin

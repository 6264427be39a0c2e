#ifndef VEXLIN_TEXT_ASCII_CASE_H
#define VEXLIN_TEXT_ASCII_CASE_H

#include <algorithm>
#include <string>
#include <string_view>

namespace vexlin {

// DOS names and keywords are compared case-blind by ASCII letters only: bytes 0x80 and above
// are code page 437 text and stay as they are, whatever the locale says.

/// c with a-z turned into A-Z.
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// c with A-Z turned into a-z.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// text with a-z turned into A-Z.
inline std::string upperCased(std::string text) {
    std::ranges::transform(text, text.begin(), asciiUpper);
    return text;
}

/// True when the two texts are equal after asciiUpper of each byte.
constexpr bool equalsIgnoringCase(std::string_view text, std::string_view other) {
    return std::ranges::equal(text, other,
                              [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
}

} // namespace vexlin

#endif

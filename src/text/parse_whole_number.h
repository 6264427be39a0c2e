#ifndef VEXLIN_TEXT_PARSE_WHOLE_NUMBER_H
#define VEXLIN_TEXT_PARSE_WHOLE_NUMBER_H

#include <cstdint>
#include <string_view>

namespace vexlin {

/// The result of reading a whole number from text.
struct ParsedNumber {
    std::int32_t value = 0;
    bool ok = false;
};

/// Reads a whole number: leading blanks, an optional sign, decimal digits or "$" and hexadecimal
/// digits, nothing after them. Decimal values above 2147483647 and hexadecimal values above
/// 32 bits fail; a failure gives 0.
ParsedNumber parseWholeNumber(std::string_view text);

} // namespace vexlin

#endif

// Fuzzes parseWholeNumber against a reading built on strtoull: leading blanks (' ' only), an
// optional sign, decimal digits or "$" and hexadecimal digits, nothing after them; a decimal
// value above 2147483647 or a hexadecimal one above 32 bits fails, and a failure gives 0.

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "text/parse_whole_number.h"

namespace vexlin {

namespace {

/// The number the rules give for text, the digits checked by hand and converted by strtoull.
ParsedNumber referenceParse(std::string_view text) {
    std::size_t position = text.find_first_not_of(' ');
    if (position == std::string_view::npos) {
        return {};
    }
    bool negative = false;
    if (text[position] == '+' || text[position] == '-') {
        negative = text[position] == '-';
        ++position;
    }
    bool hexadecimal = false;
    if (position < text.size() && text[position] == '$') {
        hexadecimal = true;
        ++position;
    }
    const std::string digits(text.substr(position));
    if (digits.empty()) {
        return {};
    }
    for (const char c : digits) {
        const int byte = static_cast<unsigned char>(c);
        if (hexadecimal ? std::isxdigit(byte) == 0 : std::isdigit(byte) == 0) {
            return {};
        }
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), &end, hexadecimal ? 16 : 10);
    if (errno == ERANGE || end != digits.c_str() + digits.size()) {
        return {};
    }
    if (magnitude > (hexadecimal ? 0xFFFFFFFFull : 2147483647ull)) {
        return {};
    }
    // The sign applies to the 32-bit word, so "-$1" is -1 and "$FFFFFFFF" is -1 too.
    std::uint32_t word = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        word = 0u - word;
    }
    return {static_cast<std::int32_t>(word), true};
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedNumber parsed = parseWholeNumber(text);
    const ParsedNumber expected = referenceParse(text);
    fuzzCheck(parsed.ok == expected.ok, "parseWholeNumber accepts or rejects wrongly");
    fuzzCheck(parsed.value == expected.value, "parseWholeNumber gives the wrong value");
    if (!parsed.ok) {
        fuzzCheck(parsed.value == 0, "a failed parse does not give 0");
    }
    return 0;
}

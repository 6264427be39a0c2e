// Fuzzes storedNameOf: the whole input is a typed file name. The result is compared with a
// plain reading of the rule and checked for the shape and idempotence it implies.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "update/stored_name.h"

namespace vexlin {

namespace {

/// Upper-cases a-z only.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Of the first 12 characters the last 3 (all, when fewer) are the extension; the first 8,
/// blank-padded, are the base, blanked from its last "." on; both upper-cased, joined by ".".
std::string referenceStoredName(std::string_view typed) {
    const std::string_view firstTwelve = typed.substr(0, 12);
    const std::string_view extension =
        firstTwelve.substr(firstTwelve.size() - std::min<std::size_t>(firstTwelve.size(), 3));
    std::string base(typed.substr(0, 8));
    base.resize(8, ' ');
    const std::size_t lastDot = base.rfind('.');
    if (lastDot != std::string::npos) {
        std::fill(base.begin() + static_cast<std::ptrdiff_t>(lastDot), base.end(), ' ');
    }
    std::string stored = base + "." + std::string(extension);
    std::transform(stored.begin(), stored.end(), stored.begin(), upper);
    return stored;
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    const std::string stored = storedNameOf(typed);
    fuzzCheck(stored == referenceStoredName(typed), "storedNameOf differs from the rule");
    // Fewer than 3 typed characters make a shorter extension; otherwise the name is 8.3 wide.
    fuzzCheck(stored.size() == 9 + std::min<std::size_t>(size, 3), "stored name has a wrong size");
    fuzzCheck(stored[8] == '.', "no '.' at index 8");
    fuzzCheck(stored.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
              "stored name keeps a lower-case letter");
    // Only the last "." of the base is blanked, so a base with an earlier one changes again.
    if (size >= 3 && stored.substr(0, 8).find('.') == std::string::npos) {
        fuzzCheck(storedNameOf(stored) == stored, "storedNameOf is not idempotent");
    }
    return 0;
}

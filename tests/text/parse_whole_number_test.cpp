#include "text/parse_whole_number.h"

#include <gtest/gtest.h>

namespace vexlin {
namespace {

TEST(ParseWholeNumber, AcceptsBlanksSignDecimalAndHexadecimal) {
    struct Case {
        std::string_view text;
        std::int32_t value;
        bool ok;
    };
    const Case cases[] = {
        {"0", 0, true},
        {"05", 5, true},
        {"  12", 12, true},
        {"+9", 9, true},
        {"-5", -5, true},
        {"$C", 12, true},
        {"$c", 12, true},
        {"-$10", -16, true},
        {"$FFFFFFFF", -1, true},
        {"$7fffffff", 2147483647, true},
        {"2147483647", 2147483647, true},
        {"-2147483647", -2147483647, true},
        // Failures all give 0.
        {"", 0, false},
        {"   ", 0, false},
        {"+", 0, false},
        {"-", 0, false},
        {"$", 0, false},
        {"12 ", 0, false},
        {"1A", 0, false},
        {"12/", 0, false},
        {" - 5", 0, false},
        {"\t5", 0, false},
        {"2147483648", 0, false},
        {"$100000000", 0, false},
        {"99999999999999999999", 0, false},
        {"$G", 0, false},
        {"+-5", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        const ParsedNumber number = parseWholeNumber(c.text);
        EXPECT_EQ(number.ok, c.ok);
        EXPECT_EQ(number.value, c.value);
    }
}

} // namespace
} // namespace vexlin

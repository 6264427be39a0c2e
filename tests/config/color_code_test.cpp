#include "config/color_code.h"

#include <gtest/gtest.h>

namespace vexlin {
namespace {

/// A block whose item 3 holds a length byte and two character bytes, written at their offsets.
ConfigBlock blockWithItem3(std::uint8_t length, char first, char second) {
    ConfigBlock block;
    block.bytes[168] = length;
    block.bytes[169] = static_cast<std::uint8_t>(first);
    block.bytes[170] = static_cast<std::uint8_t>(second);
    return block;
}

TEST(ResolveColorCode, ValidCodesStayAndInvalidOnesBecome07) {
    struct Case {
        std::uint8_t length;
        char first;
        char second;
        int color;
        std::string_view storedAfter;
    };
    const Case cases[] = {
        {2, '0', '7', 7, "07"},  {1, '7', 'x', 7, "7"},   {2, '1', '2', 12, "12"},
        {2, '1', '5', 15, "15"}, {2, '1', '6', 7, "07"},  {2, '0', '0', 7, "07"},
        {1, '0', '7', 7, "07"},  {2, '-', '1', 7, "07"},  {2, '1', 'A', 7, "07"},
        {2, '1', ' ', 7, "07"},  {0, '0', '7', 7, "07"},  {2, ' ', '9', 9, " 9"},
        {2, '+', '9', 9, "+9"},  {2, '$', 'C', 12, "$C"}, {2, '$', 'c', 12, "$c"},
        {32, '0', '5', 7, "07"}, {3, '0', '5', 7, "07"},  {2, '0', '1', 1, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "length " << int{c.length} << " code " << c.first << c.second);
        ConfigBlock block = blockWithItem3(c.length, c.first, c.second);
        EXPECT_EQ(resolveColorCode(block, ColorItem::HeaderLine), c.color);
        EXPECT_EQ(block.colorCode(ColorItem::HeaderLine), c.storedAfter);
        // Neighbouring items are not touched.
        EXPECT_EQ(block.bytes[165], 0);
        EXPECT_EQ(block.bytes[171], 0);
    }
}

TEST(ResolveColorCode, RewriteLeavesTwoCharacterCode) {
    ConfigBlock block;
    EXPECT_EQ(resolveColorCode(block, ColorItem::Uploader), 7);
    EXPECT_EQ(block.bytes[183], 2);
    EXPECT_EQ(block.bytes[184], '0');
    EXPECT_EQ(block.bytes[185], '7');
}

} // namespace
} // namespace vexlin

#include "settings/color_code.h"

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

TEST(ResolveColorCode, OnlyTwoDigitsFrom01To15AreValidOnTheScreenAndInTheListing) {
    struct Case {
        std::uint8_t length;
        char first;
        char second;
        int color;
        std::string_view storedAfter;
    };
    // Codes a BBS reads as a colour behind "|" stay; every other code is "07" for the screen,
    // for the block and for the listing alike.
    const Case cases[] = {
        {2, '0', '7', 7, "07"},  {2, '1', '2', 12, "12"}, {2, '1', '5', 15, "15"},
        {2, '0', '1', 1, "01"},  {2, '0', '9', 9, "09"},  {2, '1', '0', 10, "10"},
        {2, '1', '6', 7, "07"},  {2, '0', '0', 7, "07"},  {2, '9', '9', 7, "07"},
        {1, '7', 'x', 7, "07"},  {1, '0', '7', 7, "07"},  {2, '-', '1', 7, "07"},
        {2, '1', 'A', 7, "07"},  {2, '1', ' ', 7, "07"},  {0, '0', '7', 7, "07"},
        {2, ' ', '9', 7, "07"},  {2, '+', '9', 7, "07"},  {2, '+', '5', 7, "07"},
        {2, '$', 'A', 7, "07"},  {2, '$', 'C', 7, "07"},  {2, '$', 'c', 7, "07"},
        {2, '-', '0', 7, "07"},  {2, '0', ' ', 7, "07"},  {2, '\0', '7', 7, "07"},
        {32, '0', '5', 7, "07"}, {3, '0', '5', 7, "07"},  {2, '2', '0', 7, "07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "length " << int{c.length} << " code " << c.first << c.second);
        ConfigBlock block = blockWithItem3(c.length, c.first, c.second);
        EXPECT_EQ(block.colorCode(ColorItem::HeaderLine), c.storedAfter) << "before resolving";
        EXPECT_EQ(resolveColorCode(block, ColorItem::HeaderLine), c.color);
        EXPECT_EQ(block.storedColorCode(ColorItem::HeaderLine), c.storedAfter);
        EXPECT_EQ(block.colorCode(ColorItem::HeaderLine), c.storedAfter);
        // Neighbouring items are not touched.
        EXPECT_EQ(block.bytes[165], 0);
        EXPECT_EQ(block.bytes[171], 0);
    }
}

TEST(ColorCodeInTheListing, AnInvalidCodeIsReadAs07WithoutChangingTheBlock) {
    ConfigBlock block = blockWithItem3(2, '$', 'A');
    EXPECT_EQ(block.colorCode(ColorItem::HeaderLine), "07");
    EXPECT_EQ(block.storedColorCode(ColorItem::HeaderLine), "$A");
    EXPECT_EQ(block.validColorNumber(ColorItem::HeaderLine), 0);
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

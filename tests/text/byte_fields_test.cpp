#include "text/byte_fields.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

/// Bytes whose every place shows in a number read from them; the high bits are set from the
/// fifth byte on.
constexpr std::array<std::uint8_t, 10> fieldBytes = {0x00, 0x01, 0x02, 0x03, 0x84,
                                                     0x85, 0x86, 0x87, 0xF8, 0xFF};

TEST(ByteFields, LittleEndianNumbersOfEachWidthAndSign) {
    struct Case {
        std::size_t offset;
        std::size_t widthBytes;
        std::uint64_t value;
    };
    const Case cases[] = {
        {1, 1, 0x01}, {1, 2, 0x0201}, {1, 4, 0x84030201}, {2, 8, 0xFFF8878685840302}, {9, 1, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.widthBytes);
        EXPECT_EQ(littleEndianUnsignedAt(fieldBytes, c.offset, c.widthBytes), c.value);
    }
    EXPECT_EQ(littleEndian16At(fieldBytes, 1), 0x0201);
    EXPECT_EQ(littleEndian16At(fieldBytes, 8), -8);
    EXPECT_EQ(littleEndian16At(fieldBytes, 4), -31356);
    EXPECT_EQ(littleEndian32At(fieldBytes, 0), 0x03020100);
    EXPECT_EQ(littleEndian32At(fieldBytes, 6), -489594);
}

} // namespace
} // namespace vexlin

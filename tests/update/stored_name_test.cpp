#include "update/stored_name.h"

#include <string_view>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

TEST(StoredNameOf, ExtensionFromTheEndBaseFromTheStart) {
    struct Case {
        std::string_view typed;
        std::string_view expected;
    };
    const Case cases[] = {
        {"foo.zip", "FOO     .ZIP"},
        {"ABCDEFGH.ARJ", "ABCDEFGH.ARJ"},
        {"x.lzh", "X       .LZH"},
        {"README", "README  .DME"},
        {"FILE.Z", "FILE    .E.Z"},
        {"LONGFILENAME.ZIP", "LONGFILE.AME"},
        {"ABC.ZIPXYZ", "ABC     .XYZ"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGH.JKL"},
        {"a.b.zip", "A.B     .ZIP"}, // only the last dot of the first 8 is blanked
        {"ab", "AB      .AB"},       // fewer than 3 characters: all of them
        {"Mixed.TxT", "MIXED   .TXT"},
        {"\x84x.zip", "\x84X      .ZIP"}, // bytes above 127 keep their value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "typed \"" << c.typed << "\"");
        EXPECT_EQ(storedNameOf(c.typed), c.expected);
    }
}

} // namespace
} // namespace vexlin

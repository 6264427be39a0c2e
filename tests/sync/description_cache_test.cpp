#include "sync/description_cache.h"

#include <string>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

FileIdentity identity(std::uint64_t inode, std::int64_t changed) {
    return FileIdentity{2049, inode, 1234, 788918400000000000, changed};
}

TEST(DescriptionCache, KeepsWhatItWasGivenThroughItsFile) {
    DescriptionCache cache;
    // DIZ lines with every byte a line can hold, an empty first line, and none at all.
    std::string bytes;
    for (int c = 1; c < 256; ++c) {
        if (c != '\r' && c != '\n' && c != 0x1A) {
            bytes += static_cast<char>(c);
        }
    }
    cache.keep(identity(1, 5), ArchiveKind::Zip, CachedDescription{bytes + "\r\nsecond"});
    cache.keep(identity(2, 5), ArchiveKind::Arj, CachedDescription{"\r\nafter an empty line"});
    cache.keep(identity(3, 5), ArchiveKind::Lha, CachedDescription{std::nullopt});
    cache.keep(identity(4, 5), ArchiveKind::Zip, CachedDescription{""});
    cache.stamp = "1234 2049:7:100:5:6";
    cache.layout = ListingLayout{987654321, 410, {{11, 410, 120}, {0, 530, 64}, {13, 594, 1}}};

    const DescriptionCache read = DescriptionCache::parsed(cache.serialized());
    EXPECT_EQ(read, cache);
    EXPECT_EQ(DescriptionCache::stampIn(cache.serialized()), "1234 2049:7:100:5:6");
    ASSERT_NE(read.find(identity(1, 5), ArchiveKind::Zip), nullptr);
    EXPECT_EQ(read.find(identity(1, 5), ArchiveKind::Zip)->dizLines, bytes + "\r\nsecond");
    EXPECT_EQ(read.find(identity(3, 5), ArchiveKind::Lha)->dizLines, std::nullopt);
    // Another state of the file, or the same file read as another kind, is not kept.
    EXPECT_EQ(read.find(identity(1, 6), ArchiveKind::Zip), nullptr);
    EXPECT_EQ(read.find(identity(1, 5), ArchiveKind::Arj), nullptr);
}

TEST(DescriptionCache, AFileOfAnotherFormOrDamagedIsAnEmptyCache) {
    DescriptionCache cache;
    cache.keep(identity(1, 5), ArchiveKind::Zip, CachedDescription{"text"});
    cache.keep(identity(2, 5), ArchiveKind::Zip, CachedDescription{std::nullopt});
    const std::string good = cache.serialized();
    const std::string cases[] = {
        "",
        "vexlin description cache 0\n",
        good.substr(0, good.size() - 1),       // cut in its last record
        good.substr(0, good.find("text") + 2), // cut in a description
        good + "1 2 3 4 5 9 -\n",              // a kind that does not exist
        good + "1 2 3 4 5 0 99\nshort\n",      // a length beyond the file
        good + "1 2 x 4 5 0 -\n",              // no number
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(DescriptionCache::parsed(bytes).size(), 0u);
    }
    EXPECT_EQ(DescriptionCache::parsed(good).size(), 2u);
}

TEST(DescriptionCache, OneFilePerListingInTheCacheFolder) {
    EXPECT_EQ(descriptionCachePath("", "/srv/bbs/LISTS/LIST.1"), "");
    const std::string one = descriptionCachePath("/home/sysop/.cache", "/srv/bbs/LISTS/LIST.1");
    EXPECT_TRUE(one.starts_with("/home/sysop/.cache/vexlin/descriptions-")) << one;
    EXPECT_NE(one, descriptionCachePath("/home/sysop/.cache", "/srv/bbs/LISTS/LIST.2"));
}

} // namespace
} // namespace vexlin

// The reads begun ahead of a listing's writer are taken by the archive they read: a writer that
// asks for an archive it never began a read of (a description it takes from elsewhere, the same
// archive twice) gets none and leaves the others for their entries.
#include "archive/archive_read_ahead.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/memory_file_system.h"

namespace vexlin {
namespace {

using namespace test_archives;

TEST(ArchiveReadAhead, ReadsAreTakenByTheirArchiveAndAskingForAnotherDropsNone) {
    MemoryFileSystem files;
    for (const std::string name : {"A", "B", "C"}) {
        files.writeFile("/bbs/" + name + ".ZIP",
                        zipArchive({member("FILE_ID.DIZ", "DIZ of " + name + "\r\n")}));
    }
    ArchiveReadAhead readAhead(files, 1u << 20);
    readAhead.begin("/bbs/B.ZIP", ArchiveKind::Zip);
    readAhead.begin("/bbs/C.ZIP", ArchiveKind::Zip);
    readAhead.begin("/bbs/C.ZIP", ArchiveKind::Zip);

    // Not begun, or begun as another kind: none, and B's and C's reads stay.
    EXPECT_FALSE(readAhead.take("/bbs/A.ZIP", ArchiveKind::Zip));
    EXPECT_FALSE(readAhead.take("/bbs/B.ZIP", ArchiveKind::Arj));
    const std::optional<InProcessDiz> b = readAhead.take("/bbs/B.ZIP", ArchiveKind::Zip);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->opened);
    EXPECT_EQ(b->read.bytes, "DIZ of B\r\n");
    // Each read is taken once.
    EXPECT_FALSE(readAhead.take("/bbs/B.ZIP", ArchiveKind::Zip));
    for (int i = 0; i < 2; ++i) {
        const std::optional<InProcessDiz> c = readAhead.take("/bbs/C.ZIP", ArchiveKind::Zip);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->read.bytes, "DIZ of C\r\n");
    }
    EXPECT_FALSE(readAhead.take("/bbs/C.ZIP", ArchiveKind::Zip));
}

} // namespace
} // namespace vexlin

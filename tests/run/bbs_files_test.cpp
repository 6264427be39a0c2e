#include "run/bbs_files.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/fakes.h"
#include "support/memory_file_system.h"
#include "support/run_to_end.h"

namespace vexlin {
namespace {

/// A run context over a fake screen and the memory file system, with a BBS in the current
/// directory.
class BbsFiles : public testing::Test {
protected:
    /// Writes the tree and reads RENEGADE.DAT from its root.
    void startIn() {
        tree.write(files);
        readSystemRecord(context);
    }

    MemoryFileSystem files{"/bbs"};
    BbsTree tree{files.currentDirectory()};
    FakePlatform fake{files};
    ConfigBlock config;
    RunContext context{fake.platform(), config};
};

TEST_F(BbsFiles, ShortSystemRecordLeavesTheRestZeroAndALongOneIsCut) {
    tree.write(files);
    // Only the data path's 12 bytes are there.
    files.writeFile(tree.root() + "/RENEGADE.DAT", std::string("\x05"
                                                               "DATA/junk",
                                                               10));
    context.system.bytes.fill(0xEE);
    readSystemRecord(context);
    EXPECT_EQ(context.system.dataPath(), "DATA/");
    EXPECT_EQ(context.system.bytes[10], 0);
    EXPECT_EQ(context.system.listingPath(), "");
    EXPECT_EQ(context.system.bytes[9470], 0);

    files.writeFile(tree.root() + "/RENEGADE.DAT",
                    SystemBytes().dataPath("D/").listingPath("L/").bytes() + std::string(500, 'x'));
    readSystemRecord(context);
    EXPECT_EQ(context.system.listingPath(), "L/");
}

TEST_F(BbsFiles, StringFieldsIgnoreBytesBehindTheirLengthAndNeverPassTheirRoom) {
    tree.addArea("Area", "AREA");
    tree.addEntry(1, EntryBytes()
                         .rawShortString(0, 7, "FOO.ZIPJUNKJ")
                         .rawShortString(13, 200, std::string(60, 'd'))
                         .rawShortString(83, 3, "BOBBY")
                         .rawShortString(120, 9, "01/02/9512"));
    startIn();
    openBbsFiles(context);
    lookupFileArea(context, 1);
    readFileEntry(context);
    EXPECT_EQ(context.entry.storedName(), "FOO.ZIP");
    EXPECT_EQ(context.entry.description(), std::string(60, 'd'));
    EXPECT_EQ(context.entry.uploaderName(), "BOB");
    EXPECT_EQ(context.entry.uploadDate(), "01/02/95");
    EXPECT_TRUE(atEndOfDir(context));
}

TEST_F(BbsFiles, IncompleteLastDirRecordIsReadWithItsMissingBytesZero) {
    tree.addArea("Area", "AREA");
    tree.addEntry(1, EntryBytes().name("FIRST.ZIP").points(77).date("01/02/95"));
    tree.addDirBytes(1, EntryBytes().name("SECOND.ZIP").bytes().substr(0, 50));
    startIn();
    openBbsFiles(context);
    lookupFileArea(context, 1);
    ASSERT_FALSE(atEndOfDir(context));
    readFileEntry(context);
    EXPECT_EQ(context.entry.filePoints(), 77);
    ASSERT_FALSE(atEndOfDir(context));
    readFileEntry(context);
    EXPECT_EQ(context.entry.storedName(), "SECOND  .ZIP");
    EXPECT_EQ(context.entry.filePoints(), 0);
    EXPECT_EQ(context.entry.uploadDate(), "");
    EXPECT_TRUE(atEndOfDir(context));
}

TEST_F(BbsFiles, DirFileComesFromTheFilePathOnlyWithFlagBit2) {
    tree.addArea("In data", "INDATA");
    tree.addArea("In files", "INFILES", true);
    tree.addEntry(1, EntryBytes().name("A.ZIP"));
    tree.addEntry(2, EntryBytes().name("B.ZIP"));
    startIn();
    openBbsFiles(context);
    lookupFileArea(context, 2);
    EXPECT_EQ(dirFilePath(context), tree.areaFileDir(2) + "/INFILES.DIR");
    readFileEntry(context);
    EXPECT_EQ(context.entry.storedName(), "B       .ZIP");

    lookupFileArea(context, 1);
    EXPECT_EQ(dirFilePath(context), tree.dataDir() + "/INDATA.DIR");
    EXPECT_EQ(context.area.areaName(), "In data");
}

TEST_F(BbsFiles, EmptyDirFileIsAtItsEndAtOnce) {
    tree.addArea("Empty", "EMPTY");
    startIn();
    openBbsFiles(context);
    lookupFileArea(context, 1);
    EXPECT_TRUE(atEndOfDir(context));
}

TEST_F(BbsFiles, ExtendedRecordsPastTheEndOrCutGiveNothing) {
    tree.addArea("Area", "AREA");
    tree.addExtended(ExtendedBytes().lines({"first record"}));
    tree.addExtended(ExtendedBytes().lines({"second record"}));
    startIn();
    // A third record that is cut short.
    files.writeFile(tree.dataDir() + "/EXTENDED.DAT",
                    files.contents(tree.dataDir() + "/EXTENDED.DAT") +
                        ExtendedBytes().lines({"third"}).bytes().substr(0, 100));
    openBbsFiles(context);
    ASSERT_TRUE(readExtendedDesc(context, 0));
    EXPECT_EQ(context.extended.line(0), "first record");
    ASSERT_TRUE(readExtendedDesc(context, 1));
    EXPECT_EQ(context.extended.line(0), "second record");
    for (const std::int64_t n :
         {std::int64_t{2}, std::int64_t{3}, std::int64_t{1} << 40, std::int64_t{-1}}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(readExtendedDesc(context, n));
        EXPECT_EQ(context.extended.line(0), "second record");
    }
}

/// Cuts the file at path to size bytes, as a BBS does that deletes records while a run reads.
void cutFile(FileSystem& files, const std::string& path, std::size_t size) {
    ASSERT_TRUE(files.truncateFile(path, size)) << path;
}

TEST_F(BbsFiles, DirFileCutAfterItWasOpenedEndsAtItsLastWholeRecord) {
    tree.addArea("Area", "AREA");
    for (const char* name : {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP", "FOUR.ZIP"}) {
        tree.addEntry(1, EntryBytes().name(name).date("01/02/95"));
    }
    startIn();
    openBbsFiles(context);
    lookupFileArea(context, 1);
    // The third record loses its second half between the open and the first read.
    cutFile(files, tree.dataDir() + "/AREA.DIR", 2 * FileEntryRecord::size + 70);
    std::vector<std::string> names;
    // Bounded, so that a reader that never ends fails here instead of hanging.
    while (!atEndOfDir(context) && names.size() < 10) {
        readFileEntry(context);
        names.push_back(context.entry.storedName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ONE     .ZIP", "TWO     .ZIP"}));
    EXPECT_TRUE(atEndOfDir(context));
}

TEST_F(BbsFiles, ExtendedAndAreaRecordsCutAfterTheOpenAreNotRead) {
    tree.addArea("First", "FIRST");
    tree.addArea("Second", "SECOND");
    tree.addExtended(ExtendedBytes().lines({"first record"}));
    tree.addExtended(ExtendedBytes().lines({"second record"}));
    startIn();
    openBbsFiles(context);
    cutFile(files, tree.dataDir() + "/EXTENDED.DAT", ExtendedDescRecord::size + 100);
    cutFile(files, tree.dataDir() + "/FBASES.DAT", FileAreaRecord::size + 100);
    ASSERT_TRUE(readExtendedDesc(context, 0));
    EXPECT_FALSE(readExtendedDesc(context, 1));
    EXPECT_EQ(context.extended.line(0), "first record");
    EXPECT_EQ(raisedRunEnd([&] { lookupFileArea(context, 2); }), ErrorKind::AreaNotFound);
    lookupFileArea(context, 1);
    EXPECT_EQ(context.area.areaName(), "First");
}

} // namespace
} // namespace vexlin

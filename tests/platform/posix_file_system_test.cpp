#include "platform/posix/posix_file_system.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/temporary_registry.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;
using testing_posix::limitFileSizeTo1000Bytes;
using testing_posix::patternByte;
using testing_posix::permissionBits;
using testing_posix::readHostFile;
using testing_posix::ScopedCurrentDirectory;
using testing_posix::writePatternFile;

/// A small tree with names in mixed case, current while the test runs.
class PosixDosTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.file("Data").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("Data/Sub").c_str(), 0755), 0);
        writeFile(dir.file("Data/LIST.3"), "old listing\r\n");
        writeFile(dir.file("Data/Sub/FILE.DIZ"), "diz");
        // Two names that are equal ignoring case: "README.txt" sorts first ('E' < 'e').
        writeFile(dir.file("Data/ReadMe.TXT"), "second");
        writeFile(dir.file("Data/README.txt"), "first");
        ASSERT_EQ(symlink("Data", dir.file("LinkDir").c_str()), 0);
    }

    TempDir dir;
    ScopedCurrentDirectory current{dir.path()};
    PosixFileSystem fileSystem;
};

TEST_F(PosixDosTreeTest, HostPathMatchesComponentsCaseBlindAndKeepsAMissingTail) {
    struct Case {
        std::string_view dosPath;
        std::string_view expected;
    };
    const Case cases[] = {
        {"data\\list.3", "Data/LIST.3"},
        {"DATA/Sub\\file.diz", "Data/Sub/FILE.DIZ"},
        {"Data/LIST.3", "Data/LIST.3"},
        {"data\\readme.txt", "Data/README.txt"},
        {"data\\ReadMe.TXT", "Data/ReadMe.TXT"},
        {"data\\NEW.TXT", "Data/NEW.TXT"},
        {"data\\missing\\list.3", "Data/missing/list.3"},
        {"nothing\\sub\\file.diz", "nothing/sub/file.diz"},
        {"data\\list.3\\inner", "Data/LIST.3/inner"},
        {"data\\.\\..\\data\\sub\\file.diz", "Data/./../Data/Sub/FILE.DIZ"},
        {"data\\\\list.3", "Data/LIST.3"},
        {"data\\", "Data/"},
        {"data\\sub\\", "Data/Sub/"},
        {"linkdir\\list.3", "LinkDir/LIST.3"},
        {".\\data", "./Data"},
        {"", ""},
        // Paths that exist as written, or lack only their last component, or neither.
        {"Data\\Sub\\FILE.DIZ", "Data/Sub/FILE.DIZ"},
        {"Data\\Sub\\file.diz", "Data/Sub/FILE.DIZ"},
        {"Data\\Sub\\NEW.DIZ", "Data/Sub/NEW.DIZ"},
        {"Data\\Sub\\..", "Data/Sub/.."},
        {"data\\sub\\..", "Data/Sub/.."},
        {"Data\\missing\\..", "Data/missing/.."},
        {"Data\\LIST.3\\", "Data/LIST.3/"},
        {"data\\list.3\\", "Data/LIST.3/"},
        {"Data\\LIST.3\\inner", "Data/LIST.3/inner"},
        {"LinkDir\\sub\\file.diz", "LinkDir/Sub/FILE.DIZ"},
        {"Data", "Data"},
        {"DATA", "Data"},
        {"NEW", "NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosPath);
        EXPECT_EQ(fileSystem.hostPath(c.dosPath), c.expected);
    }
}

TEST_F(PosixDosTreeTest, AbsolutePathsStayAbsolute) {
    // The temporary root exists as written; only the components below it are matched.
    EXPECT_EQ(fileSystem.hostPath(dir.path() + "\\DATA\\list.3"), dir.file("Data/LIST.3"));
    EXPECT_EQ(fileSystem.hostPath(dir.path() + "/data/sub/missing.txt"),
              dir.file("Data/Sub/missing.txt"));
}

TEST_F(PosixDosTreeTest, CurrentDirectoryIsTheAbsoluteStartDirectory) {
    char buffer[4096] = {};
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(fileSystem.currentDirectory(), std::string(buffer));
    EXPECT_EQ(fileSystem.currentDirectory().front(), '/');
}

TEST_F(PosixDosTreeTest, CreatingInAnotherCaseReplacesTheExistingFile) {
    auto file = fileSystem.createReplacing("data\\list.3", "data\\list.tmp");
    ASSERT_NE(file, nullptr);
    file->write("new listing\r\n");
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(readHostFile(dir.file("Data/LIST.3")), "new listing\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("Data/list.3")));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/list.tmp")));
}

TEST_F(PosixDosTreeTest, DirectoryOperationsFollowTheSameLookup) {
    EXPECT_FALSE(fileSystem.makeDirectory("DATA\\SUB"));
    EXPECT_TRUE(fileSystem.isDirectory("data\\sub"));
    EXPECT_TRUE(fileSystem.isDirectory(""));
    EXPECT_FALSE(fileSystem.isDirectory("data\\list.3"));
    EXPECT_TRUE(fileSystem.makeDirectory("data\\VX.$$$"));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/VX.$$$")));
    EXPECT_EQ(permissionBits(dir.file("Data/VX.$$$")) & 0700, 0700);
    EXPECT_TRUE(fileSystem.removeDirectory("DATA\\vx.$$$"));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/VX.$$$")));
    EXPECT_FALSE(fileSystem.removeDirectory("data\\sub")); // not empty
}

TEST_F(PosixDosTreeTest, PathsHoldingANulByteNameNoFile) {
    // Cut at the NUL, each of these would name an existing entry.
    using namespace std::string_literals;
    const std::string listing = "data\\list.3\0junk"s;
    const std::string folder = "data\0"s;
    EXPECT_EQ(fileSystem.openRecordFile(listing, 1), nullptr);
    EXPECT_FALSE(fileSystem.readFile(listing, 100));
    EXPECT_EQ(fileSystem.openAppend(listing), nullptr);
    EXPECT_FALSE(fileSystem.modificationDate(listing));
    EXPECT_EQ(fileSystem.createReplacing(listing, "data\\list.tmp"), nullptr);
    EXPECT_FALSE(fileSystem.removeFile(listing));
    EXPECT_FALSE(fileSystem.isDirectory(folder));
    EXPECT_FALSE(fileSystem.removeDirectory("data\\sub\0"s));
    EXPECT_EQ(fileSystem.lockDirectory(folder), nullptr);
    EXPECT_EQ(readHostFile(dir.file("Data/LIST.3")), "old listing\r\n");
    EXPECT_TRUE(hostEntryExists(dir.file("Data/Sub")));
}

TEST_F(PosixDosTreeTest, RemoveFileDeletesReadOnlyFilesButNeverDirectories) {
    ASSERT_EQ(chmod(dir.file("Data/Sub/FILE.DIZ").c_str(), 0444), 0);
    EXPECT_TRUE(fileSystem.removeFile("data\\sub\\file.diz"));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/Sub/FILE.DIZ")));
    EXPECT_FALSE(fileSystem.removeFile("data\\sub"));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/Sub")));
    EXPECT_FALSE(fileSystem.removeFile("data\\sub\\file.diz"));
    EXPECT_FALSE(fileSystem.removeFile(""));
    // A trailing separator names a directory, which a file is not.
    EXPECT_FALSE(fileSystem.removeFile("Data\\LIST.3\\"));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/LIST.3")));
    // A link goes, its target stays.
    ASSERT_EQ(symlink("LIST.3", dir.file("Data/LINK").c_str()), 0);
    EXPECT_TRUE(fileSystem.removeFile("data\\link"));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/LINK")));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/LIST.3")));
}

TEST_F(PosixDosTreeTest, OwnDirectoryIsRemovedOnlyWhenItIsARealDirectory) {
    // Another folder holding files of the names the program removes from its own.
    writeFile(dir.file("Other/FILE_ID.DIZ"), "keep");
    writeFile(dir.file("Other/ARCHIVE.ARJ"), "keep");
    const std::string_view names[] = {"FILE_ID.DIZ", "ARCHIVE.ARJ"};
    const std::vector<std::string> dataAlone = {"LIST.3", "README.txt", "ReadMe.TXT", "Sub/",
                                                "Sub/FILE.DIZ"};
    const auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> entries = dataAlone;
        entries.insert(entries.end(), more);
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto linkAt = [&](const std::string& name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
    };
    struct Case {
        std::string label;
        std::function<void()> make;
        OwnDirectoryRemoval expected;
        std::vector<std::string> left; ///< what Data holds afterwards
    };
    const Case cases[] = {
        {"nothing there", [] {}, OwnDirectoryRemoval::Absent, dataAlone},
        {"a directory with the files in any case and a link to outside",
         [&] {
             writeFile(dir.file("Data/VX.$$$/FILE_ID.DIZ"), "x");
             writeFile(dir.file("Data/VX.$$$/file_id.diz"), "x");
             linkAt("Data/VX.$$$/ARCHIVE.ARJ", dir.file("Other/ARCHIVE.ARJ"));
         },
         OwnDirectoryRemoval::Removed, dataAlone},
        {"a directory holding another file",
         [&] {
             writeFile(dir.file("Data/VX.$$$/FILE_ID.DIZ"), "x");
             writeFile(dir.file("Data/VX.$$$/OTHER.TXT"), "x");
         },
         OwnDirectoryRemoval::NotEmpty, with({"VX.$$$/", "VX.$$$/OTHER.TXT"})},
        {"a directory holding a folder of a removed name",
         [&] { std::filesystem::create_directories(dir.file("Data/VX.$$$/file_id.diz")); },
         OwnDirectoryRemoval::NotEmpty, with({"VX.$$$/", "VX.$$$/file_id.diz/"})},
        {"a link to another folder", [&] { linkAt("Data/VX.$$$", dir.file("Other")); },
         OwnDirectoryRemoval::NotADirectory, with({"VX.$$$"})},
        {"a link in another letter case", [&] { linkAt("Data/vx.$$$", dir.file("Other")); },
         OwnDirectoryRemoval::NotADirectory, with({"vx.$$$"})},
        {"a link to nothing", [&] { linkAt("Data/VX.$$$", dir.file("none")); },
         OwnDirectoryRemoval::NotADirectory, with({"VX.$$$"})},
        {"a file", [&] { writeFile(dir.file("Data/VX.$$$"), "x"); },
         OwnDirectoryRemoval::NotADirectory, with({"VX.$$$"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        EXPECT_EQ(fileSystem.removeOwnDirectory("data\\VX.$$$", names), c.expected);
        EXPECT_EQ(listFiles(dir.file("Data")), c.left);
        EXPECT_EQ(readHostFile(dir.file("Other/FILE_ID.DIZ")), "keep");
        EXPECT_EQ(readHostFile(dir.file("Other/ARCHIVE.ARJ")), "keep");
        removeTree(dir.file("Data/VX.$$$"));
        removeTree(dir.file("Data/vx.$$$"));
    }
    EXPECT_EQ(fileSystem.removeOwnDirectory("", names), OwnDirectoryRemoval::NotADirectory);
}

TEST_F(PosixDosTreeTest, ScratchFileIsNewAndNeverTakesTheNameOfAnEntry) {
    EXPECT_TRUE(fileSystem.writeScratchFile("data\\sub\\NEW.DIZ", "line\r\n"));
    EXPECT_EQ(readHostFile(dir.file("Data/Sub/NEW.DIZ")), "line\r\n");
    EXPECT_TRUE(fileSystem.writeScratchFile("data\\EMPTY.DIZ", ""));
    EXPECT_EQ(readHostFile(dir.file("Data/EMPTY.DIZ")), "");

    ASSERT_EQ(symlink("LIST.3", dir.file("Data/LINKED").c_str()), 0);
    struct Case {
        std::string_view dosPath;
        std::string_view label;
    };
    const Case refused[] = {
        {"data\\sub\\file.diz", "an existing file in another case"},
        {"Data\\Sub\\FILE.DIZ", "an existing file as written"},
        {"data\\linked", "a link"},
        {"data\\sub", "a directory"},
        {"data\\missing\\FILE.DIZ", "a missing directory"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(fileSystem.writeScratchFile(c.dosPath, "new"));
    }
    EXPECT_EQ(readHostFile(dir.file("Data/Sub/FILE.DIZ")), "diz");
    EXPECT_EQ(readHostFile(dir.file("Data/LIST.3")), "old listing\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("Data/missing")));
}

TEST_F(PosixDosTreeTest, ScratchFileThatCannotBeWrittenWholeIsRemoved) {
    // Run in a child: the file-size limit and the ignored SIGXFSZ must not touch this process.
    EXPECT_EXIT(
        {
            limitFileSizeTo1000Bytes();
            std::_Exit(fileSystem.writeScratchFile("data\\BIG.DIZ", std::string(5000, 'b')) ? 1
                                                                                            : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(hostEntryExists(dir.file("Data/BIG.DIZ")));
}

TEST_F(PosixDosTreeTest, TemporaryLinkPointsAtItsTargetUntilDestroyed) {
    const std::string target = dir.file("Data/LIST.3");
    {
        auto link = fileSystem.makeTemporaryLink("data\\ARCHIVE.ARJ", target);
        ASSERT_NE(link, nullptr);
        char pointsTo[4096] = {};
        ASSERT_GT(readlink(dir.file("Data/ARCHIVE.ARJ").c_str(), pointsTo, sizeof pointsTo - 1), 0);
        EXPECT_EQ(std::string(pointsTo), target);
        EXPECT_EQ(heldTemporaryPlaces(), 1u);
    }
    EXPECT_FALSE(hostEntryExists(dir.file("Data/ARCHIVE.ARJ")));
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
    EXPECT_EQ(readHostFile(target), "old listing\r\n");

    // An entry in the way stays as it is, and so does a missing directory.
    EXPECT_EQ(fileSystem.makeTemporaryLink("data\\readme.txt", target), nullptr);
    EXPECT_EQ(readHostFile(dir.file("Data/README.txt")), "first");
    EXPECT_EQ(fileSystem.makeTemporaryLink("data\\missing\\ARCHIVE.ARJ", target), nullptr);
    EXPECT_FALSE(hostEntryExists(dir.file("Data/missing")));
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
}

TEST_F(PosixDosTreeTest, ModificationDateIsTheLocalDateOfTheStamp) {
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&local);
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "Data/LIST.3", times, 0), 0);
    EXPECT_EQ(fileSystem.modificationDate("data\\list.3"), (CalendarDate{2021, 3, 4}));
    EXPECT_FALSE(fileSystem.modificationDate("data\\none.txt"));
}

class PosixReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(dir.file("FILE_ID.DIZ"), "abcdef"); }
    TempDir dir;
    PosixFileSystem fileSystem;
};

TEST_F(PosixReadFileTest, ReadsAtMostTheLimit) {
    struct Case {
        std::size_t limit;
        std::string_view expected;
    };
    const Case cases[] = {{0, ""}, {4, "abcd"}, {6, "abcdef"}, {100, "abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(fileSystem.readFile(dir.file("file_id.diz"), c.limit), c.expected);
    }
}

TEST_F(PosixReadFileTest, ReadsPastTheFirstBufferOfALargeFile) {
    const std::string large(200000, 'x');
    writeFile(dir.file("large.txt"), large);
    EXPECT_EQ(fileSystem.readFile(dir.file("large.txt"), 150000), large.substr(0, 150000));
}

TEST_F(PosixReadFileTest, LinkedDirectoryOnTheWayIsFollowed) {
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("linked").c_str()), 0);
    EXPECT_EQ(fileSystem.readFile(dir.file("linked/FILE_ID.DIZ"), 100), "abcdef");
}

TEST_F(PosixReadFileTest, RefusesLinksFifosDirectoriesAndMissingFiles) {
    ASSERT_EQ(symlink("FILE_ID.DIZ", dir.file("link.diz").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.diz").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    for (const char* name : {"link.diz", "fifo.diz", "folder", "missing.diz"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileSystem.readFile(dir.file(name), 100));
    }
}

TEST_F(PosixReadFileTest, WholeFileIsReadWhateverItsSize) {
    struct Case {
        std::string name;
        std::size_t size;
    };
    // Up to more than the memory first made for it, and past the size for huge pages.
    const Case cases[] = {{"empty.txt", 0}, {"small.txt", 6}, {"large.txt", 3 * 1024 * 1024 + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePatternFile(dir.file(c.name), c.size);
        const auto contents = fileSystem.readWholeFile(dir.file(c.name));
        ASSERT_NE(contents, nullptr);
        ASSERT_EQ(contents->bytes().size(), c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            if (static_cast<std::uint8_t>(contents->bytes()[i]) != patternByte(i)) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
    }
    EXPECT_EQ(fileSystem.readWholeFile(dir.file("file_id.diz"))->bytes(), "abcdef");
}

TEST_F(PosixReadFileTest, FileWhoseSizeSaysNothingIsReadToItsEnd) {
    // The kernel's status files are regular files of size 0 that still hold text.
    const Result<std::string> text =
        fileSystem.readFile("/proc/self/status", std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("Name:")) << *text;
    EXPECT_NE(text->find("\nPid:"), std::string::npos);
    const auto whole = fileSystem.readWholeFile("/proc/self/status");
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->bytes().starts_with("Name:"));
    EXPECT_NE(whole->bytes().find("\nPid:"), std::string::npos);
}

TEST_F(PosixReadFileTest, FilesTheSysopNamesAreReadThroughLinksButOnlyWhenRegular) {
    // The listing and the external header may be links to copies kept elsewhere; the
    // extracted FILE_ID.DIZ (readFile) never is.
    ASSERT_EQ(symlink("FILE_ID.DIZ", dir.file("link.diz").c_str()), 0);
    ASSERT_EQ(symlink("link.diz", dir.file("chain.diz").c_str()), 0);
    ASSERT_EQ(symlink("missing.diz", dir.file("dangling.diz").c_str()), 0);
    ASSERT_EQ(symlink("loop.diz", dir.file("loop.diz").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.diz").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.diz", dir.file("fifolink.diz").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    for (const char* name : {"link.diz", "chain.diz"}) {
        SCOPED_TRACE(name);
        const auto whole = fileSystem.readWholeFile(dir.file(name));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->bytes(), "abcdef");
        EXPECT_EQ(fileSystem.readFileThroughLinks(dir.file(name), 100), "abcdef");
    }
    for (const char* name :
         {"dangling.diz", "loop.diz", "fifo.diz", "fifolink.diz", "folder", "missing.diz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileSystem.readWholeFile(dir.file(name)), nullptr);
        EXPECT_FALSE(fileSystem.readFileThroughLinks(dir.file(name), 100));
    }
}

} // namespace
} // namespace vexlin

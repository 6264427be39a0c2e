// The case-blind lookup of PosixFileSystem reads a folder once for any number of names looked
// up in it, settled or just changed, and reads it again for a name that may have come or gone
// since. Folder reads are counted with inotify, which
// reports every open of the watched folder itself.
#include "platform/posix/posix_file_system.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using testing_posix::ScopedCurrentDirectory;

/// Counts the opens of one folder (not of the entries in it) through inotify.
class FolderOpenCounter {
public:
    explicit FolderOpenCounter(const std::string& folder)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd, 0);
        EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_OPEN), 0) << folder;
    }
    ~FolderOpenCounter() { close(fd); }
    FolderOpenCounter(const FolderOpenCounter&) = delete;
    FolderOpenCounter& operator=(const FolderOpenCounter&) = delete;

    /// The opens of the folder itself since the last call. Read after each lookup, so that
    /// inotify has no two equal events in a row to merge.
    int opens() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len == 0 && (event->mask & IN_OPEN) != 0) {
                    ++count;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int fd = -1;
};

/// Sets the folder's modification stamp to 2000-01-01, as a folder left alone for years has.
void setOldStamp(const std::string& path) {
    const timespec times[2] = {{946728000, 0}, {946728000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// Sets the folder's modification stamp to now, as an upload just made sets it.
void setStampNow(const std::string& path) {
    const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string numberedName(const char* pattern, int number) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

class PosixFolderNamesTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCurrentDirectory current{dir.path()};
    PosixFileSystem fileSystem;
};

TEST_F(PosixFolderNamesTest, SettledFolderIsReadOnceForAnyNumberOfNames) {
    // Archives copied from a CD-ROM in lower case, named by the BBS in upper case.
    constexpr int archives = 300;
    for (int i = 0; i < archives; ++i) {
        writeFile(dir.file(numberedName("Area/file%04d.zip", i)), "");
    }
    setOldStamp(dir.file("Area"));
    FolderOpenCounter counter(dir.file("Area"));
    int reads = 0;
    for (int i = 0; i < archives; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fileSystem.hostPath(numberedName("Area\\FILE%04d.ZIP", i)),
                  numberedName("Area/file%04d.zip", i));
        // A name that is not there at all costs no read either.
        EXPECT_EQ(fileSystem.hostPath(numberedName("Area\\NONE%04d.ZIP", i)),
                  numberedName("Area/NONE%04d.ZIP", i));
        reads += counter.opens();
    }
    EXPECT_EQ(reads, 1);
}

TEST_F(PosixFolderNamesTest, YoungFolderIsReadOnceForTheNamesItHoldsAndAgainPerMiss) {
    // An area right after an upload, whose stamp may still move within the same clock tick:
    // the names it holds are taken from one read all the same.
    constexpr int archives = 300;
    for (int i = 0; i < archives; ++i) {
        writeFile(dir.file(numberedName("Area/file%04d.zip", i)), "");
    }
    setStampNow(dir.file("Area"));
    FolderOpenCounter counter(dir.file("Area"));
    int reads = 0;
    for (int i = 0; i < archives; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fileSystem.hostPath(numberedName("Area\\FILE%04d.ZIP", i)),
                  numberedName("Area/file%04d.zip", i));
        reads += counter.opens();
    }
    EXPECT_EQ(reads, 1);

    // A name the map does not have, or an entry it names that is gone, costs one read.
    struct Case {
        const char* label;
        std::function<void()> change;
        const char* dosPath;
        const char* expected;
        int reads;
    };
    const Case cases[] = {
        {"a name the folder does not hold", [] {}, "Area\\NONE.ZIP", "Area/NONE.ZIP", 1},
        {"an upload made during the run", [&] { writeFile(dir.file("Area/new.zip"), ""); },
         "Area\\NEW.ZIP", "Area/new.zip", 1},
        {"a file removed during the run",
         [&] { ASSERT_EQ(unlink(dir.file("Area/file0000.zip").c_str()), 0); }, "Area\\FILE0000.ZIP",
         "Area/FILE0000.ZIP", 1},
        {"the old name of a file renamed during the run",
         [&] {
             ASSERT_EQ(
                 rename(dir.file("Area/file0001.zip").c_str(), dir.file("Area/moved.zip").c_str()),
                 0);
         },
         "Area\\FILE0001.ZIP", "Area/FILE0001.ZIP", 1},
        {"its new name, in the map of that read", [] {}, "Area\\MOVED.ZIP", "Area/moved.zip", 0},
        {"a file made again in another case",
         [&] {
             ASSERT_EQ(unlink(dir.file("Area/file0002.zip").c_str()), 0);
             writeFile(dir.file("Area/File0002.Zip"), "");
         },
         "Area\\FILE0002.ZIP", "Area/File0002.Zip", 1},
        {"a name it held all along", [] {}, "Area\\FILE0299.ZIP", "Area/file0299.zip", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.change();
        EXPECT_EQ(fileSystem.hostPath(c.dosPath), c.expected);
        EXPECT_EQ(counter.opens(), c.reads);
    }
}

TEST_F(PosixFolderNamesTest, FolderIsReadAgainOnceItChanges) {
    writeFile(dir.file("Area/first.zip"), "");
    setOldStamp(dir.file("Area"));
    EXPECT_EQ(fileSystem.hostPath("Area\\LATER.ZIP"), "Area/LATER.ZIP");
    // An upload arriving during the run is found.
    writeFile(dir.file("Area/later.zip"), "");
    EXPECT_EQ(fileSystem.hostPath("Area\\LATER.ZIP"), "Area/later.zip");
    // And so is a removal.
    setOldStamp(dir.file("Area"));
    EXPECT_EQ(fileSystem.hostPath("Area\\FIRST.ZIP"), "Area/first.zip");
    ASSERT_EQ(unlink(dir.file("Area/first.zip").c_str()), 0);
    EXPECT_EQ(fileSystem.hostPath("Area\\FIRST.ZIP"), "Area/FIRST.ZIP");
}

TEST_F(PosixFolderNamesTest, FolderThatToolsWriteIntoIsReadAtEveryMiss) {
    // The work directory: a tool writes the description in a letter case of its own, the run
    // reads and deletes it, and the next tool writes it in another case.
    ASSERT_TRUE(fileSystem.makeDirectory("VX.$$$"));
    EXPECT_EQ(fileSystem.hostPath("VX.$$$\\FILE_ID.DIZ"), "VX.$$$/FILE_ID.DIZ");
    for (const char* name : {"file_id.diz", "File_Id.Diz", "FILE_ID.diz"}) {
        SCOPED_TRACE(name);
        writeFile(dir.file(std::string("VX.$$$/") + name), "from a tool");
        EXPECT_EQ(fileSystem.hostPath("VX.$$$\\FILE_ID.DIZ"), std::string("VX.$$$/") + name);
        EXPECT_TRUE(fileSystem.removeFile("VX.$$$\\FILE_ID.DIZ"));
        EXPECT_FALSE(fileSystem.removeFile("VX.$$$\\FILE_ID.DIZ"));
    }
}

TEST_F(PosixFolderNamesTest, ReaderThreadsLookUpNamesInManyFoldersAtOnce) {
    // Reader threads open archives in several young folders at once, each thread through the
    // maps the others are reading and filling: every name is found as it lies on disk.
    constexpr int folders = 8;
    constexpr int archives = 200;
    for (int f = 0; f < folders; ++f) {
        for (int i = 0; i < archives; ++i) {
            const std::string pattern = "Area" + std::to_string(f) + "/file%04d.zip";
            writeFile(dir.file(numberedName(pattern.c_str(), i)), "");
        }
        setStampNow(dir.file("Area" + std::to_string(f)));
    }
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            for (int n = 0; n < folders * archives; ++n) {
                const int f = (n + t) % folders;
                const int i = (n * 7 + t) % archives;
                const std::string dosPattern = "Area" + std::to_string(f) + "\\FILE%04d.ZIP";
                const std::string hostPattern = "Area" + std::to_string(f) + "/file%04d.zip";
                if (fileSystem.hostPath(numberedName(dosPattern.c_str(), i)) !=
                    numberedName(hostPattern.c_str(), i)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace vexlin

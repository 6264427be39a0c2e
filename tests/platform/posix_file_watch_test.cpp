#include "platform/posix/posix_file_watch.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vexlin {
namespace {

/// The names of the reports of one watch, and whether it ended.
struct Reports {
    std::set<std::string> names;
    bool ended = false;
    bool lost = false;
};

Reports reportsOf(PosixFileWatch& fileWatch, int watch) {
    Reports reports;
    for (const DirectoryEvent& event : fileWatch.readEvents()) {
        if (event.watch < 0) {
            reports.lost = true;
        } else if (event.watch == watch) {
            if (event.watchEnded) {
                reports.ended = true;
            } else if (!event.name.empty()) {
                reports.names.insert(event.name);
            }
        }
    }
    return reports;
}

void setModificationTime(const std::string& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(PosixFileWatchTest, EveryWriteReplacementAndRemovalChangesTheSignature) {
    TempDir dir;
    PosixFileWatch fileWatch;
    const std::string path = dir.file("AREA.DIR");
    EXPECT_FALSE(fileWatch.signatureOf(path).exists);

    writeFile(path, "record 1");
    setModificationTime(path, 1'000'000);
    const FileSignature written = fileWatch.signatureOf(path);
    EXPECT_TRUE(written.exists);
    EXPECT_EQ(written.sizeBytes, 8);
    EXPECT_EQ(fileWatch.signatureOf(path), written) << "nothing changed";

    // The same size rewritten: only the time tells.
    writeFile(path, "record 2");
    setModificationTime(path, 1'000'001);
    const FileSignature rewritten = fileWatch.signatureOf(path);
    EXPECT_NE(rewritten, written);

    // Another file renamed over it with the same bytes and time: only the inode tells.
    const std::string replacement = dir.file("AREA.NEW");
    writeFile(replacement, "record 2");
    setModificationTime(replacement, 1'000'001);
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    EXPECT_NE(fileWatch.signatureOf(path), rewritten);

    std::filesystem::remove(path);
    EXPECT_EQ(fileWatch.signatureOf(path), FileSignature{});
}

TEST(PosixFileWatchTest, ReportsTheNamesThatChangeInAWatchedDirectory) {
    TempDir dir;
    writeFile(dir.file("data/OLD.DIR"), "x");
    writeFile(dir.file("elsewhere/MOVED.DIR"), "x");
    writeFile(dir.file("data/READ.DIR"), "x");
    PosixFileWatch fileWatch;
    ASSERT_TRUE(fileWatch.available()) << "inotify is not available";
    const int watch = fileWatch.watch(dir.file("data"));
    ASSERT_GE(watch, 0);
    EXPECT_TRUE(reportsOf(fileWatch, watch).names.empty());

    writeFile(dir.file("data/NEW.DIR"), "record");
    std::filesystem::remove(dir.file("data/OLD.DIR"));
    std::filesystem::rename(dir.file("elsewhere/MOVED.DIR"), dir.file("data/MOVED.DIR"));
    (void)readFile(dir.file("data/READ.DIR"));
    writeFile(dir.file("elsewhere/OTHER.DIR"), "not watched");
    const Reports reports = reportsOf(fileWatch, watch);
    EXPECT_EQ(reports.names, (std::set<std::string>{"NEW.DIR", "OLD.DIR", "MOVED.DIR"}))
        << "a read is no change, and another directory is not watched";
    EXPECT_FALSE(reports.ended);
    EXPECT_FALSE(reports.lost);
    EXPECT_TRUE(fileWatch.readEvents().empty()) << "reports are read once";

    fileWatch.unwatch(watch);
    (void)fileWatch.readEvents();
    writeFile(dir.file("data/LATER.DIR"), "record");
    EXPECT_TRUE(reportsOf(fileWatch, watch).names.empty()) << "after unwatch";
}

TEST(PosixFileWatchTest, AWatchEndsWithItsDirectoryAndAMissingOneCannotBeWatched) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("data"));
    PosixFileWatch fileWatch;
    ASSERT_TRUE(fileWatch.available()) << "inotify is not available";
    EXPECT_EQ(fileWatch.watch(dir.file("missing")), -1);
    writeFile(dir.file("AREA.DIR"), "a file, not a directory");
    EXPECT_EQ(fileWatch.watch(dir.file("AREA.DIR")), -1);

    const int watch = fileWatch.watch(dir.file("data"));
    ASSERT_GE(watch, 0);
    // One directory under two names is one watch.
    std::filesystem::create_directory_symlink(dir.file("data"), dir.file("DATA"));
    EXPECT_EQ(fileWatch.watch(dir.file("DATA")), watch);

    std::filesystem::remove(dir.file("data"));
    EXPECT_TRUE(reportsOf(fileWatch, watch).ended);

    // A directory moved away is no longer the one at the path watched.
    std::filesystem::create_directory(dir.file("moving"));
    const int moving = fileWatch.watch(dir.file("moving"));
    ASSERT_GE(moving, 0);
    std::filesystem::rename(dir.file("moving"), dir.file("moved"));
    EXPECT_TRUE(reportsOf(fileWatch, moving).ended);
}

TEST(PosixFileWatchTest, ALinkTargetIsJoinedToTheFolderOfARelativeLink) {
    TempDir dir;
    writeFile(dir.file("data/AREA.DIR"), "x");
    std::filesystem::create_symlink("../store/AREA.DIR", dir.file("data/RELATIVE.DIR"));
    std::filesystem::create_symlink("/srv/store/AREA.DIR", dir.file("data/ABSOLUTE.DIR"));
    PosixFileWatch fileWatch;
    struct Case {
        std::string path;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {dir.file("data/RELATIVE.DIR"), dir.file("data/../store/AREA.DIR")},
        {dir.file("data/ABSOLUTE.DIR"), "/srv/store/AREA.DIR"},
        {dir.file("data/AREA.DIR"), std::nullopt},
        {dir.file("data/MISSING.DIR"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileWatch.linkTarget(c.path), c.target) << c.path;
    }
}

TEST(PosixFileWatchTest, LookingAtFilesSetsUpNoReporting) {
    TempDir dir;
    PosixFileWatch fileWatch;
    (void)fileWatch.signatureOf(dir.path());
    EXPECT_EQ(fileWatch.fd(), -1);
    EXPECT_TRUE(fileWatch.readEvents().empty());
    if (fileWatch.available()) {
        EXPECT_GE(fileWatch.fd(), 0);
    }
}

TEST(PosixFileWatchContents, AFolderLookedAtShowsEveryChangeOfItsEntries) {
    // An archive written over in place with its time set back leaves the folder's own stamps
    // as they were; the signature of its contents still changes.
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        bool changed;
    };
    const std::time_t longAgo = localNoon(1995, 1, 1);
    const Case cases[] = {
        {"nothing", [](const TempDir&) {}, false},
        {"a file read",
         [](const TempDir& dir) { static_cast<void>(readFile(dir.file("A/ONE.ZIP"))); }, false},
        {"a change in the folder above",
         [](const TempDir& dir) { writeFile(dir.file("ELSE"), "x"); }, false},
        {"a file added", [](const TempDir& dir) { writeFile(dir.file("A/TWO.ZIP"), "2"); }, true},
        {"a file removed",
         [](const TempDir& dir) { std::filesystem::remove(dir.file("A/ONE.ZIP")); }, true},
        {"a file renamed",
         [](const TempDir& dir) {
             std::filesystem::rename(dir.file("A/ONE.ZIP"), dir.file("A/UNO.ZIP"));
         },
         true},
        {"a file written over, same size, time set back",
         [&](const TempDir& dir) {
             writeFile(dir.file("A/ONE.ZIP"), "ONE");
             setFileTime(dir.file("A/ONE.ZIP"), longAgo);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("A/ONE.ZIP"), "one");
        setFileTime(dir.file("A/ONE.ZIP"), longAgo);
        PosixFileWatch fileWatch;
        const FileSignature before = fileWatch.contentsSignatureOf(dir.file("A"));
        ASSERT_TRUE(before.exists);
        c.change(dir);
        EXPECT_EQ(fileWatch.contentsSignatureOf(dir.file("A")) != before, c.changed);
    }
    PosixFileWatch fileWatch;
    EXPECT_FALSE(fileWatch.contentsSignatureOf("/nonexistent/folder").exists);
}

} // namespace
} // namespace vexlin

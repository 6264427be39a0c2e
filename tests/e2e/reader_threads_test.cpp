// The archives of an area read on reader threads ahead of the listing: whatever the number of
// readers, "/A", "/N" and "/SYNC ... TO" write the same bytes as with one reader, on an area where
// every kind of record and archive comes round many times within the window of records read
// ahead: damaged and missing archives, one that only an outside tool decodes, offline records,
// records that get no entry, the same name twice, names whose case differs on disk, a FIFO at an
// archive's name.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

/// The number of records: many times the records read ahead by the most readers asked for.
constexpr int recordCount = 700;

/// A name for record i with the given extension: F0000.ZIP, F0001.ARJ, ...
std::string nameOf(int i, const std::string& extension) {
    std::string digits = std::to_string(i);
    return "F" + std::string(4 - digits.size(), '0') + digits + "." + extension;
}

class ReaderThreads : public testing::Test {
protected:
    ReaderThreads() : tree(dir.file("bbs")) {
        tree.addArea("Mixed", "MIXED");
        for (int i = 0; i < recordCount; ++i) {
            addRecord(i);
        }
        // A FIFO at an archive's name is never opened for reading.
        tree.addEntry(1, EntryBytes().name("PIPE.ZIP").date("02/02/95").description("a fifo"));
        EXPECT_TRUE(tree.write());
        EXPECT_EQ(mkfifo((tree.areaFileDir(1) + "/PIPE.ZIP").c_str(), 0644), 0);
        program = copyProgram(dir.path(), ConfigBytes::configured());
    }

    void addRecord(int i) {
        const std::string diz = "Record " + std::to_string(i) + "\r\nsecond line\r\n";
        const EntryBytes entry =
            EntryBytes().date("01/02/95").description("stored " + std::to_string(i));
        switch (i % 12) {
        case 0:
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ZIP")));
            tree.addAreaFile(
                1, nameOf(i, "ZIP"),
                zipArchive({member("README.TXT", "readme"), member("FILE_ID.DIZ", diz)}));
            break;
        case 1:
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ARJ")));
            tree.addAreaFile(1, nameOf(i, "ARJ"), arjArchive({member("FILE_ID.DIZ", diz)}));
            break;
        case 2:
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "LZH")));
            tree.addAreaFile(1, nameOf(i, "LZH"),
                             lhaArchive({{"FILE_ID.DIZ", diz, LhaMethod::LarcLiterals}}));
            break;
        case 3: {
            // Cut in the middle: damaged.
            const std::string whole = zipArchive({member("FILE_ID.DIZ", diz)});
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ZIP")));
            tree.addAreaFile(1, nameOf(i, "ZIP"), whole.substr(0, whole.size() / 2));
            break;
        }
        case 4:
            // No file at all.
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ZIP")));
            break;
        case 5:
            // Every sixtieth record needs the outside tool; the others hold no description.
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ARJ")));
            tree.addAreaFile(1, nameOf(i, "ARJ"),
                             i % 60 == 5 ? arjArchive({arjForTool(member("FILE_ID.DIZ", diz))})
                                         : arjArchive({member("README.TXT", "no description")}));
            break;
        case 6:
            tree.addEntry(1,
                          EntryBytes(entry).name(nameOf(i, "ZIP")).flags(EntryBytes::offlineFlag));
            tree.addAreaFile(1, nameOf(i, "ZIP"), zipArchive({member("FILE_ID.DIZ", diz)}));
            break;
        case 7:
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "TXT")).uploader("Sysop"));
            tree.addAreaFile(1, nameOf(i, "TXT"), "text");
            break;
        case 8:
            // No entry for a name that begins with a blank.
            tree.addEntry(1, EntryBytes(entry).storedName(" GONE   .ZIP"));
            break;
        case 9:
            // The same archive as the record before the last.
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i - 3, "ZIP")));
            break;
        case 10:
            // On disk in lower case.
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ZIP")));
            tree.addAreaFile(1, "f" + nameOf(i, "zip").substr(1),
                             zipArchive({member("file_id.diz", diz)}));
            break;
        default:
            // A DIZ that is the largest a listing takes and then some.
            tree.addEntry(1, EntryBytes(entry).name(nameOf(i, "ZIP")));
            tree.addAreaFile(1, nameOf(i, "ZIP"),
                             zipArchive({member("FILE_ID.DIZ", std::string(3000, 'd') + "\r\n")}));
            break;
        }
    }

    /// The listing "/A 1" writes with readers readers.
    std::string createdWith(const std::string& readers) {
        const ProgramResult result =
            runProgram(program, {"/A", "1"}, tree.root(), "", {"VEXLIN_READERS=" + readers});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return readFile(tree.listingFile("LIST.1"));
    }

    /// The listing "/N 1 01/01/95" makes of an empty one with readers readers: every record is
    /// new, appended and put in .DIR order.
    std::string updatedWith(const std::string& readers) {
        writeFile(tree.listingFile("LIST.1"), "");
        const ProgramResult result = runProgram(program, {"/N", "1", "01/01/95"}, tree.root(), "",
                                                {"VEXLIN_READERS=" + readers});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return readFile(tree.listingFile("LIST.1"));
    }

    /// The copy "/SYNC 1 TO" writes with readers readers and a cache of its own, which is
    /// empty: every archive is read.
    std::string syncedWith(const std::string& readers) {
        const TempDir cache;
        const std::string target = dir.file("synced-" + readers);
        const ProgramResult result =
            runProgram(program, {"/SYNC", "1", "TO", target}, tree.root(), "",
                       {"VEXLIN_READERS=" + readers, "XDG_CACHE_HOME=" + cache.path()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return readFile(target);
    }

    TempDir dir;
    BbsTree tree;
    std::string program;
};

TEST_F(ReaderThreads, EveryNumberOfReadersWritesTheListingOfOneReader) {
    const std::string serial = createdWith("1");
    // The area's kinds are all in the listing: a DIZ read in-process, one the tool gave or the
    // stored text where it could not, the stored text of a damaged and a missing archive.
    EXPECT_NE(serial.find("Record 0\r\n"), std::string::npos);
    EXPECT_NE(serial.find("stored 3\r\n"), std::string::npos);
    EXPECT_NE(serial.find("stored 4\r\n"), std::string::npos);
    EXPECT_NE(serial.find("Record 10\r\n"), std::string::npos);
    EXPECT_EQ(serial.find("GONE"), std::string::npos);
    EXPECT_NE(serial.find("PIPE"), std::string::npos);
    for (const std::string readers : {"2", "7", "64"}) {
        SCOPED_TRACE(readers + " readers");
        EXPECT_TRUE(createdWith(readers) == serial);
        EXPECT_TRUE(syncedWith(readers) == serial);
    }
    EXPECT_TRUE(syncedWith("1") == serial);
    const std::string updated = updatedWith("1");
    EXPECT_NE(updated.find("Record 0\r\n"), std::string::npos);
    for (const std::string readers : {"7", "64"}) {
        SCOPED_TRACE(readers + " readers, /N");
        EXPECT_TRUE(updatedWith(readers) == updated);
    }
    // Unreadable counts give the default, which writes the same.
    for (const std::string readers : {"0", "65", "many", ""}) {
        SCOPED_TRACE("VEXLIN_READERS=" + readers);
        EXPECT_TRUE(createdWith(readers) == serial);
    }
}

TEST_F(ReaderThreads, ASignalWhileTheReadersReadKeepsTheOldListingAndLeavesNothing) {
    // Terminated at moments spread over the run, while reader threads are at the archives:
    // the signal is the main thread's, which ends the run as ever.
    writeFile(tree.listingFile("LIST.1"), "OLD LISTING\r\n");
    int landed = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        BackgroundRun run(program, {"/A", "1"}, tree.root(),
                          BackgroundOptions{{"VEXLIN_READERS=16"}, std::nullopt, ""});
        // The run is under way (its handlers are in place) once its work directory stands.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(tree.dataDir() + "/VX.$$$") && run.running() &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 3));
        run.sendSignal(SIGTERM);
        const BackgroundResult result = run.wait();
        if (result.exitCode == 0) {
            // Done before the signal: the new listing, and the old one back for the next try.
            writeFile(tree.listingFile("LIST.1"), "OLD LISTING\r\n");
            continue;
        }
        ++landed;
        EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.output;
        EXPECT_EQ(readFile(tree.listingFile("LIST.1")), "OLD LISTING\r\n");
        // What is left is named, and cleared for the next attempt.
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
        if (std::filesystem::exists(tree.dataDir() + "/VX.$$$")) {
            for (const auto& e : std::filesystem::directory_iterator(tree.dataDir() + "/VX.$$$")) {
                ADD_FAILURE() << "left: " << e.path();
            }
            std::filesystem::remove_all(tree.dataDir() + "/VX.$$$");
        }
        EXPECT_FALSE(std::filesystem::exists(tree.listingFile("1.TMP")));
    }
    EXPECT_GT(landed, 0) << "every run ended before its signal";
}

} // namespace
} // namespace vexlin

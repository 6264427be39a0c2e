// The built program's listing updates, "/U" and the date updates, in generated BBS folders:
// the rewritten listings byte for byte, the exit codes, and what a failure, a kill or a second
// run at the same time leaves behind.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

// Entries as the entry writer lays them out with the settings of ConfigBytes::configured().
const std::string entryA = "|04AAA     .TXT      |050  |0601/01/95  |07First\r\n"
                           "                                 |08U\\L by SYSOP on 01/01/95\r\n";
const std::string entryB = "|04BBB     .TXT      |050  |0602/02/95  |07Second\r\n"
                           "                                 |08U\\L by SYSOP on 02/02/95\r\n";
const std::string entryC = "|04CCC     .TXT      |050  |0603/03/95  |07Third\r\n"
                           "                                 |08U\\L by SYSOP on 03/03/95\r\n";
const std::string entryD = "|04DDD     .TXT      |050  |0604/04/95  |07Fourth\r\n"
                           "                                 |08U\\L by SYSOP on 04/04/95\r\n";
const std::string entryE = "|04EEE     .TXT      |050  |0605/05/95  |07Fifth\r\n"
                           "                                 |08U\\L by SYSOP on 05/05/95\r\n";

/// Starts program with args in directory, its output thrown away; the caller waits for it.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& directory) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (chdir(directory.c_str()) == 0) {
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    EXPECT_GT(pid, 0) << "fork failed";
    return pid;
}

/// Waits for a started program; its exit code, or -1 when a signal ended it.
int waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A BBS whose area 1 ("Uploads") holds AAA, BBB, CCC, DDD and EEE, its listing LIST.1 with the
/// entries of AAA, CCC and EEE, and a configured copy of the program.
class UpdateRuns : public testing::Test {
protected:
    UpdateRuns() : tree(dir.file("bbs")) {
        area = tree.addArea("Uploads", "UPLOADS");
        const char* names[] = {"AAA.TXT", "BBB.TXT", "CCC.TXT", "DDD.TXT", "EEE.TXT"};
        const char* dates[] = {"01/01/95", "02/02/95", "03/03/95", "04/04/95", "05/05/95"};
        const char* descriptions[] = {"First", "Second", "Third", "Fourth", "Fifth"};
        for (int i = 0; i < 5; ++i) {
            tree.addEntry(area, EntryBytes()
                                    .name(names[i])
                                    .date(dates[i])
                                    .description(descriptions[i])
                                    .uploader("SYSOP"));
        }
        program = copyProgram(dir.path(), ConfigBytes::configured());
    }

    void writeBbs() {
        ASSERT_TRUE(tree.write());
        writeFile(listingPath(), oldListing);
    }

    ProgramResult run(std::vector<std::string> args) {
        return runProgram(program, std::move(args), tree.root());
    }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }

    void expectNothingLeftBehind(const std::vector<std::string>& listings = {"LIST.1"}) {
        EXPECT_EQ(listFiles(tree.listingDir()), listings);
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
    }

    const std::string header = numberedColorHeader("Area: Uploads #1");
    const std::string oldListing = header + entryA + entryC + entryE;
    TempDir dir;
    BbsTree tree;
    int area = 0;
    std::string program;
};

TEST_F(UpdateRuns, AddOneFilePutsItsEntryInDirOrder) {
    writeBbs();
    const ProgramResult result = run({"/U", "1", "bbb.txt"});
    EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    EXPECT_EQ(readFile(listingPath()), header + entryA + entryB + entryC + entryE);
    expectNothingLeftBehind();
}

TEST_F(UpdateRuns, AddOneFileNotFoundTouchesNothing) {
    writeBbs();
    setFileTime(listingPath(), localNoon(2001, 2, 3));
    const ProgramResult result = run({"/U", "1", "zzz.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(withoutControlSequences(result.output).find("File ZZZ.TXT Not Found!"),
              std::string::npos);
    EXPECT_EQ(withoutControlSequences(result.output).find("Thank You"), std::string::npos);
    EXPECT_EQ(readFile(listingPath()), oldListing);
    EXPECT_EQ(fileTimeSeconds(listingPath()), localNoon(2001, 2, 3));
    expectNothingLeftBehind();
}

TEST_F(UpdateRuns, DateUpdatesByCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string expected;
    };
    const Case cases[] = {
        {{"/N", "1", "03/03/1995"}, 0, header + entryA + entryC + entryD + entryE},
        {{"/n", "1", "04-04-95"}, 0, header + entryA + entryC + entryD + entryE},
        {{"/N", "1", "01/01/00"}, 0, oldListing}, // nothing new: untouched
        {{"/N", "1", "1/5/95"}, 99, oldListing},
        {{"/ND", "1", "x"}, 99, oldListing},
        {{"/N", "3", "01/01/95"}, 90, oldListing}, // no listing LIST.3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        writeBbs();
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(listingPath()), c.expected);
        expectNothingLeftBehind();
    }
}

TEST_F(UpdateRuns, ListingStampGivesTheSinceDate) {
    writeBbs();
    setFileTime(listingPath(), localNoon(1995, 2, 2));
    ProgramResult result = run({"/NS", "1"});
    EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    EXPECT_EQ(readFile(listingPath()), header + entryA + entryB + entryC + entryD + entryE);

    // Now the stamp is today, after every upload date: the next run finds nothing new.
    const std::int64_t stamp = fileTimeSeconds(listingPath());
    result = run({"/NS", "1"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(fileTimeSeconds(listingPath()), stamp);

    result = run({"/NS", "2"});
    EXPECT_EQ(result.exitCode, 90);
    EXPECT_NE(withoutControlSequences(result.output)
                  .find("Append Error - Cannot Open LIST.2- Program Aborted"),
              std::string::npos);
    expectNothingLeftBehind();
}

TEST_F(UpdateRuns, ListingStampedInTheFutureCountsAsToday) {
    // FFF is uploaded today, after a clock that once ran two years ahead stamped the listing.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &today);
    tree.addEntry(area,
                  EntryBytes().name("FFF.TXT").date(date).description("Today").uploader("SYSOP"));
    writeBbs();
    setFileTime(listingPath(), localNoon(today.tm_year + 1900 + 2, 1, 1));
    const ProgramResult result = run({"/NS", "1"});
    EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    const std::string entryF = "|04FFF     .TXT      |050  |06" + std::string(date) +
                               "  |07Today\r\n"
                               "                                 |08U\\L by SYSOP on " +
                               std::string(date) + "\r\n";
    EXPECT_EQ(readFile(listingPath()), oldListing + entryF);
    // The rewritten listing carries the real time again.
    EXPECT_LE(fileTimeSeconds(listingPath()), std::time(nullptr));
    expectNothingLeftBehind();
}

TEST_F(UpdateRuns, UnwritableTemporaryFileLeavesTheEntryAppended) {
    writeBbs();
    std::filesystem::create_directory(tree.listingFile("1.TMP"));
    const ProgramResult result = run({"/U", "1", "DDD.TXT"});
    EXPECT_EQ(result.exitCode, 89);
    EXPECT_NE(withoutControlSequences(result.output)
                  .find("Cannot Create Temporary File - Output Listing NOT sorted!"),
              std::string::npos);
    EXPECT_EQ(readFile(listingPath()), oldListing + entryD);
    expectNothingLeftBehind({"1.TMP/", "LIST.1"});
}

TEST_F(UpdateRuns, TwoRunsAtOnceBothLand) {
    // A few rounds, since two runs that were not kept apart would only sometimes lose an entry.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        writeBbs();
        const pid_t first = startProgram(program, {"/U", "1", "BBB.TXT"}, tree.root());
        const pid_t second = startProgram(program, {"/U", "1", "DDD.TXT"}, tree.root());
        EXPECT_EQ(waitForExit(first), 0);
        EXPECT_EQ(waitForExit(second), 0);
        EXPECT_EQ(readFile(listingPath()), header + entryA + entryB + entryC + entryD + entryE);
        expectNothingLeftBehind();
    }
}

/// Area 2 of the fixture: many files, so that its rewrite takes a while, with NEWFILE.TXT in
/// the middle of its .DIR file but not yet in its listing.
class KilledUpdate : public UpdateRuns {
protected:
    static constexpr int bulkCount = 20000;

    KilledUpdate() {
        bigArea = tree.addArea("Big", "BIG");
        for (int i = 0; i < bulkCount; ++i) {
            if (i == bulkCount / 2) {
                tree.addEntry(bigArea, EntryBytes()
                                           .name("NEWFILE.TXT")
                                           .date("06/06/95")
                                           .description("Brand new")
                                           .uploader("SYSOP"));
            }
            tree.addEntry(bigArea, EntryBytes().storedName(bulkName(i)));
        }
    }

    static std::string bulkName(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07d.TXT", i);
        return name;
    }

    /// The listing with the bulk entries from first up to (not including) last.
    static std::string bulkEntries(int first, int last) {
        std::string text;
        for (int i = first; i < last; ++i) {
            text += "|04" + bulkName(i) + "      |050  |0601/01/95  |07Bulk file\r\n";
        }
        return text;
    }

    std::string bigListingPath() const { return tree.listingFile("LIST.2"); }

    int bigArea = 0;
    const std::string bigHeader = numberedColorHeader("Area: Big #2");
    const std::string oldBig = bigHeader + bulkEntries(0, bulkCount);
    const std::string newBig = bigHeader + bulkEntries(0, bulkCount / 2) +
                               "|04NEWFILE .TXT      |050  |0606/06/95  |07Brand new\r\n"
                               "                                 |08U\\L by SYSOP on 06/06/95\r\n" +
                               bulkEntries(bulkCount / 2, bulkCount);
};

TEST_F(KilledUpdate, AKillLeavesTheOldOrTheNewListingAndTheNextRunCleansUp) {
    ASSERT_TRUE(tree.write());
    const std::string staging = tree.listingFile("2.TMP");
    bool killedDuringRewrite = false;
    // Kills as soon as the temporary file shows, and at a few points of the run.
    const int delaysMilliseconds[] = {-1, -1, -1, 0, 10, 50};
    for (const int delay : delaysMilliseconds) {
        SCOPED_TRACE(testing::Message() << "kill after " << delay << " ms");
        writeFile(bigListingPath(), oldBig);
        const pid_t pid = startProgram(program, {"/U", "2", "newfile.txt"}, tree.root());
        if (delay < 0) {
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::filesystem::exists(staging)) {
                    kill(pid, SIGKILL);
                    killedDuringRewrite = true;
                    break;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            kill(pid, SIGKILL);
        }
        waitForExit(pid);
        const std::string after = readFile(bigListingPath());
        EXPECT_TRUE(after == oldBig || after == newBig)
            << "the listing is neither the old nor the new one (" << after.size() << " bytes)";

        const ProgramResult next = run({"/U", "2", "newfile.txt"});
        EXPECT_EQ(next.exitCode, 0) << withoutControlSequences(next.output);
        EXPECT_TRUE(readFile(bigListingPath()) == newBig);
        expectNothingLeftBehind({"LIST.2"});
    }
    EXPECT_TRUE(killedDuringRewrite) << "no kill came while the temporary file existed";
}

} // namespace
} // namespace vexlin

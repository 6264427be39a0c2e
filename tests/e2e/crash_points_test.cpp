// The built program killed with SIGKILL at random moments of "/A", "/U" and "/N" on an area of
// 300 archives (with a name listed twice and a name stored short), and of "/U" on its listing as
// a Linux editor leaves it under another header: after every kill the listing is whole, either
// the old one or the new one byte for byte, and the next run completes and leaves no work
// directory and no temporary file.
// The suite kills a few runs per command; scripts/crash_points.sh sets VEXLIN_CRASH_KILLS for
// hundreds.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string indent33(33, ' ');

constexpr int bulkCount = 300;
/// Where the new upload stands in the .DIR file.
constexpr int newPosition = bulkCount / 2;

/// The name of bulk archive i: B0000.ZIP, B0001.ZIP, ...
std::string bulkName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%04d.ZIP", i);
    return name;
}

/// The FILE_ID.DIZ text of bulk archive i.
std::string bulkDiz(int i) {
    return "Archive number " + std::to_string(i) + " of the area";
}

/// The listing entry of bulk archive i.
std::string bulkEntry(int i) {
    return "|04" + paddedDosName(bulkName(i)) + "      |050  |0601/01/95  |07" + bulkDiz(i) +
           "\r\n" + indent33 + "|08U\\L by SYSOP on 01/01/95\r\n";
}

const std::string newEntry = "|04NEWFILE .ZIP      |050  |0606/06/95  |07The new upload\r\n" +
                             indent33 + "|08U\\L by SYSOP on 06/06/95\r\n";

const std::string header = numberedColorHeader("Area: Bulk #1");

/// The bulk archive that has a second record, dated later and by another uploader.
constexpr int twiceListed = 7;

/// The entries of the two records behind the bulk ones: the second record of a bulk archive,
/// and a text file whose name is stored short, as some tools write it.
const std::string lastEntries = "|04" + paddedDosName(bulkName(twiceListed)) +
                                "      |050  |0602/02/95  |07" + bulkDiz(twiceListed) + "\r\n" +
                                indent33 + "|08U\\L by OTHER on 02/02/95\r\n" +
                                "|04SHORT.TXT      |050  |0601/01/95  |07Stored short\r\n" +
                                indent33 + "|08U\\L by SYSOP on 01/01/95\r\n";

/// The listing with the bulk entries, and the new upload's entry at its place when withNew.
std::string bulkListing(bool withNew) {
    std::string text = header;
    for (int i = 0; i < bulkCount; ++i) {
        if (i == newPosition && withNew) {
            text += newEntry;
        }
        text += bulkEntry(i);
    }
    return text + lastEntries;
}

/// The listing as a Linux editor leaves it, under the header of other colours: the reorder
/// finds its entries by their layout and writes every line anew with CR LF.
std::string irregularListing(const std::string& listing) {
    std::string text = numberedColorHeader("Area: Old name #1");
    text.replace(text.find("|01"), 3, "|11");
    text += listing.substr(header.size());
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}

/// The kills per command: VEXLIN_CRASH_KILLS when set, else defaultKills.
int killsPerCommand(int defaultKills) {
    const char* text = std::getenv("VEXLIN_CRASH_KILLS");
    const int kills = text != nullptr ? std::atoi(text) : 0;
    return kills > 0 ? kills : defaultKills;
}

/// A BBS whose area 1 holds 300 small ZIP archives and, in the middle of its .DIR file, the new
/// upload NEWFILE.ZIP, the only file dated June; the old listing lacks its entry.
class CrashPoints : public testing::Test {
protected:
    CrashPoints() : tree(dir.file("bbs")) {
        tree.addArea("Bulk", "BULK");
        for (int i = 0; i < bulkCount; ++i) {
            if (i == newPosition) {
                tree.addEntry(1, EntryBytes()
                                     .name("NEWFILE.ZIP")
                                     .date("06/06/95")
                                     .description("Stored text")
                                     .uploader("SYSOP"));
                tree.addAreaFile(1, "NEWFILE.ZIP",
                                 zipArchive({member("FILE_ID.DIZ", "The new upload\r\n")}));
            }
            tree.addEntry(1, EntryBytes()
                                 .name(bulkName(i))
                                 .date("01/01/95")
                                 .description("Stored text")
                                 .uploader("SYSOP"));
            tree.addAreaFile(1, bulkName(i),
                             zipArchive({member("README.TXT", "read me"),
                                         member("FILE_ID.DIZ", bulkDiz(i) + "\r\n")}));
        }
        tree.addEntry(1, EntryBytes()
                             .name(bulkName(twiceListed))
                             .date("02/02/95")
                             .description("Stored text")
                             .uploader("OTHER"));
        tree.addEntry(1, EntryBytes()
                             .storedName("SHORT.TXT")
                             .date("01/01/95")
                             .description("Stored short")
                             .uploader("SYSOP"));
        program = copyProgram(programDir.path(), ConfigBytes::configured());
    }

    void SetUp() override { ASSERT_TRUE(tree.write()); }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }

    /// No work directory and nothing but the listing in the listing folder.
    void expectClean() {
        EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
    }

    /// Runs args to its end; it must succeed and write the new listing.
    std::chrono::microseconds runWhole(const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        BackgroundRun run(program, args, tree.root());
        const BackgroundResult result = run.wait(std::chrono::seconds(60));
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        EXPECT_EQ(readFile(listingPath()), newListing);
        expectClean();
        return took;
    }

    /// Kills runs of args over the listing before at random moments, every second one at a
    /// random moment after the new listing has been begun (its temporary file shows); checks
    /// the listing after each kill and that the next run puts everything right, and reports how
    /// the kills landed under label (the command when empty).
    void killAtRandomMoments(const std::vector<std::string>& args, int defaultKills,
                             const std::string& before, const std::string& label = "") {
        writeFile(listingPath(), before);
        const std::chrono::microseconds whole = runWhole(args);
        const unsigned seed = std::random_device()();
        SCOPED_TRACE(testing::Message() << "random seed " << seed);
        std::mt19937 random(seed);
        // Up to a little past a whole run, so the last steps (the rename) are reached too.
        std::uniform_int_distribution<long long> anyMoment(0, whole.count() * 11 / 10);
        std::uniform_int_distribution<long long> rewriteMoment(0, 5000);
        const std::string staging = tree.listingFile("1.TMP");
        int landed = 0;
        int duringRewrite = 0;
        int leftOld = 0;
        int leftNew = 0;
        const int kills = killsPerCommand(defaultKills);
        for (int kill = 0; kill < kills; ++kill) {
            const bool afterBegin = kill % 2 == 1;
            const long long delayMicroseconds =
                afterBegin ? rewriteMoment(random) : anyMoment(random);
            SCOPED_TRACE(testing::Message() << "kill " << kill << " after " << delayMicroseconds
                                            << " us" << (afterBegin ? " of the rewrite" : ""));
            writeFile(listingPath(), before);
            BackgroundRun run(program, args, tree.root());
            if (afterBegin) {
                while (run.running() && !std::filesystem::exists(staging)) {
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            const bool stagingThere = std::filesystem::exists(staging);
            run.sendSignal(SIGKILL);
            const BackgroundResult result = run.wait(std::chrono::seconds(60));
            if (result.signal == SIGKILL) {
                ++landed;
                duringRewrite += stagingThere ? 1 : 0;
            } else {
                EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
            }
            EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
            const std::string after = readFile(listingPath());
            leftOld += after == before ? 1 : 0;
            leftNew += after == newListing ? 1 : 0;
            EXPECT_TRUE(after == before || after == newListing)
                << "the listing is neither the old nor the new one (" << after.size() << " bytes)";
            runWhole(args);
        }
        std::printf("[ kills    ] %s: %d of %d runs killed, %d of them while the new listing was "
                    "being written; the listing was the old one %d times, the new one %d times, "
                    "and each next run completed\n",
                    (label.empty() ? args.front() : label).c_str(), landed, kills, duringRewrite,
                    leftOld, leftNew);
        RecordProperty("killsLanded", landed);
    }

    const std::string oldListing = bulkListing(false);
    const std::string newListing = bulkListing(true);
    TempDir programDir;
    TempDir dir;
    BbsTree tree;
    std::string program;
};

TEST_F(CrashPoints, KilledCreateLeavesTheOldOrTheNewListing) {
    killAtRandomMoments({"/A", "1"}, 6, oldListing);
}

TEST_F(CrashPoints, KilledSyncLeavesTheOldOrTheNewListing) {
    killAtRandomMoments({"/SYNC", "1"}, 6, oldListing);
}

TEST_F(CrashPoints, KilledAddOneFileLeavesTheOldOrTheNewListing) {
    killAtRandomMoments({"/U", "1", "NEWFILE.ZIP"}, 7, oldListing);
}

TEST_F(CrashPoints, KilledDateUpdateLeavesTheOldOrTheNewListing) {
    killAtRandomMoments({"/N", "1", "06/01/95"}, 7, oldListing);
}

TEST_F(CrashPoints, KilledUpdateOfAnIrregularListingLeavesTheOldOrTheNewListing) {
    killAtRandomMoments({"/U", "1", "NEWFILE.ZIP"}, 7, irregularListing(oldListing),
                        "/U on a listing with LF line ends under another header");
}

/// The state letter of a process in /proc ("Z" for a zombie), or none when it is gone.
std::optional<char> processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return std::nullopt;
    }
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size()
               ? std::optional<char>(text[close + 2])
               : std::nullopt;
}

TEST(KilledRun, TakesItsExtractionToolWithIt) {
    // A killed run cannot end its tool itself; a tool left running would go on writing into a
    // work directory that the next run has made anew.
    const TempDir programDir;
    const TempDir dir;
    const std::string program = copyProgram(programDir.path(), ConfigBytes::configured());
    BbsTree tree(dir.file("bbs"));
    tree.addArea("Tools", "TOOLS");
    tree.addEntry(1, EntryBytes().name("SLOW.ARJ").date("01/01/95").description("slow"));
    // Its FILE_ID.DIZ names a method that only arj is asked to decode.
    tree.addAreaFile(1, "SLOW.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    ASSERT_TRUE(tree.write());
    const std::string tools = programDir.file("tools");
    const std::string pidFile = programDir.file("tool.pid");
    writeFile(tools + "/arj", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 30\n");
    ASSERT_EQ(::chmod((tools + "/arj").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    BackgroundOptions options;
    options.environment = {"PATH=" + tools + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    BackgroundRun run(program, {"/A", "1"}, tree.root(), options);
    std::optional<std::string> pidText;
    for (int wait = 0; wait < 1000 && !(pidText = tryReadFile(pidFile)); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(pidText.has_value()) << "the stand-in tool never started";
    // The pid is written before the line end; a read between the two sees the digits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int toolPid = std::stoi(readFile(pidFile));
    run.sendSignal(SIGKILL);
    EXPECT_EQ(run.wait().signal, SIGKILL);
    std::optional<char> state = processState(toolPid);
    for (int wait = 0; wait < 500 && state && *state != 'Z'; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = processState(toolPid);
    }
    EXPECT_TRUE(!state || *state == 'Z') << "the tool still runs after its run was killed";
    if (state && *state != 'Z') {
        ::kill(toolPid, SIGKILL);
    }
}

/// A program copy with settings beside a RENEGADE.DAT, and what its file holds before and after
/// the setup keys "aNEWS", "q".
class KilledSetup : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("RENEGADE.DAT"), SystemBytes().dataPath("DATA\\").bytes());
        program = copyProgram(dir.path(), ConfigBytes::configured());
        oldBytes = readFile(program);
        // What setup stores for these keys: its defaults with the output name NEWS.
        std::string block =
            "\x04NEWS" + std::string(75, ' ') + '\x01' + '\x00' + '\x00' + std::string(79, ' ');
        for (int item = 1; item <= 8; ++item) {
            block += "\x02"
                     "07";
        }
        newBytes = oldBytes;
        newBytes.replace(configBlockOffset(program), block.size(), block);
        options.stdinBytes = "aNEWS\nq";
    }

    /// A whole setup run, checked; returns how long it took.
    std::chrono::microseconds runWhole() {
        const auto start = std::chrono::steady_clock::now();
        BackgroundRun run(program, {"SETUP"}, dir.path(), options);
        const BackgroundResult result = run.wait(std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(program), newBytes);
        expectOnlyTheProgram();
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    /// The program file is the old or the new one, whole.
    void expectOldOrNewProgram() {
        const std::string after = readFile(program);
        EXPECT_TRUE(after == oldBytes || after == newBytes)
            << "the program file is neither the old nor the new one (" << after.size() << " bytes)";
    }

    /// Nothing but RENEGADE.DAT and the program stands in the folder: no copy of the program.
    void expectOnlyTheProgram() {
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"RENEGADE.DAT", "vexlin"}));
    }

    /// Sends signal to runs of setup at random moments of a whole run; the number that it
    /// ended.
    int killAtRandomMoments(int signal, int kills) {
        const std::chrono::microseconds whole = runWhole();
        const unsigned seed = std::random_device()();
        SCOPED_TRACE(testing::Message() << "random seed " << seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<long long> anyMoment(0, whole.count() * 11 / 10);
        int landed = 0;
        for (int kill = 0; kill < kills; ++kill) {
            const long long delayMicroseconds = anyMoment(random);
            SCOPED_TRACE(testing::Message()
                         << "kill " << kill << " after " << delayMicroseconds << " us");
            writeFile(program, oldBytes);
            {
                BackgroundRun run(program, {"SETUP"}, dir.path(), options);
                std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
                run.sendSignal(signal);
                const BackgroundResult result = run.wait(std::chrono::seconds(60));
                landed += result.signal == signal || result.exitCode == 128 + signal ? 1 : 0;
            }
            expectOldOrNewProgram();
            if (signal != SIGKILL) {
                // The interrupt clean-up removed the copy.
                expectOnlyTheProgram();
            }
            // A copy that SIGKILL left is removed by the next store.
            runWhole();
        }
        return landed;
    }

    TempDir dir;
    std::string program;
    std::string oldBytes;
    std::string newBytes;
    BackgroundOptions options;
};

TEST_F(KilledSetup, LeavesTheOldOrTheNewSettingsInAProgramThatRuns) {
    const int kills = killsPerCommand(6);
    const int landed = killAtRandomMoments(SIGKILL, kills);
    std::printf("[ kills    ] SETUP: %d of %d runs killed; the program file was the old or the "
                "new one each time, and each next store completed\n",
                landed, kills);
}

TEST_F(KilledSetup, TerminatedAtAnyMomentLeavesNoCopyOfTheProgram) {
    const int kills = killsPerCommand(6);
    const int landed = killAtRandomMoments(SIGTERM, kills);
    std::printf("[ kills    ] SETUP: %d of %d runs ended by SIGTERM; no copy was left\n", landed,
                kills);
}

TEST_F(KilledSetup, TerminatedWhileItsCopyIsWrittenLeavesNoCopyOfTheProgram) {
    // The kill point: the moment a copy of the program stands beside it.
    int caught = 0;
    for (int attempt = 0; attempt < 40 && caught < 3; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        writeFile(program, oldBytes);
        bool copySeen = false;
        {
            BackgroundRun run(program, {"SETUP"}, dir.path(), options);
            while (run.running() && !copySeen) {
                copySeen = listFiles(dir.path()).size() > 2;
            }
            if (copySeen) {
                run.sendSignal(SIGTERM);
            }
            const BackgroundResult result = run.wait(std::chrono::seconds(60));
            if (copySeen && result.exitCode == 128 + SIGTERM) {
                ++caught;
            }
        }
        expectOldOrNewProgram();
        expectOnlyTheProgram();
    }
    EXPECT_GT(caught, 0) << "no run was ended while its copy was written";
    std::printf("[ kills    ] SETUP: %d runs ended by SIGTERM while the copy stood beside the "
                "program; none left it\n",
                caught);
}

} // namespace
} // namespace vexlin

// vexlin-areas run against generated BBS folders with the built vexlin: the table and its JSON,
// the messages for a missing RENEGADE.DAT or FBASES.DAT, "--each" over every area, and the
// watcher following uploads, a new area, SIGTERM, a .DIR file that is a link, a data folder put
// in anew, .DIR files that are other files now and changes of RENEGADE.DAT and FBASES.DAT, each
// by inotify and by polling. The file runs longer than most because the runs of --each and
// --watch that are stopped mid-run share the helpers that find the waiting vexlin.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace std::chrono_literals;

/// Today's local date as the BBS stores an upload date, "MM/DD/YY".
std::string todayStored() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    return text;
}

/// Appends bytes to the file at path, as the BBS adds a record.
void appendBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out) << path;
}

/// True when text holds no byte below 32 but line feeds: nothing that a terminal acts on.
bool isInertText(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 32 && c != '\n') {
            return false;
        }
    }
    return true;
}

/// The text of a file under /proc, which reports no size, read to its end; empty when it
/// cannot be opened.
std::optional<std::string> readProcFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The processes whose parent is parent, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::optional<std::string> stat = readProcFile(entry.path().string() + "/stat");
        // The parent is the second field after the command name, which ends at the last ")".
        const std::size_t close = stat ? stat->rfind(')') : std::string::npos;
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

/// True when /proc/locks shows process waiting for a lock (a line with "->"). Without
/// /proc/locks it is taken as waiting once it exists.
bool waitsForLock(pid_t process) {
    const std::optional<std::string> locks = readProcFile("/proc/locks");
    if (!locks) {
        return true;
    }
    std::size_t start = 0;
    while (start < locks->size()) {
        std::size_t end = locks->find('\n', start);
        end = end == std::string::npos ? locks->size() : end;
        const std::string line = locks->substr(start, end - start);
        if (line.find("->") != std::string::npos &&
            line.find(" " + std::to_string(process) + " ") != std::string::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

/// A BBS tree with a configured vexlin copy beside it; vexlin-areas runs in the BBS root.
class AreasRuns : public testing::Test {
protected:
    ProgramResult areas(std::vector<std::string> args) {
        args.insert(args.end(), {"--vexlin", program});
        return runProgram(VEXLIN_AREAS_BINARY, std::move(args), tree.root());
    }
    ProgramResult vexlin(std::vector<std::string> args) {
        return runProgram(program, std::move(args), tree.root());
    }

    TempDir dir;
    BbsTree tree{dir.file("bbs")};
    std::string program = copyProgram(dir.path(), ConfigBytes::configured());
};

/// Four areas: a stale listing, a fresh one, an empty .DIR without a listing, and a .DIR that
/// is missing under a name full of bytes that JSON and terminals care about.
class AreasTable : public AreasRuns {
protected:
    const std::string listingOne = "Files of area 1\r\n|07OLD     .TXT   0 06/14/24 Old file\r\n";

    void SetUp() override {
        tree.addArea("Utilities", "UTILS");
        tree.addEntry(1, EntryBytes().name("OLD.TXT").date("06/14/24"));
        tree.addEntry(1, EntryBytes().name("SAMEDAY.TXT").date("06/15/24"));
        tree.addEntry(1, EntryBytes().name("LATER.TXT").date("07/01/24"));
        tree.addArea("Games", "GAMES", true);
        tree.addEntry(2, EntryBytes().name("DOOM.ZIP").date("06/01/24"));
        tree.addEntry(2, EntryBytes().name("KEEN.ZIP").date("07/09/24"));
        tree.addArea("Empty", "EMPTY");
        tree.addArea("Caf\x82 \"Q\" \\ \x01", "GONE");
        ASSERT_TRUE(tree.write());
        std::filesystem::remove(tree.dirFile(4));
        // Area 1's listing, made by another tool, lists one of its three files; area 2's is
        // what "/A" writes.
        writeFile(tree.listingFile("LIST.1"), listingOne);
        setFileTime(tree.listingFile("LIST.1"), localNoon(2024, 6, 15));
        ASSERT_EQ(vexlin({"/A", "2"}).exitCode, 0);
        setFileTime(tree.listingFile("LIST.2"), localNoon(2024, 7, 10));
    }
};

// The names are code page 437: 0x82 is "é" and 0x01 the smiling face in UTF-8. NEW counts the
// records without an entry in the listing, whatever their dates.
const std::string expectedTable =
    "AREA  NAME          DIR    RECORDS  LISTING  DATE        NEW  IN STEP\n"
    "   1  Utilities     UTILS        3  LIST.1   2024-06-15    2  no\n"
    "   2  Games         GAMES        2  LIST.2   2024-07-10    0  yes\n"
    "   3  Empty         EMPTY        0  LIST.3   -             -  -\n"
    "   4  Caf\xC3\xA9 \"Q\" \\ \xE2\x98\xBA  GONE   missing  LIST.4   -             -  -\n";

TEST_F(AreasTable, ShowsEveryAreaWithItsListingHowManyRecordsItLacksAndWhetherItIsInStep) {
    const auto before = tree.snapshot();
    const ProgramResult result = areas({});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, expectedTable);
    EXPECT_TRUE(isInertText(result.output));
    // Nothing of the BBS or the listings is written, and no work directory is made.
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")), listingOne);
    EXPECT_EQ(listFiles(tree.listingDir()), (std::vector<std::string>{"LIST.1", "LIST.2"}));
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_F(AreasTable, JsonHoldsTheSameRowsWithEveryNameEscaped) {
    const ProgramResult result = areas({"--json"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const auto file = [&](std::string_view name) {
        return "\"listingFile\": \"" + tree.listingFile(name) + "\"";
    };
    const std::string expected =
        "[\n"
        "  {\"area\": 1, \"name\": \"Utilities\", \"dir\": \"UTILS\", \"records\": 3, "
        "\"listing\": \"LIST.1\", " +
        file("LIST.1") +
        ", \"listingDate\": \"2024-06-15\", \"newRecords\": 2, \"inStep\": false},\n"
        "  {\"area\": 2, \"name\": \"Games\", \"dir\": \"GAMES\", \"records\": 2, "
        "\"listing\": \"LIST.2\", " +
        file("LIST.2") +
        ", \"listingDate\": \"2024-07-10\", \"newRecords\": 0, \"inStep\": true},\n"
        "  {\"area\": 3, \"name\": \"Empty\", \"dir\": \"EMPTY\", \"records\": 0, "
        "\"listing\": \"LIST.3\", " +
        file("LIST.3") +
        ", \"listingDate\": null, \"newRecords\": null, \"inStep\": null},\n"
        "  {\"area\": 4, \"name\": \"Caf\xC3\xA9 \\\"Q\\\" \\\\ \xE2\x98\xBA\", \"dir\": \"GONE\", "
        "\"records\": null, \"listing\": \"LIST.4\", " +
        file("LIST.4") +
        ", \"listingDate\": null, \"newRecords\": null, \"inStep\": null}\n"
        "]\n";
    EXPECT_EQ(result.output, expected);
}

TEST_F(AreasTable, FindsVexlinBesideItselfOrInPathAndReadsStrippedSettings) {
    // A copy of vexlin-areas beside the configured vexlin copy uses that one, not the one in
    // the build tree (which is not configured).
    const std::string besideProgram = dir.file("vexlin-areas");
    std::filesystem::copy_file(VEXLIN_AREAS_BINARY, besideProgram);
    const ProgramResult beside = runProgram(besideProgram, {}, tree.root());
    EXPECT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_EQ(beside.output, expectedTable);

    // Without a vexlin beside it, the first in PATH.
    std::filesystem::create_directories(dir.file("alone"));
    const std::string aloneProgram = dir.file("alone/vexlin-areas");
    std::filesystem::copy_file(VEXLIN_AREAS_BINARY, aloneProgram);
    const ProgramResult onPath = runProgram(aloneProgram, {}, tree.root(), "",
                                            {"PATH=/nonexistent:" + dir.path() + ":/usr/bin:/bin"});
    EXPECT_EQ(onPath.exitCode, 0) << onPath.output;
    EXPECT_EQ(onPath.output, expectedTable);

    const ProgramResult nowhere =
        runProgram(aloneProgram, {}, tree.root(), "", {"PATH=/nonexistent"});
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_EQ(nowhere.output, "vexlin-areas: cannot find vexlin beside " +
                                  std::filesystem::canonical(aloneProgram).string() +
                                  " or in PATH; name it with --vexlin\n");

    // Stripping drops the full symbol table; the settings are still found.
    if (!std::filesystem::exists("/usr/bin/strip")) {
        GTEST_SKIP() << "strip is not installed";
    }
    const std::string stripped = dir.file("stripped/vexlin");
    std::filesystem::create_directories(dir.file("stripped"));
    ASSERT_EQ(
        runProgram("/usr/bin/strip", {"--strip-all", "-o", stripped, program}, dir.path()).exitCode,
        0);
    const ProgramResult result =
        runProgram(VEXLIN_AREAS_BINARY, {"--vexlin", stripped}, tree.root());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, expectedTable);
}

TEST_F(AreasTable, UnconfiguredVexlinShowsTheAreasWithoutListings) {
    std::filesystem::create_directories(dir.file("plain"));
    const std::string unconfigured = copyProgram(dir.file("plain"));
    const ProgramResult result =
        runProgram(VEXLIN_AREAS_BINARY, {"--vexlin", unconfigured}, tree.root());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(
        result.output,
        "vexlin-areas: " + std::filesystem::canonical(unconfigured).string() +
            " is not configured: run vexlin SETUP in the BBS directory; no listings are "
            "shown\n"
            "AREA  NAME          DIR    RECORDS  LISTING  DATE  NEW  IN STEP\n"
            "   1  Utilities     UTILS        3  -        -       -  -\n"
            "   2  Games         GAMES        2  -        -       -  -\n"
            "   3  Empty         EMPTY        0  -        -       -  -\n"
            "   4  Caf\xC3\xA9 \"Q\" \\ \xE2\x98\xBA  GONE   missing  -        -       -  -\n");
}

TEST_F(AreasRuns, MissingRenegadeOrFbasesDatEndsWithVexlinsMessageAndCode) {
    tree.addArea("One", "ONE");
    ASSERT_TRUE(tree.write());
    struct Case {
        std::string removed;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {tree.dataDir() + "/FBASES.DAT", 96,
         "Read Error - Cannot Find FBASES.DAT - Program Aborted"},
        {tree.root() + "/RENEGADE.DAT", 98,
         "Read Error - Cannot Find RENEGADE.DAT - Program Aborted"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(c.removed);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {}, {"--json"}, {"--each", "/NS"}, {"--watch"}}) {
            SCOPED_TRACE(c.removed + (args.empty() ? "" : " " + args[0]));
            const ProgramResult result = areas(args);
            EXPECT_EQ(result.exitCode, c.exitCode);
            EXPECT_EQ(result.output, "vexlin-areas: " + c.message + "\n");
        }
    }
}

TEST_F(AreasRuns, UsageErrorsExitWith2) {
    tree.addArea("One", "ONE");
    ASSERT_TRUE(tree.write());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--each"},
                                               {"--each", "SETUP"},
                                               {"--each", "/ND"},
                                               {"--json", "--watch"},
                                               {"--create-missing"},
                                               {"--settle", "1"},
                                               {"--watch", "--settle", "-1"},
                                               {"--watch", "--poll", "0.01"},
                                               // 90 ms: below the shortest poll of 0.1 s.
                                               {"--watch", "--poll", "0.09"},
                                               {"--watch", "--settle", "1."},
                                               {"--sync", "0"},
                                               {"--sync", "12a"},
                                               {"--table"},
                                               {"--settings", "--json"},
                                               {"--frobnicate"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const ProgramResult result = runProgram(VEXLIN_AREAS_BINARY, args, tree.root());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.output.find("usage: vexlin-areas"), std::string::npos) << result.output;
    }
}

/// Three areas of old uploads with the listings of areas 1 and 3 made by vexlin.
class AreasEach : public AreasRuns {
protected:
    void SetUp() override {
        for (const char* name : {"One", "Two", "Three"}) {
            const int area = tree.addArea(name, name);
            tree.addEntry(area, EntryBytes().name("FILE.TXT").date("01/01/95").description(name));
        }
        ASSERT_TRUE(tree.write());
        ASSERT_EQ(vexlin({"/A", "1"}).exitCode, 0);
        ASSERT_EQ(vexlin({"/A", "3"}).exitCode, 0);
    }
};

TEST_F(AreasEach, RunsTheCommandForEveryAreaAndReportsTheOneThatFailed) {
    const std::string listing3 = readFile(tree.listingFile("LIST.3"));
    const ProgramResult result = areas({"--each", "/ns"});
    EXPECT_EQ(result.exitCode, 1);
    // One line per area on standard output, then the failure again and the count on standard
    // error (both come through the one pipe here).
    const std::string failed =
        "area 2 (Two): vexlin /ns 2: exit code 90 (the area has no listing yet; create it with "
        "/A)\n";
    EXPECT_EQ(result.output, "area 1 (One): vexlin /ns 1: exit code 0\n" + failed +
                                 "area 3 (Three): vexlin /ns 3: exit code 0\n" +
                                 "vexlin-areas: " + failed + "vexlin-areas: 1 of 3 areas failed\n");
    EXPECT_EQ(readFile(tree.listingFile("LIST.3")), listing3);
    EXPECT_EQ(listFiles(tree.listingDir()), (std::vector<std::string>{"LIST.1", "LIST.3"}));
}

TEST_F(AreasEach, CreateMissingMakesTheListingThatIsNotThereYet) {
    const ProgramResult result = areas({"--each", "/NS", "--create-missing"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "area 1 (One): vexlin /NS 1: exit code 0\n"
                             "area 2 (Two): vexlin /A 2: exit code 0\n"
                             "area 3 (Three): vexlin /NS 3: exit code 0\n");
    const std::string listing2 = readFile(tree.listingFile("LIST.2"));
    EXPECT_NE(listing2.find("\r\n|04FILE    .TXT      |050  |0601/01/95  |07Two\r\n"),
              std::string::npos)
        << listing2;
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_F(AreasEach, TheWordOfTheCommandFollowsTheAreaNumber) {
    const ProgramResult result = areas({"--each", "/N", "12/25/94"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("area 1 (One): vexlin /N 1 12/25/94: exit code 0\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("area 2 (Two): vexlin /N 2 12/25/94: exit code 90"),
              std::string::npos)
        << result.output;
}

TEST_F(AreasEach, SigtermEndsTheRunningAreaAndStartsNoOther) {
    const std::string listing1 = readFile(tree.listingFile("LIST.1"));
    // Another run holds the BBS's lock, so the run of area 1 waits for it.
    const int lockFd = open(tree.dataDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    BackgroundRun run(VEXLIN_AREAS_BINARY, {"--each", "/NS", "--vexlin", program}, tree.root());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        const std::vector<pid_t> children = childrenOf(run.pid());
        waiting = !children.empty() && waitsForLock(children.front());
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(waiting);
    run.sendSignal(SIGTERM);
    const BackgroundResult result = run.wait();
    close(lockFd);
    EXPECT_EQ(result.exitCode, 143);
    EXPECT_EQ(result.output,
              "area 1 (One): vexlin /NS 1: exit code 143 (ended by SIGTERM)\n"
              "vexlin-areas: area 1 (One): vexlin /NS 1: exit code 143 (ended by SIGTERM)\n"
              "vexlin-areas: stopped by SIGTERM; 2 areas not run\n");
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")), listing1);
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

/// How long an upload may take to reach its listing: the settle time and a run of vexlin.
constexpr auto uploadBound = 6s;

/// The record of a file uploaded today, which "/NS" takes.
std::string upload(std::string_view name) {
    return EntryBytes().name(name).date(todayStored()).description("new").bytes();
}

/// The record of a file uploaded long before any listing was written, which "/NS" passes over.
std::string oldUpload(std::string_view name) {
    return EntryBytes().name(name).date("01/01/95").description("old").bytes();
}

/// Puts bytes in place of the file at path as another file (a new inode), renamed over it.
void replaceFile(const std::string& path, std::string_view bytes) {
    writeFile(path + ".new", bytes);
    std::filesystem::rename(path + ".new", path);
}

/// Makes the symbolic link at path lead to target, renaming a new link over it as ln -sf does.
void repointLink(const std::string& path, const std::string& target) {
    std::filesystem::create_symlink(target, path + ".new");
    std::filesystem::rename(path + ".new", path);
}

/// Runs of the watcher on a BBS tree, by inotify or, with polling set, by looking every 0.2
/// seconds.
class WatcherRuns : public AreasRuns {
protected:
    /// Areas 1 (.DIR in the data path) and 2 (.DIR with its files) with their listings.
    void makeTwoAreas() {
        tree.addArea("Utilities", "UTILS");
        tree.addEntry(1, EntryBytes().name("OLD.TXT").date("01/01/95").description("old"));
        tree.addArea("Games", "GAMES", true);
        tree.addEntry(2, EntryBytes().name("DOOM.ZIP").date("01/01/95").description("doom"));
        ASSERT_TRUE(tree.write());
        ASSERT_EQ(vexlin({"/A", "1"}).exitCode, 0);
        ASSERT_EQ(vexlin({"/A", "2"}).exitCode, 0);
    }

    /// The watcher's arguments: a settle time of one second, polling when asked for.
    std::vector<std::string> watchArguments() const {
        std::vector<std::string> args = {"--watch", "--settle", "1", "--create-missing"};
        if (polling) {
            args.insert(args.end(), {"--poll", "0.2"});
        }
        args.insert(args.end(), {"--vexlin", program});
        return args;
    }

    /// Starts the watcher on a terminal and waits for its first line.
    std::unique_ptr<TerminalRun> startWatcher(int areaCount = 2) {
        auto run =
            std::make_unique<TerminalRun>(VEXLIN_AREAS_BINARY, watchArguments(), tree.root());
        const std::string started = "watching " + std::to_string(areaCount) + " areas";
        EXPECT_TRUE(run->waitUntil([&] {
            return run->output().find(started) != std::string::npos;
        })) << run->output();
        return run;
    }

    static bool shows(TerminalRun& run, std::string_view text) {
        return run.output().find(text) != std::string::npos;
    }

    /// Waits for the first whole log line after position that holds start and gives it from
    /// start on (without the time in front), moving position past it; empty when none comes in
    /// time.
    static std::string waitForLine(TerminalRun& run, std::string_view start,
                                   std::size_t& position) {
        std::string line;
        run.waitUntil(
            [&] {
                const std::string& output = run.output();
                const std::size_t at = output.find(start, position);
                const std::size_t end =
                    at == std::string::npos ? at : output.find_first_of("\r\n", at);
                if (end == std::string::npos) {
                    return false;
                }
                line = output.substr(at, end - at);
                position = end;
                return true;
            },
            uploadBound);
        return line;
    }

    /// Ends the watcher with SIGTERM and checks that it ended as it should.
    static void stopWatcher(TerminalRun& run) {
        run.sendSignal(SIGTERM);
        EXPECT_EQ(run.waitForExit(), 0) << run.output();
        EXPECT_TRUE(shows(run, "stopped by SIGTERM")) << run.output();
    }

    bool polling = false;
};

/// The listing at listingFile holds an entry for every name of listed and none of unlisted.
void expectListing(const std::string& listingFile, const std::vector<std::string>& listed,
                   const std::vector<std::string>& unlisted) {
    const std::string listing = readFile(listingFile);
    for (const std::string& name : listed) {
        EXPECT_NE(listing.find("|04" + paddedDosName(name)), std::string::npos)
            << name << " in " << listingFile << ":\n"
            << listing;
    }
    for (const std::string& name : unlisted) {
        EXPECT_EQ(listing.find("|04" + paddedDosName(name)), std::string::npos)
            << name << " in " << listingFile << ":\n"
            << listing;
    }
}

/// The two areas, watched by inotify and by polling.
class AreasWatch : public WatcherRuns, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        polling = GetParam();
        makeTwoAreas();
    }
};

TEST_P(AreasWatch, UpdatesAListingAfterAnUploadAndTakesInANewArea) {
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());

    // The BBS writes the record of an upload in two steps; the run waits until both are done.
    const std::string record =
        EntryBytes().name("NEWGAME.ZIP").date(todayStored()).description("new game").bytes();
    const auto uploaded = std::chrono::steady_clock::now();
    appendBytes(tree.dirFile(2), record.substr(0, 60));
    std::this_thread::sleep_for(100ms);
    appendBytes(tree.dirFile(2), record.substr(60));
    ASSERT_TRUE(run->waitUntil(
        [&] { return shows(*run, "area 2 (Games): rewritten (1 added, 0 removed, 0 changed)"); },
        uploadBound))
        << run->output();
    EXPECT_LT(std::chrono::steady_clock::now() - uploaded, uploadBound);
    // One run, after the second step: a run after the first would have found a cut record.
    const std::string runs = run->output();
    EXPECT_EQ(runs.find("area 2 (Games)"), runs.rfind("area 2 (Games)")) << runs;
    const std::string listing2 = readFile(tree.listingFile("LIST.2"));
    EXPECT_NE(listing2.find("|04DOOM    .ZIP"), std::string::npos) << listing2;
    EXPECT_NE(listing2.find("|04NEWGAME .ZIP"), std::string::npos) << listing2;

    // A new area: its .DIR file first, then its record in FBASES.DAT. It has no listing, so
    // --create-missing makes one.
    writeFile(tree.dataDir() + "/NEWAREA.DIR",
              EntryBytes().name("FIRST.TXT").date("01/01/95").description("first").bytes());
    appendBytes(tree.dataDir() + "/FBASES.DAT",
                AreaBytes().name("New Area").dirBase("NEWAREA").bytes());
    ASSERT_TRUE(run->waitUntil([&] { return shows(*run, "area 3 (New Area): created (1 entry)"); },
                               uploadBound))
        << run->output();
    EXPECT_NE(readFile(tree.listingFile("LIST.3")).find("|04FIRST   .TXT"), std::string::npos);

    run->sendSignal(SIGTERM);
    EXPECT_EQ(run->waitForExit(), 0) << run->output();
    EXPECT_TRUE(shows(*run, "stopped by SIGTERM")) << run->output();
    // Area 1 did not change, so it was never run.
    EXPECT_FALSE(shows(*run, "area 1 ")) << run->output();
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_P(AreasWatch, SigtermDuringARunEndsTheRunAndKeepsTheListing) {
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());
    const std::string listing1 = readFile(tree.listingFile("LIST.1"));

    // Another run holds the BBS's lock, so the watcher's vexlin waits for it.
    const int lockFd = open(tree.dataDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    appendBytes(tree.dirFile(1),
                EntryBytes().name("NEW.TXT").date(todayStored()).description("new").bytes());
    pid_t child = 0;
    ASSERT_TRUE(run->waitUntil(
        [&] {
            const std::vector<pid_t> children = childrenOf(run->processId());
            child = children.empty() ? 0 : children.front();
            return child != 0 && waitsForLock(child);
        },
        uploadBound))
        << run->output();

    run->sendSignal(SIGTERM);
    EXPECT_EQ(run->waitForExit(), 0) << run->output();
    close(lockFd);
    EXPECT_TRUE(shows(*run, "area 1 (Utilities): vexlin /SYNC 1: exit code 143 (ended by SIGTERM)"))
        << run->output();
    EXPECT_TRUE(shows(*run, "stopped by SIGTERM")) << run->output();
    EXPECT_EQ(kill(child, 0), -1) << "vexlin ended with the watcher";
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")), listing1);
    EXPECT_EQ(listFiles(tree.listingDir()), (std::vector<std::string>{"LIST.1", "LIST.2"}));
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_P(AreasWatch, SigintEndsTheWatcherAndASecondWatcherOfTheSameBbsRefuses) {
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());
    const ProgramResult second = areas(watchArguments());
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_EQ(second.output, "vexlin-areas: another vexlin-areas --watch follows this BBS "
                             "already (it holds the lock on " +
                                 tree.root() + "/RENEGADE.DAT)\n");
    run->sendSignal(SIGINT);
    EXPECT_EQ(run->waitForExit(), 0) << run->output();
    EXPECT_TRUE(shows(*run, "stopped by SIGINT")) << run->output();
}

TEST_P(AreasWatch, AnArchiveThatArrivesOrIsReplacedBringsItsDescription) {
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());
    std::size_t position = 0;
    const std::string archive = tree.areaFileDir(2) + "/DOOM.ZIP";
    const auto zipWith = [](std::string diz) {
        return test_archives::zipArchive({test_archives::member("FILE_ID.DIZ", std::move(diz))});
    };
    // The record was there before its archive, which comes dated long ago as from a CD.
    writeFile(archive, zipWith("Doom, as its DIZ says\r\n"));
    setFileTime(archive, localNoon(1995, 1, 1));
    EXPECT_EQ(waitForLine(*run, "area 2 ", position),
              "area 2 (Games): rewritten (0 added, 0 removed, 1 changed)")
        << run->output();
    EXPECT_NE(readFile(tree.listingFile("LIST.2")).find("Doom, as its DIZ says"),
              std::string::npos);
    // A new version written over it in place, its time set back.
    writeFile(archive, zipWith("Doom II, as its DIZ says\r\n"));
    setFileTime(archive, localNoon(1995, 1, 1));
    EXPECT_EQ(waitForLine(*run, "area 2 ", position),
              "area 2 (Games): rewritten (0 added, 0 removed, 1 changed)")
        << run->output();
    EXPECT_NE(readFile(tree.listingFile("LIST.2")).find("Doom II, as its DIZ says"),
              std::string::npos);
    stopWatcher(*run);
    EXPECT_FALSE(shows(*run, "area 1 ")) << run->output();
}

TEST_P(AreasWatch, FollowsADirFileThatIsALinkAndTakesARepointedLinkForAnotherFile) {
    // Area 1's .DIR file is a relative link into a folder of its own, where the BBS writes.
    const std::string store = tree.root() + "/STORE";
    std::filesystem::create_directories(store);
    std::filesystem::rename(tree.dirFile(1), store + "/UTILS.DIR");
    std::filesystem::create_symlink("../STORE/UTILS.DIR", tree.dirFile(1));
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());
    std::size_t position = 0;

    appendBytes(store + "/UTILS.DIR", upload("NEW.TXT"));
    EXPECT_EQ(waitForLine(*run, "area 1 ", position),
              "area 1 (Utilities): rewritten (1 added, 0 removed, 0 changed)")
        << run->output();

    // The link now leads to another file, whose upload is older than the listing: only a
    // rebuild lists it.
    writeFile(store + "/OTHER.DIR", oldUpload("OTHER.TXT"));
    repointLink(tree.dirFile(1), "../STORE/OTHER.DIR");
    EXPECT_EQ(waitForLine(*run, "area 1 ", position),
              "area 1 (Utilities): rewritten (1 added, 2 removed, 0 changed); its .DIR file is "
              "another file")
        << run->output();
    expectListing(tree.listingFile("LIST.1"), {"OTHER.TXT"}, {"OLD.TXT", "NEW.TXT"});

    // The file it leads to now is the one followed.
    appendBytes(store + "/OTHER.DIR", upload("NEXT1.TXT") + upload("NEXT2.TXT"));
    EXPECT_EQ(waitForLine(*run, "area 1 ", position),
              "area 1 (Utilities): rewritten (2 added, 0 removed, 0 changed)")
        << run->output();
    expectListing(tree.listingFile("LIST.1"), {"OTHER.TXT", "NEXT1.TXT", "NEXT2.TXT"}, {});
    stopWatcher(*run);
    EXPECT_FALSE(shows(*run, "area 2 ")) << run->output();
}

INSTANTIATE_TEST_SUITE_P(InotifyAndPolling, AreasWatch, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Polling") : std::string("Inotify");
                         });

/// The name of a case of a table and the way the watcher finds changes.
template <typename Case>
std::string caseName(const testing::TestParamInfo<std::tuple<bool, Case>>& param) {
    return std::get<1>(param.param).name + (std::get<0>(param.param) ? "_Polling" : "_Inotify");
}

/// A way of putting a copy of the data folder in place of the one the watcher started with.
struct FolderSwap {
    std::string name;
    /// Lays the tree out for it before the watcher starts; null: as the fixture makes it.
    std::function<void(BbsTree&)> prepare;
    /// Puts the copy in place.
    std::function<void(BbsTree&)> swap;
    /// Area 1's .DIR file after the swap, relative to the root.
    std::string dirFileAfter;
};

void PrintTo(const FolderSwap& swap, std::ostream* out) {
    *out << swap.name;
}

class AreasWatchFolderSwap : public WatcherRuns,
                             public testing::WithParamInterface<std::tuple<bool, FolderSwap>> {
protected:
    void SetUp() override {
        polling = std::get<0>(GetParam());
        makeTwoAreas();
    }
};

const FolderSwap folderSwaps[] = {
    {"MovedAwayAndRestored", nullptr,
     [](BbsTree& tree) {
         std::filesystem::copy(tree.dataDir(), tree.root() + "/DATA.new",
                               std::filesystem::copy_options::recursive);
         std::filesystem::rename(tree.dataDir(), tree.root() + "/DATA.old");
         std::filesystem::rename(tree.root() + "/DATA.new", tree.dataDir());
     },
     "DATA/UTILS.DIR"},
    // The data path "C:\RG\DATA\" through the link named C: to a drive folder, as in DOSBox,
    // and the link then re-pointed to a copy of the drive.
    {"DriveLinkRepointed",
     [](BbsTree& tree) {
         std::filesystem::create_directories(tree.root() + "/DRIVE1/RG");
         std::filesystem::rename(tree.dataDir(), tree.root() + "/DRIVE1/RG/DATA");
         std::filesystem::create_directory_symlink("DRIVE1", tree.root() + "/C:");
         writeFile(tree.root() + "/RENEGADE.DAT", tree.system().dataPath("C:\\RG\\DATA\\").bytes());
     },
     [](BbsTree& tree) {
         std::filesystem::copy(tree.root() + "/DRIVE1", tree.root() + "/DRIVE2",
                               std::filesystem::copy_options::recursive);
         repointLink(tree.root() + "/C:", "DRIVE2");
     },
     "DRIVE2/RG/DATA/UTILS.DIR"},
};

TEST_P(AreasWatchFolderSwap, FollowsTheFolderNowAtTheDataPath) {
    const FolderSwap& swap = std::get<1>(GetParam());
    if (swap.prepare) {
        swap.prepare(tree);
    }
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());
    std::size_t position = 0;

    swap.swap(tree);
    // The copy's .DIR file is another file than the one the listing was made from.
    EXPECT_EQ(waitForLine(*run, "area 1 ", position),
              "area 1 (Utilities): in step; its .DIR file is another file")
        << run->output();

    appendBytes(tree.root() + "/" + swap.dirFileAfter, upload("NEW1.TXT") + upload("NEW2.TXT"));
    EXPECT_EQ(waitForLine(*run, "area 1 ", position),
              "area 1 (Utilities): rewritten (2 added, 0 removed, 0 changed)")
        << run->output();
    expectListing(tree.listingFile("LIST.1"), {"OLD.TXT", "NEW1.TXT", "NEW2.TXT"}, {});
    stopWatcher(*run);
    EXPECT_FALSE(shows(*run, "area 2 ")) << run->output();
}

INSTANTIATE_TEST_SUITE_P(Swaps, AreasWatchFolderSwap,
                         testing::Combine(testing::Bool(), testing::ValuesIn(folderSwaps)),
                         caseName<FolderSwap>);

/// A change of an area's .DIR file and what the watcher runs for it.
struct DirChange {
    std::string area;
    /// Changes the .DIR file, which holds FIRST.TXT and SECOND.TXT, both older than the listing.
    std::function<void(const std::string& dirFile)> change;
    /// The log line of the area's run after "area N (name): ".
    std::string outcome;
    std::vector<std::string> listed;
    std::vector<std::string> unlisted;
};

const std::vector<DirChange> dirChanges = {
    {"Replaced",
     [](const std::string& dir) { replaceFile(dir, oldUpload("OTHER.TXT")); },
     "rewritten (1 added, 2 removed, 0 changed); its .DIR file is another file",
     {"OTHER.TXT"},
     {"FIRST.TXT", "SECOND.TXT"}},
    {"Shrunk",
     [](const std::string& dir) { writeFile(dir, oldUpload("FIRST.TXT")); },
     "rewritten (0 added, 1 removed, 0 changed); its .DIR file shrank",
     {"FIRST.TXT"},
     {"SECOND.TXT"}},
    {"Renamed",
     [](const std::string& dir) {
         writeFile(dir, oldUpload("RENAMED.TXT") + oldUpload("SECOND.TXT"));
     },
     "rewritten (1 added, 1 removed, 0 changed); the first records of its .DIR file changed",
     {"RENAMED.TXT", "SECOND.TXT"},
     {"FIRST.TXT"}},
    // An upload added: the same file, grown.
    {"Grown",
     [](const std::string& dir) { appendBytes(dir, upload("NEW.TXT")); },
     "rewritten (1 added, 0 removed, 0 changed)",
     {"FIRST.TXT", "SECOND.TXT", "NEW.TXT"},
     {}},
    // A record rewritten in place with another description, as the sysop's edit leaves it.
    {"Edited",
     [](const std::string& dir) {
         writeFile(dir,
                   EntryBytes().name("FIRST.TXT").date("01/01/95").description("edited").bytes() +
                       oldUpload("SECOND.TXT"));
     },
     "rewritten (0 added, 0 removed, 1 changed)",
     {"FIRST.TXT", "SECOND.TXT"},
     {}},
    // Bytes that no listing shows (76 on) rewritten in place: the same records.
    {"Rewritten",
     [](const std::string& dir) {
         writeFile(dir, EntryBytes()
                                .name("FIRST.TXT")
                                .date("01/01/95")
                                .description("old")
                                .rawBytes(76, "\x05")
                                .bytes() +
                            oldUpload("SECOND.TXT"));
     },
     "in step",
     {"FIRST.TXT", "SECOND.TXT"},
     {}},
};

/// One area for each change of dirChanges, its listing made from its first .DIR file.
class AreasWatchDirChanges : public WatcherRuns, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        polling = GetParam();
        for (const DirChange& change : dirChanges) {
            const int area = tree.addArea(change.area, change.area);
            tree.addDirBytes(area, oldUpload("FIRST.TXT") + oldUpload("SECOND.TXT"));
        }
        ASSERT_TRUE(tree.write());
        for (std::size_t area = 1; area <= dirChanges.size(); ++area) {
            ASSERT_EQ(vexlin({"/A", std::to_string(area)}).exitCode, 0);
        }
    }
};

TEST_P(AreasWatchDirChanges, RebuildsAListingWhoseDirFileIsAnotherOne) {
    std::unique_ptr<TerminalRun> run = startWatcher(static_cast<int>(dirChanges.size()));
    ASSERT_TRUE(run->started());
    for (std::size_t area = 1; area <= dirChanges.size(); ++area) {
        dirChanges[area - 1].change(tree.dirFile(static_cast<int>(area)));
    }
    for (std::size_t area = 1; area <= dirChanges.size(); ++area) {
        const DirChange& change = dirChanges[area - 1];
        SCOPED_TRACE(change.area);
        const std::string label = "area " + std::to_string(area) + " (" + change.area + "): ";
        std::size_t position = 0;
        EXPECT_EQ(waitForLine(*run, label, position), label + change.outcome) << run->output();
        expectListing(tree.listingFile("LIST." + std::to_string(area)), change.listed,
                      change.unlisted);
    }
    stopWatcher(*run);
}

INSTANTIATE_TEST_SUITE_P(InotifyAndPolling, AreasWatchDirChanges, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Polling") : std::string("Inotify");
                         });

/// A change of RENEGADE.DAT or FBASES.DAT that gives area 1 another .DIR file.
struct BbsFileChange {
    std::string name;
    std::function<void(BbsTree&)> change;
    /// The log lines it brings, without their times; {root} stands for the tree's root.
    std::vector<std::string> lines;
    /// The label of area 1, its .DIR file and its listing afterwards, relative to the root.
    std::string areaLabel;
    std::string dirFileAfter;
    std::string listingAfter;
    std::vector<std::string> listed;
    std::vector<std::string> unlisted;
};

void PrintTo(const BbsFileChange& change, std::ostream* out) {
    *out << change.name;
}

/// Rewrites FBASES.DAT in place with the record of area number (from 1) replaced.
void rewriteAreaRecord(BbsTree& tree, int number, const AreaBytes& record) {
    const std::string path = tree.dataDir() + "/FBASES.DAT";
    std::string records = readFile(path);
    records.replace(static_cast<std::size_t>(number - 1) * AreaBytes::size, AreaBytes::size,
                    record.bytes());
    writeFile(path, records);
}

const BbsFileChange bbsFileChanges[] = {
    {"DirFileRenamed",
     [](BbsTree& tree) {
         writeFile(tree.dataDir() + "/TOOLS.DIR", oldUpload("TOOL.TXT"));
         rewriteAreaRecord(tree, 1, AreaBytes(tree.area(1)).dirBase("TOOLS"));
     },
     {"area 1 (Utilities): rewritten (1 added, 1 removed, 0 changed); its .DIR file is now "
      "{root}/DATA/TOOLS.DIR"},
     "area 1 (Utilities)",
     "DATA/TOOLS.DIR",
     "LISTS/LIST.1",
     {"TOOL.TXT"},
     {"OLD.TXT"}},
    // Area 1 deleted: area 2 moves up to number 1, and the listing of number 1 is another
    // area's.
    {"AreaDeleted",
     [](BbsTree& tree) { writeFile(tree.dataDir() + "/FBASES.DAT", tree.area(2).bytes()); },
     {"FBASES.DAT changed: 1 areas",
      "area 1 (Games): rewritten (1 added, 1 removed, 0 changed); its .DIR file is now "
      "{root}/AREA2/GAMES.DIR"},
     "area 1 (Games)",
     "AREA2/GAMES.DIR",
     "LISTS/LIST.1",
     {"DOOM.ZIP"},
     {"OLD.TXT"}},
    // The data and listing folders moved to copies, area 1's .DIR file another one there.
    {"PathsMoved",
     [](BbsTree& tree) {
         const std::string& root = tree.root();
         std::filesystem::copy(tree.dataDir(), root + "/DATA2",
                               std::filesystem::copy_options::recursive);
         std::filesystem::copy(tree.listingDir(), root + "/LISTS2",
                               std::filesystem::copy_options::recursive);
         writeFile(root + "/DATA2/UTILS.DIR", oldUpload("MOVED.TXT"));
         writeFile(root + "/RENEGADE.DAT",
                   tree.system().dataPath(root + "/DATA2/").listingPath(root + "/LISTS2/").bytes());
     },
     {"RENEGADE.DAT changed: data path {root}/DATA2/, listing path {root}/LISTS2/",
      "area 1 (Utilities): rewritten (1 added, 1 removed, 0 changed); its .DIR file is now "
      "{root}/DATA2/UTILS.DIR"},
     "area 1 (Utilities)",
     "DATA2/UTILS.DIR",
     "LISTS2/LIST.1",
     {"MOVED.TXT"},
     {"OLD.TXT"}},
};

class AreasWatchBbsFileChange
    : public WatcherRuns,
      public testing::WithParamInterface<std::tuple<bool, BbsFileChange>> {
protected:
    void SetUp() override {
        polling = std::get<0>(GetParam());
        makeTwoAreas();
    }
};

TEST_P(AreasWatchBbsFileChange, FollowsTheNewPathsAndRebuildsTheAreaWhoseDirFileChanged) {
    const BbsFileChange& change = std::get<1>(GetParam());
    std::unique_ptr<TerminalRun> run = startWatcher();
    ASSERT_TRUE(run->started());
    const std::string root = tree.root();
    const std::string listingAfter = root + "/" + change.listingAfter;
    std::size_t position = 0;

    change.change(tree);
    for (std::string line : change.lines) {
        for (std::size_t at; (at = line.find("{root}")) != std::string::npos;) {
            line.replace(at, 6, root);
        }
        EXPECT_EQ(waitForLine(*run, line.substr(0, line.find(':')), position), line)
            << run->output();
    }
    expectListing(listingAfter, change.listed, change.unlisted);

    // Uploads to the .DIR file that area 1 has now reach its listing, where it is now.
    appendBytes(root + "/" + change.dirFileAfter, upload("NEW1.TXT") + upload("NEW2.TXT"));
    EXPECT_EQ(waitForLine(*run, change.areaLabel, position),
              change.areaLabel + ": rewritten (2 added, 0 removed, 0 changed)")
        << run->output();
    expectListing(listingAfter, {"NEW1.TXT", "NEW2.TXT"}, {});
    stopWatcher(*run);
}

INSTANTIATE_TEST_SUITE_P(Changes, AreasWatchBbsFileChange,
                         testing::Combine(testing::Bool(), testing::ValuesIn(bbsFileChanges)),
                         caseName<BbsFileChange>);

} // namespace
} // namespace vexlin

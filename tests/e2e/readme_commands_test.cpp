// Runs the commands of README.md as a sysop types them, on sample BBS folders, so that a command
// the README shows fails here once it stops working. The fenced blocks are taken in README order,
// all in one sandbox, so that what one block sets up (the settings, the install) is there for the
// next:
//
// - "sh" blocks: each line (a line ending in "\" goes on with the next; blank and comment lines
//   are passed over) runs in "bash -o pipefail -c" and must end with 0. Every block starts in the
//   source folder; a line "cd FOLDER" moves the lines after it to that folder.
// - "cron" blocks: the command of each schedule line runs in "/bin/sh -c" in the home folder
//   with cron's PATH (/usr/bin:/bin), and must end with 0 and write nothing, since cron mails
//   whatever a job writes. Variable lines (MAILTO=...) are settings, not commands.
// - "ini" blocks (systemd units): ExecStart, split at blanks as systemd splits it, runs in
//   WorkingDirectory with PATH=/usr/bin:/bin.
// - A command with "--watch" runs until its log says that it watches, and must then end with 0
//   on SIGTERM.
// - Blocks of other languages, or of none, show output and files, not commands.
//
// The README's places stand for folders of the sandbox:
// - the source folder is a folder whose build/release is the build under test (a link);
// - /srv/bbs, the README's BBS main directory, is a sample BBS made by vexlin-sample-bbs there,
//   and /srv/bbs/vexlin the install prefix in it;
// - HOME is a folder of the sandbox, and ~/dosbox the drive C: of an emulator, holding in RG a
//   sample BBS whose paths have drive letters (C:\RG\DATA\);
// - PATH begins with the install prefix's bin and then a folder of copies of the built programs,
//   so that setup never writes into the build itself.
//
// Lines that cannot run here are skipped by their first word: sudo, apt, apt-get, systemctl,
// journalctl, loginctl and crontab need root or change the system. "./make.sh X" is the package
// check and then "make X", and "make" lines build or test the project, which the test does not do
// to the build it runs from: "make test" and the other targets are skipped, "make install"
// without PREFIX= is skipped (it installs into a system folder), "make install PREFIX=P" installs
// the build as it is ("-o release", as the install test does), and "make demo" runs
// scripts/demo.sh on the build, which is what it does once the build is made.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace std::chrono_literals;

/// One fenced block of the README: its language and its lines with their line numbers.
struct ReadmeBlock {
    std::string language;
    std::vector<std::pair<int, std::string>> lines;
};

/// The fenced blocks of a Markdown text, in order.
std::vector<ReadmeBlock> fencedBlocks(const std::string& text) {
    std::vector<ReadmeBlock> blocks;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.starts_with("```")) {
            if (inside) {
                inside = false;
            } else {
                inside = true;
                blocks.push_back(ReadmeBlock{line.substr(3), {}});
            }
        } else if (inside) {
            blocks.back().lines.emplace_back(number, line);
        }
    }
    return blocks;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return "";
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

/// The words of a line split at blanks.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

/// The commands of a shell block with the number of the line each begins on: continued lines
/// joined, blank and comment lines left out.
std::vector<std::pair<int, std::string>> shellCommands(const ReadmeBlock& block) {
    std::vector<std::pair<int, std::string>> commands;
    std::string pending;
    int start = 0;
    for (const auto& [number, line] : block.lines) {
        if (pending.empty()) {
            start = number;
        }
        if (line.ends_with("\\")) {
            pending += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        const std::string command = trimmed(pending + line);
        pending.clear();
        if (!command.empty() && !command.starts_with("#")) {
            commands.emplace_back(start, command);
        }
    }
    return commands;
}

/// text as one word for bash: in single quotes, each single quote written as '\''.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

/// The first words that mark a line that cannot run here, and why.
const std::vector<std::pair<std::string_view, std::string_view>> skippedCommands = {
    {"sudo", "needs root"},
    {"apt", "installs packages"},
    {"apt-get", "installs packages"},
    {"systemctl", "changes the user's services"},
    {"journalctl", "reads the system's journal"},
    {"loginctl", "changes the system's log-in settings"},
    {"crontab", "changes the user's crontab"},
};

/// True when a directory of $PATH holds name.
bool onPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::error_code error;
        if (!directory.empty() &&
            std::filesystem::is_regular_file(std::filesystem::path(directory) / name, error)) {
            return true;
        }
    }
    return false;
}

/// The build folder of the program under test.
std::string buildFolder() {
    return std::filesystem::path(VEXLIN_BINARY).parent_path().string();
}

/// Copies program into folder under its own name, runnable.
void copyRunnable(const std::string& program, const std::string& folder) {
    const std::filesystem::path target =
        std::filesystem::path(folder) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, target);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec);
}

/// The sandbox that the README's commands run in, and what ran and what was skipped.
class ReadmeCommands : public testing::Test {
protected:
    void SetUp() override {
        if (!onPath("make") || !onPath("cmake")) {
            GTEST_SKIP() << "make or cmake is not on PATH";
        }
        std::filesystem::create_directories(sourceFolder() + "/build");
        std::filesystem::create_directory_symlink(buildFolder(), sourceFolder() + "/build/release");
        std::filesystem::create_directories(dir.file("bin"));
        std::filesystem::create_directories(home());
        copyRunnable(VEXLIN_BINARY, dir.file("bin"));
        copyRunnable(buildFolder() + "/vexlin-view", dir.file("bin"));
        copyRunnable(VEXLIN_AREAS_BINARY, dir.file("bin"));

        const ProgramResult sample =
            runProgram(buildFolder() + "/vexlin-sample-bbs", {bbsFolder()}, dir.path());
        ASSERT_EQ(sample.exitCode, 0) << sample.output;

        // The emulator's BBS, in C:\RG of the drive folder ~/dosbox.
        BbsTree emulated(home() + "/dosbox/RG", BbsPathStyle::DosRelative);
        emulated.system()
            .dataPath("C:\\RG\\DATA\\")
            .listingPath("C:\\RG\\LISTS\\")
            .archiverPath("C:\\RG\\ARCS\\");
        const int utilities = emulated.addArea("Utilities", "UTILS", false, "FILES/UTILS");
        emulated.area(utilities).filePath("C:\\RG\\FILES\\UTILS\\");
        emulated.addEntry(utilities, EntryBytes()
                                         .name("PKZ204G.EXE")
                                         .description("PKZIP 2.04g")
                                         .uploader("Sysop")
                                         .date("02/01/93"));
        // This area keeps its .DIR file beside its files.
        const int games = emulated.addArea("Games", "GAMES", true, "FILES/GAMES");
        emulated.area(games).filePath("C:\\RG\\FILES\\GAMES\\");
        emulated.addEntry(games, EntryBytes()
                                     .name("DOOM19S.ZIP")
                                     .description("Shareware episode")
                                     .uploader("John Smith")
                                     .date("02/02/95"));
        ASSERT_TRUE(emulated.write());
    }

    std::string sourceFolder() const { return dir.file("src"); }
    std::string bbsFolder() const { return dir.file("srv/bbs"); }
    std::string home() const { return dir.file("home"); }

    /// The line with the README's places put in the sandbox.
    std::string inSandbox(std::string line) const {
        const std::string readmeBbs = "/srv/bbs";
        for (std::size_t at = line.find(readmeBbs); at != std::string::npos;
             at = line.find(readmeBbs, at + bbsFolder().size())) {
            line.replace(at, readmeBbs.size(), bbsFolder());
        }
        return line;
    }

    /// The environment of a shell line: the sandbox's HOME, and the installed and the built
    /// programs first in PATH.
    std::vector<std::string> shellEnvironment() const {
        return {"HOME=" + home(),
                "PATH=" + bbsFolder() + "/vexlin/bin:" + dir.file("bin") + ":/usr/bin:/bin"};
    }

    /// What a make line (or "./make.sh", which runs the same after its package check) comes to
    /// here: the line to run instead, or empty with the reason it is skipped in skipReason.
    std::optional<std::string> makeLine(const std::vector<std::string>& words,
                                        std::string& skipReason) const {
        std::vector<std::string> arguments;
        for (std::size_t index = 1; index < words.size() && !words[index].starts_with("#");
             ++index) {
            arguments.push_back(words[index]);
        }
        const auto has = [&](std::string_view word) {
            return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
        };
        const bool prefixGiven =
            std::any_of(arguments.begin(), arguments.end(),
                        [](const std::string& a) { return a.starts_with("PREFIX="); });
        if (has("demo")) {
            return shellQuoted(std::string(VEXLIN_SOURCE_DIR) + "/scripts/demo.sh") +
                   " build/release";
        }
        if (has("install") && prefixGiven) {
            std::string line = "make -C " + shellQuoted(VEXLIN_SOURCE_DIR) + " -o release " +
                               shellQuoted("RELEASE=" + buildFolder());
            for (const std::string& argument : arguments) {
                line += " " + argument;
            }
            return line;
        }
        skipReason =
            has("install") ? "installs into a system folder" : "builds or tests the project";
        return std::nullopt;
    }

    /// Runs a command that watches until it says that it does, then stops it with SIGTERM.
    void runWatcher(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder, const std::vector<EnvironmentEntry>& environment) {
        TerminalRun run(program, arguments, folder, environment);
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(run.waitUntil(
            [&] { return run.output().find(" watching ") != std::string::npos; }, 30s))
            << run.output();
        run.sendSignal(SIGTERM);
        EXPECT_EQ(run.waitForExit(30s), 0) << run.output();
        EXPECT_NE(run.output().find("stopped by SIGTERM"), std::string::npos) << run.output();
    }

    void runShellBlock(const ReadmeBlock& block) {
        std::string folder = sourceFolder();
        for (const auto& [number, command] : shellCommands(block)) {
            SCOPED_TRACE("README.md:" + std::to_string(number) + ": " + command);
            const std::vector<std::string> words = wordsOf(command);
            const auto skipped =
                std::find_if(skippedCommands.begin(), skippedCommands.end(),
                             [&](const auto& entry) { return entry.first == words.front(); });
            if (skipped != skippedCommands.end()) {
                skippedLines.push_back(command + " (" + std::string(skipped->second) + ")");
                continue;
            }
            std::string line = inSandbox(command);
            if (words.front() == "make" || words.front() == "./make.sh") {
                std::string reason;
                const std::optional<std::string> instead = makeLine(words, reason);
                if (!instead) {
                    skippedLines.push_back(command + " (" + reason + ")");
                    continue;
                }
                line = inSandbox(*instead);
            }
            ++linesRun;
            if (words.front() == "cd" && (words.size() == 2 || words[2].starts_with("#"))) {
                std::string target = inSandbox(words[1]);
                if (target == "~" || target.starts_with("~/")) {
                    target = home() + target.substr(1);
                }
                const std::filesystem::path next =
                    (std::filesystem::path(folder) / target).lexically_normal();
                ASSERT_TRUE(std::filesystem::is_directory(next)) << next;
                folder = next.string();
                continue;
            }
            if (std::find(words.begin(), words.end(), "--watch") != words.end()) {
                std::vector<EnvironmentEntry> environment;
                for (const std::string& entry : shellEnvironment()) {
                    const std::size_t equals = entry.find('=');
                    environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
                }
                runWatcher("/bin/bash", {"-o", "pipefail", "-c", "exec " + line}, folder,
                           environment);
                continue;
            }
            const ProgramResult result = runProgram("/bin/bash", {"-o", "pipefail", "-c", line},
                                                    folder, "", shellEnvironment(), 120s);
            EXPECT_EQ(result.exitCode, 0) << "in " << folder << ":\n" << result.output;
        }
    }

    void runCronBlock(const ReadmeBlock& block) {
        for (const auto& [number, text] : block.lines) {
            const std::string line = trimmed(text);
            SCOPED_TRACE("README.md:" + std::to_string(number) + ": " + line);
            const std::size_t equals = line.find('=');
            if (line.empty() || line.starts_with("#") ||
                (equals != std::string::npos && line.find(' ') > equals)) {
                continue;
            }
            // The schedule is five fields, or one that begins with "@".
            const std::size_t fields = line.starts_with("@") ? 1 : 5;
            std::size_t at = 0;
            for (std::size_t field = 0; field < fields; ++field) {
                at = line.find_first_not_of(" \t", at);
                at = at == std::string::npos ? at : line.find_first_of(" \t", at);
            }
            ASSERT_NE(at, std::string::npos) << "no command after the schedule";
            const std::string command = inSandbox(trimmed(line.substr(at)));
            ++linesRun;
            const ProgramResult result =
                runProgram("/bin/sh", {"-c", command}, home(), "",
                           {"HOME=" + home(), "PATH=/usr/bin:/bin", "SHELL=/bin/sh"}, 120s);
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(result.output, "") << "cron would mail it";
        }
    }

    void runUnitBlock(const ReadmeBlock& block) {
        std::string folder = home();
        std::vector<std::string> command;
        for (const auto& [number, text] : block.lines) {
            const std::string line = trimmed(text);
            if (line.starts_with("WorkingDirectory=")) {
                folder = inSandbox(line.substr(line.find('=') + 1));
                if (folder.starts_with("%h")) {
                    folder = home() + folder.substr(2);
                }
            } else if (line.starts_with("ExecStart=")) {
                command = wordsOf(inSandbox(line.substr(line.find('=') + 1)));
            }
        }
        if (command.empty()) {
            return;
        }
        SCOPED_TRACE("the unit's ExecStart in " + folder);
        ++linesRun;
        const std::vector<std::string> arguments(command.begin() + 1, command.end());
        if (std::find(arguments.begin(), arguments.end(), "--watch") != arguments.end()) {
            runWatcher(command.front(), arguments, folder,
                       {{"HOME", home()}, {"PATH", "/usr/bin:/bin"}});
        } else {
            const ProgramResult result = runProgram(command.front(), arguments, folder, "",
                                                    {"HOME=" + home(), "PATH=/usr/bin:/bin"});
            EXPECT_EQ(result.exitCode, 0) << result.output;
        }
    }

    TempDir dir;
    int linesRun = 0;
    std::vector<std::string> skippedLines;
};

TEST_F(ReadmeCommands, EveryCommandRunsAsWritten) {
    const std::vector<ReadmeBlock> blocks =
        fencedBlocks(readFile(std::string(VEXLIN_SOURCE_DIR) + "/README.md"));
    for (const ReadmeBlock& block : blocks) {
        if (block.language == "sh") {
            runShellBlock(block);
        } else if (block.language == "cron") {
            runCronBlock(block);
        } else if (block.language == "ini") {
            runUnitBlock(block);
        }
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(linesRun, 0) << "no command found in README.md";
    std::string skipped;
    for (const std::string& line : skippedLines) {
        skipped += "\n  " + line;
    }
    std::cout << "README commands run: " << linesRun << "; skipped:" << skipped << "\n";
}

} // namespace
} // namespace vexlin

// The built program's exit codes and messages for each way a run can fail before it writes a
// listing, checked in generated BBS folders.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

/// A BBS with two areas, each with one file, and a configured copy of the program.
class StartupErrors : public testing::Test {
protected:
    StartupErrors() : tree(dir.file("bbs")) {
        tree.addArea("First Area", "FIRST");
        tree.addArea("Second Area", "SECOND");
        tree.addEntry(1, EntryBytes().name("ONE.TXT").date("01/02/95").description("one"));
        tree.addEntry(2, EntryBytes().name("TWO.TXT").date("01/02/95").description("two"));
        tree.write();
        program = copyProgram(dir.path(), ConfigBytes::configured());
    }

    ProgramResult run(std::vector<std::string> args) {
        return runProgram(program, std::move(args), tree.root());
    }

    TempDir dir;
    BbsTree tree;
    std::string program;
};

TEST_F(StartupErrors, CommandLinesThatMatchNoCommandGiveTheUsageScreen) {
    const std::vector<std::vector<std::string>> commandLines = {
        {},           {"/A"},         {"/A", "1", "2"}, {"/U", "1"},           {"/NT", "1", "2"},
        {"/NS"},      {"/N", "1"},    {"/ND", "1"},     {"SETUP", "x"},        {"/X", "1"},
        {"/AB", "1"}, {"setupsetup"}, {"A", "1"},       {"/A", "1", "2", "3"},
    };
    const auto before = tree.snapshot();
    for (const auto& args : commandLines) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramResult result = run(args);
        EXPECT_EQ(result.exitCode, 99);
        // The output is no terminal: the screen's rows as plain lines.
        EXPECT_NE(result.output.find("Syntax Error!\r\nValid commands are:"), std::string::npos)
            << result.output;
    }
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_F(StartupErrors, RunsThatEndBeforeTakingTheDataLockLeaveAnotherRunsWorkDirectory) {
    // The work directory of a run that is going on, as a cron run has it while this one is typed.
    const std::string work = tree.dataDir() + "/VX.$$$";
    std::filesystem::create_directory(work);
    writeFile(work + "/FILE_ID.DIZ", "Another run's description\r\n");
    const std::vector<std::pair<std::vector<std::string>, int>> runs = {
        {{"/A"}, 99}, {{"/X", "1"}, 99}, {{"/U", "1"}, 99}, {{"SETUP", "x"}, 99}};
    for (const auto& [args, exitCode] : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run(args).exitCode, exitCode);
        EXPECT_EQ(readFile(work + "/FILE_ID.DIZ"), "Another run's description\r\n");
    }
}

TEST_F(StartupErrors, MissingRenegadeDatIsReportedBeforeTheKeywordIsLookedAt) {
    std::filesystem::remove(tree.root() + "/RENEGADE.DAT");
    const std::vector<std::vector<std::string>> commandLines = {
        {"/A", "1"}, {"/X"}, {"/A", "1", "2", "3"}, {"SETUP"}};
    for (const auto& args : commandLines) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramResult result = run(args);
        EXPECT_EQ(result.exitCode, 98);
        EXPECT_NE(withoutControlSequences(result.output)
                      .find("Read Error - Cannot Find RENEGADE.DAT - Program Aborted"),
                  std::string::npos);
    }
    // The usage screen comes first when there is no argument at all.
    EXPECT_EQ(run({}).exitCode, 99);
}

TEST_F(StartupErrors, EachMissingBbsFileHasItsKind) {
    struct Case {
        std::string removed;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"DATA/EXTENDED.DAT",
         {"/A", "1"},
         92,
         "Read Error - Cannot Find EXTENDED.DAT - Program Aborted"},
        {"DATA/FBASES.DAT",
         {"/A", "1"},
         96,
         "Read Error - Cannot Find FBASES.DAT - Program Aborted"},
        {"DATA/SECOND.DIR",
         {"/a", "2"},
         94,
         "Read Error - Cannot Find SECOND.DIR - Program Aborted"},
        {"DATA/EXTENDED.DAT",
         {"/u", "1", "one.txt"},
         92,
         "Read Error - Cannot Find EXTENDED.DAT - Program Aborted"},
        {"DATA/FBASES.DAT",
         {"/NT", "1"},
         96,
         "Read Error - Cannot Find FBASES.DAT - Program Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed + " " + testing::PrintToString(c.args));
        tree.write();
        // "/NT" appends to an existing listing.
        writeFile(tree.listingFile("LIST.1"), "");
        std::filesystem::remove(tree.root() + "/" + c.removed);
        const auto before = tree.snapshot();
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(withoutControlSequences(result.output).find(c.message), std::string::npos)
            << withoutControlSequences(result.output);
        EXPECT_EQ(tree.snapshot(), before);
        // The work directory made by the command is gone again.
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
    }
}

TEST_F(StartupErrors, AreaNumbersOutsideFbasesDatGiveKind91) {
    for (const std::string area : {"0", "-1", "3", "abc", "4294967297", "$FFFFFFFF", "99999"}) {
        SCOPED_TRACE(area);
        const ProgramResult result = run({"/A", area});
        EXPECT_EQ(result.exitCode, 91);
        EXPECT_NE(withoutControlSequences(result.output)
                      .find("Read Error - Cannot Find the specified Area! - Program Aborted"),
                  std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
    }
}

TEST_F(StartupErrors, EmptyDirBaseNameIsNamedAsSuch) {
    tree.area(2).dirBase("");
    tree.write();
    const ProgramResult result = run({"/A", "2"});
    EXPECT_EQ(result.exitCode, 94);
    EXPECT_NE(withoutControlSequences(result.output)
                  .find("Read Error - Cannot Find .DIR - Program Aborted"),
              std::string::npos);
}

TEST_F(StartupErrors, UnconfiguredProgramTouchesNothing) {
    std::filesystem::create_directories(dir.file("plain"));
    const std::string unconfigured = copyProgram(dir.file("plain"));
    const auto before = listFiles(tree.root());
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/A", "1"}, {"/N", "1", "01/01/95"}, {"/NT", "1"}, {"/NS", "1"}, {"/ND", "1", "3"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramResult result = runProgram(unconfigured, args, tree.root());
        EXPECT_EQ(result.exitCode, 93);
        EXPECT_NE(withoutControlSequences(result.output)
                      .find("Error!! - You must configure Vexlin before using it!! - "
                            "Program Aborted"),
                  std::string::npos);
        EXPECT_EQ(listFiles(tree.root()), before);
    }
}

} // namespace
} // namespace vexlin

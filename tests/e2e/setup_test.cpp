// Runs "SETUP" in the built program (on a copy, so the build's own settings stay as built) with
// the keys on standard input, and looks at the bytes the copy holds afterwards.

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "support/setup_blocks.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// Settings unlike the setup defaults, so a run that showed or kept them would be seen.
ConfigBytes earlierSettings() {
    return ConfigBytes::configured()
        .outputName("OLDLIST")
        .includeUploader(0)
        .externalHeader(1)
        .headerFileName("OLD.HDR")
        .color(3, "12");
}

/// A directory with a RENEGADE.DAT (which start-up reads before the setup) and a program copy
/// holding the earlier settings.
class SetupCommand : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("RENEGADE.DAT"), SystemBytes().dataPath("DATA\\").bytes());
        program = copyProgram(dir.path(), earlierSettings());
        before = readFile(program);
        blockOffset = configBlockOffset(program);
        ASSERT_NE(blockOffset, 0u);
        ASSERT_LE(blockOffset + 186, before.size());
    }

    ProgramResult runSetup(const std::string& keys) {
        return runProgram(program, {"SETUP"}, dir.path(), keys);
    }

    /// Checks that the copy holds expectedBlock at the block's place and is otherwise unchanged.
    void expectStoredBlock(const std::string& expectedBlock) {
        const std::string after = readFile(program);
        ASSERT_EQ(after.size(), before.size());
        const auto offset = static_cast<std::size_t>(blockOffset);
        EXPECT_EQ(after.substr(offset, 186), expectedBlock);
        EXPECT_TRUE(after.compare(0, offset, before, 0, offset) == 0)
            << "bytes before the block changed";
        EXPECT_TRUE(after.compare(offset + 186, std::string::npos, before, offset + 186) == 0)
            << "bytes after the block changed";
    }

    TempDir dir;
    std::string program;
    std::string before;
    std::uint64_t blockOffset = 0;
};

TEST_F(SetupCommand, StoresExactlyTheValuesOfTheRunIntoTheProgramFile) {
    struct Case {
        std::string keys;
        std::vector<std::pair<std::size_t, std::string>> patches;
    };
    const Case cases[] = {
        {"q", {}},
        {typed({"a", "name\n", "q"}), {{0, "\x04"s + "NAME"}}},
        // The end of the input ends the setup as Q does, keeping what was typed.
        {"", {}},
        {typed({"3", "9\n"}), {{168, "\x02"s + "09"}}},
        {typed({"a", "name"}), {{0, "\x04"s + "NAME"}}},
        {typed(
             {"c", "e", "intro.ans\n", "b", "n", "1", "14\n", "8", "15\n", "a", "bbs list\n", "Q"}),
         {{0, "\x08"s + "BBS LIST"},
          {80, "\x00"s},
          {81, "\x01"s},
          {82, "\x09"s + "INTRO.ANS"},
          {162, "\x02"s + "14"},
          {183, "\x02"s + "15"}}},
        // One item per line, from a file written on DOS: the line ends between the items only
        // end lines, and a CR at the end of a name is dropped.
        {typed({"aFILES\r\n", "bn\r\n", "ceintro.ans\r\n", "27\r\n", "q\r\n"}),
         {{0, "\x05"s + "FILES"}, {80, "\x00"s}, {81, "\x01"s}, {82, "\x09"s + "INTRO.ANS"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
        // Each case starts from the copy as it was made.
        writeFile(program, before);
        const ProgramResult result = runSetup(c.keys);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("Thank You for using Vexlin! v1.3"), std::string::npos)
            << result.output;
        expectStoredBlock(setupBlockWith(c.patches));
    }
}

TEST_F(SetupCommand, ScriptKeysThatDoNotFitAreRefusedWithTheirLineAndNothingIsStored) {
    struct Case {
        std::string keys;
        std::string detail;
    };
    const Case cases[] = {
        // A stray line end after "a": the name would be empty and the rest menu keys.
        {typed({"a\n", "FILES\n", "q"}), "line 1: the output name is empty"},
        {typed({"aFILES\n", "4\n", "12\n", "q"}),
         "line 2: the colour code \"\" of item 4 is not 01 to 15"},
        {typed({"114\n", "b\n", "n"}), "line 2: \"\\n\" is no answer to the Y/N prompt of item B"},
        // A code that is not two digits, whatever number it would read as.
        {typed({"8", "$f\n", "q"}), "line 1: the colour code \"$f\" of item 8 is not 01 to 15"},
        // A cursor key is read whole, as one ESC, which is no menu key; so is a name's letter
        // that a stray line end put at the menu, and the input's end does not save the rest.
        {typed({"\x1b[A", "q"}), "line 1: \"\\x1B\" is no menu key (1-8, A, B, C, Q or ?)"},
        {typed({"bn\n", "\n", "a", "\n", "NAME\n"}), "line 3: the output name is empty"},
        {typed({"aNEW\n", "NAME"}), "line 2: \"N\" is no menu key (1-8, A, B, C, Q or ?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
        writeFile(program, before);
        const ProgramResult result = runSetup(c.keys);
        EXPECT_EQ(result.exitCode, 99) << result.output;
        EXPECT_NE(result.output.find("vexlin SETUP: " + c.detail + "; nothing was stored\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Thank You for using"), std::string::npos) << result.output;
        EXPECT_TRUE(readFile(program) == before) << "the program file changed";
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"RENEGADE.DAT", "vexlin"}));
    }
}

TEST_F(SetupCommand, AnEmptiedOutputNameStopsTheListingCommandsOfTheNextRun) {
    // Typed at a terminal: from a script an empty name is refused.
    TerminalRun run(program, {"SETUP"}, dir.path());
    ASSERT_TRUE(run.started());
    for (const std::string_view keys : {"a", "\r", "q"}) {
        ASSERT_TRUE(run.waitForText(keys == "\r" ? "Enter new Output filename :"
                                                 : "Press the key of the item to change"))
            << run.screenText();
        // Typed once the program waits in its key-reading mode, not echoed ahead of it.
        run.waitUntil([] { return false; }, std::chrono::milliseconds(200));
        run.type(keys);
    }
    ASSERT_EQ(run.waitForExit(), 0) << run.screenText();
    // Only the length byte changes; the old characters stay behind it.
    expectStoredBlock(setupBlockWith({{0, "\x00"s + "LIST"}}));

    const ProgramResult listing = runProgram(program, {"/A", "1"}, dir.path());
    EXPECT_EQ(listing.exitCode, 93) << listing.output;
    EXPECT_NE(listing.output.find("You must configure Vexlin before using it!! "),
              std::string::npos)
        << listing.output;
}

TEST_F(SetupCommand, TheNextListingRunUsesTheStoredNameAndColours) {
    BbsTree tree(dir.path());
    const int area = tree.addArea("Setup Area", "SETUPA");
    tree.addEntry(area, EntryBytes().name("FOO.ZIP").points(5).date("03/04/95").description("x"));
    ASSERT_TRUE(tree.write());

    const ProgramResult setup = runSetup(typed({"a", "mine\n", "4", "12\n", "q"}));
    ASSERT_EQ(setup.exitCode, 0) << setup.output;

    const ProgramResult listing = runProgram(program, {"/A", "1"}, dir.path());
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    const std::string text = readFile(tree.listingFile("MINE.1"));
    EXPECT_NE(text.find("|12FOO     .ZIP"), std::string::npos) << text;
}

TEST_F(SetupCommand, AStoredCodeThatIsNotTwoDigitsIsWrittenAs07IntoTheListing) {
    // Codes that a number reader would take as colours, but that no BBS reads behind "|".
    ConfigBytes config = ConfigBytes::configured().outputName("CODES");
    const char* const codes[8] = {" 9", "+5", "$A", "7", "1 ", "16", "$c", "-1"};
    for (int item = 1; item <= 8; ++item) {
        config.color(item, codes[item - 1]);
    }
    writeConfigBlock(program, config.bytes());
    BbsTree tree(dir.path());
    const int area = tree.addArea("Codes", "CODES");
    tree.addEntry(area, EntryBytes()
                            .name("FOO.TXT")
                            .points(5)
                            .date("03/04/95")
                            .description("Text file")
                            .uploader("SYSOP"));
    ASSERT_TRUE(tree.write());

    const ProgramResult listing = runProgram(program, {"/A", "1"}, dir.path());
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_EQ(readFile(tree.listingFile("CODES.1")),
              std::string(28, ' ') + "\r\n" + "|07Area: Codes #1\r\n" + "\r\n" +
                  "|07  FILENAME     FPs     DATE                        DESCRIPTION\r\n" + "|07" +
                  std::string(78, '\xC4') + "\r\n" +
                  "|07FOO     .TXT      |075  |0703/04/95  |07Text file\r\n" +
                  std::string(33, ' ') + "|07U\\L by SYSOP on 03/04/95\r\n");
}

TEST_F(SetupCommand, AStoreThatCannotBeWrittenIsReportedAndLeavesTheFileAsItWas) {
    // A file-size limit below the program's size stops the copy that replaces the program file,
    // even for root.
    BackgroundOptions options;
    options.maxFileBytes = 1;
    options.stdinBytes = typed({"a", "name\n", "q"});
    BackgroundRun run(program, {"SETUP"}, dir.path(), options);
    const BackgroundResult result = run.wait();
    const std::string output = withoutControlSequences(result.output);
    EXPECT_EQ(result.exitCode, 81) << output;
    EXPECT_NE(output.find("Cannot Store Settings in "), std::string::npos) << output;
    const std::string canonicalPath = std::filesystem::canonical(program).string();
    EXPECT_NE(output.find(canonicalPath + ": File too large"), std::string::npos) << output;
    EXPECT_NE(output.find("Settings NOT saved!"), std::string::npos) << output;
    EXPECT_EQ(output.find("Thank You for using"), std::string::npos) << output;
    EXPECT_TRUE(readFile(program) == before) << "the program file changed";
    EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"RENEGADE.DAT", "vexlin"}));
}

} // namespace
} // namespace vexlin

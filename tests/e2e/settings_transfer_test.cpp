// vexlin-areas --settings: the settings of a vexlin program file as the setup keys that store
// them, which piped into "vexlin SETUP" of another program give it the same 186 bytes, and as a
// table; the messages for a program whose settings cannot be given as keys.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/setup_blocks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// A BBS main directory (setup needs its RENEGADE.DAT) and a place for program copies.
class SettingsTransfer : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("RENEGADE.DAT"), SystemBytes().dataPath("DATA\\").bytes());
    }

    /// A fresh copy of the built vexlin in a folder of its own, under name.
    std::string programIn(const std::string& name) {
        std::filesystem::create_directories(dir.file(name));
        return copyProgram(dir.file(name));
    }
    ProgramResult setup(const std::string& program, const std::string& keys) {
        return runProgram(program, {"SETUP"}, dir.path(), keys);
    }
    ProgramResult settingsOf(const std::string& program, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--settings", "--vexlin", program};
        args.insert(args.end(), extra.begin(), extra.end());
        // Anywhere: the settings need no BBS.
        return runProgram(VEXLIN_AREAS_BINARY, args, "/");
    }

    TempDir dir;
};

TEST_F(SettingsTransfer, PrintedKeysGiveAFreshProgramTheSameBlockByteForByte) {
    const std::string long79(79, 'N');
    const std::vector<std::string> firstKeys = {
        "q",
        typed({"aFILES\n", "414\n", "bn", "q"}),
        // Earlier values leave their characters behind shorter later ones, in both names.
        typed({"alonger name\n", "ax\n", "ceintro.ans\n", "cd", "312\n", "809\n", "81\n"}),
        typed({"ceold header.ans\n", "ceh\n", "a" + long79 + "\n", "aab\n"}),
        // Code page 437 letters, typed as UTF-8; an empty external header name.
        typed({"acaf\xC3\xA9\n",
               "ceh\xC3\xA9"
               "der.ans\n",
               "115\n", "bY", "ce\n"}),
        typed({"a" + long79 + "\n", "ce" + long79 + "\n", "715\n", "613\n"}),
    };
    for (const std::string& keys : firstKeys) {
        SCOPED_TRACE(testing::Message() << "first keys \"" << keys << "\"");
        const std::string from = programIn("from");
        const std::string to = programIn("to");
        ASSERT_EQ(setup(from, keys).exitCode, 0);

        const ProgramResult printed = settingsOf(from);
        ASSERT_EQ(printed.exitCode, 0) << printed.output;
        const ProgramResult copied = setup(to, printed.output);
        ASSERT_EQ(copied.exitCode, 0) << printed.output << copied.output;
        EXPECT_EQ(readConfigBlock(to), readConfigBlock(from)) << printed.output;
        EXPECT_EQ(readConfigBlock(to).size(), 186u);
    }
}

TEST_F(SettingsTransfer, KeysSetEveryValueOneItemALineAndTheTableNamesThem) {
    // Not written by setup: zero bytes behind the names, which keys never give, so none are
    // typed for them.
    const std::string program = copyProgram(dir.path(), ConfigBytes::configured()
                                                            .outputName("CAF\x82")
                                                            .includeUploader(0)
                                                            .externalHeader(1)
                                                            .headerFileName("HDR.ANS")
                                                            .color(3, "12"));
    const ProgramResult keys = settingsOf(program);
    EXPECT_EQ(keys.exitCode, 0) << keys.output;
    EXPECT_EQ(keys.output,
              "ACAF\xC3\xA9\nBN\nCEHDR.ANS\n101\n202\n312\n404\n505\n606\n707\n808\nQ\n");

    const ProgramResult table = settingsOf(program, {"--table"});
    EXPECT_EQ(table.exitCode, 0) << table.output;
    EXPECT_EQ(table.output, "(1) Area Name Color                : 01 Blue\n"
                            "(2) Header Text Color              : 02 Green\n"
                            "(3) Header Line Color              : 12 HiRed\n"
                            "(4) Filename Color                 : 04 Red\n"
                            "(5) Filepoints Color               : 05 Magenta\n"
                            "(6) File Date Color                : 06 Yellow\n"
                            "(7) File Description Color         : 07 White\n"
                            "(8) Uploader Name & Ul date color  : 08 HiBlack\n"
                            "(A) Output Filename                : CAF\xC3\xA9\n"
                            "(B) Include Uploaded By Field?     : NO\n"
                            "(C) Listing Header                 : External (HDR.ANS)\n");
}

TEST_F(SettingsTransfer, SettingsThatSetupDoesNotStoreAreNotPrintedAsKeys) {
    struct Case {
        ConfigBytes block;
        std::string message;
    };
    const Case cases[] = {
        {ConfigBytes(), "is not configured: run vexlin SETUP in the BBS directory"},
        {ConfigBytes::configured().outputName(""),
         "are not what setup stores: the output name is empty"},
        {ConfigBytes::configured().color(5, "16"),
         "are not what setup stores: colour 5 is not a code from 01 to 15"},
        {ConfigBytes::configured().color(2, "7"),
         "are not what setup stores: colour 2 is not a code from 01 to 15"},
        {ConfigBytes::configured().includeUploader(2),
         "are not what setup stores: the uploader line byte is 2, not 0 or 1"},
        {ConfigBytes::configured().headerFileName("OLD.HDR"),
         "are not what setup stores: the header file name is set with the internal header"},
        {ConfigBytes::configured().outputName("list"),
         "are not what setup stores: the output name holds \"l\", which setup does not store"},
        {ConfigBytes::configured().externalHeader(1).headerFileName("A\x01"),
         "are not what setup stores: the header file name holds \"\\x01\", which setup does not "
         "store"},
    };
    const std::string program = copyProgram(dir.path());
    const std::string shown = std::filesystem::canonical(program).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeConfigBlock(program, c.block.bytes());
        const ProgramResult result = settingsOf(program);
        EXPECT_EQ(result.exitCode, 1);
        const std::string subject =
            c.message.starts_with("is not") ? shown + " " : "the settings in " + shown + " ";
        EXPECT_EQ(result.output, "vexlin-areas: " + subject + c.message + "\n");
    }

    // A file that is no vexlin has no settings to show.
    const std::string script = dir.file("script/vexlin");
    std::filesystem::create_directories(dir.file("script"));
    writeFile(script, "#!/bin/sh\necho vexlin\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const ProgramResult other = settingsOf(script);
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.output, "vexlin-areas: cannot read the settings in " +
                                std::filesystem::canonical(script).string() +
                                ": not a vexlin program file\n");
}

} // namespace
} // namespace vexlin

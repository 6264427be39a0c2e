// Setup keys from a pipe or a file: a key that does not fit the menu or the prompt where it comes
// ends the setup with 99 before anything is stored, naming its line; keys that fit are taken as
// at a terminal. (The fake's Enter is CR, so its lines end with CR here.)

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "setup/setup_screen.h"
#include "support/fakes.h"
#include "support/run_to_end.h"
#include "support/setup_blocks.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// A setup run on fakes whose keys come from a script.
class ScriptedSetup {
public:
    explicit ScriptedSetup(std::string_view keys) {
        fakes.console.setReadsFromTerminal(false);
        fakes.console.queueKeys(keys);
    }
    /// Runs setup to the end of the run as the program does; the exit code.
    int run() {
        return runToEnd(context, [&] { runSetup(context); });
    }

    FakePlatform fakes;
    ConfigBlock block;
    RunContext context{fakes.platform(), block};
};

TEST(ScriptedSetup, AKeyThatDoesNotFitWhereItComesIsRefusedWithItsLineAndNothingIsStored) {
    struct Case {
        std::string keys;
        std::string detail;
    };
    const std::string tooLong(80, 'X');
    const Case cases[] = {
        // A stray line end after the key: the name is the empty rest of line 1.
        {typed({"a", "\r", "FILES\r", "q"}), "line 1: the output name is empty"},
        {typed({"a", tooLong, "\r", "q"}),
         "line 1: the output name \"" + tooLong + "\" is longer than 79 characters"},
        {typed({"1", "\r", "14\r", "q"}), "line 1: the colour code \"\" of item 1 is not 01 to 15"},
        {typed({"bn\r", "4", "16\r", "q"}),
         "line 2: the colour code \"16\" of item 4 is not 01 to 15"},
        {typed({"8", "0\r"}), "line 1: the colour code \"0\" of item 8 is not 01 to 15"},
        {typed({"3", "123\r"}), "line 1: the colour code \"123\" of item 3 is not 01 to 15"},
        {typed({"3", " 9\r"}), "line 1: the colour code \" 9\" of item 3 is not 01 to 15"},
        {typed({"3", "$c\r"}), "line 1: the colour code \"$c\" of item 3 is not 01 to 15"},
        {typed({"aFILES\r", "b", "\r", "n"}),
         "line 2: \"\\r\" is no answer to the Y/N prompt of item B"},
        {typed({"b", "x"}), "line 1: \"x\" is no answer to the Y/N prompt of item B"},
        {typed({"c", "\x1b"}), "line 1: \"\\x1B\" is no answer to the D/E prompt of item C"},
        {typed({"c", "e", tooLong, "\r"}),
         "line 1: the header file name \"" + tooLong + "\" is longer than 79 characters"},
        {typed({"114\r", "\r", "z"}), "line 3: \"z\" is no menu key (1-8, A, B, C, Q or ?)"},
        {typed({"0"}), "line 1: \"0\" is no menu key (1-8, A, B, C, Q or ?)"},
        {typed({" q"}), "line 1: \" \" is no menu key (1-8, A, B, C, Q or ?)"},
        {typed({"\x1b", "q"}), "line 1: \"\\x1B\" is no menu key (1-8, A, B, C, Q or ?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << transcriptBytes(c.keys) << "\"");
        ScriptedSetup setup(c.keys);
        EXPECT_EQ(setup.run(), 99);
        EXPECT_TRUE(setup.fakes.programFile.storedBlocks().empty());
        EXPECT_EQ(setup.fakes.console.diagnostics(),
                  std::vector<std::string>{"vexlin SETUP: " + c.detail + "; nothing was stored"});
        const std::string screen = setup.fakes.console.screenText();
        // The screen says it too, from where setup's cursor stood, the detail on a line (or
        // more) of its own.
        const std::string lineWord = c.detail.substr(0, c.detail.find(':') + 1);
        EXPECT_NE(screen.find("Input Error - Setup Key Refused - Settings NOT saved!\n" + lineWord),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("Thank You"), std::string::npos) << screen;
        // The usage screen of a command-line syntax error is not shown.
        EXPECT_EQ(screen.find("Syntax Error!"), std::string::npos) << screen;
    }
}

TEST(ScriptedSetup, KeysThatFitAreStoredAndALineEndAtTheMenuOnlyEndsALine) {
    struct Case {
        std::string keys;
        std::vector<std::pair<std::size_t, std::string>> patches;
    };
    const Case cases[] = {
        // One item per line, as vexlin-areas --settings prints them.
        {typed({"aFILES\r", "BN\r", "CEhdr.ans\r", "47\r", "815\r", "?x", "Q\r"}),
         {{0, "\x05"s + "FILES"},
          {80, "\x00"s},
          {81, "\x01"s},
          {82, "\x07"s + "HDR.ANS"},
          {171, "\x02"s + "07"},
          {183, "\x02"s + "15"}}},
        // Line feeds end lines too; an empty header file name is one that setup allows.
        {typed({"\n", "by\n", "ce\r", "\r\n", "cd"}), {}},
        // The input ends before Q: what was typed is stored.
        {typed({"a", "x"}), {{0, "\x01"s + "X"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << transcriptBytes(c.keys) << "\"");
        ScriptedSetup setup(c.keys);
        EXPECT_EQ(setup.run(), 0);
        EXPECT_TRUE(setup.fakes.console.diagnostics().empty());
        ASSERT_EQ(setup.fakes.programFile.storedBlocks().size(), 1u);
        const std::vector<std::uint8_t>& stored = setup.fakes.programFile.storedBlocks().front();
        EXPECT_EQ(std::string(stored.begin(), stored.end()), setupBlockWith(c.patches));
    }
}

} // namespace
} // namespace vexlin

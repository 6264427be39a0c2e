// Every way a run of the built program can fail, with its output on a pipe: the screen's rows as
// plain lines with the detail line below them, and on the standard error the message and its
// detail, which names the file, the argument or the next step.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

/// True when text holds an escape byte or another control byte but CR and LF.
bool holdsControlBytes(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\r' && c != '\n') {
            return true;
        }
    }
    return false;
}

/// A BBS with two areas of one file each, area 1 with its listing, and a configured program.
struct DetailBbs {
    DetailBbs() {
        tree.addArea("First Area", "FIRST");
        tree.addArea("Second Area", "SECOND");
        tree.addEntry(1, EntryBytes().name("ONE.TXT").date("01/02/95").description("one"));
        tree.addEntry(2, EntryBytes().name("TWO.TXT").date("01/02/95").description("two"));
        EXPECT_TRUE(tree.write());
        EXPECT_EQ(runProgram(program, {"/A", "1"}, tree.root()).exitCode, 0);
    }
    TempDir dir;
    BbsTree tree{dir.file("bbs")};
    std::string program = copyProgram(dir.path(), ConfigBytes::configured());
};

TEST(RunDetails, EveryWayARunFailsNamesWhatFailedBelowTheScreenAndOnStandardError) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(DetailBbs&)> prepare;
        int exitCode;
        /// The detail line; {root} stands for the BBS's folder, {program} for the program.
        std::string detail;
    };
    const Case cases[] = {
        {"a command line that fits no command",
         {"/X", "1"},
         nullptr,
         99,
         "\"/X 1\" is none of the commands, or not with that many words"},
        {"no command at all", {}, nullptr, 99, "no command was given"},
        {"a date that is no date",
         {"/N", "1", "13/45/99"},
         nullptr,
         99,
         "argument 3 \"13/45/99\" is no date MM/DD/YY or MM/DD/YYYY from 01/01/1980 to "
         "12/31/2079"},
        {"an area text that is no number",
         {"/NS", "x"},
         nullptr,
         99,
         "argument 2 \"x\" is no area number"},
        {"no settings",
         {"/A", "1"},
         [](DetailBbs& b) { writeConfigBlock(b.program, ConfigBytes().bytes()); },
         93,
         "{program} has no settings yet: run vexlin SETUP in the BBS's main directory"},
        {"no RENEGADE.DAT",
         {"/A", "1"},
         [](DetailBbs& b) { std::filesystem::remove(b.tree.root() + "/RENEGADE.DAT"); },
         98,
         "{root}/RENEGADE.DAT: No such file or directory"},
        {"no FBASES.DAT",
         {"/A", "1"},
         [](DetailBbs& b) { std::filesystem::remove(b.tree.dataDir() + "/FBASES.DAT"); },
         96,
         "{root}/DATA/FBASES.DAT: No such file or directory"},
        {"no EXTENDED.DAT",
         {"/A", "1"},
         [](DetailBbs& b) { std::filesystem::remove(b.tree.dataDir() + "/EXTENDED.DAT"); },
         92,
         "{root}/DATA/EXTENDED.DAT: No such file or directory"},
        {"an area out of range",
         {"/A", "7"},
         nullptr,
         91,
         "area 7 is not in {root}/DATA/FBASES.DAT, which has 2 areas (1 to 2)"},
        {"no .DIR file",
         {"/A", "1"},
         [](DetailBbs& b) { std::filesystem::remove(b.tree.dirFile(1)); },
         94,
         "{root}/DATA/FIRST.DIR: No such file or directory"},
        {"no listing yet to add to",
         {"/NS", "2"},
         nullptr,
         90,
         "{root}/LISTS/LIST.2: No such file or directory; run vexlin /A 2 first"},
        {"a file not in the area",
         {"/U", "1", "NOPE.ZIP"},
         nullptr,
         1,
         "NOPE.ZIP is not among the 1 records of {root}/DATA/FIRST.DIR"},
        {"a file at the work directory's name",
         {"/A", "1"},
         [](DetailBbs& b) { writeFile(b.tree.dataDir() + "/VX.$$$", "x"); },
         97,
         "{root}/DATA/VX.$$$: something that is no folder stands at its name; remove it"},
        {"no listing folder",
         {"/A", "2"},
         [](DetailBbs& b) { std::filesystem::remove_all(b.tree.listingDir()); },
         80,
         "{root}/LISTS/LIST.2: No such file or directory"},
        {"a folder at the sort's temporary name",
         {"/U", "1", "ONE.TXT"},
         [](DetailBbs& b) { std::filesystem::create_directories(b.tree.listingFile("1.TMP")); },
         89,
         "{root}/LISTS/1.TMP: File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetailBbs bbs;
        if (c.prepare) {
            c.prepare(bbs);
        }
        std::string detail = c.detail;
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"{root}", bbs.tree.root()},
              {"{program}", bbs.program}}) {
            if (const std::size_t at = detail.find(mark); at != std::string::npos) {
                detail.replace(at, mark.size(), value);
            }
        }
        const ProgramResult result = runProgram(bbs.program, c.args, bbs.tree.root());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_FALSE(holdsControlBytes(result.output)) << result.output;
        // Below the screen's rows on standard output, and on standard error after the message.
        EXPECT_NE(result.output.find("\r\n" + detail + "\r\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("vexlin: " + detail + "\n"), std::string::npos)
            << result.output;
    }
}

} // namespace
} // namespace vexlin

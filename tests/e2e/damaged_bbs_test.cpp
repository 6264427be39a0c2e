// "/A", "/U" and "/N" run as the built program over damaged BBS files: cut records, length
// bytes above their field's room, record numbers far outside their files, control bytes in the
// fields. Every run ends with its documented kind or completes, is never ended by a signal or
// a sanitizer, and leaves the BBS's own files as they were.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

const std::string indent31(31, ' ');
const std::string indent33(33, ' ');

/// The entry of a file without extended lines, with ConfigBytes::configured() colours and one
/// file point.
std::string entryOf(const std::string& storedName, const std::string& date,
                    const std::string& descriptionLine, const std::string& uploader) {
    return "|04" + storedName + "      |051  |06" + date + "  |07" + descriptionLine + "\r\n" +
           indent33 + "|08U\\L by " + uploader + " on " + date + "\r\n";
}

const std::string good1Entry = entryOf("GOOD1   .TXT", "01/01/95", "First good file", "SYSOP");
const std::string good2Entry = entryOf("GOOD2   .TXT", "06/06/95", "Second good file", "SYSOP");

/// The entry of a file that has only a name and a description.
std::string bareEntry(const std::string& storedName, const std::string& descriptionLine) {
    return "|04" + storedName + "      |050  |06  |07" + descriptionLine + "\r\n" + indent33 +
           "|08U\\L by  on \r\n";
}

/// The first file of the area: one file point, uploaded on 01/01/95.
EntryBytes good1() {
    return EntryBytes()
        .name("GOOD1.TXT")
        .points(1)
        .date("01/01/95")
        .description("First good file")
        .uploader("SYSOP");
}

/// The last file of the area: one file point, uploaded on 06/06/95.
EntryBytes good2() {
    return EntryBytes()
        .name("GOOD2.TXT")
        .points(1)
        .date("06/06/95")
        .description("Second good file")
        .uploader("SYSOP");
}

/// Area 1, "Damage", whose .DIR file holds GOOD1.TXT, then the records of middle, then
/// GOOD2.TXT.
void damageArea(BbsTree& tree, const std::vector<EntryBytes>& middle) {
    tree.addArea("Damage", "DAMAGE");
    tree.addEntry(1, good1());
    for (const EntryBytes& entry : middle) {
        tree.addEntry(1, entry);
    }
    tree.addEntry(1, good2());
}

/// One kind of damage and the exit codes of the three commands over it.
struct DamageCase {
    std::string label;
    /// Lays out the BBS before it is written.
    std::function<void(BbsTree&)> build;
    /// Damages the written files (may be empty).
    std::function<void(BbsTree&)> damage;
    int exitCreate = 0; ///< "/A AREA"
    int exitAdd = 0;    ///< "/U AREA GOOD2.TXT"
    int exitSince = 0;  ///< "/N AREA 01/01/95"
    /// The area argument of the three commands.
    std::string areaText = "1";
    /// The listing that "/A" writes; not looked at when empty.
    std::string created = {};
};

/// A configured program copy and a folder for one BBS at a time.
class DamagedBbs : public testing::Test {
protected:
    DamagedBbs() { program = copyProgram(programDir.path(), ConfigBytes::configured()); }

    /// Runs program with args in tree's root over freshly written, damaged files and checks that
    /// it ends with exitCode, was not ended by a signal or a sanitizer, and changed nothing but
    /// the listing, and that only when it succeeded.
    void runOver(const DamageCase& c, const std::vector<std::string>& args, int exitCode) {
        SCOPED_TRACE(testing::PrintToString(args));
        removeTree(root());
        BbsTree tree(root());
        c.build(tree);
        EXPECT_TRUE(tree.write());
        // Every command finds a listing of the area already there.
        const std::string listing = tree.listingFile("LIST." + c.areaText);
        writeFile(listing, numberedColorHeader("Area: Damage #1") + good1Entry);
        if (c.damage) {
            c.damage(tree);
        }
        const auto before = snapshotTree(root());

        BackgroundRun run(program, args, root());
        const BackgroundResult result = run.wait(std::chrono::seconds(30));
        EXPECT_EQ(result.exitCode, exitCode) << withoutControlSequences(result.output);
        EXPECT_EQ(result.signal, 0);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        // The BBS's files as they were; no work directory, no temporary file, nothing new but
        // the listing, and the old listing kept by a run that did not succeed.
        auto after = snapshotTree(root());
        auto expected = before;
        if (exitCode == 0) {
            after.erase(listing.substr(root().size() + 1));
            expected.erase(listing.substr(root().size() + 1));
        }
        EXPECT_EQ(after, expected);
        if (args.front() == "/A" && !c.created.empty()) {
            EXPECT_EQ(tryReadFile(listing).value_or("<no listing>"), c.created);
        }
    }

    std::string root() const { return dir.file("bbs"); }

    TempDir programDir;
    TempDir dir;
    std::string program;
};

TEST_F(DamagedBbs, EveryCommandEndsWithItsKindAndLeavesTheBbsFilesAlone) {
    const auto plainArea = [](BbsTree& tree) { damageArea(tree, {}); };
    const auto withMiddle = [](std::vector<EntryBytes> middle) {
        return [middle](BbsTree& tree) { damageArea(tree, middle); };
    };
    const auto replaceFile = [](std::string relativePath, std::string bytes) {
        return [relativePath, bytes](BbsTree& tree) {
            writeFile(tree.root() + "/" + relativePath, bytes);
        };
    };
    const auto makeFifo = [](std::string relativePath) {
        return [relativePath](BbsTree& tree) {
            const std::string path = tree.root() + "/" + relativePath;
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        };
    };
    const auto makeFolder = [](std::string relativePath) {
        return [relativePath](BbsTree& tree) {
            const std::string path = tree.root() + "/" + relativePath;
            std::filesystem::remove(path);
            std::filesystem::create_directory(path);
        };
    };
    const std::string record = EntryBytes().name("CUT.TXT").description("cut").bytes();
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();

    const DamageCase cases[] = {
        {"a cut last record",
         [&](BbsTree& tree) {
             damageArea(tree, {});
             tree.addDirBytes(1, record.substr(0, 70));
         },
         {},
         0,
         0,
         0,
         "1",
         // The bytes the cut record lacks read as zeros: no date, uploader or extended lines.
         numberedColorHeader("Area: Damage #1") + good1Entry + good2Entry +
             bareEntry("CUT     .TXT", "cut")},
        {"a cut record in the middle shifts the rest",
         [&](BbsTree& tree) {
             tree.addArea("Damage", "DAMAGE");
             tree.addEntry(1, good1());
             tree.addDirBytes(1, record.substr(0, 100));
             tree.addEntry(1, good2());
         },
         {},
         0,
         1,
         0},
        {"length bytes of 255 in every field",
         withMiddle({EntryBytes()
                         .name("LONG.TXT")
                         .description(std::string(60, 'd'))
                         .uploader(std::string(36, 'u'))
                         .date("07/07/95")
                         .rawByte(0, 255)
                         .rawByte(13, 255)
                         .rawByte(83, 255)
                         .rawByte(120, 255)}),
         {},
         0,
         0,
         0,
         "1",
         numberedColorHeader("Area: Damage #1") + good1Entry +
             "|04LONG    .TXT      |050  |0607/07/95  |07" + std::string(46, 'd') + "\r\n" +
             indent33 + "|08U\\L by " + std::string(36, 'u') + " on 07/07/95\r\n" + good2Entry},
        {"extended record numbers far outside EXTENDED.DAT",
         [](BbsTree& tree) {
             tree.addExtended(ExtendedBytes().rawLine(0, 255, std::string(50, 'e')));
             damageArea(tree, {EntryBytes().name("E0.TXT").extended(0),
                               EntryBytes().name("E1.TXT").extended(-1),
                               EntryBytes().name("E2.TXT").extended(lowest),
                               EntryBytes().name("E3.TXT").extended(highest),
                               EntryBytes().name("E4.TXT").extended(1),
                               EntryBytes().name("E5.TXT").extended(1000000),
                               EntryBytes().name("E6.TXT").extended(-2)});
         },
         {},
         0,
         0,
         0,
         "1",
         numberedColorHeader("Area: Damage #1") + good1Entry +
             "|04E0      .TXT      |050  |06  |07\r\n" + indent31 + "|07" + std::string(50, 'e') +
             "\r\n" + indent33 + "|08U\\L by  on \r\n" + bareEntry("E1      .TXT", "") +
             bareEntry("E2      .TXT", "") + bareEntry("E3      .TXT", "") +
             bareEntry("E4      .TXT", "") + bareEntry("E5      .TXT", "") +
             bareEntry("E6      .TXT", "") + good2Entry},
        {"EXTENDED.DAT with a cut record",
         [](BbsTree& tree) { damageArea(tree, {EntryBytes().name("E1.TXT").extended(0)}); },
         replaceFile("DATA/EXTENDED.DAT", std::string(100, 'x')), 0, 0, 0},
        {"area -1", plainArea, {}, 91, 91, 91, "-1"},
        {"area -2147483648 (no 32-bit number)", plainArea, {}, 91, 91, 99, "-2147483648"},
        {"area $80000000", plainArea, {}, 91, 91, 91, "$80000000"},
        {"area 2147483647", plainArea, {}, 91, 91, 91, "2147483647"},
        {"area 4294967297", plainArea, {}, 91, 91, 99, "4294967297"},
        {"area one past the last", plainArea, {}, 91, 91, 91, "2"},
        {"area 0", plainArea, {}, 91, 91, 91, "0"},
        {"a .DIR file of 0 bytes", plainArea, replaceFile("DATA/DAMAGE.DIR", ""), 0, 1, 0},
        {"a .DIR file of 1 byte", plainArea, replaceFile("DATA/DAMAGE.DIR", "X"), 0, 1, 0},
        {"a .DIR file that is a folder", plainArea, makeFolder("DATA/DAMAGE.DIR"), 94, 94, 94},
        {"a .DIR file that is a FIFO", plainArea, makeFifo("DATA/DAMAGE.DIR"), 94, 94, 94},
        {"FBASES.DAT that is a FIFO", plainArea, makeFifo("DATA/FBASES.DAT"), 96, 96, 96},
        {"EXTENDED.DAT that is a FIFO", plainArea, makeFifo("DATA/EXTENDED.DAT"), 92, 92, 92},
        {"RENEGADE.DAT that is a FIFO", plainArea, makeFifo("RENEGADE.DAT"), 98, 98, 98},
        {"a .DIR base name with a length byte of 255",
         [](BbsTree& tree) {
             damageArea(tree, {});
             tree.area(1).rawByte(AreaBytes::dirBaseOffset, 255);
         },
         {},
         94,
         94,
         94},
        {"RENEGADE.DAT of 0 bytes", plainArea, replaceFile("RENEGADE.DAT", ""), 92, 92, 90},
        {"RENEGADE.DAT that is a folder", plainArea, makeFolder("RENEGADE.DAT"), 98, 98, 98},
        {"FBASES.DAT of a cut record", plainArea,
         replaceFile("DATA/FBASES.DAT",
                     AreaBytes().name("Damage").dirBase("DAMAGE").bytes().substr(0, 100)),
         91, 91, 91},
        {"FBASES.DAT of 0 bytes", plainArea, replaceFile("DATA/FBASES.DAT", ""), 91, 91, 91},
        {"FBASES.DAT that is a folder", plainArea, makeFolder("DATA/FBASES.DAT"), 96, 96, 96},
        {"EXTENDED.DAT that is a folder", plainArea, makeFolder("DATA/EXTENDED.DAT"), 92, 92, 92},
        {"paths with length bytes of 255",
         [](BbsTree& tree) {
             damageArea(tree, {});
             tree.area(1).rawByte(AreaBytes::filePathOffset, 255);
             tree.area(1).rawByte(AreaBytes::nameOffset, 255);
         },
         {},
         0,
         0,
         0},
        {"upload dates of control bytes",
         withMiddle({EntryBytes().name("DATE.TXT").rawShortString(120, 8, "\xFF\x1B/\r\n/\x1A")}),
         {},
         0,
         0,
         0},
        {"control bytes in names",
         withMiddle({EntryBytes().storedName("A\x1B]2;PWN.TXT"),
                     EntryBytes().storedName("B\rX     .TXT"),
                     EntryBytes().storedName("C\nX     .TXT"),
                     EntryBytes().storedName(std::string("D\0X     .TXT", 12)),
                     EntryBytes().storedName("E\x1AX     .TXT")}),
         {},
         0,
         0,
         0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        runOver(c, {"/A", c.areaText}, c.exitCreate);
        runOver(c, {"/U", c.areaText, "GOOD2.TXT"}, c.exitAdd);
        runOver(c, {"/N", c.areaText, "01/01/95"}, c.exitSince);
    }
}

/// A file of area 1 with one file point, uploaded on date by SYSOP unless uploader is given.
EntryBytes entryBytes(const std::string& storedName, const std::string& date,
                      const std::string& descriptionText, const std::string& uploader = "SYSOP") {
    return EntryBytes()
        .storedName(storedName)
        .points(1)
        .date(date)
        .description(descriptionText)
        .uploader(uploader);
}

TEST_F(DamagedBbs, LineAndTextEndsInFieldsCostNoOtherEntryAndReachNoScreen) {
    struct Case {
        std::string label;
        std::function<void(BbsTree&)> build;
        /// The listing that "/A 1" writes, and that "/U 1 GOOD2.TXT" and "/N 1 01/01/95" keep.
        std::string expected;
    };
    // A CR, LF or 0x1A kept in a listing line would end the line or the whole text for the
    // next update's reader, so the listing holds a blank in their place.
    const Case cases[] = {
        {"0x1A in a description",
         [](BbsTree& tree) {
             damageArea(tree, {entryBytes("CTRL    .TXT", "02/02/95", "half\x1Ahalf")});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             entryOf("CTRL    .TXT", "02/02/95", "half half", "SYSOP") + good2Entry},
        {"a CR in a description ahead of what looks like another file's entry line",
         [](BbsTree& tree) {
             damageArea(tree,
                        {entryBytes("CTRL    .TXT", "02/02/95", "one\r|04GOOD2   .TXT fake")});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             entryOf("CTRL    .TXT", "02/02/95", "one |04GOOD2   .TXT fake", "SYSOP") + good2Entry},
        {"an LF in a description ahead of what looks like another file's entry line",
         [](BbsTree& tree) {
             damageArea(tree, {entryBytes("CTRL    .TXT", "02/02/95",
                                          "one\n|04GOOD2   .TXT      |051  |0606/06/95")});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             entryOf("CTRL    .TXT", "02/02/95", "one |04GOOD2   .TXT      |051  |0606/06/95",
                     "SYSOP") +
             good2Entry},
        {"0x1A and CR in an uploader name",
         [](BbsTree& tree) {
             damageArea(tree, {entryBytes("CTRL    .TXT", "02/02/95", "up", "Up\x1Alo\rad")});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             entryOf("CTRL    .TXT", "02/02/95", "up", "Up lo ad") + good2Entry},
        {"0x1A in an upload date",
         [](BbsTree& tree) {
             damageArea(tree, {entryBytes("CTRL    .TXT", "02/0\x1A/95", "date")});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             entryOf("CTRL    .TXT", "02/0 /95", "date", "SYSOP") + good2Entry},
        {"0x1A and CR in extended lines",
         [](BbsTree& tree) {
             const std::int32_t lines =
                 tree.addExtended(ExtendedBytes().lines({"ext\x1Aone", "ext\rtwo"}));
             damageArea(tree, {entryBytes("CTRL    .TXT", "02/02/95", "ext").extended(lines)});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             "|04CTRL    .TXT      |051  |0602/02/95  |07ext\r\n" + indent31 + "|07ext one\r\n" +
             indent31 + "|07ext two\r\n" + indent33 + "|08U\\L by SYSOP on 02/02/95\r\n" +
             good2Entry},
        {"ESC, CR, LF, NUL and 0x1A in file names",
         [](BbsTree& tree) {
             damageArea(tree, {entryBytes("A\x1B]2;PWN.TXT", "02/02/95", "esc"),
                               entryBytes("B\rX     .TXT", "02/02/95", "cr"),
                               entryBytes("C\nX     .TXT", "02/02/95", "lf"),
                               entryBytes(std::string("D\0X     .TXT", 12), "02/02/95", "nul"),
                               entryBytes("E\x1AX     .TXT", "02/02/95", "eof")});
         },
         numberedColorHeader("Area: Damage #1") + good1Entry +
             entryOf("A\x1B]2;PWN.TXT", "02/02/95", "esc", "SYSOP") +
             entryOf("B X     .TXT", "02/02/95", "cr", "SYSOP") +
             entryOf("C X     .TXT", "02/02/95", "lf", "SYSOP") +
             entryOf(std::string("D\0X     .TXT", 12), "02/02/95", "nul", "SYSOP") +
             entryOf("E X     .TXT", "02/02/95", "eof", "SYSOP") + good2Entry},
        {"0x1A and CR in the area name",
         [](BbsTree& tree) {
             damageArea(tree, {});
             tree.area(1).name("Dam\x1Ag\re");
         },
         numberedColorHeader("Area: Dam g e #1") + good1Entry + good2Entry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        removeTree(root());
        BbsTree tree(root());
        c.build(tree);
        ASSERT_TRUE(tree.write());
        const auto bbsBefore = tree.snapshot();
        const std::vector<std::vector<std::string>> commands = {
            {"/A", "1"}, {"/U", "1", "GOOD2.TXT"}, {"/N", "1", "01/01/95"}};
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(testing::PrintToString(args));
            for (const char* locale : {"LANG=C", "LANG=C.UTF-8"}) {
                BackgroundOptions options;
                options.environment = {locale};
                BackgroundRun run(program, args, root(), options);
                const BackgroundResult result = run.wait(std::chrono::seconds(30));
                EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
                EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
                // The screen shows the bytes of the BBS files as glyphs, never as controls.
                EXPECT_EQ(withoutControlSequences(result.output).find('\x1B'), std::string::npos)
                    << locale;
                EXPECT_EQ(readFile(tree.listingFile("LIST.1")), c.expected) << locale;
            }
        }
        EXPECT_EQ(tree.snapshot(), bbsBefore);
    }
}

} // namespace
} // namespace vexlin

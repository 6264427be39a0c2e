// Eight runs of the built program started together on one BBS, "/U" and "/N" on two areas, one
// listing now and then as a Linux editor leaves it: each must end with its own exit code, and
// the final listings must hold every file once with the description from its own archive,
// although all runs share one work directory. Two setups started together on one program file
// must each report what became of their store.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/run_checks.h"
#include "support/setup_blocks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string indent33(33, ' ');

constexpr int areaCount = 2;
constexpr int filesPerArea = 12;
/// Files 0 .. oldFiles - 1 are in the listings already; the others are uploads of June.
constexpr int oldFiles = 6;

/// The archive family of file i: ZIP or ARJ (read in-process) or LZH (through lhasa, as far
/// as it is installed).
std::string extensionOf(int i) {
    static const bool haveLhasa = installed("lhasa").has_value();
    if (i % 3 == 1) {
        return "ARJ";
    }
    if (i % 3 == 2 && haveLhasa) {
        return "LZH";
    }
    return "ZIP";
}

/// The name of file i of an area: F00.ZIP, F01.ARJ, ...
std::string fileName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.%s", i, extensionOf(i).c_str());
    return name;
}

/// The upload date of file i: the old files in January, the new ones in June.
std::string uploadDate(int i) {
    return i < oldFiles ? "01/01/95" : "06/06/95";
}

/// The FILE_ID.DIZ text of file i of area: it names its own file.
std::string dizText(int area, int i) {
    return "DIZ of " + fileName(i) + " in area " + std::to_string(area);
}

/// The archive of file i of area, holding its FILE_ID.DIZ behind another member.
std::string archiveOf(int area, int i) {
    const std::string diz = dizText(area, i) + "\r\n";
    const std::string extension = extensionOf(i);
    if (extension == "ARJ") {
        return arjArchive({member("README.TXT", "readme"), member("FILE_ID.DIZ", diz)});
    }
    if (extension == "LZH") {
        return lhaArchive(
            {{"README.TXT", "readme"}, {"FILE_ID.DIZ", diz, LhaMethod::LarcLiterals}});
    }
    return zipArchive({member("README.TXT", "readme"), member("FILE_ID.DIZ", diz)});
}

/// The listing entry of file i of area, with the description from its own archive.
std::string entryText(int area, int i) {
    return "|04" + paddedDosName(fileName(i)) + "      |050  |06" + uploadDate(i) + "  |07" +
           dizText(area, i) + "\r\n" + indent33 + "|08U\\L by SYSOP on " + uploadDate(i) + "\r\n";
}

/// The listing of area with the entries of files 0 .. count - 1.
std::string listingText(int area, int count) {
    std::string text =
        numberedColorHeader("Area: Area " + std::to_string(area) + " #" + std::to_string(area));
    for (int i = 0; i < count; ++i) {
        text += entryText(area, i);
    }
    return text;
}

/// The listing as a Linux editor leaves it, under a header of other colours: the first update
/// finds its entries by their layout, and the later ones find the header written now.
std::string irregularListing(const std::string& listing) {
    std::string text;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (!(listing[i] == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n')) {
            text += listing[i];
        }
    }
    text.replace(text.find("|01"), 3, "|11");
    return text;
}

TEST(ConcurrentRuns, EightRunsOnOneBbsEachLandOnce) {
    const TempDir programDir;
    const TempDir dir;
    const std::string program = copyProgram(programDir.path(), ConfigBytes::configured());
    BbsTree tree(dir.file("bbs"));
    for (int area = 1; area <= areaCount; ++area) {
        tree.addArea("Area " + std::to_string(area), "AREA" + std::to_string(area));
        for (int i = 0; i < filesPerArea; ++i) {
            tree.addEntry(area, EntryBytes()
                                    .name(fileName(i))
                                    .date(uploadDate(i))
                                    .description("Stored text of " + fileName(i))
                                    .uploader("SYSOP"));
            tree.addAreaFile(area, fileName(i), archiveOf(area, i));
        }
    }
    ASSERT_TRUE(tree.write());
    struct Run {
        std::vector<std::string> args;
        int exitCode;
    };
    const Run runs[] = {
        {{"/U", "1", fileName(6)}, 0},   {{"/N", "2", "06/01/95"}, 0},
        {{"/U", "1", fileName(7)}, 0},   {{"/U", "2", fileName(6)}, 0},
        {{"/N", "1", "06/01/95"}, 0},    {{"/U", "2", fileName(10)}, 0},
        {{"/U", "1", "MISSING.ZIP"}, 1}, {{"/U", "2", fileName(11)}, 0},
    };
    // A few rounds, since runs that were not kept apart would only sometimes collide.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Area 2's listing is the irregular one in every second round.
        for (int area = 1; area <= areaCount; ++area) {
            const std::string listing = listingText(area, oldFiles);
            writeFile(tree.listingFile("LIST." + std::to_string(area)),
                      area == 2 && round % 2 == 0 ? irregularListing(listing) : listing);
        }
        const auto bbsBefore = tree.snapshot();
        std::vector<std::unique_ptr<BackgroundRun>> started;
        for (const Run& run : runs) {
            started.push_back(std::make_unique<BackgroundRun>(program, run.args, tree.root()));
        }
        for (std::size_t i = 0; i < started.size(); ++i) {
            SCOPED_TRACE(testing::PrintToString(runs[i].args));
            const BackgroundResult result = started[i]->wait(std::chrono::seconds(60));
            EXPECT_EQ(result.exitCode, runs[i].exitCode) << withoutControlSequences(result.output);
            EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        }
        for (int area = 1; area <= areaCount; ++area) {
            SCOPED_TRACE(testing::Message() << "area " << area);
            EXPECT_EQ(readFile(tree.listingFile("LIST." + std::to_string(area))),
                      listingText(area, filesPerArea));
        }
        EXPECT_EQ(tree.snapshot(), bbsBefore);
        EXPECT_EQ(listFiles(tree.listingDir()), (std::vector<std::string>{"LIST.1", "LIST.2"}));
        EXPECT_EQ(
            listFiles(tree.dataDir()),
            (std::vector<std::string>{"AREA1.DIR", "AREA2.DIR", "EXTENDED.DAT", "FBASES.DAT"}));
    }
}

TEST(ConcurrentSetups, EachRunsReportIsTrueOfItsOwnStore) {
    const TempDir dir;
    writeFile(dir.file("RENEGADE.DAT"), SystemBytes().dataPath("DATA\\").bytes());
    const std::string program = copyProgram(dir.path(), ConfigBytes::configured());
    const std::string original = readFile(program);
    const auto offset = static_cast<std::size_t>(configBlockOffset(program));
    ASSERT_NE(offset, 0u);
    struct Setup {
        std::string keys;
        std::string block;
    };
    const Setup setups[] = {
        {"aFIRST\nq", setupBlockWith({{0, "\x05"
                                          "FIRST"}})},
        {"aSECOND\nq", setupBlockWith({{0, "\x06"
                                           "SECOND"}})},
    };
    // The two runs collide only in some rounds, since each spends most of its time outside its
    // store.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        writeFile(program, original);
        std::vector<std::unique_ptr<BackgroundRun>> started;
        for (const Setup& setup : setups) {
            BackgroundOptions options;
            options.stdinBytes = setup.keys;
            started.push_back(std::make_unique<BackgroundRun>(
                program, std::vector<std::string>{"SETUP"}, dir.path(), options));
        }
        std::vector<int> exitCodes;
        for (std::size_t i = 0; i < started.size(); ++i) {
            const BackgroundResult result = started[i]->wait(std::chrono::seconds(60));
            EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
            // Neither store has a reason to fail: they take turns.
            EXPECT_EQ(result.exitCode, 0)
                << setups[i].keys << ": " << withoutControlSequences(result.output);
            exitCodes.push_back(result.exitCode);
        }
        const std::string after = readFile(program);
        ASSERT_EQ(after.size(), original.size());
        const std::string stored = after.substr(offset, ConfigBytes::size);
        EXPECT_TRUE(after.compare(0, offset, original, 0, offset) == 0 &&
                    after.compare(offset + ConfigBytes::size, std::string::npos, original,
                                  offset + ConfigBytes::size) == 0)
            << "the program file changed outside its settings";
        // The settings in place are those of a run that reported success; a run that reported
        // failure has none of its settings in place.
        bool storedBySuccess = false;
        for (std::size_t i = 0; i < started.size(); ++i) {
            if (stored == setups[i].block) {
                EXPECT_EQ(exitCodes[i], 0) << "a run that reported failure had its settings kept";
                storedBySuccess = exitCodes[i] == 0;
            }
        }
        const bool anySuccess = exitCodes[0] == 0 || exitCodes[1] == 0;
        EXPECT_TRUE(anySuccess ? storedBySuccess
                               : stored == original.substr(offset, ConfigBytes::size))
            << "the settings in place are none that a successful run stored";
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"RENEGADE.DAT", "vexlin"}));
    }
}

} // namespace
} // namespace vexlin

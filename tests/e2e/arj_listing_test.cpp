// "/A" run as the built program over an area of ARJ archives that the installed arj packed
// with each of its methods, the FILE_ID.DIZ placed in each of the ways uploads hold it, and
// damaged as uploads are. The listing's bytes are written out from the description rules. For
// every archive `arj e` is asked too, run as the program runs it where it falls back on the
// tool, and must extract the very FILE_ID.DIZ the listing shows, or, where the listing keeps
// the stored description, nothing the program would take (a file only on exit code 0).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/arj_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_arj;
using test_archives::installed;

const std::string indent31(31, ' ');
const std::string indent33(33, ' ');
const std::string uploadDate = "01/01/95";

/// The description as the listing holds it behind the entry line's colour switch: the first
/// line, then one continuation line per further line, in ConfigBytes::configured() colours.
std::string description(const std::vector<std::string>& lines) {
    std::string text = lines.front() + "\r\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        text += indent31 + "|07" + lines[i] + "\r\n";
    }
    return text;
}

/// A FILE_ID.DIZ as packed, and the description lines the rules make of it.
struct Diz {
    std::string bytes;
    std::vector<std::string> lines;
};

/// One archive of the area: its file name, its bytes, and the FILE_ID.DIZ its entry shows
/// (none: the stored description).
struct Upload {
    std::string fileName;
    std::string bytes;
    std::optional<Diz> diz;
    /// Cut behind the DIZ's packed bytes: arj extracts the DIZ whole and then fails on the
    /// archive's missing end (exit code 2), while the program takes the DIZ it has checked.
    bool cutBehindTheDiz = false;
};

class ArjListing : public testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> found = installed("arj");
        if (!found) {
            GTEST_SKIP() << "arj is not installed";
        }
        arj = *found;
        program = copyProgram(programDir.path(), ConfigBytes::configured());
    }

    std::string source() const { return dir.file("SOURCE"); }

    /// Packs files of the source folder, in that order, with the switches given; the bytes.
    std::string pack(const std::vector<std::string>& switches,
                     const std::vector<std::string>& files) {
        const std::string path = dir.file("PACKED.ARJ");
        removeTree(path);
        std::vector<std::string> args = {"a", "-y"};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(path);
        args.insert(args.end(), files.begin(), files.end());
        const ProgramResult result = runProgram(arj, args, source());
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return readFile(path);
    }

    /// The stored description of an upload, which names it.
    static std::string storedText(const Upload& upload) { return "Stored for " + upload.fileName; }

    /// The listing entry of an upload.
    static std::string entryText(const Upload& upload) {
        return "|04" + paddedDosName(upload.fileName) + "      |050  |06" + uploadDate + "  |07" +
               (upload.diz ? description(upload.diz->lines) : description({storedText(upload)})) +
               indent33 + "|08U\\L by SYSOP on " + uploadDate + "\r\n";
    }

    /// Runs "/A 1" over an area holding the uploads and checks the listing and what arj
    /// extracts from each upload.
    void expectListing(const std::vector<Upload>& uploads) {
        BbsTree tree(dir.file("bbs"));
        tree.addArea("Arj", "ARJ");
        for (const Upload& upload : uploads) {
            tree.addEntry(1, EntryBytes()
                                 .name(upload.fileName)
                                 .date(uploadDate)
                                 .description(storedText(upload))
                                 .uploader("SYSOP"));
            tree.addAreaFile(1, upload.fileName, upload.bytes);
        }
        ASSERT_TRUE(tree.write());
        BackgroundRun run(program, {"/A", "1"}, tree.root());
        const BackgroundResult result = run.wait(std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;

        const std::string listing = readFile(tree.listingFile("LIST.1"));
        const std::string header = numberedColorHeader("Area: Arj #1");
        std::string expected = header;
        for (const Upload& upload : uploads) {
            expected += entryText(upload);
        }
        EXPECT_TRUE(listing == expected)
            << "the listing of " << listing.size() << " bytes differs from the expected "
            << expected.size() << " bytes";
        // Entry by entry, so that a difference names its archive.
        EXPECT_EQ(listing.substr(0, header.size()), header);
        std::size_t at = header.size();
        for (const Upload& upload : uploads) {
            SCOPED_TRACE(upload.fileName);
            const std::string entry = entryText(upload);
            EXPECT_EQ(listing.substr(std::min(at, listing.size()), entry.size()), entry);
            at += entry.size();
        }
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));

        for (const Upload& upload : uploads) {
            SCOPED_TRACE(upload.fileName + ", asked of arj");
            const ArjExtraction extraction =
                arjExtracts(arj, tree.areaFileDir(1) + "/" + upload.fileName, "FILE_ID.DIZ");
            if (upload.diz) {
                EXPECT_EQ(extraction.exitCode == 0, !upload.cutBehindTheDiz) << extraction.output;
                EXPECT_EQ(extraction.file, upload.diz->bytes);
            } else {
                EXPECT_TRUE(!extraction.file || extraction.exitCode != 0)
                    << "arj extracts a FILE_ID.DIZ the listing does not show\n"
                    << extraction.output;
            }
        }
        removeTree(tree.root());
    }

    TempDir programDir;
    TempDir dir;
    std::string program;
    std::string arj;
};

/// The rules in one FILE_ID.DIZ: an empty line dropped, a line of blanks kept, a line of 60
/// characters cut at 46, and the text ending at a Ctrl-Z.
Diz rulesDiz(int method) {
    const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
    const std::string title = "Packed by arj -m" + std::to_string(method);
    return {title + "\r\n\r\n   \r\n" + sixty + "\r\nEnd\x1A" + "after\r\n",
            {title, "   ", sixty.substr(0, 46), "End"}};
}

/// A FILE_ID.DIZ of 64 KiB in lines of 38 bytes with their line ends.
Diz largeDiz() {
    Diz diz;
    for (int line = 0; diz.bytes.size() < 64 * 1024; ++line) {
        std::string number = std::to_string(line);
        number.insert(0, 5 - number.size(), '0');
        const std::string text = "Line " + number + " of the 64 KiB description";
        diz.bytes += text + "\r\n";
        diz.lines.push_back(text);
    }
    return diz;
}

/// Text in lines of words from a fixed sequence: it packs well.
std::string wordText(std::size_t bytes) {
    static const char* const words[] = {"archive", "file", "the", "BBS",     "of",  "upload",
                                        "DIZ",     "for",  "DOS", "utility", "and", "1.0"};
    std::string text;
    std::uint32_t state = 11;
    while (text.size() < bytes) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % std::size(words)];
        text += text.size() % 60 < 8 ? "\r\n" : " ";
    }
    text.resize(bytes);
    return text;
}

TEST_F(ArjListing, EveryMethodEveryPlaceOfTheDizAndEveryDamage) {
    const Diz large = largeDiz();
    const Diz empty{"", {""}};
    const Diz nested{"In a folder\r\n", {"In a folder"}};
    writeFile(source() + "/README.TXT", wordText(30000));
    std::string noise;
    for (std::uint32_t state = 7; noise.size() < 5000;) {
        state = state * 1664525u + 1013904223u;
        noise += static_cast<char>(state >> 24);
    }
    writeFile(source() + "/NOISE.BIN", noise);
    writeFile(source() + "/EMPTY/FILE_ID.DIZ", empty.bytes);
    writeFile(source() + "/LARGE/FILE_ID.DIZ", large.bytes);
    writeFile(source() + "/DOCS/FILE_ID.DIZ", nested.bytes);

    std::vector<Upload> uploads;
    for (int method = 0; method <= 4; ++method) {
        const std::string m = "-m" + std::to_string(method);
        const std::string prefix = "M" + std::to_string(method);
        const Diz diz = rulesDiz(method);
        writeFile(source() + "/FILE_ID.DIZ", diz.bytes);
        removeTree(source() + "/RDONLY");
        writeFile(source() + "/RDONLY/FILE_ID.DIZ", diz.bytes);
        ASSERT_EQ(::chmod((source() + "/RDONLY/FILE_ID.DIZ").c_str(), 0444), 0);

        const std::string last = pack({m}, {"README.TXT", "NOISE.BIN", "FILE_ID.DIZ"});
        uploads.push_back({prefix + "ALONE.ARJ", pack({m}, {"FILE_ID.DIZ"}), diz});
        uploads.push_back(
            {prefix + "FIRST.ARJ", pack({m}, {"FILE_ID.DIZ", "README.TXT", "NOISE.BIN"}), diz});
        uploads.push_back({prefix + "LAST.ARJ", last, diz});
        // -e stores the names without their folders.
        uploads.push_back(
            {prefix + "EMPTY.ARJ", pack({m, "-e"}, {"README.TXT", "EMPTY/FILE_ID.DIZ"}), empty});
        uploads.push_back({prefix + "LARGE.ARJ", pack({m, "-e"}, {"LARGE/FILE_ID.DIZ"}), large});
        uploads.push_back(
            {prefix + "RDONL.ARJ", pack({m, "-e"}, {"README.TXT", "RDONLY/FILE_ID.DIZ"}), diz});
        uploads.push_back(
            {prefix + "FOLDR.ARJ", pack({m}, {"README.TXT", "DOCS/FILE_ID.DIZ"}), std::nullopt});
        uploads.push_back(
            {prefix + "BOTH.ARJ", pack({m}, {"DOCS/FILE_ID.DIZ", "FILE_ID.DIZ"}), diz});
        uploads.push_back({prefix + "GARBL.ARJ",
                           pack({m, "-gsecret"}, {"README.TXT", "FILE_ID.DIZ"}), std::nullopt});
        // One byte in the middle of the DIZ's packed data changed, its headers as they were.
        const HeaderPlace place = placeOf(last, "FILE_ID.DIZ");
        std::string damaged = last;
        const std::size_t middle = (place.dataStart + place.dataEnd) / 2;
        damaged[middle] = static_cast<char>(damaged[middle] ^ 0x5A);
        uploads.push_back({prefix + "CRC.ARJ", damaged, std::nullopt});
        // A self-extractor's code in front of the archive, as arj finds the main header behind.
        uploads.push_back({prefix + "FRONT.ARJ", bytesInFront(20000) + last, diz});
        // The DIZ's header claims 2 MiB: a packed member's codes run out long before, and arj
        // fails on the CRC; a stored member is its packed bytes, which arj takes as they are.
        uploads.push_back({prefix + "SIZE.ARJ", withOriginalSize(last, "FILE_ID.DIZ", 2u << 20),
                           method == 0 ? std::optional<Diz>(diz) : std::nullopt});
        // Cut at every header boundary: the DIZ counts only once all its packed bytes are there.
        int cutNumber = 0;
        for (const std::size_t cut : headerBoundaries(last)) {
            const std::string number = std::to_string(cutNumber++);
            const std::string name = prefix + "T" +
                                     std::string(2 - std::min<std::size_t>(2, number.size()), '0') +
                                     number + ".ARJ";
            const bool whole = cut >= place.dataEnd;
            uploads.push_back({name, last.substr(0, cut),
                               whole ? std::optional<Diz>(diz) : std::nullopt,
                               whole && cut < last.size()});
        }
    }
    expectListing(uploads);
}

} // namespace
} // namespace vexlin

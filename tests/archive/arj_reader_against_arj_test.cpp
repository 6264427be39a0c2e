// The in-process ARJ reader on archives that the installed `arj` made, compared with what
// `arj` itself extracts from them, and on the ARJ archives of the shared corpus.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/arj_reader.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "text/ascii_case.h"

#include "support/arj_builders.h"

namespace vexlin {
namespace {

using namespace test_arj;
using test_archives::corpusFile;
using test_archives::haveCorpus;
using test_archives::installed;

/// Text in lines of words from a fixed sequence: it packs well, with codes of many lengths.
std::string wordText(std::size_t bytes, std::uint32_t seed) {
    static const char* const words[] = {"archive", "file", "the",     "BBS", "of",
                                        "upload",  "DIZ",  "version", "1.0", "-",
                                        "utility", "for",  "DOS",     "and"};
    std::string text;
    std::uint32_t state = seed;
    std::size_t lineStart = 0;
    while (text.size() < bytes) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % std::size(words)];
        if (text.size() - lineStart > 40) {
            text += "\r\n";
            lineStart = text.size();
        } else {
            text += ' ';
        }
    }
    text.resize(bytes);
    return text;
}

/// Bytes that do not pack, from a fixed sequence.
std::string noiseBytes(std::size_t bytes) {
    std::string noise;
    std::uint32_t state = 7;
    while (noise.size() < bytes) {
        state = state * 1664525u + 1013904223u;
        noise += static_cast<char>(state >> 24);
    }
    return noise;
}

/// The names of the members that the reader offers to its chooser, in order.
std::vector<std::string> offeredNames(std::string_view archive) {
    std::vector<std::string> names;
    readArj(archive, [&](std::string_view name) {
        names.emplace_back(name);
        return false;
    });
    return names;
}

class ArjReaderAgainstArj : public testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> found = installed("arj");
        if (!found) {
            GTEST_SKIP() << "arj is not installed";
        }
        arj = *found;
        std::filesystem::create_directories(source());
    }

    std::string source() const { return dir.file("SOURCE"); }

    /// Packs files of the source folder, in that order, into archive with the switches given.
    std::string pack(const std::string& archive, const std::vector<std::string>& switches,
                     const std::vector<std::string>& files) {
        const std::string path = dir.file(archive);
        std::filesystem::remove(path);
        std::vector<std::string> args = {"a", "-y"};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(path);
        args.insert(args.end(), files.begin(), files.end());
        const ProgramResult result = runProgram(arj, args, source());
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return path;
    }

    /// Checks that the reader finds diz (or finds none) in the archive's bytes, and that `arj`
    /// extracts the same from them.
    void expectAgreement(const std::string& archive, const std::optional<std::string>& diz) {
        const ArjMemberRead read = readArj(archive);
        if (diz) {
            EXPECT_EQ(read.outcome, DizOutcome::Found);
            EXPECT_EQ(read.bytes, *diz);
        } else {
            EXPECT_NE(read.outcome, DizOutcome::Found);
        }
        const std::string asked = read.memberName.empty() ? "FILE_ID.DIZ" : read.memberName;
        const ArjExtraction extraction = arjExtractsFrom(arj, archive, asked);
        if (read.outcome == DizOutcome::Found) {
            EXPECT_EQ(extraction.file, read.bytes) << "arj extracts other bytes";
        } else if (extraction.file) {
            // On a CRC failure or a cut in the member's data, arj leaves what it had decoded so
            // far and fails: with exit code 3, or killed by a signal (its own stack check).
            EXPECT_NE(extraction.exitCode, 0) << "arj extracts what the reader does not\n"
                                              << extraction.output;
        }
    }

    /// Checks that every member the reader offers decodes to the file `arj x` extracts.
    void expectEveryMemberAgrees(const std::string& archivePath) {
        const std::string archive = readFile(archivePath);
        const TempDir out;
        runProgram(arj, {"x", "-y", "-+", archivePath}, out.path());
        const std::vector<std::string> names = offeredNames(archive);
        EXPECT_FALSE(names.empty());
        std::set<std::string> seen;
        for (const std::string& name : names) {
            if (!seen.insert(name).second) {
                continue;
            }
            SCOPED_TRACE(name);
            const ArjMemberRead read =
                readArj(archive, [&](std::string_view offered) { return offered == name; });
            if (read.outcome == DizOutcome::Absent) {
                continue;
            }
            ASSERT_EQ(read.outcome, DizOutcome::Found);
            const std::optional<std::string> extracted = tryReadFile(out.file(name));
            ASSERT_TRUE(extracted.has_value()) << "arj x left no file";
            EXPECT_EQ(read.bytes, extracted->substr(0, 1u << 20));
        }
    }

    TempDir dir;
    std::string arj;
};

TEST_F(ArjReaderAgainstArj, EveryMethodWithTheDizFirstLastAloneEmptyLargeReadOnlyAndInAFolder) {
    const std::string diz = wordText(1900, 1);
    writeFile(source() + "/FILE_ID.DIZ", diz);
    writeFile(source() + "/EMPTY/FILE_ID.DIZ", "");
    const std::string large = wordText(64 * 1024, 2);
    writeFile(source() + "/LARGE/FILE_ID.DIZ", large);
    writeFile(source() + "/READONLY/FILE_ID.DIZ", diz);
    ::chmod((source() + "/READONLY/FILE_ID.DIZ").c_str(), 0444);
    writeFile(source() + "/DOCS/FILE_ID.DIZ", "in a folder\r\n");
    writeFile(source() + "/README.TXT", wordText(30000, 3));
    writeFile(source() + "/NOISE.BIN", noiseBytes(20000));
    struct Layout {
        std::string label;
        std::vector<std::string> files;
        std::vector<std::string> switches;
        std::optional<std::string> expected;
        std::vector<std::string> order;
    };
    const std::vector<Layout> layouts = {
        {"alone", {"FILE_ID.DIZ"}, {}, diz, {"FILE_ID.DIZ"}},
        {"first",
         {"FILE_ID.DIZ", "README.TXT", "NOISE.BIN"},
         {},
         diz,
         {"FILE_ID.DIZ", "README.TXT", "NOISE.BIN"}},
        {"last",
         {"README.TXT", "NOISE.BIN", "FILE_ID.DIZ"},
         {},
         diz,
         {"README.TXT", "NOISE.BIN", "FILE_ID.DIZ"}},
        {"empty", {"README.TXT", "FILE_ID.DIZ"}, {"-e"}, "", {"README.TXT", "FILE_ID.DIZ"}},
        {"64 KiB", {"FILE_ID.DIZ"}, {"-e"}, large, {"FILE_ID.DIZ"}},
        {"read-only", {"README.TXT", "FILE_ID.DIZ"}, {"-e"}, diz, {"README.TXT", "FILE_ID.DIZ"}},
        {"only in a folder",
         {"README.TXT", "DOCS/FILE_ID.DIZ"},
         {},
         std::nullopt,
         {"README.TXT", "DOCS/FILE_ID.DIZ"}},
        {"in a folder and at the top",
         {"DOCS/FILE_ID.DIZ", "FILE_ID.DIZ"},
         {},
         diz,
         {"DOCS/FILE_ID.DIZ", "FILE_ID.DIZ"}},
    };
    // Layouts with -e take their FILE_ID.DIZ from a folder of its own, stored without it.
    const auto folderOf = [](const std::string& label) -> std::string {
        return label == "empty" ? "EMPTY/" : label == "64 KiB" ? "LARGE/" : "READONLY/";
    };
    for (int method = 0; method <= 4; ++method) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", DIZ " << layout.label);
            std::vector<std::string> files = layout.files;
            if (!layout.switches.empty()) {
                std::replace(files.begin(), files.end(), std::string("FILE_ID.DIZ"),
                             folderOf(layout.label) + "FILE_ID.DIZ");
            }
            std::vector<std::string> switches = layout.switches;
            switches.push_back("-m" + std::to_string(method));
            const std::string path = pack("TEST.ARJ", switches, files);
            const std::string archive = readFile(path);
            EXPECT_EQ(offeredNames(archive), layout.order);
            expectAgreement(archive, layout.expected);
            const ArjMemberRead read = readArj(archive);
            if (read.outcome == DizOutcome::Found && !read.bytes.empty()) {
                EXPECT_EQ(read.method, method) << "arj packed the DIZ otherwise";
            }
            if (layout.label == "last") {
                expectEveryMemberAgrees(path);
            }
        }
    }
}

TEST_F(ArjReaderAgainstArj, GarbledAndDamagedMembersAreNotTaken) {
    const std::string diz = wordText(1900, 4);
    writeFile(source() + "/FILE_ID.DIZ", diz);
    writeFile(source() + "/README.TXT", wordText(3000, 5));
    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        const std::string method_ = "-m" + std::to_string(method);
        const std::string garbled =
            readFile(pack("GARBLED.ARJ", {method_, "-gsecret"}, {"README.TXT", "FILE_ID.DIZ"}));
        EXPECT_EQ(readArj(garbled).why, arj_damage::garbled);
        expectAgreement(garbled, std::nullopt);

        const std::string archive =
            readFile(pack("DAMAGED.ARJ", {method_}, {"README.TXT", "FILE_ID.DIZ"}));
        // A header before the DIZ's that fails its CRC stops the walk, as it stops arj.
        std::string badHeader = archive;
        badHeader[badHeader.find("README.TXT")] = 'X';
        EXPECT_EQ(readArj(badHeader).why, arj_damage::header);
        expectAgreement(badHeader, std::nullopt);
        // A byte in the middle of the DIZ's packed data changes, its headers stay.
        const HeaderPlace place = placeOf(archive, "FILE_ID.DIZ");
        const std::size_t middle = (place.dataStart + place.dataEnd) / 2;
        for (const char change : {'\x01', '\x80', '\xFF'}) {
            std::string damaged = archive;
            damaged[middle] = static_cast<char>(damaged[middle] ^ change);
            const ArjMemberRead read = readArj(damaged);
            EXPECT_EQ(read.outcome, DizOutcome::Damaged);
            EXPECT_TRUE(read.why == arj_damage::crc || read.why == arj_damage::data);
            expectAgreement(damaged, std::nullopt);
        }
    }
}

TEST_F(ArjReaderAgainstArj, ArchivesCutAtEveryHeaderBoundary) {
    const std::string diz = wordText(1900, 6);
    writeFile(source() + "/FILE_ID.DIZ", diz);
    writeFile(source() + "/README.TXT", wordText(3000, 7));
    writeFile(source() + "/NOISE.BIN", noiseBytes(500));
    for (const bool dizFirst : {true, false}) {
        const std::vector<std::string> files =
            dizFirst ? std::vector<std::string>{"FILE_ID.DIZ", "README.TXT", "NOISE.BIN"}
                     : std::vector<std::string>{"README.TXT", "NOISE.BIN", "FILE_ID.DIZ"};
        const std::string archive = readFile(pack("CUT.ARJ", {"-m1"}, files));
        const std::size_t dizEnd = placeOf(archive, "FILE_ID.DIZ").dataEnd;
        for (const std::size_t cut : headerBoundaries(archive)) {
            SCOPED_TRACE(testing::Message() << (dizFirst ? "DIZ first" : "DIZ last") << ", cut at "
                                            << cut << " of " << archive.size());
            const std::string cutArchive = archive.substr(0, cut);
            const std::optional<std::string> expected =
                cut >= dizEnd ? std::optional<std::string>(diz) : std::nullopt;
            expectAgreement(cutArchive, expected);
            if (!expected) {
                EXPECT_EQ(readArj(cutArchive).why, arj_damage::truncated);
            }
        }
    }
}

TEST_F(ArjReaderAgainstArj, HeadersThatClaimAnotherSizeThanTheirPackedBytesHold) {
    const std::string diz = wordText(1900, 12);
    writeFile(source() + "/FILE_ID.DIZ", diz);
    writeFile(source() + "/README.TXT", wordText(3000, 13));
    constexpr std::uint32_t twoMebibytes = 2u << 20;
    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        const std::string archive = readFile(
            pack("SIZE.ARJ", {"-m" + std::to_string(method)}, {"README.TXT", "FILE_ID.DIZ"}));
        // Past the limit: a packed member's codes run out long before it, and arj fails on the
        // CRC of the whole; a stored member is its packed bytes, which arj takes whole.
        const std::string claimingMore = withOriginalSize(archive, "FILE_ID.DIZ", twoMebibytes);
        expectAgreement(claimingMore, method == 0 ? std::optional<std::string>(diz) : std::nullopt);
        // A byte more than the packed bytes decode to: one zero byte more fails the CRC.
        expectAgreement(
            withOriginalSize(archive, "FILE_ID.DIZ", static_cast<std::uint32_t>(diz.size() + 1)),
            method == 0 ? std::optional<std::string>(diz) : std::nullopt);
    }
    // A stored member claiming a byte less is its packed bytes all the same. (A packed member
    // claiming a little less than its codes give is extracted whole by arj, which ends the last
    // match past the size; the reader stops at the size and fails the CRC.)
    expectAgreement(
        withOriginalSize(readFile(pack("SIZE.ARJ", {"-m0"}, {"README.TXT", "FILE_ID.DIZ"})),
                         "FILE_ID.DIZ", static_cast<std::uint32_t>(diz.size() - 1)),
        diz);
    // A member of a few packed bytes that claims 2 MiB, as the upload that listed zeros had it.
    BitWriter h;
    h.put(0, 1).put('h', 8);
    const std::string forged =
        arjArchiveOf({packedEntry("FILE_ID.DIZ", 4, h.bytes(), std::string(twoMebibytes, 'h'))});
    EXPECT_EQ(readArj(forged).why, arj_damage::data);
    expectAgreement(forged, std::nullopt);
    // Zeros past the packed bytes that the whole CRC vouches for are taken, as arj takes them.
    const std::string zeros = std::string(3000, '\0');
    expectAgreement(arjArchiveOf({packedEntry("FILE_ID.DIZ", 4, "", zeros)}), zeros);
    expectAgreement(arjArchiveOf({packedEntry("FILE_ID.DIZ", 4, h.bytes(), 'h' + zeros)}),
                    'h' + zeros);
    // A stored member of fewer bytes than it claims, of their CRC or of another.
    const ArjEntry stored = storedEntry("FILE_ID.DIZ", diz);
    ArjEntry longer = stored;
    longer.originalSize = twoMebibytes;
    expectAgreement(arjArchiveOf({longer}), diz);
    longer.crc ^= 1;
    expectAgreement(arjArchiveOf({longer}), std::nullopt);
    ArjEntry shorter = stored;
    shorter.originalSize = 10;
    shorter.crc = crc32Of(diz.substr(0, 10));
    expectAgreement(arjArchiveOf({shorter}), std::nullopt);
}

TEST_F(ArjReaderAgainstArj, MembersLargerThanTheLimitAreTakenCutAtIt) {
    const std::size_t limit = 1u << 20;
    // One byte past the limit, so that the cut comes right before the last codes; and half as
    // much again.
    for (const std::size_t size : {limit + 1, limit + limit / 2}) {
        const std::string diz = wordText(size, 16);
        writeFile(source() + "/FILE_ID.DIZ", diz);
        for (int method = 0; method <= 4; ++method) {
            SCOPED_TRACE(testing::Message() << size << " bytes, method " << method);
            const std::string path =
                pack("LARGE.ARJ", {"-m" + std::to_string(method)}, {"FILE_ID.DIZ"});
            const ArjMemberRead read = readArj(readFile(path));
            EXPECT_EQ(read.outcome, DizOutcome::Found);
            EXPECT_TRUE(read.bytes == diz.substr(0, limit)) << "the first MiB differs";
            const ArjExtraction extraction = arjExtracts(arj, path, "FILE_ID.DIZ");
            EXPECT_EQ(extraction.exitCode, 0);
            EXPECT_TRUE(extraction.file == diz) << "arj extracts other bytes";
        }
    }
}

TEST_F(ArjReaderAgainstArj, BytesInFrontOfTheMainHeader) {
    const std::string diz = wordText(1900, 14);
    writeFile(source() + "/FILE_ID.DIZ", diz);
    writeFile(source() + "/README.TXT", wordText(3000, 15));
    const std::string archive = readFile(pack("FRONT.ARJ", {"-m1"}, {"README.TXT", "FILE_ID.DIZ"}));
    const std::size_t reach = 16u << 20;
    struct Case {
        std::string label;
        std::string front;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"one byte", "x", diz},
        {"a stub of 20,000 bytes", bytesInFront(20000), diz},
        {"a stub of 64 KiB and 3 bytes", bytesInFront(65536 + 3), diz},
        {"a MiB of zeros", std::string(1u << 20, '\0'), diz},
        {"an end marker", std::string("\x60\xEA\x00\x00", 4), diz},
        {"16 MiB less a byte", std::string(reach - 1, 'x'), diz},
        {"16 MiB", std::string(reach, 'x'), std::nullopt},
        // The first sound header is the main header, for arj too.
        {"a member header",
         arjHeaderBytes(storedEntry("FILE_ID.DIZ", "Not this\r\n")) + "Not this\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectAgreement(c.front + archive, c.expected);
    }
    // Cut behind bytes in front: inside the main header, and inside the DIZ's packed bytes.
    const std::string front = bytesInFront(20000);
    expectAgreement(front + archive.substr(0, 20), std::nullopt);
    expectAgreement(front + archive.substr(0, placeOf(archive, "FILE_ID.DIZ").dataEnd - 5),
                    std::nullopt);
}

TEST_F(ArjReaderAgainstArj, TheDizOfTheLatestChapterCounts) {
    writeFile(source() + "/README.TXT", wordText(2000, 8));
    const std::string chapters = dir.file("CHAPTERS.ARJ");
    const std::vector<std::string> versions = {wordText(900, 9), wordText(1200, 10),
                                               wordText(700, 11)};
    const auto readmeTime = std::filesystem::last_write_time(source() + "/README.TXT");
    for (std::size_t i = 0; i < versions.size(); ++i) {
        writeFile(source() + "/FILE_ID.DIZ", versions[i]);
        // A later modification time makes ARJ take the file into the new chapter.
        std::filesystem::last_write_time(source() + "/FILE_ID.DIZ",
                                         readmeTime + std::chrono::hours(i + 1));
        ASSERT_EQ(
            runProgram(arj, {"ac", "-y", "-m1", chapters, "FILE_ID.DIZ", "README.TXT"}, source())
                .exitCode,
            0);
    }
    expectAgreement(readFile(chapters), versions.back());
    expectEveryMemberAgrees(chapters);
    // A chapter without the DIZ: the earlier ones still hold it, but it is gone.
    ASSERT_EQ(runProgram(arj, {"ac", "-y", chapters, "README.TXT"}, source()).exitCode, 0);
    expectAgreement(readFile(chapters), std::nullopt);
}

TEST_F(ArjReaderAgainstArj, ArchivesOfTheSharedCorpus) {
    VEXLIN_NEED_CORPUS();
    int archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test_archives::corpusFolder())) {
        if (upperCased(entry.path().extension().string()) != ".ARJ") {
            continue;
        }
        ++archives;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string archive = readFile(entry.path().string());
        const ArjMemberRead read = readArj(archive);
        expectAgreement(archive, read.outcome == DizOutcome::Found
                                     ? std::optional<std::string>(read.bytes)
                                     : std::nullopt);
        expectEveryMemberAgrees(entry.path().string());
    }
    EXPECT_GT(archives, 0);
    // The two synthetic archives hold a description.
    EXPECT_EQ(readArj(readFile(corpusFile("SYARJM1.ARJ"))).outcome, DizOutcome::Found);
    EXPECT_EQ(readArj(readFile(corpusFile("SYARJRO.ARJ"))).outcome, DizOutcome::Found);
}

} // namespace
} // namespace vexlin

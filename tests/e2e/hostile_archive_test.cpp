// "/A" run as the built program over uploads made to do harm: links, members that name places
// outside the work directory, a decompression bomb, huge member counts, cut and encrypted
// archives, odd bytes in FILE_ID.DIZ, and extraction tools that hang or misbehave. Each run
// must give the whole listing (the stored description where no sound FILE_ID.DIZ can be had),
// read nothing from outside the area, write nothing outside the work directory and leave no
// work directory behind.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/arj_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string indent31(31, ' ');
const std::string indent33(33, ' ');

/// Peak memory a run may use (the sanitizers' quarantine included); a run that held the whole
/// bomb in memory would need more than twice as much.
constexpr long memoryBoundKilobytes = 512 * 1024;

/// The description as the listing holds it behind the entry line's colour switch: the first
/// line, then one continuation line per further line, with ConfigBytes::configured() colours.
std::string description(const std::vector<std::string>& lines) {
    std::string text = lines.front() + "\r\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        text += indent31 + "|07" + lines[i] + "\r\n";
    }
    return text;
}

const std::string storedText = description({"What the BBS stored"});

/// The listing of area 1 ("Hostile"): a plain file, the archive under test, a plain file.
std::string expectedListing(const std::string& storedName, const std::string& descriptionText) {
    return numberedColorHeader("Area: Hostile #1") +
           "|04BEFORE  .TXT      |050  |0601/01/95  |07Plain file before\r\n" + indent33 +
           "|08U\\L by SYSOP on 01/01/95\r\n" + "|04" + storedName +
           "      |050  |0602/02/95  |07" + descriptionText + indent33 +
           "|08U\\L by UPLOADER on 02/02/95\r\n" +
           "|04AFTER   .TXT      |050  |0603/03/95  |07Plain file after\r\n" + indent33 +
           "|08U\\L by SYSOP on 03/03/95\r\n";
}

/// Writes bits into bytes the way deflate packs them: values from their lowest bit, Huffman
/// codes from their highest.
class BitWriter {
public:
    /// Appends the count lowest bits of value, lowest first.
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            put((value >> i) & 1u);
        }
    }
    /// Appends a Huffman code of length bits, highest first.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            put((value >> i) & 1u);
        }
    }
    /// Appends count zero bits.
    void zeroBits(std::uint64_t count) { position += count; }
    /// The bytes written, the last one filled with zero bits.
    std::string finish() {
        bytes.resize((position + 7) / 8, '\0');
        return bytes;
    }

private:
    void put(std::uint32_t bit) {
        if (position / 8 >= bytes.size()) {
            bytes.resize(position / 8 + 1, '\0');
        }
        if (bit != 0) {
            bytes[position / 8] = static_cast<char>(bytes[position / 8] | (1 << (position % 8)));
        }
        ++position;
    }

    std::string bytes;
    std::uint64_t position = 0;
};

/// A raw deflate stream of size zero bytes (size >= 1) in one dynamic-Huffman block whose codes
/// are chosen for this: symbol 285 (copy 258 bytes) gets 1 bit, the literal 0 and the end of
/// block 2 bits, distance code 0 (distance 1) 1 bit. A few literals start the data and every
/// copy is then two zero bits, so a GiB packs into about a MiB.
std::string zeroDeflate(std::uint64_t size) {
    const std::uint64_t copies = (size - 1) / 258;
    const std::uint64_t literals = size - 258 * copies;
    BitWriter out;
    out.bits(1, 1); // last block
    out.bits(2, 2); // dynamic Huffman codes
    out.bits(286 - 257, 5);
    out.bits(2 - 1, 5);
    out.bits(18 - 4, 4);
    // Code lengths of the code-length alphabet in its transmission order: 18 (a run of zeros)
    // gets 1 bit, the lengths 1 and 2 get 2 bits.
    constexpr std::array<int, 18> order = {16, 17, 18, 0,  8, 7,  9, 6,  10,
                                           5,  11, 4,  12, 3, 13, 2, 14, 1};
    for (const int symbol : order) {
        out.bits(symbol == 18 ? 1 : (symbol == 1 || symbol == 2 ? 2 : 0), 3);
    }
    // Their codes: 18 is "0", 1 is "10", 2 is "11".
    out.code(3, 2); // literal 0: length 2
    out.code(0, 1); // literals 1..138: none
    out.bits(138 - 11, 7);
    out.code(0, 1); // literals 139..255: none
    out.bits(117 - 11, 7);
    out.code(3, 2); // end of block: length 2
    out.code(0, 1); // length codes 257..284: none
    out.bits(28 - 11, 7);
    out.code(2, 2); // length code 285: length 1
    out.code(2, 2); // distance codes 0 and 1: length 1
    out.code(2, 2);
    // The codes now: 285 is "0", literal 0 is "10", end of block "11"; distance 0 is "0".
    for (std::uint64_t i = 0; i < literals; ++i) {
        out.code(2, 2);
    }
    out.zeroBits(2 * copies);
    out.code(3, 2);
    return out.finish();
}

/// CRC-32 of size zero bytes, from the CRC register's linear map for one zero bit squared up
/// (so no GiB has to be walked).
std::uint32_t crc32OfZeros(std::uint64_t size) {
    using Matrix = std::array<std::uint32_t, 32>;
    const auto times = [](const Matrix& matrix, std::uint32_t vector) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; vector != 0; ++i, vector >>= 1) {
            if ((vector & 1u) != 0) {
                sum ^= matrix[i];
            }
        }
        return sum;
    };
    const auto squared = [&](const Matrix& matrix) {
        Matrix result{};
        for (std::size_t i = 0; i < result.size(); ++i) {
            result[i] = times(matrix, matrix[i]);
        }
        return result;
    };
    Matrix step{};
    step[0] = 0xEDB88320u;
    for (std::size_t i = 1; i < step.size(); ++i) {
        step[i] = 1u << (i - 1);
    }
    step = squared(squared(squared(step))); // one zero byte
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; size != 0; size >>= 1, step = squared(step)) {
        if ((size & 1u) != 0) {
            crc = times(step, crc);
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

/// A ZIP member named FILE_ID.DIZ holding one GiB of zeros, deflated to about a MiB.
ZipMember zeroBombMember() {
    constexpr std::uint64_t bombBytes = std::uint64_t{1} << 30;
    ZipMember bomb;
    bomb.name = "FILE_ID.DIZ";
    bomb.method = 8;
    bomb.packed = zeroDeflate(bombBytes);
    bomb.unpackedSize = static_cast<std::uint32_t>(bombBytes);
    bomb.crc = crc32OfZeros(bombBytes);
    return bomb;
}

/// A member that libarchive does not decode (Shrink, method 1) and so goes to unzip; its data
/// is no valid Shrink stream, so a real unzip fails on it.
ZipMember shrunkMember(const std::string& name) {
    ZipMember member;
    member.name = name;
    member.method = 1;
    member.packed = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    member.unpackedSize = 40;
    member.crc = 0x12345678u;
    return member;
}

/// Members M00000.TXT ... of one byte each.
template <typename Member> std::vector<Member> filler(int count) {
    std::vector<Member> members;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%05d.TXT", i);
        members.push_back(member(name, "x"));
    }
    return members;
}

/// One upload: its file name in the area, its bytes, and the description its entry must get.
struct HostileCase {
    std::string label;
    std::string fileName;
    std::string bytes;
    std::string expected;
    /// A FIFO stands at the archive's name instead of the bytes.
    bool fifo = false;
};

/// One BBS per case under dir: area 1 holds BEFORE.TXT, the upload and AFTER.TXT; outside the
/// BBS lies a file whose text must never reach the listing.
class HostileArchives : public testing::Test {
protected:
    HostileArchives() { program = copyProgram(programDir.path(), ConfigBytes::configured()); }

    void SetUp() override { writeFile(secretPath(), secretText + "\r\n"); }

    /// The file outside every area.
    std::string secretPath() const { return dir.file("outside/SECRET.TXT"); }

    /// Writes a fresh BBS holding the upload in the folder rootName under dir: its tree.
    BbsTree writeBbs(const HostileCase& c, const std::string& rootName = "bbs") {
        BbsTree tree(dir.file(rootName));
        tree.addArea("Hostile", "HOSTILE");
        tree.addEntry(1, EntryBytes()
                             .name("BEFORE.TXT")
                             .date("01/01/95")
                             .description("Plain file before")
                             .uploader("SYSOP"));
        tree.addEntry(1, EntryBytes()
                             .name(c.fileName)
                             .date("02/02/95")
                             .description("What the BBS stored")
                             .uploader("UPLOADER"));
        tree.addEntry(1, EntryBytes()
                             .name("AFTER.TXT")
                             .date("03/03/95")
                             .description("Plain file after")
                             .uploader("SYSOP"));
        tree.addAreaFile(1, c.fileName, c.bytes);
        EXPECT_TRUE(tree.write());
        if (c.fifo) {
            const std::string archive = tree.areaFileDir(1) + "/" + c.fileName;
            std::filesystem::remove(archive);
            EXPECT_EQ(::mkfifo(archive.c_str(), 0644), 0);
        }
        return tree;
    }

    /// Checks the listing that "/A 1" wrote for the upload.
    void expectListing(const BbsTree& tree, const HostileCase& c) {
        const std::string listing = readFile(tree.listingFile("LIST.1"));
        const std::string expected = expectedListing(paddedDosName(c.fileName), c.expected);
        if (expected.size() < 100000) {
            EXPECT_EQ(listing, expected);
        } else {
            // A line diff of megabytes would take the test's time; the first difference will do.
            const auto differ =
                std::mismatch(listing.begin(), listing.end(), expected.begin(), expected.end());
            EXPECT_TRUE(listing == expected)
                << "the listing of " << listing.size() << " bytes differs from the expected "
                << expected.size() << " bytes at byte " << (differ.first - listing.begin());
        }
        EXPECT_EQ(listing.find("root:"), std::string::npos);
        EXPECT_EQ(listing.find(secretText), std::string::npos);
    }

    /// Runs "/A 1" over a fresh BBS holding the upload in the folder rootName, with the tools
    /// directory first in PATH when given, and checks the whole outcome.
    void runCase(const HostileCase& c, const std::string& toolsDir = "",
                 const std::string& rootName = "bbs") {
        SCOPED_TRACE(c.label);
        const BbsTree tree = writeBbs(c, rootName);
        const std::string root = tree.root();
        const auto before = snapshotTree(dir.path());

        BackgroundOptions options;
        if (!toolsDir.empty()) {
            const char* path = std::getenv("PATH");
            options.environment = {"PATH=" + toolsDir + ":" +
                                   (path != nullptr ? path : "/usr/bin:/bin")};
        }
        BackgroundRun run(program, {"/A", "1"}, root, options);
        const BackgroundResult result = run.wait(std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
        EXPECT_EQ(result.signal, 0);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        EXPECT_LT(result.peakResidentKilobytes, memoryBoundKilobytes);

        expectListing(tree, c);
        // Nothing was written or removed anywhere but the new listing: no escaped member, no
        // work directory left.
        auto after = snapshotTree(dir.path());
        after.erase(rootName + "/LISTS/LIST.1");
        EXPECT_EQ(after, before);
        removeTree(root);
    }

    const std::string secretText = "TOP SECRET OUTSIDE THE AREA";
    TempDir programDir;
    TempDir dir;
    std::string program;
};

TEST_F(HostileArchives, EveryUploadGetsAWholeEntryAndNothingLeavesTheWorkDirectory) {
    const std::string absoluteDiz = dir.file("ABSOLUTE/FILE_ID.DIZ");
    const std::string real = "Real description\r\n";
    const std::string realText = description({"Real description"});

    std::vector<ZipMember> manyZip = filler<ZipMember>(5000);
    manyZip.push_back(member("FILE_ID.DIZ", "Found after 5000 members\r\n"));
    std::vector<ArjMember> manyArj = filler<ArjMember>(5000);
    manyArj.push_back(member("FILE_ID.DIZ", "Found after 5000 members\r\n"));
    std::vector<LhaMember> manyLha;
    for (const NamedData& m : filler<NamedData>(5000)) {
        manyLha.push_back({m.name, m.data});
    }
    manyLha.push_back({"FILE_ID.DIZ", "Found after 5000 members\r\n"});
    const std::string manyText = description({"Found after 5000 members"});
    // Exactly 65,535 members need no ZIP64 records: the end record's count of 0xFFFF is the
    // count, as unzip reads it.
    std::vector<ZipMember> mostZip = filler<ZipMember>(65534);
    mostZip.push_back(member("FILE_ID.DIZ", "Found after 65534 members\r\n"));
    // A FILE_ID.DIZ that claims 2 MiB while its packed bytes hold one literal 'h' of ARJ's
    // method 4: past them the zero bits would decode to zeros up to the 1 MiB read.
    test_arj::BitWriter literal;
    literal.put(0, 1).put('h', 8);
    const std::string forgedArj = test_arj::arjArchiveOf(
        {test_arj::packedEntry("FILE_ID.DIZ", 4, literal.bytes(), std::string(2u << 20, 'h'))});

    const std::string plainZip =
        zipArchive({member("README.TXT", std::string(400, 'r')), member("FILE_ID.DIZ", real)});
    const std::string plainArj =
        arjArchive({member("README.TXT", std::string(400, 'r')), member("FILE_ID.DIZ", real)});
    const std::string plainLha =
        lhaArchive({{"README.TXT", std::string(400, 'r')}, {"FILE_ID.DIZ", real}});

    // A MiB of short lines: the description is read up to its first MiB only.
    std::string shortLines;
    while (shortLines.size() < (1u << 20) + 3000) {
        shortLines += "x\r\n";
    }
    const std::vector<std::string> firstMebibyte((1u << 20) / 3 + 1, "x");

    ZipMember encrypted{member("FILE_ID.DIZ", std::string(12, '\x5A') + "Hidden text\r\n")};
    encrypted.flags = 1;

    std::vector<HostileCase> cases = {
        {"zip: FILE_ID.DIZ is a link to /etc/passwd", "LINK.ZIP",
         zipArchive({zipFile("FILE_ID.DIZ", "/etc/passwd", 0120777)}), storedText},
        {"zip: FILE_ID.DIZ is a link to a file outside the area", "LINK.ZIP",
         zipArchive({zipFile("FILE_ID.DIZ", secretPath(), 0120777)}), storedText},
        {"zip: FILE_ID.DIZ is a relative link out of the work directory", "LINK.ZIP",
         zipArchive({zipFile("FILE_ID.DIZ", "../../../outside/SECRET.TXT", 0120777)}), storedText},
        {"zip: FILE_ID.DIZ is a folder", "FOLDER.ZIP",
         zipArchive({zipFile("FILE_ID.DIZ", "", 040755)}), storedText},
        {"zip: only ../FILE_ID.DIZ", "DOTDOT.ZIP",
         zipArchive({member("../FILE_ID.DIZ", "Escaped text\r\n")}), storedText},
        {"zip: ..\\FILE_ID.DIZ before the real one", "DOTDOT.ZIP",
         zipArchive({member("..\\FILE_ID.DIZ", "Escaped text\r\n"), member("FILE_ID.DIZ", real)}),
         realText},
        {"zip: an absolute FILE_ID.DIZ path", "ABS.ZIP",
         zipArchive({member(absoluteDiz, "Escaped text\r\n")}), storedText},
        {"zip: ../FILE_ID.DIZ beside a member that only unzip decodes", "TOOL.ZIP",
         zipArchive({member("../FILE_ID.DIZ", "Escaped text\r\n"), shrunkMember("FILE_ID.DIZ"),
                     member(absoluteDiz, "Escaped text\r\n")}),
         storedText},
        {"zip: a GiB of zeros deflated to a MiB", "BOMB.ZIP", zipArchive({zeroBombMember()}),
         std::string(46, '\0') + "\r\n"},
        {"zip: a MiB of short lines", "LINES.ZIP", zipArchive({member("FILE_ID.DIZ", shortLines)}),
         description(firstMebibyte)},
        {"zip: 5000 members, FILE_ID.DIZ last", "MANY.ZIP", zipArchive(manyZip), manyText},
        {"zip: 65,535 members without ZIP64 records, FILE_ID.DIZ last", "MOST.ZIP",
         zipArchive(mostZip), description({"Found after 65534 members"})},
        {"zip: cut in half", "CUT.ZIP", plainZip.substr(0, plainZip.size() / 2), storedText},
        {"zip: cut before its last 10 bytes", "CUT.ZIP", plainZip.substr(0, plainZip.size() - 10),
         storedText},
        {"zip: traditional encryption flag without a password", "SECRET.ZIP",
         zipArchive({encrypted}), storedText},
        {"zip: NUL and 0x1A in FILE_ID.DIZ", "ODD.ZIP",
         zipArchive({member("FILE_ID.DIZ", std::string("A\0B\r\nC\x1A"
                                                       "D\r\n",
                                                       9))}),
         std::string("A\0B\r\n", 5) + indent31 + "|07C\r\n"},
        {"zip: empty archive file", "EMPTY.ZIP", "", storedText},
        {"zip: a FIFO at the archive's name", "FIFO.ZIP", "", storedText, true},
        {"arj: a FIFO at the archive's name", "FIFO.ARJ", "", storedText, true},
        {"lha: a FIFO at the archive's name", "FIFO.LZH", "", storedText, true},
        {"arj: only ../FILE_ID.DIZ", "DOTDOT.ARJ",
         arjArchive({member("../FILE_ID.DIZ", "Escaped text\r\n")}), storedText},
        {"arj: ../FILE_ID.DIZ and an absolute path before the real one", "DOTDOT.ARJ",
         arjArchive({member("../FILE_ID.DIZ", "Escaped text\r\n"),
                     member(absoluteDiz, "Escaped text\r\n"), member("FILE_ID.DIZ", real)}),
         realText},
        {"arj: 5000 members, FILE_ID.DIZ last", "MANY.ARJ", arjArchive(manyArj), manyText},
        {"arj: cut in half", "CUT.ARJ", plainArj.substr(0, plainArj.size() / 2), storedText},
        {"arj: FILE_ID.DIZ claims 2 MiB and packs 2 bytes", "FORGED.ARJ", forgedArj, storedText},
        {"arj: a self-extractor's 20,000 bytes in front", "STUB.ARJ",
         test_arj::bytesInFront(20000) + plainArj, realText},
        {"arj: garbled (password) FILE_ID.DIZ", "SECRET.ARJ",
         arjArchive({arjFile("FILE_ID.DIZ", "Hidden text\r\n", 0, 1)}), storedText},
        {"arj: FILE_ID.DIZ is a Unix special file", "LINK.ARJ",
         arjArchive({arjFile("FILE_ID.DIZ", "/etc/passwd", 6)}), storedText},
        {"lha: only ../FILE_ID.DIZ", "DOTDOT.LZH",
         lhaArchive({{"../FILE_ID.DIZ", "Escaped text\r\n"}}), storedText},
        {"lha: 5000 members, FILE_ID.DIZ last", "MANY.LZH", lhaArchive(manyLha), manyText},
        {"lha: cut in half", "CUT.LZH", plainLha.substr(0, plainLha.size() / 2), storedText},
        {"lha: wrong CRC", "CRC.LZH", lhaArchive({{"FILE_ID.DIZ", real, LhaMethod::Stored, true}}),
         storedText},
    };
    if (const std::optional<std::string> zip = installed("zip")) {
        const std::string source = dir.file("zip-source");
        writeFile(source + "/FILE_ID.DIZ", "Hidden text\r\n");
        ASSERT_EQ(runProgram(*zip, {"-q", "-P", "secret", source + "/S.ZIP", "FILE_ID.DIZ"}, source)
                      .exitCode,
                  0);
        cases.push_back(
            {"zip: made by zip -P secret", "SECRET.ZIP", readFile(source + "/S.ZIP"), storedText});
        removeTree(source);
    }
    for (const HostileCase& c : cases) {
        runCase(c);
    }
}

/// Writes an executable shell script standing in for an extraction tool.
void writeTool(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST_F(HostileArchives, ToolsThatFailOrLeaveLinksGiveTheStoredDescription) {
    // Members that only the tools decode.
    const std::string arj = arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))});
    const std::string zip = zipArchive({shrunkMember("FILE_ID.DIZ")});
    const std::string lzh = lhaArchive({{"FILE_ID.DIZ", "x\r\n", LhaMethod::LarcLiterals}});
    struct ToolCase {
        std::string tool;
        std::string body;
        HostileCase upload;
    };
    // unzip is called as: unzip -o -j -qq OPTIONS -d WORKDIR ARCHIVE MEMBER; exit code 1 is
    // its warning, 2 and up its errors (a CRC failure gives 2). lhasa and arj report every
    // failure by a code other than 0.
    const ToolCase cases[] = {
        {"unzip",
         "printf 'From a failing tool\\r\\n' > \"$6/FILE_ID.DIZ\"\nexit 3\n",
         {"unzip writes FILE_ID.DIZ and fails", "FAIL.ZIP", zip, storedText}},
        {"unzip",
         "printf 'From a bad CRC\\r\\n' > \"$6/FILE_ID.DIZ\"\nexit 2\n",
         {"unzip writes FILE_ID.DIZ and reports a CRC failure", "FAIL.ZIP", zip, storedText}},
        {"unzip",
         "printf 'Despite a warning\\r\\n' > \"$6/FILE_ID.DIZ\"\nexit 1\n",
         {"unzip extracts FILE_ID.DIZ with a warning", "WARN.ZIP", zip,
          description({"Despite a warning"})}},
        {"lhasa",
         "printf 'Part of a' > FILE_ID.DIZ\nexit 1\n",
         {"lhasa leaves part of FILE_ID.DIZ and fails", "FAIL.LZH", lzh, storedText}},
        {"arj",
         "printf 'Part of a' > FILE_ID.DIZ\nexit 3\n",
         {"arj leaves part of FILE_ID.DIZ and reports a CRC failure", "FAIL.ARJ", arj, storedText}},
        {"unzip",
         "exec head -c 3145728 /dev/zero > \"$6/FILE_ID.DIZ\"\n",
         {"unzip writes past the file size limit", "HUGE.ZIP", zip, storedText}},
        {"lhasa",
         "ln -s /etc/passwd FILE_ID.DIZ\n",
         {"lhasa leaves a link to /etc/passwd", "LINK.LZH", lzh, storedText}},
        {"lhasa",
         "ln -s '" + secretPath() + "' FILE_ID.DIZ\n",
         {"lhasa leaves a link outside the area", "LINK.LZH", lzh, storedText}},
        {"arj", "mkfifo FILE_ID.DIZ\n", {"arj leaves a FIFO", "FIFO.ARJ", arj, storedText}},
        {"arj", "exit 0\n", {"arj extracts nothing", "NONE.ARJ", arj, storedText}},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.upload.label);
        const std::string tools = programDir.file("tools");
        writeTool(tools + "/" + c.tool, c.body);
        runCase(c.upload, tools);
        removeTree(tools);
    }
}

TEST_F(HostileArchives, ToolThatHangsIsKilledAtItsTenSecondLimit) {
    // The stand-in writes a FILE_ID.DIZ and then waits a minute; the run's limit ends it, and
    // what it wrote is not taken.
    const std::string tools = programDir.file("tools");
    const std::string pidFile = programDir.file("sleep.pid");
    writeTool(tools + "/arj", "printf 'From a hung tool\\r\\n' > FILE_ID.DIZ\necho $$ > '" +
                                  pidFile + "'\nexec sleep 60\n");
    runCase({"arj hangs", "HANG.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}),
             storedText},
            tools);
    const std::optional<std::string> pid = tryReadFile(pidFile);
    ASSERT_TRUE(pid.has_value());
    EXPECT_NE(::kill(std::stoi(*pid), 0), 0) << "the hung tool still runs";
    removeTree(pidFile);
}

// Info-ZIP and ARJ take "[", "*" and "?" in the names they are given as patterns.
TEST_F(HostileArchives, ArjReadsTheArchivesOfABbsUnderAFolderNamedLikeAPattern) {
    runCase({"arj, read in-process", "TOOL.ARJ",
             arjArchive({member("FILE_ID.DIZ", "Read in-process\r\n")}),
             description({"Read in-process"})},
            "", "old [bbs] *? copy");
}

TEST_F(HostileArchives, LhasaReadsTheArchivesOfABbsUnderAFolderNamedLikeAPattern) {
    if (!installed("lhasa")) {
        GTEST_SKIP() << "lhasa is not installed";
    }
    runCase({"lhasa", "TOOL.LZH",
             lhaArchive({{"FILE_ID.DIZ", "Read by lhasa\r\n", LhaMethod::LarcLiterals}}),
             description({"Read by lhasa"})},
            "", "old [bbs] *? copy");
}

TEST_F(HostileArchives, UnzipReadsTheArchivesOfABbsUnderAFolderNamedLikeAPattern) {
    VEXLIN_NEED_CORPUS();
    if (!installed("unzip")) {
        GTEST_SKIP() << "unzip is not installed";
    }
    // A shrunk member (renamed from the corpus's text without line ends), which only unzip
    // decodes.
    const ZipMember shrunk = copiedZipMember(readFile(corpusFile("SHRINK.ZIP")), "FILE_ID.DIZ");
    runCase({"unzip", "TOOL.ZIP", zipArchive({shrunk}),
             description({"The play of Hamlet is above all others the mos"})},
            "", "old [bbs] *? copy");
}

TEST_F(HostileArchives, ToolsNeverWaitOnTheSysopsTerminal) {
    if (!installed("unzip")) {
        GTEST_SKIP() << "unzip is not installed";
    }
    // An imploded member, which only unzip decodes, that the central directory alone marks as
    // encrypted: unzip, which goes by the central directory, asks for its password on
    // /dev/tty. Run on a terminal, a tool that could open it would wait there until its
    // ten-second limit.
    ZipMember asks;
    asks.name = "FILE_ID.DIZ";
    asks.method = 6;
    asks.centralFlags = 1;
    asks.packed = std::string(12, '\x5A') + "not an implode stream";
    asks.unpackedSize = 40;
    asks.crc = 0x12345678u;
    const HostileCase cases[] = {
        {"zip: only the central directory says encrypted", "ASKS.ZIP", zipArchive({asks}),
         storedText},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.label);
        const BbsTree tree = writeBbs(c);
        TerminalRun run(program, {"/A", "1"}, tree.root());
        ASSERT_TRUE(run.started());
        // The run ends well before the tool's limit could have been reached.
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(8)), 0) << run.screenText();
        expectListing(tree, c);
        removeTree(tree.root());
    }
}

} // namespace
} // namespace vexlin

// vexlin-sample-bbs DIR: writes a small Renegade BBS into DIR for trying the program by hand.
// RENEGADE.DAT holds relative DOS-style paths, so vexlin is started in DIR.

#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "support/archive_builders.h" // the tests' byte-level archive writers
#include "support/bbs_writer.h"
#include "support/fixture_failure.h"

namespace {

using vexlin::BbsPathStyle;
using vexlin::BbsTree;
using vexlin::EntryBytes;
using vexlin::ExtendedBytes;
using vexlin::test_archives::arjArchive;
using vexlin::test_archives::lhaArchive;
using vexlin::test_archives::member;
using vexlin::test_archives::zipArchive;

/// A FILE_ID.DIZ as uploaders pack them: CR LF lines, code page 437 box art, an empty line (which
/// the listing drops) and a line of blanks (which it keeps).
constexpr std::string_view diskUtilDiz = "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                                         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
                                         "\xBA DISKUTIL v3.1 (1997) \xBA\r\n"
                                         "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                                         "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n"
                                         "\r\n"
                                         "Format, copy, verify and undelete.\r\n"
                                         "   \r\n"
                                         "\xFE Works on 360K to 2.88M drives\r\n"
                                         "\xFE Registered: no nag screen\r\n";

constexpr std::string_view sixtyCharacters =
    "Disk tools to format, copy, verify, undelete and defragment.";
static_assert(sixtyCharacters.size() == 60);

/// What the sample holds.
struct SampleCounts {
    int areas = 0;
    int files = 0;
    int extendedRecords = 0;
};

/// Lays out the sample in tree.
SampleCounts fillSample(BbsTree& tree) {
    SampleCounts counts;
    const auto add = [&](int area, const EntryBytes& entry) {
        tree.addEntry(area, entry);
        ++counts.files;
    };
    const auto extend = [&](const ExtendedBytes& record) {
        ++counts.extendedRecords;
        return tree.addExtended(record);
    };

    const int utilities = tree.addArea("Utilities and archivers", "UTILS", false, "FILES/UTILS");
    add(utilities, EntryBytes()
                       .name("PKZ204G.EXE")
                       .description("PKZIP 2.04g self-extracting compression kit")
                       .points(0)
                       .uploader("Sysop")
                       .date("02/01/93")
                       .extended(extend(ExtendedBytes()
                                            .lines({"Compress, extract and test ZIP archives.",
                                                    "Includes PKUNZIP.EXE and PKZIPFIX.EXE."})
                                            .rawLine(2, 1, "\x9D\xB3")
                                            .line(3, "never shown: behind the end marker"))));
    add(utilities, EntryBytes()
                       .name("ARJ241A.EXE")
                       .description("ARJ 2.41a archiver")
                       .points(25)
                       .uploader("Dave Miller")
                       .date("07/14/94"));
    add(utilities, EntryBytes()
                       .name("DISKUTIL.ZIP")
                       .description(sixtyCharacters)
                       .points(1234)
                       .uploader("Lisa Carter")
                       .date("11/30/97")
                       .extended(extend(ExtendedBytes().lines({
                           "Formats 360K to 2.88M floppies, also on XT drives.",
                           "Verifies every sector and marks the bad ones.",
                           "Undeletes files on FAT12 and FAT16 volumes.",
                           "Registered version: no nag screen at start-up.",
                       }))));
    tree.addAreaFile(utilities, "DISKUTIL.ZIP",
                     zipArchive({member("README.1ST", "Read me first.\r\n"),
                                 member("FILE_ID.DIZ", std::string(diskUtilDiz)),
                                 member("DISKUTIL.EXE", std::string(4096, '\x90'))}));
    // An archive without FILE_ID.DIZ: its entry keeps the stored description.
    tree.addAreaFile(utilities, "newtool.arj",
                     arjArchive({member("NEWTOOL.EXE", std::string(2048, '\x90'))}));
    add(utilities, EntryBytes()
                       .name("NEWTOOL.ARJ")
                       .description("Fresh upload, not checked yet")
                       .points(12345)
                       .uploader("Tom Baker")
                       .date("03/05/24")
                       .flags(EntryBytes::unvalidatedFlag));
    add(utilities, EntryBytes()
                       .name("OLDUTIL.LZH")
                       .description("")
                       .points(-5)
                       .uploader("Sysop")
                       .date("12/24/91")
                       .flags(EntryBytes::offlineFlag)
                       .extended(extend(ExtendedBytes()
                                            .line(0, "Kept on tape; ask the sysop.")
                                            .rawLine(1, 1, "\x2B\x9D"))));

    // This area keeps its .DIR file beside its archives (flag bit 2).
    const int games = tree.addArea("Games", "GAMES", true, "FILES/GAMES");
    add(games, EntryBytes()
                   .name("DOOM19S.ZIP")
                   .description("Shareware episode, version 1.9")
                   .points(25)
                   .uploader("John Smith")
                   .date("02/02/95")
                   .extended(extend(ExtendedBytes().lines({
                       "Knee-deep in the dead: nine levels.",
                       "Needs a 386 and 4 MB of memory.",
                       "Sound Blaster and Gravis UltraSound.",
                   }))));
    // The member name is in small letters, as some Unix archivers store it.
    tree.addAreaFile(games, "DOOM19S.ZIP",
                     zipArchive({member("DOOM.EXE", std::string(8192, '\x90')),
                                 member("file_id.diz", "DOOM v1.9 shareware\r\n"
                                                       "Episode 1: Knee-Deep in the Dead\r\n"
                                                       "id Software, 1995\r\n")}));
    tree.addAreaFile(games, "TETRIS.ARJ",
                     arjArchive({member("FILE_ID.DIZ", "TETRIS for DOS - falling blocks\r\n"
                                                       "EGA/VGA, keyboard or joystick\r\n"),
                                 member("TETRIS.EXE", std::string(2048, '\x90'))}));
    tree.addAreaFile(games, "STARTREK.LZH",
                     lhaArchive({{"FILE_ID.DIZ",
                                  "STAR TREK - a text adventure\r\n"
                                  "Beam down, explore, survive.\r\n",
                                  {},
                                  false},
                                 {"STARTREK.EXE", std::string(2048, '\x90'), {}, false}}));
    add(games, EntryBytes()
                   .name("TETRIS.ARJ")
                   .description("Falling blocks classic")
                   .points(0)
                   .uploader("Anna Lee")
                   .date("08/19/23")
                   .flags(EntryBytes::resumeFlag)
                   .extended(extend(ExtendedBytes()
                                        .line(0, "Upload was cut off; resume it.")
                                        .rawLine(1, 1, "\xB3\x27"))));
    add(games, EntryBytes()
                   .name("STARTREK.LZH")
                   .description("Text adventure in space")
                   .points(1234)
                   .uploader("Mike Ross")
                   .date("06/06/96"));
    add(games, EntryBytes()
                   .name("CHESS.EXE")
                   .description("Chess engine with VGA board")
                   .points(12345)
                   .uploader("Sysop")
                   .date("01/15/21")
                   .flags(EntryBytes::unvalidatedFlag | EntryBytes::offlineFlag));

    const int texts = tree.addArea("Text files", "TEXTS", false, "FILES/TEXTS");
    add(texts,
        EntryBytes()
            .name("README.TXT")
            .description("Read this first")
            .points(0)
            .uploader("Sysop")
            .date("09/09/99")
            .extended(extend(
                ExtendedBytes().line(0, "How to log on and download.").rawLine(1, 1, "\x27\x2B"))));
    add(texts, EntryBytes()
                   .name("BBSLIST.TXT")
                   .description("List of boards in the 555 area code")
                   .points(-5)
                   .uploader("Karen White")
                   .date("04/01/22"));
    add(texts, EntryBytes()
                   .name("RULES.TXT")
                   .description("Board rules and upload ratios")
                   .points(25)
                   .uploader("Sysop")
                   .date("10/10/25")
                   .flags(EntryBytes::offlineFlag | EntryBytes::resumeFlag)
                   .extended(extend(ExtendedBytes().lines({
                       "One download per upload, 1 MB per day.",
                       "No handles with pipe codes.",
                   }))));
    counts.areas = texts;
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vexlin-sample-bbs DIR\n";
        return 2;
    }
    const std::string root = argv[1];
    BbsTree tree(root, BbsPathStyle::DosRelative);
    const SampleCounts counts = fillSample(tree);
    // The writers report their problems on standard error and count them.
    if (!tree.write() || vexlin::fixtureFailureCount() != 0) {
        std::cerr << "vexlin-sample-bbs: could not write the sample BBS into " << root << "\n";
        return 1;
    }
    std::cout << "vexlin-sample-bbs: wrote a sample BBS into " << root << ": " << counts.areas
              << " areas, " << counts.files << " files, " << counts.extendedRecords
              << " extended records (start vexlin there)\n";
    return 0;
}

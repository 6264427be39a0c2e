// vexlin-areas --sync against generated BBS folders with the built vexlin: after every kind of
// change of an area (its .DIR records, EXTENDED.DAT, its archives), the listing comes out byte
// for byte as a fresh "/A" writes it, and a listing in step is left alone, bytes and time.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

// README.TXT goes in first, so FILE_ID.DIZ is the second member and has to be found by its name,
// not by its place in the archive.
std::string zipWithDiz(std::string_view diz) {
    return zipArchive({member("README.TXT", "read me"), member("FILE_ID.DIZ", std::string(diz))});
}

/// A BBS of one area of seven files: archives of each kind with a FILE_ID.DIZ, one without, a
/// text file with an extended description, a record whose archive is not there yet and an
/// unvalidated one, all archives dated long ago as a CD import leaves them; and a configured
/// vexlin beside it. The records are kept here and written to the .DIR file by writeDir, so
/// that a case can change them.
class SyncBbs {
public:
    // The steps build on each other: the area's number is needed to add its files, and the number
    // of the extended description goes into DELTA.TXT's record. The file times are set last,
    // because writing a file stamps it with the current time.
    SyncBbs() {
        area = tree.addArea("Uploads", "UPLOADS");
        extendedOfText = tree.addExtended(ExtendedBytes().lines({"Second line", "Third line"}));
        records = {
            EntryBytes()
                .name("ALPHA.ZIP")
                .points(5)
                .date("01/02/95")
                .uploader("Ann")
                .description("Alpha stored"),
            EntryBytes()
                .name("BRAVO.ARJ")
                .points(0)
                .date("02/03/96")
                .uploader("Bob")
                .description("Bravo stored"),
            EntryBytes()
                .name("CHARLIE.LZH")
                .points(12)
                .date("03/04/97")
                .uploader("Cy")
                .description("Charlie stored"),
            EntryBytes()
                .name("DELTA.TXT")
                .points(1)
                .date("04/05/98")
                .uploader("Di")
                .description("Delta stored")
                .extended(extendedOfText),
            EntryBytes()
                .name("ECHO.ZIP")
                .points(3)
                .date("05/06/99")
                .uploader("Ed")
                .description("Echo has no DIZ"),
            EntryBytes()
                .name("FOXTROT.ZIP")
                .points(7)
                .date("06/07/00")
                .uploader("Flo")
                .description("Foxtrot not here yet"),
            EntryBytes()
                .name("GOLF.ZIP")
                .date("07/08/01")
                .uploader("Gus")
                .description("Golf unvalidated")
                .flags(EntryBytes::unvalidatedFlag),
        };
        // The second line matters to a later case, which swaps it for "SECOND DIZ LINE". Both have
        // 15 characters, so the text can change while its length stays. Keep the two in step when
        // editing either.
        tree.addAreaFile(area, "ALPHA.ZIP",
                         zipWithDiz("Alpha from its DIZ\r\nSecond DIZ line\r\n"));
        tree.addAreaFile(area, "BRAVO.ARJ",
                         arjArchive({member("FILE_ID.DIZ", "Bravo from its DIZ\r\n")}));
        tree.addAreaFile(area, "CHARLIE.LZH",
                         lhaArchive({LhaMember{"FILE_ID.DIZ", "Charlie from its DIZ\r\n"}}));
        // Without a FILE_ID.DIZ the entry has to fall back on the description stored in its
        // record, which is why editing that record's text counts as a change of the entry.
        tree.addAreaFile(area, "ECHO.ZIP", zipArchive({member("README.TXT", "no description")}));
        tree.addAreaFile(area, "GOLF.ZIP", zipWithDiz("Golf from its DIZ\r\n"));
        EXPECT_TRUE(tree.write());
        writeDir();
        // FOXTROT.ZIP is left out because it has a record but no file at this point; the case of
        // the late archive creates it and sets its time itself.
        for (const char* name : {"ALPHA.ZIP", "BRAVO.ARJ", "CHARLIE.LZH", "ECHO.ZIP", "GOLF.ZIP"}) {
            setFileTime(archive(name), longAgo);
        }
    }

    /// Writes the records to the .DIR file.
    void writeDir() {
        // The records are joined in vector order, so a record's index is also its place in the
        // .DIR file. Erasing one moves the later ones up, and an empty vector gives a file of no
        // bytes.
        std::string bytes;
        for (const EntryBytes& record : records) {
            bytes += record.bytes();
        }
        writeFile(tree.dirFile(area), bytes);
    }

    std::string archive(std::string_view name) const {
        return tree.areaFileDir(area) + "/" + std::string(name);
    }

    ProgramResult areas(std::vector<std::string> args) {
        // The options go behind the case's own arguments and point the tool at this fixture's copy
        // of vexlin, whose settings a case may have rewritten.
        args.insert(args.end(), {"--vexlin", program});
        return runProgram(VEXLIN_AREAS_BINARY, std::move(args), tree.root(), "", environment);
    }
    ProgramResult vexlin(std::vector<std::string> args) {
        return runProgram(program, std::move(args), tree.root(), "", environment);
    }
    std::string listing() const { return tree.listingFile("LIST.1"); }

    /// Syncs the area and checks that the listing is what a fresh "/A" writes, and that a second
    /// sync leaves it alone; returns the first sync's line.
    std::string expectSyncEqualsFreshCreate() {
        // The order matters, as all three runs use the same LIST.1. The synced bytes are read
        // before the second sync can touch them, and "/A" comes last because it writes the listing
        // anew; run earlier, it would hide what the sync had produced.
        const ProgramResult sync = areas({"--sync"});
        EXPECT_EQ(sync.exitCode, 0) << sync.output;
        const std::string synced = readFile(listing());
        // The time is taken in nanoseconds because equal bytes alone would not show that the
        // second sync had written the same listing over again.
        const long long syncedAt = modifiedNanoseconds(listing());

        const ProgramResult again = areas({"--sync", "1"});
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(again.output, "area 1 (Uploads): in step\n");
        EXPECT_EQ(readFile(listing()), synced);
        EXPECT_EQ(modifiedNanoseconds(listing()), syncedAt);

        const ProgramResult create = vexlin({"/A", "1"});
        EXPECT_EQ(create.exitCode, 0) << create.output;
        EXPECT_EQ(synced, readFile(listing()));
        // No work directory and no staging file are left.
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
        EXPECT_EQ(listFiles(tree.listingDir()), (std::vector<std::string>{"LIST.1"}));
        return sync.output;
    }

    const std::time_t longAgo = localNoon(1995, 1, 2);
    // The members below are built in the order they are declared, and tree, program and
    // environment all take paths from dir, so dir has to stay ahead of them. The constructor's
    // body runs after all of these initializers.
    TempDir dir;
    BbsTree tree{dir.file("bbs")};
    int area = 0;
    std::int32_t extendedOfText = 0;
    std::vector<EntryBytes> records;
    // Each fixture gets its own copy, since some cases write another configuration block into the
    // program file. It lies next to the "bbs" folder, not inside it.
    std::string program = copyProgram(dir.path(), ConfigBytes::configured());
    // Putting the cache below the temporary folder keeps the descriptions that one case's sync
    // remembers from reaching another case, or the cache of the user who runs the tests.
    std::vector<std::string> environment = {"XDG_CACHE_HOME=" + dir.file("cache")};
};

// Each case starts in step, makes one change and names the exact line the next sync has to print.
// The counts are by entry: a line with no entry changed still means a rewrite, for the order or
// the header.
TEST(Sync, EveryKindOfChangeGivesTheListingOfAFreshCreate) {
    struct Case {
        const char* what;
        std::function<void(SyncBbs&)> change;
        std::string_view line;
    };
    // The indexes used by the changes follow the order in the constructor: 0 ALPHA, 1 BRAVO, 2
    // CHARLIE, 3 DELTA, 4 ECHO, 5 FOXTROT, 6 GOLF. Reordering the records there would aim these
    // changes at other files.
    const Case cases[] = {
        {"nothing changed", [](SyncBbs&) {}, "area 1 (Uploads): in step\n"},
        {"a file validated",
         [](SyncBbs& t) {
             t.records[6].flags(0);
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"a file set offline",
         [](SyncBbs& t) {
             t.records[0].flags(EntryBytes::offlineFlag);
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"a file deleted",
         [](SyncBbs& t) {
             // BRAVO.ARJ goes and the five records behind it each move up one place. The expected
             // line still has 0 changed, so entries must not be matched by position.
             t.records.erase(t.records.begin() + 1);
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 1 removed, 0 changed)\n"},
        {"points changed",
         [](SyncBbs& t) {
             t.records[2].points(12345);
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"the uploader changed",
         [](SyncBbs& t) {
             t.records[0].uploader("Anne Marie");
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"a stored description edited, of a text file and of an archive without a DIZ",
         [](SyncBbs& t) {
             // DELTA.TXT is no archive and ECHO.ZIP holds no FILE_ID.DIZ, so both entries show the
             // stored text and both count, which gives 2 changed.
             t.records[3].description("Delta, edited");
             t.records[4].description("Echo, edited");
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 2 changed)\n"},
        {"an extended description edited",
         [](SyncBbs& t) {
             std::string extended = readFile(t.tree.dataDir() + "/EXTENDED.DAT");
             const std::string edited =
                 ExtendedBytes().lines({"Second line", "Third line, edited"}).bytes();
             // A description's number times 204 is its byte offset, so number 1 would cover bytes
             // 204 to 407. The new block has to be 204 bytes as well, or everything behind it
             // would shift. The .DIR file stays as it is, so the sync has to notice the edit from
             // EXTENDED.DAT alone.
             extended.replace(static_cast<std::size_t>(t.extendedOfText) * 204, 204, edited);
             writeFile(t.tree.dataDir() + "/EXTENDED.DAT", extended);
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"an archive arrived late, with an old time",
         [&](SyncBbs& t) {
             writeFile(t.archive("FOXTROT.ZIP"), zipWithDiz("Foxtrot at last\r\n"));
             // The old time means the archive does not look newer than the listing. A sync that
             // compared only times would miss it. The record was there before, so the entry is
             // changed, not added.
             setFileTime(t.archive("FOXTROT.ZIP"), t.longAgo);
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"an archive replaced by one of the same size and time",
         [&](SyncBbs& t) {
             writeFile(t.archive("ALPHA.ZIP"),
                       zipWithDiz("Alpha from its DIZ\r\nSECOND DIZ LINE\r\n"));
             // With size and time as before, only the contents tell the new archive from the old
             // one, so descriptions remembered from the first sync must not be reused on the
             // strength of those two.
             setFileTime(t.archive("ALPHA.ZIP"), t.longAgo);
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"an archive removed while its record stays",
         [](SyncBbs& t) { std::filesystem::remove(t.archive("BRAVO.ARJ")); },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"a record appended with an old date",
         [](SyncBbs& t) {
             // The date lies before that of every other record, so a sync that looked only for
             // dates newer than the listing would pass this entry over.
             t.records.push_back(
                 EntryBytes().name("HOTEL.TXT").date("01/01/90").description("From a CD"));
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (1 added, 0 removed, 0 changed)\n"},
        {"records reordered",
         [](SyncBbs& t) {
             // ALPHA.ZIP and FOXTROT.ZIP trade places with their contents untouched. All three
             // counts would be zero, yet the listing has to be rewritten.
             std::swap(t.records[0], t.records[5]);
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (no entry changed; their order or the header did)\n"},
        {"the listing edited by hand",
         [](SyncBbs& t) {
             std::string listing = readFile(t.listing());
             // Both texts have 12 characters, so the listing keeps its length. Nothing in the BBS
             // has changed, which means the sync has to look at the listing itself and not just at
             // its sources.
             listing.replace(listing.find("Delta stored"), 12, "Delta edited");
             writeFile(t.listing(), listing);
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 1 changed)\n"},
        {"the settings changed: the description colour",
         [](SyncBbs& t) {
             // The first argument 7 picks the colour; the 7 in the expected line is the number of
             // entries, each of which shows a description.
             writeConfigBlock(t.program, ConfigBytes::configured().color(7, "11").bytes());
         },
         "area 1 (Uploads): rewritten (0 added, 0 removed, 7 changed)\n"},
        {"the settings changed: an external header",
         [](SyncBbs& t) {
             writeFile(t.dir.file("HEADER.TXT"), "|11Our files\r\n");
             writeConfigBlock(t.program, ConfigBytes::configured()
                                             .externalHeader(1)
                                             .headerFileName(t.dir.file("HEADER.TXT"))
                                             .bytes());
         },
         "area 1 (Uploads): rewritten (no entry changed; their order or the header did)\n"},
        {"every record removed",
         [](SyncBbs& t) {
             t.records.clear();
             t.writeDir();
         },
         "area 1 (Uploads): rewritten (0 added, 7 removed, 0 changed)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new BBS for each case keeps the changes from adding up, so the counts expected by a
        // case do not depend on its place in the table.
        SyncBbs bbs;
        ASSERT_EQ(bbs.vexlin({"/A", "1"}).exitCode, 0);
        // A first sync of a listing that /A wrote finds it in step, and keeps the descriptions
        // of the archives for the next one.
        EXPECT_EQ(bbs.areas({"--sync"}).output, "area 1 (Uploads): in step\n");
        c.change(bbs);
        // Taken after the change and before the sync, so the comparison at the end shows that
        // neither the syncs nor "/A" altered the BBS files, while the case's own change is
        // allowed.
        const auto bbsFiles = bbs.tree.snapshot();

        EXPECT_EQ(bbs.expectSyncEqualsFreshCreate(), c.line);
        EXPECT_EQ(bbs.tree.snapshot(), bbsFiles);
    }
}

// All steps share one BBS, so each one renames back what it moved away before the next begins. The
// listing saved at the start is the measure for the failing steps.
TEST(Sync, FailuresAreSaidWithVexlinsExitCodesAndLeaveTheListingsAsTheyWere) {
    SyncBbs bbs;
    ASSERT_EQ(bbs.vexlin({"/A", "1"}).exitCode, 0);
    const std::string listing = readFile(bbs.listing());

    // The .DIR file gone: vexlin's code and its meaning, and the old listing kept.
    std::filesystem::rename(bbs.tree.dirFile(1), bbs.tree.dirFile(1) + ".away");
    const ProgramResult noDir = bbs.areas({"--sync"});
    // The tool's own exit code is 1 for a failed area; vexlin's 94 appears only in the text. The
    // failure is printed twice, once in the area's line and once behind the tool's name, followed
    // by the count of failed areas.
    EXPECT_EQ(noDir.exitCode, 1);
    EXPECT_EQ(noDir.output, "area 1 (Uploads): vexlin /SYNC 1: exit code 94 (the area's .DIR file "
                            "cannot be opened)\n"
                            "vexlin-areas: area 1 (Uploads): vexlin /SYNC 1: exit code 94 (the "
                            "area's .DIR file cannot be opened)\n"
                            "vexlin-areas: 1 of 1 area failed\n");
    EXPECT_EQ(readFile(bbs.listing()), listing);
    std::filesystem::rename(bbs.tree.dirFile(1) + ".away", bbs.tree.dirFile(1));

    // An area that is not there, and one without a listing unless --create-missing.
    const std::string areaTwo = bbs.dir.file("bbs/DATA/TWO.DIR");
    std::string fbases = readFile(bbs.tree.dataDir() + "/FBASES.DAT");
    // Appending the record makes this area number 2, and leaves 3 as the first number past the
    // end. Its base name has to match the TWO.DIR written below.
    fbases += AreaBytes().name("Two").dirBase("TWO").filePath(bbs.tree.dataDir() + "/").bytes();
    writeFile(bbs.tree.dataDir() + "/FBASES.DAT", fbases);
    writeFile(areaTwo, EntryBytes().name("ONE.TXT").description("One").bytes());
    const ProgramResult named = bbs.areas({"--sync", "2", "3"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.output,
              "area 2 (Two): no listing yet; --create-missing makes it\n"
              "area 3: not in FBASES.DAT, which has 2 areas\n"
              "vexlin-areas: area 2 (Two): no listing yet; --create-missing makes it\n"
              "vexlin-areas: area 3: not in FBASES.DAT, which has 2 areas\n"
              "vexlin-areas: 2 of 2 areas failed\n");
    // With no numbers given the sync covers both areas, so one run shows an area left in step
    // beside one whose listing is made.
    const ProgramResult created = bbs.areas({"--sync", "--create-missing"});
    EXPECT_EQ(created.exitCode, 0) << created.output;
    EXPECT_EQ(created.output, "area 1 (Uploads): in step\narea 2 (Two): created (1 entry)\n");

    // A listing folder that is gone: the listing cannot be written (80).
    std::filesystem::rename(bbs.tree.listingDir(), bbs.tree.listingDir() + ".away");
    // LIST.1 went away with its folder, so without --create-missing the run would stop at "no
    // listing yet", as area 2 did above, and would not get as far as writing.
    const ProgramResult unwritable = bbs.areas({"--sync", "--create-missing", "1"});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.output.find("area 1 (Uploads): vexlin /SYNC 1: exit code 80"),
              std::string::npos)
        << unwritable.output;
    EXPECT_FALSE(std::filesystem::exists(bbs.tree.dataDir() + "/VX.$$$"));
    std::filesystem::rename(bbs.tree.listingDir() + ".away", bbs.tree.listingDir());
    EXPECT_EQ(readFile(bbs.listing()), listing);

    // A vexlin that is not configured does nothing.
    std::filesystem::create_directories(bbs.dir.file("plain"));
    const std::string unconfigured = copyProgram(bbs.dir.file("plain"));
    const ProgramResult plain =
        runProgram(VEXLIN_AREAS_BINARY, {"--sync", "--vexlin", unconfigured}, bbs.tree.root());
    EXPECT_EQ(plain.exitCode, 1);
    // The message names the resolved path, so the expected text is resolved too; otherwise a
    // temporary folder reached through a symbolic link would make the two differ.
    EXPECT_EQ(plain.output, "vexlin-areas: " + std::filesystem::canonical(unconfigured).string() +
                                " is not configured: run vexlin SETUP in the BBS directory\n");
}

} // namespace
} // namespace vexlin

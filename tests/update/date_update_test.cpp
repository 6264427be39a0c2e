#include "update/date_update.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/fakes.h"
#include "support/memory_file_system.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

const std::string header = numberedColorHeader("Area: Uploads #1");

// The entries of the fixture's records as the entry writer lays them out (uploader lines on).
const std::string entryA = "|04AAA     .TXT      |050  |0612/24/95  |07Before Christmas\r\n"
                           "                                 |08U\\L by SYSOP on 12/24/95\r\n";
const std::string entryB = "|04BBB     .TXT      |050  |0612/25/95  |07Christmas\r\n"
                           "                                 |08U\\L by SYSOP on 12/25/95\r\n";
const std::string entryC = "|04CCC     .TXT      |050  |0601/10/96  |07New year\r\n"
                           "                                 |08U\\L by SYSOP on 01/10/96\r\n";
const std::string entryD = "|04DDD     .TXT      |050  |0602/29/24  |07Leap day\r\n"
                           "                                 |08U\\L by SYSOP on 02/29/24\r\n";

ConfigBlock configuredBlock() {
    return numberedColorBlock("list", 1);
}

/// A BBS whose area 1 ("Uploads") holds AAA (12/24/95), BBB (12/25/95), CCC (01/10/96),
/// DDD (02/29/24) and EEE (no readable date), with a listing LIST.1 that holds AAA's entry.
class DateUpdate : public testing::Test {
protected:
    DateUpdate() {
        const int area = tree.addArea("Uploads", "UPLOADS");
        const std::pair<std::string_view, std::string_view> records[] = {{"AAA.TXT", "12/24/95"},
                                                                         {"BBB.TXT", "12/25/95"},
                                                                         {"CCC.TXT", "01/10/96"},
                                                                         {"DDD.TXT", "02/29/24"},
                                                                         {"EEE.TXT", "xx/yy/zz"}};
        const std::string_view descriptions[] = {"Before Christmas", "Christmas", "New year",
                                                 "Leap day", "No date"};
        for (std::size_t i = 0; i < std::size(records); ++i) {
            tree.addEntry(area, EntryBytes()
                                    .name(records[i].first)
                                    .date(records[i].second)
                                    .description(descriptions[i])
                                    .uploader("SYSOP"));
        }
        EXPECT_TRUE(tree.write(files));
        files.writeFile(listingPath(), oldListing);
    }

    std::string listingPath() const { return tree.listingFile("list.1"); }

    /// A context for the command line, on the fakes with today's date set.
    RunContext& prepare(std::vector<std::string> arguments, CalendarDate today = {2024, 6, 15}) {
        fake.clock.setToday(today);
        context = std::make_unique<RunContext>(fake.platform(), config);
        context->arguments = std::move(arguments);
        context->system = tree.system().record();
        return *context;
    }

    /// What the listing directory and the data directory hold besides the BBS files.
    void expectNothingLeftBehind() {
        EXPECT_EQ(files.listFiles(tree.listingDir()), std::vector<std::string>{"list.1"});
        EXPECT_FALSE(files.exists(tree.dataDir() + "/VX.$$$"));
    }

    const std::string oldListing = header + entryA;
    MemoryFileSystem files;
    BbsTree tree{"/bbs"};
    ConfigBlock config = configuredBlock();
    FakePlatform fake{files};
    std::unique_ptr<RunContext> context;
};

TEST_F(DateUpdate, EachSinceDateAppendsItsFilesInDirOrder) {
    struct Case {
        SinceSource source;
        std::vector<std::string> arguments;
        CalendarDate today;
        std::string expected;
    };
    const Case cases[] = {
        {SinceSource::GivenDate,
         {"/N", "1", "12/25/95"},
         {2024, 6, 15},
         header + entryA + entryB + entryC + entryD},
        {SinceSource::GivenDate,
         {"/N", "1", "12-25-1995"},
         {2024, 6, 15},
         header + entryA + entryB + entryC + entryD},
        {SinceSource::GivenDate, {"/N", "1", "01/01/00"}, {2024, 6, 15}, header + entryA + entryD},
        {SinceSource::Today, {"/NT", "1"}, {2024, 2, 29}, header + entryA + entryD},
        // Back over the leap day: 02/29/24 is one day before 03/01/24, 02/28/24 two.
        {SinceSource::DaysBack, {"/ND", "1", "1"}, {2024, 3, 1}, header + entryA + entryD},
        {SinceSource::DaysBack, {"/ND", "1", "0"}, {2024, 2, 29}, header + entryA + entryD},
        // Back over the year's end; AAA is appended again and its older entry kept.
        {SinceSource::DaysBack,
         {"/ND", "1", "1"},
         {1996, 1, 11},
         header + entryA + entryC + entryD},
        {SinceSource::DaysBack,
         {"/ND", "1", "18"},
         {1996, 1, 11},
         header + entryA + entryB + entryC + entryD},
        // A negative count lies ahead of today.
        {SinceSource::DaysBack, {"/ND", "1", "-1"}, {2024, 2, 28}, header + entryA + entryD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        files.writeFile(listingPath(), oldListing);
        FakePlatform caseFake{files};
        caseFake.clock.setToday(c.today);
        RunContext run(caseFake.platform(), config);
        run.arguments = c.arguments;
        run.system = tree.system().record();
        const int openingsBefore = files.recordFileOpenings(tree.dirFile(1));

        runDateUpdate(run, c.source);

        EXPECT_EQ(files.contents(listingPath()), c.expected);
        expectNothingLeftBehind();
        EXPECT_FALSE(run.listing);
        // The reorder takes the names from the update's own pass over the .DIR file.
        EXPECT_EQ(files.recordFileOpenings(tree.dirFile(1)) - openingsBefore, 1);
    }
}

TEST_F(DateUpdate, ScreenShowsTheUpdateTheNewFilesAndTheSort) {
    RunContext& run = prepare({"/N", "1", "01/01/00"});
    runDateUpdate(run, SinceSource::GivenDate);
    // The sort action is written over the update action without clearing the row.
    EXPECT_EQ(fake.console.rowText(4), "Action            : Sort File Listing.....");
    EXPECT_EQ(fake.console.rowText(5), "Output File       : LIST.1");
    EXPECT_EQ(fake.console.rowText(7), "File              : DDD     .TXT");
    EXPECT_EQ(fake.console.colorAt(21, 7), 12);
    EXPECT_EQ(fake.console.cursorRow(), 8);
}

TEST_F(DateUpdate, NothingNewLeavesTheListingAndItsStampAlone) {
    files.setModified(listingPath(), localNoon(2001, 5, 6));
    const std::int64_t stampBefore = files.modifiedSeconds(listingPath());
    RunContext& run = prepare({"/N", "1", "03/01/24"});
    runDateUpdate(run, SinceSource::GivenDate);
    EXPECT_EQ(files.contents(listingPath()), oldListing);
    EXPECT_EQ(files.modifiedSeconds(listingPath()), stampBefore);
    EXPECT_EQ(fake.console.rowText(4), "Action            : Update File Listing...");
    EXPECT_EQ(fake.console.rowText(7), "");
    expectNothingLeftBehind();
}

TEST_F(DateUpdate, ListingStampIsTheSinceDate) {
    files.setModified(listingPath(), localNoon(1995, 12, 25));
    const std::int64_t runTime = localNoon(2024, 6, 15);
    files.setNow(runTime);
    RunContext& run = prepare({"/NS", "1"});
    runDateUpdate(run, SinceSource::ListingStamp);
    EXPECT_EQ(files.contents(listingPath()), header + entryA + entryB + entryC + entryD);
    // The rewritten listing carries the time of this run, the since-date of the next.
    EXPECT_EQ(files.modifiedSeconds(listingPath()), runTime);
    expectNothingLeftBehind();
}

TEST_F(DateUpdate, ListingStampAheadOfTodayCountsAsToday) {
    // A clock that once ran ahead left the listing stamped in the future; today is 02/29/24.
    struct Case {
        int year, month, day;
    };
    const Case stamps[] = {{2024, 3, 1}, {2030, 1, 1}, {2099, 12, 31}};
    for (const Case& stamp : stamps) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>{stamp.year, stamp.month, stamp.day}));
        files.writeFile(listingPath(), oldListing);
        files.setModified(listingPath(), localNoon(stamp.year, stamp.month, stamp.day));
        RunContext& run = prepare({"/NS", "1"}, {2024, 2, 29});
        runDateUpdate(run, SinceSource::ListingStamp);
        EXPECT_EQ(files.contents(listingPath()), header + entryA + entryD);
        expectNothingLeftBehind();
    }
}

TEST_F(DateUpdate, RejectedRunsLeaveTheListingAsItWas) {
    struct Case {
        SinceSource source;
        std::vector<std::string> arguments;
        CalendarDate today;
        int exitCode;
    };
    const Case cases[] = {
        {SinceSource::GivenDate, {"/N", "1", "1/5/95"}, {2024, 6, 15}, 99},
        {SinceSource::GivenDate, {"/N", "1", "13/01/95"}, {2024, 6, 15}, 99},
        {SinceSource::GivenDate, {"/N", "1", "12/25/1979"}, {2024, 6, 15}, 99},
        {SinceSource::GivenDate, {"/N", "x", "12/25/95"}, {2024, 6, 15}, 99},
        {SinceSource::GivenDate, {"/N", "1"}, {2024, 6, 15}, 99},
        {SinceSource::Today, {"/NT", "1", "x"}, {2024, 6, 15}, 99},
        {SinceSource::Today, {"/NT", "1"}, {2080, 1, 1}, 99},
        {SinceSource::Today, {"/NT", "1"}, {1979, 12, 31}, 99},
        {SinceSource::DaysBack, {"/ND", "1", "abc"}, {2024, 6, 15}, 99},
        {SinceSource::DaysBack, {"/ND", "1", "16238"}, {2024, 6, 15}, 99}, // 1979-12-31
        {SinceSource::DaysBack, {"/ND", "1", "2147483647"}, {2024, 6, 15}, 99},
        {SinceSource::DaysBack, {"/ND", "1", "-2147483648"}, {2024, 6, 15}, 99},
        {SinceSource::GivenDate, {"/N", "2", "12/25/95"}, {2024, 6, 15}, 90}, // no LIST.2
        {SinceSource::ListingStamp, {"/NS", "2"}, {2024, 6, 15}, 90},
        {SinceSource::GivenDate, {"/N", "01", "12/25/95"}, {2024, 6, 15}, 90}, // LIST.01
    };
    files.setModified(listingPath(), localNoon(2001, 5, 6));
    const std::int64_t stampBefore = files.modifiedSeconds(listingPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        RunContext& run = prepare(c.arguments, c.today);
        EXPECT_EQ(runToEnd(run, [&] { runDateUpdate(run, c.source); }), c.exitCode);
        EXPECT_EQ(files.contents(listingPath()), oldListing);
        EXPECT_EQ(files.modifiedSeconds(listingPath()), stampBefore);
        expectNothingLeftBehind();
    }
}

TEST_F(DateUpdate, DaysBackJustInsideTheWindowIsAccepted) {
    // 16237 days before 2024-06-15 is 1980-01-01.
    RunContext& run = prepare({"/ND", "1", "16237"}, {2024, 6, 15});
    runDateUpdate(run, SinceSource::DaysBack);
    EXPECT_EQ(files.contents(listingPath()), header + entryA + entryB + entryC + entryD);
}

TEST_F(DateUpdate, ListingStampOutsideTheWindowOrUnconfiguredIsRejected) {
    files.setModified(listingPath(), localNoon(1979, 12, 31));
    RunContext& stale = prepare({"/NS", "1"});
    EXPECT_EQ(runToEnd(stale, [&] { runDateUpdate(stale, SinceSource::ListingStamp); }), 99);
    config.setOutputName("");
    RunContext& unconfigured = prepare({"/N", "1", "12/25/95"});
    EXPECT_EQ(runToEnd(unconfigured, [&] { runDateUpdate(unconfigured, SinceSource::GivenDate); }),
              93);
    EXPECT_EQ(files.contents(listingPath()), oldListing);
    expectNothingLeftBehind();
}

} // namespace
} // namespace vexlin

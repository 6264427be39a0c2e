// What vexlin-areas publishes, run with the built programs on generated BBS folders: the list of
// all files against the areas' "/A" listings byte for byte, the list of new files for a table of
// since-dates, the web site's pages parsed as HTML with every link inside its folder and nothing
// of the BBS turned into markup, vexlin's "/SYNC N TO FILE" that composes without writing the
// listing, and the outputs kept current by --sync and --watch: rewritten after a change, left
// alone (bytes and times) without one.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace std::chrono_literals;
using namespace test_archives;

/// A date as the BBS stores it, days from today (negative: before).
std::string storedDaysFromToday(int days) {
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    localtime_r(&when, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%m/%d/%y", &local);
    return text;
}

/// The area name and the description that try to become markup, escapes and paths: a script
/// element, both quotes, "../", NUL, an escape sequence and "&".
const std::string hostileName = std::string("<script>alert(\"x\")</script>'../") + '\0' + "\x1b[2J";
const std::string hostileDescription =
    std::string("<b></pre><script>alert(1)</script>\"'&") + '\0' + "\x1b[2J";

/// The UTF-8 text a page shows for the hostile name: NUL as a blank, ESC as its glyph.
const std::string hostileNameShown = "<script>alert(\"x\")</script>'../ \xE2\x86\x90[2J";

/// A BBS of five areas with a configured vexlin beside it:
///   1 Utilities: an archive with a FILE_ID.DIZ, a file with extended lines, files dated on the
///     edges of the window (01/01/80, and 12/31/79, which is 2079), one dated in the future, one
///     uploaded today and one whose date cannot be read; its listing in step;
///   2 Games (.DIR with its files): two old archives; its listing in step;
///   3 Empty: no records and no listing;
///   4 Gone: its .DIR file is missing;
///   5 a hostile name: a record with a hostile description and one whose name holds "|07"; no
///     listing.
/// The records are kept here, so that a case can change them and write them again.
class PublishBbs {
public:
    PublishBbs() {
        std::filesystem::create_directories(dir.file("tmp"));
        tree.addArea("Utilities", "UTILS");
        tree.addArea("Games", "GAMES", true);
        tree.addArea("Empty", "EMPTY");
        tree.addArea("Gone", "GONE");
        tree.addArea(hostileName, "HOSTILE");
        const std::int32_t extended =
            tree.addExtended(ExtendedBytes().lines({"Second line", "Third line"}));
        records[1] = {
            EntryBytes()
                .name("ALPHA.ZIP")
                .points(5)
                .date("06/15/24")
                .uploader("Ann")
                .description("Alpha stored"),
            EntryBytes()
                .name("BRAVO.TXT")
                .points(1)
                .date("06/16/24")
                .uploader("Bob")
                .description("Bravo has more lines")
                .extended(extended),
            EntryBytes().name("EARLY.TXT").date("01/01/80").description("The window's first day"),
            EntryBytes().name("LATE.TXT").date("12/31/79").description("The window's last day"),
            EntryBytes().name("FUTURE.ZIP").date("01/01/40").description("Dated in the future"),
            EntryBytes().name("TODAY.TXT").date(storedDaysFromToday(0)).description("Today"),
            EntryBytes().name("BADDATE.TXT").date("xx/yy/zz").description("No date"),
        };
        records[2] = {
            EntryBytes().name("DOOM.ZIP").points(10).date("01/02/95").description("Doom stored"),
            EntryBytes().name("KEEN.ZIP").date("07/09/94").description("Keen stored"),
        };
        records[5] = {
            EntryBytes()
                .storedName("<a'\"&/..\x1b.Z")
                .date("06/16/24")
                .description(hostileDescription),
            EntryBytes().storedName("A|07B   .TXT").date("06/16/24").description("A pipe"),
        };
        tree.addAreaFile(1, "ALPHA.ZIP",
                         zipArchive({member("FILE_ID.DIZ", "Alpha from its DIZ\r\nLine two\r\n")}));
        tree.addAreaFile(2, "DOOM.ZIP",
                         zipArchive({member("FILE_ID.DIZ", "Doom from its DIZ\r\n")}));
        EXPECT_TRUE(tree.write());
        for (const int area : {1, 2, 5}) {
            writeDir(area);
        }
        std::filesystem::remove(tree.dirFile(4));
        // Area 3's .DIR file is there and empty.
        writeFile(tree.dirFile(3), "");
        EXPECT_EQ(vexlin({"/A", "1"}).exitCode, 0);
        EXPECT_EQ(vexlin({"/A", "2"}).exitCode, 0);
    }

    /// Writes the records of area to its .DIR file.
    void writeDir(int area) { writeDir(area, records[area]); }
    void writeDir(int area, const std::vector<EntryBytes>& entries) {
        std::string bytes;
        for (const EntryBytes& record : entries) {
            bytes += record.bytes();
        }
        writeFile(tree.dirFile(area), bytes);
    }

    ProgramResult areas(std::vector<std::string> args) {
        args.insert(args.end(), {"--vexlin", program});
        return runProgram(VEXLIN_AREAS_BINARY, std::move(args), tree.root(), "", environment);
    }
    ProgramResult vexlin(std::vector<std::string> args) {
        return runProgram(program, std::move(args), tree.root(), "", environment);
    }
    std::string listing(int area) const { return tree.listingFile("LIST." + std::to_string(area)); }

    /// What "/A" writes for area now, the listing of the area left as it was (or absent).
    std::string freshCreate(int area) {
        const std::optional<std::string> before = tryReadFile(listing(area));
        const ProgramResult create = vexlin({"/A", std::to_string(area)});
        EXPECT_EQ(create.exitCode, 0) << create.output;
        std::string made = readFile(listing(area));
        if (before) {
            writeFile(listing(area), *before);
        } else {
            std::filesystem::remove(listing(area));
        }
        return made;
    }

    /// What "/A" writes for area when its .DIR file holds only the records that pick keeps.
    std::string freshCreateOf(int area, const std::function<bool(const EntryBytes&)>& pick) {
        std::vector<EntryBytes> kept;
        for (const EntryBytes& record : records[area]) {
            if (pick(record)) {
                kept.push_back(record);
            }
        }
        writeDir(area, kept);
        std::string made = freshCreate(area);
        writeDir(area);
        return made;
    }

    /// True when nothing is left in the folder the scratch folders go under.
    bool scratchIsClean() const { return listFiles(dir.file("tmp")).empty(); }

    TempDir dir;
    BbsTree tree{dir.file("bbs")};
    std::map<int, std::vector<EntryBytes>> records;
    std::string program = copyProgram(dir.path(), ConfigBytes::configured());
    std::vector<std::string> environment = {"XDG_CACHE_HOME=" + dir.file("cache"),
                                            "TMPDIR=" + dir.file("tmp")};
};

/// The stored name of a record.
std::string nameOf(const EntryBytes& record) {
    const std::string bytes = record.bytes();
    return bytes.substr(EntryBytes::storedNameOffset + 1,
                        static_cast<unsigned char>(bytes[EntryBytes::storedNameOffset]));
}

TEST(Publish, SyncToFileComposesTheListingWithoutWritingIt) {
    PublishBbs bbs;
    const std::string target = bbs.dir.file("tmp/composed");
    // Area 1's listing is out of step: a record validated since it was made.
    bbs.records[1][0].flags(EntryBytes::unvalidatedFlag);
    bbs.writeDir(1);
    const std::string listingBefore = readFile(bbs.listing(1));
    const long long listingTime = modifiedNanoseconds(bbs.listing(1));

    const ProgramResult composed = bbs.vexlin({"/SYNC", "1", "TO", target});
    ASSERT_EQ(composed.exitCode, 0) << composed.output;
    EXPECT_EQ(readFile(bbs.listing(1)), listingBefore);
    EXPECT_EQ(modifiedNanoseconds(bbs.listing(1)), listingTime);
    EXPECT_EQ(readFile(target), bbs.freshCreate(1));

    // An area without a listing gets none; a file already there is not written over.
    ASSERT_EQ(bbs.vexlin({"/SYNC", "5", "to", bbs.dir.file("tmp/five")}).exitCode, 0);
    EXPECT_EQ(readFile(bbs.dir.file("tmp/five")), bbs.freshCreate(5));
    EXPECT_FALSE(std::filesystem::exists(bbs.listing(5)));
    const ProgramResult again = bbs.vexlin({"/SYNC", "1", "TO", target});
    EXPECT_EQ(again.exitCode, 80) << again.output;
    EXPECT_EQ(readFile(target), bbs.freshCreate(1));
    EXPECT_EQ(bbs.vexlin({"/SYNC", "1", "INTO", target}).exitCode, 99);
}

TEST(Publish, AllFilesIsEveryAreasListingOneAfterTheOther) {
    PublishBbs bbs;
    const std::string output = bbs.dir.file("ALLFILES.TXT");
    const ProgramResult run = bbs.areas({"--all-files", output});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("area 4 (Gone): left out: its .DIR file " + bbs.tree.dataDir() +
                              "/GONE.DIR cannot be opened"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("all files: " + output + " written (4 areas, 11 files)"),
              std::string::npos)
        << run.output;
    // No listing was made for the areas that have none, and nothing is left behind.
    EXPECT_EQ(listFiles(bbs.tree.listingDir()), (std::vector<std::string>{"LIST.1", "LIST.2"}));
    EXPECT_TRUE(bbs.scratchIsClean()) << testing::PrintToString(listFiles(bbs.dir.file("tmp")));
    EXPECT_FALSE(std::filesystem::exists(output + ".new"));

    const std::string expected = readFile(bbs.listing(1)) + readFile(bbs.listing(2)) +
                                 bbs.freshCreate(3) + bbs.freshCreate(5);
    EXPECT_EQ(readFile(output), expected);

    // Already right, it is left alone.
    const long long writtenAt = modifiedNanoseconds(output);
    const ProgramResult again = bbs.areas({"--all-files", output});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find(output + " unchanged"), std::string::npos) << again.output;
    EXPECT_EQ(modifiedNanoseconds(output), writtenAt);
}

TEST(Publish, AllFilesHoldsWhatCreateWritesNowForAListingOutOfStep) {
    PublishBbs bbs;
    bbs.records[2][1].description("Keen described anew");
    bbs.writeDir(2);
    const std::string listingTwo = readFile(bbs.listing(2));
    const std::string output = bbs.dir.file("ALLFILES.TXT");
    ASSERT_EQ(bbs.areas({"--all-files", output}).exitCode, 0);
    EXPECT_EQ(readFile(output), readFile(bbs.listing(1)) + bbs.freshCreate(2) + bbs.freshCreate(3) +
                                    bbs.freshCreate(5));
    // The listing itself is the sync's to bring in step.
    EXPECT_EQ(readFile(bbs.listing(2)), listingTwo);
}

TEST(Publish, NewFilesAreTheEntriesOfRecordsDatedOnOrAfterTheSinceDate) {
    PublishBbs bbs;
    struct Case {
        std::vector<std::string> since;
        /// The names that are new, by area.
        std::map<int, std::set<std::string>> fresh;
    };
    const std::set<std::string> laterThanToday = {"LATE    .TXT", "FUTURE  .ZIP", "TODAY   .TXT"};
    const Case cases[] = {
        // The window's first day: every readable date, in both forms of the year.
        {{"--since", "01/01/80"},
         {{1,
           {"ALPHA   .ZIP", "BRAVO   .TXT", "EARLY   .TXT", "LATE    .TXT", "FUTURE  .ZIP",
            "TODAY   .TXT"}},
          {2, {"DOOM    .ZIP", "KEEN    .ZIP"}},
          {5, {"<a'\"&/..\x1b.Z", "A|07B   .TXT"}}}},
        {{"--since", "01/01/1980"},
         {{1,
           {"ALPHA   .ZIP", "BRAVO   .TXT", "EARLY   .TXT", "LATE    .TXT", "FUTURE  .ZIP",
            "TODAY   .TXT"}},
          {2, {"DOOM    .ZIP", "KEEN    .ZIP"}},
          {5, {"<a'\"&/..\x1b.Z", "A|07B   .TXT"}}}},
        // The window's last day: only 12/31/79, which is 2079; the other areas are left out.
        {{"--since", "12/31/79"}, {{1, {"LATE    .TXT"}}}},
        // The day of BRAVO and area 5's records: ALPHA a day before is not new, the records
        // dated later are; area 2 has none.
        {{"--since", "06/16/24"},
         {{1, {"BRAVO   .TXT", "LATE    .TXT", "FUTURE  .ZIP", "TODAY   .TXT"}},
          {5, {"<a'\"&/..\x1b.Z", "A|07B   .TXT"}}}},
        // Today: the upload of today and the records dated in the future.
        {{"--days", "0"}, {{1, laterThanToday}}},
    };
    const std::string output = bbs.dir.file("NEWFILES.TXT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since[0] + " " + c.since[1]);
        std::vector<std::string> args = {"--new-files"};
        args.insert(args.end(), c.since.begin(), c.since.end());
        args.push_back(output);
        const ProgramResult run = bbs.areas(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::string expected;
        for (const auto& [area, names] : c.fresh) {
            // The area's header and its new entries as "/A" writes them: "/A" on a .DIR file of
            // the new records alone.
            expected += bbs.freshCreateOf(
                area, [&](const EntryBytes& record) { return names.contains(nameOf(record)); });
        }
        EXPECT_EQ(readFile(output), expected);
    }
    EXPECT_TRUE(bbs.scratchIsClean());
}

TEST(Publish, BadSinceDatesAreRefusedAsSlashNRefusesThem) {
    PublishBbs bbs;
    const std::string output = bbs.dir.file("NEWFILES.TXT");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string dateRule = "--since takes a date as vexlin /N does";
    const Case cases[] = {
        {{"--since", "13/01/95"}, dateRule},
        {{"--since", "12/32/95"}, dateRule},
        {{"--since", "1/5/95"}, dateRule},
        {{"--since", "12/25/2080"}, dateRule},
        {{"--since", "12/25/1979"}, dateRule},
        {{"--since", "tomorrow"}, dateRule},
        {{"--days", "-1"}, "--days takes a whole number of days from 0 to 36500"},
        {{"--days", "7x"}, "--days takes a whole number of days from 0 to 36500"},
        // Back before 1980, the first year of vexlin's dates.
        {{"--days", "36500"}, "lies outside the years 1980 to 2079"},
        {{}, "--new-files needs --since MM/DD/YY or --days N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--new-files"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(output);
        const ProgramResult run = bbs.areas(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_TRUE(bbs.scratchIsClean());
}

/// A page of the site as libxml2's HTML parser reads it.
struct ParsedPage {
    std::vector<std::string> scripts;
    /// The text inside script elements.
    std::string scriptText;
    std::string policy;
    std::set<std::string> ids;
    std::vector<std::string> links;
    std::vector<std::string> eventAttributes;
    std::string text;
    std::map<std::string, int> elements;
};

std::string attributeOf(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) {
        return "";
    }
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

void walk(xmlNode* node, ParsedPage& page, bool inScript) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            const std::string text(reinterpret_cast<const char*>(node->content));
            (inScript ? page.scriptText : page.text) += text;
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        const std::string name(reinterpret_cast<const char*>(node->name));
        ++page.elements[name];
        for (xmlAttr* attribute = node->properties; attribute != nullptr;
             attribute = attribute->next) {
            const std::string attributeName(reinterpret_cast<const char*>(attribute->name));
            if (attributeName.starts_with("on")) {
                page.eventAttributes.push_back(attributeName);
            }
        }
        if (name == "script") {
            page.scripts.push_back(attributeOf(node, "src"));
        }
        if (name == "meta" && attributeOf(node, "http-equiv") == "Content-Security-Policy") {
            page.policy = attributeOf(node, "content");
        }
        if (const std::string id = attributeOf(node, "id"); !id.empty()) {
            page.ids.insert(id);
        }
        for (const char* linkAttribute : {"href", "src"}) {
            if (const std::string link = attributeOf(node, linkAttribute); !link.empty()) {
                page.links.push_back(link);
            }
        }
        walk(node->children, page, inScript || name == "script");
    }
}

ParsedPage parsePage(const std::string& bytes) {
    ParsedPage page;
    htmlDocPtr document =
        htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "page.html", "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    EXPECT_NE(document, nullptr);
    if (document != nullptr) {
        walk(xmlDocGetRootElement(document), page, false);
        xmlFreeDoc(document);
    }
    return page;
}

const std::string sitePolicy = "default-src 'none'; style-src 'unsafe-inline'; script-src 'self'";

TEST(Publish, SitePagesAreHtmlWhoseLinksAllLeadInsideTheFolder) {
    PublishBbs bbs;
    const std::string folder = bbs.dir.file("www");
    const ProgramResult run = bbs.areas({"--site", folder, "--since", "06/16/24"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("site " + folder + ": 7 pages written, 0 unchanged"),
              std::string::npos)
        << run.output;
    // One page per area that is in (area 4's .DIR file is missing); no name of the BBS became
    // a file, and nothing was written beside the folder.
    EXPECT_EQ(listFiles(folder),
              (std::vector<std::string>{"area-1.html", "area-2.html", "area-3.html", "area-5.html",
                                        "index.html", "new.html", "search.js"}));
    std::set<std::string> outside;
    for (const std::string& entry : listFiles(bbs.dir.path())) {
        if (!entry.starts_with("www/") && !entry.starts_with("bbs/") &&
            !entry.starts_with("cache/") && entry != "vexlin" && entry != "tmp/") {
            outside.insert(entry);
        }
    }
    EXPECT_TRUE(outside.empty()) << testing::PrintToString(outside);

    std::map<std::string, ParsedPage> pages;
    for (const std::string& name : listFiles(folder)) {
        if (name.ends_with(".html")) {
            pages[name] = parsePage(readFile(folder + "/" + name));
        }
    }
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(folder + "/" + name);
        // No byte a terminal or a parser would act on: the BBS's control bytes are glyphs.
        EXPECT_EQ(bytes.find_first_of(std::string("\0\x01\x1b\r\x7f", 5)), std::string::npos);
        EXPECT_EQ(page.policy, sitePolicy);
        EXPECT_EQ(page.scripts, (std::vector<std::string>{"search.js"}));
        EXPECT_EQ(page.scriptText, "");
        EXPECT_TRUE(page.eventAttributes.empty()) << testing::PrintToString(page.eventAttributes);
        for (const std::string& link : page.links) {
            SCOPED_TRACE(link);
            const std::size_t hash = link.find('#');
            const std::string file = hash == std::string::npos ? link : link.substr(0, hash);
            const std::string target = file.empty() ? name : file;
            EXPECT_EQ(target.find_first_of("/\\:"), std::string::npos);
            EXPECT_FALSE(target.starts_with("."));
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + target));
            if (hash != std::string::npos && target.ends_with(".html")) {
                ASSERT_TRUE(pages.contains(target));
                EXPECT_TRUE(pages.at(target).ids.contains(link.substr(hash + 1)));
            }
        }
    }

    // The hostile name and description are text where they stand, and so is a name with "|07".
    EXPECT_NE(pages["index.html"].text.find(hostileNameShown), std::string::npos);
    const ParsedPage& hostile = pages["area-5.html"];
    EXPECT_NE(hostile.text.find("<b></pre><script>alert(1)</script>\"'& \xE2\x86\x90[2J"),
              std::string::npos)
        << hostile.text;
    EXPECT_EQ(hostile.elements.at("pre"), 1);
    EXPECT_EQ(hostile.elements.count("b"), 0u);
    EXPECT_TRUE(hostile.ids.contains("f-~3Ca~27~22~26~2F..~1B.Z"));

    // The index: a row per area with its files and newest upload, the left-out area named.
    const ParsedPage& index = pages["index.html"];
    EXPECT_NE(index.text.find("1Utilities72079-12-31listing4 new"), std::string::npos)
        << index.text;
    EXPECT_NE(index.text.find("2Games21995-01-02listing\n"), std::string::npos);
    EXPECT_NE(index.text.find("3Empty0-listing\n4Gone"), std::string::npos);
    EXPECT_NE(index.text.find("left out: its .DIR file"), std::string::npos);
    // The new files' page: area 1's four and area 5's two, linked to their areas' pages.
    const ParsedPage& fresh = pages["new.html"];
    for (const char* link : {"area-1.html#f-BRAVO.TXT", "area-1.html#f-TODAY.TXT",
                             "area-5.html#f-~3Ca~27~22~26~2F..~1B.Z"}) {
        EXPECT_NE(std::find(fresh.links.begin(), fresh.links.end(), link), fresh.links.end())
            << link;
    }
    EXPECT_EQ(std::find(fresh.links.begin(), fresh.links.end(), "area-1.html#f-ALPHA.ZIP"),
              fresh.links.end());
    EXPECT_TRUE(bbs.scratchIsClean());
}

TEST(Publish, SiteLeavesPagesThatAreRightAloneAndRemovesThePagesOfAreasGone) {
    PublishBbs bbs;
    const std::string folder = bbs.dir.file("www");
    ASSERT_EQ(bbs.areas({"--site", folder}).exitCode, 0);
    std::map<std::string, long long> times;
    for (const std::string& name : listFiles(folder)) {
        times[name] = modifiedNanoseconds(folder + "/" + name);
    }
    // Area 5 leaves FBASES.DAT: its page goes; area 1 changes: its page and the index are
    // written; the other pages stay as they were.
    std::string fbases = readFile(bbs.tree.dataDir() + "/FBASES.DAT");
    fbases.resize(4 * AreaBytes::size);
    writeFile(bbs.tree.dataDir() + "/FBASES.DAT", fbases);
    // ALPHA's description comes from its DIZ: it is the points that change the entry.
    bbs.records[1][0].points(6);
    bbs.writeDir(1);

    const ProgramResult run = bbs.areas({"--site", folder});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("1 removed"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder + "/area-5.html"));
    EXPECT_NE(modifiedNanoseconds(folder + "/area-1.html"), times["area-1.html"]);
    for (const char* same : {"area-2.html", "area-3.html", "search.js"}) {
        EXPECT_EQ(modifiedNanoseconds(folder + "/" + same), times[same]) << same;
    }
}

/// The outputs of a publication and their times.
struct Outputs {
    std::map<std::string, long long> times;
    std::map<std::string, std::string> bytes;
};

Outputs outputsIn(const std::string& root) {
    Outputs outputs;
    for (const std::string& name : listFiles(root)) {
        if (!name.ends_with("/")) {
            outputs.times[name] = modifiedNanoseconds(root + "/" + name);
            outputs.bytes[name] = readFile(root + "/" + name);
        }
    }
    return outputs;
}

TEST(Publish, SyncRewritesWhatChangedAndLeavesTheRestAlone) {
    struct Case {
        const char* what;
        std::function<void(PublishBbs&)> change;
        /// The outputs that must be written anew; every other one stays untouched.
        std::set<std::string> rewritten;
    };
    const Case cases[] = {
        {"nothing changed", [](PublishBbs&) {}, {}},
        {"an old file in area 2 described anew",
         [](PublishBbs& bbs) {
             bbs.records[2][1].description("Keen described anew");
             bbs.writeDir(2);
         },
         {"ALLFILES.TXT", "www/area-2.html"}},
        {"an upload of today to area 2",
         [](PublishBbs& bbs) {
             bbs.records[2].push_back(
                 EntryBytes().name("NEWGAME.ZIP").date(storedDaysFromToday(0)).description("New"));
             bbs.writeDir(2);
         },
         {"ALLFILES.TXT", "NEWFILES.TXT", "www/area-2.html", "www/new.html", "www/index.html"}},
        {"a file added to the area without a listing",
         [](PublishBbs& bbs) {
             bbs.records[3].push_back(EntryBytes().name("OLD.TXT").date("01/01/90"));
             bbs.writeDir(3);
         },
         {"ALLFILES.TXT", "www/area-3.html", "www/index.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishBbs bbs;
        const std::string root = bbs.dir.file("out");
        std::filesystem::create_directories(root);
        const std::vector<std::string> args = {
            "--sync",     "--all-files", root + "/ALLFILES.TXT", "--new-files",
            "--days",     "3",           root + "/NEWFILES.TXT", "--site",
            root + "/www"};
        const ProgramResult first = bbs.areas(args);
        ASSERT_EQ(first.exitCode, 0) << first.output;
        const Outputs before = outputsIn(root);
        ASSERT_EQ(before.times.size(), 9u) << testing::PrintToString(listFiles(root));

        c.change(bbs);
        const ProgramResult second = bbs.areas(args);
        EXPECT_EQ(second.exitCode, 0) << second.output;
        const Outputs after = outputsIn(root);
        for (const auto& [name, time] : before.times) {
            SCOPED_TRACE(name);
            const bool written = after.times.at(name) != time;
            EXPECT_EQ(written, c.rewritten.contains(name));
            EXPECT_EQ(after.bytes.at(name) != before.bytes.at(name), c.rewritten.contains(name));
        }
        // Whatever changed, the list of all files is the listings as "/A" writes them now, and
        // the sync has brought areas 1 and 2 in step.
        EXPECT_EQ(after.bytes.at("ALLFILES.TXT"), bbs.freshCreate(1) + bbs.freshCreate(2) +
                                                      bbs.freshCreate(3) + bbs.freshCreate(5));
        EXPECT_EQ(readFile(bbs.listing(2)), bbs.freshCreate(2));
        EXPECT_TRUE(bbs.scratchIsClean());
    }
}

TEST(Publish, WatchRewritesTheOutputsAfterAnUpload) {
    PublishBbs bbs;
    const std::string output = bbs.dir.file("ALLFILES.TXT");
    const std::string folder = bbs.dir.file("www");
    std::vector<EnvironmentEntry> environment;
    for (const std::string& entry : bbs.environment) {
        const std::size_t equals = entry.find('=');
        environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    TerminalRun run(VEXLIN_AREAS_BINARY,
                    {"--watch", "--settle", "0.5", "--all-files", output, "--site", folder,
                     "--vexlin", bbs.program},
                    bbs.tree.root(), environment);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitUntil(
        [&] { return run.output().find("site " + folder + ":") != std::string::npos; }, 20s))
        << run.output();
    const long long indexTime = modifiedNanoseconds(folder + "/index.html");
    const long long gamesTime = modifiedNanoseconds(folder + "/area-2.html");

    bbs.records[1].push_back(
        EntryBytes().name("NEWTOOL.ZIP").date(storedDaysFromToday(0)).description("New tool"));
    bbs.writeDir(1);
    ASSERT_TRUE(run.waitUntil(
        [&] { return tryReadFile(output).value_or("").find("NEWTOOL") != std::string::npos; }, 20s))
        << run.output();
    ASSERT_TRUE(run.waitUntil(
        [&] { return modifiedNanoseconds(folder + "/index.html") != indexTime; }, 20s))
        << run.output();
    EXPECT_EQ(readFile(output), readFile(bbs.listing(1)) + readFile(bbs.listing(2)) +
                                    bbs.freshCreate(3) + bbs.freshCreate(5));
    EXPECT_NE(readFile(folder + "/area-1.html").find("NEWTOOL"), std::string::npos);
    EXPECT_NE(readFile(folder + "/new.html").find("NEWTOOL"), std::string::npos);
    EXPECT_EQ(modifiedNanoseconds(folder + "/area-2.html"), gamesTime);
    run.sendSignal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    EXPECT_TRUE(bbs.scratchIsClean());
}

TEST(Publish, SigtermWhileVexlinComposesAnAreaLeavesNothing) {
    PublishBbs bbs;
    // A stand-in "arj" that reports its start and then waits: vexlin composes area 3 for the
    // list in the companion's scratch folder and stands in its work directory, with the
    // archive's link, when the companion is stopped.
    const std::string tools = bbs.dir.file("tools");
    const std::string started = bbs.dir.file("arj.started");
    writeFile(tools + "/arj", "#!/bin/sh\n: > '" + started + "'\nexec sleep 30\n");
    ASSERT_EQ(chmod((tools + "/arj").c_str(), 0755), 0);
    bbs.writeDir(3, {EntryBytes().name("SLOW.ARJ").date("06/16/24").description("slow")});
    writeFile(bbs.tree.areaFileDir(3) + "/SLOW.ARJ",
              arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    const std::string output = bbs.dir.file("ALLFILES.TXT");
    const char* path = std::getenv("PATH");
    TerminalRun run(VEXLIN_AREAS_BINARY, {"--all-files", output, "--vexlin", bbs.program},
                    bbs.tree.root(),
                    {{"PATH", tools + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                     {"TMPDIR", bbs.dir.file("tmp")},
                     {"XDG_CACHE_HOME", bbs.dir.file("cache")}});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitUntil([&] { return std::filesystem::exists(started); })) << run.output();
    EXPECT_FALSE(bbs.scratchIsClean());
    EXPECT_TRUE(std::filesystem::exists(bbs.tree.dataDir() + "/VX.$$$/ARCHIVE.ARJ"));

    run.sendSignal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), 128 + SIGTERM) << run.output();
    EXPECT_TRUE(bbs.scratchIsClean()) << testing::PrintToString(listFiles(bbs.dir.file("tmp")));
    EXPECT_FALSE(std::filesystem::exists(bbs.tree.dataDir() + "/VX.$$$"));
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(output + ".new"));
    EXPECT_EQ(listFiles(bbs.tree.listingDir()), (std::vector<std::string>{"LIST.1", "LIST.2"}));
}

TEST(Publish, OptionsThatDoNotGoTogetherAreRefused) {
    PublishBbs bbs;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--each", "/A", "--all-files", "ALL.TXT"},
         "--all-files, --new-files and --site go alone or with --sync or --watch"},
        {{"--json", "--site", "www"},
         "--all-files, --new-files and --site go alone or with --sync or --watch"},
        {{"--all-files", "ALL.TXT", "--days", "3"},
         "--since and --days go with --new-files or --site"},
        {{"--new-files", "--since", "01/01/95"}, "--new-files needs a file after its --since"},
        {{"--site", "www", "--since", "01/01/95", "--days", "2"}, "--since and --days exclude"},
        {{"--all-files="}, "--all-files needs a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramResult run = bbs.areas(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace vexlin

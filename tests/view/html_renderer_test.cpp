#include "view/html_renderer.h"

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "view/view_fixture.h"

namespace vexlin {
namespace {

/// The page up to the listing, for a page titled title (as written in the page).
std::string pageHead(std::string_view title) {
    return "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">\n"
           "<title>" +
           std::string(title) +
           "</title>\n"
           "<style>\n"
           "body { margin: 0; background: #000000; }\n"
           "pre { margin: 0; padding: 8px; background: #000000; color: #AAAAAA;\n"
           "      font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; "
           "font-size: 16px; }\n"
           ".c00 { color: #000000; }\n"
           ".c01 { color: #0000AA; }\n"
           ".c02 { color: #00AA00; }\n"
           ".c03 { color: #00AAAA; }\n"
           ".c04 { color: #AA0000; }\n"
           ".c05 { color: #AA00AA; }\n"
           ".c06 { color: #AA5500; }\n"
           ".c07 { color: #AAAAAA; }\n"
           ".c08 { color: #555555; }\n"
           ".c09 { color: #5555FF; }\n"
           ".c10 { color: #55FF55; }\n"
           ".c11 { color: #55FFFF; }\n"
           ".c12 { color: #FF5555; }\n"
           ".c13 { color: #FF55FF; }\n"
           ".c14 { color: #FFFF55; }\n"
           ".c15 { color: #FFFFFF; }\n"
           "</style>\n"
           "</head>\n"
           "<body>\n"
           "<pre>\n";
}

const std::string pageTail = "</pre>\n</body>\n</html>\n";

/// The page HtmlRenderer writes for listing, titled LIST.1, read in blocks of blockSize bytes.
std::string pageOf(std::string_view listing, std::size_t blockSize = viewBlockSize,
                   std::string_view title = "LIST.1") {
    return renderedInBlocks<HtmlRenderer>(listing, blockSize, title);
}

TEST(HtmlRenderer, DemoListingBecomesOnePageOfColouredSpans) {
    const std::string expected =
        pageHead("LIST.1") + "<span class=\"c07\">                            \n" +
        "</span><span class=\"c11\">Area: Utilities and archivers #1\n" + "\n" +
        "</span><span class=\"c14\">  FILENAME     FPs     DATE                        "
        "DESCRIPTION\n" +
        "</span><span class=\"c09\">" + repeated("\u2500", 78) + "\n" +
        "</span><span class=\"c15\">PKZ204G .EXE      </span><span class=\"c12\">0  </span>"
        "<span class=\"c10\">02/01/93  </span><span class=\"c07\">PKZIP 2.04g self-extracting "
        "compression kit\n" +
        "                               Compress, extract and test ZIP archives.\n" +
        "                                 </span><span class=\"c08\">U\\L by Sysop on 02/01/93\n" +
        "</span><span class=\"c15\">DISKUTIL.ZIP   </span><span class=\"c12\">1234  </span>"
        "<span class=\"c10\">11/30/97  </span><span class=\"c07\">\u2554" +
        repeated("\u2550", 22) + "\u2557\n" +
        "                               \u2551 DISKUTIL v3.1 (1997) \u2551\n" +
        "                               \u255a" + repeated("\u2550", 22) + "\u255d\n" +
        "                                  \n" +
        "                               \u25a0 Works on 360K to 2.88M drives\n" +
        "                                 </span><span class=\"c08\">U\\L by Lisa Carter on "
        "11/30/97\n" +
        "</span>" + pageTail;
    for (const std::size_t blockSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, viewBlockSize}) {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        EXPECT_EQ(pageOf(demoListing, blockSize), expected);
    }
}

TEST(HtmlRenderer, SpansOpenForTextOnly) {
    struct Case {
        std::string_view listing;
        std::string_view body; // between the page's head and its tail
    };
    const Case cases[] = {
        {"", ""},
        {"|01|02|03", ""},
        // Light grey until the first colour switch; a switch to the open colour opens nothing.
        {"a|07b|12c|12d", "<span class=\"c07\">ab</span><span class=\"c12\">cd</span>"},
        {"|15x|01|15y", "<span class=\"c15\">xy</span>"},
        // Line ends are LF; one at the very start survives the LF the parser drops after <pre>.
        {"\r\na\nb\r\n", "\n<span class=\"c07\">a\nb\n</span>"},
        {"|09\r\n|10", "\n"},
        {"|00|16|9|ZZ|", "<span class=\"c07\">|00|16|9|ZZ|</span>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.listing)));
        for (std::size_t blockSize = 1; blockSize <= c.listing.size() + 1; ++blockSize) {
            SCOPED_TRACE(testing::Message() << "block size " << blockSize);
            EXPECT_EQ(pageOf(c.listing, blockSize),
                      pageHead("LIST.1") + std::string(c.body) + pageTail);
        }
    }
}

TEST(HtmlRenderer, HostileDescriptionComesOutInert) {
    const std::string listing = "|07<script>alert(\"x\")</script>\r\n"
                                "|12</pre><img src=x onerror='alert(1)'>&amp;&#60;<!-- -->\r\n"
                                "\x1b[2J\x1b]0;title\x07\x1b[31m|1\r<a href=\"javascript:x\">" +
                                std::string("\x00\x08\x7f", 3) + "</span>\n";
    const std::string expected =
        pageHead("LIST.1") +
        "<span class=\"c07\">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;\n"
        "</span><span class=\"c12\">&lt;/pre&gt;&lt;img src=x onerror=&#39;alert(1)&#39;&gt;"
        "&amp;amp;&amp;#60;&lt;!-- --&gt;\n"
        "\u2190[2J\u2190]0;title\u2022\u2190[31m|1\u266a&lt;a href=&quot;javascript:x&quot;&gt;"
        " \u25d8\u2302&lt;/span&gt;\n"
        "</span>" +
        pageTail;
    const std::string page = pageOf(listing);
    EXPECT_EQ(page, expected);

    // Whatever the bytes, the listing's part of the page holds no markup but the spans, no
    // quote, and no control byte but the line ends.
    const std::size_t start = page.find("<pre>\n") + 6;
    const std::string body =
        std::regex_replace(page.substr(start, page.rfind("</pre>") - start),
                           std::regex("<span class=\"c(0[1-9]|1[0-5])\">|</span>"), "");
    EXPECT_EQ(body.find_first_of("<>\"'"), std::string::npos) << body;
    for (const char byte : body) {
        EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << int{byte};
    }
}

TEST(HtmlRenderer, TitleIsEscapedLikeTheListing) {
    const std::string page = pageOf("", viewBlockSize, "<b>&\"'\x1b.1");
    EXPECT_EQ(page, pageHead("&lt;b&gt;&amp;&quot;&#39;\u2190.1") + pageTail);
}

TEST(HtmlRenderer, MarkupBetweenPiecesClosesTheSpanAndTheNextTextTakesTheColourOn) {
    TextSink sink;
    HtmlPageParts parts;
    parts.policy = "default-src 'none'";
    parts.style = "nav { color: red; }\n";
    parts.head = "<script src=\"a.js\"></script>\n";
    parts.beforeListing = "<nav></nav>\n";
    HtmlRenderer renderer(sink, "T", parts);
    ListingScanner scanner(renderer);
    renderer.begin();
    scanner.feed("|15AB");
    renderer.insertMarkup("<a id=\"x\">");
    scanner.feed("CD|12E");
    renderer.insertMarkup("</a>");
    // Markup with no text between opens no span.
    renderer.insertMarkup("<i></i>");
    scanner.feed("F");
    scanner.finish();
    renderer.end();
    std::string head = pageHead("T");
    head.replace(head.find("default-src 'none'; style-src 'unsafe-inline'"),
                 std::string_view("default-src 'none'; style-src 'unsafe-inline'").size(),
                 "default-src 'none'");
    head.replace(head.find("</style>\n"), 9,
                 "nav { color: red; }\n</style>\n<script src=\"a.js\"></script>\n");
    head.replace(head.find("<pre>\n"), 6, "<nav></nav>\n<pre>\n");
    EXPECT_EQ(sink.written, head +
                                "<span class=\"c15\">AB</span><a id=\"x\"><span class=\"c15\">CD"
                                "</span><span class=\"c12\">E</span></a><i></i><span "
                                "class=\"c12\">F</span>" +
                                pageTail);
}

} // namespace
} // namespace vexlin

#include "site_pages.h"

#include <array>
#include <map>
#include <optional>
#include <tuple>

#include "listing/entry_line.h"
#include "text/text_lines.h"
#include "update/since_date.h"
#include "view/html_renderer.h"
#include "view/listing_scanner.h"

namespace vexlin {

namespace {

/// The script of every page: the only one, from the site's own folder.
constexpr std::string_view searchScriptName = "search.js";

/// Filters the rows of a page (the entries of a listing, the rows of the table of areas) by the
/// words typed into the search box, which it shows; a "q" in the page's address fills it in.
constexpr std::string_view searchScript =
    "// Shows only the rows of the page that hold every word typed into the search box. Without\n"
    "// this script the box stays hidden and every row shows.\n"
    "\"use strict\";\n"
    "document.addEventListener(\"DOMContentLoaded\", function () {\n"
    "  var box = document.getElementById(\"search\");\n"
    "  if (!box) {\n"
    "    return;\n"
    "  }\n"
    "  var rows = document.querySelectorAll(\".entry, tbody tr\");\n"
    "  function filter() {\n"
    "    var words = box.value.toLowerCase().split(/\\s+/).filter(Boolean);\n"
    "    rows.forEach(function (row) {\n"
    "      var text = row.textContent.toLowerCase();\n"
    "      row.hidden = !words.every(function (word) { return text.indexOf(word) >= 0; });\n"
    "    });\n"
    "  }\n"
    "  var asked = new URLSearchParams(window.location.search).get(\"q\");\n"
    "  if (asked) {\n"
    "    box.value = asked;\n"
    "  }\n"
    "  box.hidden = false;\n"
    "  box.addEventListener(\"input\", filter);\n"
    "  filter();\n"
    "});\n";

/// The site's rules beside the PC colours of the listing.
constexpr std::string_view siteStyle =
    "nav, h1, p.note, table { font-family: \"DejaVu Sans\", \"Liberation Sans\", sans-serif; "
    "color: #AAAAAA; }\n"
    "nav { padding: 8px; border-bottom: 1px solid #555555; }\n"
    "nav a, td a { color: #55FFFF; margin-right: 16px; }\n"
    "nav input { font-size: 16px; }\n"
    "h1 { font-size: 20px; margin: 8px; color: #FFFFFF; }\n"
    "p.note { margin: 8px; }\n"
    "pre a { color: inherit; text-decoration: none; }\n"
    "pre a:hover { text-decoration: underline; }\n"
    "table { border-collapse: collapse; margin: 8px; }\n"
    "th, td { padding: 4px 12px; text-align: left; border-bottom: 1px solid #555555; }\n"
    "th { color: #FFFFFF; }\n"
    "td.count { text-align: right; }\n";

/// A sink that collects a page.
class PageSink : public ByteSink {
public:
    void write(std::string_view bytes) override { page.append(bytes); }
    std::string page;
};

/// A date as the site shows it: "1997-11-30".
std::string isoDate(const CalendarDate& date) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
    return text.data();
}

/// The parts of a page of the site: the policy with its script, the style, the navigation.
HtmlPageParts siteParts(std::string_view sinceText, std::string_view beforeListing) {
    HtmlPageParts parts;
    parts.policy = std::string(viewerSecurityPolicy) + "; script-src 'self'";
    parts.style = std::string(siteStyle);
    parts.head = "<script src=\"" + std::string(searchScriptName) + "\" defer></script>\n";
    parts.beforeListing = "<nav><a href=\"index.html\">File areas</a><a href=\"new.html\">New "
                          "files since " +
                          htmlText(sinceText) +
                          "</a><input type=\"search\" id=\"search\" placeholder=\"Filter\" "
                          "aria-label=\"Show only the rows that hold these words\" "
                          "hidden></nav>\n" +
                          std::string(beforeListing);
    return parts;
}

/// The anchor of a file name: "f-" and the name, every byte other than a letter, a digit, ".",
/// "-" or "_" as "~" and two hex digits, so that it needs no escape in an attribute or an
/// address.
std::string anchorOf(std::string_view name) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string anchor = "f-";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_') {
            anchor += c;
        } else {
            anchor += '~';
            anchor += hex[byte >> 4];
            anchor += hex[byte & 15];
        }
    }
    return anchor;
}

/// The anchors of the entries of part, in order; a name that comes again gets "-2", "-3".
std::vector<std::string> entryAnchors(const AreaPart& part) {
    std::vector<std::string> anchors;
    std::map<std::string, int> seen;
    for (const FileEntryRecord& record : part.listed) {
        std::string anchor = anchorOf(plainFileName(listingFieldText(record.storedName())));
        const int count = ++seen[anchor];
        if (count > 1) {
            anchor += "-" + std::to_string(count);
        }
        anchors.push_back(std::move(anchor));
    }
    return anchors;
}

bool isNew(const FileEntryRecord& record, const CalendarDate& since) {
    return isNewSince(record.uploadDate(), since);
}

/// The newest upload date of the records of part; none when no date can be read.
std::optional<CalendarDate> newestUpload(const AreaPart& part) {
    std::optional<CalendarDate> newest;
    const auto key = [](const CalendarDate& d) { return std::tie(d.year, d.month, d.day); };
    for (const FileEntryRecord& record : part.listed) {
        const std::optional<CalendarDate> date = uploadDateOf(record.uploadDate());
        if (date && (!newest || key(*date) > key(*newest))) {
            newest = date;
        }
    }
    return newest;
}

/// Renders a listing's pieces into a page.
class ListingPage {
public:
    ListingPage(std::string_view title, HtmlPageParts parts)
        : renderer(sink, title, std::move(parts)), scanner(renderer) {
        renderer.begin();
    }

    /// Listing bytes as they are.
    void listing(std::string_view bytes) {
        scanner.feed(bytes);
        scanner.finish();
    }

    void markup(std::string_view text) { renderer.insertMarkup(text); }

    /// An entry in an element of its own that the search box can hide, its file name (name,
    /// behind the colour switch) in the anchor element anchorTag opens.
    void entry(std::string_view bytes, std::string_view name, std::string_view anchorTag) {
        markup("<span class=\"entry\">");
        // Cut at the name only where its bytes cannot begin a colour switch with the bytes
        // behind them, so the page shows what one run over the entry shows.
        if (name.find('|') == std::string_view::npos &&
            bytes.substr(colorSwitchLength, name.size()) == name && !name.empty()) {
            listing(bytes.substr(0, colorSwitchLength));
            markup(anchorTag);
            listing(name);
            markup("</a>");
            listing(bytes.substr(colorSwitchLength + name.size()));
        } else {
            listing(bytes);
        }
        markup("</span>");
    }

    std::string finish() {
        renderer.end();
        return std::move(sink.page);
    }

private:
    PageSink sink;
    HtmlRenderer renderer;
    ListingScanner scanner;
};

std::string areaTitle(const AreaPart& part) {
    return "Area " + std::to_string(part.number) + ": " + part.record.areaName();
}

std::string areaPage(const AreaPart& part, std::string_view sinceText) {
    ListingPage page(areaTitle(part),
                     siteParts(sinceText, "<h1>" + htmlText(areaTitle(part)) + "</h1>\n"));
    page.listing(part.header());
    const std::vector<std::string> anchors = entryAnchors(part);
    for (std::size_t i = 0; i < part.listed.size(); ++i) {
        const std::string& anchor = anchors[i];
        page.entry(part.entry(i), listingFieldText(part.listed[i].storedName()),
                   "<a id=\"" + anchor + "\" href=\"#" + anchor + "\">");
    }
    return page.finish();
}

std::string newFilesPage(const std::vector<AreaPart>& parts, const CalendarDate& since,
                         std::string_view sinceText) {
    std::size_t count = 0;
    for (const AreaPart& part : parts) {
        count += part.in() ? newEntryCount(part, since) : 0;
    }
    const std::string heading = "New files since " + std::string(sinceText);
    ListingPage page(heading,
                     siteParts(sinceText, "<h1>" + htmlText(heading) + "</h1>\n" +
                                              (count == 0 ? "<p class=\"note\">No file has been "
                                                            "uploaded since then.</p>\n"
                                                          : "")));
    for (const AreaPart& part : parts) {
        if (!part.in() || newEntryCount(part, since) == 0) {
            continue;
        }
        const std::string areaId = "area-" + std::to_string(part.number);
        page.markup("<span class=\"area\" id=\"" + areaId + "\">");
        page.listing(part.header());
        page.markup("</span>");
        const std::vector<std::string> anchors = entryAnchors(part);
        for (std::size_t i = 0; i < part.listed.size(); ++i) {
            if (!isNew(part.listed[i], since)) {
                continue;
            }
            page.entry(part.entry(i), listingFieldText(part.listed[i].storedName()),
                       "<a id=\"new-" + std::to_string(part.number) + "-" + anchors[i] +
                           "\" href=\"" + areaPageName(part.number) + "#" + anchors[i] + "\">");
        }
    }
    return page.finish();
}

std::string indexPage(const std::vector<AreaPart>& parts, const CalendarDate& since,
                      std::string_view sinceText) {
    const HtmlPageParts site = siteParts(sinceText, "");
    std::string page = htmlPageStart("File areas", site) + site.beforeListing +
                       "<h1>File areas</h1>\n"
                       "<table id=\"areas\">\n"
                       "<thead><tr><th>Area</th><th>Name</th><th>Files</th>"
                       "<th>Newest upload</th><th>Links</th></tr></thead>\n"
                       "<tbody>\n";
    for (const AreaPart& part : parts) {
        const std::string number = std::to_string(part.number);
        const std::string name = htmlText(part.record.areaName());
        page += "<tr><td class=\"count\">" + number + "</td>";
        if (!part.in()) {
            page += "<td>" + name + "</td><td colspan=\"3\">" +
                    htmlText("left out: " + part.leftOut) + "</td></tr>\n";
            continue;
        }
        const std::string href = areaPageName(part.number);
        const std::optional<CalendarDate> newest = newestUpload(part);
        const std::size_t fresh = newEntryCount(part, since);
        page += "<td><a href=\"" + href + "\">" + name + "</a></td><td class=\"count\">" +
                std::to_string(part.listed.size()) + "</td><td>" +
                (newest ? isoDate(*newest) : "-") + "</td><td><a href=\"" + href + "\">listing</a>";
        if (fresh > 0) {
            page +=
                "<a href=\"new.html#area-" + number + "\">" + std::to_string(fresh) + " new</a>";
        }
        page += "</td></tr>\n";
    }
    page += "</tbody>\n"
            "</table>\n"
            "</body>\n"
            "</html>\n";
    return page;
}

} // namespace

std::string areaPageName(std::int64_t number) {
    return "area-" + std::to_string(number) + ".html";
}

std::size_t newEntryCount(const AreaPart& part, const CalendarDate& since) {
    std::size_t count = 0;
    for (const FileEntryRecord& record : part.listed) {
        count += isNew(record, since) ? 1u : 0u;
    }
    return count;
}

std::string newFilesListing(const std::vector<AreaPart>& parts, const CalendarDate& since) {
    std::string text;
    for (const AreaPart& part : parts) {
        if (!part.in() || newEntryCount(part, since) == 0) {
            continue;
        }
        text += part.header();
        for (std::size_t i = 0; i < part.listed.size(); ++i) {
            if (isNew(part.listed[i], since)) {
                text += part.entry(i);
            }
        }
    }
    return text;
}

std::vector<std::string> sitePageNames(const std::vector<AreaPart>& parts) {
    std::vector<std::string> names = {std::string(searchScriptName)};
    for (const AreaPart& part : parts) {
        if (part.in()) {
            names.push_back(areaPageName(part.number));
        }
    }
    names.emplace_back("new.html");
    names.emplace_back("index.html");
    return names;
}

SitePage sitePage(std::string_view name, const std::vector<AreaPart>& parts,
                  const CalendarDate& since, std::string_view sinceText) {
    SitePage page{std::string(name), ""};
    if (name == searchScriptName) {
        page.bytes = searchScript;
    } else if (name == "new.html") {
        page.bytes = newFilesPage(parts, since, sinceText);
    } else if (name == "index.html") {
        page.bytes = indexPage(parts, since, sinceText);
    } else {
        for (const AreaPart& part : parts) {
            if (part.in() && areaPageName(part.number) == name) {
                page.bytes = areaPage(part, sinceText);
                break;
            }
        }
    }
    return page;
}

} // namespace vexlin

#ifndef VEXLIN_TOOLS_AREAS_SITE_PAGES_H
#define VEXLIN_TOOLS_AREAS_SITE_PAGES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "area_parts.h"
#include "platform/clock.h"

namespace vexlin {

/// One file of the web site: its name in the site's folder and its bytes.
struct SitePage {
    std::string name;
    std::string bytes;
};

/// The name of the page of area number: "area-3.html". No name in the site comes from the BBS.
std::string areaPageName(std::int64_t number);

/// The files of the web site of the areas: index.html (a table of the areas: number, name, files,
/// newest upload, links), one page per area that is in, made by vexlin-view's HTML renderer from
/// its listing, new.html (the entries uploaded since since, shown as sinceText, under each area's
/// header) and search.js, which filters the rows of a page by the words in its search box. Every
/// page has vexlin-view's content security policy plus script-src 'self', loads search.js and
/// no other script, and works without it: the search box stays hidden and every row shows. Each
/// file name of a listing is an anchor ("f-" and the name, bytes other than letters, digits,
/// ".", "-" and "_" as "~" and two hex digits); on new.html it links to its entry on the area's
/// page. Everything from the BBS is text: no byte of a name or description becomes markup.
/// The names of the site's files in the order they are written: search.js, the areas' pages,
/// new.html, and index.html last, so that the pages it links to are in place before it.
std::vector<std::string> sitePageNames(const std::vector<AreaPart>& parts);

/// The file name of the site (one of sitePageNames) as a page, made one at a time so that a
/// large site is never held whole.
SitePage sitePage(std::string_view name, const std::vector<AreaPart>& parts,
                  const CalendarDate& since, std::string_view sinceText);

/// The entries of parts whose record's upload date passes since (as for "/N"), under each
/// area's header; areas without such entries are left out.
std::string newFilesListing(const std::vector<AreaPart>& parts, const CalendarDate& since);

/// The number of entries of part whose record's upload date passes since.
std::size_t newEntryCount(const AreaPart& part, const CalendarDate& since);

} // namespace vexlin

#endif

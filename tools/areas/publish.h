#ifndef VEXLIN_TOOLS_AREAS_PUBLISH_H
#define VEXLIN_TOOLS_AREAS_PUBLISH_H

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "area_parts.h"
#include "options.h"
#include "platform/clock.h"
#include "platform/supervisor.h"
#include "run_report.h"

namespace vexlin {

/// Where the lines of a publication go: what was written, and what failed.
struct PublishReport {
    std::function<void(const std::string&)> line;
    std::function<void(const std::string&)> failure;
};

/// What is published from the listings (--all-files, --new-files, --site) and the parts of the
/// areas it is made from. Every output is written beside its target and renamed over it after
/// it is synced, and only when its bytes differ from what it holds: an output already right is
/// left alone, bytes and times. The watch keeps one for its whole run and takes an area's part
/// anew when the area changed.
class Publication {
public:
    Publication(AreasSetup& areasSetup, const PublishOptions& publishOptions, Supervisor& runner,
                Clock& systemClock, std::string scratchFolder);

    /// The since-date of the new files today: --since as given, --days (for the site
    /// defaultSiteDays) before today. Empty, with the reason in failure(), when it lies outside
    /// 1980..2079.
    std::optional<CalendarDate> sinceDate();

    /// Takes the part of every area anew, the listings of the areas in inStep as they stand.
    /// False (failure() says why) when vexlin failed for an area or a stop signal came.
    bool takeAll(const std::set<std::int64_t>& inStep = {});

    /// Takes the part of area number anew (its listing as it stands with inStep); the areas are
    /// taken anew when their number changed. False as for takeAll.
    bool take(std::int64_t number, bool inStep);

    /// Writes every output that is not what it should be now and reports each one, and each area
    /// that is left out once. False when an output could not be written.
    bool write(const PublishReport& report);

    /// True when the date has changed since the last write and the since-date follows it.
    bool sinceDateMoved();

    const std::string& failure() const { return lastFailure; }

private:
    /// Writes bytes to path unless it holds them; "written" or "unchanged", none on failure
    /// (lastFailure says why).
    std::optional<std::string> writeOutput(const std::string& path, std::string_view bytes);
    bool writeSite(const CalendarDate& since, const std::string& sinceText,
                   const PublishReport& report);

    AreasSetup& setup;
    const PublishOptions& options;
    Supervisor& supervisor;
    Clock& clock;
    AreaParts areaParts;
    /// The parts by area number - 1.
    std::vector<AreaPart> parts;
    /// The reasons reported for the areas left out, by number.
    std::vector<std::string> reportedLeftOut;
    /// The date of the last write.
    std::optional<CalendarDate> writtenOn;
    std::string lastFailure;
};

/// The publication alone (no --sync or --watch): every area's part, its listing composed by
/// vexlin, and the outputs written. 0 when everything was written, 1 when something failed,
/// 2 for a since-date outside the window, 128 + the signal when one stopped it.
int runPublish(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor, Clock& clock,
               const std::string& scratchFolder);

/// A date as "MM/DD/YYYY".
std::string usDate(const CalendarDate& date);

} // namespace vexlin

#endif

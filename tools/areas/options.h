#ifndef VEXLIN_TOOLS_AREAS_OPTIONS_H
#define VEXLIN_TOOLS_AREAS_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace vexlin {

/// What vexlin-areas was asked to do.
enum class AreasMode { Table, Json, Each, Sync, Watch, Settings, Publish, Help, Version };

/// What a run publishes from the listings: the list of all files, the list of new files and the
/// web site; written on their own (AreasMode::Publish) or after --sync and by --watch.
struct PublishOptions {
    /// --all-files: the file of every area's listing one after the other; empty: none.
    std::string allFilesPath;
    /// --new-files: the file of the entries new since the since-date; empty: none.
    std::string newFilesPath;
    /// --site: the folder of the web site; empty: none.
    std::string siteFolder;
    /// --since: the since-date as given and as read by "/N"'s rules.
    std::string sinceText;
    std::optional<CalendarDate> sinceDate;
    /// --days: the since-date lies this many days before today, as for "/ND".
    std::optional<int> days;
    /// True when anything is to be published.
    bool any() const {
        return !allFilesPath.empty() || !newFilesPath.empty() || !siteFolder.empty();
    }
};

/// The days the site's page of new files covers when neither --since nor --days is given.
inline constexpr int defaultSiteDays = 7;
/// The most days --days reaches back.
inline constexpr int longestDays = 36500;

/// The command line of vexlin-areas.
struct AreasOptions {
    AreasMode mode = AreasMode::Table;
    /// --each: the vexlin keyword as typed and the argument that follows the area, if any.
    std::string eachKeyword;
    std::optional<std::string> eachArgument;
    /// --sync: the areas named, in the order given; none: every area with a listing.
    std::vector<std::int64_t> syncAreas;
    /// --create-missing: "/A" for an area that has no listing yet.
    bool createMissing = false;
    /// --vexlin: the program to run; empty: beside vexlin-areas, then in PATH.
    std::string vexlinProgram;
    /// --settle: how long a .DIR file stays unchanged before its area is updated.
    int settleMilliseconds = 2000;
    /// --poll: look at the files this often instead of being told of changes by the kernel.
    std::optional<int> pollMilliseconds;
    /// --settings --table: the settings as a table instead of the setup keys.
    bool settingsTable = false;
    /// --all-files, --new-files and --site, with --since or --days.
    PublishOptions publish;
};

/// The options, or the reason they are not understood.
struct ParsedOptions {
    std::optional<AreasOptions> options;
    std::string error;
};

/// Reads the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

/// A time in seconds ("2", "0.5", at most three decimals) in milliseconds, when it lies within
/// [minimumMilliseconds, maximumMilliseconds].
std::optional<int> parseSeconds(std::string_view text, int minimumMilliseconds,
                                int maximumMilliseconds);

/// The usage text.
std::string usageText();

} // namespace vexlin

#endif

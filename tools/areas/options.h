#ifndef VEXLIN_TOOLS_AREAS_OPTIONS_H
#define VEXLIN_TOOLS_AREAS_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin {

/// What vexlin-areas was asked to do.
enum class AreasMode { Table, Json, Each, Sync, Watch, Settings, Help, Version };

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

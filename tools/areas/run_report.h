#ifndef VEXLIN_TOOLS_AREAS_RUN_REPORT_H
#define VEXLIN_TOOLS_AREAS_RUN_REPORT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbs_areas.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/supervisor.h"

namespace vexlin {

/// What vexlin-areas works with: the BBS, the vexlin it runs and that vexlin's output name.
struct AreasSetup {
    FileSystem& fileSystem;
    BbsAreas bbs;
    std::string vexlinProgram;
    /// The configured output name; empty when vexlin is not configured or its settings could
    /// not be read.
    std::string outputName;
};

/// What a vexlin exit code other than 0 means, in a few words; the signal of a code above 128
/// named as supervisor names it.
std::string exitMeaning(int exitCode, const Supervisor& supervisor);

/// "area 2 (Games)", the name in UTF-8.
std::string areaLabel(std::int64_t number, const FileAreaRecord& area);

/// How one vexlin run went: "vexlin /NS 2: exit code 0", the meaning of another code in
/// brackets behind it, or "vexlin /NS 2: not started: " and the reason.
std::string runOutcome(const std::vector<std::string>& arguments, const ChildEnd& end,
                       const Supervisor& supervisor);

/// True when the run started and ended with exit code 0.
bool succeeded(const ChildEnd& end);

/// True when the area's listing exists, by the output name of setup (never when it is empty).
bool listingExists(AreasSetup& setup, std::int64_t number);

/// The text of an error number.
std::string errorText(int errorNumber);

/// A local time as "YYYY-MM-DD HH:MM:SS".
std::string timestampText(const LocalTime& time);

/// Writes a line to standard output at once, so that a log or a pipe sees it when it happens.
void writeLine(std::string_view line);

/// Writes "vexlin-areas: " and a line to standard error.
void writeError(std::string_view line);

} // namespace vexlin

#endif

#ifndef VEXLIN_RUN_ERROR_KIND_H
#define VEXLIN_RUN_ERROR_KIND_H

#include <cstdint>

namespace vexlin {

/// How a run ends; each value is also the process exit code.
enum class ErrorKind : std::uint8_t {
    Success = 0,
    /// "/U": the named file is not in the area.
    FileNotInArea = 1,
    /// The companion's check of a listing: it is not what "/A" would write now.
    ListingOutOfStep = 2,
    /// The listing could not be created, written or put in place.
    ListingWriteFailed = 80,
    /// Setup could not store the settings into the program file.
    SettingsStoreFailed = 81,
    TemporaryFileFailed = 89,
    ListingAppendFailed = 90,
    AreaNotFound = 91,
    ExtendedDatMissing = 92,
    NotConfigured = 93,
    DirFileMissing = 94,
    FbasesDatMissing = 96,
    WorkDirectoryFailed = 97,
    RenegadeDatMissing = 98,
    /// The command line is not understood; also setup keys from a pipe or a file that do not fit
    /// the menu or prompt where they come (the detail names the input line; nothing is stored).
    SyntaxError = 99,
};

} // namespace vexlin

#endif

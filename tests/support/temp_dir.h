#ifndef VEXLIN_TESTS_SUPPORT_TEMP_DIR_H
#define VEXLIN_TESTS_SUPPORT_TEMP_DIR_H

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlin {

/// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    /// Creates the directory; a fixture failure when it cannot be made.
    TempDir();
    /// Removes the tree without following symbolic links; read-only entries are made writable
    /// first so that they can be removed.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The directory's absolute host path, without a trailing "/".
    const std::string& path() const { return dirPath; }
    /// The host path of name (which may contain "/") inside the directory; nothing is created.
    std::string file(std::string_view name) const;

private:
    /// The directory's path; empty when it could not be made.
    std::string dirPath;
};

/// Writes bytes to path exactly, creating missing parent directories; a fixture failure on
/// error.
void writeFile(const std::string& path, std::string_view bytes);

/// The whole content of the file at path; a fixture failure (and the result is empty) when it
/// cannot be read.
std::string readFile(const std::string& path);

/// The whole content of the file at path, or nothing when it cannot be read (no fixture failure).
std::optional<std::string> tryReadFile(const std::string& path);

/// Everything below dir, recursively, as paths relative to dir in sorted order. Directories end
/// with "/" (so an empty leftover directory shows); symbolic links are listed, never followed.
std::vector<std::string> listFiles(const std::string& dir);

/// Removes path and, for a directory, everything in it, without following symbolic links and
/// after making read-only directories writable. Missing paths are ignored.
void removeTree(const std::string& path);

/// Noon of a local date, as a file time.
std::time_t localNoon(int year, int month, int day);

/// Sets a file's last-change (and last-access) time; a failure fails the running test.
void setFileTime(const std::string& path, std::time_t seconds);

/// The modification time of the file at path in nanoseconds; 0 when there is none.
long long modifiedNanoseconds(const std::string& path);

/// A file's last-change time in seconds; a failure fails the running test and gives -1.
std::int64_t fileTimeSeconds(const std::string& path);

} // namespace vexlin

#endif

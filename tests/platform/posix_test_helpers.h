#ifndef VEXLIN_TESTS_PLATFORM_POSIX_TEST_HELPERS_H
#define VEXLIN_TESTS_PLATFORM_POSIX_TEST_HELPERS_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vexlin::testing_posix {

/// The bytes of a host file, read in one piece (programs are large); empty when it cannot be
/// read.
inline std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

/// True when something (anything, a dangling link included) stands at path.
inline bool hostEntryExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

/// The permission bits of the entry at path (through links); the test fails when it has none.
inline mode_t permissionBits(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

/// Makes writes past 1,000 bytes fail with EFBIG instead of raising SIGXFSZ. For a child of a
/// death test only: the limit must never reach the test process itself.
inline void limitFileSizeTo1000Bytes() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
}

/// The byte at offset of the pattern files below: no two nearby records look alike.
inline std::uint8_t patternByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 7 + offset / 251) & 0xFF);
}

/// A file of size bytes of the pattern.
inline void writePatternFile(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(patternByte(i));
    }
    writeFile(path, bytes);
}

/// Makes a relative path count from a directory for the lifetime of the object.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& directory) {
        std::error_code error;
        previous = std::filesystem::current_path(error);
        std::filesystem::current_path(directory, error);
        EXPECT_FALSE(error) << directory;
    }
    ~ScopedCurrentDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::filesystem::path previous;
};

} // namespace vexlin::testing_posix

#endif

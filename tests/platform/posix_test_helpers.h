#ifndef VEXLIN_TESTS_PLATFORM_POSIX_TEST_HELPERS_H
#define VEXLIN_TESTS_PLATFORM_POSIX_TEST_HELPERS_H

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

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

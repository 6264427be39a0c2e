#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "support/fixture_failure.h"

namespace vexlin {

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // A short template keeps the paths written into the BBS records within their 40 characters.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp");
    while (pattern.size() > 1 && pattern.back() == '/') {
        pattern.pop_back();
    }
    pattern += "/vx-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        reportFixtureFailure("cannot create a temporary directory from " + pattern);
        return;
    }
    dirPath = buffer.data();
}

TempDir::~TempDir() {
    if (!dirPath.empty()) {
        removeTree(dirPath);
    }
}

std::string TempDir::file(std::string_view name) const {
    return dirPath + "/" + std::string(name);
}

void writeFile(const std::string& path, std::string_view bytes) {
    const fs::path target(path);
    std::error_code error;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), error);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        reportFixtureFailure("cannot write " + path);
    }
}

std::optional<std::string> tryReadFile(const std::string& path) {
    // A stream opens a directory too, and then reports a nonsense size.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in) {
        return std::nullopt;
    }
    return bytes;
}

std::string readFile(const std::string& path) {
    std::optional<std::string> bytes = tryReadFile(path);
    if (!bytes) {
        reportFixtureFailure("cannot read " + path);
        return {};
    }
    return std::move(*bytes);
}

static void collectEntries(const fs::path& dir, const std::string& prefix,
                           std::vector<std::string>& names) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = prefix + it->path().filename().string();
        if (it->symlink_status(error).type() == fs::file_type::directory) {
            names.push_back(name + "/");
            collectEntries(it->path(), name + "/", names);
        } else {
            names.push_back(name);
        }
    }
}

std::vector<std::string> listFiles(const std::string& dir) {
    std::vector<std::string> names;
    collectEntries(dir, "", names);
    std::sort(names.begin(), names.end());
    return names;
}

void removeTree(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) {
        return;
    }
    if (status.type() == fs::file_type::directory) {
        // Entries of a directory without write or search permission cannot be removed.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        std::vector<std::string> children;
        for (fs::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            children.push_back(it->path().string());
        }
        for (const std::string& child : children) {
            removeTree(child);
        }
    }
    fs::remove(path, error);
}

std::time_t localNoon(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void setFileTime(const std::string& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        reportFixtureFailure("cannot set the time of " + path);
    }
}

std::int64_t fileTimeSeconds(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        reportFixtureFailure("cannot stat " + path);
        return -1;
    }
    return static_cast<std::int64_t>(status.st_mtime);
}

long long modifiedNanoseconds(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return 0;
    }
    return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

} // namespace vexlin

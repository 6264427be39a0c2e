#include "platform/posix/posix_scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vexlin {

namespace {

/// True when vexlin reads path as one path: no byte up to the blank and no "\".
bool passesAsOneWord(const std::string& path) {
    for (const char c : path) {
        if (static_cast<unsigned char>(c) <= 32 || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

Result<std::string> makeScratchFolder() {
    const char* environment = std::getenv("TMPDIR");
    std::string parent = environment != nullptr && environment[0] == '/' ? environment : "/tmp";
    while (parent.size() > 1 && parent.back() == '/') {
        parent.pop_back();
    }
    if (!passesAsOneWord(parent)) {
        parent = "/tmp";
    }
    std::string pattern = (parent == "/" ? "" : parent) + "/vexlin-areas-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    errno = 0;
    if (::mkdtemp(name.data()) == nullptr) {
        return SystemError{errno != 0 ? errno : EIO};
    }
    return std::string(name.data());
}

} // namespace vexlin

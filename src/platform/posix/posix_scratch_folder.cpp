#include "platform/posix/posix_scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/temporary_registry.h"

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

Result<ScratchFolder> makeScratchFolder() {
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
    // The name is known only once the folder is made: the place is taken first, and no
    // interrupt comes between the making and the registration.
    auto temporary = std::make_unique<RegisteredTemporary>();
    if (!temporary->entry.reserve()) {
        return SystemError{EMFILE};
    }
    const InterruptBlock block;
    errno = 0;
    if (::mkdtemp(name.data()) == nullptr) {
        return SystemError{errno != 0 ? errno : EIO};
    }
    // The name has the length of the pattern mkdtemp was given and made, so it fits.
    temporary->entry.publish(name.data(), TemporaryKind::Folder);
    return ScratchFolder{std::string(name.data()), std::move(temporary)};
}

} // namespace vexlin

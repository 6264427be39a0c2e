#include "platform/posix/posix_temporary_link.h"

#include <unistd.h>

#include "platform/posix/interrupt_state.h"

namespace vexlin {

namespace {

/// A symbolic link unlinked when the object is destroyed; while it exists an interrupt unlinks
/// it too, when its cleanup place was free.
class PosixTemporaryLink final : public TemporaryLink {
public:
    PosixTemporaryLink(std::string linkHostPath, bool registeredForInterrupts)
        : path(std::move(linkHostPath)), registered(registeredForInterrupts) {}
    ~PosixTemporaryLink() override {
        unlink(path.c_str());
        if (registered) {
            setInterruptLink("");
        }
    }
    PosixTemporaryLink(const PosixTemporaryLink&) = delete;
    PosixTemporaryLink& operator=(const PosixTemporaryLink&) = delete;

private:
    std::string path;
    bool registered = false;
};

} // namespace

std::unique_ptr<TemporaryLink> createTemporaryLink(std::string linkHostPath,
                                                   const std::string& targetHostPath) {
    // Registered before the link exists, so an interrupt never leaves it behind.
    const bool registered = !interruptLinkInUse();
    if (registered) {
        setInterruptLink(linkHostPath);
    }
    if (symlink(targetHostPath.c_str(), linkHostPath.c_str()) != 0) {
        if (registered) {
            setInterruptLink("");
        }
        return nullptr;
    }
    return std::make_unique<PosixTemporaryLink>(std::move(linkHostPath), registered);
}

} // namespace vexlin

#include "platform/posix/posix_temporary_link.h"

#include <cerrno>
#include <unistd.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix/temporary_registry.h"

namespace vexlin {

namespace {

/// A symbolic link that its registry entry removes when the object is destroyed.
class PosixTemporaryLink final : public TemporaryLink {
public:
    PosixTemporaryLink() = default;
    PosixTemporaryLink(const PosixTemporaryLink&) = delete;
    PosixTemporaryLink& operator=(const PosixTemporaryLink&) = delete;

    /// The link's place in the registry of temporaries.
    TemporaryEntry entry;
};

} // namespace

std::unique_ptr<TemporaryLink> createTemporaryLink(std::string linkHostPath,
                                                   const std::string& targetHostPath) {
    auto link = std::make_unique<PosixTemporaryLink>();
    // Registered and made as one step, so an interrupt never leaves it behind.
    const InterruptBlock block;
    if (!link->entry.add(linkHostPath, TemporaryKind::File)) {
        return nullptr;
    }
    if (symlink(targetHostPath.c_str(), linkHostPath.c_str()) != 0) {
        // Whatever stands at the name is not this link: the registration ends, unremoved.
        const int error = errno;
        link->entry.keep();
        errno = error;
        return nullptr;
    }
    return link;
}

} // namespace vexlin

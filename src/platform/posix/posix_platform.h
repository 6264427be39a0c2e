#ifndef VEXLIN_PLATFORM_POSIX_POSIX_PLATFORM_H
#define VEXLIN_PLATFORM_POSIX_POSIX_PLATFORM_H

#include <memory>

#include "platform/platform.h"

namespace vexlin {

/// Owns the POSIX implementations of every platform service.
class PosixPlatform {
public:
    PosixPlatform();
    ~PosixPlatform();
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;
    /// The services as one set of references.
    Platform& platform();

private:
    struct Services;
    std::unique_ptr<Services> services;
    std::unique_ptr<Platform> platformRefs;
};

} // namespace vexlin

#endif

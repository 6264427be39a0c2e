#include "platform/posix/posix_platform.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process_runner.h"
#include "platform/posix/posix_program_file.h"
#include "platform/posix/posix_timing.h"

namespace vexlin {

namespace {

/// Names the system's time zone file in TZ when TZ is unset. Without TZ the C library looks at
/// /etc/localtime again at every conversion of a local time (libarchive makes several for each
/// archive member); TZ naming that same file gives the same zone, looked at once.
void fixTimeZone() {
    if (std::getenv("TZ") == nullptr) {
        setenv("TZ", ":/etc/localtime", 0);
    }
}

} // namespace

struct PosixPlatform::Services {
    PosixConsole console{STDIN_FILENO, STDOUT_FILENO, localeTerminalEncoding(), STDERR_FILENO};
    PosixTiming timing{console, STDOUT_FILENO};
    PosixClock clock;
    PosixFileSystem fileSystem;
    PosixProcessRunner processRunner;
    PosixProgramFile programFile;
};

PosixPlatform::PosixPlatform()
    : services(std::make_unique<Services>()),
      platformRefs(std::make_unique<Platform>(
          Platform{services->console, services->timing, services->clock, services->fileSystem,
                   services->processRunner, services->programFile})) {
    fixTimeZone();
}

PosixPlatform::~PosixPlatform() = default;

Platform& PosixPlatform::platform() {
    return *platformRefs;
}

} // namespace vexlin

#ifndef VEXLIN_PLATFORM_PLATFORM_H
#define VEXLIN_PLATFORM_PLATFORM_H

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process_runner.h"
#include "platform/program_file.h"
#include "platform/timing.h"

namespace vexlin {

/// The services of the operating system that a run uses. main fills it with the POSIX set, tests
/// with fakes or with the POSIX set on temporary folders.
struct Platform {
    Console& console;
    Timing& timing;
    Clock& clock;
    FileSystem& fileSystem;
    ProcessRunner& processRunner;
    ProgramFile& programFile;
};

} // namespace vexlin

#endif

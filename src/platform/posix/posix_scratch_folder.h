#ifndef VEXLIN_PLATFORM_POSIX_POSIX_SCRATCH_FOLDER_H
#define VEXLIN_PLATFORM_POSIX_POSIX_SCRATCH_FOLDER_H

#include <string>

#include "platform/result.h"

namespace vexlin {

/// Makes a new folder of this process's own (mode 0700, a name no one else can have taken) for
/// files needed only while it runs: under $TMPDIR, or /tmp where TMPDIR is not set or its path
/// holds a blank, a control byte or "\" (vexlin reads a path with those as other words or
/// folders). Its absolute path, without a trailing "/".
Result<std::string> makeScratchFolder();

} // namespace vexlin

#endif

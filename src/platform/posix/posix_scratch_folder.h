#ifndef VEXLIN_PLATFORM_POSIX_POSIX_SCRATCH_FOLDER_H
#define VEXLIN_PLATFORM_POSIX_POSIX_SCRATCH_FOLDER_H

#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/temporaries.h"

namespace vexlin {

/// A folder of this process's own, registered as a temporary.
struct ScratchFolder {
    /// Its absolute path, without a trailing "/".
    std::string path;
    /// Its registration: the folder is removed (when it is empty then) by the end of this
    /// object, or before by the removal of every registered temporary.
    std::unique_ptr<Temporary> temporary;
};

/// Makes a new folder of this process's own (mode 0700, a name no one else can have taken) for
/// files needed only while it runs: under $TMPDIR, or /tmp where TMPDIR is not set or its path
/// holds a blank, a control byte or "\" (vexlin reads a path with those as other words or
/// folders). Fails with EMFILE, making nothing, when the registry of temporaries is full.
Result<ScratchFolder> makeScratchFolder();

} // namespace vexlin

#endif

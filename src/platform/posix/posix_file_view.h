#ifndef VEXLIN_PLATFORM_POSIX_POSIX_FILE_VIEW_H
#define VEXLIN_PLATFORM_POSIX_POSIX_FILE_VIEW_H

#include <memory>
#include <sys/stat.h>

#include "platform/file_system.h"

namespace vexlin {

/// The regular file open on fd (which it takes over), of the given status, mapped for reading
/// as a FileView. A SIGBUS on its pages (the file cut short by another program, or a read error
/// of the disk) puts zero pages in place of the rest of the mapping instead of ending the
/// process, and the view no longer is unchangedSinceOpen(). Null (fd closed, errno set) when
/// it cannot be mapped; an empty file is an empty view.
std::unique_ptr<FileView> mapFileView(int fd, const struct stat& status);

/// The descriptor of a view made by mapFileView, open as long as the view; -1 for any other
/// FileBytes.
int fileViewDescriptor(const FileBytes& bytes);

} // namespace vexlin

#endif

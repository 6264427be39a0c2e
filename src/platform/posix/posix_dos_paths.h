#ifndef VEXLIN_PLATFORM_POSIX_POSIX_DOS_PATHS_H
#define VEXLIN_PLATFORM_POSIX_POSIX_DOS_PATHS_H

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vexlin {

class FolderNames;

/// A host path that a DOS path names, and the lstat of that entry when the lookup made one
/// that found it (never for a path ending in a separator, whose lstat differs).
struct DosPathResolution {
    /// The host path; empty for the empty DOS path.
    std::string path;
    /// The entry's lstat, when the lookup took one.
    std::optional<struct stat> status;
};

/// The host path for dosPath under the case-blind lookup that PosixFileSystem describes:
/// separators become "/", and each component that does not exist as written is replaced by
/// the first entry of its folder, in byte order, equal to it ignoring ASCII case, until one
/// matches nothing. The folders read on the way are kept in folderNames.
DosPathResolution resolveDosPath(FolderNames& folderNames, std::string_view dosPath);

/// What resolveDosPath gives for a non-empty dosPath when every component exists as written:
/// the components joined as they are, with "/" between them.
std::string writtenHostPath(std::string_view dosPath);

/// name in directory: directory, "/" unless it ends in one, and name; name alone for the
/// empty directory.
std::string joinHostPath(const std::string& directory, std::string_view name);

/// The folder part of a host path: "" for a name alone, "/" for a name in the root.
std::string hostParentOf(std::string_view hostPath);

/// The last component of a host path.
std::string_view lastHostComponent(std::string_view hostPath);

/// Where the symbolic link at hostPath leads, joined to the link's folder when it is relative;
/// none when hostPath is no link, empty when the link cannot be read.
std::optional<std::string> linkTargetOf(const std::string& hostPath);

/// The file that hostPath leads to through symbolic links in its last component: hostPath
/// itself when it is no link, otherwise the end of the chain (which need not exist). None for
/// a chain that does not end.
std::optional<std::string> linkedFile(std::string hostPath);

} // namespace vexlin

#endif

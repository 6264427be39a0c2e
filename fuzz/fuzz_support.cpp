#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vexlin {

namespace {

/// True for either DOS path separator.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

/// Removes the scratch folder and everything in it; run at exit.
void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

} // namespace

void fuzzCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        // abort, not exit: libFuzzer treats the signal as a crash and keeps the input.
        std::abort();
    }
}

std::optional<std::string> RootedFileSystem::confined(std::string_view dosPath) const {
    // A NUL cuts the host path short, so the file opened could be another one of the folder's
    // (FBASES.DAT opened as a .DIR file), which would look like a reader fault.
    if ((!dosPath.empty() && isSeparator(dosPath.front())) ||
        dosPath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= dosPath.size()) {
        std::size_t end = start;
        while (end < dosPath.size() && !isSeparator(dosPath[end])) {
            ++end;
        }
        if (dosPath.substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return root + "/" + std::string(dosPath);
}

std::string RootedFileSystem::hostPath(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    // A refused path still needs a name; this one never exists.
    return path ? posix.hostPath(*path) : root + "/refused-path";
}

Result<std::unique_ptr<RecordFile>> RootedFileSystem::openRecordFile(std::string_view dosPath,
                                                                     std::size_t recordSize) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.openRecordFile(*path, recordSize);
}

Result<std::string> RootedFileSystem::readFile(std::string_view dosPath, std::size_t limitBytes) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.readFile(*path, limitBytes);
}

Result<std::string> RootedFileSystem::readFileThroughLinks(std::string_view dosPath,
                                                           std::size_t limitBytes) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.readFileThroughLinks(*path, limitBytes);
}

Result<std::unique_ptr<FileBytes>> RootedFileSystem::readWholeFile(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.readWholeFile(*path);
}

Result<std::unique_ptr<FileView>> RootedFileSystem::viewWholeFile(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.viewWholeFile(*path);
}

Result<std::unique_ptr<OutputFile>>
RootedFileSystem::createReplacing(std::string_view targetPath, std::string_view stagingPath) {
    const std::optional<std::string> target = confined(targetPath);
    const std::optional<std::string> staging = confined(stagingPath);
    if (!target || !staging) {
        return refused;
    }
    return posix.createReplacing(*target, *staging);
}

Result<void> RootedFileSystem::writeScratchFile(std::string_view dosPath, std::string_view bytes) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.writeScratchFile(*path, bytes);
}

Result<std::unique_ptr<TemporaryLink>>
RootedFileSystem::makeTemporaryLink(std::string_view linkPath, std::string_view targetHostPath) {
    const std::optional<std::string> path = confined(linkPath);
    // The link may point only into the folder, by a path without "..".
    const bool targetInside = targetHostPath.starts_with(root + "/") &&
                              targetHostPath.find("/../") == std::string_view::npos &&
                              !targetHostPath.ends_with("/..");
    if (!path || !targetInside) {
        return refused;
    }
    return posix.makeTemporaryLink(*path, targetHostPath);
}

Result<std::unique_ptr<OutputFile>> RootedFileSystem::openAppend(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.openAppend(*path);
}

Result<void> RootedFileSystem::truncateFile(std::string_view dosPath, std::uint64_t sizeBytes) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.truncateFile(*path, sizeBytes);
}

Result<FileIdentity> RootedFileSystem::fileIdentity(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.fileIdentity(*path);
}

Result<CalendarDate> RootedFileSystem::modificationDate(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.modificationDate(*path);
}

Result<void> RootedFileSystem::makeDirectory(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.makeDirectory(*path);
}

Result<void> RootedFileSystem::removeDirectory(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.removeDirectory(*path);
}

Result<void> RootedFileSystem::removeFile(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.removeFile(*path);
}

OwnDirectoryRemoval
RootedFileSystem::removeOwnDirectory(std::string_view dosPath,
                                     std::span<const std::string_view> entryNames) {
    const std::optional<std::string> path = confined(dosPath);
    return path ? posix.removeOwnDirectory(*path, entryNames) : OwnDirectoryRemoval::NotADirectory;
}

Result<std::unique_ptr<Temporary>> RootedFileSystem::registerTemporary(std::string_view dosPath,
                                                                       TemporaryKind kind) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.registerTemporary(*path, kind);
}

bool RootedFileSystem::isDirectory(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    return path && posix.isDirectory(*path);
}

Result<std::unique_ptr<DirectoryLock>> RootedFileSystem::lockDirectory(std::string_view dosPath) {
    const std::optional<std::string> path = confined(dosPath);
    if (!path) {
        return refused;
    }
    return posix.lockDirectory(*path);
}

void checkDizRead(const DizRead& read, std::size_t limitBytes) {
    fuzzCheck(read.outcome == DizOutcome::Found || read.bytes.empty(),
              "data without a found member");
    fuzzCheck(read.bytes.size() <= limitBytes, "more data than the limit");
    fuzzCheck(read.why.empty() == (read.outcome != DizOutcome::Damaged),
              "a reason without damage, or damage without a reason");
}

const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexlin-fuzz-XXXXXX";
        fuzzCheck(mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder");
        std::error_code error;
        std::string absolute = std::filesystem::absolute(pattern, error).string();
        fuzzCheck(!error, "cannot name the scratch folder");
        return absolute;
    }();
    static const bool registered = std::atexit(removeScratchFolder) == 0;
    (void)registered;
    return folder;
}

void resetFolder(const std::string& folder, std::initializer_list<std::string_view> subfolders) {
    std::error_code error;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
    fuzzCheck(!error, "cannot list the scratch folder");
    for (const std::string_view name : subfolders) {
        std::filesystem::create_directory(folder + "/" + std::string(name), error);
        fuzzCheck(!error, "cannot make a scratch subfolder");
    }
}

bool writeHostFile(const std::string& hostPath, std::string_view bytes) {
    std::FILE* file = std::fopen(hostPath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

FuzzPlatform::FuzzPlatform(RootedFileSystem& rootedFileSystem)
    : fileSystem(rootedFileSystem), fakes(rootedFileSystem) {
    fakes.processRunner.setOutcome(ChildOutcome::NotStarted);
    fakes.programFile.setResult(EROFS);
}

} // namespace vexlin

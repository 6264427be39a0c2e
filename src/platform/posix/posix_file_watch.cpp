#include "platform/posix/posix_file_watch.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_dos_paths.h"

namespace vexlin {

namespace {

// Reading a file does not count; IN_CLOSE_WRITE is left out because vexlin and other readers
// may open a file for writing without writing to it.
constexpr std::uint32_t changeEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                       IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_ONLYDIR;

} // namespace

FileSignature PosixFileWatch::signatureOf(const std::string& hostPath) {
    struct stat status {};
    if (stat(hostPath.c_str(), &status) != 0) {
        return FileSignature{};
    }
    return FileSignature{true,
                         static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino),
                         static_cast<std::int64_t>(status.st_size),
                         static_cast<std::int64_t>(status.st_mtim.tv_sec),
                         static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

FileSignature PosixFileWatch::contentsSignatureOf(const std::string& hostPath) {
    FileSignature signature = signatureOf(hostPath);
    DIR* directory = signature.exists ? opendir(hostPath.c_str()) : nullptr;
    if (directory == nullptr) {
        return signature;
    }
    // FNV-1a over every entry's name, size and times: a folder of thousands of archives is
    // looked at in one pass of its entries, and one number tells whether any changed.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
    };
    std::int64_t entries = 0;
    while (const dirent* entry = readdir(directory)) {
        // ".." changes with the folder above, which is not the folder's own content.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat status {};
        if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        mix(entry->d_name, std::strlen(entry->d_name) + 1);
        mix(&status.st_size, sizeof status.st_size);
        mix(&status.st_mtim, sizeof status.st_mtim);
        mix(&status.st_ctim, sizeof status.st_ctim);
        ++entries;
    }
    closedir(directory);
    // The entries come in the directory's own order, which only a change of the directory
    // moves; a change then costs one sync that finds the listing in step.
    signature.inode ^= hash;
    signature.sizeBytes = entries;
    return signature;
}

std::optional<std::string> PosixFileWatch::linkTarget(const std::string& hostPath) {
    return linkTargetOf(hostPath);
}

PosixFileWatch::~PosixFileWatch() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

bool PosixFileWatch::available() {
    if (!triedSetUp) {
        triedSetUp = true;
        descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return descriptor >= 0;
}

int PosixFileWatch::watch(const std::string& directory) {
    if (!available()) {
        return -1;
    }
    return inotify_add_watch(descriptor, directory.c_str(), changeEvents);
}

void PosixFileWatch::unwatch(int watchNumber) {
    if (descriptor >= 0 && watchNumber >= 0) {
        inotify_rm_watch(descriptor, watchNumber);
    }
}

std::vector<DirectoryEvent> PosixFileWatch::readEvents() {
    std::vector<DirectoryEvent> events;
    if (descriptor < 0) {
        return events;
    }
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length <= 0) {
            return events;
        }
        std::size_t offset = 0;
        while (offset + sizeof(inotify_event) <= static_cast<std::size_t>(length)) {
            inotify_event header{};
            std::memcpy(&header, buffer + offset, sizeof header);
            const char* nameStart = buffer + offset + sizeof header;
            DirectoryEvent event;
            event.watch = (header.mask & IN_Q_OVERFLOW) != 0 ? -1 : header.wd;
            event.name.assign(nameStart, strnlen(nameStart, header.len));
            // A directory moved away keeps its watch, which then reports on it under its new
            // name: for the path watched, that is the end as much as a removal is.
            event.watchEnded = (header.mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF)) != 0;
            events.push_back(std::move(event));
            offset += sizeof header + header.len;
        }
    }
}

} // namespace vexlin

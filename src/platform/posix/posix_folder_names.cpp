#include "platform/posix/posix_folder_names.h"

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/posix_dos_paths.h"

namespace vexlin {

namespace {

/// The DOS form of a name: ASCII letters in upper case, every other byte as it is.
std::string dosForm(std::string_view name) {
    std::string form(name);
    for (char& c : form) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return form;
}

bool sameStamp(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/// True when stamp lies at least FolderNames::settleSeconds before now (a stamp in the future,
/// from a clock that runs ahead, is not settled).
bool settled(const timespec& stamp, const timespec& now) {
    const timespec border{now.tv_sec - FolderNames::settleSeconds, now.tv_nsec};
    return stamp.tv_sec < border.tv_sec ||
           (stamp.tv_sec == border.tv_sec && stamp.tv_nsec <= border.tv_nsec);
}

} // namespace

std::size_t FolderNames::FolderIdHash::operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.inode) * 31 +
                                      static_cast<std::uint64_t>(id.device));
}

std::optional<CaseBlindSearch> FolderNames::searchKept(const std::string& folder,
                                                       std::string_view name) {
    {
        // Before the first folder is read there is nothing to look up, and no stat to pay.
        const std::lock_guard<std::mutex> hold(mapsLock);
        if (maps.empty()) {
            return std::nullopt;
        }
    }
    const char* const folderPath = folder.empty() ? "." : folder.c_str();
    struct stat known {};
    if (stat(folderPath, &known) != 0 || !S_ISDIR(known.st_mode)) {
        return std::nullopt;
    }
    // The map is only looked at under the lock; the entry it names is checked outside it, so
    // that the lookups of reader threads wait for each other's memory, never for their disk.
    std::optional<std::string> named;
    bool exact = false;
    {
        const std::lock_guard<std::mutex> hold(mapsLock);
        const auto map = maps.find(FolderId{known.st_dev, known.st_ino});
        if (map == maps.end()) {
            return std::nullopt;
        }
        const FolderMap& kept = map->second;
        if (const auto entry = kept.entries.find(dosForm(name)); entry != kept.entries.end()) {
            named = entry->second;
        }
        exact = kept.settled && sameStamp(kept.modified, known.st_mtim) &&
                sameStamp(kept.changed, known.st_ctim);
    }
    // A map that may lack entries made since its read and name entries removed since: an
    // entry it names stands when it is still there; anything else reads the folder again.
    struct stat status {};
    if (exact || (named && lstat(joinHostPath(folder, *named).c_str(), &status) == 0)) {
        return CaseBlindSearch{true, std::move(named)};
    }
    return std::nullopt;
}

CaseBlindSearch FolderNames::search(const std::string& folder, std::string_view name) {
    if (std::optional<CaseBlindSearch> kept = searchKept(folder, name)) {
        return std::move(*kept);
    }
    CaseBlindSearch result;
    const char* const folderPath = folder.empty() ? "." : folder.c_str();
    const int fd = ::open(folderPath, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return result;
    }
    result.read = true;
    // The stamps are taken before the entries are read, so that a change during the read
    // shows at the next use.
    struct stat before {};
    const bool identified = fstat(fd, &before) == 0;
    const FolderId id{before.st_dev, before.st_ino};
    FolderMap read{before.st_mtim, before.st_ctim, false, {}};
    bool whole = true;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got < 0) {
            whole = false;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view entryName(entry->d_name);
            if (entryName == "." || entryName == "..") {
                continue;
            }
            // std::string compares as unsigned bytes: the choice among case variants must not
            // depend on the folder's own order.
            const auto [slot, added] = read.entries.try_emplace(dosForm(entryName), entryName);
            if (!added && entryName < slot->second) {
                slot->second = std::string(entryName);
            }
        }
    }
    close(fd);
    if (const auto entry = read.entries.find(dosForm(name)); entry != read.entries.end()) {
        result.match = entry->second;
    }
    // Exact only when its last change lies far enough back that any later change, even in the
    // same tick of a coarse clock, sets a modification stamp other than the one kept (a stamp
    // set back by hand is as good: a change always sets the time of the change). The change
    // stamp, which nothing can set back, tells a stamp that was set back again.
    timespec now{};
    read.settled = clock_gettime(CLOCK_REALTIME, &now) == 0 && settled(before.st_mtim, now);
    if (whole && identified) {
        const std::lock_guard<std::mutex> hold(mapsLock);
        maps.insert_or_assign(id, std::move(read));
    } else if (identified) {
        const std::lock_guard<std::mutex> hold(mapsLock);
        maps.erase(id);
    }
    return result;
}

} // namespace vexlin

#include "platform/posix/temporary_registry.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vexlin {

namespace {

/// Where a place is in its life. Only its owner moves it out of Reserved and back to Free; a
/// removal by anyone else moves it from Named through Removing to Removed.
enum PlaceState : int {
    Free,     ///< no owner
    Reserved, ///< owned, naming nothing yet: its path is being written or not made
    Named,    ///< names a temporary that is (about to be) on the disk
    Removing, ///< its temporary is being removed
    Removed,  ///< its temporary was removed by the end of the run; the owner still holds it
};

/// One place: the state word, and the kind and path that are written while the place is
/// reserved and read only while it names a temporary.
struct Place {
    std::atomic<int> state{Free};
    TemporaryKind kind = TemporaryKind::File;
    char path[PATH_MAX] = {};
};

// A lock-free atomic is what a signal handler may read and change.
static_assert(std::atomic<int>::is_always_lock_free);

Place places[temporaryCapacity];

/// True when the place names a temporary whose removal may still be needed.
bool naming(const Place& place) {
    const int state = place.state.load();
    return state == Named || state == Removing;
}

/// What a removal call's result and errno say.
TemporaryRemoval outcomeOf(int result) {
    if (result == 0) {
        return TemporaryRemoval::Removed;
    }
    return errno == ENOENT ? TemporaryRemoval::Absent : TemporaryRemoval::Stays;
}

/// The place of a registered folder that holds the entry at path directly; null when none does.
const Place* folderHolding(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return nullptr;
    }
    const auto length = static_cast<std::size_t>(slash - path);
    for (const Place& place : places) {
        if (naming(place) && place.kind == TemporaryKind::Folder &&
            std::strlen(place.path) == length && std::memcmp(place.path, path, length) == 0) {
            return &place;
        }
    }
    return nullptr;
}

/// Unlinks the file at path, through its registered folder when one holds it. A folder that
/// cannot be opened as a real folder (a link or a file stands at its name now) is not gone
/// through at all.
TemporaryRemoval unlinkFile(const char* path) {
    const Place* folder = folderHolding(path);
    if (folder == nullptr) {
        return outcomeOf(unlink(path));
    }
    const int folderFd =
        open(folder->path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (folderFd < 0) {
        return errno == ENOENT ? TemporaryRemoval::Absent : TemporaryRemoval::Stays;
    }
    const TemporaryRemoval removal = outcomeOf(unlinkat(folderFd, std::strrchr(path, '/') + 1, 0));
    close(folderFd);
    return removal;
}

/// Takes a place for a removal by someone other than its owner. On an interrupt a removal that
/// the interrupted code had begun is made again, which finds the temporary gone or finishes it.
bool takeForRemoval(Place& place, bool onInterrupt) {
    int expected = Named;
    if (place.state.compare_exchange_strong(expected, Removing)) {
        return true;
    }
    return onInterrupt && expected == Removing;
}

TemporaryRemoval removeTemporaryOf(const Place& place, bool onInterrupt);

/// Removes what the taken place names and leaves it Removed for its owner.
void removeTaken(Place& place, bool onInterrupt) {
    removeTemporaryOf(place, onInterrupt);
    place.state.store(Removed);
}

/// True when two names are the same ignoring ASCII letter case.
bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto upper = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        };
        if (upper(*a) != upper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

/// Unlinks each entry of the folder at folderPath whose name equals one of names ignoring
/// ASCII case: what an outside tool wrote under another case than the name it was asked for.
/// Only async-signal-safe calls and storage on the stack; the folder is opened without
/// following a link, and entries are unlinked through it.
void unlinkCaseVariants(const char* folderPath, const char (*names)[NAME_MAX + 1],
                        std::size_t count) {
    if (count == 0) {
        return;
    }
    const int folderFd =
        open(folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (folderFd < 0) {
        return;
    }
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t got = getdents64(folderFd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            for (std::size_t i = 0; i < count; ++i) {
                if (sameIgnoringCase(entry->d_name, names[i])) {
                    unlinkat(folderFd, entry->d_name, 0);
                    break;
                }
            }
        }
    }
    close(folderFd);
}

/// Removes the files registered directly in the folder of place, with the case variants of
/// their names that stand there (an outside tool killed by the interrupt may have written its
/// file under another case, before its name was known), then the folder.
TemporaryRemoval removeFolder(const Place& folder, bool onInterrupt) {
    const std::size_t length = std::strlen(folder.path);
    const auto directlyIn = [&](const Place& place) {
        return &place != &folder && place.kind == TemporaryKind::File &&
               std::strncmp(place.path, folder.path, length) == 0 && place.path[length] == '/' &&
               std::strchr(place.path + length + 1, '/') == nullptr;
    };
    // The names of the files registered in it, removed already (the files go first) or not.
    char names[temporaryCapacity][NAME_MAX + 1];
    std::size_t nameCount = 0;
    for (const Place& place : places) {
        const int state = place.state.load();
        if ((state == Named || state == Removing || state == Removed) && directlyIn(place) &&
            std::strlen(place.path + length + 1) <= NAME_MAX) {
            std::strcpy(names[nameCount++], place.path + length + 1);
        }
    }
    for (Place& place : places) {
        if (naming(place) && directlyIn(place) && takeForRemoval(place, onInterrupt)) {
            removeTaken(place, onInterrupt);
        }
    }
    unlinkCaseVariants(folder.path, names, nameCount);
    return outcomeOf(rmdir(folder.path));
}

/// Removes what a taken place names.
TemporaryRemoval removeTemporaryOf(const Place& place, bool onInterrupt) {
    return place.kind == TemporaryKind::File ? unlinkFile(place.path)
                                             : removeFolder(place, onInterrupt);
}

/// removeRegisteredTemporaries, and on an interrupt its async-signal-safe form.
void removeAll(bool onInterrupt) {
    for (const TemporaryKind kind : {TemporaryKind::File, TemporaryKind::Folder}) {
        for (Place& place : places) {
            if (naming(place) && place.kind == kind && takeForRemoval(place, onInterrupt)) {
                removeTaken(place, onInterrupt);
            }
        }
    }
}

/// Waits while another thread removes the temporary of place; it ends with Removed.
void waitWhileRemoving(const Place& place) {
    while (place.state.load() == Removing) {
        std::this_thread::yield();
    }
}

} // namespace

TemporaryEntry::~TemporaryEntry() {
    remove();
}

bool TemporaryEntry::reserve() {
    assert(place < 0);
    for (std::size_t index = 0; index < temporaryCapacity; ++index) {
        int expected = Free;
        if (places[index].state.compare_exchange_strong(expected, Reserved)) {
            place = static_cast<int>(index);
            return true;
        }
    }
    errno = EMFILE;
    return false;
}

bool TemporaryEntry::publish(std::string_view hostPath, TemporaryKind kind) {
    assert(place >= 0 && places[place].state.load() == Reserved);
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    // A path that does not fit is not kept at all: a cut one could name another file.
    if (hostPath.size() >= PATH_MAX || hostPath.find('\0') != std::string_view::npos) {
        errno = ENAMETOOLONG;
        return false;
    }
    Place& own = places[place];
    std::memcpy(own.path, hostPath.data(), hostPath.size());
    own.path[hostPath.size()] = '\0';
    own.kind = kind;
    // The path is whole before the handler can be sent to it.
    own.state.store(Named);
    return true;
}

bool TemporaryEntry::add(std::string_view hostPath, TemporaryKind kind) {
    if (!reserve()) {
        return false;
    }
    if (!publish(hostPath, kind)) {
        const int error = errno;
        keep();
        errno = error;
        return false;
    }
    return true;
}

TemporaryRemoval TemporaryEntry::remove() {
    if (place < 0) {
        return TemporaryRemoval::Absent;
    }
    Place& own = places[place];
    TemporaryRemoval removal = TemporaryRemoval::Absent;
    int expected = Named;
    if (own.state.compare_exchange_strong(expected, Removing)) {
        removal = removeTemporaryOf(own, false);
    } else {
        waitWhileRemoving(own);
    }
    own.state.store(Free);
    place = -1;
    return removal;
}

void TemporaryEntry::keep() {
    if (place < 0) {
        return;
    }
    Place& own = places[place];
    waitWhileRemoving(own);
    own.state.store(Free);
    place = -1;
}

void removeRegisteredTemporaries() {
    removeAll(false);
}

void removeRegisteredTemporariesOnInterrupt() {
    removeAll(true);
}

std::size_t heldTemporaryPlaces() {
    std::size_t held = 0;
    for (const Place& place : places) {
        held += place.state.load() != Free ? 1u : 0u;
    }
    return held;
}

bool temporaryRegistered(std::string_view hostPath) {
    for (const Place& place : places) {
        if (place.state.load() == Named && hostPath == place.path) {
            return true;
        }
    }
    return false;
}

} // namespace vexlin

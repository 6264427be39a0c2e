#ifndef VEXLIN_PLATFORM_POSIX_TEMPORARY_REGISTRY_H
#define VEXLIN_PLATFORM_POSIX_TEMPORARY_REGISTRY_H

#include <cstddef>
#include <string_view>

#include "platform/temporaries.h"

// The one registry of the process's temporaries: a fixed table of temporaryCapacity places,
// each a host path and a state that one atomic word holds, so that the interrupt handler reads
// it without allocation or locks. Every temporary the program makes on the host takes a place
// before it is made and leaves it when it is renamed into place or removed, and every removal
// of one is made here: by its owner, by the end of a run and by the interrupt handler.

namespace vexlin {

/// One place of the table, held by the object that makes the temporary (its owner). The place
/// is reserved first, then names the temporary once it is (about to be) made, and is freed by
/// remove() or keep(). Destroying the entry removes a temporary it still names.
class TemporaryEntry {
public:
    TemporaryEntry() = default;
    ~TemporaryEntry();
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    /// Takes a free place, which names nothing yet; false with errno EMFILE when every place
    /// is taken. An entry holds one place at most.
    bool reserve();
    /// The reserved place names the temporary at hostPath from now on. False, the place still
    /// reserved, for an empty path (errno ENOENT) and one that does not fit or holds a NUL
    /// (ENAMETOOLONG).
    bool publish(std::string_view hostPath, TemporaryKind kind);
    /// reserve() and publish() at once; false (errno set, no place held) when either fails.
    bool add(std::string_view hostPath, TemporaryKind kind);
    /// Removes the temporary the place names (see removeRegisteredTemporaries for how) and
    /// frees the place. Absent when no place is held, it names nothing yet, or the end of the
    /// run removed the temporary first.
    TemporaryRemoval remove();
    /// Frees the place and leaves the temporary where it is.
    void keep();

private:
    int place = -1;
};

/// A temporary held as the platform's interface hands it out, by its entry.
class RegisteredTemporary final : public Temporary {
public:
    RegisteredTemporary() = default;
    RegisteredTemporary(const RegisteredTemporary&) = delete;
    RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;
    TemporaryRemoval remove() override { return entry.remove(); }
    void keep() override { entry.keep(); }

    /// Its place in the registry, which removes it at the object's end unless kept.
    TemporaryEntry entry;
};

/// Removes every temporary that a place names: files first, then folders. A file that lies
/// directly in a registered folder is unlinked through that folder opened without following a
/// link, so that a link put at the folder's name never leads the removal elsewhere; a folder
/// is removed with rmdir, which never follows a link and never removes a folder that still
/// holds anything. The places stay with their owners, which then find their temporaries gone.
void removeRegisteredTemporaries();

/// removeRegisteredTemporaries for the interrupt handler, which ends the process afterwards:
/// it also finishes removals that the interrupted code had begun. Async-signal-safe.
void removeRegisteredTemporariesOnInterrupt();

/// The number of places held (reserved or naming a temporary), for tests.
std::size_t heldTemporaryPlaces();

/// True when a place names the temporary at hostPath, for tests.
bool temporaryRegistered(std::string_view hostPath);

} // namespace vexlin

#endif

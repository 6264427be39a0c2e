#ifndef VEXLIN_PLATFORM_TEMPORARIES_H
#define VEXLIN_PLATFORM_TEMPORARIES_H

#include <cstddef>
#include <cstdint>

namespace vexlin {

/// What a temporary is, which says how it is removed.
enum class TemporaryKind : std::uint8_t {
    File,   ///< a file or a symbolic link: unlinked, a link never followed
    Folder, ///< a folder of the program's own: the files registered in it go first, then the
            ///< folder itself if it is empty then and a real folder (never a link at its name)
};

/// What removing a temporary found.
enum class TemporaryRemoval : std::uint8_t {
    Removed, ///< it stood there and is gone
    Absent,  ///< nothing stood there any more (or it was removed before): nothing to do
    Stays,   ///< something stands there that is not removed: a folder that holds other entries,
             ///< a link at a folder's name, a folder where a file was registered
};

/// The most temporaries registered at once. One run holds at most five: the work directory, a
/// staging file of the listing, an outside tool's FILE_ID.DIZ as asked for and as written,
/// and one more while the case variants of that name are swept (the link handed to a tool
/// goes before the file is read; the description cache's staging file comes after the
/// listing's is committed). vexlin-areas holds three: its scratch folder, the listing composed
/// in it and the staging file of an output. A registration beyond the table is refused.
inline constexpr std::size_t temporaryCapacity = 8;

/// A temporary file or folder registered with the run from just before it is made until it is
/// renamed into place, handed on or removed. While it is registered, the end of the run (and
/// an interrupt) removes it if its owner has not; the owner's removal goes through the same
/// registry. Destroying the object removes the temporary when it is still registered.
class Temporary {
public:
    virtual ~Temporary() = default;
    /// Removes the temporary now and ends its registration; Absent when it is gone already
    /// (removed by the end of the run, say) or its registration has ended.
    virtual TemporaryRemoval remove() = 0;
    /// Ends the registration and leaves the temporary where it is: it was renamed into place
    /// or handed on.
    virtual void keep() = 0;
};

} // namespace vexlin

#endif

#ifndef VEXLIN_SYNC_DESCRIPTION_CACHE_H
#define VEXLIN_SYNC_DESCRIPTION_CACHE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "archive/archive_diz.h"
#include "platform/file_system.h"

namespace vexlin {

/// What an archive gave for the description, kept so that the next sync of the listing takes it
/// without reading the archive again: the FILE_ID.DIZ's lines as the listing holds them (the
/// first line, then the further lines that are not empty, each cut at 46 characters and
/// ended by CR LF but the last), or none for an archive that gives the stored description.
struct CachedDescription {
    std::optional<std::string> dizLines;
    bool operator==(const CachedDescription&) const = default;
};

/// Where an entry lies in the listing a sync wrote, and what it was made of.
struct EntryPlace {
    /// The digest of the entry's inputs: its .DIR record and its archive's identity.
    std::uint64_t digest = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const EntryPlace&) const = default;
};

/// How the listing a sync wrote is laid out: the digest of what every part of it is made of
/// (the settings, the paths, the area, the header file, EXTENDED.DAT), the header's length
/// and the entries in order. A later sync whose listing is still that file copies the entries
/// whose inputs are the same instead of writing them again.
struct ListingLayout {
    std::uint64_t globalDigest = 0;
    std::uint64_t headerLength = 0;
    std::vector<EntryPlace> entries;
    bool operator==(const ListingLayout&) const = default;
};

/// The descriptions of archives by the identity of the archive file and the way it is read.
/// An archive written, replaced, copied over or touched since has another identity and is read
/// again, so a description taken from here is always the one reading it would give. Only
/// what the program reads by itself is kept: what an outside tool gives depends on the tools
/// installed and is read every time.
class DescriptionCache {
public:
    /// The description kept for the archive, or none.
    const CachedDescription* find(const FileIdentity& archive, ArchiveKind kind) const;
    /// Keeps description for the archive.
    void keep(const FileIdentity& archive, ArchiveKind kind, CachedDescription description);
    /// The number of archives kept.
    std::size_t size() const { return descriptions.size(); }

    /// Notes that an archive's description could not be kept (an outside tool gave it, or the
    /// archive changed while it was read): a listing made with this cache cannot be vouched for
    /// by a stamp.
    void markIncomplete() { complete = false; }
    /// False after markIncomplete.
    bool isComplete() const { return complete; }

    /// The stamp of the listing the cache was made for: what the listing was made of and the
    /// listing's own identity when it was last found or made in step (see listingStamp); empty
    /// when there is none.
    std::string stamp;
    /// The layout of that listing; no entries when it is not known.
    ListingLayout layout;

    /// The cache as the bytes of its file.
    std::string serialized() const;
    /// The cache that bytes hold; an empty one when they are no cache of this form (a file of
    /// an older form, or damaged), which only costs the reading of the archives.
    static DescriptionCache parsed(std::string_view bytes);

    /// The stamp that bytes of a cache file hold, read without the rest of the file.
    static std::string stampIn(std::string_view bytes);

    bool operator==(const DescriptionCache&) const = default;

private:
    bool complete = true;
    using Key =
        std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, int>;
    static Key keyOf(const FileIdentity& archive, ArchiveKind kind);
    std::map<Key, CachedDescription> descriptions;
};

/// The file under cacheDirectory that keeps the description cache of the listing at
/// listingHostPath; empty when cacheDirectory is empty.
std::string descriptionCachePath(std::string_view cacheDirectory, std::string_view listingHostPath);

} // namespace vexlin

#endif

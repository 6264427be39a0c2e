#ifndef VEXLIN_SYNC_LISTING_SYNC_H
#define VEXLIN_SYNC_LISTING_SYNC_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_read_ahead.h"
#include "run/run_context.h"
#include "sync/description_cache.h"

namespace vexlin {

/// How a listing differs from the one before it, entry by entry, in the order of the .DIR
/// records: entries that a record has now and had not, entries of the old listing that no
/// record keeps, and entries of a record whose bytes changed.
struct ListingChanges {
    std::size_t added = 0;
    std::size_t removed = 0;
    std::size_t changed = 0;
    /// True when the two listings are the same bytes.
    bool same = false;
};

/// Compares two listings of an area whose .DIR records have dirNames (the names of the records
/// that get an entry, in .DIR order), reading each as the reorder does.
ListingChanges listingChanges(std::string_view oldListing, std::string_view newListing,
                              std::span<const std::string> dirNames);

/// Writes the entry of record to output exactly as writeListingEntry does, taking the
/// description of an archive from previous when the archive is the same file in the same state
/// as when it was kept there, and reading it otherwise (taking the read from readAhead when it
/// was begun there). What the archive gave goes into next. known, when given, is the archive's
/// identity as the run's inputs found it (none: no regular file), which spares asking again.
void writeSyncedEntry(RunContext& context, const FileEntryRecord& record,
                      const DescriptionCache& previous, DescriptionCache& next, OutputFile& output,
                      ArchiveReadAhead& readAhead,
                      const std::optional<FileIdentity>* known = nullptr);

/// The listing command that brings the listing of the area of argument 2 in step with the area:
/// afterwards it holds exactly what "/A" writes now, header and entries, and a listing that
/// already does is not written at all (its bytes and times stay). The descriptions of archives
/// that have not changed since the last such run come from the description cache kept in the
/// user's cache folder for the listing, so that an area in step costs a look at each archive's
/// identity, not a read of it. With a third argument CHECK nothing is written but the cache,
/// and a listing that is not in step ends the run with ListingOutOfStep. With the arguments TO
/// FILE the listing is not looked at: what "/A" writes now goes to FILE instead, a new file
/// written once without sync, for the companion to read at once (ListingWriteFailed when it
/// cannot be made, as when it exists already). Takes the data lock and
/// the work directory as "/A" does and ends with the same kinds where the BBS files fail; a listing
/// that cannot be written ends it with ListingWriteFailed, the old one kept.
void syncListing(RunContext& context);

} // namespace vexlin

#endif

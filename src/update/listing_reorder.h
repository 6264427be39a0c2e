#ifndef VEXLIN_UPDATE_LISTING_REORDER_H
#define VEXLIN_UPDATE_LISTING_REORDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/records.h"
#include "platform/file_system.h"
#include "run/run_context.h"
#include "update/old_listing.h"

namespace vexlin {

/// How the reorder reads an old listing, in three steps.
///
/// Where the entries begin: when the old listing's first lines are exactly the lines of
/// newHeader, the header written now, the entries begin right behind them. Otherwise the old
/// header was another one (a changed setting or header file), and it is taken to end in front
/// of the first line that starts an entry as the entry writer writes one: an entry line of the
/// whole shape (hasEntryLineShape) holding a name of dirNames, followed by nothing but
/// continuation lines (hasContinuationShape) up to the end of the listing or up to the next line
/// that begins with "|", which must again be of the whole shape. A header line that only
/// begins like an entry, or an entry copied into a header above a rule or a blank line, is so
/// never taken for an entry; nor is an entry line whose next entry line names the same file (a
/// featured file pasted at the end of the old header, in front of its real entry). When no line
/// passes, the first entry line of a name of dirNames (not so followed) is taken, and without
/// one nothing of the old listing is.
///
/// The entries: from there on, every line that begins with "|" begins an entry, which runs up
/// to the next such line or the end of its text; the lines are read by the text-line rules,
/// whole however long, and a 0x1A byte in the old listing is no end of its text but dropped.
/// An entry belongs to the name its line holds (EntryLineNames: by the writer's layout, else by
/// its characters 4 to 15 with tabs expanded, so that entries padded by hand or by another tool
/// stay; of several, the first in dirNames). The old listing's entries come first, then those of
/// appendedEntries, which never continue an entry of the old listing.
///
/// The placing: dirNames holds the names of the .DIR records that get an entry, in .DIR order.
/// The n-th record of a name takes the n-th entry of that name; where there are fewer entries
/// of a name than records, the later records take the first. Entries of names not in dirNames,
/// and entries of a name beyond its number of records (such as an update's second entry for a
/// file already listed), are dropped.
///
/// The entries so placed, each line ended with CR LF. Lines that end with CR LF in their text
/// are written as they stand.
std::string reorderedEntries(std::string_view oldListing, std::string_view newHeader,
                             std::string_view appendedEntries,
                             std::span<const std::string> dirNames);

/// The stored names of an area's .DIR records that get an entry, as the entry writer puts them
/// into the listing (listingFieldText of the stored name; a name that begins with a blank gets
/// no entry, as in the create command), in .DIR order: first those of the records that a pass
/// over the .DIR file noted, then, as they are asked for, those of the records behind them,
/// read from the file that pass leaves open. So the update reads the .DIR file once, and the
/// reorder begins to write before it has read the names of the records at the end.
class ListedDirNames {
public:
    ListedDirNames() = default;
    /// The names given, and no file to read more from.
    explicit ListedDirNames(std::span<const std::string> listed)
        : names(listed.begin(), listed.end()) {}

    /// Makes room for the names of a .DIR file of records records, so that noting them never
    /// moves the names noted before.
    void expect(std::int64_t records) {
        names.reserve(names.size() + static_cast<std::size_t>(std::max<std::int64_t>(records, 0)));
    }

    /// Notes the name of record, a record of the pass, when it gets an entry.
    void note(const FileEntryRecord& record);

    /// The records behind the noted ones are read from file, from its position on, as their
    /// names are asked for.
    void readOnFrom(std::unique_ptr<RecordFile> file) { rest = std::move(file); }

    /// True when there is a name at index (from 0), reading records from the file as needed.
    bool has(std::size_t index);

    /// The name at index, for which has(index) was true.
    const std::string& operator[](std::size_t index) const { return names[index]; }

    /// Every name, the rest of the file read.
    std::span<const std::string> all();

private:
    std::vector<std::string> names;
    std::unique_ptr<RecordFile> rest;
    FileEntryRecord record;
};

/// Rewrites the listing of the running update: the new listing is written under
/// listingStagingPath with the header of the current configuration (writeListingHeader) and
/// the entries of the old listing followed by appendedEntries, placed by reorderedEntries in
/// the order of the area's .DIR file: dirNames holds the names that the update's pass over
/// context.dirFile noted, and the names of the records behind them are read from that file as
/// they are needed. The new listing is then put in place of the old one. Shows
/// the sort action on row 4. The old listing is never removed before the new one is complete:
/// when the staging file cannot be made, the entries of appendedEntries that are not listed yet
/// (entriesNotYetListed) are appended to the old listing unsorted, behind its text with the 0x1A
/// bytes at its end dropped, and the run ends with kind 89; a failed write or rename ends it
/// with kind 80, the old listing unchanged. The old listing is seen where it lies
/// (FileSystem::viewWholeFile), and long runs of its entries go into the new one from its file
/// (OutputFile::appendFrom); when another program changes it meanwhile, the new listing is
/// dropped and made again from a copy of the listing read then. Leaves context.listing and
/// context.dirFile closed.
void reorderListing(RunContext& context, std::string_view appendedEntries,
                    ListedDirNames& dirNames);

/// reorderListing with the names of every record of the area's .DIR file, which is opened again
/// and read from its start (kind 94, all of appendedEntries appended, when it cannot be).
void reorderListing(RunContext& context, std::string_view appendedEntries);

} // namespace vexlin

#endif

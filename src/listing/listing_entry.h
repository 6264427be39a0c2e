#ifndef VEXLIN_LISTING_LISTING_ENTRY_H
#define VEXLIN_LISTING_LISTING_ENTRY_H

#include <functional>
#include <string>
#include <string_view>

#include "archive/archive_read_ahead.h"
#include "bbs/records.h"
#include "listing/entry_line.h"
#include "run/run_context.h"

namespace vexlin {

/// The colour codes of config that entries are written with.
EntryColors entryColors(const ConfigBlock& config);

/// True for a record that gets an entry in a listing: one whose stored name does not begin with
/// a blank (looked at whatever the name's length byte says). The create command writes entries
/// only for these, and the reorder keeps only theirs.
bool getsListingEntry(const FileEntryRecord& record);

/// Writes the entry of record, a record of context.area, to output: entry line, description
/// lines (from the archive or the BBS) and the uploader line. The archive's read is taken from
/// readAhead when it was begun there.
void writeListingEntry(RunContext& context, const FileEntryRecord& record, OutputFile& output,
                       ArchiveReadAhead* readAhead = nullptr);

/// Begins in readAhead the read of the archive whose FILE_ID.DIZ becomes the description of
/// record's entry, a record of area; nothing for a record whose description is the stored one.
void beginEntryRead(const FileAreaRecord& area, const FileEntryRecord& record,
                    ArchiveReadAhead& readAhead);

/// Hands each record of the open .DIR file, from where it stands to its end, to each in turn,
/// reading the records a window ahead (ArchiveReadAhead::window) and beginning in readAhead the
/// archive read of every record ahead for which writesEntry is true, so that the entries each
/// writes with readAhead find their descriptions read. context.entry is the record read last.
void forEachRecordReadingAhead(RunContext& context, ArchiveReadAhead& readAhead,
                               const std::function<bool(const FileEntryRecord&)>& writesEntry,
                               const std::function<void(const FileEntryRecord&)>& each);

/// Shows the progress line of record on row 7.
void showCurrentFile(RunContext& context, const FileEntryRecord& record);

} // namespace vexlin

#endif

#ifndef VEXLIN_LISTING_LISTING_ENTRY_H
#define VEXLIN_LISTING_LISTING_ENTRY_H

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
/// record's entry, a record of area; nothing for a record that gets no entry or whose
/// description is the stored one.
void beginEntryRead(const FileAreaRecord& area, const FileEntryRecord& record,
                    ArchiveReadAhead& readAhead);

/// Shows the progress line of record on row 7.
void showCurrentFile(RunContext& context, const FileEntryRecord& record);

} // namespace vexlin

#endif

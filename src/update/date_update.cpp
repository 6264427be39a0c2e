#include "update/date_update.h"

#include <memory>
#include <optional>

#include "archive/archive_diz.h"
#include "listing/listing_entry.h"
#include "listing/listing_name.h"
#include "listing/memory_output.h"
#include "run/bbs_files.h"
#include "run/run_end.h"
#include "run/work_directory.h"
#include "screen/action_lines.h"
#include "settings/color_code.h"
#include "text/parse_whole_number.h"
#include "update/listing_reorder.h"
#include "update/since_date.h"
#include "update/update_screen.h"

namespace vexlin {

namespace {

/// The since-date of "/N", "/NT" or "/ND"; empty when it cannot be read or is not valid.
std::optional<CalendarDate> sinceDateFor(RunContext& context, SinceSource source) {
    switch (source) {
    case SinceSource::GivenDate:
        return sinceDateOfArgument(context.argument(3));
    case SinceSource::Today: {
        const CalendarDate today = context.platform.clock.today();
        return isValidSinceDate(today) ? std::optional<CalendarDate>(today) : std::nullopt;
    }
    case SinceSource::DaysBack: {
        const ParsedNumber days = parseWholeNumber(context.argument(3));
        if (!days.ok) {
            return std::nullopt;
        }
        return daysBefore(context.platform.clock.today(), days.value);
    }
    case SinceSource::ListingStamp:
        break;
    }
    return std::nullopt;
}

/// Why sinceDateFor gave no date, for the end of the run.
std::string sinceDateDetail(const RunContext& context, SinceSource source) {
    switch (source) {
    case SinceSource::GivenDate:
        return "argument 3 \"" + context.argument(3) +
               "\" is no date MM/DD/YY or MM/DD/YYYY from 01/01/1980 to 12/31/2079";
    case SinceSource::DaysBack:
        return "argument 3 \"" + context.argument(3) +
               "\" is no number of days that reaches back to a day from 1980 to 2079";
    case SinceSource::Today:
    case SinceSource::ListingStamp:
        break;
    }
    return "today's date lies outside the years 1980 to 2079";
}

/// Notes record's name in listed for the reorder and, when the record is new since the
/// since-date, shows it and writes its entry to entries, taking its archive's read from
/// readAhead; sets context.listingDirty then.
void appendIfNew(RunContext& context, const FileEntryRecord& record, const CalendarDate& since,
                 OutputFile& entries, ArchiveReadAhead& readAhead, ListedDirNames& listed) {
    listed.note(record);
    if (!isNewSince(record.uploadDate(), since)) {
        return;
    }
    context.listingDirty = true;
    showCurrentFile(context, record);
    writeListingEntry(context, record, entries, &readAhead);
}

} // namespace

void runDateUpdate(RunContext& context, SinceSource source) {
    FileSystem& fileSystem = context.platform.fileSystem;
    requireConfigured(context);
    const bool takesThirdArgument =
        source == SinceSource::GivenDate || source == SinceSource::DaysBack;
    if (context.argumentCount() != (takesThirdArgument ? 3u : 2u)) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    prepareWorkDirectory(context, false, [&](std::string_view note) {
        showWaitingNote(context.platform.console, note);
    });
    const ParsedNumber area = parseWholeNumber(context.argument(2));
    if (!area.ok) {
        endRun(ErrorKind::SyntaxError,
               "argument 2 \"" + context.argument(2) + "\" is no area number");
    }
    context.areaNumber = area.value;
    context.shownListingName = shownListingName(context);
    const std::string listingPath = listingFilePath(context);
    Result<std::unique_ptr<OutputFile>> listing = fileSystem.openAppend(listingPath);
    if (!listing) {
        endRun(ErrorKind::ListingAppendFailed, appendFailureDetail(context, listing.error()));
    }
    context.listing = listing.take();
    std::optional<CalendarDate> since;
    if (source == SinceSource::ListingStamp) {
        // Read before anything is written, so it is the end of the run that wrote it last. A
        // stamp ahead of today (the clock once ran ahead) would hide every later upload until
        // the clock caught up; it counts as today.
        if (const Result<CalendarDate> stamp = fileSystem.modificationDate(listingPath)) {
            since = *stamp;
        }
        if (since) {
            since = noLaterThan(*since, context.platform.clock.today());
        }
        if (!since || !isValidSinceDate(*since)) {
            endRun(ErrorKind::SyntaxError,
                   absoluteHostPath(fileSystem, listingPath) +
                       ": the listing's date lies outside the years 1980 to 2079");
        }
    }
    showUpdateAction(context);
    openBbsFiles(context);
    if (source != SinceSource::ListingStamp) {
        since = sinceDateFor(context, source);
        if (!since) {
            endRun(ErrorKind::SyntaxError, sinceDateDetail(context, source));
        }
    }
    lookupFileArea(context, context.areaNumber);

    // The entries are collected and placed by the reorder, which writes the whole new listing
    // before it replaces the old one; the listing itself is not written during the pass.
    // The archives of the new records are read ahead on reader threads, as "/A" reads them.
    MemoryOutput entries;
    ListedDirNames listed;
    listed.expect(context.dirFile->wholeRecordCount());
    ArchiveReadAhead readAhead(fileSystem, dizLimitBytes);
    forEachRecordReadingAhead(
        context, readAhead,
        [&](const FileEntryRecord& record) { return isNewSince(record.uploadDate(), *since); },
        [&](const FileEntryRecord& record) {
            appendIfNew(context, record, *since, entries, readAhead, listed);
        });
    if (context.listingDirty) {
        reorderListing(context, entries.contents(), listed);
    }
    removeWorkDirectory(context);
    context.listing.reset();
}

} // namespace vexlin

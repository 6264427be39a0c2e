#include "sync/listing_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "listing/diz_extraction.h"
#include "listing/entry_line.h"
#include "listing/listing_entry.h"
#include "listing/listing_header.h"
#include "listing/listing_name.h"
#include "listing/memory_output.h"
#include "listing/stored_description.h"
#include "run/bbs_files.h"
#include "run/run_end.h"
#include "run/work_directory.h"
#include "screen/action_lines.h"
#include "screen/screen_rows.h"
#include "text/ascii_case.h"
#include "text/parse_whole_number.h"
#include "text/text_lines.h"
#include "update/listing_reorder.h"

namespace vexlin {

namespace {

/// Ends the run because the listing could not be put in place; the message names the listing's
/// host path and the system's reason.
[[noreturn]] void abortListingWrite(RunContext& context, const SystemError& error) {
    endRun(ErrorKind::ListingWriteFailed,
           context.platform.fileSystem.hostPath(listingFilePath(context)) + ": " + error.text());
}

void showSyncAction(RunContext& context) {
    Console& console = context.platform.console;
    showActionLine(console, "Sync File Listing...");
    showOutputFileLine(console, context.shownListingName);
    console.moveCursor(1, messageRow);
}

/// The identity of the file at path; none without a path or a regular file there.
std::optional<FileIdentity> identityOf(FileSystem& fileSystem,
                                       const std::optional<std::string>& path) {
    if (!path) {
        return std::nullopt;
    }
    const Result<FileIdentity> identity = fileSystem.fileIdentity(*path);
    return identity ? std::optional<FileIdentity>(*identity) : std::nullopt;
}

/// The description of the entry's archive, from previous when it holds the archive in its
/// present state, read otherwise; none for the stored description. The identity is taken before
/// and after the read, so that an archive that changes while it is read is not kept.
std::optional<std::string> archiveDescription(RunContext& context, ArchiveKind kind,
                                              const DescriptionCache& previous,
                                              DescriptionCache& next) {
    const std::optional<std::string> path = archiveDosPath(context.area, context.entry);
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::optional<FileIdentity> before = identityOf(fileSystem, path);
    if (!before) {
        // No regular file to read: the stored description, as a read would find.
        return readArchiveDiz(context, kind);
    }
    if (const CachedDescription* kept = previous.find(*before, kind)) {
        next.keep(*before, kind, *kept);
        return kept->dizLines;
    }
    const ArchiveDizRead read = readArchiveDizHow(context, kind);
    CachedDescription description;
    if (read.text) {
        description.dizLines = dizListingLines(*read.text);
    }
    if (read.readInProcess && identityOf(fileSystem, path) == before) {
        next.keep(*before, kind, description);
    }
    return description.dizLines;
}

DescriptionCache loadCache(FileSystem& fileSystem, const std::string& path) {
    if (path.empty()) {
        return DescriptionCache();
    }
    const Result<std::unique_ptr<FileBytes>> bytes = fileSystem.readWholeFile(path);
    return bytes ? DescriptionCache::parsed(bytes->bytes()) : DescriptionCache();
}

/// Stores the cache when it changed. A cache that cannot be stored only costs the next run the
/// reading of the archives, so failures are passed over.
void storeCache(FileSystem& fileSystem, const std::string& path, const DescriptionCache& cache) {
    if (path.empty()) {
        return;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    // The folders may be there already; only the file's own creation counts.
    static_cast<void>(fileSystem.makeDirectory(folder.substr(0, folder.rfind('/'))));
    static_cast<void>(fileSystem.makeDirectory(folder));
    if (Result<std::unique_ptr<OutputFile>> output =
            fileSystem.createReplacing(path, path + ".new")) {
        output->write(cache.serialized());
        static_cast<void>(output->commit());
    }
}

} // namespace

ListingChanges listingChanges(std::string_view oldListing, std::string_view newListing,
                              std::span<const std::string> dirNames) {
    ListingChanges changes;
    changes.same = oldListing == newListing;
    std::string oldStorage;
    std::string newStorage;
    const PlacedEntries before =
        placedEntries(listingWithoutEndOfText(oldListing, oldStorage), std::nullopt, dirNames);
    const PlacedEntries after =
        placedEntries(listingWithoutEndOfText(newListing, newStorage), std::nullopt, dirNames);
    std::set<const char*> kept;
    for (std::size_t i = 0; i < dirNames.size(); ++i) {
        const std::optional<std::string_view>& old = before.entries[i];
        const std::optional<std::string_view>& now = after.entries[i];
        if (old && now) {
            kept.insert(old->data());
            if (*old != *now) {
                ++changes.changed;
            }
        } else if (now) {
            ++changes.added;
        }
    }
    // The old entries are found by the names of the records now, which miss an entry whose
    // record is gone in front of the first one kept; the writer's shape finds those.
    std::size_t shaped = 0;
    TextLineReader reader(listingWithoutEndOfText(oldListing, oldStorage));
    while (!reader.atEnd()) {
        if (hasEntryLineShape(reader.nextLine(noLineLimit))) {
            ++shaped;
        }
    }
    changes.removed = std::max(before.entryCount, shaped) - kept.size();
    return changes;
}

void writeSyncedEntry(RunContext& context, const DescriptionCache& previous, DescriptionCache& next,
                      OutputFile& output) {
    const FileEntryRecord& record = context.entry;
    const ConfigBlock& config = context.config;
    output.write(entryLineStart(record, entryColors(config)));
    const std::optional<ArchiveKind> archive = descriptionArchive(record);
    const std::optional<std::string> diz =
        archive ? archiveDescription(context, *archive, previous, next) : std::nullopt;
    if (diz) {
        output.write(dizDescriptionText(*diz, config.colorCode(ColorItem::Description)));
    } else {
        writeStoredDescription(context, output);
    }
    if (config.includeUploader() == 1) {
        output.write(uploaderLine(record, config.colorCode(ColorItem::Uploader)));
    }
}

void syncListing(RunContext& context) {
    requireConfigured(context);
    const bool checkOnly =
        context.argumentCount() == 3 && upperCased(context.argument(3)) == "CHECK";
    const bool toFile = context.argumentCount() == 4 && upperCased(context.argument(3)) == "TO";
    if (context.argumentCount() != 2 && !checkOnly && !toFile) {
        endRun(ErrorKind::SyntaxError);
    }
    prepareWorkDirectory(context, false);
    context.areaNumber = parseWholeNumber(context.argument(2)).value;
    context.shownListingName = shownListingName(context);
    showSyncAction(context);
    openBbsFiles(context);
    lookupFileArea(context, context.areaNumber);
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    const std::string cachePath =
        descriptionCachePath(fileSystem.cacheDirectory(), fileSystem.hostPath(listingPath));
    const DescriptionCache previous = loadCache(fileSystem, cachePath);
    DescriptionCache next;

    MemoryOutput composed;
    writeListingHeader(context, composed);
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        showCurrentFile(context);
        if (getsListingEntry(context.entry)) {
            writeSyncedEntry(context, previous, next, composed);
        }
    }
    if (!(next == previous)) {
        storeCache(fileSystem, cachePath, next);
    }
    if (toFile) {
        // The companion's copy of the listing as "/A" writes it now, in a folder of its own:
        // the listing itself stays as it is.
        const std::string target = context.argument(4);
        if (const Result<void> written = fileSystem.writeScratchFile(target, composed.contents());
            !written) {
            endRun(ErrorKind::ListingWriteFailed,
                   fileSystem.hostPath(target) + ": " + written.error().text());
        }
        removeWorkDirectory(context);
        return;
    }
    const std::unique_ptr<FileBytes> old = fileSystem.readWholeFile(listingPath).valueOr(nullptr);
    const bool inStep = old && old->bytes() == composed.contents();
    if (checkOnly && !inStep) {
        endRun(ErrorKind::ListingOutOfStep);
    }
    if (!inStep && !checkOnly) {
        Result<std::unique_ptr<OutputFile>> staging =
            fileSystem.createReplacing(listingPath, listingStagingPath(context));
        if (!staging) {
            abortListingWrite(context, staging.error());
        }
        context.listing = staging.take();
        context.listing->write(composed.contents());
        if (const Result<void> written = context.listing->commit(); !written) {
            abortListingWrite(context, written.error());
        }
        context.listing.reset();
    }
    removeWorkDirectory(context);
}

} // namespace vexlin

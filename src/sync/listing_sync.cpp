#include "sync/listing_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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
           absoluteHostPath(context.platform.fileSystem, listingFilePath(context)) + ": " +
               error.text());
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
    } else {
        next.markIncomplete();
    }
    return description.dizLines;
}

/// The identity of a file as text for a stamp; "-" when there is none.
std::string identityText(const std::optional<FileIdentity>& identity) {
    if (!identity) {
        return "-";
    }
    return std::to_string(identity->device) + ':' + std::to_string(identity->inode) + ':' +
           std::to_string(identity->sizeBytes) + ':' +
           std::to_string(identity->modifiedNanoseconds) + ':' +
           std::to_string(identity->changedNanoseconds);
}

/// Everything the listing of the area that "/A" writes now is made of, as the file system
/// tells it without reading the files: the program file, the settings, the BBS's paths and the
/// area's record, the
/// area text, and the identities of the .DIR file, EXTENDED.DAT, the external header and the
/// archive of every record whose description an archive gives. Any write, replacement or touch
/// of one of them gives other text. Reads the .DIR file's records and puts it back at its start.
std::string listingInputs(RunContext& context) {
    FileSystem& fileSystem = context.platform.fileSystem;
    const ConfigBlock& config = context.config;
    // The program itself counts too: another build may write listings otherwise.
    std::string inputs = identityText(identityOf(fileSystem, context.platform.programFile.path()));
    inputs += '\n';
    inputs.append(reinterpret_cast<const char*>(config.bytes.data()), config.bytes.size());
    inputs += '\n' + context.system.dataPath() + '\n' + context.system.listingPath() + '\n';
    inputs.append(reinterpret_cast<const char*>(context.area.bytes.data()),
                  context.area.bytes.size());
    inputs += '\n' + context.argument(2) + '\n';
    inputs += identityText(identityOf(fileSystem, dirFilePath(context))) + '\n';
    inputs += identityText(identityOf(fileSystem, context.system.dataPath() + "EXTENDED.DAT"));
    inputs += '\n';
    if (config.externalHeader() != 0 && !config.headerFileName().empty()) {
        inputs += identityText(identityOf(fileSystem, config.headerFileName()));
    }
    inputs += '\n';
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        if (!getsListingEntry(context.entry)) {
            continue;
        }
        if (const std::optional<ArchiveKind> kind = descriptionArchive(context.entry)) {
            const std::optional<std::string> path = archiveDosPath(context.area, context.entry);
            inputs += std::to_string(static_cast<int>(*kind)) + ' ' +
                      identityText(identityOf(fileSystem, path)) + '\n';
        }
    }
    context.dirFile->seekRecord(0);
    return inputs;
}

/// The stamp of a listing made of inputs that has the identity listing: a digest of the inputs
/// and the listing's identity. A listing whose stamp is the one kept is in step without being
/// composed again: neither it nor anything it is made of has changed since it was.
std::string listingStamp(std::string_view inputs, const std::optional<FileIdentity>& listing) {
    char digest[20] = {};
    std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string_view>{}(inputs));
    return std::string(digest) + ' ' + identityText(listing);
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
    if (context.argumentCount() != 2 && !checkOnly) {
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    prepareWorkDirectory(context, false);
    context.areaNumber = parseWholeNumber(context.argument(2)).value;
    context.shownListingName = shownListingName(context);
    showSyncAction(context);
    openBbsFiles(context);
    lookupFileArea(context, context.areaNumber);
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    const std::string cachePath = descriptionCachePath(fileSystem.cacheDirectory(),
                                                       absoluteHostPath(fileSystem, listingPath));
    // The inputs are taken before anything is composed from them: a change during the run
    // gives the next run other inputs than the stamp kept.
    const std::string inputs = listingInputs(context);
    if (!cachePath.empty()) {
        const std::optional<FileIdentity> listing = identityOf(fileSystem, listingPath);
        const Result<std::unique_ptr<FileBytes>> kept = fileSystem.readWholeFile(cachePath);
        if (listing && kept &&
            DescriptionCache::stampIn(kept->bytes()) == listingStamp(inputs, listing)) {
            removeWorkDirectory(context);
            return;
        }
    }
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
    const std::unique_ptr<FileBytes> old = fileSystem.readWholeFile(listingPath).valueOr(nullptr);
    const bool inStep = old && old->bytes() == composed.contents();
    if (checkOnly && !inStep) {
        if (!(next == previous)) {
            storeCache(fileSystem, cachePath, next);
        }
        endRun(ErrorKind::ListingOutOfStep, absoluteHostPath(fileSystem, listingPath) +
                                                " is not what /A " + context.argument(2) +
                                                " would write now");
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
    // The listing is in step now; a cache that vouches for every entry vouches for it.
    if (next.isComplete()) {
        next.stamp = listingStamp(inputs, identityOf(fileSystem, listingPath));
    }
    if (!(next == previous)) {
        storeCache(fileSystem, cachePath, next);
    }
    removeWorkDirectory(context);
}

} // namespace vexlin

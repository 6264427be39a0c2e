#include "sync/listing_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "archive/reader_pool.h"
#include "listing/create_listing.h"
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
#include "screen/screen_rows.h"
#include "text/ascii_case.h"
#include "text/text_lines.h"
#include "update/listing_reorder.h"

namespace vexlin {

namespace {

/// The identity of the file at path; none without a path or a regular file there.
std::optional<FileIdentity> identityOf(FileSystem& fileSystem,
                                       const std::optional<std::string>& path) {
    if (!path) {
        return std::nullopt;
    }
    return fileSystem.fileIdentity(*path).valueIfAny();
}

/// The description of the entry's archive, from previous when it holds the archive in its
/// present state, read otherwise; none for the stored description. The identity is taken before
/// and after the read, so that an archive that changes while it is read is not kept. A read
/// begun ahead carries the identities taken around it; without one, known (when given) is the
/// identity the run's inputs found, which stands for the one before.
std::optional<std::string> archiveDescription(RunContext& context, const FileEntryRecord& record,
                                              ArchiveKind kind, const DescriptionCache& previous,
                                              DescriptionCache& next, ArchiveReadAhead& readAhead,
                                              const std::optional<FileIdentity>* known) {
    const std::optional<std::string> path = archiveDosPath(context.area, record);
    FileSystem& fileSystem = context.platform.fileSystem;
    std::optional<InProcessDiz> early =
        path ? readAhead.take(*path, kind) : std::optional<InProcessDiz>();
    const std::optional<FileIdentity> before = early   ? early->before
                                               : known ? *known
                                                       : identityOf(fileSystem, path);
    if (!before) {
        // No regular file to read: the stored description, as a read would find.
        return early ? finishArchiveDiz(context, kind, *path, std::move(*early)).text
                     : readArchiveDiz(context, record, kind);
    }
    if (const CachedDescription* kept = previous.find(*before, kind)) {
        next.keep(*before, kind, *kept);
        return kept->dizLines;
    }
    std::optional<FileIdentity> after;
    ArchiveDizRead read;
    if (early) {
        after = early->after;
        read = finishArchiveDiz(context, kind, *path, std::move(*early));
    } else {
        read = readArchiveDizHow(context, record, kind);
        after = identityOf(fileSystem, path);
    }
    CachedDescription description;
    if (read.text) {
        description.dizLines = dizListingLines(*read.text);
    }
    if (read.readInProcess && after == before) {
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

/// A digest of text.
std::uint64_t digestOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

/// What the listing of the area that "/A" writes now is made of, as the file system tells it
/// without reading the files, read in one pass of the .DIR file.
struct ListingInputs {
    /// What every part of the listing depends on: the program file, the settings, the BBS's
    /// paths, the area's record and text, and the identities of EXTENDED.DAT and the external
    /// header.
    std::string global;
    /// The records that get an entry, in .DIR order, and for each the digest of what its entry
    /// is made of besides: its bytes and the identity of its archive (when an archive gives its
    /// description), and that archive's kind and identity.
    std::vector<FileEntryRecord> records;
    std::vector<std::uint64_t> digests;
    std::vector<std::optional<ArchiveKind>> kinds;
    std::vector<std::optional<FileIdentity>> archives;
    /// The digest of all of it: equal for two listings that "/A" would write the same.
    std::uint64_t whole = 0;
};

/// Reads the inputs of the listing: the .DIR file's records (to its end from where it stands)
/// and the identities of the files. Any write, replacement or touch of one of the files gives
/// other inputs.
ListingInputs listingInputs(RunContext& context) {
    FileSystem& fileSystem = context.platform.fileSystem;
    const ConfigBlock& config = context.config;
    ListingInputs inputs;
    // The program itself counts too: another build may write listings otherwise.
    std::string& global = inputs.global;
    global = identityText(identityOf(fileSystem, context.platform.programFile.path())) + '\n';
    global.append(reinterpret_cast<const char*>(config.bytes.data()), config.bytes.size());
    global += '\n' + context.system.dataPath() + '\n' + context.system.listingPath() + '\n';
    global.append(reinterpret_cast<const char*>(context.area.bytes.data()),
                  context.area.bytes.size());
    global += '\n' + context.argument(2) + '\n';
    global += identityText(identityOf(fileSystem, context.system.dataPath() + "EXTENDED.DAT"));
    global += '\n';
    if (config.externalHeader() != 0 && !config.headerFileName().empty()) {
        global += identityText(identityOf(fileSystem, config.headerFileName()));
    }
    while (!atEndOfDir(context)) {
        readFileEntry(context);
        if (getsListingEntry(context.entry)) {
            inputs.records.push_back(context.entry);
            inputs.kinds.push_back(descriptionArchive(context.entry));
        }
    }
    // The archives' identities are asked for on reader threads, so that on a share the round
    // trips overlap; each goes into its own slot. A job asks for a run of records: one job per
    // record would cost more than a local stat.
    constexpr std::size_t recordsPerJob = 64;
    inputs.archives.resize(inputs.records.size());
    {
        ReaderPool pool(ReaderPool::threadsFor(fileSystem.concurrentReads()));
        std::vector<std::shared_ptr<ReaderPool::Job>> asked;
        for (std::size_t first = 0; first < inputs.records.size(); first += recordsPerJob) {
            const std::size_t end = std::min(first + recordsPerJob, inputs.records.size());
            asked.push_back(pool.start([&inputs, &fileSystem, &context, first, end] {
                for (std::size_t i = first; i < end; ++i) {
                    if (inputs.kinds[i]) {
                        inputs.archives[i] =
                            identityOf(fileSystem, archiveDosPath(context.area, inputs.records[i]));
                    }
                }
            }));
        }
        for (const std::shared_ptr<ReaderPool::Job>& job : asked) {
            pool.finish(*job);
        }
    }
    std::string all = global;
    std::string entry;
    for (std::size_t i = 0; i < inputs.records.size(); ++i) {
        const FileEntryRecord& record = inputs.records[i];
        entry.assign(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        if (const std::optional<ArchiveKind> kind = inputs.kinds[i]) {
            entry +=
                std::to_string(static_cast<int>(*kind)) + ' ' + identityText(inputs.archives[i]);
        }
        const std::uint64_t digest = digestOf(entry);
        inputs.digests.push_back(digest);
        all += std::to_string(digest) + '\n';
    }
    inputs.whole = digestOf(all);
    return inputs;
}

/// The stamp of a listing made of inputs that has the identity listing. A listing whose stamp
/// is the one kept is in step without being composed again: neither it nor anything it is made
/// of has changed since it was.
std::string listingStamp(const ListingInputs& inputs, const std::optional<FileIdentity>& listing) {
    return std::to_string(inputs.whole) + ' ' + identityText(listing);
}

/// The part of the stamp that names the listing's identity.
std::string_view stampedListing(std::string_view stamp) {
    const std::size_t blank = stamp.find(' ');
    return blank == std::string_view::npos ? std::string_view() : stamp.substr(blank + 1);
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

void writeSyncedEntry(RunContext& context, const FileEntryRecord& record,
                      const DescriptionCache& previous, DescriptionCache& next, OutputFile& output,
                      ArchiveReadAhead& readAhead, const std::optional<FileIdentity>* known) {
    const ConfigBlock& config = context.config;
    output.write(entryLineStart(record, entryColors(config)));
    const std::optional<ArchiveKind> archive = descriptionArchive(record);
    const std::optional<std::string> diz =
        archive ? archiveDescription(context, record, *archive, previous, next, readAhead, known)
                : std::nullopt;
    if (diz) {
        output.write(dizDescriptionText(*diz, config.colorCode(ColorItem::Description)));
    } else {
        writeStoredDescription(context, record, output);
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
        endRun(ErrorKind::SyntaxError, commandLineDetail(context.arguments));
    }
    openComposedArea(context, "Sync File Listing...");
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string listingPath = listingFilePath(context);
    const std::string cachePath = descriptionCachePath(fileSystem.cacheDirectory(),
                                                       absoluteHostPath(fileSystem, listingPath));
    // The inputs are taken before anything is composed from them, and the entries are composed
    // from the records read then: a change during the run gives the next run other inputs
    // than the stamp kept.
    const ListingInputs inputs = listingInputs(context);
    const std::optional<FileIdentity> listingIdentity = identityOf(fileSystem, listingPath);
    const std::string stamp = listingStamp(inputs, listingIdentity);
    // A copy for the companion is always composed: the stamp vouches for the listing, not for
    // a file that is still to be written.
    if (!cachePath.empty() && listingIdentity && !toFile) {
        const Result<std::unique_ptr<FileBytes>> kept = fileSystem.readWholeFile(cachePath);
        if (kept && DescriptionCache::stampIn(kept->bytes()) == stamp) {
            removeWorkDirectory(context);
            return;
        }
    }
    const DescriptionCache previous = loadCache(fileSystem, cachePath);
    const std::unique_ptr<FileBytes> old = fileSystem.readWholeFile(listingPath).valueOr(nullptr);
    const std::string_view oldBytes = old ? old->bytes() : std::string_view();
    // The listing the cache was made for, untouched since and made with the same settings,
    // paths and header: its entries whose records and archives are the same are copied.
    const std::uint64_t globalDigest = digestOf(inputs.global);
    const ListingLayout& was = previous.layout;
    const bool copying = old && listingIdentity &&
                         stampedListing(previous.stamp) == identityText(listingIdentity) &&
                         was.globalDigest == globalDigest && was.headerLength <= oldBytes.size();
    std::unordered_map<std::uint64_t, const EntryPlace*> copyable;
    if (copying) {
        for (const EntryPlace& place : was.entries) {
            if (place.digest != 0 && place.offset <= oldBytes.size() &&
                place.length <= oldBytes.size() - place.offset) {
                copyable.emplace(place.digest, &place);
            }
        }
    }
    DescriptionCache next;
    next.layout.globalDigest = globalDigest;

    MemoryOutput composed;
    if (copying) {
        composed.write(oldBytes.substr(0, was.headerLength));
    } else {
        writeListingHeader(context, composed);
    }
    next.layout.headerLength = composed.contents().size();
    // The archives of the entries to compose are read a window ahead on reader threads; an
    // archive the cache knows in the state the inputs found is not read.
    ArchiveReadAhead readAhead(fileSystem, dizLimitBytes, true);
    const auto needsRead = [&](std::size_t i) {
        return !copyable.contains(inputs.digests[i]) && inputs.kinds[i] && inputs.archives[i] &&
               previous.find(*inputs.archives[i], *inputs.kinds[i]) == nullptr;
    };
    std::size_t begun = 0;
    for (std::size_t i = 0; i < inputs.records.size(); ++i) {
        for (; begun < inputs.records.size() && begun <= i + readAhead.window(); ++begun) {
            if (needsRead(begun)) {
                beginEntryRead(context.area, inputs.records[begun], readAhead);
            }
        }
        const FileEntryRecord& record = inputs.records[i];
        const std::size_t start = composed.contents().size();
        std::uint64_t digest = inputs.digests[i];
        if (const auto found = copyable.find(digest); found != copyable.end()) {
            composed.write(oldBytes.substr(found->second->offset, found->second->length));
            // The archive's description stays known for the syncs that compose it again.
            if (inputs.kinds[i] && inputs.archives[i]) {
                if (const CachedDescription* kept =
                        previous.find(*inputs.archives[i], *inputs.kinds[i])) {
                    next.keep(*inputs.archives[i], *inputs.kinds[i], *kept);
                }
            }
        } else {
            showCurrentFile(context, record);
            const bool completeBefore = next.isComplete();
            writeSyncedEntry(context, record, previous, next, composed, readAhead,
                             &inputs.archives[i]);
            // An entry an outside tool gave is never copied: the tools installed may change.
            if (completeBefore && !next.isComplete()) {
                digest = 0;
            }
        }
        next.layout.entries.push_back(
            EntryPlace{digest, start, composed.contents().size() - start});
    }
    if (toFile) {
        // The companion's copy of the listing as "/A" writes it now, in a folder of its own:
        // the listing itself stays as it is, and so does the cache, which is the listing's.
        const std::string target = context.argument(4);
        if (const Result<void> written = fileSystem.writeScratchFile(target, composed.contents());
            !written) {
            endRun(ErrorKind::ListingWriteFailed,
                   absoluteHostPath(fileSystem, target) + ": " + written.error().text());
        }
        removeWorkDirectory(context);
        return;
    }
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
    } else {
        // The layout is still the listing's, for the entries that can be copied.
        next.stamp = "- " + identityText(identityOf(fileSystem, listingPath));
    }
    if (!(next == previous)) {
        storeCache(fileSystem, cachePath, next);
    }
    removeWorkDirectory(context);
}

} // namespace vexlin

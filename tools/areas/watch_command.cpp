#include "watch_command.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "area_report.h"
#include "bbs_areas.h"
#include "sync_command.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// How often files are looked at where the kernel does not report their changes.
constexpr int defaultPollMilliseconds = 2000;

/// The most symbolic links followed from a followed file's path; a longer chain is a loop.
constexpr int maxLinkHops = 40;

/// How many leading records tell a .DIR file from another one: the BBS adds uploads at the
/// end, so while the file is the same these stay as they are.
constexpr std::int64_t identifyingRecords = 4;

/// A folder entry that a followed file depends on: a folder on the way to it, the file itself,
/// or a symbolic link that leads to it.
struct PathEntry {
    /// The folder that holds the entry, as a host path (the watches go by it).
    std::string folder;
    /// The entry's name in upper case: the BBS may write a name in another letter case than
    /// vexlin finds it by.
    std::string upperName;
    /// True for a folder on the way; false for the file or a link to it, whose folder must be
    /// watched for the file's changes to be reported.
    bool onTheWay = false;
    friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

/// One file followed for changes.
struct FollowedFile {
    std::string dosPath;
    /// The host path it has now.
    std::string hostPath;
    /// The entries it depends on: those of its host path and, while that is a symbolic link, of
    /// each path the link leads to in turn.
    std::vector<PathEntry> entries;
    FileSignature seen;
    /// When it last changed, while that change waits for its run.
    std::optional<std::int64_t> changedAtMilliseconds;
    /// True for a folder whose entries are followed (an area's files): the folder itself is
    /// watched, and a report of any entry in it is a change.
    bool contents = false;
};

/// What a .DIR file was when its area's listing was last brought in step with it.
struct DirIdentity {
    FileSignature signature;
    /// The stored names and upload dates of its first whole records.
    std::vector<std::pair<std::string, std::string>> firstRecords;
};

/// An area, its .DIR file and the folder of its files.
struct FollowedArea {
    std::int64_t number = 0;
    FileAreaRecord record{};
    FollowedFile dir;
    /// The area's file folder: an archive that arrives late or is replaced changes the
    /// listing as a record does.
    FollowedFile folder;
    /// The .DIR file the listing was last brought in step with (as the watcher knows it); an
    /// area new to the watcher has none.
    DirIdentity inStep;
    /// True when the area's .DIR path has led to another file since then.
    bool dirPathChanged = false;
};

/// Appends the entries of hostPath: the folders on the way (from the current directory for a
/// relative path, from the root for an absolute one) and its last component. Dot components
/// name no entry of their own.
void addEntriesOf(std::string_view hostPath, std::vector<PathEntry>& entries) {
    const bool absolute = !hostPath.empty() && hostPath.front() == '/';
    std::string walked = absolute ? "/" : "";
    std::size_t position = 0;
    while (position < hostPath.size()) {
        const std::size_t start = hostPath.find_first_not_of('/', position);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(hostPath.find('/', start), hostPath.size());
        const std::string_view component = hostPath.substr(start, end - start);
        const bool last = hostPath.find_first_not_of('/', end) == std::string_view::npos;
        if (component != "." && component != "..") {
            entries.push_back(
                {walked.empty() ? "." : walked, upperCased(std::string(component)), !last});
        }
        if (!walked.empty() && walked.back() != '/') {
            walked += '/';
        }
        walked += component;
        position = end;
    }
}

bool sameFile(const FileSignature& one, const FileSignature& other) {
    return one.exists && other.exists && one.device == other.device && one.inode == other.inode;
}

/// Why area's .DIR file, now current, is not the file its listing was last brought in step
/// with, for the log; empty when it is that file, grown by uploads or rewritten in place.
std::optional<std::string> rebuildReason(const FollowedArea& area, const DirIdentity& current) {
    const FileSignature& was = area.inStep.signature;
    const FileSignature& now = current.signature;
    if (!now.exists) {
        return std::nullopt;
    }
    const bool same = sameFile(was, now);
    if (area.dirPathChanged && !same) {
        return "its .DIR file is now " + cp437AsUtf8(area.dir.dosPath);
    }
    if (!was.exists) {
        return std::nullopt;
    }
    if (!same) {
        return "its .DIR file is another file";
    }
    if (now.sizeBytes < was.sizeBytes) {
        return "its .DIR file shrank";
    }
    const std::size_t common =
        std::min(area.inStep.firstRecords.size(), current.firstRecords.size());
    if (!std::equal(current.firstRecords.begin(),
                    current.firstRecords.begin() + static_cast<std::ptrdiff_t>(common),
                    area.inStep.firstRecords.begin())) {
        return "the first records of its .DIR file changed";
    }
    return std::nullopt;
}

/// The vexlin command that brings a listing in step with a .DIR file that is not the one the
/// listing was made from: for now the listing written anew.
/// The state of one --watch: the files followed, the directories watched, the areas waiting.
class Watch {
public:
    Watch(AreasSetup& areasSetup, const AreasOptions& areasOptions, Supervisor& runner,
          FileWatch& files, LogClock& clock, Publication* areasPublication)
        : setup(areasSetup), options(areasOptions), supervisor(runner), fileWatch(files),
          logClock(clock), publication(areasPublication),
          pollMilliseconds(options.pollMilliseconds.value_or(defaultPollMilliseconds)),
          kernelReports(!options.pollMilliseconds && fileWatch.available()) {}

    /// Watches until a stop signal; the exit code.
    int run();

private:
    /// A file to follow, as it looks now; with contents, a folder whose entries are followed.
    FollowedFile follow(const std::string& dosPath, bool contents = false);
    /// Finds file's host path and the entries it depends on again; true when they changed.
    bool locate(FollowedFile& file);
    /// The .DIR file as it is now.
    DirIdentity identityOf(const FollowedFile& dir);
    /// Makes records the areas followed, their .DIR paths derived anew, keeping what is known
    /// of an area whose .DIR path is the same. Without changedAt these are the areas the watch
    /// starts with, whose listings are taken as in step; otherwise an area whose .DIR path now
    /// leads to another file counts as changed at changedAt.
    void takeAreas(const std::vector<FileAreaRecord>& records,
                   std::optional<std::int64_t> changedAt);
    /// Calls f for every followed file.
    template <typename Function> void forEachFile(Function f) {
        f(renegade);
        f(fbases);
        for (FollowedArea& area : areas) {
            f(area.dir);
            f(area.folder);
        }
    }
    /// Watches the folders of the followed files' entries, and no other. With renew every one
    /// is watched again by its path, which may lead to another directory now.
    void updateWatches(bool renew);
    /// True when the kernel reports the changes of file: the folders holding it and the links
    /// that lead to it are watched.
    bool isWatched(const FollowedFile& file) const;
    /// Looks at file and notes the time when it is not as it was.
    void look(FollowedFile& file, std::int64_t now);
    /// Finds every file again, looks at it and watches its folders anew: after a watched folder
    /// went away, a folder on the way changed, or reports were lost.
    void relocateAll(std::int64_t now);
    /// Takes the kernel's events and looks at the files they name.
    void handleEvents(std::int64_t now);
    /// Looks at the files whose folders are not watched, when a poll is due.
    void pollFiles(std::int64_t now);
    /// Reads RENEGADE.DAT again after it changed, and FBASES.DAT after its data path changed.
    void rereadSystem(std::int64_t now);
    /// Reads FBASES.DAT again after it changed.
    void rereadAreas(std::int64_t now);
    /// The area whose change has settled longest ago; null when none has settled.
    FollowedArea* nextSettledArea(std::int64_t now);
    /// True when file changed and has stayed unchanged for the settle time since.
    bool settled(const FollowedFile& file, std::int64_t now) const {
        return file.changedAtMilliseconds &&
               now - *file.changedAtMilliseconds >= options.settleMilliseconds;
    }
    /// When the area's .DIR file or folder last changed, while that waits for a run.
    static std::optional<std::int64_t> changedAt(const FollowedArea& area) {
        if (!area.dir.changedAtMilliseconds || !area.folder.changedAtMilliseconds) {
            return area.dir.changedAtMilliseconds ? area.dir.changedAtMilliseconds
                                                  : area.folder.changedAtMilliseconds;
        }
        return std::max(*area.dir.changedAtMilliseconds, *area.folder.changedAtMilliseconds);
    }
    /// When the next settle time ends or the next poll is due; empty when nothing waits.
    std::optional<std::int64_t> nextDeadline();
    /// Runs vexlin for the area and logs the run.
    void runArea(FollowedArea& area);
    /// True when changes come from the kernel.
    bool usesKernel() const { return kernelReports; }
    /// Writes a log line, the local time in front.
    void log(const std::string& line) const {
        writeLine(timestampText(logClock.now()) + " " + line);
    }
    /// Takes every area's part anew and writes what is published.
    void publishAll();
    /// Takes the part of area number anew, its listing as it stands with inStep, and writes
    /// what is published.
    void publishArea(std::int64_t number, bool inStep);
    /// Writes what is published from the parts taken.
    void writePublication();

    AreasSetup& setup;
    const AreasOptions& options;
    Supervisor& supervisor;
    FileWatch& fileWatch;
    LogClock& logClock;
    /// What is published from the listings; null when nothing is.
    Publication* publication;
    const int pollMilliseconds;
    /// False when --poll asks for polling or the kernel reports no changes.
    const bool kernelReports;
    FollowedFile renegade;
    FollowedFile fbases;
    std::vector<FollowedArea> areas;
    /// The watch of each directory watched, by its host path.
    std::map<std::string, int> watchOfDirectory;
    std::int64_t nextPollAtMilliseconds = 0;
};

FollowedFile Watch::follow(const std::string& dosPath, bool contents) {
    FollowedFile file;
    file.dosPath = dosPath;
    file.contents = contents;
    locate(file);
    file.seen = contents && !usesKernel() ? fileWatch.contentsSignatureOf(file.hostPath)
                                          : fileWatch.signatureOf(file.hostPath);
    return file;
}

bool Watch::locate(FollowedFile& file) {
    std::string host = setup.fileSystem.hostPath(file.dosPath);
    std::vector<PathEntry> entries;
    std::string path = host;
    // Without the kernel's reports only the file's signature counts, which is taken through
    // the links.
    for (int hop = 0;; ++hop) {
        addEntriesOf(path, entries);
        std::optional<std::string> target =
            hop < maxLinkHops && usesKernel() ? fileWatch.linkTarget(path) : std::nullopt;
        if (!target || target->empty()) {
            break;
        }
        path = std::move(*target);
    }
    const bool moved = host != file.hostPath || entries != file.entries;
    file.hostPath = std::move(host);
    file.entries = std::move(entries);
    return moved;
}

DirIdentity Watch::identityOf(const FollowedFile& dir) {
    DirIdentity identity;
    identity.signature = fileWatch.signatureOf(dir.hostPath);
    const std::unique_ptr<RecordFile> file =
        setup.fileSystem.openRecordFile(dir.dosPath, FileEntryRecord::size).valueOr(nullptr);
    if (file) {
        const std::int64_t count = std::min(identifyingRecords, file->wholeRecordCount());
        for (std::int64_t index = 0; index < count; ++index) {
            FileEntryRecord record;
            if (file->readNext(record.bytes) < FileEntryRecord::size) {
                break;
            }
            identity.firstRecords.emplace_back(record.storedName(), record.uploadDate());
        }
    }
    return identity;
}

void Watch::takeAreas(const std::vector<FileAreaRecord>& records,
                      std::optional<std::int64_t> changedAt) {
    std::vector<FollowedArea> taken;
    for (std::size_t index = 0; index < records.size(); ++index) {
        FollowedArea area;
        area.number = static_cast<std::int64_t>(index) + 1;
        area.record = records[index];
        const std::string dirPath = dirFilePathOf(setup.bbs.system, area.record);
        const FollowedArea* before = index < areas.size() ? &areas[index] : nullptr;
        const std::string folderPath = area.record.filePath();
        area.folder = before != nullptr && before->folder.dosPath == folderPath
                          ? before->folder
                          : follow(folderPath, true);
        if (before != nullptr && before->dir.dosPath == dirPath) {
            area.dir = before->dir;
            area.inStep = before->inStep;
            area.dirPathChanged = before->dirPathChanged;
        } else if (!changedAt) {
            area.dir = follow(dirPath);
            area.inStep = identityOf(area.dir);
        } else {
            // The listing of this area number was made from the file of the old path, or from
            // none: another file now is news to it once it exists, the same file under another
            // name is not.
            area.dir = follow(dirPath);
            if (before != nullptr) {
                area.inStep = before->inStep;
            }
            area.dirPathChanged = !sameFile(area.dir.seen, area.inStep.signature);
            if (area.dir.seen.exists) {
                area.dir.changedAtMilliseconds =
                    before != nullptr && area.dir.seen == before->dir.seen
                        ? before->dir.changedAtMilliseconds
                        : changedAt;
            }
        }
        taken.push_back(std::move(area));
    }
    areas = std::move(taken);
    updateWatches(false);
}

void Watch::updateWatches(bool renew) {
    if (!usesKernel()) {
        return;
    }
    std::set<std::string> wanted;
    forEachFile([&](const FollowedFile& file) {
        for (const PathEntry& entry : file.entries) {
            wanted.insert(entry.folder);
        }
        if (file.contents && !file.hostPath.empty()) {
            wanted.insert(file.hostPath);
        }
    });
    std::map<std::string, int> watches;
    for (const std::string& directory : wanted) {
        const auto known = watchOfDirectory.find(directory);
        if (known != watchOfDirectory.end() && !renew) {
            watches.emplace(directory, known->second);
            continue;
        }
        const int watch = fileWatch.watch(directory);
        if (watch >= 0) {
            watches.emplace(directory, watch);
        }
    }
    // Two names of one directory share its watch, which ends only with the last of them.
    std::set<int> kept;
    for (const auto& [directory, watch] : watches) {
        kept.insert(watch);
    }
    for (const auto& [directory, watch] : watchOfDirectory) {
        if (kept.insert(watch).second) {
            fileWatch.unwatch(watch);
        }
    }
    watchOfDirectory = std::move(watches);
}

bool Watch::isWatched(const FollowedFile& file) const {
    return usesKernel() && (!file.contents || watchOfDirectory.contains(file.hostPath)) &&
           std::all_of(file.entries.begin(), file.entries.end(), [&](const PathEntry& entry) {
               return entry.onTheWay || watchOfDirectory.contains(entry.folder);
           });
}

void Watch::look(FollowedFile& file, std::int64_t now) {
    // Where the kernel reports a folder's entries, its own signature tells when it moved; where
    // it is looked at, only its entries' stamps show an archive written over in place.
    const FileSignature current = file.contents && !isWatched(file)
                                      ? fileWatch.contentsSignatureOf(file.hostPath)
                                      : fileWatch.signatureOf(file.hostPath);
    if (current != file.seen) {
        file.seen = current;
        file.changedAtMilliseconds = now;
    }
}

void Watch::relocateAll(std::int64_t now) {
    forEachFile([&](FollowedFile& file) {
        locate(file);
        look(file, now);
    });
    updateWatches(true);
}

void Watch::handleEvents(std::int64_t now) {
    // Every name under which a directory is watched (the kernel gives one directory one watch).
    std::multimap<int, const std::string*> namesOfWatch;
    for (const auto& [directory, watch] : watchOfDirectory) {
        namesOfWatch.emplace(watch, &directory);
    }
    std::set<std::pair<std::string, std::string>> changedEntries;
    std::set<std::string> changedFolders;
    bool lookForAll = false;
    for (const DirectoryEvent& event : fileWatch.readEvents()) {
        if (event.watch < 0) {
            // Reports were lost.
            lookForAll = true;
            continue;
        }
        const auto [first, last] = namesOfWatch.equal_range(event.watch);
        for (auto name = first; name != last; ++name) {
            if (event.watchEnded) {
                // The directory went away or was moved: its path may lead to another one now.
                lookForAll = true;
            } else {
                changedEntries.emplace(*name->second, upperCased(event.name));
                changedFolders.insert(*name->second);
            }
        }
    }
    std::vector<FollowedFile*> touched;
    forEachFile([&](FollowedFile& file) {
        // An entry of a followed folder written, added or removed: an archive rewritten in
        // place leaves the folder's own stamps as they were, so the report itself counts.
        if (file.contents && changedFolders.contains(file.hostPath)) {
            file.changedAtMilliseconds = now;
        }
        bool named = false;
        for (const PathEntry& entry : file.entries) {
            if (changedEntries.contains({entry.folder, entry.upperName})) {
                named = true;
                // A folder on the way renamed, removed or put in, or a link to it re-pointed:
                // every path through it may lead elsewhere, watched folders included.
                lookForAll = lookForAll || entry.onTheWay;
            }
        }
        if (named) {
            touched.push_back(&file);
        }
    });
    if (lookForAll) {
        relocateAll(now);
        return;
    }
    bool moved = false;
    for (FollowedFile* file : touched) {
        // The file replaced, or a link to it re-pointed: it may lie in another folder now.
        moved = locate(*file) || moved;
        look(*file, now);
    }
    if (moved) {
        updateWatches(false);
    }
}

void Watch::pollFiles(std::int64_t now) {
    if (now < nextPollAtMilliseconds) {
        return;
    }
    nextPollAtMilliseconds = now + pollMilliseconds;
    bool polled = false;
    forEachFile([&](FollowedFile& file) {
        if (!isWatched(file)) {
            polled = true;
            locate(file);
            look(file, now);
        }
    });
    if (polled) {
        // A directory that appeared (or came back) is watched from now on.
        updateWatches(false);
    }
}

void Watch::rereadSystem(std::int64_t now) {
    renegade.changedAtMilliseconds.reset();
    const std::optional<BbsSystemRecord> system = readSystemRecord(setup.fileSystem);
    if (!system) {
        log("RENEGADE.DAT cannot be read; the paths known stay in use");
        return;
    }
    const std::string dataPath = system->dataPath();
    const std::string listingPath = system->listingPath();
    const bool dataPathChanged = dataPath != setup.bbs.system.dataPath();
    if (!dataPathChanged && listingPath == setup.bbs.system.listingPath()) {
        return;
    }
    setup.bbs.system = *system;
    log("RENEGADE.DAT changed: data path " + cp437AsUtf8(dataPath) + ", listing path " +
        cp437AsUtf8(listingPath));
    if (dataPathChanged) {
        fbases = follow(dataPath + "FBASES.DAT");
        rereadAreas(now);
    } else {
        // The listings lie elsewhere now.
        publishAll();
    }
}

void Watch::rereadAreas(std::int64_t now) {
    fbases.changedAtMilliseconds.reset();
    const std::optional<std::vector<FileAreaRecord>> records =
        readFileAreas(setup.fileSystem, setup.bbs.system);
    if (!records) {
        log("FBASES.DAT cannot be read; the " + std::to_string(areas.size()) +
            " areas known stay watched");
        // Their .DIR paths follow a data path that changed all the same.
        takeAreas(setup.bbs.areas, now);
        return;
    }
    const std::size_t before = areas.size();
    takeAreas(*records, now);
    setup.bbs.areas = *records;
    if (areas.size() != before) {
        log("FBASES.DAT changed: " + std::to_string(areas.size()) + " areas");
    }
    // Names, numbers and paths of areas may have changed.
    publishAll();
}

FollowedArea* Watch::nextSettledArea(std::int64_t now) {
    FollowedArea* next = nullptr;
    for (FollowedArea& area : areas) {
        const std::optional<std::int64_t> changed = changedAt(area);
        if (changed && now - *changed >= options.settleMilliseconds &&
            (next == nullptr || *changed < *changedAt(*next))) {
            next = &area;
        }
    }
    return next;
}

std::optional<std::int64_t> Watch::nextDeadline() {
    std::optional<std::int64_t> deadline;
    const auto waitFor = [&](const std::optional<std::int64_t>& changed) {
        if (changed) {
            const std::int64_t at = *changed + options.settleMilliseconds;
            deadline = deadline ? std::min(*deadline, at) : at;
        }
    };
    // An area waits for the later of its .DIR file's and its folder's changes.
    waitFor(renegade.changedAtMilliseconds);
    waitFor(fbases.changedAtMilliseconds);
    for (const FollowedArea& area : areas) {
        waitFor(changedAt(area));
    }
    bool polling = false;
    forEachFile([&](const FollowedFile& file) { polling = polling || !isWatched(file); });
    if (polling) {
        deadline = deadline ? std::min(*deadline, nextPollAtMilliseconds) : nextPollAtMilliseconds;
    }
    return deadline;
}

void Watch::runArea(FollowedArea& area) {
    area.dir.changedAtMilliseconds.reset();
    area.folder.changedAtMilliseconds.reset();
    // Taken before the run, which reads the file as it is now; a change during the run brings
    // another one.
    const DirIdentity current = identityOf(area.dir);
    const bool listed = listingExists(setup, area.number);
    const std::optional<std::string> reason = listed ? rebuildReason(area, current) : std::nullopt;
    std::string line = areaLabel(area.number, area.record) + ": ";
    if (!listed && !options.createMissing) {
        log(line + "no listing yet; --create-missing makes it");
        publishArea(area.number, false);
        return;
    }
    const AreaSync sync = syncArea(setup, supervisor, area.number);
    if (sync.succeeded) {
        area.inStep = current;
        area.dirPathChanged = false;
    }
    log(line + sync.outcome + (reason ? "; " + *reason : ""));
    publishArea(area.number, sync.succeeded);
}

void Watch::publishAll() {
    if (publication == nullptr) {
        return;
    }
    if (!publication->takeAll()) {
        log(publication->failure() + "; nothing was published");
        return;
    }
    writePublication();
}

void Watch::publishArea(std::int64_t number, bool inStep) {
    if (publication == nullptr) {
        return;
    }
    if (!publication->take(number, inStep)) {
        log(publication->failure() + "; nothing was published");
        return;
    }
    writePublication();
}

void Watch::writePublication() {
    const auto logLine = [this](const std::string& line) { log(line); };
    static_cast<void>(publication->write({logLine, logLine}));
}

int Watch::run() {
    renegade = follow("RENEGADE.DAT");
    fbases = follow(setup.bbs.system.dataPath() + "FBASES.DAT");
    takeAreas(setup.bbs.areas, std::nullopt);
    if (options.pollMilliseconds || !usesKernel()) {
        log("watching " + std::to_string(areas.size()) + " areas, looking every " +
            std::to_string(pollMilliseconds) + " ms" +
            (options.pollMilliseconds ? "" : " (inotify is not available)"));
    } else {
        log("watching " + std::to_string(areas.size()) + " areas with inotify");
    }
    publishAll();
    for (;;) {
        supervisor.drain();
        if (supervisor.stopSignal() != 0) {
            break;
        }
        std::int64_t now = supervisor.monotonicMilliseconds();
        if (publication != nullptr && publication->sinceDateMoved()) {
            // A new day: the new files since --days before it are others.
            writePublication();
        }
        pollFiles(now);
        if (settled(renegade, now)) {
            rereadSystem(now);
            continue;
        }
        if (settled(fbases, now)) {
            rereadAreas(now);
            continue;
        }
        if (FollowedArea* area = nextSettledArea(now)) {
            runArea(*area);
            continue;
        }
        std::optional<std::int64_t> deadline = nextDeadline();
        if (publication != nullptr) {
            // The date is looked at once a minute.
            deadline = std::min(deadline.value_or(now + 60000), now + 60000);
        }
        const std::optional<int> timeout =
            deadline ? std::optional<int>(
                           static_cast<int>(std::clamp<std::int64_t>(*deadline - now, 0, 60000)))
                     : std::nullopt;
        supervisor.wait(timeout);
        now = supervisor.monotonicMilliseconds();
        if (usesKernel()) {
            handleEvents(now);
        }
    }
    log("stopped by " + supervisor.signalName(supervisor.stopSignal()));
    return 0;
}

} // namespace

int runWatch(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor,
             FileWatch& fileWatch, LogClock& logClock, Publication* publication) {
    Watch watch(setup, options, supervisor, fileWatch, logClock, publication);
    return watch.run();
}

} // namespace vexlin

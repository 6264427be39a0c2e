#include "watch_command.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "bbs_areas.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// How often files are looked at where the kernel does not report their changes.
constexpr int defaultPollMilliseconds = 2000;

/// One file followed for changes.
struct FollowedFile {
    std::string dosPath;
    /// The host directory that holds it and its name there, as far as they exist.
    std::string directory;
    std::string name;
    FileSignature seen;
    /// When it last changed, while that change waits for its run.
    std::optional<std::int64_t> changedAtMilliseconds;
};

/// An area and its .DIR file.
struct FollowedArea {
    std::int64_t number = 0;
    FileAreaRecord record{};
    FollowedFile dir;
};

/// The state of one --watch: the files followed, the directories watched, the areas waiting.
class Watch {
public:
    Watch(AreasSetup& areasSetup, const AreasOptions& areasOptions, Supervisor& runner,
          FileWatch& files, LogClock& clock)
        : setup(areasSetup), options(areasOptions), supervisor(runner), fileWatch(files),
          logClock(clock),
          pollMilliseconds(options.pollMilliseconds.value_or(defaultPollMilliseconds)),
          kernelReports(!options.pollMilliseconds && fileWatch.available()) {}

    /// Watches until a stop signal; the exit code.
    int run();

private:
    /// A file to follow, as it looks now.
    FollowedFile follow(const std::string& dosPath) const;
    /// Makes records the areas followed, keeping what is known of an area whose .DIR file is
    /// the same; the .DIR file of another area counts as changed at newAreasChangedAt.
    void takeAreas(const std::vector<FileAreaRecord>& records,
                   std::optional<std::int64_t> newAreasChangedAt);
    /// Watches the directories of the followed files, and no other.
    void updateWatches();
    /// True when the kernel reports the changes of file's directory.
    bool isWatched(const FollowedFile& file) const;
    /// Looks at file and notes the time when it is not as it was.
    void look(FollowedFile& file, std::int64_t now);
    /// Takes the kernel's events and looks at the files they name.
    void handleEvents(std::int64_t now);
    /// Looks at the files whose directories are not watched, when a poll is due.
    void pollFiles(std::int64_t now);
    /// Reads FBASES.DAT again after it changed.
    void rereadAreas(std::int64_t now);
    /// The area whose change has settled longest ago; null when none has settled.
    FollowedArea* nextSettledArea(std::int64_t now);
    /// When the next settle time ends or the next poll is due; empty when nothing waits.
    std::optional<std::int64_t> nextDeadline() const;
    /// Runs vexlin for the area and logs the run.
    void runArea(FollowedArea& area);
    /// True when changes come from the kernel.
    bool usesKernel() const { return kernelReports; }
    /// Writes a log line, the local time in front.
    void log(const std::string& line) const {
        writeLine(timestampText(logClock.now()) + " " + line);
    }

    AreasSetup& setup;
    const AreasOptions& options;
    Supervisor& supervisor;
    FileWatch& fileWatch;
    LogClock& logClock;
    const int pollMilliseconds;
    /// False when --poll asks for polling or the kernel reports no changes.
    const bool kernelReports;
    FollowedFile fbases;
    std::vector<FollowedArea> areas;
    /// The watch of each directory watched, by its host path.
    std::map<std::string, int> watchOfDirectory;
    std::int64_t nextPollAtMilliseconds = 0;
};

FollowedFile Watch::follow(const std::string& dosPath) const {
    FollowedFile file;
    file.dosPath = dosPath;
    const std::string host = setup.fileSystem.hostPath(dosPath);
    const std::size_t slash = host.rfind('/');
    file.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    file.name = slash == std::string::npos ? host : host.substr(slash + 1);
    file.seen = fileWatch.signatureOf(host);
    return file;
}

void Watch::takeAreas(const std::vector<FileAreaRecord>& records,
                      std::optional<std::int64_t> newAreasChangedAt) {
    std::vector<FollowedArea> taken;
    for (std::size_t index = 0; index < records.size(); ++index) {
        FollowedArea area;
        area.number = static_cast<std::int64_t>(index) + 1;
        area.record = records[index];
        const std::string dirPath = dirFilePathOf(setup.bbs.system, area.record);
        if (index < areas.size() && areas[index].dir.dosPath == dirPath) {
            area.dir = areas[index].dir;
        } else {
            // A new area, or one whose .DIR file is another now: its records are news to the
            // listing once the file exists.
            area.dir = follow(dirPath);
            if (area.dir.seen.exists) {
                area.dir.changedAtMilliseconds = newAreasChangedAt;
            }
        }
        taken.push_back(std::move(area));
    }
    areas = std::move(taken);
    updateWatches();
}

void Watch::updateWatches() {
    if (!usesKernel()) {
        return;
    }
    std::set<std::string> wanted = {fbases.directory};
    for (const FollowedArea& area : areas) {
        wanted.insert(area.dir.directory);
    }
    // Two names of one directory share its watch, which ends only with the last of them.
    std::set<int> kept;
    std::set<int> dropped;
    for (auto entry = watchOfDirectory.begin(); entry != watchOfDirectory.end();) {
        if (!wanted.contains(entry->first)) {
            dropped.insert(entry->second);
            entry = watchOfDirectory.erase(entry);
        } else {
            kept.insert(entry->second);
            ++entry;
        }
    }
    for (const int watch : dropped) {
        if (!kept.contains(watch)) {
            fileWatch.unwatch(watch);
        }
    }
    for (const std::string& directory : wanted) {
        if (!watchOfDirectory.contains(directory)) {
            const int watch = fileWatch.watch(directory);
            if (watch >= 0) {
                watchOfDirectory[directory] = watch;
            }
        }
    }
}

bool Watch::isWatched(const FollowedFile& file) const {
    return usesKernel() && watchOfDirectory.contains(file.directory);
}

void Watch::look(FollowedFile& file, std::int64_t now) {
    const FileSignature current = fileWatch.signatureOf(setup.fileSystem.hostPath(file.dosPath));
    if (current != file.seen) {
        file.seen = current;
        file.changedAtMilliseconds = now;
    }
}

void Watch::handleEvents(std::int64_t now) {
    std::set<std::string> changedDirectories;
    std::vector<std::pair<std::string, std::string>> changedNames;
    bool lookAtAll = false;
    for (const DirectoryEvent& event : fileWatch.readEvents()) {
        if (event.watch < 0) {
            lookAtAll = true;
            continue;
        }
        // Every name under which the directory is watched (the kernel gives one directory one
        // watch).
        for (auto entry = watchOfDirectory.begin(); entry != watchOfDirectory.end();) {
            if (entry->second != event.watch) {
                ++entry;
            } else if (event.watchEnded) {
                // The directory went away: its files are looked at by polling until it can be
                // watched again.
                changedDirectories.insert(entry->first);
                entry = watchOfDirectory.erase(entry);
            } else {
                changedNames.emplace_back(entry->first, event.name);
                ++entry;
            }
        }
    }
    const auto touched = [&](const FollowedFile& file) {
        if (lookAtAll || changedDirectories.contains(file.directory)) {
            return true;
        }
        return std::any_of(changedNames.begin(), changedNames.end(), [&](const auto& change) {
            // The BBS may write a name in another letter case than vexlin finds it by.
            return change.first == file.directory && equalsIgnoringCase(change.second, file.name);
        });
    };
    if (touched(fbases)) {
        look(fbases, now);
    }
    for (FollowedArea& area : areas) {
        if (touched(area.dir)) {
            look(area.dir, now);
        }
    }
}

void Watch::pollFiles(std::int64_t now) {
    if (now < nextPollAtMilliseconds) {
        return;
    }
    nextPollAtMilliseconds = now + pollMilliseconds;
    if (!isWatched(fbases)) {
        look(fbases, now);
    }
    for (FollowedArea& area : areas) {
        if (!isWatched(area.dir)) {
            look(area.dir, now);
        }
    }
    // A directory that appeared (or came back) is watched from now on.
    updateWatches();
}

void Watch::rereadAreas(std::int64_t now) {
    fbases.changedAtMilliseconds.reset();
    const std::optional<std::vector<FileAreaRecord>> records =
        readFileAreas(setup.fileSystem, setup.bbs.system);
    if (!records) {
        log("FBASES.DAT cannot be read; the " + std::to_string(areas.size()) +
            " areas known stay watched");
        return;
    }
    const std::size_t before = areas.size();
    takeAreas(*records, now);
    setup.bbs.areas = *records;
    if (areas.size() != before) {
        log("FBASES.DAT changed: " + std::to_string(areas.size()) + " areas");
    }
}

FollowedArea* Watch::nextSettledArea(std::int64_t now) {
    FollowedArea* next = nullptr;
    for (FollowedArea& area : areas) {
        const std::optional<std::int64_t>& changed = area.dir.changedAtMilliseconds;
        if (changed && now - *changed >= options.settleMilliseconds &&
            (next == nullptr || *changed < *next->dir.changedAtMilliseconds)) {
            next = &area;
        }
    }
    return next;
}

std::optional<std::int64_t> Watch::nextDeadline() const {
    std::optional<std::int64_t> deadline;
    const auto consider = [&](std::int64_t at) {
        deadline = deadline ? std::min(*deadline, at) : at;
    };
    if (fbases.changedAtMilliseconds) {
        consider(*fbases.changedAtMilliseconds + options.settleMilliseconds);
    }
    bool polling = !isWatched(fbases);
    for (const FollowedArea& area : areas) {
        if (area.dir.changedAtMilliseconds) {
            consider(*area.dir.changedAtMilliseconds + options.settleMilliseconds);
        }
        polling = polling || !isWatched(area.dir);
    }
    if (polling) {
        consider(nextPollAtMilliseconds);
    }
    return deadline;
}

void Watch::runArea(FollowedArea& area) {
    area.dir.changedAtMilliseconds.reset();
    FileSystem& fileSystem = setup.fileSystem;
    const std::string listingPath =
        listingFilePathOf(setup.bbs.system, setup.outputName, std::to_string(area.number));
    const std::vector<FileEntryRecord> records =
        readDirRecords(fileSystem, area.dir.dosPath).value_or(std::vector<FileEntryRecord>());
    const auto entries = [&]() -> std::int64_t {
        const std::unique_ptr<FileBytes> listing =
            fileSystem.readWholeFile(listingPath).valueOr(nullptr);
        return listing ? countListingEntries(listing->bytes(), records) : 0;
    };
    const bool create = options.createMissing && !listingExists(setup, area.number);
    const std::vector<std::string> arguments = {create ? "/A" : "/NS", std::to_string(area.number)};
    const std::int64_t before = create ? 0 : entries();
    const ChildEnd end = supervisor.runChild(setup.vexlinProgram, arguments);
    const std::int64_t added = std::max<std::int64_t>(0, entries() - before);
    log(areaLabel(area.number, area.record) + ": " + runOutcome(arguments, end, supervisor) + ", " +
        std::to_string(added) + (added == 1 ? " entry" : " entries") + " added");
}

int Watch::run() {
    fbases = follow(setup.bbs.system.dataPath() + "FBASES.DAT");
    takeAreas(setup.bbs.areas, std::nullopt);
    if (options.pollMilliseconds || !usesKernel()) {
        log("watching " + std::to_string(areas.size()) + " areas, looking every " +
            std::to_string(pollMilliseconds) + " ms" +
            (options.pollMilliseconds ? "" : " (inotify is not available)"));
    } else {
        log("watching " + std::to_string(areas.size()) + " areas with inotify");
    }
    for (;;) {
        supervisor.drain();
        if (supervisor.stopSignal() != 0) {
            break;
        }
        std::int64_t now = supervisor.monotonicMilliseconds();
        pollFiles(now);
        if (fbases.changedAtMilliseconds &&
            now - *fbases.changedAtMilliseconds >= options.settleMilliseconds) {
            rereadAreas(now);
            continue;
        }
        if (FollowedArea* area = nextSettledArea(now)) {
            runArea(*area);
            continue;
        }
        const std::optional<std::int64_t> deadline = nextDeadline();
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
             FileWatch& fileWatch, LogClock& logClock) {
    Watch watch(setup, options, supervisor, fileWatch, logClock);
    return watch.run();
}

} // namespace vexlin

// vexlin-areas: the sysop's view of every file area at once. In the BBS's main directory it
// shows a table of the areas and their listings (or JSON), runs vexlin for every area
// (--each), or follows the uploads and updates an area's listing after its .DIR file changed
// (--watch). It only reads the BBS's files; vexlin does the work.

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "area_report.h"
#include "bbs_areas.h"
#include "each_command.h"
#include "options.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_file_watch.h"
#include "platform/posix/posix_program_file.h"
#include "platform/posix/posix_scratch_folder.h"
#include "platform/posix/posix_supervisor.h"
#include "program_settings.h"
#include "publish.h"
#include "run_report.h"
#include "setup/setup_keys.h"
#include "sync_command.h"
#include "watch_command.h"

namespace {

using namespace vexlin;

/// The table or the JSON of every area. Whether a listing is in step is asked of vexlin, which
/// composes the listing as "/A" would and writes nothing.
int showAreas(AreasSetup& setup, bool json, Supervisor& supervisor) {
    std::vector<AreaRow> rows;
    for (std::size_t index = 0; index < setup.bbs.areas.size(); ++index) {
        const auto number = static_cast<std::int64_t>(index) + 1;
        AreaRow row = surveyArea(setup.fileSystem, setup.bbs, number, setup.outputName);
        supervisor.drain();
        if (row.records && row.listingDate && supervisor.stopSignal() == 0) {
            const ChildEnd end = supervisor.runChild(setup.vexlinProgram,
                                                     {"/SYNC", std::to_string(number), "CHECK"});
            if (end.started && (end.exitCode == 0 || end.exitCode == 2)) {
                row.inStep = end.exitCode == 0;
            }
        }
        rows.push_back(std::move(row));
    }
    if (supervisor.stopSignal() != 0) {
        return 128 + supervisor.stopSignal();
    }
    const std::string text = json ? areaJson(rows) : areaTable(rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

/// The output name in the settings of the vexlin program file; empty (with a message) when
/// they cannot be read.
std::optional<std::string> outputNameOf(FileSystem& fileSystem, const std::string& program) {
    const std::unique_ptr<FileBytes> image = fileSystem.readWholeFile(program).valueOr(nullptr);
    const std::optional<ConfigBlock> settings =
        image ? settingsInProgramFile(image->bytes()) : std::nullopt;
    if (!settings) {
        writeError("cannot read the settings in " + program + ": not a vexlin program file");
        return std::nullopt;
    }
    return settings->outputName();
}

/// The vexlin to run (see findVexlin); none, with the reason said, when there is none.
std::optional<std::string> vexlinToRun(const AreasOptions& options, Supervisor& supervisor,
                                       ProgramFile& self) {
    std::optional<std::string> vexlin = findVexlin(supervisor, options.vexlinProgram, self.path());
    if (!vexlin) {
        writeError(options.vexlinProgram.empty()
                       ? "cannot find vexlin beside " + self.path() +
                             " or in PATH; name it with --vexlin"
                       : "cannot run " + options.vexlinProgram + ": not an executable file");
    }
    return vexlin;
}

/// --settings: the settings of the vexlin program file as the setup keys that store them (or,
/// with --table, as a table). Keys are printed only for settings that setup stores, which the
/// keys then give another program byte for byte; the table shows whatever the block holds.
int showSettings(const AreasOptions& options) {
    PosixFileSystem fileSystem;
    PosixSupervisor supervisor;
    PosixProgramFile self;
    const std::optional<std::string> vexlin = vexlinToRun(options, supervisor, self);
    if (!vexlin) {
        return 1;
    }
    const std::unique_ptr<FileBytes> image = fileSystem.readWholeFile(*vexlin).valueOr(nullptr);
    const std::optional<ConfigBlock> settings =
        image ? settingsInProgramFile(image->bytes()) : std::nullopt;
    if (!settings) {
        writeError("cannot read the settings in " + *vexlin + ": not a vexlin program file");
        return 1;
    }
    const std::string problem = settingsProblem(*settings);
    if (options.settingsTable) {
        const std::string table = settingsTable(*settings);
        std::fwrite(table.data(), 1, table.size(), stdout);
    }
    if (!problem.empty()) {
        writeError(settings->bytes == ConfigBlock{}.bytes
                       ? *vexlin + " is not configured: run vexlin SETUP in the BBS directory"
                       : "the settings in " + *vexlin + " are not what setup stores: " + problem);
        return 1;
    }
    if (!options.settingsTable) {
        const std::string keys = setupKeysOf(*settings);
        std::fwrite(keys.data(), 1, keys.size(), stdout);
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

/// Removes, at the end of the run on every way out, whatever is still registered as a
/// temporary once the objects that own them are gone.
struct TemporariesRemovedAtEnd {
    FileSystem& fileSystem;
    explicit TemporariesRemovedAtEnd(FileSystem& files) : fileSystem(files) {}
    TemporariesRemovedAtEnd(const TemporariesRemovedAtEnd&) = delete;
    TemporariesRemovedAtEnd& operator=(const TemporariesRemovedAtEnd&) = delete;
    ~TemporariesRemovedAtEnd() { fileSystem.removeTemporaries(); }
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        writeError(parsed.error);
        std::fputs(usageText().c_str(), stderr);
        return 2;
    }
    const AreasOptions& options = *parsed.options;
    if (options.mode == AreasMode::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.mode == AreasMode::Version) {
        std::puts("vexlin-areas " VEXLIN_VERSION);
        return 0;
    }

    if (options.mode == AreasMode::Settings) {
        return showSettings(options);
    }

    PosixFileSystem fileSystem;
    const TemporariesRemovedAtEnd temporaries{fileSystem};
    BbsReading reading = readBbsAreas(fileSystem);
    if (!reading.bbs) {
        writeError(missingFileMessage(reading.failure));
        return static_cast<int>(reading.failure);
    }
    PosixFileWatch fileWatch;
    PosixSupervisor supervisor(&fileWatch);
    PosixProgramFile self;
    const std::optional<std::string> vexlin = vexlinToRun(options, supervisor, self);
    if (!vexlin) {
        return 1;
    }
    AreasSetup setup{fileSystem, std::move(*reading.bbs), *vexlin, ""};
    // A plain --each needs no listing names; everything else finds listings by vexlin's
    // output name.
    if (options.mode != AreasMode::Each || options.createMissing) {
        const std::optional<std::string> outputName = outputNameOf(fileSystem, *vexlin);
        if (!outputName) {
            return 1;
        }
        setup.outputName = *outputName;
        if (setup.outputName.empty()) {
            const std::string notConfigured =
                *vexlin + " is not configured: run vexlin SETUP in the BBS directory";
            if (options.mode == AreasMode::Watch || options.mode == AreasMode::Sync ||
                options.mode == AreasMode::Publish) {
                writeError(notConfigured);
                return 1;
            }
            if (options.mode != AreasMode::Each) {
                writeError(notConfigured + "; no listings are shown");
            }
        }
    }

    if (!supervisor.receiveSignals()) {
        writeError("cannot receive signals: " + errorText(errno));
        return 1;
    }
    if (options.mode == AreasMode::Table || options.mode == AreasMode::Json) {
        return showAreas(setup, options.mode == AreasMode::Json, supervisor);
    }
    if (options.mode == AreasMode::Each) {
        return runEach(setup, options, supervisor);
    }
    PosixClock clock;
    std::optional<ScratchFolder> scratch;
    std::optional<Publication> publication;
    if (options.publish.any()) {
        Result<ScratchFolder> folder = makeScratchFolder();
        if (!folder) {
            writeError("cannot make a folder for the listings to publish: " +
                       folder.error().text());
            return 1;
        }
        // The folder where vexlin composes the listings to publish; removed at the end, when it
        // is empty again.
        scratch.emplace(std::move(*folder));
        publication.emplace(setup, options.publish, supervisor, clock, scratch->path);
        if ((!options.publish.newFilesPath.empty() || !options.publish.siteFolder.empty()) &&
            !publication->sinceDate()) {
            writeError(publication->failure());
            return 2;
        }
    }
    Publication* published = publication ? &*publication : nullptr;
    if (options.mode == AreasMode::Publish) {
        return runPublish(setup, options, supervisor, clock, scratch->path);
    }
    if (options.mode == AreasMode::Sync) {
        return runSync(setup, options, supervisor, published);
    }
    // One watcher a BBS: a second would run every area's sync twice. The lock is taken on
    // RENEGADE.DAT, which is only opened for reading; vexlin's own runs lock the data folder.
    const Result<std::unique_ptr<DirectoryLock>> watching = fileSystem.tryLock("RENEGADE.DAT");
    if (!watching) {
        writeError(watching.error().number == EWOULDBLOCK
                       ? "another vexlin-areas --watch follows this BBS already (it holds the "
                         "lock on " +
                             absoluteHostPath(fileSystem, "RENEGADE.DAT") + ")"
                       : "cannot lock " + absoluteHostPath(fileSystem, "RENEGADE.DAT") + ": " +
                             watching.error().text());
        return 1;
    }
    PosixLogClock logClock;
    return runWatch(setup, options, supervisor, fileWatch, logClock, published);
}

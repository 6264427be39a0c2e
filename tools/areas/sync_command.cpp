#include "sync_command.h"

#include <memory>
#include <optional>
#include <set>

#include "area_report.h"
#include "bbs_areas.h"
#include "listing/listing_entry.h"
#include "sync/listing_sync.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

/// The bytes of a file, or none when it cannot be read.
std::optional<std::string> fileText(FileSystem& fileSystem, const std::string& path) {
    const Result<std::unique_ptr<FileBytes>> bytes = fileSystem.readWholeFile(path);
    return bytes ? std::optional<std::string>(bytes->bytes()) : std::nullopt;
}

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::vector<std::string> listedNames(AreasSetup& setup, std::int64_t number) {
    std::vector<std::string> names;
    const FileAreaRecord& area = setup.bbs.areas[static_cast<std::size_t>(number - 1)];
    const std::optional<std::vector<FileEntryRecord>> records =
        readDirRecords(setup.fileSystem, dirFilePathOf(setup.bbs.system, area));
    for (const FileEntryRecord& record : records.value_or(std::vector<FileEntryRecord>())) {
        if (getsListingEntry(record)) {
            names.push_back(listingFieldText(record.storedName()));
        }
    }
    return names;
}

AreaSync syncArea(AreasSetup& setup, Supervisor& supervisor, std::int64_t number) {
    const std::string path =
        listingFilePathOf(setup.bbs.system, setup.outputName, std::to_string(number));
    const std::optional<std::string> before = fileText(setup.fileSystem, path);
    const std::vector<std::string> arguments = {"/SYNC", std::to_string(number)};
    const ChildEnd end = supervisor.runChild(setup.vexlinProgram, arguments);
    if (!succeeded(end)) {
        return AreaSync{false, runOutcome(arguments, end, supervisor)};
    }
    const std::optional<std::string> after = fileText(setup.fileSystem, path);
    if (!after) {
        return AreaSync{false, "the listing " + path + " cannot be read after the sync"};
    }
    const std::vector<std::string> names = listedNames(setup, number);
    if (!before) {
        const ListingChanges made = listingChanges("", *after, names);
        return AreaSync{true, "created (" + counted(made.added, "entry", "entries") + ")"};
    }
    const ListingChanges changes = listingChanges(*before, *after, names);
    if (changes.same) {
        return AreaSync{true, "in step"};
    }
    if (changes.added + changes.removed + changes.changed == 0) {
        return AreaSync{true, "rewritten (no entry changed; their order or the header did)"};
    }
    return AreaSync{true, "rewritten (" + counted(changes.added, "added", "added") + ", " +
                              counted(changes.removed, "removed", "removed") + ", " +
                              counted(changes.changed, "changed", "changed") + ")"};
}

int runSync(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor,
            Publication* publication) {
    const auto areaCount = static_cast<std::int64_t>(setup.bbs.areas.size());
    std::vector<std::int64_t> numbers = options.syncAreas;
    if (numbers.empty()) {
        for (std::int64_t number = 1; number <= areaCount; ++number) {
            if (options.createMissing || listingExists(setup, number)) {
                numbers.push_back(number);
            }
        }
    }
    std::vector<std::string> failures;
    // The areas whose listing is what "/A" writes now, as the sync left it.
    std::set<std::int64_t> synced;
    std::size_t done = 0;
    for (; done < numbers.size(); ++done) {
        supervisor.drain();
        if (supervisor.stopSignal() != 0) {
            break;
        }
        const std::int64_t number = numbers[done];
        std::string line;
        AreaSync sync;
        if (number > areaCount) {
            line = "area " + std::to_string(number) + ": not in FBASES.DAT, which has " +
                   counted(static_cast<std::size_t>(areaCount), "area", "areas");
        } else {
            line = areaLabel(number, setup.bbs.areas[static_cast<std::size_t>(number - 1)]) + ": ";
            if (!options.createMissing && !listingExists(setup, number)) {
                line += "no listing yet; --create-missing makes it";
            } else {
                sync = syncArea(setup, supervisor, number);
                line += sync.outcome;
                if (sync.succeeded) {
                    synced.insert(number);
                }
            }
        }
        writeLine(line);
        if (!sync.succeeded) {
            failures.push_back(line);
        }
    }
    bool published = true;
    if (publication != nullptr && supervisor.stopSignal() == 0) {
        published = publication->takeAll(synced);
        if (published) {
            published = publication->write({writeLine, writeError});
        } else if (supervisor.stopSignal() == 0) {
            writeError(publication->failure() + "; nothing was published");
        }
    }
    for (const std::string& failure : failures) {
        writeError(failure);
    }
    if (supervisor.stopSignal() != 0) {
        const std::size_t notRun = numbers.size() - done;
        writeError("stopped by " + supervisor.signalName(supervisor.stopSignal()) + "; " +
                   counted(notRun, "area", "areas") + " not synced");
        return 128 + supervisor.stopSignal();
    }
    if (!failures.empty()) {
        writeError(std::to_string(failures.size()) + " of " +
                   counted(numbers.size(), "area", "areas") + " failed");
        return 1;
    }
    return published ? 0 : 1;
}

} // namespace vexlin

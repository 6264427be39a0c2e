#include "publish.h"

#include <array>
#include <cstdio>
#include <memory>

#include "area_report.h"
#include "site_pages.h"
#include "update/since_date.h"

namespace vexlin {

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

/// The number of areas in and of their entries, for a report.
std::string areasAndFiles(const std::vector<AreaPart>& parts) {
    std::size_t areas = 0;
    std::size_t files = 0;
    for (const AreaPart& part : parts) {
        if (part.in()) {
            ++areas;
            files += part.listed.size();
        }
    }
    return counted(areas, "area", "areas") + ", " + counted(files, "file", "files");
}

/// The staging file of an output: beside it, its name with ".new" behind.
std::string stagingPathOf(const std::string& path) {
    return path + ".new";
}

} // namespace

std::string usDate(const CalendarDate& date) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d/%02d/%04d", date.month, date.day, date.year);
    return text.data();
}

Publication::Publication(AreasSetup& areasSetup, const PublishOptions& publishOptions,
                         Supervisor& runner, Clock& systemClock, std::string scratchFolder)
    : setup(areasSetup), options(publishOptions), supervisor(runner), clock(systemClock),
      areaParts(areasSetup, runner, std::move(scratchFolder)) {}

std::optional<CalendarDate> Publication::sinceDate() {
    if (options.sinceDate) {
        return options.sinceDate;
    }
    const int days = options.days.value_or(defaultSiteDays);
    const CalendarDate today = clock.today();
    const std::optional<CalendarDate> since = daysBefore(today, days);
    if (!since) {
        lastFailure = std::to_string(days) + " days before today (" + usDate(today) +
                      ") lies outside the years 1980 to 2079 that vexlin's dates cover";
    }
    return since;
}

bool Publication::takeAll(const std::set<std::int64_t>& inStep) {
    std::vector<AreaPart> taken;
    for (std::size_t index = 0; index < setup.bbs.areas.size(); ++index) {
        const auto number = static_cast<std::int64_t>(index) + 1;
        std::optional<AreaPart> part = areaParts.take(number, inStep.contains(number));
        if (!part) {
            lastFailure = areaParts.failure();
            return false;
        }
        taken.push_back(std::move(*part));
    }
    parts = std::move(taken);
    return true;
}

bool Publication::take(std::int64_t number, bool inStep) {
    if (parts.size() != setup.bbs.areas.size()) {
        return takeAll({});
    }
    std::optional<AreaPart> part = areaParts.take(number, inStep);
    if (!part) {
        lastFailure = areaParts.failure();
        return false;
    }
    parts[static_cast<std::size_t>(number - 1)] = std::move(*part);
    return true;
}

bool Publication::sinceDateMoved() {
    return !options.sinceDate && writtenOn && !(*writtenOn == clock.today());
}

std::optional<std::string> Publication::writeOutput(const std::string& path,
                                                    std::string_view bytes) {
    FileSystem& fileSystem = setup.fileSystem;
    if (const Result<std::unique_ptr<FileBytes>> old = fileSystem.readWholeFile(path);
        old && old->bytes() == bytes) {
        return "unchanged";
    }
    Result<std::unique_ptr<OutputFile>> output =
        fileSystem.createReplacing(path, stagingPathOf(path));
    if (!output) {
        lastFailure = absoluteHostPath(fileSystem, path) + ": " + output.error().text();
        return std::nullopt;
    }
    output->write(bytes);
    if (const Result<void> committed = output->commit(); !committed) {
        lastFailure = absoluteHostPath(fileSystem, path) + ": " + committed.error().text();
        return std::nullopt;
    }
    return "written";
}

bool Publication::writeSite(const CalendarDate& since, const std::string& sinceText,
                            const PublishReport& report) {
    FileSystem& fileSystem = setup.fileSystem;
    const std::string& folder = options.siteFolder;
    if (!fileSystem.isDirectory(folder)) {
        if (const Result<void> made = fileSystem.makeDirectory(folder); !made) {
            report.failure("the site's folder " + absoluteHostPath(fileSystem, folder) +
                           " cannot be made: " + made.error().text());
            return false;
        }
    }
    std::size_t written = 0;
    std::size_t unchanged = 0;
    for (const std::string& name : sitePageNames(parts)) {
        // One page at a time: a site of many areas is never held whole.
        const SitePage page = sitePage(name, parts, since, sinceText);
        const std::optional<std::string> outcome =
            writeOutput(folder + "/" + page.name, page.bytes);
        if (!outcome) {
            report.failure("site: " + lastFailure);
            return false;
        }
        ++(*outcome == "written" ? written : unchanged);
    }
    // The pages of areas that are left out or gone: none is linked from the index any more.
    std::size_t removed = 0;
    for (std::size_t number = 1;; ++number) {
        if (number <= parts.size() && parts[number - 1].in()) {
            continue;
        }
        const std::string stale = folder + "/" + areaPageName(static_cast<std::int64_t>(number));
        const bool gone = static_cast<bool>(fileSystem.removeFile(stale));
        removed += gone ? 1u : 0u;
        if (!gone && number > parts.size()) {
            break;
        }
    }
    report.line("site " + folder + ": " + counted(written, "page", "pages") + " written, " +
                std::to_string(unchanged) + " unchanged" +
                (removed > 0 ? ", " + std::to_string(removed) + " removed" : "") + " (" +
                areasAndFiles(parts) + ", new files since " + sinceText + ")");
    return true;
}

bool Publication::write(const PublishReport& report) {
    reportedLeftOut.resize(parts.size());
    for (const AreaPart& part : parts) {
        std::string& reported = reportedLeftOut[static_cast<std::size_t>(part.number - 1)];
        if (part.leftOut != reported && !part.leftOut.empty()) {
            report.failure(areaLabel(part.number, part.record) + ": left out: " + part.leftOut);
        }
        reported = part.leftOut;
    }
    bool allWritten = true;
    if (!options.allFilesPath.empty()) {
        std::string text;
        for (const AreaPart& part : parts) {
            text += part.listing;
        }
        const std::optional<std::string> outcome = writeOutput(options.allFilesPath, text);
        if (outcome) {
            report.line("all files: " + options.allFilesPath + " " + *outcome + " (" +
                        areasAndFiles(parts) + ")");
        } else {
            report.failure("all files: " + lastFailure);
            allWritten = false;
        }
    }
    const bool wantsSince = !options.newFilesPath.empty() || !options.siteFolder.empty();
    const std::optional<CalendarDate> since = wantsSince ? sinceDate() : std::nullopt;
    if (wantsSince && !since) {
        report.failure(lastFailure);
        return false;
    }
    if (!options.newFilesPath.empty()) {
        std::size_t areas = 0;
        std::size_t files = 0;
        for (const AreaPart& part : parts) {
            const std::size_t fresh = part.in() ? newEntryCount(part, *since) : 0;
            areas += fresh > 0 ? 1u : 0u;
            files += fresh;
        }
        const std::optional<std::string> outcome =
            writeOutput(options.newFilesPath, newFilesListing(parts, *since));
        if (outcome) {
            report.line("new files since " + usDate(*since) + ": " + options.newFilesPath + " " +
                        *outcome + " (" + counted(areas, "area", "areas") + ", " +
                        counted(files, "file", "files") + ")");
        } else {
            report.failure("new files: " + lastFailure);
            allWritten = false;
        }
    }
    if (!options.siteFolder.empty() && !writeSite(*since, usDate(*since), report)) {
        allWritten = false;
    }
    writtenOn = clock.today();
    return allWritten;
}

int runPublish(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor, Clock& clock,
               const std::string& scratchFolder) {
    Publication publication(setup, options.publish, supervisor, clock, scratchFolder);
    if ((!options.publish.newFilesPath.empty() || !options.publish.siteFolder.empty()) &&
        !publication.sinceDate()) {
        writeError(publication.failure());
        return 2;
    }
    if (!publication.takeAll()) {
        writeError(publication.failure());
        if (supervisor.stopSignal() != 0) {
            return 128 + supervisor.stopSignal();
        }
        writeError("nothing was published");
        return 1;
    }
    return publication.write({writeLine, writeError}) ? 0 : 1;
}

} // namespace vexlin

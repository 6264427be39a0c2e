#include "area_parts.h"

#include <memory>

#include "area_report.h"
#include "bbs/bbs_paths.h"
#include "bbs_areas.h"
#include "listing/listing_entry.h"
#include "listing/listing_parts.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

/// How often an area is composed again while its .DIR file changes under the run.
constexpr int composeAttempts = 3;

std::optional<std::string> fileText(FileSystem& fileSystem, const std::string& path) {
    const Result<std::unique_ptr<FileBytes>> bytes = fileSystem.readWholeFile(path);
    return bytes ? std::optional<std::string>(std::string(bytes->bytes())) : std::nullopt;
}

bool sameRecords(const std::vector<FileEntryRecord>& one,
                 const std::vector<FileEntryRecord>& other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (one[i].bytes != other[i].bytes) {
            return false;
        }
    }
    return true;
}

/// True when every entry begins with the name of its record, behind "|" and the colour code.
bool entriesAreOf(const ListingParts& parts, const std::vector<FileEntryRecord>& listed) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string name = listingFieldText(listed[i].storedName());
        if (parts.entries[i].substr(colorSwitchLength, name.size()) != name) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string plainFileName(std::string_view storedName) {
    const std::size_t dot = storedName.rfind('.');
    std::string_view base = storedName.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : storedName.substr(dot + 1);
    const auto trimmed = [](std::string_view text) {
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string_view::npos) {
            return std::string_view();
        }
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    base = trimmed(base);
    extension = trimmed(extension);
    return extension.empty() ? std::string(base) : std::string(base) + "." + std::string(extension);
}

std::optional<AreaPart> AreaParts::take(std::int64_t number, bool listingInStep) {
    AreaPart part;
    part.number = number;
    part.record = setup.bbs.areas[static_cast<std::size_t>(number - 1)];
    FileSystem& fileSystem = setup.fileSystem;
    const std::string dirPath = dirFilePathOf(setup.bbs.system, part.record);
    const std::string leftOut = "its .DIR file " + cp437AsUtf8(dirPath) + " cannot be opened";
    std::optional<std::vector<FileEntryRecord>> before = readDirRecords(fileSystem, dirPath);
    if (!before) {
        part.leftOut = leftOut;
        return part;
    }
    const std::string areaText = std::to_string(number);
    const std::string listingPath = listingFilePathOf(setup.bbs.system, setup.outputName, areaText);
    const std::string composedPath = scratch + "/" + areaText + ".LST";
    bool takeListing = listingInStep && !setup.outputName.empty();
    for (int attempt = 0; attempt < composeAttempts; ++attempt) {
        std::optional<std::string> text =
            takeListing ? fileText(fileSystem, listingPath) : std::nullopt;
        if (!text) {
            supervisor.drain();
            if (supervisor.stopSignal() != 0) {
                lastFailure = "stopped by " + supervisor.signalName(supervisor.stopSignal());
                return std::nullopt;
            }
            const std::vector<std::string> arguments = {"/SYNC", areaText, "TO", composedPath};
            // Registered before vexlin writes it, so that no way out of the run leaves it.
            const Result<std::unique_ptr<Temporary>> composed =
                fileSystem.registerTemporary(composedPath, TemporaryKind::File);
            if (!composed) {
                lastFailure = areaLabel(number, part.record) + ": the listing to compose in " +
                              composedPath +
                              " cannot be registered for its removal: " + composed.error().text();
                return std::nullopt;
            }
            const ChildEnd end = supervisor.runChild(setup.vexlinProgram, arguments);
            text = succeeded(end) ? fileText(fileSystem, composedPath) : std::nullopt;
            static_cast<void>(composed->remove());
            if (succeeded(end) && !text) {
                lastFailure = areaLabel(number, part.record) + ": the listing composed in " +
                              composedPath + " cannot be read";
                return std::nullopt;
            }
            if (!succeeded(end)) {
                // The .DIR file went away after it was read.
                if (end.started && end.exitCode == 94) {
                    part.leftOut = leftOut;
                    return part;
                }
                lastFailure =
                    areaLabel(number, part.record) + ": " + runOutcome(arguments, end, supervisor);
                return std::nullopt;
            }
        }
        std::optional<std::vector<FileEntryRecord>> after = readDirRecords(fileSystem, dirPath);
        if (!after) {
            part.leftOut = leftOut;
            return part;
        }
        if (!sameRecords(*before, *after)) {
            before = std::move(after);
            continue;
        }
        part.listed.clear();
        for (const FileEntryRecord& record : *after) {
            if (getsListingEntry(record)) {
                part.listed.push_back(record);
            }
        }
        const std::optional<ListingParts> parts = listingParts(*text, part.listed.size());
        if (parts && entriesAreOf(*parts, part.listed)) {
            part.headerSize = parts->header.size();
            for (const std::string_view entry : parts->entries) {
                part.entrySpans.emplace_back(static_cast<std::size_t>(entry.data() - text->data()),
                                             entry.size());
            }
            part.listing = std::move(*text);
            return part;
        }
        // A listing that is not of these records (one taken as in step that was changed
        // since, or a .DIR file that changed and changed back) is composed anew.
        takeListing = false;
    }
    lastFailure = areaLabel(number, part.record) +
                  ": its .DIR file kept changing while its listing was composed";
    return std::nullopt;
}

} // namespace vexlin

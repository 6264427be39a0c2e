#include "archive/archive_diz.h"

#include <memory>
#include <string_view>
#include <utility>

#include "archive/extraction_tools.h"

namespace vexlin {

std::optional<ArchiveKind> descriptionArchive(const FileEntryRecord& record) {
    if ((record.statusFlags() & FileEntryRecord::offlineBit) != 0) {
        return std::nullopt;
    }
    const std::string name = record.storedName();
    return archiveKindOfExtension(name.size() > 9 ? std::string_view(name).substr(9, 3)
                                                  : std::string_view());
}

std::optional<std::string> archiveDosPath(const FileAreaRecord& area,
                                          const FileEntryRecord& record) {
    const std::string name = record.storedName();
    std::string base = name.substr(0, 8);
    const std::string extension = name.size() > 9 ? name.substr(9, 3) : std::string();
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    if (base.empty() || base == "." || base == ".." ||
        base.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
        return std::nullopt;
    }
    return area.filePath() + base + "." + extension;
}

/// The text of the archive's FILE_ID.DIZ, or none. Text read in-process goes straight to the
/// entry; only an outside tool extracts into the work directory.
std::optional<std::string> readArchiveDiz(RunContext& context, const FileEntryRecord& record,
                                          ArchiveKind kind, ArchiveReadAhead* readAhead) {
    return readArchiveDizHow(context, record, kind, readAhead).text;
}

ArchiveDizRead readArchiveDizHow(RunContext& context, const FileEntryRecord& record,
                                 ArchiveKind kind, ArchiveReadAhead* readAhead) {
    const std::optional<std::string> archivePath = archiveDosPath(context.area, record);
    if (!archivePath) {
        return ArchiveDizRead{std::nullopt, true};
    }
    std::optional<InProcessDiz> early =
        readAhead != nullptr ? readAhead->take(*archivePath, kind) : std::nullopt;
    return finishArchiveDiz(
        context, kind, *archivePath,
        early ? std::move(*early)
              : readDizInProcess(context.platform.fileSystem, *archivePath, kind, dizLimitBytes));
}

ArchiveDizRead finishArchiveDiz(RunContext& context, ArchiveKind kind,
                                const std::string& archivePath, InProcessDiz inProcess) {
    if (!inProcess.opened) {
        return ArchiveDizRead{};
    }
    DizRead& read = inProcess.read;
    // The text is taken only when found; an absent or damaged member leaves the stored
    // description.
    const auto text = [](DizRead& found) {
        return found.outcome == DizOutcome::Found
                   ? std::optional<std::string>(std::move(found.bytes))
                   : std::nullopt;
    };
    if (read.outcome == DizOutcome::NeedsTool) {
        DizRead extracted = extractWithTool(context, kind, archivePath, read.memberName);
        return ArchiveDizRead{text(extracted), false};
    }
    return ArchiveDizRead{text(read), true};
}

} // namespace vexlin

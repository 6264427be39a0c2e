#include "archive/archive_diz.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "archive/archive_search.h"
#include "archive/arj_reader.h"
#include "archive/extraction_tools.h"

namespace vexlin {

namespace {

/// What the in-process readers made of an archive: the DIZ's text, or the member that only
/// an outside tool decodes, or neither.
struct InProcessRead {
    std::optional<std::string> text;
    std::optional<std::string> toolMember;
};

/// Reads the archive's FILE_ID.DIZ in-process.
InProcessRead readInProcess(RecordFile& archive, ArchiveKind kind) {
    InProcessRead result;
    if (kind == ArchiveKind::Arj) {
        RecordFileArjSource source(archive);
        ArjMemberRead read = readArjMember(source, isTopLevelDizName, dizLimitBytes);
        if (read.status == ArjReadStatus::Found) {
            result.text = std::move(read.data);
        } else if (read.status == ArjReadStatus::Declined && !read.secured) {
            // arj checks the envelope of a secured archive before it extracts anything and
            // waits five seconds over one that fails the check, so such an archive never goes
            // to it.
            result.toolMember = std::move(read.memberName);
        }
        return result;
    }
    DizSearch search = searchReadableArchive(
        archive, kind == ArchiveKind::Zip ? ReadableFormat::Zip : ReadableFormat::Lha,
        dizLimitBytes);
    if (search.status == DizSearchStatus::Found) {
        result.text = std::move(search.data);
    } else if (search.status == DizSearchStatus::NeedsTool) {
        result.toolMember = std::move(search.memberName);
    }
    return result;
}

} // namespace

std::optional<ArchiveKind> descriptionArchive(const FileEntryRecord& record) {
    if ((record.statusFlags() & FileEntryRecord::offlineBit) != 0) {
        return std::nullopt;
    }
    const std::string name = record.storedName();
    const std::string extension = name.size() > 9 ? name.substr(9, 3) : std::string();
    if (extension == "ZIP") {
        return ArchiveKind::Zip;
    }
    if (extension == "ARJ") {
        return ArchiveKind::Arj;
    }
    if (extension == "LHA" || extension == "LZH") {
        return ArchiveKind::Lha;
    }
    return std::nullopt;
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
std::optional<std::string> readArchiveDiz(RunContext& context, ArchiveKind kind) {
    return readArchiveDizHow(context, kind).text;
}

ArchiveDizRead readArchiveDizHow(RunContext& context, ArchiveKind kind) {
    const std::optional<std::string> archivePath = archiveDosPath(context.area, context.entry);
    if (!archivePath) {
        return ArchiveDizRead{std::nullopt, true};
    }
    InProcessRead read;
    {
        // Only a regular file is read as an archive: the readers would wait forever on a FIFO
        // standing at the archive's name.
        const Result<std::unique_ptr<RecordFile>> archive =
            context.platform.fileSystem.openRecordFile(*archivePath, 1);
        if (!archive) {
            return ArchiveDizRead{};
        }
        read = readInProcess(*archive, kind);
    }
    if (read.toolMember) {
        return ArchiveDizRead{extractWithTool(context, kind, *archivePath, *read.toolMember),
                              false};
    }
    return ArchiveDizRead{std::move(read.text), true};
}

} // namespace vexlin

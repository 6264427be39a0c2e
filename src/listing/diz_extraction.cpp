#include "listing/diz_extraction.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_search.h"
#include "archive/arj_reader.h"
#include "archive/work_directory.h"
#include "listing/stored_description.h"
#include "platform/interrupts.h"
#include "text/text_lines.h"

namespace vexlin {

namespace {

constexpr std::uint8_t offlineBit = 0x02;

/// Bounds on an outside extraction tool: its run time and the largest file it may write.
constexpr ChildLimits toolLimits{10000, 1u << 20};

/// unzip's bounds: it exits with 1 after a mere warning (bytes in front of the archive, as a
/// self-extractor's stub leaves them) with every file extracted; a CRC failure or a cut
/// member gives 2 or more. arj and lhasa report every failure, a CRC failure among them, by
/// a code other than 0, and may leave a partial file behind.
constexpr ChildLimits unzipLimits{toolLimits.timeoutMilliseconds, toolLimits.maxFileBytes, 1};

/// More case variants of FILE_ID.DIZ than this are never left by one extraction.
constexpr int maxWorkFileRemovals = 16;

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// An absolute host path, so that a tool running in the work directory finds the file.
std::string absoluteHostPath(RunContext& context, std::string_view dosPath) {
    std::string host = context.platform.fileSystem.hostPath(dosPath);
    if (!host.empty() && host.front() != '/') {
        host = context.platform.fileSystem.currentDirectory() + "/" + host;
    }
    return host;
}

/// True when a tool could take name as a pattern: Info-ZIP and ARJ expand "*", "?" and "[...]"
/// in the archive names they are given, wherever these stand in the path.
bool hasPatternCharacter(std::string_view name) {
    return name.find_first_of("*?[") != std::string_view::npos;
}

/// The tool's command for one member of the archive named archiveArgument.
std::vector<std::string> toolCommand(ArchiveKind kind, const std::string& archiveArgument,
                                     const std::string& memberName,
                                     const std::string& workDirectory) {
    switch (kind) {
    case ArchiveKind::Zip:
        // -j drops any path, -o never asks; the name has no wildcard, so only that member
        // matches, and at the top level only. Options in the UNZIP variable come first: a
        // second -d there makes unzip refuse to run, and "---a--L--C" cancels text conversion,
        // lower-casing and case-blind matching.
        return {"unzip",         "-o",      "-j", "-qq", "---a--L--C", "-d", workDirectory,
                archiveArgument, memberName};
    case ArchiveKind::Arj:
        // ARJ on Linux matches names by case and, without -p, in every folder; -jc1 stops after
        // the first match, -+ keeps switches in the environment (ARJ_SW) out.
        return {"arj", "e", "-y", "-p", "-jc1", "-+", archiveArgument, memberName};
    case ArchiveKind::Lha:
        break;
    }
    // lhasa lower-cases the names of DOS archives before it matches them.
    std::vector<std::string> command{"lhasa", "efq", archiveArgument, memberName};
    std::string lowered = memberName;
    for (char& c : lowered) {
        c = asciiLower(c);
    }
    if (lowered != memberName) {
        command.push_back(lowered);
    }
    return command;
}

/// Runs the tool that decodes the member in the work directory; true when it ended well.
bool runExtractionTool(RunContext& context, ArchiveKind kind, const std::string& archiveHostPath,
                       const std::string& memberName) {
    const std::string workDirectory = absoluteHostPath(context, workDirectoryPath(context));
    // Every tool is handed the archive by the plain name of a link in the work directory, its
    // current directory, so that no folder of the BBS's path is taken as a pattern; ARJ also
    // matches the name against every entry of the folder the archive lies in, which takes the
    // longer the fuller the area's folder is, and here finds one. Without the link the full
    // path goes, unless a tool would take it as a pattern.
    const std::unique_ptr<TemporaryLink> link = context.platform.fileSystem.makeTemporaryLink(
        workArchiveLinkPath(context), archiveHostPath);
    if (!link && hasPatternCharacter(archiveHostPath)) {
        return false;
    }
    const std::string archiveArgument = link ? std::string(workArchiveLinkName) : archiveHostPath;
    const ChildOutcome outcome = context.platform.processRunner.run(
        toolCommand(kind, archiveArgument, memberName, workDirectory), workDirectory,
        kind == ArchiveKind::Zip ? unzipLimits : toolLimits);
    // Tools that find nothing may still exit with 0, so the file decides too; a tool that
    // reports a CRC failure may have left the damaged file, which is not taken.
    return outcome == ChildOutcome::Exited;
}

/// Deletes every case variant of FILE_ID.DIZ from the work directory.
void removeWorkFile(RunContext& context) {
    const std::string workFile = workFilePath(context);
    for (int removal = 0; removal < maxWorkFileRemovals; ++removal) {
        if (!context.platform.fileSystem.removeFile(workFile)) {
            break;
        }
    }
    setInterruptCleanup(InterruptCleanupSlot::WorkFile, "");
}

/// The text that the tool extracts into the work directory, or none.
std::optional<std::string> extractWithTool(RunContext& context, ArchiveKind kind,
                                           const std::string& archivePath,
                                           const std::string& memberName) {
    // An archive whose own name a tool would take as a pattern is never handed to one.
    const std::size_t nameStart = archivePath.find_last_of("\\/");
    if (hasPatternCharacter(std::string_view(archivePath)
                                .substr(nameStart == std::string::npos ? 0 : nameStart + 1))) {
        return std::nullopt;
    }
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string workFile = workFilePath(context);
    setInterruptCleanup(InterruptCleanupSlot::WorkFile, fileSystem.hostPath(workFile));
    std::optional<std::string> text;
    if (runExtractionTool(context, kind, absoluteHostPath(context, archivePath), memberName)) {
        // A tool may have written the name in another letter case; the lookup finds it.
        setInterruptCleanup(InterruptCleanupSlot::WorkFile, fileSystem.hostPath(workFile));
        text = fileSystem.readFile(workFile, dizLimitBytes);
    }
    removeWorkFile(context);
    return text;
}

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

/// The text of the archive's FILE_ID.DIZ, or none. Text read in-process goes straight to the
/// entry; only an outside tool extracts into the work directory.
std::optional<std::string> extractDizText(RunContext& context, ArchiveKind kind) {
    const std::optional<std::string> archivePath = archiveDosPath(context.area, context.entry);
    if (!archivePath) {
        return std::nullopt;
    }
    InProcessRead read;
    {
        // Only a regular file is read as an archive: the readers would wait forever on a FIFO
        // standing at the archive's name.
        const std::unique_ptr<RecordFile> archive =
            context.platform.fileSystem.openRecordFile(*archivePath, 1);
        if (!archive) {
            return std::nullopt;
        }
        read = readInProcess(*archive, kind);
    }
    if (read.toolMember) {
        return extractWithTool(context, kind, *archivePath, *read.toolMember);
    }
    return std::move(read.text);
}

} // namespace

std::optional<ArchiveKind> descriptionArchive(const FileEntryRecord& record) {
    if ((record.statusFlags() & offlineBit) != 0) {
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

std::string dizDescriptionText(std::string_view dizText, std::string_view descriptionColor) {
    TextLineReader reader(dizText);
    // The first line is written even when the file is empty: it ends the entry line.
    std::string text = firstDescriptionLine(reader.nextLine(firstLineLimit), descriptionColor);
    while (!reader.atEnd()) {
        const std::string_view line = reader.nextLine(firstLineLimit);
        if (!line.empty()) {
            text += continuationLine(line, descriptionColor);
        }
    }
    return text;
}

void extractDizDescription(RunContext& context, ArchiveKind kind) {
    const std::optional<std::string> diz = extractDizText(context, kind);
    if (!diz) {
        writeStoredDescription(context);
        return;
    }
    context.listing->write(
        dizDescriptionText(*diz, context.config.colorCode(ColorItem::Description)));
}

} // namespace vexlin

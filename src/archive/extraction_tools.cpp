#include "archive/extraction_tools.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/interrupts.h"
#include "run/work_directory.h"
#include "text/ascii_case.h"

namespace vexlin {

namespace {

/// Bounds on an outside extraction tool: its run time and the largest file it may write.
constexpr ChildLimits toolLimits{10000, 1u << 20};

/// unzip's bounds: it exits with 1 after a mere warning (bytes in front of the archive, as a
/// self-extractor's stub leaves them) with every file extracted; a CRC failure or a cut
/// member gives 2 or more. arj and lhasa report every failure, a CRC failure among them, by
/// a code other than 0, and may leave a partial file behind.
constexpr ChildLimits unzipLimits{toolLimits.timeoutMilliseconds, toolLimits.maxFileBytes, 1};

/// More case variants of FILE_ID.DIZ than this are never left by one extraction.
constexpr int maxWorkFileRemovals = 16;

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
    std::ranges::transform(lowered, lowered.begin(), asciiLower);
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
    const Result<std::unique_ptr<TemporaryLink>> link =
        context.platform.fileSystem.makeTemporaryLink(workArchiveLinkPath(context),
                                                      archiveHostPath);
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

} // namespace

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
        if (Result<std::string> read = fileSystem.readFile(workFile, dizLimitBytes)) {
            text = std::move(*read);
        }
    }
    removeWorkFile(context);
    return text;
}

} // namespace vexlin

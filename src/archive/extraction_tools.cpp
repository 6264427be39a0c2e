#include "archive/extraction_tools.h"

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "run/work_directory.h"

namespace vexlin {

namespace {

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

/// Why a tool that ended as outcome gave nothing; empty when it ended well.
std::string toolFailure(const std::string& tool, ChildOutcome outcome) {
    switch (outcome) {
    case ChildOutcome::Exited:
        break;
    case ChildOutcome::Failed:
        return tool + " failed";
    case ChildOutcome::TimedOut:
        return tool + " ran too long";
    case ChildOutcome::NotStarted:
        return tool + " cannot be started";
    }
    return {};
}

/// Runs the tool of format that decodes the member in the work directory; empty when it ended
/// well, otherwise why not.
std::string runExtractionTool(RunContext& context, const ArchiveFormat& format,
                              const std::string& archiveHostPath, const std::string& memberName) {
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
        return "the archive's path holds a pattern character";
    }
    const std::string archiveArgument = link ? std::string(workArchiveLinkName) : archiveHostPath;
    const std::vector<std::string> command =
        format.toolCommand(ToolArguments{archiveArgument, memberName, workDirectory});
    // Tools that find nothing may still exit with 0, so the file decides too; a tool that
    // reports a CRC failure may have left the damaged file, which is not taken.
    return toolFailure(command.front(), context.platform.processRunner.run(command, workDirectory,
                                                                           format.toolLimits));
}

/// Why a FILE_ID.DIZ that is not registered as a temporary is not extracted.
std::string unregisteredWorkFile(const SystemError& error) {
    return "the extracted file cannot be registered for its removal: " + error.text();
}

} // namespace

DizRead extractWithTool(RunContext& context, ArchiveKind kind, const std::string& archivePath,
                        const std::string& memberName) {
    // An archive whose own name a tool would take as a pattern is never handed to one.
    const std::size_t nameStart = archivePath.find_last_of("\\/");
    if (hasPatternCharacter(std::string_view(archivePath)
                                .substr(nameStart == std::string::npos ? 0 : nameStart + 1))) {
        return dizDamaged("the archive's name holds a pattern character", memberName);
    }
    FileSystem& fileSystem = context.platform.fileSystem;
    const std::string workFile = workFilePath(context);
    // Registered before the tool runs, so that an interrupt never leaves what it writes.
    const Result<std::unique_ptr<Temporary>> asAskedFor =
        fileSystem.registerTemporary(workFile, TemporaryKind::File);
    if (!asAskedFor) {
        return dizDamaged(unregisteredWorkFile(asAskedFor.error()), memberName);
    }
    DizRead read;
    const std::string failure = runExtractionTool(
        context, archiveFormat(kind), absoluteHostPath(context, archivePath), memberName);
    if (!failure.empty()) {
        read = dizDamaged(failure, memberName);
    } else if (
        // A tool may have written the name in another letter case; the lookup finds it.
        const Result<std::unique_ptr<Temporary>> asWritten =
            fileSystem.registerTemporary(workFile, TemporaryKind::File);
        !asWritten) {
        read = dizDamaged(unregisteredWorkFile(asWritten.error()), memberName);
    } else {
        Result<std::string> text = fileSystem.readFile(workFile, dizLimitBytes);
        if (text) {
            read = dizFound(memberName, std::move(*text));
        } else if (text.error().number == ENOENT) {
            read = dizAbsent(memberName);
        } else {
            read =
                dizDamaged("the extracted file cannot be read: " + text.error().text(), memberName);
        }
    }
    removeWorkFiles(context);
    return read;
}

} // namespace vexlin

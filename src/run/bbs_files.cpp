#include "run/bbs_files.h"

#include <span>

#include "bbs/bbs_paths.h"
#include "run/run_end.h"

namespace vexlin {

namespace {

/// Opens a BBS file of records of recordSize, or ends the run with kind, the file's host path
/// and the system's reason as the detail.
std::unique_ptr<RecordFile> openOrEnd(RunContext& context, const std::string& dosPath,
                                      std::size_t recordSize, ErrorKind kind) {
    FileSystem& fileSystem = context.platform.fileSystem;
    Result<std::unique_ptr<RecordFile>> file = fileSystem.openRecordFile(dosPath, recordSize);
    if (!file) {
        endRun(kind, absoluteHostPath(fileSystem, dosPath) + ": " + file.error().text());
    }
    return file.take();
}

} // namespace

void readSystemRecord(RunContext& context) {
    const std::unique_ptr<RecordFile> file =
        openOrEnd(context, "RENEGADE.DAT", BbsSystemRecord::size, ErrorKind::RenegadeDatMissing);
    file->readNext(context.system.bytes);
}

void openBbsFiles(RunContext& context) {
    const std::string dataPath = context.system.dataPath();
    context.extendedFile = openOrEnd(context, dataPath + "EXTENDED.DAT", ExtendedDescRecord::size,
                                     ErrorKind::ExtendedDatMissing);
    context.fbasesFile = openOrEnd(context, dataPath + "FBASES.DAT", FileAreaRecord::size,
                                   ErrorKind::FbasesDatMissing);
}

void lookupFileArea(RunContext& context, std::int64_t area) {
    // Area N is record N - 1; 64-bit arithmetic keeps a huge or negative number from wrapping.
    const std::int64_t areas = context.fbasesFile->wholeRecordCount();
    const auto notFound = [&] {
        endRun(ErrorKind::AreaNotFound,
               "area " + context.argument(2) + " is not in " +
                   absoluteHostPath(context.platform.fileSystem,
                                    context.system.dataPath() + "FBASES.DAT") +
                   ", which has " + std::to_string(areas) + (areas == 1 ? " area" : " areas") +
                   (areas > 0 ? " (1 to " + std::to_string(areas) + ")" : ""));
    };
    if (area < 1 || area > areas || !context.fbasesFile->seekRecord(area - 1)) {
        notFound();
    }
    // FBASES.DAT may have become shorter since it was opened: a record it no longer holds
    // whole is no area.
    if (context.fbasesFile->readNext(context.area.bytes) != FileAreaRecord::size) {
        notFound();
    }
    context.dirFile =
        openOrEnd(context, dirFilePath(context), FileEntryRecord::size, ErrorKind::DirFileMissing);
}

std::string dirFilePath(const RunContext& context) {
    return dirFilePathOf(context.system, context.area);
}

bool atEndOfDir(RunContext& context) {
    return context.dirFile->atEnd();
}

void readFileEntry(RunContext& context) {
    context.dirFile->readNext(context.entry.bytes);
}

bool readExtendedDesc(RunContext& context, std::int64_t n) {
    if (!context.extendedFile->seekRecord(n)) {
        return false;
    }
    // A record cut away since the file was opened is not there: the buffer stays as it was.
    return context.extendedFile->readNext(context.extended.bytes) == ExtendedDescRecord::size;
}

} // namespace vexlin

#include "run/bbs_files.h"

#include <span>

#include "bbs/bbs_paths.h"
#include "run/run_end.h"

namespace vexlin {

void readSystemRecord(RunContext& context) {
    std::unique_ptr<RecordFile> file =
        context.platform.fileSystem.openRecordFile("RENEGADE.DAT", BbsSystemRecord::size);
    if (!file) {
        endRun(ErrorKind::RenegadeDatMissing);
    }
    file->readNext(context.system.bytes);
}

void openBbsFiles(RunContext& context) {
    const std::string dataPath = context.system.dataPath();
    context.extendedFile = context.platform.fileSystem.openRecordFile(dataPath + "EXTENDED.DAT",
                                                                      ExtendedDescRecord::size);
    if (!context.extendedFile) {
        endRun(ErrorKind::ExtendedDatMissing);
    }
    context.fbasesFile =
        context.platform.fileSystem.openRecordFile(dataPath + "FBASES.DAT", FileAreaRecord::size);
    if (!context.fbasesFile) {
        endRun(ErrorKind::FbasesDatMissing);
    }
}

void lookupFileArea(RunContext& context, std::int64_t area) {
    // Area N is record N - 1; 64-bit arithmetic keeps a huge or negative number from wrapping.
    if (area < 1 || area > context.fbasesFile->wholeRecordCount() ||
        !context.fbasesFile->seekRecord(area - 1)) {
        endRun(ErrorKind::AreaNotFound);
    }
    // FBASES.DAT may have become shorter since it was opened: a record it no longer holds
    // whole is no area.
    if (context.fbasesFile->readNext(context.area.bytes) != FileAreaRecord::size) {
        endRun(ErrorKind::AreaNotFound);
    }
    context.dirFile =
        context.platform.fileSystem.openRecordFile(dirFilePath(context), FileEntryRecord::size);
    if (!context.dirFile) {
        endRun(ErrorKind::DirFileMissing);
    }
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

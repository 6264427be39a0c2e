#ifndef VEXLIN_RUN_BBS_FILES_H
#define VEXLIN_RUN_BBS_FILES_H

#include <cstdint>
#include <string>

#include "run/run_context.h"

namespace vexlin {

/// Reads RENEGADE.DAT of the current directory into context.system; kind 98 when it cannot be
/// opened. A short file leaves the rest of the record zero.
void readSystemRecord(RunContext& context);

/// Opens EXTENDED.DAT, then FBASES.DAT, in the data path; kinds 92 and 96.
void openBbsFiles(RunContext& context);

/// Reads the area's FBASES.DAT record into context.area and opens its .DIR file; kinds 91, 94.
void lookupFileArea(RunContext& context, std::int64_t area);

/// The .DIR file of context.area: area file path or data path, base name, ".DIR".
std::string dirFilePath(const RunContext& context);

/// True when the open .DIR file has no further record.
bool atEndOfDir(RunContext& context);

/// Reads the next .DIR record into context.entry.
void readFileEntry(RunContext& context);

/// Reads record n of EXTENDED.DAT into context.extended; false (buffer untouched) when the
/// file has no such record.
bool readExtendedDesc(RunContext& context, std::int64_t n);

} // namespace vexlin

#endif

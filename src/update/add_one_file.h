#ifndef VEXLIN_UPDATE_ADD_ONE_FILE_H
#define VEXLIN_UPDATE_ADD_ONE_FILE_H

#include "run/run_context.h"

namespace vexlin {

/// "/U AREA# FILENAME.EXT": appends the entry of one named file.
void addOneFile(RunContext& context);

} // namespace vexlin

#endif

#ifndef VEXLIN_LISTING_LISTING_HEADER_H
#define VEXLIN_LISTING_LISTING_HEADER_H

#include "run/run_context.h"

namespace vexlin {

/// Writes the header to output: the external header file when the settings ask for it and it
/// can be read, the internal header otherwise.
void writeListingHeader(RunContext& context, OutputFile& output);

} // namespace vexlin

#endif

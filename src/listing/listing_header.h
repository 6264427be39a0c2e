#ifndef VEXLIN_LISTING_LISTING_HEADER_H
#define VEXLIN_LISTING_LISTING_HEADER_H

#include <cstddef>

#include "run/run_context.h"

namespace vexlin {

/// How much of an external header file is copied at most; a header is a few lines, and what
/// lies beyond this is not read.
inline constexpr std::size_t headerFileLimitBytes = 16u << 20;

/// Writes the header to output: the external header file when the settings ask for it and it
/// can be read, the internal header otherwise. A header file longer than headerFileLimitBytes
/// gives only its first headerFileLimitBytes, and context.cutHeaderFile names it.
void writeListingHeader(RunContext& context, OutputFile& output);

} // namespace vexlin

#endif

#ifndef VEXLIN_LISTING_LISTING_HEADER_H
#define VEXLIN_LISTING_LISTING_HEADER_H

#include "run/run_context.h"

namespace vexlin {

/// Writes the internal or the external header into context.listing and sets
/// context.headerLineCount.
void writeListingHeader(RunContext& context);

} // namespace vexlin

#endif

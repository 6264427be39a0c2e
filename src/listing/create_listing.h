#ifndef VEXLIN_LISTING_CREATE_LISTING_H
#define VEXLIN_LISTING_CREATE_LISTING_H

#include "run/run_context.h"

namespace vexlin {

/// "/A AREA#": writes the whole listing of an area anew.
void createListing(RunContext& context);

} // namespace vexlin

#endif

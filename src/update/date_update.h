#ifndef VEXLIN_UPDATE_DATE_UPDATE_H
#define VEXLIN_UPDATE_DATE_UPDATE_H

#include "run/run_context.h"

namespace vexlin {

/// Where a date update takes its since-date from.
enum class SinceSource { GivenDate, Today, ListingStamp, DaysBack };

/// "/N", "/NT", "/NS", "/ND": appends the entries of files new since the since-date.
void runDateUpdate(RunContext& context, SinceSource source);

} // namespace vexlin

#endif

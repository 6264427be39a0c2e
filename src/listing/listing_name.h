#ifndef VEXLIN_LISTING_LISTING_NAME_H
#define VEXLIN_LISTING_LISTING_NAME_H

#include <string>

#include "run/run_context.h"

namespace vexlin {

/// The listing file: listing path + outputName + "." + the area argument as typed.
std::string listingFilePath(const RunContext& context);

/// The listing as the screen shows it: outputName upper-cased, ".", the area argument.
std::string shownListingName(const RunContext& context);

/// The file a listing is written to before it replaces the old one: listing path + the area
/// argument + ".TMP".
std::string listingStagingPath(const RunContext& context);

/// Ends the run with kind 93 when the output name is empty: no listing can be named then.
void requireConfigured(const RunContext& context);

/// The detail of a listing that an update cannot open to add to: its host path and the system's
/// reason, and the next step where there is no listing yet.
std::string appendFailureDetail(RunContext& context, const SystemError& error);

} // namespace vexlin

#endif

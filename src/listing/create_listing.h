#ifndef VEXLIN_LISTING_CREATE_LISTING_H
#define VEXLIN_LISTING_CREATE_LISTING_H

#include <string_view>

#include "run/run_context.h"

namespace vexlin {

/// "/A AREA#": writes the whole listing of an area anew.
void createListing(RunContext& context);

/// Ends the run because the listing could not be made or put in place; the message names the
/// listing's host path and the system's reason.
[[noreturn]] void abortListingWrite(RunContext& context, const SystemError& error);

/// Shows a command that writes the listing: action on row 4, the listing's name on row 5, the
/// cursor to the message row.
void showListingAction(RunContext& context, std::string_view action);

/// The start of a command that composes the listing of the area of argument 2: takes the work
/// directory (waiting for another run, with a note), shows action and the listing's name, opens
/// the BBS files and looks the area up; a failure ends the run.
void openComposedArea(RunContext& context, std::string_view action);

} // namespace vexlin

#endif

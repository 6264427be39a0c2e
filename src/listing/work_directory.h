#ifndef VEXLIN_LISTING_WORK_DIRECTORY_H
#define VEXLIN_LISTING_WORK_DIRECTORY_H

#include "app/run_context.h"

namespace vexlin {

/// Takes the data path's lock (so runs on one BBS follow each other), then removes a left-over
/// work directory and makes it anew; kind 97 when it cannot be made, and when anything but a
/// real directory stands at its name (which is then left alone). makeCurrent is the "/U"
/// form, which on DOS also entered the directory; here it only checks that it can be entered.
void prepareWorkDirectory(RunContext& context, bool makeCurrent);

} // namespace vexlin

#endif

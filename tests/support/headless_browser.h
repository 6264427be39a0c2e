#ifndef VEXLIN_TESTS_SUPPORT_HEADLESS_BROWSER_H
#define VEXLIN_TESTS_SUPPORT_HEADLESS_BROWSER_H

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {

/// The browser program of Debian's chromium package, run as itself rather than through the
/// package's shell launcher.
inline const std::string chromiumProgram = "/usr/lib/chromium/chromium";

/// True when chromiumProgram is installed; the browser tests skip by name without it.
bool haveChromium();

/// Runs Chromium headless on the page at url with the mode arguments (a window size and a
/// screenshot, or the document), a new empty profile and home in work, sRGB colours, no
/// scrollbars, nothing it may fetch on its own, and a time limit of 90 seconds.
ProgramResult runChromium(const std::vector<std::string>& mode, const std::string& url,
                          const TempDir& work);

} // namespace vexlin

#endif

#include "listing/listing_name.h"

#include <cerrno>

#include "bbs/bbs_paths.h"
#include "run/run_end.h"
#include "text/ascii_case.h"

namespace vexlin {

std::string listingFilePath(const RunContext& context) {
    return listingFilePathOf(context.system, context.config.outputName(), context.argument(2));
}

std::string shownListingName(const RunContext& context) {
    return upperCased(context.config.outputName()) + "." + context.argument(2);
}

std::string listingStagingPath(const RunContext& context) {
    return listingStagingPathOf(context.system, context.argument(2));
}

void requireConfigured(const RunContext& context) {
    if (context.config.outputName().empty()) {
        endRun(ErrorKind::NotConfigured, context.platform.programFile.path() +
                                             " has no settings yet: run vexlin SETUP in the "
                                             "BBS's main directory");
    }
}

std::string appendFailureDetail(RunContext& context, const SystemError& error) {
    std::string detail = absoluteHostPath(context.platform.fileSystem, listingFilePath(context)) +
                         ": " + error.text();
    if (error.number == ENOENT) {
        detail += "; run vexlin /A " + context.argument(2) + " first";
    }
    return detail;
}

} // namespace vexlin

#include "each_command.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlin {

int runEach(AreasSetup& setup, const AreasOptions& options, Supervisor& supervisor) {
    std::vector<std::string> failures;
    const auto areaCount = static_cast<std::int64_t>(setup.bbs.areas.size());
    std::int64_t number = 1;
    for (; number <= areaCount; ++number) {
        supervisor.drain();
        if (supervisor.stopSignal() != 0) {
            break;
        }
        std::vector<std::string> arguments;
        if (options.createMissing && !listingExists(setup, number)) {
            arguments = {"/A", std::to_string(number)};
        } else {
            arguments = {options.eachKeyword, std::to_string(number)};
            if (options.eachArgument) {
                arguments.push_back(*options.eachArgument);
            }
        }
        const ChildEnd end = supervisor.runChild(setup.vexlinProgram, arguments);
        const std::string line =
            areaLabel(number, setup.bbs.areas[static_cast<std::size_t>(number - 1)]) + ": " +
            runOutcome(arguments, end, supervisor);
        writeLine(line);
        if (!succeeded(end)) {
            failures.push_back(line);
        }
    }
    for (const std::string& failure : failures) {
        writeError(failure);
    }
    if (supervisor.stopSignal() != 0) {
        const std::int64_t notRun = areaCount - number + 1;
        writeError("stopped by " + supervisor.signalName(supervisor.stopSignal()) + "; " +
                   std::to_string(notRun) + (notRun == 1 ? " area" : " areas") + " not run");
        return 128 + supervisor.stopSignal();
    }
    if (!failures.empty()) {
        writeError(std::to_string(failures.size()) + " of " + std::to_string(areaCount) +
                   (areaCount == 1 ? " area" : " areas") + " failed");
        return 1;
    }
    return 0;
}

} // namespace vexlin

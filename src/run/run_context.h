#ifndef VEXLIN_RUN_RUN_CONTEXT_H
#define VEXLIN_RUN_RUN_CONTEXT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bbs/records.h"
#include "platform/platform.h"
#include "settings/config_block.h"

namespace vexlin {

/// Everything one run owns: the platform services, the command line, the record buffers, the
/// open files and the flags. Start-up makes one and hands it to the command; tests make their own.
struct RunContext {
    RunContext(Platform& platformServices, ConfigBlock& settings)
        : platform(platformServices), config(settings) {}

    Platform& platform;
    /// The settings; the program's own block in a real run.
    ConfigBlock& config;
    /// The words of the command line; arguments[0] is the command keyword.
    std::vector<std::string> arguments;

    BbsSystemRecord system{};
    FileAreaRecord area{};
    FileEntryRecord entry{};
    ExtendedDescRecord extended{};

    std::unique_ptr<RecordFile> extendedFile;
    std::unique_ptr<RecordFile> fbasesFile;
    std::unique_ptr<RecordFile> dirFile;
    /// The listing being written or appended to.
    std::unique_ptr<OutputFile> listing;
    /// Held from before the work directory is prepared to the end of the run.
    std::unique_ptr<DirectoryLock> dataLock;
    /// The work directory this run made, registered as a temporary until it is removed.
    std::unique_ptr<Temporary> workDirectory;

    /// The area number read from argument 2.
    std::int32_t areaNumber = 0;
    /// The listing name as the screen shows it ("LIST.3"); also used in the append error.
    std::string shownListingName;
    /// Set by the updates when they append an entry.
    bool listingDirty = false;
    /// The host path of the external header file when the listing got only its first part (the
    /// file is longer than the header limit), for the note at the end of the command; empty
    /// when the header was copied whole or not used.
    std::string cutHeaderFile;

    /// The argument count, the command word included.
    std::size_t argumentCount() const { return arguments.size(); }
    /// Argument n (counted from 1); empty when there is none.
    std::string argument(std::size_t n) const {
        return n >= 1 && n <= arguments.size() ? arguments[n - 1] : std::string();
    }
};

} // namespace vexlin

#endif

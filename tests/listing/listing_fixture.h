#ifndef VEXLIN_TESTS_LISTING_LISTING_FIXTURE_H
#define VEXLIN_TESTS_LISTING_LISTING_FIXTURE_H

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing/memory_output.h"
#include "platform/posix/posix_process_runner.h"
#include "run/run_context.h"
#include "settings/config_block.h"
#include "support/bbs_writer.h"
#include "support/fakes.h"
#include "support/program_copy.h"
#include "support/temp_dir.h"

namespace vexlin {

/// A process runner that hands each start to the fake or to the real runner, as the test
/// chooses.
class SwitchedRunner : public ProcessRunner {
public:
    SwitchedRunner(ProcessRunner& fakeRunner, ProcessRunner& realRunner)
        : fake(fakeRunner), real(realRunner) {}
    /// Runs through the chosen runner.
    ChildOutcome run(const std::vector<std::string>& arguments, std::string_view workingDirectory,
                     const ChildLimits& limits) override {
        return (useReal ? real : fake).run(arguments, workingDirectory, limits);
    }
    /// True: real programs run; false: the fake records the start.
    bool useReal = false;

private:
    ProcessRunner& fake;
    ProcessRunner& real;
};

/// A run context over a fake screen and the real file system, with a data folder holding the
/// prepared work directory, an area folder for archives, the configuration ConfigBytes
/// configured() (colour item n is "0n") and the listing collected in memory.
class ListingFixture : public testing::Test {
protected:
    ListingFixture() {
        const std::string configBytes = ConfigBytes::configured().bytes();
        std::copy(configBytes.begin(), configBytes.end(), config.bytes.begin());
        std::filesystem::create_directories(workDir());
        std::filesystem::create_directories(filesDir());
        context.system = SystemBytes().dataPath(dataDir() + "/").record();
        context.area = AreaBytes().name("Test Area").filePath(filesDir() + "/").record();
        startListing();
    }

    /// The data folder, without a trailing "/".
    std::string dataDir() const { return dir.file("DATA"); }
    /// The work directory under the data folder.
    std::string workDir() const { return dir.file("DATA/VX.$$$"); }
    /// The area's file folder, without a trailing "/".
    std::string filesDir() const { return dir.file("FILES"); }

    /// Starts a new, empty listing in memory.
    void startListing() {
        auto output = std::make_unique<MemoryOutput>();
        listing = output.get();
        context.listing = std::move(output);
    }
    /// What was written to the listing so far.
    const std::string& listingText() const { return listing->contents(); }

    TempDir dir;
    FakePlatform fake;
    PosixProcessRunner realRunner;
    SwitchedRunner runner{fake.processRunner, realRunner};
    Platform platform{fake.console,      fake.timing, fake.clock,
                      fake.fileSystem(), runner,      fake.programFile};
    ConfigBlock config;
    RunContext context{platform, config};
    MemoryOutput* listing = nullptr;
};

/// 31 blanks: what stands in front of every continuation line's colour switch.
inline const std::string continuationIndent(31, ' ');

} // namespace vexlin

#endif

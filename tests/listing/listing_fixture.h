#ifndef VEXLIN_TESTS_LISTING_LISTING_FIXTURE_H
#define VEXLIN_TESTS_LISTING_LISTING_FIXTURE_H

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "listing/memory_output.h"
#include "platform/posix/posix_process_runner.h"
#include "run/run_context.h"
#include "settings/config_block.h"
#include "support/bbs_writer.h"
#include "support/fakes.h"
#include "support/memory_file_system.h"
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

/// The fixture's folder on the host: a temporary folder, with the POSIX file system.
struct HostFolder {
    /// The folder, without a trailing "/".
    std::string root() const { return dir.path(); }
    /// Makes the folder path with its parents.
    void makeFolder(const std::string& path) { std::filesystem::create_directories(path); }

    TempDir dir;
    FakePlatform fake;
};

/// The fixture's folder in the memory file system, /bbs.
struct MemoryFolder {
    /// The folder, without a trailing "/".
    std::string root() const { return "/bbs"; }
    /// Makes the folder path with its parents.
    void makeFolder(const std::string& path) { files.makeDirectories(path); }

    MemoryFileSystem files;
    FakePlatform fake{files};
};

/// A run context over a fake screen and the file system of Folder, with a data folder holding
/// the prepared work directory, an area folder for archives, the configuration ConfigBytes
/// configured() (colour item n is "0n") and the listing collected in memory.
template <typename Folder> class ListingFixtureOn : public testing::Test, protected Folder {
protected:
    ListingFixtureOn() {
        const std::string configBytes = ConfigBytes::configured().bytes();
        std::copy(configBytes.begin(), configBytes.end(), config.bytes.begin());
        this->makeFolder(workDir());
        this->makeFolder(filesDir());
        context.system = SystemBytes().dataPath(dataDir() + "/").record();
        context.area = AreaBytes().name("Test Area").filePath(filesDir() + "/").record();
        startListing();
    }

    /// The host path of name (which may contain "/") in the fixture's folder.
    std::string file(std::string_view name) const { return this->root() + "/" + std::string(name); }
    /// The data folder, without a trailing "/".
    std::string dataDir() const { return file("DATA"); }
    /// The work directory under the data folder.
    std::string workDir() const { return file("DATA/VX.$$$"); }
    /// The area's file folder, without a trailing "/".
    std::string filesDir() const { return file("FILES"); }

    /// Starts a new, empty listing in memory.
    void startListing() {
        auto output = std::make_unique<MemoryOutput>();
        listing = output.get();
        context.listing = std::move(output);
    }
    /// What was written to the listing so far.
    const std::string& listingText() const { return listing->contents(); }

    PosixProcessRunner realRunner;
    SwitchedRunner runner{this->fake.processRunner, realRunner};
    Platform platform{
        this->fake.console,    this->fake.timing, this->fake.clock, this->fake.fileSystem(), runner,
        this->fake.programFile};
    ConfigBlock config;
    RunContext context{platform, config};
    MemoryOutput* listing = nullptr;
};

/// The listing fixture on a temporary folder of the host, for what needs real files: archives
/// that outside tools read, links and folders the host makes.
using ListingFixture = ListingFixtureOn<HostFolder>;

/// The listing fixture in the memory file system, for what needs only the files' bytes.
using MemoryListingFixture = ListingFixtureOn<MemoryFolder>;

/// 31 blanks: what stands in front of every continuation line's colour switch.
inline const std::string continuationIndent(31, ' ');

} // namespace vexlin

#endif

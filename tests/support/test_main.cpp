// The entry point of the test program: GoogleTest's, with the failures of the fixture writers
// reported as failures of the test that is running. The programs the tests run keep their
// caches in a folder of the test program's own, never in the home folder of the user who runs
// the tests.

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "support/fixture_failure.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vexlin::setFixtureFailureHandler([](std::string_view message) { ADD_FAILURE() << message; });
    const vexlin::TempDir cacheHome;
    setenv("XDG_CACHE_HOME", cacheHome.path().c_str(), 1);
    return RUN_ALL_TESTS();
}

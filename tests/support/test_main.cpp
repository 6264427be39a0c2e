// The entry point of the test program: GoogleTest's, with the failures of the fixture writers
// reported as failures of the test that is running.

#include <string_view>

#include <gtest/gtest.h>

#include "support/fixture_failure.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vexlin::setFixtureFailureHandler([](std::string_view message) { ADD_FAILURE() << message; });
    return RUN_ALL_TESTS();
}

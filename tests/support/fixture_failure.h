#ifndef VEXLIN_TESTS_SUPPORT_FIXTURE_FAILURE_H
#define VEXLIN_TESTS_SUPPORT_FIXTURE_FAILURE_H

#include <string_view>

namespace vexlin {

// The fixture writers (BBS records, archives, files and folders) are shared by the tests and by
// the sample BBS generator, so they report a mistake in a fixture, or a file they could not
// write, through one handler rather than through GoogleTest: the test program hooks the handler
// into GoogleTest, and any other program gets the message on standard error.

/// What is called with the message of each fixture failure.
using FixtureFailureHandler = void (*)(std::string_view message);

/// Makes handler receive the failures reported from now on; null brings back the default, which
/// writes each message on standard error.
void setFixtureFailureHandler(FixtureFailureHandler handler);

/// Counts a failure and hands its message to the handler.
void reportFixtureFailure(std::string_view message);

/// How many failures were reported in this process.
int fixtureFailureCount();

} // namespace vexlin

#endif

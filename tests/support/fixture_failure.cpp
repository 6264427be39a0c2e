#include "support/fixture_failure.h"

#include <iostream>

namespace vexlin {

namespace {

/// Writes the message on standard error.
void writeToStandardError(std::string_view message) {
    std::cerr << "fixture: " << message << "\n";
}

FixtureFailureHandler currentHandler = writeToStandardError;
int failureCount = 0;

} // namespace

void setFixtureFailureHandler(FixtureFailureHandler handler) {
    currentHandler = handler != nullptr ? handler : writeToStandardError;
}

void reportFixtureFailure(std::string_view message) {
    ++failureCount;
    currentHandler(message);
}

int fixtureFailureCount() {
    return failureCount;
}

} // namespace vexlin

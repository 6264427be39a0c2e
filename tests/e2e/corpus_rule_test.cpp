// The rule for tests that read the shared corpus of real archives: without it they are skipped
// and say so by name, unless the corpus is required (the project's CI), when they fail. The
// test binary itself is run with a corpus folder that does not exist.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

TEST(CorpusRule, AMissingCorpusSkipsByNameOrFailsWhenRequired) {
    const std::string self = "/proc/self/exe";
    const std::string test = "ArjReaderAgainstArj.ArchivesOfTheSharedCorpus";
    const TempDir dir;
    const std::vector<std::string> args = {"--gtest_filter=" + test};
    struct Case {
        std::vector<std::string> environment;
        int exitCode;
        std::string shows;
    };
    const Case cases[] = {
        {{"VEXLIN_CORPUS_DIR=" + dir.file("none")}, 0, "[  SKIPPED ] " + test},
        {{"VEXLIN_CORPUS_DIR=" + dir.file("none"), "CI=true"}, 0, "[  SKIPPED ] " + test},
        {{"VEXLIN_CORPUS_DIR=" + dir.file("none"), "VEXLIN_REQUIRE_CORPUS=1"},
         1,
         "[  FAILED  ] " + test},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        const ProgramResult result = runProgram(self, args, dir.path(), "", c.environment);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.shows), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(dir.file("none")), std::string::npos) << result.output;
    }
}

} // namespace
} // namespace vexlin

#include "app/startup.h"

#include <gtest/gtest.h>

namespace vexlin {
namespace {

TEST(CommandWord, CutsAfterEightAndUpperCasesOnlyAsciiLetters) {
    struct Case {
        std::string argument;
        std::string word;
    };
    const Case cases[] = {
        {"/a", "/A"},   {"setup", "SETUP"},         {"SeTuP", "SETUP"},
        {"/nd", "/ND"}, {"abcdefghij", "ABCDEFGH"}, {"/a\xe4", "/A\xe4"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(commandWord(c.argument), c.word);
    }
}

TEST(DispatchCommand, KeywordAndArgumentCountMustBothMatch) {
    // What runs for each row is checked by the end-to-end tests; here, which row is found.
    struct Case {
        std::size_t count;
        std::string keyword;
        bool found;
    };
    const Case cases[] = {
        {2, "/A", true},    {3, "/U", true},   {3, "/N", true},     {3, "/ND", true},
        {2, "/NT", true},   {2, "/NS", true},  {1, "SETUP", true},  {2, "/SYNC", true},
        {3, "/SYNC", true}, {1, "/A", false},  {3, "/A", false},    {2, "/U", false},
        {3, "/NT", false},  {2, "/ND", false}, {2, "SETUP", false}, {2, "/AX", false},
        {2, "A", false},    {4, "/A", false},  {2, "/a", false},    {1, "/SYNC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.keyword);
        const CommandRow* row = findCommand(vexlinCommands(), c.count, c.keyword);
        ASSERT_EQ(row != nullptr, c.found);
        if (row != nullptr) {
            EXPECT_EQ(row->keyword, c.keyword);
            EXPECT_EQ(row->argumentCount, c.count);
            EXPECT_NE(row->run, nullptr);
        }
    }
}

TEST(CommandLineWords, SplitsOnControlCharactersAndBlanksWithoutQuoting) {
    const char* const argv[] = {"vexlin", "/U", "3 foo.zip", "\"a", "b\"", "x\ty", "", "  "};
    const std::vector<std::string> expected = {"/U", "3", "foo.zip", "\"a", "b\"", "x", "y"};
    EXPECT_EQ(commandLineWords(8, argv), expected);
}

} // namespace
} // namespace vexlin

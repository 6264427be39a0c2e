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
    struct Case {
        std::size_t count;
        std::string keyword;
        Command command;
    };
    const Case cases[] = {
        {2, "/A", Command::CreateListing},  {3, "/U", Command::AddOneFile},
        {3, "/N", Command::SinceGivenDate}, {3, "/ND", Command::DaysBack},
        {2, "/NT", Command::SinceToday},    {2, "/NS", Command::SinceListingStamp},
        {1, "SETUP", Command::Setup},       {1, "/A", Command::SyntaxError},
        {3, "/A", Command::SyntaxError},    {2, "/U", Command::SyntaxError},
        {3, "/NT", Command::SyntaxError},   {2, "/ND", Command::SyntaxError},
        {2, "SETUP", Command::SyntaxError}, {2, "/AX", Command::SyntaxError},
        {2, "A", Command::SyntaxError},     {4, "/A", Command::SyntaxError},
        {2, "/a", Command::SyntaxError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.keyword);
        EXPECT_EQ(dispatchCommand(c.count, c.keyword), c.command);
    }
}

TEST(CommandLineWords, SplitsOnControlCharactersAndBlanksWithoutQuoting) {
    const char* const argv[] = {"vexlin", "/U", "3 foo.zip", "\"a", "b\"", "x\ty", "", "  "};
    const std::vector<std::string> expected = {"/U", "3", "foo.zip", "\"a", "b\"", "x", "y"};
    EXPECT_EQ(commandLineWords(8, argv), expected);
}

} // namespace
} // namespace vexlin

/*
 * Runs a table of command lines through splitCommandLine and compares the whole argument list each
 * time, so a missing, extra or wrongly joined argument fails the row. A flag in each row says
 * whether the first argument is read as a program path, which follows simpler rules for
 * backslashes than the arguments after it.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CommandLineTest, SplitsByTheWindowsRules)
{
    using Args = std::vector<std::string>;
    struct Case {
        const char* why;
        const char* line;
        bool firstIsProgram;
        Args expected;
    };
    // Backslashes count only in front of a quote, where each pair gives one: three and a quote
    // leave one backslash and a literal quote. In a program path they do not escape, so
    // "C:\tools\" ends at its second quote and x is an argument of its own.
    const Case cases[] = {
        { "blanks separate, runs of them too", " a\t b  c ", false, { "a", "b", "c" } },
        { "quotes group and are dropped", R"("a b" c"d e"f)", false, { "a b", "cd ef" } },
        { "an empty quoted argument is kept", R"(a "" b)", false, { "a", "", "b" } },
        { "two quotes inside quotes are one quote", R"("say ""hi""")", false, { "say \"hi\"" } },
        { "backslash quote is a literal quote", R"(a\"b)", false, { "a\"b" } },
        { "two backslashes and a quote: one backslash, quote groups", R"("a\\" b)", false, { "a\\", "b" } },
        { "three backslashes and a quote: one backslash and a quote", R"(a\\\"b)", false, { "a\\\"b" } },
        { "backslashes elsewhere are literal", R"(C:\dir\file a\\b)", false, { "C:\\dir\\file", "a\\\\b" } },
        { "an unclosed quote runs to the end", R"(a "b c)", false, { "a", "b c" } },
        { "nothing but blanks", "  \t ", false, {} },
        { "shell characters are plain text", "$HOME;ls|x `y` >z", false, { "$HOME;ls|x", "`y`", ">z" } },
        { "the program path keeps its backslashes before a quote", R"("C:\tools\" x)", true,
          { "C:\\tools\\", "x" } },
        { "a quoted program path with blanks", R"("/opt/my tool/run" -v "a b")", true,
          { "/opt/my tool/run", "-v", "a b" } },
        { "an unquoted program path ends at a blank", R"(/bin/prog a\"b)", true, { "/bin/prog", "a\"b" } },
        { "a program alone", "prog", true, { "prog" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(splitCommandLine(c.line, c.firstIsProgram), c.expected);
    }
}

} // namespace
} // namespace quorvel

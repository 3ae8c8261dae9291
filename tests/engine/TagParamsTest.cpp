/*
 * Checks how CTagParams turns a script block's text parameters, or the defaults of an optional
 * table, into numbers, flags and text, including what it gives for absent or malformed values.
 */
#include "engine/tags/TagParams.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A null default keeps the key listed but valueless: has("se") is false and its text is empty,
// just as for a key the table lacks.
const CTagParam TABLE[] = {
    { "stack", "1" },
    { "time", "250" },
    { "se", nullptr },
};

TEST(TagParams, AbsentKeysReadTheirTableDefaultOrNothing)
{
    CScriptBlock block(CInternedText("t"), CParamMap { { "n", " -12px" }, { "flag", "00" }, { "off", "0" } }, 1);
    CTagParams params(block, TABLE);
    EXPECT_EQ(params.number("time"), 250);
    EXPECT_TRUE(params.flag("stack"));
    EXPECT_FALSE(params.has("se"));
    EXPECT_EQ(params.text("se"), "");
    EXPECT_EQ(params.text("other"), "") << "keys outside the table read as the empty text";
    EXPECT_TRUE(params.flag("other")) << "an absent flag without a default is true";
    EXPECT_EQ(params.number("n"), -12) << "leading space, sign, digits up to the first other character";
    EXPECT_TRUE(params.flag("flag")) << "only the exact text 0 is false";
    EXPECT_FALSE(params.flag("off"));
}

TEST(TagParams, NumbersAreThirtyTwoBitAtoi)
{
    // Values beyond the 32-bit range clamp instead of wrapping, so 99999999999 reads as
    // 2147483647. Text without leading digits reads as 0.
    const std::pair<const char*, int32_t> cases[] = {
        { "abc", 0 }, { "", 0 }, { "+7", 7 }, { "2147483647", 2147483647 }, { "99999999999", 2147483647 },
        { "-99999999999", INT32_MIN },
    };
    for (const auto& [text, expected] : cases) {
        CScriptBlock block(CInternedText("t"), CParamMap("n", text), 1);
        EXPECT_EQ(CTagParams(block).number("n"), expected) << text;
    }
}

} // namespace
} // namespace quorvel

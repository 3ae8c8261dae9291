/*
 * Checks the 32-bit text parsers and formatInt() against values worked out by hand. A table sends
 * each text through the unsigned and the signed parser with the same base, since the two part ways
 * on overflow and on minus signs.
 */
#include "core/Number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace quorvel {
namespace {

TEST(Number, ParsesLikeThe32BitCLibrary)
{
    struct Case {
        const char* text;
        int base;
        uint32_t unsignedValue;
        int32_t signedValue;
        // Leading spaces, the sign and digits past an overflow are counted; without a digit the
        // count is 0, so "-" uses nothing.
        size_t used; // bytes consumed
        const char* why;
    };
    // Unsigned negation wraps: "-2147483649" gives 2^32 - 2147483649 = 0x7FFFFFFF, whereas the
    // signed parser clamps the same text to INT32_MIN.
    const Case cases[] = {
        { "123", 10, 123, 123, 3, "plain decimal" },
        { " \t\v+42x", 10, 42, 42, 6, "C-locale spaces and a plus sign" },
        { "-5", 10, 0xFFFFFFFBu, -5, 2, "strtoul negates modulo 2^32" },
        { "4294967295", 10, 0xFFFFFFFFu, INT32_MAX, 10, "largest unsigned; strtol clamps" },
        { "4294967296", 10, 0xFFFFFFFFu, INT32_MAX, 10, "past 32 bits saturates" },
        { "99999999999999999999999", 10, 0xFFFFFFFFu, INT32_MAX, 23, "very long digit runs still saturate" },
        { "-4294967295", 10, 1u, INT32_MIN, 11, "strtoul negates an in-range magnitude" },
        { "-4294967296", 10, 0xFFFFFFFFu, INT32_MIN, 11, "out-of-range negative saturates, unnegated" },
        { "2147483648", 10, 0x80000000u, INT32_MAX, 10, "one past INT_MAX" },
        { "-2147483648", 10, 0x80000000u, INT32_MIN, 11, "INT_MIN exactly" },
        { "-2147483649", 10, 0x7FFFFFFFu, INT32_MIN, 11, "below INT_MIN" },
        { "0x1F", 16, 31, 31, 4, "hex prefix" },
        { "0XfFg", 16, 255, 255, 4, "hex stops at the first non-digit" },
        { "0xg", 16, 0, 0, 1, "a prefix without digits reads the 0 only" },
        { "0x1F", 10, 0, 0, 1, "decimal stops at x" },
        { "010", 0, 8, 8, 3, "base 0 reads octal" },
        { "abc", 10, 0, 0, 0, "no digits" },
        { "", 10, 0, 0, 0, "empty" },
        { "-", 10, 0, 0, 0, "a sign alone is no number" },
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(parseUnsigned32(c.text, c.base, &end), c.unsignedValue) << c.why;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.why;
        // The end pointer may be left out.
        EXPECT_EQ(parseSigned32(c.text, c.base), c.signedValue) << c.why;
    }
}

TEST(Number, FormatsDecimal)
{
    EXPECT_EQ(formatInt(0), "0");
    EXPECT_EQ(formatInt(-5), "-5");
    // INT_MIN has no positive counterpart in an int, so negating it first would overflow.
    EXPECT_EQ(formatInt(INT_MIN), "-2147483648");
    EXPECT_EQ(formatInt(INT_MAX), "2147483647");
}

} // namespace
} // namespace quorvel

/*
 * Checks the two faces of a CVariant, text and integer, and the conversion between them. Reading a
 * text as a number and judging whether it is numeric follow separate rules, so the table gives
 * both answers for each text. The second test alternates sets and reads, because a stale cached
 * conversion can only show after a read has filled the cache.
 */
#include "core/Variant.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorvel {
namespace {

TEST(Variant, TextConvertsToNumber)
{
    struct Case {
        const char* text;
        int value;
        bool numeric;
        const char* why;
    };
    // The value is kept in 32 bits: 2147483648 is 0x80000000, which is INT_MIN. For 4294967296
    // plain wrapping would give 0, so the expected -1 tells saturation from wrapping.
    const Case cases[] = {
        { "42", 42, true, "decimal" },
        { "-5", -5, true, "negative" },
        { "05", 5, true, "leading zero" },
        { "0x1F", 31, true, "hex prefix" },
        { "0XfF", 255, true, "upper-case prefix, mixed digits" },
        { "4294967295", -1, true, "unsigned 32-bit maximum reads as -1" },
        { "4294967296", -1, true, "beyond 32 bits saturates to -1" },
        { "2147483648", INT_MIN, true, "wraps into the sign bit" },
        { "", 0, false, "empty text" },
        { "-", 0, true, "a lone minus counts as numeric" },
        { "0x", 0, true, "a lone prefix counts as numeric" },
        { "0x1g", 1, false, "non-hex digit after the prefix" },
        { "12abc", 12, false, "digits then letters" },
        { "abc", 0, false, "no digits" },
        { " 12", 12, false, "leading space is skipped by the conversion only" },
        { "+7", 7, false, "a plus sign is not numeric" },
        { "-0x5", 0, false, "the prefix counts only at the start" },
    };
    for (const Case& c : cases) {
        CVariant v;
        v.setString(c.text);
        EXPECT_EQ(v.getInt(), c.value) << c.why;
        EXPECT_EQ(v.isNumeric(), c.numeric) << c.why;
        // Asked after getInt, so converting must neither change the kind nor rewrite the text:
        // "05" stays "05".
        EXPECT_TRUE(v.isString()) << c.why;
        EXPECT_EQ(v.getString(), c.text) << c.why;
    }
}

TEST(Variant, SetsReplaceTheCachedForm)
{
    CVariant v;
    v.setInt(-12);
    EXPECT_EQ(v.getString(), "-12");
    EXPECT_FALSE(v.isString());
    EXPECT_TRUE(v.isNumeric());
    v.setString("7");
    // This read matters: it caches 7, which the next setString has to drop.
    EXPECT_EQ(v.getInt(), 7);
    v.setString("8");
    EXPECT_EQ(v.getInt(), 8) << "the cached integer is dropped by the next set";
    // INT_MIN has no positive counterpart in an int, so a conversion that negates first would
    // overflow here.
    v.setInt(INT_MIN);
    EXPECT_EQ(v.getString(), "-2147483648");

    CVariant text;
    text.setString("05");
    EXPECT_TRUE(text.equals(5));
    text.setString("5x");
    EXPECT_FALSE(text.equals(5)) << "equals needs a numeric text";
}

} // namespace
} // namespace quorvel

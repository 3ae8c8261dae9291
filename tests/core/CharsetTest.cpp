/*
 * Checks how many bytes a character takes, judged from its first byte and the charset alone. The
 * rows sit mostly at the edges of the lead-byte ranges, where a wrong comparison would show.
 */
#include "core/Charset.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CharLength, LeadByteRulePerCharset)
{
    struct Case {
        unsigned char byte;
        int charset;
        int expected;
        const char* why;
    };
    // In UTF-8 the answer is the number of leading one bits, or 1 when there are fewer than two:
    // E3 is 11100011 and gives 3, 80 is 10000000 and gives 1. The result can reach 8 and says
    // nothing about the bytes that follow, so it may point past the end of a short text.
    const Case cases[] = {
        { 'a', CHARSET_SHIFT_JIS, 1, "ASCII is one byte" },
        { 0x80, CHARSET_SHIFT_JIS, 1, "0x80 is no lead byte" },
        { 0x81, CHARSET_SHIFT_JIS, 2, "first lead byte of the low range" },
        { 0x9F, CHARSET_SHIFT_JIS, 2, "last lead byte of the low range" },
        { 0xA0, CHARSET_SHIFT_JIS, 1, "gap between the ranges" },
        { 0xB1, CHARSET_SHIFT_JIS, 1, "half-width katakana is one byte" },
        { 0xE0, CHARSET_SHIFT_JIS, 2, "first lead byte of the high range" },
        { 0xFC, CHARSET_SHIFT_JIS, 2, "last lead byte of the high range" },
        { 0xFD, CHARSET_SHIFT_JIS, 1, "past the high range" },
        { 0x8E, CHARSET_EUC_JP, 2, "half-width kana prefix" },
        { 0x8F, CHARSET_EUC_JP, 1, "three-byte prefix is taken as one byte" },
        { 0xA1, CHARSET_EUC_JP, 2, "first JIS X 0208 lead byte" },
        { 0xF4, CHARSET_EUC_JP, 2, "last lead byte" },
        { 0xF5, CHARSET_EUC_JP, 1, "past the lead range" },
        { 0x7F, CHARSET_UTF_8, 1, "ASCII" },
        { 0x80, CHARSET_UTF_8, 1, "stray continuation byte" },
        { 0xC3, CHARSET_UTF_8, 2, "two-byte sequence" },
        { 0xE3, CHARSET_UTF_8, 3, "three-byte sequence" },
        { 0xF0, CHARSET_UTF_8, 4, "four-byte sequence" },
        { 0xFC, CHARSET_UTF_8, 6, "six-byte form" },
        { 0xFE, CHARSET_UTF_8, 7, "seven ones" },
        { 0xFF, CHARSET_UTF_8, 8, "eight ones" },
        { 0x81, 7, 1, "an unknown charset is single-byte" },
    };
    // The byte is cast to int because a stream would print an unsigned char as a character.
    for (const Case& c : cases)
        EXPECT_EQ(charLength(c.byte, c.charset), c.expected) << c.why << " (byte 0x" << std::hex << int(c.byte) << ")";
}

} // namespace
} // namespace quorvel

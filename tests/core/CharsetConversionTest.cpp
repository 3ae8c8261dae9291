// Conversions between code page 932, EUC-JP, UTF-8 and UTF-16.
#include "core/Charset.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Each row gives one text in three encodings, and the loop runs the six direct conversions as well
// as convertCharset both ways. A mapping that is right in one direction only therefore still
// fails.
TEST(CharsetConversion, KnownTextsInEveryDirection)
{
    struct Case {
        std::string sjis, utf8;
        std::u16string utf16;
        const char* why;
    };
    // A row must survive the trip both ways. Codes that decode to a character normally written
    // with another code do not fit here and are checked after the loop.
    const Case cases[] = {
        { "", "", u"", "empty text" },
        { "abc\\~", "abc\\~", u"abc\\~", "0x5C and 0x7E stay backslash and tilde" },
        { "\x82\xA0\x8A\xBF\x8E\x9A", "\xE3\x81\x82\xE6\xBC\xA2\xE5\xAD\x97", u"\u3042\u6F22\u5B57", "kana and kanji" },
        { "\x95\x5C\x83\x40\x81\x5B\x83\x5D", "\xE8\xA1\xA8\xE3\x82\xA1\xE3\x83\xBC\xE3\x82\xBE",
          u"\u8868\u30A1\u30FC\u30BE", "trail bytes equal to syntax bytes" },
        { "\xB1", "\xEF\xBD\xB1", u"\uFF71", "half-width katakana" },
        { "\x87\x40\xFA\x5C", "\xE2\x91\xA0\xE7\xBA\x8A", u"\u2460\u7E8A", "NEC and IBM extension characters" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sjisToUtf8(c.sjis), c.utf8) << c.why;
        EXPECT_EQ(utf8ToSjis(c.utf8), c.sjis) << c.why;
        EXPECT_EQ(sjisToUtf16(c.sjis), c.utf16) << c.why;
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.why;
        EXPECT_EQ(utf16ToSjis(c.utf16), c.sjis) << c.why;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.why;
        EXPECT_EQ(convertCharset(c.sjis, CHARSET_SHIFT_JIS, CHARSET_UTF_8), c.utf8) << c.why;
        EXPECT_EQ(convertCharset(c.utf8, CHARSET_UTF_8, CHARSET_SHIFT_JIS), c.sjis) << c.why;
    }
    // The NEC selection of IBM kanji reads as the same character but is written in the IBM row.
    EXPECT_EQ(sjisToUtf8("\xED\x40"), "\xE7\xBA\x8A");
    // ED 40 and FA 5C both decode to U+7E8A, so the way back has to pick one: a text holding ED 40
    // comes back with different bytes but the same meaning.
    EXPECT_EQ(utf8ToSjis("\xE7\xBA\x8A"), "\xFA\x5C");
}

// A bad sequence costs one question mark, and reading goes on at the first byte that was not part
// of it. In 81 20 the 20 is below the trail range that starts at 40, so only 81 is replaced and
// the space is read again as itself.
TEST(CharsetConversion, UnconvertibleBytesBecomeQuestionMarksAndTheRestIsKept)
{
    struct Case {
        std::string input;
        int from, to;
        std::string expected;
        const char* why;
    };
    // The first input is split into two literals because a hex escape takes every hex digit that
    // follows: written together, the A would join the 20 and make one oversized escape.
    const Case cases[] = {
        { "\x81\x20" "A", CHARSET_SHIFT_JIS, CHARSET_UTF_8, "? A", "bad trail byte: only the lead is lost" },
        { "\x85\x40x", CHARSET_SHIFT_JIS, CHARSET_UTF_8, "?x", "well-formed but unassigned code is one mark" },
        { "a\x82", CHARSET_SHIFT_JIS, CHARSET_UTF_8, "a?", "lead byte as the last byte" },
        { "a\xF0\x9F\x98\x80z", CHARSET_UTF_8, CHARSET_SHIFT_JIS, "a?z", "a character CP932 lacks is one mark" },
        { "\xC3\x28z", CHARSET_UTF_8, CHARSET_SHIFT_JIS, "?(z", "broken sequence: the next byte is read again" },
        { "a\xE3\x81", CHARSET_UTF_8, CHARSET_SHIFT_JIS, "a?", "UTF-8 cut off at the end" },
        { "\xFF\xFEok", CHARSET_UTF_8, CHARSET_SHIFT_JIS, "??ok", "bytes that never occur in UTF-8" },
        { "\xA4\xA2\x8E\xB1\x8F\xB0\xA1", CHARSET_EUC_JP, CHARSET_UTF_8, "\xE3\x81\x82\xEF\xBD\xB1\xE4\xB8\x82",
          "EUC-JP kana, half-width kana and a JIS X 0212 kanji" },
        { "\x82\xA0\xB1", CHARSET_SHIFT_JIS, CHARSET_EUC_JP, "\xA4\xA2\x8E\xB1", "Shift_JIS to EUC-JP" },
        { "\x82\xA0", CHARSET_SHIFT_JIS, CHARSET_SHIFT_JIS, "\x82\xA0", "same charset: bytes unchanged" },
        { "\x82\xA0", CHARSET_SHIFT_JIS, 7, "\x82\xA0", "unknown charset: bytes unchanged" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertCharset(c.input, c.from, c.to), c.expected) << c.why;

    const std::u16string loneSurrogate = std::u16string(u"a") + char16_t(0xD800) + u"b";
    EXPECT_EQ(utf16ToUtf8(loneSurrogate), "a?b");
    // This character takes two UTF-16 units, a surrogate pair, yet it must cost one mark and not
    // two.
    EXPECT_EQ(utf16ToSjis(u"a\U0001F600b"), "a?b");
    EXPECT_EQ(utf8ToUtf16("\xE3\x81\x82\xF0\x9F\x98\x80"), u"\u3042\U0001F600");
    EXPECT_EQ(sjisToUtf16("x\x81"), u"x?");
}

TEST(CharsetConversion, LongTextsAreNeverCut)
{
    // Large enough to need the output buffer grown, with a bad byte in the middle.
    std::string sjis;
    // Each round adds 3 bytes, one half-width katakana and one two-byte kana, and both grow to 3
    // bytes in UTF-8. The output is thus twice as long as the input, and a buffer sized by the
    // input would be too small.
    for (int i = 0; i < 100000; ++i)
        sjis += "\xB1\x82\xA0";
    std::string bad = sjis + "\x81" + "\x20" + sjis;
    std::string utf8 = sjisToUtf8(bad);
    // Two copies of 100000 rounds at 6 bytes make 1200000, and the mark with the space after it
    // adds 2. The first copy ends at 100000 * 6 = 600000, which is where the mark must stand.
    EXPECT_EQ(utf8.size(), 2 * 100000 * 6 + 2u);
    EXPECT_EQ(utf8.substr(600000, 2), "? ");
    EXPECT_EQ(utf8ToSjis(utf8), sjis + "? " + sjis);
}

TEST(CharsetConversion, EveryMappedTwoByteCodeRoundTrips)
{
    // Code page 932 holds 398 codes that repeat a character of another row (NEC row 13 symbols,
    // the NEC selection of IBM kanji, IBM roman numerals); writing picks one row for each.
    int mapped = 0, duplicates = 0;
    // Lead bytes run from 81 to 9F and from E0 to FC; the values between are skipped because they
    // do not start a two-byte code. Trail bytes run from 40 to FC without 7F.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string code { static_cast<char>(lead), static_cast<char>(trail) };
            const std::u16string utf16 = sjisToUtf16(code);
            // The ASCII question mark is itself a one-byte code, so this result cannot be mistaken
            // for a properly mapped two-byte character.
            if (utf16 == u"?")
                continue; // unassigned
            ++mapped;
            // A pair refused for its trail byte would give a mark plus the trail read again, two
            // units, and be caught here.
            ASSERT_EQ(utf16.size(), 1u) << std::hex << lead << ' ' << trail;
            const std::string back = utf16ToSjis(utf16);
            EXPECT_EQ(sjisToUtf16(back), utf16) << std::hex << lead << ' ' << trail;
            EXPECT_EQ(utf8ToSjis(sjisToUtf8(code)), back) << std::hex << lead << ' ' << trail;
            // The meaning was already compared above, so a different code is only counted. ED 40,
            // for example, comes back as FA 5C and adds one duplicate.
            if (back != code) {
                ++duplicates;
                EXPECT_TRUE(lead == 0x87 || lead == 0xED || lead == 0xEE || lead == 0xFA)
                    << std::hex << lead << ' ' << trail;
            }
        }
    }
    EXPECT_GT(mapped, 7000);
    EXPECT_EQ(duplicates, 398);
}

} // namespace
} // namespace quorvel

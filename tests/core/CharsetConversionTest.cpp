// Conversions between code page 932, EUC-JP, UTF-8 and UTF-16.
#include "core/Charset.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CharsetConversion, KnownTextsInEveryDirection)
{
    struct Case {
        std::string sjis, utf8;
        std::u16string utf16;
        const char* why;
    };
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
    EXPECT_EQ(utf8ToSjis("\xE7\xBA\x8A"), "\xFA\x5C");
}

} // namespace
} // namespace quorvel

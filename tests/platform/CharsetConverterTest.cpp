// The iconv-backed converter: stateful targets, byte strings holding UTF-16, appending.
#include "platform/CharsetConverter.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string convert(TextEncoding from, TextEncoding to, const std::string& text)
{
    std::string out;
    // The result tests false on success and true on an error. The size is passed beside the
    // pointer, so a zero byte in the input would not cut it short.
    EXPECT_FALSE(convertEncoding(from, to, text.data(), text.size(), out));
    return out;
}

TEST(CharsetConverter, StatefulTargetAndQuestionMarks)
{
    struct Case {
        TextEncoding from, to;
        std::string input, expected;
        const char* why;
    };
    // In the first row CP932 82 A0 is the kana U+3042, which JIS writes as the two bytes $" after
    // ESC $ B; ESC ( B goes back to ASCII before the z. The last row states its length of 4
    // because the expected bytes hold zeros: a string built from the bare literal would end after
    // the a.
    const Case cases[] = {
        { TextEncoding::CP932, TextEncoding::ISO_2022_JP, "a\x82\xA0z", "a\x1B$B$\"\x1B(Bz", "kana between escapes" },
        { TextEncoding::CP932, TextEncoding::ISO_2022_JP, "\x82\xA0", "\x1B$B$\"\x1B(B",
          "the text ends back in ASCII" },
        { TextEncoding::CP932, TextEncoding::ISO_2022_JP, "\x82\xA0\x85\x40\x82\xA0",
          "\x1B$B$\"\x1B(B?\x1B$B$\"\x1B(B", "a mark is written in ASCII, never inside the kanji set" },
        { TextEncoding::ISO_2022_JP, TextEncoding::UTF_8, "a\x1B$B$\"\x1B(Bz", "a\xE3\x81\x82z", "reading JIS" },
        { TextEncoding::ISO_2022_JP, TextEncoding::UTF_8, "\x80z", "?z", "an 8-bit byte is not JIS" },
        { TextEncoding::CP932, TextEncoding::UTF_16LE, "a\x82", std::string("a\0?\0", 4),
          "UTF-16 into a byte string gets a two-byte mark" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.from, c.to, c.input), c.expected) << c.why;
}

TEST(CharsetConverter, AppendsAndRefusesNarrowTargetsForUtf16Strings)
{
    std::string out = "kept:";
    EXPECT_FALSE(convertEncoding(TextEncoding::UTF_8, TextEncoding::CP932, "\xE3\x81\x82", 3, out));
    EXPECT_EQ(out, "kept:\x82\xA0");

    std::u16string wide = u">";
    EXPECT_FALSE(convertEncoding(TextEncoding::CP932, TextEncoding::UTF_16LE, "\x82\xA0", 2, wide));
    EXPECT_EQ(wide, u">\u3042");
    // The refused call must leave the target as the call before it did, so the same two characters
    // are expected again.
    EXPECT_TRUE(convertEncoding(TextEncoding::CP932, TextEncoding::UTF_8, "a", 1, wide))
        << "a UTF-16 string only takes UTF-16";
    EXPECT_EQ(wide, u">\u3042");
}

} // namespace
} // namespace quorvel

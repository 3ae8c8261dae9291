// The multibyte-aware string helpers and the small encoders of the character-set kit.
#include "core/Charset.h"
#include "core/Sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace quorvel {
namespace {

// A heap copy of exactly the text and its NUL, so that ASan reports any read past the end.
std::unique_ptr<char[]> exactCopy(const std::string& text)
{
    // The extra byte takes the closing NUL, which c_str() guarantees at index size(). Copying by
    // size rather than with strcpy keeps the allocation exact even when the text holds a NUL of
    // its own.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// A lead byte claims its trail byte, so the count depends on the charset as much as on the bytes.
// In the EUC-JP row A4 A2 is one character, 8E B1 the second, and 8F with nothing behind it the
// third.
TEST(CountChars, FollowsTheLeadByteRule)
{
    struct Case {
        std::string text;
        int charset;
        int expected;
        const char* why;
    };
    // A hex escape takes in every hex digit that follows it, so a new row must not put a letter
    // from a to f or a digit straight after one. The z after \x80 is fine because it is no hex
    // digit.
    const Case cases[] = {
        { "", CHARSET_SHIFT_JIS, 0, "empty text" },
        { "a\x82\xA0", CHARSET_SHIFT_JIS, 2, "a and one Shift_JIS character" },
        { "a\x82\xA0", CHARSET_UTF_8, 3, "the same bytes read as UTF-8 are three stray bytes" },
        { "\x95\x5C\x83\x40\x81\x5B\x83\x5D", CHARSET_SHIFT_JIS, 4, "trail bytes equal to syntax bytes" },
        { "ab\x82", CHARSET_SHIFT_JIS, 3, "a lead byte at the end counts as one character" },
        { "\xE3\x81\x82\xF0\x9F\x98\x80z", CHARSET_UTF_8, 3, "three- and four-byte UTF-8" },
        { "\xE3\x81", CHARSET_UTF_8, 1, "a cut-off UTF-8 character ends at the end" },
        { "\xA4\xA2\x8E\xB1\x8F", CHARSET_EUC_JP, 3, "EUC-JP kana, half-width prefix, lone 0x8F" },
        { "\x82\xA0", 9, 2, "unknown charset is single-byte" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(countChars(c.text, c.charset), c.expected) << c.why;
}

TEST(FormatHex, FourForms)
{
    // The second argument adds the 0x prefix and the third picks capital digits; the x of the
    // prefix stays small in both cases. Nothing is padded, so 0 gives a single digit.
    EXPECT_EQ(formatHex(255, true, false), "0xff");
    EXPECT_EQ(formatHex(255, false, true), "FF");
    EXPECT_EQ(formatHex(0xDEADBEEF, true, true), "0xDEADBEEF");
    EXPECT_EQ(formatHex(0, false, false), "0");
}

TEST(ToLower, OnlySingleByteCapitals)
{
    struct Case {
        std::string text;
        int charset;
        std::string expected;
        const char* why;
    };
    // 0x41 and 0x5A are A and Z by value but also valid Shift_JIS trail bytes. Changing them there
    // would turn one kana into another, so the walk has to step over whole characters. Read as
    // UTF-8, the same 41 stands alone and becomes 61.
    const Case cases[] = {
        { "ABC xyz [Z]", CHARSET_SHIFT_JIS, "abc xyz [z]", "ASCII capitals only" },
        { "\x83\x41\x83\x5A", CHARSET_SHIFT_JIS, "\x83\x41\x83\x5A", "trail bytes A and Z stay" },
        { "\x83\x41", CHARSET_UTF_8, "\x83\x61", "in UTF-8 0x83 is a lone byte, so the A after it is a character" },
        { "\xC3\x89X", CHARSET_UTF_8, "\xC3\x89x", "a UTF-8 capital E acute is not ASCII" },
        { "A\x82", CHARSET_SHIFT_JIS, "a\x82", "lead byte at the end" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(toLower(c.text, c.charset), c.expected) << c.why;
}

TEST(ReplaceAll, OnlyOnCharacterBoundaries)
{
    struct Case {
        std::string text, from, to;
        int charset;
        std::string expected;
        const char* why;
    };
    // A match counts only where a character starts. In 83 40 40 the first 40 belongs to the
    // character begun by 83, so the search has to go on from there and take the 40 at offset 2.
    // Output is not searched again: each a of "aaa" becomes two, which gives six and ends.
    const Case cases[] = {
        { "\x95\x5C", "\\", "/", CHARSET_SHIFT_JIS, "\x95\x5C", "backslash as a trail byte is not replaced" },
        { "a\\\x95\x5C\\b", "\\", "/", CHARSET_SHIFT_JIS, "a/\x95\x5C/b", "real backslashes around it are" },
        { "\x95\x5C", "\\", "/", CHARSET_UTF_8, "\x95/", "in UTF-8 the 0x5C stands alone" },
        { "\x83\x40\x40", "@", "[at]", CHARSET_SHIFT_JIS, "\x83\x40[at]", "second hit after a trail-byte hit" },
        { "aaa", "a", "aa", CHARSET_SHIFT_JIS, "aaaaaa", "replacement is never searched again" },
        { "abcabc", "abc", "", CHARSET_SHIFT_JIS, "", "empty replacement" },
        { "abc", "", "x", CHARSET_SHIFT_JIS, "abc", "empty text to replace changes nothing" },
        { "a\x81x", "\x81", "\x82", CHARSET_SHIFT_JIS, "a\x82x",
          "a lead byte may be replaced; its character started there" },
        { "xy\\", "x", "\x81", CHARSET_SHIFT_JIS, "\x81y\\",
          "boundaries follow the replaced text: y is now a trail byte, the backslash is free" },
        { "x\\y\\", "x", "\x81", CHARSET_SHIFT_JIS, "\x81\\y\\", "no hit after the replacement here" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.from, c.to, c.charset), c.expected) << c.why;
    // The replaced lead byte swallows the backslash that follows it, so it is not replaced.
    EXPECT_EQ(replaceAll("x\\", "x", "\x81", CHARSET_SHIFT_JIS), "\x81\\");
    EXPECT_EQ(replaceAll("xz\\", "z", "\x81", CHARSET_SHIFT_JIS), "x\x81\\");
    // Each backslash here follows a single-byte character, so both start a character of their own
    // and one call replaces them both.
    EXPECT_EQ(replaceAll("x\\z\\", "\\", "/", CHARSET_SHIFT_JIS), "x/z/");
}

TEST(Substring, CountsCharactersAndClampsAtTheEnd)
{
    struct Case {
        std::string text;
        int start, count, charset;
        std::string expected;
        const char* why;
    };
    // Characters start at byte offsets 0, 1, 3 and 5. Start 1 with count 2 therefore covers bytes
    // 1 to 4 in Shift_JIS, but only bytes 1 and 2 when each byte counts as a character. Starts and
    // counts are in characters, never in bytes.
    const std::string sjis = "a\x82\xA0\x82\xA2z"; // a, two kana, z
    const Case cases[] = {
        { sjis, 1, 2, CHARSET_SHIFT_JIS, "\x82\xA0\x82\xA2", "two double-byte characters" },
        { sjis, 1, 2, CHARSET_UTF_8, "\x82\xA0", "the same bytes as UTF-8 are single bytes" },
        { sjis, 3, 10, CHARSET_SHIFT_JIS, "z", "count past the end" },
        { sjis, 10, 1, CHARSET_SHIFT_JIS, "", "start past the end" },
        { sjis, 2, -1, CHARSET_SHIFT_JIS, "\x82\xA2z", "negative count takes the rest" },
        { sjis, -1, 1, CHARSET_SHIFT_JIS, "", "negative start skips everything" },
        { "ab\x82", 2, 1, CHARSET_SHIFT_JIS, "\x82", "lead byte at the end is one character" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(substring(c.text, c.start, c.count, c.charset), c.expected) << c.why;
}

// The escape byte itself is dropped and the character behind it is taken as plain text, so a,b\,c
// gives "a" and "b,c". A line feed is the exception: it separates even when escaped. The end of
// the text closes the last piece, which is why a trailing separator leaves an empty one.
TEST(SplitString, PiecesSeparatorsAndEscapes)
{
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text, separator, escapes;
        int charset;
        Pieces expected;
        const char* why;
    };
    // Both separators and escapes are recognised only where a character starts. With bytes 83 5D
    // 5D 78, Shift_JIS takes 83 5D as one character and splits once, while UTF-8 splits at both 5D
    // bytes and leaves an empty piece between them.
    const Case cases[] = {
        { "a,b\\,c", ",", "\\", CHARSET_SHIFT_JIS, { "a", "b,c" }, "escaped separator joins the piece" },
        { "", ",", "\\", CHARSET_SHIFT_JIS, { "" }, "empty text gives one empty piece" },
        { "a,", ",", "", CHARSET_SHIFT_JIS, { "a", "" }, "trailing separator gives an empty last piece" },
        { "xa", "ab", "", CHARSET_SHIFT_JIS, { "xa" }, "a separator cut off by the end does not match" },
        { "x\\\ny", "\n", "\\", CHARSET_SHIFT_JIS, { "x", "y" }, "an escaped line feed still separates" },
        { "a\\\\b", ",", "\\", CHARSET_SHIFT_JIS, { "a\\b" }, "escaped escape character" },
        { "ab\\", ",", "\\", CHARSET_SHIFT_JIS, { "ab" }, "escape as the last byte is dropped" },
        { "a::b::", "::", "", CHARSET_SHIFT_JIS, { "a", "b", "" }, "two-byte separator" },
        { "\x95\x5C,\x83\x40", "\\", "", CHARSET_SHIFT_JIS, { "\x95\x5C,\x83\x40" }, "trail byte 5C is no separator" },
        { "\x83\x5D]x", "]", "", CHARSET_SHIFT_JIS, { "\x83\x5D", "x" }, "trail byte 5D is no separator" },
        { "\x83\x5D]x", "]", "", CHARSET_UTF_8, { "\x83", "", "x" }, "in UTF-8 both 5D bytes separate" },
        { "\x81\x5B,a", ",", "[", CHARSET_SHIFT_JIS, { "\x81\x5B", "a" }, "trail byte 5B is no escape" },
        { "a\\\x95\x5C,b", ",", "\\", CHARSET_SHIFT_JIS, { "a\x95\x5C", "b" },
          "an escaped double-byte character is taken whole" },
        { "a,b", "", "\\", CHARSET_SHIFT_JIS, { "a,b" }, "empty separator: the whole text, at once" },
        { "a\\,b", "", "\\", CHARSET_SHIFT_JIS, { "a\\,b" }, "empty separator returns before any escape" },
    };
    for (const Case& c : cases) {
        Pieces pieces;
        // splitString gets a bare pointer and no length, so the NUL is its only sign of the end.
        // The exact copy makes a step over that NUL leave the allocation.
        auto text = exactCopy(c.text);
        splitString(text.get(), pieces, c.separator, c.escapes, c.charset);
        EXPECT_EQ(pieces, c.expected) << c.why;
    }
}

TEST(SplitString, AppendsWithoutClearing)
{
    // The vector starts with an entry so that a call that clears it would be noticed. Callers that
    // reuse a vector must empty it themselves.
    std::vector<std::string> pieces { "kept" };
    splitStringPlain("a b", pieces, " ", CHARSET_SHIFT_JIS);
    EXPECT_EQ(pieces, (std::vector<std::string> { "kept", "a", "b" }));
}

TEST(SplitString, LeadByteAtTheEndOfExactBuffers)
{
    // A lead byte or escape right before the NUL must not make the walk step over it.
    for (int charset : { CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF_8 }) {
        // The first three texts put the high byte in a piece after a separator, the last two put
        // it right behind an escape. That covers both ways in which the walk can take a character.
        for (const char* raw : { "a,\x82", "a,\xE3", "a,\xFF", "\\\x82", "\\\xF0" }) {
            std::vector<std::string> pieces;
            auto text = exactCopy(raw);
            splitString(text.get(), pieces, ",", "\\", charset);
            std::string joined;
            for (const auto& piece : pieces)
                joined += piece;
            // Separators and escapes are dropped, so the joined pieces can be shorter than the
            // text but never longer. "a,\x82" is three bytes and may give at most three; more
            // would mean that bytes behind the end were taken in. The exact pieces are left open
            // because the charsets differ.
            EXPECT_LE(joined.size(), std::strlen(raw)) << raw << " charset " << charset;
        }
    }
}

TEST(CountedHelpers, LeadByteAtTheEndOfAnExactBuffer)
{
    // No NUL after the text: a walk that trusted the lead byte would read past the buffer.
    for (int charset : { CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF_8 }) {
        for (const std::string raw : { "a\x82", "a\xA4", "a\xFF", "\xF0\x9F", "\x8E" }) {
            // The buffer is as long as the text and not one byte longer. The string_view carries
            // the only end mark, so a helper that relied on a NUL would read outside the
            // allocation.
            auto buffer = std::make_unique<char[]>(raw.size());
            std::memcpy(buffer.get(), raw.data(), raw.size());
            const std::string_view text(buffer.get(), raw.size());
            // The count is fed back into substring: taking that many characters from 0 must return
            // the whole text, and starting at that count must return nothing. This ties the two
            // walks together without fixing a number for each charset.
            const int count = countChars(text, charset);
            EXPECT_GE(count, 1);
            EXPECT_EQ(substring(text, 0, count, charset), raw);
            EXPECT_EQ(substring(text, count, 1, charset), "");
            // None of the texts holds a capital letter or a backslash, so the next two calls must
            // return the bytes unchanged, including a lead byte whose trail byte is absent.
            EXPECT_EQ(toLower(text, charset), raw);
            EXPECT_EQ(replaceAll(text, "\\", "/", charset), raw);
            // Coding works on bytes and takes no charset. A high byte becomes a percent escape and
            // comes back as the same byte, so even an incomplete character survives the round
            // trip.
            EXPECT_EQ(urlDecode(urlEncode(text)), raw);
        }
    }
}

TEST(FindChar, SkipsMultibyteCharacters)
{
    // The offset is where the returned pointer should stand. A character that is not found gives a
    // pointer to the closing NUL, not a null pointer, so the offset then equals the length of the
    // text.
    struct Case {
        std::string text;
        char c;
        int charset;
        std::size_t offset;
        const char* why;
    };
    const Case cases[] = {
        { "ab=cd", '=', CHARSET_SHIFT_JIS, 2, "plain hit" },
        { "\x83\x40@", '@', CHARSET_SHIFT_JIS, 2, "trail byte 40 is skipped" },
        { "\x83\x40", '@', CHARSET_SHIFT_JIS, 2, "only a trail byte: stops at the NUL" },
        { "\x83\x40", '@', CHARSET_UTF_8, 1, "in UTF-8 the 40 is a character" },
        { "ab\x82", '=', CHARSET_SHIFT_JIS, 3, "lead byte at the end: stops at the NUL" },
        { "x\xF0", '=', CHARSET_UTF_8, 2, "four-byte lead at the end" },
    };
    for (const Case& c : cases) {
        auto text = exactCopy(c.text);
        // The prefix starts with other content to show that it is overwritten, not added to.
        // Afterwards it holds what stands before the hit, or the whole text when there is none.
        std::string prefix = "old";
        const char* found = findChar(text.get(), c.c, &prefix, c.charset);
        EXPECT_EQ(static_cast<std::size_t>(found - text.get()), c.offset) << c.why;
        EXPECT_EQ(prefix, c.text.substr(0, c.offset)) << c.why;
        // The prefix is optional, and passing null for it must not change where the search stops.
        EXPECT_EQ(findChar(text.get(), c.c, nullptr, c.charset), found) << c.why;
    }
}

TEST(UrlCoding, EncodeAndDecode)
{
    EXPECT_EQ(urlEncode("a b~"), "a%20b~");
    EXPECT_EQ(urlEncode("-._~AZaz09"), "-._~AZaz09");
    // The explicit length 5 keeps the NUL at the end of the literal; without it the string would
    // stop before that byte and %00 would never be tested.
    EXPECT_EQ(urlEncode(std::string("\x82\xA0+/\0", 5)), "%82%A0%2B%2F%00");

    struct Case {
        std::string text, expected;
        const char* why;
    };
    // An escape needs two bytes behind the percent sign. In "ab%4" there is only one, so the
    // percent is dropped and the 4 stays as ordinary text. With two bytes present, the value comes
    // from their leading digits: "%4g" reads 4, and "%-1" reads -1, whose low byte is FF. The
    // one-byte strings are built by length because a literal NUL would end them early.
    const Case cases[] = {
        { "a+b%41", "a bA", "plus and a percent escape" },
        { "%e3%81%82", "\xE3\x81\x82", "lower-case digits" },
        { "%4g", "\x04", "only the leading hex digits count" },
        { "%zz", std::string(1, '\0'), "no digits reads as 0" },
        { "%-1", "\xFF", "a sign is read like strtol does; the low byte is kept" },
        { "% f", "\x0F", "leading white space is skipped like strtol does" },
        { "%0x", std::string(1, '\0'), "a 0x prefix without digits reads as 0" },
        { "ab%", "ab", "a final percent is dropped" },
        { "ab%4", "ab4", "a percent with one byte behind it is dropped" },
        { "%41%", "A", "both" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(urlDecode(c.text), c.expected) << c.why;

    // The decoder gets a view: nothing after its end may be read.
    auto buffer = std::make_unique<char[]>(2);
    // The percent is the last byte of the allocation, with no NUL behind it. The decoder must
    // compare with the view's length before it looks for digits.
    buffer[0] = 'x';
    buffer[1] = '%';
    EXPECT_EQ(urlDecode(std::string_view(buffer.get(), 2)), "x");
}

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "abc", "YWJj" },
        { "ab", "YWI=" },
    };
    // strlen is enough for the length because no vector contains a NUL. The lengths from 0 to 6
    // cover every remainder modulo 3, and so no padding, one equals sign and two.
    for (const auto& [in, out] : vectors)
        EXPECT_EQ(base64Encode(in, std::strlen(in)), out) << in;
    // These 24 bits split into the six-bit values 62, 63, 62 and 63, which picks the two
    // characters outside letters and digits. The plus and slash show that the standard alphabet is
    // used, not the one for URLs.
    const unsigned char high[] = { 0xFB, 0xFF, 0xBF };
    EXPECT_EQ(base64Encode(high, 3), "+/+/");
}

TEST(Sha1, StandardVectorsInByteOrder)
{
    auto hex = [](const Sha1Digest& d) {
        std::string out;
        // formatHex does not pad, so a byte below 16 would lose its leading zero. Setting bit 8
        // forces three digits and substr drops the first: 0x0A becomes 0x10A, "10a", then "0a".
        for (unsigned char b : d)
            out += formatHex(b | 0x100u, false, false).substr(1);
        return out;
    };
    EXPECT_EQ(hex(sha1Digest("abc", 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(sha1Digest("", 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The message is 56 bytes. Padding needs at least nine more, one marker byte and an eight-byte
    // length, which makes 65 and so forces a second 64-byte block.
    const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(hex(sha1Digest(twoBlocks, std::strlen(twoBlocks))), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    CSha1 pieces; // fed in uneven parts across the block boundary
    // Seven bytes and then the other 49 must give the same digest as all 56 at once, so update has
    // to keep unfinished input between calls.
    pieces.update(twoBlocks, 7);
    pieces.update(twoBlocks + 7, std::strlen(twoBlocks) - 7);
    EXPECT_EQ(hex(pieces.finish()), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(HmacSha1, Rfc2202VectorsAndKeyRules)
{
    struct Case {
        std::string key, message, expected;
        const char* why;
    };
    // Keys fall into three ranges: under 20 bytes the result is an empty string, from 20 to 64 the
    // key is used directly, and above 64 its digest takes its place. The rows with 19, 20, 64 and
    // 65 bytes sit on both sides of each limit.
    const Case cases[] = {
        // RFC 2202 test cases whose keys are at least 20 bytes, digests in Base64.
        { std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA=", "RFC 2202 case 1" },
        { std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM=", "RFC 2202 case 3" },
        { std::string(20, '\x0c'), "Test With Truncation", "TBoDQktV4H/n8nvh1Yu5MkqaWgQ=", "RFC 2202 case 5" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
          "qkrl4VJy0A6VcFY3zoo7Ve1AIRI=", "RFC 2202 case 6: a long key is hashed" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
          "6OmdD0UjfXhta7qnllx4CLv/GpE=", "RFC 2202 case 7" },
        { std::string(64, 'k'), "m", "1StbMDk8IPQjhwu20K1iKwKEjKk=", "a 64-byte key is used as it stands" },
        { std::string(65, 'k'), "m", "16s2cSEjDH4HOnhfAsd5yRXpbQE=", "a 65-byte key is replaced by its digest" },
        { std::string(20, 'k'), "", "mt46LbKEAjZkAzZd2jPDqIvwtz8=", "shortest key, empty message" },
        { std::string(19, 'k'), "message", "", "a key shorter than 20 bytes gives nothing" },
        { "", "message", "", "empty key" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hmacSha1Base64(c.key, c.message), c.expected) << c.why;

    // The hashed long key behaves exactly as its 20-byte digest given as the key.
    const std::string key65(65, 'k');
    // The digest has 20 bytes, exactly the shortest key that is accepted, so the second call
    // computes a result instead of returning an empty string.
    const Sha1Digest digest = sha1Digest(key65.data(), key65.size());
    EXPECT_EQ(hmacSha1Base64(key65, "m"), hmacSha1Base64(std::string(digest.begin(), digest.end()), "m"));
}

} // namespace
} // namespace quorvel

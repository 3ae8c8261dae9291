// The process character set, the lead-byte rule every multibyte-aware scanner follows,
// the string helpers built on it and the conversions between the engine's encodings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Text encodings of the engine; any other value is scanned as a single-byte set.
enum CHARSET : int {
    CHARSET_SHIFT_JIS = 0,
    CHARSET_EUC_JP = 1,
    CHARSET_UTF_8 = 2,
};

// The process-wide character set; objects that handle text copy it when made.
extern int currentCharset;

// Bytes of the character that begins with lead byte b in the given character set.
// Callers must still stop at the terminating NUL: a character never runs past it.
constexpr int charLength(unsigned char b, int charset)
{
    switch (charset) {
    case CHARSET_SHIFT_JIS:
        // 0x81..0x9F and 0xE0..0xFC, folded into one unsigned range check.
        return static_cast<unsigned char>((b ^ 0x20) - 0xA1) < 60 ? 2 : 1;
    case CHARSET_EUC_JP:
        // 0x8F would start a three-byte JIS X 0212 character; the engine treats it as one byte.
        return (b >= 0xA1 && b <= 0xF4) || b == 0x8E ? 2 : 1;
    case CHARSET_UTF_8: {
        if (b < 0xC0)
            return 1; // ASCII, or a stray continuation byte standing alone
        int length = 1;
        for (unsigned char mask = 0x40; mask != 0 && (b & mask); mask >>= 1)
            ++length;
        return length; // 0xFF counts eight bytes, as the rule says
    }
    default:
        return 1;
    }
}

// charLength for every lead byte of the charset: a load instead of the rule's branches, for scanners
// that step over every character of a text. Every byte below 0x80 is 1.
const unsigned char* charLengthTable(int charset);

// Bytes of the character at p in a NUL-terminated text: the lead-byte rule, cut short at a NUL
// so that a lead byte at the end of the text never carries a scanner past the terminator.
inline std::size_t charLengthAt(const char* p, int charset)
{
    int length = charLength(static_cast<unsigned char>(*p), charset);
    int i = 1;
    while (i < length && p[i] != '\0')
        ++i;
    return static_cast<std::size_t>(i);
}

// The same for a counted text: never more than the bytes that remain (remaining > 0).
inline std::size_t charLengthAt(const char* p, std::size_t remaining, int charset)
{
    std::size_t length = static_cast<std::size_t>(charLength(static_cast<unsigned char>(*p), charset));
    return length < remaining ? length : remaining;
}

// ---- String helpers. None validates an encoding; malformed text gives a defined result. ----
// Helpers that take a string_view end where it ends (a NUL inside is an ordinary byte);
// helpers that take a const char* end at the first NUL.

// Number of characters of the text.
int countChars(std::string_view text, int charset);

// "0x%x", "0x%X", "%x" or "%X" applied to value.
std::string formatHex(unsigned value, bool prefix, bool upperCase);

// Copy with A to Z lowered; multibyte characters are copied unchanged.
std::string toLower(std::string_view text, int charset);

// Copy with every occurrence of from that starts on a character boundary replaced by to.
// Replaced text is not searched again; an empty from leaves the text unchanged.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to, int charset);

// The count characters after the first start characters. Both are taken as unsigned, so a
// negative count means the rest of the text.
std::string substring(std::string_view text, int start, int count, int charset);

// Appends the pieces of text between separators to out (never clears it; at least one piece).
// An escape character is dropped and the character after it is taken literally, except that
// an escaped line feed stays a line feed. An empty separator gives the whole text as one piece.
void splitString(const char* text, std::vector<std::string>& out, std::string_view separator,
                 std::string_view escapes, int charset);

// splitString without escape characters.
void splitStringPlain(const char* text, std::vector<std::string>& out, std::string_view separator, int charset);

// The first single-byte character equal to c, or the terminating NUL; the text before it goes
// to prefix when one is given.
const char* findChar(const char* text, char c, std::string* prefix, int charset);

// Percent-encoding: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes "%XX".
std::string urlEncode(std::string_view text);

// "+" becomes a space, "%" and the two bytes after it become the byte they spell in hex.
// A "%" with fewer than two bytes behind it is dropped; nothing past the text is read.
std::string urlDecode(std::string_view text);

// Standard Base64 with padding and no line breaks.
std::string base64Encode(const void* data, std::size_t length);

// Base64 of the HMAC-SHA1 of message under key; "" when the key is shorter than 20 bytes.
std::string hmacSha1Base64(std::string_view key, std::string_view message);

// ---- Conversions, independent of currentCharset. Shift_JIS means code page 932. ----
// A byte sequence that cannot be converted becomes "?" and the rest of the text is kept.

std::string utf8ToSjis(std::string_view text);
std::string sjisToUtf8(std::string_view text);
std::u16string sjisToUtf16(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToSjis(std::u16string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Text from one CHARSET to another (e.g. a game name in the process charset to UTF-8 for a
// native path). Equal charsets, or a charset outside the three, give the bytes unchanged.
std::string convertCharset(std::string_view text, int fromCharset, int toCharset);

} // namespace quorvel

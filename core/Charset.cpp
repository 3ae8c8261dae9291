#include "core/Charset.h"

#include "core/Number.h"
#include "core/Sha1.h"
#include "platform/CharsetConverter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace quorvel {

int currentCharset = CHARSET_SHIFT_JIS;

namespace {

// The lead-byte rule as one table per charset, for the hot loops: a load instead of a switch.
struct LengthTable {
    unsigned char length[256];
};

constexpr LengthTable makeLengthTable(int charset)
{
    LengthTable table {};
    for (int b = 0; b < 256; ++b)
        table.length[b] = static_cast<unsigned char>(charLength(static_cast<unsigned char>(b), charset));
    return table;
}

constexpr LengthTable LENGTH_TABLES[4] = {
    makeLengthTable(CHARSET_SHIFT_JIS),
    makeLengthTable(CHARSET_EUC_JP),
    makeLengthTable(CHARSET_UTF_8),
    makeLengthTable(-1), // single-byte
};

} // namespace

const unsigned char* charLengthTable(int charset)
{
    return LENGTH_TABLES[charset >= 0 && charset <= CHARSET_UTF_8 ? charset : 3].length;
}

namespace {

// No character is longer than this, so a walk this far from the end needs no clamping.
constexpr std::size_t MAX_CHAR_LENGTH = 8;

// Bytes of the character at p in a NUL-terminated text, by the table, cut short at a NUL.
inline std::size_t stepOver(const unsigned char* p, const unsigned char* length)
{
    std::size_t n = length[*p];
    std::size_t i = 1;
    while (i < n && p[i] != 0)
        ++i;
    return i;
}

// Whether the whole of a NUL-free separator starts at p. The compare stops at the first
// difference, and the text's NUL differs from every separator byte, so it never reads past it.
inline bool matchesAt(const unsigned char* p, std::string_view separator)
{
    for (std::size_t i = 0; i < separator.size(); ++i)
        if (p[i] != static_cast<unsigned char>(separator[i]))
            return false;
    return true;
}

} // namespace

int countChars(std::string_view text, int charset)
{
    const unsigned char* length = charLengthTable(charset);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    int count = 0;
    if (text.size() >= MAX_CHAR_LENGTH) {
        const unsigned char* safeEnd = end - MAX_CHAR_LENGTH;
        // Branches on the common lengths rather than adding the looked-up length: the
        // processor predicts the next character's start instead of waiting for two loads.
        while (p <= safeEnd) {
            const unsigned char n = length[*p];
            if (n == 2)
                p += 2;
            else if (n == 1)
                p += 1;
            else if (n == 3)
                p += 3;
            else
                p += n;
            ++count;
        }
    }
    while (p < end) {
        p += std::min<std::size_t>(length[*p], static_cast<std::size_t>(end - p));
        ++count;
    }
    return count;
}

std::string formatHex(unsigned value, bool prefix, bool upperCase)
{
    static const char* const FORMATS[2][2] = { { "%x", "%X" }, { "0x%x", "0x%X" } };
    char buffer[16];
    int length = std::snprintf(buffer, sizeof buffer, FORMATS[prefix][upperCase], value);
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string toLower(std::string_view text, int charset)
{
    std::string result(text);
    std::size_t i = 0;
    while (i < result.size()) {
        std::size_t length = charLengthAt(result.data() + i, result.size() - i, charset);
        // Only a lone byte can be a capital: lowering a trail byte would corrupt the character.
        if (length == 1 && result[i] >= 'A' && result[i] <= 'Z')
            result[i] = static_cast<char>(result[i] - 'A' + 'a');
        i += length;
    }
    return result;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to, int charset)
{
    if (from.empty())
        return std::string(text);

    // The result grows as a prefix that is final (out) followed by the untouched rest of the
    // source (text from src). Character boundaries are judged on that combined text, including
    // replacements already made, with a walk that only moves forward.
    const unsigned char* length = charLengthTable(charset);
    std::string out;
    out.reserve(text.size());
    std::size_t src = 0;
    std::size_t walk = 0; // a character start, in combined positions
    auto combinedSize = [&] { return out.size() + (text.size() - src); };
    auto byteAt = [&](std::size_t i) {
        return static_cast<unsigned char>(i < out.size() ? out[i] : text[src + (i - out.size())]);
    };

    std::size_t searchFrom = 0;
    for (;;) {
        std::size_t hit = text.find(from, searchFrom);
        if (hit == std::string_view::npos)
            break;
        std::size_t position = out.size() + (hit - src);
        while (walk < position && walk < out.size())
            walk += std::min<std::size_t>(length[byteAt(walk)], combinedSize() - walk);
        if (walk < position) {
            // Inside the untouched source: walk it directly. Running past the end only means
            // no later hit can start on a boundary, as clamping to the end would.
            const unsigned char* rest = reinterpret_cast<const unsigned char*>(text.data()) + src;
            std::size_t at = walk - out.size();
            const std::size_t target = position - out.size();
            while (at < target) {
                // Branches rather than an add of the loaded length, as in countChars.
                const unsigned char n = length[rest[at]];
                if (n == 2)
                    at += 2;
                else if (n == 1)
                    at += 1;
                else
                    at += n;
            }
            walk = out.size() + at;
        }
        if (walk != position) {
            searchFrom = hit + 1; // the hit starts on a trail byte
            continue;
        }
        out.append(text.substr(src, hit - src));
        out.append(to);
        src = hit + from.size();
        searchFrom = src;
    }
    out.append(text.substr(src));
    return out;
}

std::string substring(std::string_view text, int start, int count, int charset)
{
    std::size_t i = 0;
    for (unsigned n = static_cast<unsigned>(start); n > 0 && i < text.size(); --n)
        i += charLengthAt(text.data() + i, text.size() - i, charset);
    std::size_t begin = i;
    for (unsigned n = static_cast<unsigned>(count); n > 0 && i < text.size(); --n)
        i += charLengthAt(text.data() + i, text.size() - i, charset);
    return std::string(text.substr(begin, i - begin));
}

void splitString(const char* text, std::vector<std::string>& out, std::string_view separator,
                 std::string_view escapes, int charset)
{
    out.emplace_back();
    // An empty separator would match everywhere without advancing; the text is then one piece.
    if (separator.empty()) {
        out.back() = text;
        return;
    }
    // A separator holding a NUL can never match inside a C string.
    const bool separatorCanMatch = separator.find('\0') == std::string_view::npos;

    // Bytes that stop the fast walk: NUL, escape characters, the separator's first byte.
    enum : unsigned char { PLAIN, END, ESCAPE, SEPARATOR };
    unsigned char kind[256] = {};
    if (separatorCanMatch)
        kind[static_cast<unsigned char>(separator[0])] = SEPARATOR;
    for (char e : escapes)
        kind[static_cast<unsigned char>(e)] = ESCAPE; // an escape wins over the separator, as tested first
    kind[0] = END;

    const unsigned char* length = charLengthTable(charset);
    const unsigned char* run = reinterpret_cast<const unsigned char*>(text); // start of the pending run
    const unsigned char* p = run;
    auto flush = [&] { out.back().append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
    for (;;) {
        const unsigned char k = kind[*p];
        if (k == PLAIN) {
            p += stepOver(p, length);
        } else if (k == END) {
            break;
        } else if (k == ESCAPE) {
            flush();
            ++p; // the escape character is dropped
            run = p;
            if (*p == '\0')
                break;
            // An escaped line feed is still a line feed and may separate; anything else is
            // taken literally, a multibyte character as a whole.
            if (*p != '\n')
                p += stepOver(p, length);
        } else if (matchesAt(p, separator)) {
            flush();
            out.emplace_back();
            p += separator.size();
            run = p;
        } else {
            p += stepOver(p, length);
        }
    }
    flush();
}

void splitStringPlain(const char* text, std::vector<std::string>& out, std::string_view separator, int charset)
{
    splitString(text, out, separator, std::string_view(), charset);
}

const char* findChar(const char* text, char c, std::string* prefix, int charset)
{
    const unsigned char* length = charLengthTable(charset);
    const unsigned char target = static_cast<unsigned char>(c);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        const unsigned char b = *p;
        if (length[b] == 1) {
            if (b == target || b == 0)
                break;
            ++p;
        } else {
            p += stepOver(p, length);
        }
    }
    if (prefix)
        prefix->assign(text, reinterpret_cast<const char*>(p));
    return reinterpret_cast<const char*>(p);
}

std::string urlEncode(std::string_view text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size() * 3);
    for (char ch : text) {
        unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            result += ch;
        } else {
            result += '%';
            result += HEX[b >> 4];
            result += HEX[b & 15];
        }
    }
    return result;
}

std::string urlDecode(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%') {
            if (text.size() - i < 3) {
                // Too short to hold two digits: drop the "%" and keep what follows as it is.
                continue;
            }
            // strtol's reading of the two bytes as their own C string: white space, a sign and
            // a "0x" are accepted, no digits read as 0.
            const char digits[3] = { text[i + 1], text[i + 2], '\0' };
            result += static_cast<char>(static_cast<uint32_t>(parseSigned32(digits, 16)) & 0xFF);
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

std::string base64Encode(const void* data, std::size_t length)
{
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string result;
    result.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        result += ALPHABET[v >> 18];
        result += ALPHABET[(v >> 12) & 63];
        result += ALPHABET[(v >> 6) & 63];
        result += ALPHABET[v & 63];
    }
    if (length - i == 1) {
        unsigned v = bytes[i] << 16;
        result += ALPHABET[v >> 18];
        result += ALPHABET[(v >> 12) & 63];
        result += "==";
    } else if (length - i == 2) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        result += ALPHABET[v >> 18];
        result += ALPHABET[(v >> 12) & 63];
        result += ALPHABET[(v >> 6) & 63];
        result += '=';
    }
    return result;
}

std::string hmacSha1Base64(std::string_view key, std::string_view message)
{
    constexpr std::size_t BLOCK = 64;
    // Keys shorter than the digest are refused outright rather than zero-padded.
    if (key.size() < SHA1_DIGEST_SIZE)
        return std::string();

    std::array<unsigned char, BLOCK> block {};
    if (key.size() > BLOCK) {
        Sha1Digest digest = sha1Digest(key.data(), key.size());
        std::memcpy(block.data(), digest.data(), digest.size());
    } else {
        std::memcpy(block.data(), key.data(), key.size());
    }

    std::array<unsigned char, BLOCK> pad;
    for (std::size_t i = 0; i < BLOCK; ++i)
        pad[i] = block[i] ^ 0x36;
    CSha1 inner;
    inner.update(pad.data(), pad.size());
    inner.update(message.data(), message.size());
    Sha1Digest innerDigest = inner.finish();

    for (std::size_t i = 0; i < BLOCK; ++i)
        pad[i] = block[i] ^ 0x5C;
    CSha1 outer;
    outer.update(pad.data(), pad.size());
    outer.update(innerDigest.data(), innerDigest.size());
    Sha1Digest digest = outer.finish();
    return base64Encode(digest.data(), digest.size());
}

// ---- Conversions ----

namespace {

TextEncoding encodingOf(int charset)
{
    switch (charset) {
    case CHARSET_EUC_JP:
        return TextEncoding::EUC_JP;
    case CHARSET_UTF_8:
        return TextEncoding::UTF_8;
    default:
        return TextEncoding::CP932;
    }
}

template <class Result, class Char>
Result convertTo(TextEncoding from, TextEncoding to, std::basic_string_view<Char> text)
{
    Result result;
    convertEncoding(from, to, text.data(), text.size() * sizeof(Char), result);
    return result;
}

} // namespace

std::string utf8ToSjis(std::string_view text)
{
    return convertTo<std::string>(TextEncoding::UTF_8, TextEncoding::CP932, text);
}

std::string sjisToUtf8(std::string_view text)
{
    return convertTo<std::string>(TextEncoding::CP932, TextEncoding::UTF_8, text);
}

std::u16string sjisToUtf16(std::string_view text)
{
    return convertTo<std::u16string>(TextEncoding::CP932, TextEncoding::UTF_16LE, text);
}

std::u16string utf8ToUtf16(std::string_view text)
{
    return convertTo<std::u16string>(TextEncoding::UTF_8, TextEncoding::UTF_16LE, text);
}

std::string utf16ToSjis(std::u16string_view text)
{
    return convertTo<std::string>(TextEncoding::UTF_16LE, TextEncoding::CP932, text);
}

std::string utf16ToUtf8(std::u16string_view text)
{
    return convertTo<std::string>(TextEncoding::UTF_16LE, TextEncoding::UTF_8, text);
}

std::string convertCharset(std::string_view text, int fromCharset, int toCharset)
{
    auto known = [](int charset) {
        return charset == CHARSET_SHIFT_JIS || charset == CHARSET_EUC_JP || charset == CHARSET_UTF_8;
    };
    if (fromCharset == toCharset || !known(fromCharset) || !known(toCharset))
        return std::string(text);
    return convertTo<std::string>(encodingOf(fromCharset), encodingOf(toCharset), text);
}

} // namespace quorvel

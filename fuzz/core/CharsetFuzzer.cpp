// Script values, file names and HTTP texts reach the string helpers and the converter from
// outside: run every helper over any bytes and check what must hold whatever the input.
#include "core/Charset.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// replaceAll exactly as described: every hit is checked by a walk from the start of the text
// as it stands after the replacements so far. Quadratic, but the inputs are small.
std::string replaceAllByTheBook(std::string s, const std::string& from, const std::string& to, int charset)
{
    if (from.empty())
        return s;
    std::size_t position = s.find(from);
    while (position != std::string::npos) {
        std::size_t walk = 0;
        while (walk < position)
            walk += std::min<std::size_t>(quorvel::charLength(static_cast<unsigned char>(s[walk]), charset),
                                          s.size() - walk);
        if (walk != position) {
            position = s.find(from, position + 1);
            continue;
        }
        s.replace(position, from.size(), to);
        position = s.find(from, position + to.size());
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quorvel;
    if (size < 2)
        return 0;
    // First byte: charset (3 stands for a single-byte one); second: separator and escape.
    const int charset = data[0] % 4;
    const char separator[2] = { static_cast<char>(data[1] & 0x7F), '\0' };
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    // An exact-size C string (text up to its first NUL) so that any overread is caught.
    const std::size_t cLength = std::strlen(text.c_str());
    auto cText = std::make_unique<char[]>(cLength + 1);
    std::memcpy(cText.get(), text.c_str(), cLength + 1);

    const int count = countChars(text, charset);
    check(count >= 0 && static_cast<std::size_t>(count) <= text.size());
    check(substring(text, 0, -1, charset) == text);
    check(substring(text, 0, count, charset) == text);
    check(toLower(text, charset).size() == text.size());
    check(replaceAll(text, "\\", "/", charset).size() == text.size());
    // Patterns that meet trail bytes, lead bytes and replacements that change later boundaries.
    static const char* const FROM[] = { "\\", "\x5C\x5C", "\x82", "a", "@", "\n", "\x81\x5C", "\xA4" };
    static const char* const TO[] = { "", "/", "\x81", "xyz", "\x82\xA0", "\xE3\x81" };
    const std::string from = FROM[data[1] % 8], to = TO[(data[1] >> 3) % 6];
    check(replaceAll(text, from, to, charset) == replaceAllByTheBook(text, from, to, charset));

    std::vector<std::string> pieces;
    splitString(cText.get(), pieces, separator, "\\", charset);
    check(!pieces.empty());
    std::size_t joined = 0;
    for (const auto& piece : pieces)
        joined += piece.size();
    check(joined <= cLength);
    pieces.clear();
    splitStringPlain(cText.get(), pieces, "\x81\x5C", charset);

    std::string prefix;
    const char* found = findChar(cText.get(), separator[0], &prefix, charset);
    check(found >= cText.get() && found <= cText.get() + cLength && prefix.size() == std::size_t(found - cText.get()));

    check(urlDecode(urlEncode(text)) == text);
    check(urlDecode(text).size() <= text.size());
    check(base64Encode(text.data(), text.size()).size() == (text.size() + 2) / 3 * 4);

    // Conversions never cut: every input byte yields output or a "?".
    const std::string utf8 = sjisToUtf8(text);
    check(utf8.size() <= text.size() * 3);
    check(utf8ToSjis(text).size() <= text.size());
    const std::u16string utf16 = utf8ToUtf16(text);
    check(utf16.size() <= text.size());
    utf16ToSjis(utf16);
    utf16ToUtf8(sjisToUtf16(text));
    std::u16string units(text.size() / 2, u'\0');
    std::memcpy(units.data(), text.data(), units.size() * 2);
    utf16ToUtf8(units);
    convertCharset(text, CHARSET_EUC_JP, charset);
    return 0;
}

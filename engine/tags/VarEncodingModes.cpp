// The var modes that convert between character sets and encode texts for the web.
#include "core/Charset.h"
#include "core/Number.h"
#include "core/Variables.h"
#include "engine/Quorvel.h"
#include "engine/tags/VarModes.h"
#include "platform/EncodingDetector.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {

namespace {

const CTagParam SOURCE_PARAMS[] = { { "source", "" } };
const CTagParam HMAC_PARAMS[] = { { "key", "" }, { "message", "" } };
const CTagParam CONVERT_PARAMS[] = { { "source", nullptr }, { "from", nullptr }, { "to", nullptr } };

// The detector looks at no more than this much of the text: enough for any statistics it keeps.
constexpr size_t DETECTION_BYTES = 8192;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct CEncodingName {
    const char* name;
    TextEncoding encoding;
};
const CEncodingName ENCODING_NAMES[] = {
    { "sjis", TextEncoding::CP932 },
    { "euc", TextEncoding::EUC_JP },
    { "jis", TextEncoding::ISO_2022_JP },
    { "utf8", TextEncoding::UTF_8 },
};

const CEncodingName* findEncoding(const std::string& name)
{
    for (const CEncodingName& entry : ENCODING_NAMES)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void toUtf8(CVarCall& call)
{
    call.target.setString(call.name, sjisToUtf8(call.params.text("source")));
}

void toSjis(CVarCall& call)
{
    call.target.setString(call.name, utf8ToSjis(call.params.text("source")));
}

// "&#65;" and "&#x41;" become the UTF-8 form of the one UTF-16 code unit they number; every other
// byte is kept. The byte after the number is taken as its ";" whatever it is.
void characterReferenceToUtf8(CVarCall& call)
{
    const std::string source = call.params.text("source");
    const size_t size = source.size();
    std::string result;
    size_t i = 0;
    while (i < size) {
        if (source[i] != '&' || i + 1 >= size || source[i + 1] != '#') {
            result += source[i++];
            continue;
        }
        size_t digits = i + 2;
        int base = 10;
        if (digits < size && (source[digits] == 'x' || source[digits] == 'X')) {
            base = 16;
            ++digits;
        }
        const char* start = source.c_str() + digits;
        const char* end = start;
        const char16_t unit = static_cast<char16_t>(parseUnsigned32(start, base, &end) & 0xFFFF);
        // A NUL or half of a surrogate pair has no character of its own to show.
        const bool replaced = unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF);
        appendUtf8(result, replaced ? REPLACEMENT_CHARACTER : unit);
        // The number and the byte after it, but never past the end of the text.
        i = std::min(static_cast<size_t>(end - source.c_str()) + 1, size);
    }
    call.target.setString(call.name, result);
}

void urlEncodeMode(CVarCall& call)
{
    call.target.setString(call.name, urlEncode(call.params.text("source")));
}

void urlDecodeMode(CVarCall& call)
{
    call.target.setString(call.name, urlDecode(call.params.text("source")));
}

void base64EncodeMode(CVarCall& call)
{
    const std::string source = call.params.text("source");
    call.target.setString(call.name, base64Encode(source.data(), source.size()));
}

void hmacSha1Base64Mode(CVarCall& call)
{
    call.target.setString(call.name, hmacSha1Base64(call.params.text("key"), call.params.text("message")));
}

void convertEncodingMode(CVarCall& call)
{
    if (!call.params.has("to")) {
        call.engine.error(1, &call.block, "変換先文字コード(to)の指定がありません。");
        return;
    }
    if (!call.params.has("source")) {
        call.engine.error(1, &call.block, "変換元(source)の指定がありません。");
        return;
    }
    const std::string source = call.params.text("source");
    const CEncodingName* from = findEncoding(call.params.text("from"));
    const TextEncoding fromEncoding = from ? from->encoding : guessTextEncoding(source);
    const CEncodingName* to = findEncoding(call.params.text("to"));
    if (!to) {
        call.engine.error(1, &call.block, "変換先文字コード(to)の指定が不正です。");
        return;
    }
    std::string converted;
    if (convertCharacterEncoding(source, fromEncoding, to->encoding, converted)) {
        call.engine.error(1, &call.block, "文字コードを変換できません。");
        return;
    }
    call.target.setString(call.name, converted);
}

const CVarMode ENCODING_MODES[] = {
    { "to_utf8", toUtf8, SOURCE_PARAMS },
    { "to_sjis", toSjis, SOURCE_PARAMS },
    { "character_reference_to_utf8", characterReferenceToUtf8, SOURCE_PARAMS },
    { "url_encode", urlEncodeMode, SOURCE_PARAMS },
    { "url_decode", urlDecodeMode, SOURCE_PARAMS },
    { "base64_encode", base64EncodeMode, SOURCE_PARAMS },
    { "hmac_sha1_base64", hmacSha1Base64Mode, HMAC_PARAMS },
    { "convert_encoding", convertEncodingMode, CONVERT_PARAMS },
};

} // namespace

std::span<const CVarMode> varEncodingModes()
{
    return ENCODING_MODES;
}

bool convertCharacterEncoding(const std::string& source, TextEncoding from, TextEncoding to, std::string& out)
{
    out.clear();
    // Also when both encodings are the same: bytes that do not belong to it still become "?".
    return convertEncoding(from, to, source.data(), source.size(), out);
}

TextEncoding guessTextEncoding(const std::string& source)
{
    return detectTextEncoding(source.data(), std::min(source.size(), DETECTION_BYTES));
}

} // namespace quorvel

#include "text/FontRenderer.h"

#include "core/Charset.h"
#include "text/Font.h"
#include "text/FontState.h"

#include <utility>

namespace quorvel {

namespace {

// The 64-bit hash_combine step used for glyph keys.
void combine(uint64_t& seed, uint64_t value)
{
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    value *= m;
    value ^= value >> 47;
    value *= m;
    seed ^= value;
    seed *= m;
    seed += 0xe6546b64;
}

} // namespace

size_t CFontRenderer::CCharKeyHash::operator()(const CCharKey& key) const
{
    uint64_t faceHash = 0;
    for (char c : key.face)
        combine(faceHash, static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c))));
    uint64_t seed = 0;
    combine(seed, faceHash);
    for (uint32_t value : {key.size, key.shadow, key.outline, key.color, key.shadowColor, key.outlineColor, key.flags, key.code})
        combine(seed, value);
    return static_cast<size_t>(seed);
}

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts_, PageMaker pageMaker_)
    : fonts(std::move(fonts_))
    , pageMaker(std::move(pageMaker_))
    , charset(currentCharset)
{
}

bool CFontRenderer::selectFont(const char* newFace, int newSize, bool bold, bool italic)
{
    face = newFace;
    size = newSize;
    flags = static_cast<uint8_t>((flags & ~(FLAG_BOLD | FLAG_ITALIC)) | (bold ? FLAG_BOLD : 0) | (italic ? FLAG_ITALIC : 0));
    // Fonts see the low 8 bits of the size; a multiple of 256 would reach them as 0, which no font
    // can render.
    const auto fontSize = static_cast<uint8_t>(newSize & 0xFF);
    if (fontSize == 0)
        return true;
    for (const auto& font : fonts) {
        if (font && !font->open(newFace, GDI_SHIFTJIS_CHARSET, fontSize, bold, italic)) {
            currentFont = font;
            return false;
        }
    }
    return true;
}

int CFontRenderer::getCharCode(const char* text) const
{
    const auto b = static_cast<unsigned char>(text[0]);
    switch (charset) {
    case CHARSET_SHIFT_JIS:
    case CHARSET_EUC_JP:
        // A lead byte followed by the terminator stays a single byte rather than reading past it.
        if (charLength(b, charset) == 2 && text[1] != '\0')
            return b * 256 + static_cast<unsigned char>(text[1]);
        return b;
    case CHARSET_UTF_8: {
        const std::u16string units = utf8ToUtf16(text);
        if (units.empty())
            return 0;
        // Only a real surrogate pair combines; two ordinary characters give the first.
        if (units.size() == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000)
            return 0x10000 + (units[0] - 0xD800) * 1024 + (units[1] - 0xDC00);
        return units[0];
    }
    default:
        return 0;
    }
}

} // namespace quorvel

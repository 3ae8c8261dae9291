#include "text/FontRenderer.h"

#include "core/Charset.h"
#include "platform/AddressSpaceRoom.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "text/Font.h"
#include "text/FontState.h"
#include "text/TextLayerProperty.h"

#include <algorithm>
#include <cstring>
#include <new>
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

uint64_t CFontRenderer::CCharKeyHash::hashFace(std::string_view face)
{
    uint64_t hash = 0;
    for (char c : face)
        combine(hash, static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c))));
    return hash;
}

size_t CFontRenderer::CCharKeyHash::operator()(const CCharKey& key) const
{
    return (*this)(CCharKeyRef{key.face,
                               hashFace(key.face),
                               {key.size, key.shadow, key.outline, key.color, key.shadowColor, key.outlineColor, key.flags, key.code}});
}

size_t CFontRenderer::CCharKeyHash::operator()(const CCharKeyRef& key) const
{
    uint64_t seed = 0;
    combine(seed, key.faceHash);
    for (uint32_t value : key.values)
        combine(seed, value);
    return static_cast<size_t>(seed);
}

bool CFontRenderer::CCharKeyEqual::operator()(const CCharKeyRef& a, const CCharKey& b) const
{
    const uint32_t* v = a.values;
    return v[0] == b.size && v[1] == b.shadow && v[2] == b.outline && v[3] == b.color && v[4] == b.shadowColor
           && v[5] == b.outlineColor && v[6] == b.flags && v[7] == b.code && a.face == b.face;
}

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts_, const std::shared_ptr<IGraphicsRenderer>& graphicsRenderer)
    : CFontRenderer(std::move(fonts_), [graphicsRenderer]() -> std::shared_ptr<ISurface> {
        return graphicsRenderer ? graphicsRenderer->createSurface() : nullptr;
    })
{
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
    selectAgain = false;
    const uint8_t style = static_cast<uint8_t>((bold ? FLAG_BOLD : 0) | (italic ? FLAG_ITALIC : 0));
    flags = static_cast<uint8_t>((flags & ~(FLAG_BOLD | FLAG_ITALIC)) | style);
    // Fonts see the low 8 bits of the size; a multiple of 256 would reach them as 0, which no font
    // can render.
    const auto fontSize = static_cast<uint8_t>(newSize & 0xFF);
    if (fontSize == 0)
        return true;
    auto openFirst = [&](const std::string& name) {
        for (const auto& font : fonts) {
            if (font && !font->open(name.c_str(), GDI_SHIFTJIS_CHARSET, fontSize, bold, italic)) {
                currentFont = font;
                currentFace = name;
                currentSize = newSize;
                currentStyle = style;
                return true;
            }
        }
        return false;
    };
    if (openFirst(face))
        return false;
    // Text in a face the game does not ship still shows, and keeps its layout, in the default face.
    const std::string fallback = defaultFace();
    if (fallback != face && openFirst(fallback))
        return false;
    selectAgain = CFontState::instance().systemFontsLackedRoom();
    return true;
}

bool CFontRenderer::hasGlyph(uint32_t code) const
{
    return currentFont && currentFont->hasGlyph(code);
}

std::string CFontRenderer::defaultFace() const
{
    return charset == CHARSET_UTF_8 ? sjisToUtf8(CTextLayerProperty::DEFAULT_FACE) : CTextLayerProperty::DEFAULT_FACE;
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

// ---- Glyph pictures and atlas pages ----

namespace quorvel {

namespace {

// The smallest page made where memory runs short: a few glyphs of a large size still fit.
constexpr uint32_t SMALLEST_PAGE = 64;
// The room a page leaves to the rest of the program: a heap that can no longer grow in place
// takes a megabyte at a time, and glyphs that take its last would end the game at its next block.
constexpr size_t PAGE_RESERVE = size_t(1) << 20;

} // namespace

CFontRenderer::CAtlas::CAtlas(PageMaker pageMaker_, uint32_t width_, uint32_t height_)
    : pageMaker(std::move(pageMaker_))
    , width(width_)
    , height(height_)
    , fullWidth(width_)
    , fullHeight(height_)
{
    newPage();
}

void CFontRenderer::CAtlas::newPage()
{
    x = 0;
    y = 0;
    width = fullWidth;
    height = fullHeight;
    for (;;) {
        page = pageMaker ? pageMaker() : nullptr;
        if (!page)
            return; // no page: glyphs get their advance only
        bool noMemory = !addressSpaceHasRoom(size_t{width} * height * 4 + PAGE_RESERVE);
        bool failed = noMemory;
        try {
            // A zeroed page is not cleared by hand: only the rows that glyphs reach are ever touched.
            failed = failed
                || page->create(static_cast<int>(width), static_cast<int>(height), ISurface::FORMAT_ARGB32,
                                ISurface::FLAG_ZEROED);
        } catch (const std::bad_alloc&) {
            failed = noMemory = true;
        }
        if (!failed)
            break;
        page.reset();
        if (!noMemory)
            return;
        // Where memory has run short a smaller page still shows text; without room for the smallest,
        // the next glyph asks again, as memory may have been freed by then.
        if (width <= SMALLEST_PAGE || height <= SMALLEST_PAGE) {
            CFontState::instance().tell(CFontState::Problem::NoRoomForGlyphPage);
            return;
        }
        width /= 2;
        height /= 2;
    }
    page->beginCpuAccess();
    CFontState::instance().fontAtlasBytes += width * height * 4;
}

CFontRenderer::CCharSurface CFontRenderer::CAtlas::allocate(int w, int h)
{
    if (static_cast<int64_t>(width) < int64_t{x} + w) {
        x = 0;
        y = y + shelfHeight + 1;
        shelfHeight = 0;
    }
    if (static_cast<int64_t>(height) < int64_t{y} + h || !page)
        newPage(); // the shelf height carries over to the new page
    // A page made smaller for want of memory may not hold the box.
    if (!page || static_cast<int64_t>(width) < w || static_cast<int64_t>(height) < h)
        return CCharSurface();
    shelfHeight = std::max(shelfHeight, h);
    CCharSurface result;
    result.page = page;
    result.region = TRect<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
    x = x + w + 1;
    return result;
}

namespace {

// Glyph colours are 0xRRGGBB; pixels are stored blue, green, red, alpha.
struct Bgra {
    uint8_t b, g, r, a;
};

Bgra fromColor(uint32_t color, uint8_t alpha)
{
    return {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16), alpha};
}

// Alpha of an outline pixel whose nearest coverage is c: trunc((c / 255) * 255) in single precision.
struct OutlineAlpha {
    uint8_t table[256];
    OutlineAlpha()
    {
        for (int c = 0; c < 256; ++c)
            table[c] = static_cast<uint8_t>(static_cast<float>(c) / 255.0f * 255.0f);
    }
};

uint8_t blendChannel(uint8_t outline, uint8_t glyph, float t)
{
    return static_cast<uint8_t>(static_cast<float>(outline) * (1.0f - t) + static_cast<float>(glyph) * t);
}

} // namespace

CFontRenderer::CCharSurface CFontRenderer::renderChar(uint32_t code, uint32_t color, uint32_t shadowColor, uint32_t outlineColor)
{
    if (code == 0 || !currentFont)
        return CCharSurface();
    CFontState& state = CFontState::instance();
    if (currentFace != hashedFace) {
        hashedFace = currentFace;
        faceHash = CCharKeyHash::hashFace(currentFace);
    }
    const uint8_t keyFlags = static_cast<uint8_t>((flags & ~(FLAG_BOLD | FLAG_ITALIC)) | currentStyle);
    const CCharKeyRef lookup{currentFace,
                             faceHash,
                             {static_cast<uint32_t>(currentSize), static_cast<uint32_t>(shadow), static_cast<uint32_t>(outline),
                              color, shadowColor, outlineColor, keyFlags, code}};
    auto cached = state.charSurfaceCache.find(lookup);
    if (cached != state.charSurfaceCache.end())
        return cached->second;

    CFont::CGlyph glyph;
    if (currentFont->getGlyph(code, glyph))
        return CCharSurface();
    const bool underline = (flags & FLAG_UNDERLINE) != 0;
    const bool strikeout = (flags & FLAG_STRIKEOUT) != 0;
    const int L = std::max(outline, 0);
    const int K = std::max(shadow, 0);
    CCharSurface result;
    result.advance = static_cast<float>(glyph.advance + 2 * L + K);
    if (!glyph.bits || glyph.width <= 0 || glyph.height <= 0) {
        if (glyph.advance <= 0)
            return CCharSurface();
        if (!underline && !strikeout)
            return result; // a space: it only moves the pen
        glyph.bits = nullptr;
        glyph.originX = glyph.originY = glyph.width = glyph.height = 0;
    }
    const int bpp = glyph.bytesPerPixel == 4 ? 4 : 1;

    // The box: the bitmap, its outline on every side and the shadow's offset right and down.
    int64_t W = int64_t{glyph.width} + K + 2 * L;
    int64_t H = int64_t{glyph.height} + K + 2 * L;
    int gx = L, gy = L;
    int originX = glyph.originX, originY = glyph.originY;
    int uy = 0, sy = 0;
    const int uPos = currentFont->getUnderscorePosition(), uSize = currentFont->getUnderscoreSize();
    const int sPos = currentFont->getStrikeoutPosition(), sSize = currentFont->getStrikeoutSize();
    if (underline || strikeout) {
        // Lines run from the pen (or the bitmap's left edge, when that lies left of it) to at least the advance.
        if (glyph.width < glyph.advance - originX)
            W += glyph.advance - glyph.width - originX;
        if (originX > 0) {
            W += originX;
            gx += originX;
            originX = 0;
        }
    }
    if (underline) {
        if (glyph.height < uSize - originY + uPos)
            H += uSize - originY + uPos - glyph.height;
        uy = uPos - originY;
        if (uy < 0) {
            H += -uy;
            gy += -uy;
            originY = uPos;
            uy = 0;
        }
    }
    if (strikeout) {
        if (glyph.height < sSize - originY + sPos)
            H += sSize - originY + sPos - glyph.height;
        sy = sPos - originY;
        if (sy < 0) {
            H += -sy;
            gy += -sy;
            originY = sPos;
            uy += -sy;
            sy = 0;
        }
    }
    // A box larger than a page cannot be placed: the character keeps its advance and shows nothing.
    if (W <= 0 || H <= 0 || W > PAGE_SIZE || H > PAGE_SIZE)
        return result;

    auto& atlas = state.atlasRegistry[currentSize >> 3];
    if (!atlas)
        atlas = std::make_shared<CAtlas>(pageMaker, PAGE_SIZE, PAGE_SIZE);
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    CCharSurface placed = atlas->allocate(w, h);
    if (!placed.page)
        return result;

    // Which rows are line rows, and the coverage (or alpha) of each box pixel, 0 outside the bitmap.
    static std::vector<uint8_t> lineRow, cover, nearest, scratch;
    static std::vector<Bgra> box;
    lineRow.assign(static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        lineRow[y] = (underline && uy + uSize > 0 && y >= uy && y < uy + uSize)
                     || (strikeout && sy + sSize > 0 && y >= sy && y < sy + sSize);
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
    cover.assign(area, 0);
    auto glyphPixel = [&](int x, int y) { return glyph.bits + static_cast<ptrdiff_t>(y - gy) * glyph.pitch + static_cast<ptrdiff_t>(x - gx) * bpp; };
    for (int y = gy; y < gy + glyph.height; ++y)
        for (int x = gx; x < gx + glyph.width; ++x)
            cover[static_cast<size_t>(y) * w + x] = glyphPixel(x, y)[bpp == 4 ? 3 : 0];

    // Pass 1: glyph, lines and outline.
    box.resize(area);
    const Bgra C = fromColor(color, 255);
    const Bgra O = fromColor(outlineColor, 255);
    if (L > 0) {
        // The outline is a square dilation of glyph and lines: the largest coverage within L pixels,
        // a max filter done row-wise then column-wise.
        std::vector<uint8_t>& source = scratch;
        source = cover;
        for (int y = 0; y < h; ++y)
            if (lineRow[y])
                std::fill_n(source.begin() + static_cast<ptrdiff_t>(y) * w, w, uint8_t{255});
        static std::vector<uint8_t> rows;
        rows.assign(area, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t m = 0;
                for (int d = std::max(0, x - L); d <= std::min(w - 1, x + L); ++d)
                    m = std::max(m, source[static_cast<size_t>(y) * w + d]);
                rows[static_cast<size_t>(y) * w + x] = m;
            }
        nearest.assign(area, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t m = 0;
                for (int d = std::max(0, y - L); d <= std::min(h - 1, y + L); ++d)
                    m = std::max(m, rows[static_cast<size_t>(d) * w + x]);
                nearest[static_cast<size_t>(y) * w + x] = m;
            }
    }
    static const OutlineAlpha outlineAlpha;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            Bgra& out = box[i];
            if (lineRow[y]) {
                out = C;
                continue;
            }
            const bool inside = x >= gx && x < gx + glyph.width && y >= gy && y < gy + glyph.height;
            const uint8_t c = cover[i];
            Bgra own = C;
            if (inside && bpp == 4) {
                const uint8_t* p = glyphPixel(x, y);
                own = {p[0], p[1], p[2], p[3]};
            }
            if (L == 0) {
                if (!inside)
                    out = fromColor(color, 0);
                else if (bpp == 4)
                    out = own;
                else
                    out = fromColor(color, c);
            } else if (c == 255) {
                out = {own.b, own.g, own.r, 255};
            } else if (c > 0) {
                const float t = static_cast<float>(c) / 255.0f;
                out = {blendChannel(O.b, own.b, t), blendChannel(O.g, own.g, t), blendChannel(O.r, own.r, t), 255};
            } else {
                out = fromColor(outlineColor, outlineAlpha.table[nearest[i]]);
            }
        }
    }

    // Pass 2: the shadow under everything, bottom row first so every source still holds its pass-1 value.
    if (K > 0) {
        const Bgra S = fromColor(shadowColor, 255);
        for (int y = h - 1; y >= K; --y) {
            for (int x = K; x < w; ++x) {
                const Bgra& src = box[static_cast<size_t>(y - K) * w + (x - K)];
                Bgra& dst = box[static_cast<size_t>(y) * w + x];
                if (src.a == 0 || dst.a == 255)
                    continue;
                const float sa = static_cast<float>(src.a) / 255.0f;
                const float da = static_cast<float>(dst.a) / 255.0f;
                const float oa = (1.0f - da) * sa + da;
                auto mix = [&](uint8_t s, uint8_t d) {
                    return static_cast<uint8_t>((static_cast<float>(s) * sa * (1.0f - da) + static_cast<float>(d) * da) / oa);
                };
                dst = {mix(S.b, dst.b), mix(S.g, dst.g), mix(S.r, dst.r), static_cast<uint8_t>(oa * 255.0f)};
            }
        }
    }

    ISurface& page = *placed.page;
    page.beginCpuAccess();
    const int left = static_cast<int>(placed.region.left), top = static_cast<int>(placed.region.top);
    for (int y = 0; y < h; ++y)
        std::memcpy(page.getRow(top + y) + static_cast<size_t>(left) * 4, &box[static_cast<size_t>(y) * w], static_cast<size_t>(w) * 4);

    result.page = placed.page;
    result.region = placed.region;
    result.offsetX = static_cast<float>(originX);
    result.offsetY = static_cast<float>(originY);
    const uint32_t* v = lookup.values;
    state.charSurfaceCache.emplace(CCharKey{currentFace, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}, result);
    return result;
}

} // namespace quorvel

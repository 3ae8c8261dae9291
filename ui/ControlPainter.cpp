/*
 * Draws boxes and smoothed text straight into a caller's 32-bit pixel array and turns a finished
 * picture into a renderer layer. Fills replace pixels, while drawText blends glyph coverage over
 * what is already there, so a background has to be painted before its text. Measuring and drawing
 * both go through faceOf and glyphOf and give a missing character the same advance, which keeps
 * widths and pen positions in step. Faces and fallback families are looked up on first use and
 * kept in the object's maps, so even a measuring call can change its state.
 */
#include "ui/ControlPainter.h"

#include "platform/Ellipsis.h"
#include "platform/SystemFontFace.h"
#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "render/ISurface.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// The face of the controls: the Japanese Gothic games expect, aliased to an installed family.
const char* const FACE_FAMILY = "ＭＳ ゴシック";
// Room for one glyph's coverage bytes: 512 rows of 512 bytes fill it exactly, 512 being the
// tallest cell faceOf opens.
const uint32_t GLYPH_BUFFER_SIZE = 256 * 1024;
// The characters whose fallback family is remembered: an input method may list any of them.
constexpr size_t MAX_FALLBACK_CHARACTERS = 4096;

// Mixes each colour channel by level, from 0 (under stays) to 64 (colour replaces it); the result
// is opaque whatever alpha came in. White over black at level 32 gives 255 * 32 / 64 = 127 per
// channel. A level above 64 would overshoot and spill into the next channel, so callers must cap
// it.
uint32_t blend(uint32_t under, uint32_t colour, int level)
{
    uint32_t result = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((under >> shift) & 0xFF);
        const int b = static_cast<int>((colour >> shift) & 0xFF);
        result |= static_cast<uint32_t>(a + (b - a) * level / 64) << shift;
    }
    return result;
}

} // namespace

CControlPainter::CControlPainter(std::shared_ptr<CSystemFontCatalog> fonts_)
    : fonts(std::move(fonts_))
{
}

// Defined here because destroying the maps' unique_ptrs needs the complete CSystemFontFace, which
// the header only declares.
CControlPainter::~CControlPainter() = default;

std::u32string CControlPainter::decodeUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Only one byte is skipped, so decoding resumes at the very next one: a three-byte
        // sequence cut off after two bytes at the end of the text gives two question marks.
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
            out += U'?';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // E3 81 82 starts as 3, becomes 0xC1, then 0x3042.
        char32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3Fu);
        out += code;
        i += static_cast<size_t>(length);
    }
    return out;
}

RECT CControlPainter::clipToCanvas(const CCanvas& canvas, RECT r)
{
    r.left = std::max(0, r.left);
    r.top = std::max(0, r.top);
    r.right = std::min(canvas.width, r.right);
    r.bottom = std::min(canvas.height, r.bottom);
    // A rectangle beside the picture, or one reversed by a control wider than its window, is empty.
    if (r.right <= r.left || r.bottom <= r.top || !canvas.pixels)
        return RECT {};
    return r;
}

void CControlPainter::fillRect(const CCanvas& canvas, RECT r, uint32_t colour)
{
    // Null pixels also come back as an empty rectangle, so the loop below never touches them.
    r = clipToCanvas(canvas, r);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = canvas.pixels + static_cast<ptrdiff_t>(y) * canvas.pitch;
        std::fill(row + r.left, row + r.right, colour);
    }
}

void CControlPainter::frameRect(const CCanvas& canvas, const RECT& r, uint32_t colour, int thickness)
{
    // The four strips lie along the inside of the edges and overlap at the corners, which is
    // harmless because a fill overwrites rather than blends.
    fillRect(canvas, RECT { r.left, r.top, r.right, r.top + thickness }, colour);
    fillRect(canvas, RECT { r.left, r.bottom - thickness, r.right, r.bottom }, colour);
    fillRect(canvas, RECT { r.left, r.top, r.left + thickness, r.bottom }, colour);
    fillRect(canvas, RECT { r.right - thickness, r.top, r.right, r.bottom }, colour);
}

std::shared_ptr<ILayer> CControlPainter::makeLayer(IGraphicsRenderer& renderer, const std::vector<uint32_t>& pixels,
                                                   int width, int height)
{
    std::shared_ptr<ISurface> surface = renderer.createSurface();
    // The sizes are checked for being positive before they are cast to size_t, and create runs
    // last, where a nonzero result counts as failure.
    if (!surface || width <= 0 || height <= 0
        || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)
        || surface->create(width, height, ISurface::FORMAT_ARGB32, 0))
        return nullptr;
    surface->beginCpuAccess();
    // Copied row by row because the surface decides where each row starts; a row it does not give
    // is skipped.
    for (int y = 0; y < height; ++y)
        if (uint8_t* row = surface->getRow(y))
            std::memcpy(row, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                        static_cast<size_t>(width) * 4);
    std::shared_ptr<ILayer> layer = renderer.createLayer();
    if (layer)
        layer->setSurface(surface);
    return layer;
}

// Returns a face the map keeps owning. Entries are never erased and map nodes do not move, so the
// pointer holds as long as the painter. Heights outside 1 to 512 share the face of the nearest
// bound.
CSystemFontFace* CControlPainter::faceOf(int height)
{
    height = std::clamp(height, 1, 512);
    auto found = faces.find(height);
    if (found != faces.end())
        return found->second.get();
    std::unique_ptr<CSystemFontFace> face = fonts ? fonts->openFace(FACE_FAMILY, height, false, false) : nullptr;
    CSystemFontFace* result = face.get();
    // A null face is stored too, so a failed open is not tried again on every call.
    faces.emplace(height, std::move(face));
    return result;
}

std::string CControlPainter::fallbackFamily(char32_t code)
{
    if (!fonts)
        return "";
    auto family = fallbackFamilies.find(code);
    if (family == fallbackFamilies.end()) {
        // A full cache is emptied as a whole and refills on demand. Opened faces stay, since
        // fallbackFaces is keyed by family and height, not by character.
        if (fallbackFamilies.size() >= MAX_FALLBACK_CHARACTERS)
            fallbackFamilies.clear();
        family = fallbackFamilies.emplace(code, fonts->familyCovering(code)).first;
    }
    return family->second;
}

CSystemFontFace* CControlPainter::fallbackFaceOf(char32_t code, int height)
{
    // An empty family also covers a painter without fonts, so fonts can be used below without
    // another check.
    std::string family = fallbackFamily(code);
    if (family.empty())
        return nullptr;
    const auto key = std::make_pair(std::move(family), std::clamp(height, 1, 512));
    auto face = fallbackFaces.find(key);
    if (face == fallbackFaces.end())
        face = fallbackFaces.emplace(key, fonts->openFace(key.first, key.second, false, false)).first;
    return face->second.get();
}

uint32_t CControlPainter::glyphOf(CSystemFontFace& face, char32_t code, int height, Glyphs glyphs,
                                  SystemGlyphMetrics& metrics, uint8_t* buffer)
{
    const uint32_t bytes = face.getGlyphGray8(code, metrics, buffer, GLYPH_BUFFER_SIZE);
    // Only GLYPH_ERROR leads to the fallback; zero bytes is a valid answer for a glyph with
    // nothing to paint, such as a space. The fallback call refills metrics and buffer, so the
    // advance comes from the face that is drawn.
    if (bytes != CSystemFontFace::GLYPH_ERROR || glyphs != Glyphs::AnyInstalledFace)
        return bytes;
    CSystemFontFace* fallback = fallbackFaceOf(code, height);
    return fallback ? fallback->getGlyphGray8(code, metrics, buffer, GLYPH_BUFFER_SIZE) : bytes;
}

int CControlPainter::textWidth(const std::u32string& text, int height, Glyphs glyphs)
{
    CSystemFontFace* face = faceOf(height);
    if (!face)
        return 0;
    std::vector<uint8_t> buffer(GLYPH_BUFFER_SIZE);
    long long width = 0;
    for (char32_t code : text) {
        SystemGlyphMetrics metrics;
        // A character without a glyph takes the face's ascent as its width, the same step drawText
        // makes.
        if (glyphOf(*face, code, height, glyphs, metrics, buffer.data()) == CSystemFontFace::GLYPH_ERROR)
            metrics.cellIncX = face->getMetrics().ascent;
        width += metrics.cellIncX;
    }
    // The cap keeps the sum within int and leaves callers room to add such widths together.
    return static_cast<int>(std::min<long long>(width, 1 << 24));
}

std::u32string CControlPainter::fitWithEllipsis(const std::u32string& text, int maxWidth, int height)
{
    CSystemFontFace* face = faceOf(height);
    if (!face)
        return text;
    std::vector<uint8_t> buffer(GLYPH_BUFFER_SIZE);
    // Asks the controls' face alone, so the result suits text drawn with Glyphs::ControlFace.
    auto advanceOf = [&](char32_t code) {
        SystemGlyphMetrics metrics;
        if (face->getGlyphGray8(code, metrics, buffer.data(), GLYPH_BUFFER_SIZE) == CSystemFontFace::GLYPH_ERROR)
            return face->getMetrics().ascent;
        return metrics.cellIncX;
    };
    // Measured only as far as the room goes: a title may be megabytes long.
    long long width = 0;
    // Stops at the first character past the room: with maxWidth 100 and advances of 16, the
    // seventh brings width to 112 and the rest is never measured.
    for (size_t i = 0; i < text.size() && width <= maxWidth; ++i)
        width += advanceOf(text[i]);
    if (width <= maxWidth)
        return text;
    std::u32string cut = text;
    cutWithEllipsis(cut, maxWidth, advanceOf);
    return cut;
}

int CControlPainter::lineHeight(int height)
{
    CSystemFontFace* face = faceOf(height);
    if (!face)
        return height;
    const SystemFontMetrics& metrics = face->getMetrics();
    // Each metric is bounded before the addition so odd font values cannot overflow it. Ascent 18
    // and descent 4 at height 20 give 22 rows.
    return std::max(height, std::clamp(metrics.ascent, 0, 1 << 14) + std::clamp(metrics.descent, 0, 1 << 14));
}

void CControlPainter::drawText(const CCanvas& canvas, const std::u32string& text, int left, int top, const RECT& clip,
                               int height, uint32_t colour, Glyphs glyphs)
{
    CSystemFontFace* face = faceOf(height);
    if (!face)
        return;
    const RECT visible = clipToCanvas(canvas, clip);
    // Testing one axis is enough, as clipToCanvas returns all zeros when either is empty.
    if (visible.right <= visible.left)
        return;
    const int clipLeft = visible.left;
    const int clipTop = visible.top;
    const int clipRight = visible.right;
    const int clipBottom = visible.bottom;
    std::vector<uint8_t> levels(GLYPH_BUFFER_SIZE);
    const int baseline = top + face->getMetrics().ascent;
    // The pen is wider than int so that a long text starting far to the left cannot overflow it.
    long long pen = left;
    for (char32_t code : text) {
        if (pen >= clipRight)
            break;
        SystemGlyphMetrics m;
        const uint32_t bytes = glyphOf(*face, code, height, glyphs, m, levels.data());
        if (bytes == CSystemFontFace::GLYPH_ERROR) {
            pen += face->getMetrics().ascent;
            continue;
        }
        // Coverage rows are padded to a multiple of four bytes, so a box 13 wide has rows of 16.
        const int rowBytes = (m.blackBoxX + 3) & ~3;
        // A bitmap smaller than its metrics claim is not read; the pen still moves on.
        if (bytes != 0 && static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(m.blackBoxY) <= bytes) {
            for (int y = 0; y < m.blackBoxY; ++y) {
                // originY counts up from the baseline to the box's top row: baseline 24 and
                // originY 12 put the first row at 12.
                const int py = baseline - m.originY + y;
                if (py < clipTop || py >= clipBottom)
                    continue;
                for (int x = 0; x < m.blackBoxX; ++x) {
                    const long long px = pen + m.originX + x;
                    const int level = levels[static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x)];
                    if (px < clipLeft || px >= clipRight || level == 0)
                        continue;
                    uint32_t& target = canvas.pixels[static_cast<ptrdiff_t>(py) * canvas.pitch + px];
                    target = blend(target, colour, std::min(level, 64));
                }
            }
        }
        pen += m.cellIncX;
    }
}

RECT CControlPainter::drawEntry(const CCanvas& canvas, const CEntry& entry, const std::u32string& text,
                                const std::u32string& composition, uint32_t colour, bool withCaret)
{
    const int f = entry.fontHeight;
    const int textWidth = this->textWidth(text, f);
    const int composedWidth = this->textWidth(composition, f);
    // How far the text slides left so that its end meets textRight: 90 of text and 30 of
    // composition in a room of 100 shift by 20. Text that fits stays at textLeft.
    const int shift = std::max(0, textWidth + composedWidth - (entry.textRight - entry.textLeft));
    const int start = entry.textLeft - shift;
    drawText(canvas, text, start, entry.textTop, entry.clip, f, colour);
    const RECT composed { start + textWidth, entry.textTop, start + textWidth + composedWidth, entry.textTop + f };
    if (!composition.empty()) {
        drawText(canvas, composition, composed.left, composed.top, entry.clip, f, colour);
        // The underline on the cell's last row, as the message layer marks a composition.
        RECT underline { composed.left, composed.bottom - 1, composed.right, composed.bottom };
        // fillRect clips only to the canvas, so the entry's own clip is applied by hand; otherwise
        // a scrolled composition's underline would run outside the field.
        underline.left = std::max(underline.left, entry.clip.left);
        underline.right = std::min(underline.right, entry.clip.right);
        underline.bottom = std::min(underline.bottom, entry.clip.bottom);
        fillRect(canvas, underline, colour);
    }
    if (withCaret) {
        // The caret follows the composition, or the text when there is none. It is not held to
        // entry.clip, so it can stand in the textRight column even where the clip ends there.
        const int caretX = std::min(entry.textRight, static_cast<int>(composed.right));
        fillRect(canvas, RECT { caretX, entry.caretTop, caretX + 1, entry.caretBottom }, colour);
    }
    // Returned unclipped: a composition wider than the room has its left edge before textLeft.
    return composed;
}

} // namespace quorvel

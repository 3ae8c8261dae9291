#include "ui/DialogOverlay.h"

#include "display/ILayer.h"
#include "display/Stage.h"
#include "platform/SystemFontFace.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// The dialog face: the Japanese Gothic games expect, aliased to an installed family.
const char* const FACE_FAMILY = "ＭＳ ゴシック";
const uint32_t FACE_COLOUR = 0xFFF0F0F0; // button face
const uint32_t FRAME_COLOUR = 0xFF707070;
const uint32_t CAPTION_COLOUR = 0xFF2B579A;
const uint32_t CAPTION_TEXT = 0xFFFFFFFF;
const uint32_t BOX_COLOUR = 0xFFFFFFFF;
const uint32_t TEXT_COLOUR = 0xFF000000;
const uint32_t FOCUS_COLOUR = 0xFF0078D7;
const uint32_t GLYPH_BUFFER_SIZE = 256 * 1024;

std::u32string decodeUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
            out += U'?';
            ++i;
            continue;
        }
        char32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3Fu);
        out += code;
        i += static_cast<size_t>(length);
    }
    return out;
}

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

void fillRect(uint32_t* pixels, int width, int height, int pitch, RECT r, uint32_t colour)
{
    r.left = std::max(0, r.left);
    r.top = std::max(0, r.top);
    r.right = std::min(width, r.right);
    r.bottom = std::min(height, r.bottom);
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(pixels + static_cast<ptrdiff_t>(y) * pitch + r.left, pixels + static_cast<ptrdiff_t>(y) * pitch + r.right,
                  colour);
}

void frameRect(uint32_t* pixels, int width, int height, int pitch, const RECT& r, uint32_t colour, int thickness)
{
    fillRect(pixels, width, height, pitch, RECT { r.left, r.top, r.right, r.top + thickness }, colour);
    fillRect(pixels, width, height, pitch, RECT { r.left, r.bottom - thickness, r.right, r.bottom }, colour);
    fillRect(pixels, width, height, pitch, RECT { r.left, r.top, r.left + thickness, r.bottom }, colour);
    fillRect(pixels, width, height, pitch, RECT { r.right - thickness, r.top, r.right, r.bottom }, colour);
}

RECT offset(RECT r, int dx, int dy)
{
    return RECT { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
}

} // namespace

CDialogOverlay::CDialogOverlay(CStage& stage_, std::shared_ptr<CSystemFontCatalog> fonts_)
    : stage(stage_)
    , fonts(std::move(fonts_))
{
}

CDialogOverlay::~CDialogOverlay() = default;

SIZE CDialogOverlay::getArea()
{
    return SIZE { stage.getWidth(), stage.getHeight() };
}

POINT CDialogOverlay::fromWindow(POINT client)
{
    const float s = stage.scale > 0 ? stage.scale : 1.0f;
    return POINT { static_cast<int>(std::floor((static_cast<float>(client.x) - stage.offsetX) / s)),
                   static_cast<int>(std::floor((static_cast<float>(client.y) - stage.offsetY) / s)) };
}

RECT CDialogOverlay::toWindow(const RECT& area)
{
    const float s = stage.scale;
    auto x = [&](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * s + stage.offsetX)); };
    auto y = [&](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * s + stage.offsetY)); };
    return RECT { x(area.left), y(area.top), x(area.right), y(area.bottom) };
}

CSystemFontFace* CDialogOverlay::faceOf(int height)
{
    height = std::clamp(height, 1, 512);
    auto found = faces.find(height);
    if (found != faces.end())
        return found->second.get();
    std::unique_ptr<CSystemFontFace> face = fonts ? fonts->openFace(FACE_FAMILY, height, false, false) : nullptr;
    CSystemFontFace* result = face.get();
    faces.emplace(height, std::move(face));
    return result;
}

int CDialogOverlay::textWidth(const std::u32string& text, int height)
{
    CSystemFontFace* face = faceOf(height);
    if (!face)
        return 0;
    std::vector<uint8_t> buffer(GLYPH_BUFFER_SIZE);
    long long width = 0;
    for (char32_t code : text) {
        SystemGlyphMetrics metrics;
        if (face->getGlyphGray8(code, metrics, buffer.data(), GLYPH_BUFFER_SIZE) == CSystemFontFace::GLYPH_ERROR)
            metrics.cellIncX = face->getMetrics().ascent;
        width += metrics.cellIncX;
    }
    return static_cast<int>(std::min<long long>(width, 1 << 24));
}

int CDialogOverlay::measure(const std::string& utf8Line, int fontHeight)
{
    return textWidth(decodeUtf8(utf8Line), fontHeight);
}

int CDialogOverlay::captionHeight(const CDialog& dialog)
{
    return dialog.getLayout().fontHeight + 8;
}

void CDialogOverlay::drawText(uint32_t* pixels, int width, int height, int pitch, const std::u32string& text, int left,
                              int top, const RECT& clip, int fontHeight, uint32_t colour)
{
    CSystemFontFace* face = faceOf(fontHeight);
    if (!face)
        return;
    std::vector<uint8_t> levels(GLYPH_BUFFER_SIZE);
    const int baseline = top + face->getMetrics().ascent;
    int pen = left;
    for (char32_t code : text) {
        SystemGlyphMetrics m;
        const uint32_t bytes = face->getGlyphGray8(code, m, levels.data(), GLYPH_BUFFER_SIZE);
        if (bytes == CSystemFontFace::GLYPH_ERROR) {
            pen += face->getMetrics().ascent;
            continue;
        }
        const int rowBytes = (m.blackBoxX + 3) & ~3;
        if (bytes != 0 && static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(m.blackBoxY) <= bytes) {
            for (int y = 0; y < m.blackBoxY; ++y) {
                const int py = baseline - m.originY + y;
                if (py < std::max(0, static_cast<int>(clip.top)) || py >= std::min(height, static_cast<int>(clip.bottom)))
                    continue;
                for (int x = 0; x < m.blackBoxX; ++x) {
                    const int px = pen + m.originX + x;
                    const int level = levels[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x)];
                    if (px < std::max(0, static_cast<int>(clip.left)) || px >= std::min(width, static_cast<int>(clip.right))
                        || level == 0)
                        continue;
                    uint32_t& target = pixels[static_cast<ptrdiff_t>(py) * pitch + px];
                    target = blend(target, colour, std::min(level, 64));
                }
            }
        }
        pen += m.cellIncX;
    }
}

void CDialogOverlay::paint(const CDialog& dialog, uint32_t* pixels, int width, int height, int pitch)
{
    const CDialogLayout& layout = dialog.getLayout();
    const int caption = captionHeight(dialog);
    const int dx = BORDER;
    const int dy = BORDER + caption;
    const int f = layout.fontHeight;
    fillRect(pixels, width, height, pitch, RECT { 0, 0, width, height }, FACE_COLOUR);
    frameRect(pixels, width, height, pitch, RECT { 0, 0, width, height }, FRAME_COLOUR, BORDER);
    fillRect(pixels, width, height, pitch, RECT { BORDER, BORDER, width - BORDER, BORDER + caption }, CAPTION_COLOUR);
    drawText(pixels, width, height, pitch, decodeUtf8(dialog.getTitle()), BORDER + 6, BORDER + 4,
             RECT { BORDER, BORDER, width - BORDER, BORDER + caption }, f, CAPTION_TEXT);

    const RECT box = offset(layout.textBox, dx, dy);
    fillRect(pixels, width, height, pitch, box, dialog.isInputMode() ? BOX_COLOUR : FACE_COLOUR);
    const bool boxFocused = dialog.isInputMode() && dialog.getFocus() == CDialog::CONTROL_TEXT;
    frameRect(pixels, width, height, pitch, box, boxFocused ? FOCUS_COLOUR : FRAME_COLOUR, 1);
    const RECT inner { box.left + 2, box.top + 1, box.right - 2, box.bottom - 1 };
    if (dialog.isInputMode()) {
        std::u32string text = decodeUtf8(dialog.getText());
        // The end of a long entry stays in view, as a one-line field scrolls to its caret.
        const int room = static_cast<int>(inner.right - inner.left) - 2;
        int shift = std::max(0, textWidth(text, f) - room);
        drawText(pixels, width, height, pitch, text, inner.left + 1 - shift, inner.top + (box.bottom - box.top - f) / 2 - 1,
                 inner, f, TEXT_COLOUR);
        if (boxFocused) {
            const int caretX = std::min(static_cast<int>(inner.right) - 1, inner.left + 1 + textWidth(text, f) - shift);
            fillRect(pixels, width, height, pitch, RECT { caretX, inner.top + 2, caretX + 1, inner.bottom - 2 },
                     TEXT_COLOUR);
        }
    } else {
        const auto& lines = dialog.getLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            const long long top = inner.top + 1 + static_cast<long long>(i) * f;
            if (top >= inner.bottom)
                break;
            drawText(pixels, width, height, pitch, decodeUtf8(lines[i]), inner.left + 1, static_cast<int>(top), inner, f,
                     TEXT_COLOUR);
        }
    }

    auto button = [&](const RECT& rect, const char* label, int control) {
        const RECT r = offset(rect, dx, dy);
        fillRect(pixels, width, height, pitch, r, 0xFFE1E1E1);
        const bool focused = dialog.getFocus() == control;
        frameRect(pixels, width, height, pitch, r, focused ? FOCUS_COLOUR : FRAME_COLOUR, focused ? 2 : 1);
        const std::u32string text = decodeUtf8(label);
        drawText(pixels, width, height, pitch, text, r.left + (r.right - r.left - textWidth(text, f)) / 2,
                 r.top + (r.bottom - r.top - f) / 2, r, f, TEXT_COLOUR);
    };
    button(layout.ok, "OK", CDialog::CONTROL_OK);
    if (dialog.hasCancel())
        button(layout.cancel, "Cancel", CDialog::CONTROL_CANCEL);
}

void CDialogOverlay::show(const CDialog& dialog)
{
    std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    if (!renderer)
        return;
    const CDialogLayout& layout = dialog.getLayout();
    const int caption = captionHeight(dialog);
    const int width = layout.width + 2 * BORDER;
    const int height = layout.height + caption + 2 * BORDER;
    std::shared_ptr<ISurface> surface = renderer->createSurface();
    if (!surface || surface->create(width, height, ISurface::FORMAT_ARGB32, 0))
        return;
    surface->beginCpuAccess();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    paint(dialog, pixels.data(), width, height, width);
    for (int y = 0; y < height; ++y)
        if (uint8_t* row = surface->getRow(y))
            std::memcpy(row, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                        static_cast<size_t>(width) * 4);
    std::shared_ptr<ILayer> layer = renderer->createLayer();
    layer->setSurface(surface);
    // The client is centred in the game, where the mouse finds it; the caption sits above it.
    layer->setLeft(static_cast<float>(layout.left - BORDER));
    layer->setTop(static_cast<float>(layout.top - caption - BORDER));
    stage.overlays[OVERLAY_ID] = layer;
    stage.requestRedraw();
}

void CDialogOverlay::hide()
{
    stage.overlays.erase(OVERLAY_ID);
    stage.requestRedraw();
}

} // namespace quorvel

#include "ui/TextFieldOverlay.h"

#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "render/ISurface.h"
#include "stage/Stage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

const uint32_t BOX_COLOUR = 0xFFFFFFFF;
const uint32_t FRAME_COLOUR = 0xFF0078D7;
const uint32_t TEXT_COLOUR = 0xFF000000;
// Larger fields are not drawn: a script's rectangle may be anything.
const int MAX_SIDE = 8192;

} // namespace

CTextFieldOverlay::CTextFieldOverlay(CStage& stage_, std::shared_ptr<CSystemFontCatalog> fonts)
    : stage(stage_)
    , painter(std::move(fonts))
{
    char id[48];
    std::snprintf(id, sizeof id, "\x01textfield#%p", static_cast<void*>(this));
    overlayId = id;
}

void CTextFieldOverlay::paint(const CTextField& field, uint32_t* pixels, int width, int height, int pitch)
{
    using P = CControlPainter;
    const P::CCanvas canvas { pixels, width, height, pitch };
    P::fillRect(canvas, RECT { 0, 0, width, height }, BOX_COLOUR);
    P::frameRect(canvas, RECT { 0, 0, width, height }, FRAME_COLOUR, 1);
    const int fontHeight = std::max(1, height - 4);
    const RECT inner { 2, 1, width - 2, height - 1 };
    const std::u32string text = P::decodeUtf8(field.getText());
    const int textWidth = painter.textWidth(text, fontHeight);
    // The end of a long entry stays in view.
    const int shift = std::max(0, textWidth - (width - 6));
    painter.drawText(canvas, text, 3 - shift, 2, inner, fontHeight, TEXT_COLOUR);
    const int caretX = std::min(width - 3, 3 + textWidth - shift);
    P::fillRect(canvas, RECT { caretX, 2, caretX + 1, height - 2 }, TEXT_COLOUR);
}

void CTextFieldOverlay::show(const CTextField& field)
{
    std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    const int width = field.getWidth();
    const int height = field.getHeight();
    if (!renderer || width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        hide();
        return;
    }
    std::shared_ptr<ISurface> surface = renderer->createSurface();
    if (!surface || surface->create(width, height, ISurface::FORMAT_ARGB32, 0))
        return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    paint(field, pixels.data(), width, height, width);
    surface->beginCpuAccess();
    for (int row = 0; row < height; ++row)
        if (uint8_t* target = surface->getRow(row))
            std::memcpy(target, pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width),
                        static_cast<size_t>(width) * 4);
    // The field's rectangle is in the window's pixels; the stage draws in the game's.
    const float scale = stage.scale > 0 ? stage.scale : 1.0f;
    std::shared_ptr<ILayer> layer = renderer->createLayer();
    layer->setSurface(surface);
    layer->setLeft((static_cast<float>(field.getX()) - stage.offsetX) / scale);
    layer->setTop((static_cast<float>(field.getY()) - stage.offsetY) / scale);
    layer->setXScale(1.0f / scale);
    layer->setYScale(1.0f / scale);
    stage.overlays[overlayId] = layer;
    stage.requestRedraw();
}

void CTextFieldOverlay::hide()
{
    stage.overlays.erase(overlayId);
    stage.requestRedraw();
}

} // namespace quorvel

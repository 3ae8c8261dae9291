/*
 * Turns the current state of a text field into a stage overlay. Each successful show paints a
 * fresh pixel buffer, wraps it in a layer, and stores that layer in the stage under an id
 * belonging to this overlay, so it replaces the previous picture. The rectangle that paint returns
 * for the composition is then converted to stage units and handed to the candidates overlay. hide
 * takes both away again, and show falls back to it when there is nothing it can draw.
 */
#include "ui/TextFieldOverlay.h"

#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "stage/Stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quorvel {

namespace {

const uint32_t BOX_COLOUR = 0xFFFFFFFF;
const uint32_t FRAME_COLOUR = 0xFF0078D7;
const uint32_t TEXT_COLOUR = 0xFF000000;
// Larger fields are not drawn: a script's rectangle may be anything.
const int MAX_SIDE = 8192;

std::string makeOverlayId(const void* overlay)
{
    // The object's address keeps the ids of two live overlays apart.
    char id[48];
    std::snprintf(id, sizeof id, "\x01textfield#%p", overlay);
    return id;
}

} // namespace

// The candidates overlay is built from the painter and the id, so both must stay declared before
// it in the class.
CTextFieldOverlay::CTextFieldOverlay(CStage& stage_, std::shared_ptr<CSystemFontCatalog> fonts)
    : stage(stage_)
    , painter(std::move(fonts))
    , overlayId(makeOverlayId(this))
    , candidates(stage_, painter, overlayId + " candidates")
{
}

RECT CTextFieldOverlay::paint(const CTextField& field, uint32_t* pixels, int width, int height, int pitch)
{
    using P = CControlPainter;
    const P::CCanvas canvas { pixels, width, height, pitch };
    P::fillRect(canvas, RECT { 0, 0, width, height }, BOX_COLOUR);
    P::frameRect(canvas, RECT { 0, 0, width, height }, FRAME_COLOUR, 1);
    // The last value is the height less 4, kept at 1 or more: a field 24 high gives 20, one 3 high
    // gives 1. show passes the same figure to the candidates.
    const P::CEntry entry { RECT { 2, 1, width - 2, height - 1 }, 3, width - 3, 2, 2, height - 2,
                            std::max(1, height - 4) };
    return painter.drawEntry(canvas, entry, P::decodeUtf8(field.getText()),
                             P::decodeUtf8(field.getComposition().getText()), TEXT_COLOUR, true);
}

void CTextFieldOverlay::show(const CTextField& field)
{
    std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    const int width = field.getWidth();
    const int height = field.getHeight();
    // Tested before the buffer is allocated, which bounds it to 8192 * 8192 pixels of four bytes.
    // Hiding also removes the picture of an earlier, drawable size.
    if (!renderer || width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        hide();
        return;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    const RECT composed = paint(field, pixels.data(), width, height, width);
    std::shared_ptr<ILayer> layer = CControlPainter::makeLayer(*renderer, pixels, width, height);
    if (!layer)
        return;
    // The field's rectangle is in the window's pixels; the stage draws in the game's.
    const float scale = stage.scale > 0 ? stage.scale : 1.0f;
    // With scale 2 and offsetX 100, a field at window x 300 gets left 100. The layer's own scale
    // of 1/2 then cancels the stage's, so one painted pixel covers one window pixel.
    const float left = (static_cast<float>(field.getX()) - stage.offsetX) / scale;
    const float top = (static_cast<float>(field.getY()) - stage.offsetY) / scale;
    layer->setLeft(left);
    layer->setTop(top);
    layer->setXScale(1.0f / scale);
    layer->setYScale(1.0f / scale);
    stage.overlays[overlayId] = layer;
    stage.requestRedraw();
    // The candidates go under the composition as it shows, within the field.
    auto x = [&](int v) {
        // Clamping keeps a composition that runs past the box inside it: with left 100, scale 2
        // and width 200, a v of 250 counts as 200 and gives 200.
        return static_cast<int>(std::lround(left + static_cast<float>(std::clamp(v, 0, width)) / scale));
    };
    auto y = [&](int v) {
        return static_cast<int>(std::lround(top + static_cast<float>(std::clamp(v, 0, height)) / scale));
    };
    candidates.show(field.getComposition(), RECT { x(composed.left), y(0), x(composed.right), y(height) },
                    std::max(1, height - 4), scale);
}

void CTextFieldOverlay::hide()
{
    candidates.hide();
    stage.overlays.erase(overlayId);
    stage.requestRedraw();
}

} // namespace quorvel

#include "render/Layer.h"

#include "render/ISurface.h"
#include "render/Numeric.h"
#include "render/PointerInput.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// The left button, in the input object's key numbering.
constexpr int LEFT_BUTTON = 1;

bool validEvent(int type)
{
    return type >= 0 && type < ILayer::EVENT_COUNT;
}

bool sameConstants(const std::vector<ILayer::ShaderConstant>& a, const std::vector<ILayer::ShaderConstant>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Element by element with ==, so that a NaN value counts as a change.
        if (a[i].name != b[i].name || a[i].data.size() != b[i].data.size())
            return false;
        for (size_t j = 0; j < a[i].data.size(); ++j)
            if (!(a[i].data[j] == b[i].data[j]))
                return false;
    }
    return true;
}

} // namespace

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer_)
    : renderer(std::move(renderer_))
{
    consumeOnRender = DIRTY_ALPHA | DIRTY_LAYER_MODE;
    // Drawing uses the colour key as it is, so a drawn layer has handled its change; left pending,
    // it would keep asking for frames of a screen that does not change.
    consumeOnDraw = DIRTY_CONTENT | DIRTY_COLOR_KEY;
}

CLayer::~CLayer() = default;

IDisplayObject* CLayer::clone(bool copyState) const
{
    auto* copy = new CLayer(renderer);
    if (copyState)
        *copy = *this;
    return copy;
}

float CLayer::getWidth() const
{
    if (!surface)
        return 0;
    return clip.width != 0 ? clip.width : static_cast<float>(surface->getWidth());
}

float CLayer::getHeight() const
{
    if (!surface)
        return 0;
    return clip.height != 0 ? clip.height : static_cast<float>(surface->getHeight());
}

float CLayer::getRight() const
{
    return surface ? left + getWidth() - 1 : 0;
}

float CLayer::getBottom() const
{
    return surface ? top + getHeight() - 1 : 0;
}

void CLayer::setVisible(bool v)
{
    // While hidden the pointer was not followed; a pointer already resting on the layer must still
    // produce a rollout when it leaves.
    if (!visible && v && eventHandlers[EVENT_ROLLOUT])
        pointerOver = hitTest();
    CDisplayObject::setVisible(v);
}

void CLayer::getMaskTransition(int& vague, int& step) const
{
    vague = maskVague;
    step = maskStep;
}

ILayer::EventHandler CLayer::getEventHandler(int type) const
{
    return validEvent(type) ? eventHandlers[type] : EventHandler();
}

bool CLayer::isEventEnabled(int type) const
{
    return validEvent(type) && eventEnabled[type];
}

void CLayer::setSurface(std::shared_ptr<ISurface> surface_)
{
    surface = std::move(surface_);
    maskSurface.reset();
    transformedSurface.reset();
    dirtyFlags |= DIRTY_CONTENT;
    if (layerMode == LAYER_MODE_COLOR_KEY)
        dirtyFlags |= DIRTY_COLOR_KEY;
}

void CLayer::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    if (mask) {
        if (!surface)
            return;
        int format = surface->getFormat();
        if (format != ISurface::FORMAT_RGB32 && format != ISurface::FORMAT_ARGB32)
            return;
        if (mask->getFormat() != ISurface::FORMAT_GRAY8 || mask->getWidth() != surface->getWidth()
            || mask->getHeight() != surface->getHeight())
            return;
    }
    maskSurface = std::move(mask);
    // The same rule may come back with other pixels.
    ruleTilesStale = true;
    dirtyFlags |= DIRTY_CONTENT;
}

void CLayer::setClip(const TRect<float>& clip_)
{
    if (clip.left == clip_.left && clip.top == clip_.top && clip.right == clip_.right && clip.bottom == clip_.bottom)
        return;
    clip = clip_;
    dirtyFlags |= DIRTY_CONTENT;
}

void CLayer::setLayerMode(int mode)
{
    if (layerMode == mode)
        return;
    layerMode = mode;
    dirtyFlags |= DIRTY_LAYER_MODE;
    if (mode == LAYER_MODE_COLOR_KEY)
        dirtyFlags |= DIRTY_COLOR_KEY;
}

void CLayer::setColorKey(int key)
{
    assign(colorKey, key, DIRTY_COLOR_KEY);
}

void CLayer::setNegative(bool v)
{
    assign(negative, v, DIRTY_CONTENT);
}

void CLayer::setGrayscale(bool v)
{
    assign(grayscale, v, DIRTY_CONTENT);
}

void CLayer::setColorMultiply(int color)
{
    assign(colorMultiply, color, DIRTY_CONTENT);
}

void CLayer::setShader(const std::string& name)
{
    assign(shader, name, DIRTY_CONTENT);
}

void CLayer::setShaderConstants(const std::vector<ShaderConstant>& constants)
{
    if (sameConstants(shaderConstants, constants))
        return;
    shaderConstants = constants;
    dirtyFlags |= DIRTY_CONTENT;
}

void CLayer::setShaderTextures(const std::vector<ShaderTexture>& textures)
{
    // The pictures behind the same names may have changed: always a redraw.
    shaderTextures = textures;
    dirtyFlags |= DIRTY_CONTENT;
}

void CLayer::setMaskTransition(int vague, int step)
{
    if (maskVague == vague && maskStep == step)
        return;
    maskVague = vague;
    maskStep = step;
    dirtyFlags |= DIRTY_CONTENT;
}

void CLayer::stepMaskTransition(int step)
{
    if (maskStep == step)
        return;
    maskStep = step;
    maskStepPending = true;
}

bool CLayer::hasAnyHandler() const
{
    return std::any_of(eventHandlers.begin(), eventHandlers.end(), [](const EventHandler& h) { return bool(h); });
}

void CLayer::setEventHandler(int type, EventHandler handler)
{
    if (!validEvent(type))
        return;
    // The pointer is followed only while a handler wants it; a layer that starts listening for
    // rollouts takes the pointer's current place, so that a pointer already on it rolls out later.
    if (type == EVENT_ROLLOUT && visible && !draggable && !hasAnyHandler())
        pointerOver = hitTest();
    eventHandlers[type] = std::move(handler);
}

void CLayer::setRolloutHandler(EventHandler handler)
{
    setEventHandler(EVENT_ROLLOUT, std::move(handler));
}

void CLayer::setEventEnabled(int type, bool enabled)
{
    if (validEvent(type))
        eventEnabled[type] = enabled;
}

void CLayer::fire(int type)
{
    if (!eventHandlers[type] || !eventEnabled[type])
        return;
    // A copy: the handler may replace or clear its own slot while it runs.
    EventHandler handler = eventHandlers[type];
    handler();
}

void CLayer::beginDrag()
{
    if (!draggable)
        return;
    // The handler may take this layer out of the tree.
    std::shared_ptr<CLayer> keepAlive = weak_from_this().lock();
    fire(EVENT_DRAGIN);
    IPointerInput* input = currentPointerInput();
    if (!input)
        return;
    dragStartPointer = input->getCursorPoint();
    dragStartPosition = TPoint<float>(getLeft(), getTop());
}

bool CLayer::hitTest()
{
    IPointerInput* input = currentPointerInput();
    if (!surface || !input)
        return false;
    // The pixel's centre, so that the edge pixels of an unrotated layer hit.
    const TPoint<int>& pixel = input->getCursorPixel();
    TPoint<float> local = inverseWorld.transformPoint(pixel.x + 0.5f, pixel.y + 0.5f);
    if (!(local.x >= 0 && local.x < getWidth() && local.y >= 0 && local.y < getHeight()))
        return false;
    // A script's clip can be any float: check before truncating.
    float fx = clip.left + local.x;
    float fy = clip.top + local.y;
    if (!fitsInt32(fx) || !fitsInt32(fy))
        return false;
    int sx = static_cast<int>(fx);
    int sy = static_cast<int>(fy);
    if (sx < 0 || sx >= surface->getWidth() || sy < 0 || sy >= surface->getHeight())
        return false;
    if (clickableThreshold == 0)
        return true;
    surface->beginCpuAccess();
    // A surface without pixel memory reads as 0xFFFFFFFF and therefore hits.
    unsigned value = surface->getPixel(TPoint<int>(sx, sy));
    return static_cast<int>(value >> 24) >= clickableThreshold;
}

void CLayer::updateMatrix()
{
    CDisplayObject::updateMatrix();
    inverseWorld = world.getInverse();
    screenRectStale = true;
}

void CLayer::onUpdate(const CMatrix2D&, float, unsigned)
{
    auto wanted = [this](int type) { return eventHandlers[type] && eventEnabled[type]; };
    if (!draggable && !wanted(EVENT_CLICK) && !wanted(EVENT_ROLLOVER) && !wanted(EVENT_ROLLOUT))
        return;
    // A handler may take this layer or its parent out of the tree; the layer lives to the end of
    // this call.
    std::shared_ptr<CLayer> keepAlive = weak_from_this().lock();
    bool over = hitTest();
    IPointerInput* input = currentPointerInput();
    if (over && !draggable && wanted(EVENT_CLICK) && input && input->isDecide(LEFT_BUTTON))
        fire(EVENT_CLICK);
    if (over && !pointerOver)
        fire(EVENT_ROLLOVER);
    if (!over && pointerOver)
        fire(EVENT_ROLLOUT);
    input = currentPointerInput();
    if (draggable && input) {
        if (dragStartPointer.x != -1 || dragStartPointer.y != -1) {
            const TPoint<float>& p = input->getCursorPoint();
            float x = p.x - dragStartPointer.x + dragStartPosition.x;
            float y = p.y - dragStartPointer.y + dragStartPosition.y;
            // The area bounds the layer's left and top, not its far edges.
            if (dragArea.left != 0 || dragArea.top != 0 || dragArea.right != 0 || dragArea.bottom != 0) {
                x = std::min(dragArea.right, std::max(dragArea.left, x));
                y = std::min(dragArea.bottom, std::max(dragArea.top, y));
            }
            // Drawn at the new place in this same frame.
            world.translate(x - getLeft(), y - getTop());
            setLeft(x);
            setTop(y);
            if (input->isDown(LEFT_BUTTON)) {
                fire(EVENT_DRAG);
            } else {
                fire(EVENT_DRAGOUT);
                dragStartPointer = TPoint<float>(-1, -1);
            }
        } else if (over && input->isDownEdge(LEFT_BUTTON)) {
            beginDrag();
        }
    }
    pointerOver = over;
}

} // namespace quorvel

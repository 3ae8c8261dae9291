/*
 * Answers the engine's input calls by forwarding them to two shared objects, the key and cursor
 * input and the touch tracker. Gestures reach the engine as keys through update, while
 * getTouchPoints reads the raw contacts and needs both objects, since it maps them with the
 * cursor's offset and scale.
 */
#include "shell/input/EngineInput.h"

#include "shell/input/QuorvelInput.h"
#include "shell/input/QuorvelTouch.h"

#include <cmath>

namespace quorvel {

// input must not be null, as it is used unchecked throughout; only touch is tested before use.
CEngineInput::CEngineInput(std::shared_ptr<CQuorvelInput> input_, std::shared_ptr<CQuorvelTouch> touch_)
    : input(std::move(input_))
    , touch(std::move(touch_))
{
}

void CEngineInput::update(uint32_t now)
{
    // The touch tracker's gestures become injected keys, which the input's update then takes in.
    if (touch)
        touch->update(now);
    input->update(now);
}

bool CEngineInput::isDecide(int key)
{
    return input->isDecide(key);
}

bool CEngineInput::isPush(int key)
{
    return input->isPush(key);
}

bool CEngineInput::isHeld(int key)
{
    return input->isDown(key);
}

void CEngineInput::reset()
{
    input->reset();
}

void CEngineInput::setLongPressEnabled(bool enabled)
{
    // Without a tracker the setting is dropped, not kept for later.
    if (touch)
        touch->setLongPressEnabled(enabled);
}

bool CEngineInput::isTouchAvailable()
{
    return touch && touch->isTouchAvailable();
}

bool CEngineInput::isDownEdge(int key)
{
    return input->isDownEdge(key);
}

bool CEngineInput::isUpEdge(int key)
{
    return input->isUpEdge(key);
}

TPoint<float> CEngineInput::getCursorPoint()
{
    return input->getCursorPoint();
}

int CEngineInput::getTouchCount()
{
    return touch ? touch->getTouchCount() : 0;
}

std::map<int, TPoint<int>> CEngineInput::getTouchPoints()
{
    std::map<int, TPoint<int>> points;
    if (!touch)
        return points;
    // Window pixels to game coordinates as the cursor goes, rounded to the nearest pixel.
    const float scale = input->getCursorScale();
    for (const auto& [id, contact] : touch->getTouches()) {
        // The offset is in window pixels, so it comes off before scaling: with offset 100 and
        // scale 0.5, x = 301 gives 101.0 and so 101. Left of the offset, x = 96 gives -1.5, which
        // floor takes to -2 where a bare cast would give -1.
        const float x = (static_cast<float>(contact.point.x) - input->getCursorOffsetX()) * scale + 0.5f;
        const float y = (static_cast<float>(contact.point.y) - input->getCursorOffsetY()) * scale + 0.5f;
        points[id] = TPoint<int>(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }
    return points;
}

void CEngineInput::setMaxTouchCount(int count)
{
    if (touch)
        touch->setMaxTouchCount(count);
}

void CEngineInput::setFlickThreshold(int pixels)
{
    if (touch)
        touch->setFlickThreshold(pixels);
}

bool CEngineInput::overrideKey(int key, int status)
{
    return input->overrideKey(key, status);
}

void CEngineInput::setUseGlobalCapture(bool enabled)
{
    input->setUseGlobalCapture(enabled);
}

void CEngineInput::setCursorPos(int x, int y)
{
    input->setCursorPos(x, y);
}

} // namespace quorvel

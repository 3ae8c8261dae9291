#include "shell/input/EngineInput.h"

#include "shell/input/QuorvelInput.h"
#include "shell/input/QuorvelTouch.h"

namespace quorvel {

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
    if (touch)
        touch->setLongPressEnabled(enabled);
}

bool CEngineInput::isTouchAvailable()
{
    return touch && touch->isTouchAvailable();
}

void CEngineInput::setCursorPos(int x, int y)
{
    input->setCursorPos(x, y);
}

} // namespace quorvel

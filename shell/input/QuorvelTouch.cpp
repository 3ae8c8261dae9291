/*
 * Turns the touch tracker's gesture callbacks into key presses, taps and cursor moves on the
 * process's input object. The constructor reads CInputBase::instance once, so the input has to
 * exist before the tracker does; with none, the callbacks do nothing. While suspended, only the
 * pointer mode still changes.
 */
#include "shell/input/QuorvelTouch.h"

#include "shell/input/Input.h"

namespace quorvel {

CQuorvelTouch::CQuorvelTouch(CWindow& window)
    : CMultiTouch(window)
    , input(CInputBase::instance)
{
    if (input)
        input->setReleaseTriggeredKeys({ CInput::PSEUDO_KEY_TOUCH_1, CInput::PSEUDO_KEY_TOUCH_2, CInput::PSEUDO_KEY_TOUCH_3,
                                         CInput::PSEUDO_KEY_LONG_PRESS, CInput::PSEUDO_KEY_FLICK_UP,
                                         CInput::PSEUDO_KEY_FLICK_RIGHT, CInput::PSEUDO_KEY_FLICK_DOWN,
                                         CInput::PSEUDO_KEY_FLICK_LEFT });
}

CQuorvelTouch::~CQuorvelTouch() = default;

// The pointer mode follows every touch even while suspended, or a touch that began before a dialog
// opened would leave the left button unpolled after it closed.
void CQuorvelTouch::onTouchBegin()
{
    if (input)
        input->setPointerMode(true);
}

void CQuorvelTouch::onTouchRelease()
{
    if (input)
        input->setPointerMode(false);
}

void CQuorvelTouch::onTouchCount(int fingers)
{
    if (!input || suspended)
        return;
    const int keys[] = { CInput::PSEUDO_KEY_TOUCH_1, CInput::PSEUDO_KEY_TOUCH_2, CInput::PSEUDO_KEY_TOUCH_3 };
    // Holds at most one touch key: two fingers press TOUCH_2 and clear the other two, while 0 or 4
    // fingers clear all three.
    for (int i = 0; i < 3; ++i) {
        if (fingers == i + 1)
            input->injectKey(keys[i], true);
        else
            input->clearKey(keys[i]);
    }
    input->setCursorPixel(fingers == 1 ? gesturePoint : TPoint<int>(-1, -1));
}

void CQuorvelTouch::onLongPress()
{
    if (!input || suspended)
        return;
    // The one-finger press has become a long press, so its held key is dropped before the tap.
    input->clearKey(CInput::PSEUDO_KEY_TOUCH_1);
    input->tapKey(CInput::PSEUDO_KEY_LONG_PRESS);
}

void CQuorvelTouch::onTouchMove()
{
    if (input && !suspended)
        input->setCursorPixel(gesturePoint);
}

void CQuorvelTouch::onTouchEnd(int fingers)
{
    if (!input || suspended || fingers < 1 || fingers > 3)
        return;
    // Needs the three touch keys to be consecutive: 2 fingers release TOUCH_1 + 1.
    input->injectKey(CInput::PSEUDO_KEY_TOUCH_1 + fingers - 1, false);
}

void CQuorvelTouch::onFlick(int direction)
{
    if (!input || suspended || direction < 0 || direction > 3)
        return;
    // Directions 0 to 3 are up, right, down and left, so the flick keys must stay consecutive in
    // that order.
    input->tapKey(CInput::PSEUDO_KEY_FLICK_UP + direction);
    input->clearKey(CInput::PSEUDO_KEY_TOUCH_1);
    input->clearKey(CInput::PSEUDO_KEY_TOUCH_2);
}

} // namespace quorvel

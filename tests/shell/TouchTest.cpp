// Touch gestures: fingers in, pseudo-keys out, with the times and distances at their thresholds.
#include "platform/Window.h"
#include "shell/input/QuorvelInput.h"
#include "shell/input/QuorvelTouch.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

// Drives the tracker and the input by hand against a fake window system: tests feed finger events
// with explicit times, then run frames and read the pseudo-keys from the input. Members are
// destroyed from last to first, so the window goes while the fake system is still installed.
class TouchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The opener yields no joystick, so hardware on the test machine cannot add input.
        setJoystickOpener([]() -> std::unique_ptr<IJoystick> { return nullptr; });
        system.touchAvailable = true;
        ASSERT_FALSE(gameWindow.create(0, 0, 640, 480, nullptr, "touch", "", WS_POPUP, SW_SHOW, nullptr));
        system.setForeground(gameWindow.getHwnd());
        input = std::make_unique<CQuorvelInput>(gameWindow.getHwnd());
        touch = std::make_unique<CQuorvelTouch>(gameWindow);
    }
    void TearDown() override
    {
        touch.reset();
        input.reset();
        setJoystickOpener(nullptr);
    }

    // One frame: the tracker, then the input, as the engine runs them.
    void frame(uint32_t now)
    {
        touch->update(now);
        input->update(now);
    }
    // Frames every 16 ms from..to, collecting which gesture keys decided.
    std::set<int> decidedDuring(uint32_t from, uint32_t to)
    {
        // isDecide is asked after each frame, because a key that decided in an earlier frame may
        // no longer say so at the end.
        std::set<int> decided;
        for (uint32_t now = from; now <= to; now += 16) {
            frame(now);
            for (int key = 138; key <= 154; ++key)
                if (input->isDecide(key))
                    decided.insert(key);
        }
        return decided;
    }

    CFakeWindowSystem system;
    CScopedWindowSystem installed { system };
    CWindow gameWindow;
    std::unique_ptr<CQuorvelInput> input;
    std::unique_ptr<CQuorvelTouch> touch;
};

TEST_F(TouchTest, SecondFingerJoinsWithin500Ms)
{
    struct Case {
        uint32_t second;
        int expectedFingers;
    } cases[] = { { 499, 2 }, { 500, 1 } };
    // The limit is exclusive: at 499 ms after the first finger the second joins, at 500 ms it
    // stays out of the gesture though it is down.
    for (const Case& row : cases) {
        touch->touchDown(1, TPoint<int>(100, 100), 1000);
        touch->touchDown(2, TPoint<int>(200, 100), 1000 + row.second);
        EXPECT_EQ(touch->getGestureFingers(), row.expectedFingers) << row.second;
        frame(2000);
        frame(2016);
        EXPECT_EQ(input->isDown(CInput::PSEUDO_KEY_TOUCH_2), row.expectedFingers == 2) << row.second;
        EXPECT_EQ(input->isDown(CInput::PSEUDO_KEY_TOUCH_1), row.expectedFingers == 1) << row.second;
        touch->touchUp(1, TPoint<int>(), 2100);
        touch->touchUp(2, TPoint<int>(), 2100);
        // The result is ignored; these frames let the lifted fingers' keys run out before the next
        // row.
        decidedDuring(2116, 2200);
    }

    // Late second finger, then a third within 500 ms of it: straight to three.
    touch->touchDown(1, TPoint<int>(100, 100), 5000);
    // This is 600 ms after the first finger, so it does not join. The third comes 400 ms after
    // this one but 1000 ms after the first, and still makes three: the wait is not measured from
    // the first finger alone.
    touch->touchDown(2, TPoint<int>(200, 100), 5600);
    touch->touchDown(3, TPoint<int>(300, 100), 6000);
    EXPECT_EQ(touch->getGestureFingers(), 3);
    EXPECT_EQ(touch->getGesturePoint().x, -1);
}

TEST_F(TouchTest, MaximumFingers)
{
    touch->setMaxTouchCount(1);
    touch->touchDown(1, TPoint<int>(10, 10), 100);
    touch->touchDown(2, TPoint<int>(20, 10), 110);
    EXPECT_EQ(touch->getTouchCount(), 1) << "a second finger is ignored while the first is down";
    touch->touchUp(1, TPoint<int>(), 200);
    touch->setMaxTouchCount(0);
    touch->touchDown(3, TPoint<int>(10, 10), 300);
    EXPECT_EQ(touch->getTouchCount(), 0) << "with a maximum of 0 every touch is ignored";
}

TEST_F(TouchTest, FlickNeedsToExceedTheThreshold)
{
    // The rows sit on both sides of the limit: 41 pixels either way is a flick, exactly 40 is
    // still a tap.
    struct Case {
        int dx;
        std::set<int> decided;
    } cases[] = {
        { 41, { CInput::PSEUDO_KEY_FLICK_RIGHT } },
        { -41, { CInput::PSEUDO_KEY_FLICK_LEFT } },
        { 40, { CInput::PSEUDO_KEY_TOUCH_1 } },
    };
    uint32_t t = 1000;
    for (const Case& row : cases) {
        touch->touchDown(1, TPoint<int>(300, 200), t);
        frame(t);
        touch->touchMove(1, TPoint<int>(300 + row.dx / 2, 200), t + 50);
        touch->touchMove(1, TPoint<int>(300 + row.dx, 200), t + 100);
        touch->touchUp(1, TPoint<int>(), t + 150);
        EXPECT_EQ(decidedDuring(t + 16, t + 200), row.decided) << "dx " << row.dx;
        t += 1000;
    }

    // Equal movement on both axes is judged vertical.
    touch->touchDown(1, TPoint<int>(300, 200), t);
    // Moves 50 right and 50 up, since y grows downwards. The tie goes to the vertical axis.
    touch->touchMove(1, TPoint<int>(350, 150), t + 100);
    touch->touchUp(1, TPoint<int>(), t + 150);
    EXPECT_EQ(decidedDuring(t + 16, t + 200), std::set<int> { CInput::PSEUDO_KEY_FLICK_UP });

    // Too slow for a flick: the finger decides as a tap.
    t += 1000;
    touch->touchDown(1, TPoint<int>(300, 200), t);
    touch->touchMove(1, TPoint<int>(400, 200), t + 100);
    // The 100 pixels are far enough, but the finger lifts 501 ms after it came down, against 150
    // ms in the flicks above.
    touch->touchUp(1, TPoint<int>(), t + 501);
    EXPECT_EQ(decidedDuring(t + 16, t + 600), std::set<int> { CInput::PSEUDO_KEY_TOUCH_1 });
}

TEST_F(TouchTest, LongPressDecidesOnceAndEatsTheTap)
{
    touch->setLongPressEnabled(true);
    touch->touchDown(1, TPoint<int>(50, 50), 1000);
    // The finger moves 8 pixels on each axis, about 11.3 in a straight line, and still
    // long-presses, while 11 pixels on one axis below do not. Drift is therefore judged per axis.
    touch->touchMove(1, TPoint<int>(58, 42), 1200);
    std::set<int> decided = decidedDuring(1000, 2000);
    EXPECT_TRUE(decided.empty()) << "1000 ms is not yet a long press";
    // The first frame here is 1001 ms after the touch, just past the limit.
    decided = decidedDuring(2001, 2200);
    EXPECT_EQ(decided, std::set<int> { CInput::PSEUDO_KEY_LONG_PRESS });
    touch->touchUp(1, TPoint<int>(), 2300);
    EXPECT_TRUE(decidedDuring(2316, 2400).empty()) << "lifting after a long press decides nothing";

    // A finger that drifted 11 pixels never long-presses during that touch, even after coming back.
    touch->touchDown(1, TPoint<int>(50, 50), 3000);
    touch->touchMove(1, TPoint<int>(61, 50), 3100);
    // The finger is back at its start before the next frame runs, so the drift has to be noted
    // when the move arrives, not measured in update.
    touch->touchMove(1, TPoint<int>(50, 50), 3200);
    EXPECT_TRUE(decidedDuring(3216, 4500).count(CInput::PSEUDO_KEY_LONG_PRESS) == 0);
    touch->touchUp(1, TPoint<int>(), 4600);
    EXPECT_EQ(decidedDuring(4616, 4700), std::set<int> { CInput::PSEUDO_KEY_TOUCH_1 });
}

TEST_F(TouchTest, NoKeysWhileSuspendedForADialog)
{
    touch->setSuspended(true);
    touch->touchDown(1, TPoint<int>(50, 50), 1000);
    // 100 pixels within 150 ms would be a flick to the right if the tracker were not suspended.
    touch->touchMove(1, TPoint<int>(150, 50), 1100);
    touch->touchUp(1, TPoint<int>(), 1150);
    EXPECT_TRUE(decidedDuring(1000, 1300).empty());
    touch->setSuspended(false);
    EXPECT_EQ(input->getPointerMode(), CInputBase::POINTER_MODE_MOUSE) << "the pointer mode still followed the touch";
}

TEST_F(TouchTest, TouchMessagesReachTheTrackerThroughTheWindowHook)
{
    CFakeClock clock;
    CScopedClock installedClock(clock);
    clock.now = 5000;
    ASSERT_TRUE(touch->isTouchAvailable());
    HWND hwnd = gameWindow.getHwnd();
    TOUCHINPUT finger;
    finger.x = 12345; // hundredths of a screen pixel: 123
    finger.y = 6789;
    finger.dwID = 9;
    finger.dwFlags = TOUCHEVENTF_DOWN;
    LPARAM handle = system.storeTouchInputs({ finger });
    EXPECT_EQ(system.sendMessage(hwnd, WM_TOUCH, 1, handle), 0);
    EXPECT_EQ(system.openTouchHandles(), 0u) << "the handle is closed";
    ASSERT_EQ(touch->getTouchCount(), 1);
    const auto touches = touch->getTouches();
    EXPECT_EQ(touches.at(9).point.x, 123);
    // 67.89 becomes 67, so the hundredths are cut off rather than rounded. The window stands at 0,
    // 0, so screen and window positions agree here.
    EXPECT_EQ(touches.at(9).point.y, 67);
    EXPECT_EQ(touches.at(9).downTime, 5000u);
    EXPECT_EQ(input->getPointerMode(), CInputBase::POINTER_MODE_TOUCH);

    EXPECT_EQ(system.sendMessage(hwnd, WM_TABLET_QUERYSYSTEMGESTURESTATUS, 0, 0), 0x1198311);

    touch->cancelTouches();
    EXPECT_EQ(touch->getTouchCount(), 0);
    // Destroying the tracker must also take its hook off the window, or the message below would
    // reach a dead object.
    touch.reset();
    finger.dwFlags = TOUCHEVENTF_UP;
    handle = system.storeTouchInputs({ finger });
    system.sendMessage(hwnd, WM_TOUCH, 1, handle);
    EXPECT_EQ(system.openTouchHandles(), 0u) << "the tracker's hook left with it; the system's default frees the fingers";
}

} // namespace
} // namespace quorvel

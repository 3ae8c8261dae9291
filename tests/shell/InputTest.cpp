// The key-state machine, injection, the wheel, the cursor and the joystick keys, driven through the
// window layer's tables with frame times the test chooses.
#include "platform/VirtualKeys.h"
#include "shell/input/Input.h"
#include "tests/support/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorvel {
namespace {

// The window class needs a procedure; this one ignores its messages, since the tests set the key
// and cursor tables directly.
LRESULT quietProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// What the fake joystick reads next; the test keeps it, the input object owns the device.
struct JoystickFeed {
    JOYSTATE state;
    IJoystick::READ result = IJoystick::READ_OK;
};

// Reads through a reference, so a test can change the stick's state or its result after the input
// object has taken the device over.
class CFeedJoystick final : public IJoystick {
public:
    explicit CFeedJoystick(JoystickFeed& feed_)
        : feed(feed_)
    {
    }
    READ read(JOYSTATE& state) override
    {
        // A failed reading leaves the caller's state unwritten, so the input object gets nothing
        // new from it.
        if (feed.result == READ_OK)
            state = feed.state;
        return feed.result;
    }

private:
    // The feed has to outlive the device. It does, because it is a fixture member while the input
    // objects are locals of the test bodies.
    JoystickFeed& feed;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before a test creates its input object. It counts the searches, and a null
        // device stands for no joystick attached.
        setJoystickOpener([this]() -> std::unique_ptr<IJoystick> {
            ++opened;
            return withJoystick ? std::make_unique<CFeedJoystick>(feed) : nullptr;
        });
        system.registerClass("input", &quietProc, nullptr);
        // The 640 by 480 client area sets the limits that the mouse button test probes.
        window = system.createWindow("input", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr);
        // Keys answer only for the window in front, so without this the tests would read them as
        // up.
        system.setForeground(window);
        // Starts inside the client area, because the left mouse button counts only there.
        system.setCursor(window, POINT { 10, 10 });
    }
    // The opener captures this fixture, so it must not stay installed once the fixture is gone.
    void TearDown() override { setJoystickOpener(nullptr); }

    CFakeWindowSystem system;
    // Declared after system so that it is destroyed before the system it refers to.
    CScopedWindowSystem installed { system };
    HWND window = nullptr;
    JoystickFeed feed;
    // Read when the opener is called, not when the input object is built, so a test must set it
    // before it first asks for a joystick key.
    bool withJoystick = false;
    int opened = 0;
};

TEST_F(InputTest, HeldKeyGoesPressedHeldThenRepeatingAfterTheDelay)
{
    CInput input(window);
    system.setKeyDown('Z', true);
    // Sixty frames a second for 600 ms from t = 1000: the first update past press + 500 repeats.
    std::vector<CInputBase::KEY_STATE> states;
    std::vector<bool> pushes;
    for (uint32_t frame = 0; frame <= 36; ++frame) {
        // Integer division gives steps of 16 or 17 ms. Frame 30 lands exactly on 1500, which is
        // still HELD because the delay must be exceeded; frame 31 at 1516 is the first to repeat.
        uint32_t now = 1000 + frame * 50 / 3;
        input.update(now);
        states.push_back(input.getKeyState('Z'));
        pushes.push_back(input.isPush('Z'));
        CInputBase::KEY_STATE expected = frame == 0 ? CInputBase::KEY_STATE_PRESSED
            : now - 1000 > 500                      ? CInputBase::KEY_STATE_REPEATING
                                                    : CInputBase::KEY_STATE_HELD;
        EXPECT_EQ(states.back(), expected) << "frame " << frame << " at " << now;
        // isPush answers for the first press and for repeats, and stays false for the held frames
        // between them.
        EXPECT_EQ(pushes.back(), expected != CInputBase::KEY_STATE_HELD) << "frame " << frame;
        EXPECT_TRUE(input.isDown('Z'));
    }

    // Let go: RELEASED once, then UP.
    system.setKeyDown('Z', false);
    input.update(2000);
    EXPECT_TRUE(input.isUpEdge('Z'));
    EXPECT_FALSE(input.isDown('Z'));
    input.update(2016);
    EXPECT_EQ(input.getKeyState('Z'), CInputBase::KEY_STATE_UP);
}

TEST_F(InputTest, ReleaseStraightFromPressedAndRepeatAcrossTheTickWrap)
{
    CInput input(window);
    system.setKeyDown('Q', true);
    input.update(10);
    system.setKeyDown('Q', false);
    // The key goes up at the very next update, so RELEASED has to be reachable without passing
    // through HELD.
    input.update(26);
    EXPECT_EQ(input.getKeyState('Q'), CInputBase::KEY_STATE_RELEASED);
    input.update(42);
    EXPECT_EQ(input.getKeyState('Q'), CInputBase::KEY_STATE_UP);

    // Pressed 256 ms before the counter wraps: 400 ms later it is held, 512 ms later repeating.
    system.setKeyDown('Q', true);
    input.update(0xFFFFFF00u);
    // The sum wraps to 0x90. The time held has to come from an unsigned difference, which is still
    // 400 here although the new tick is the smaller number.
    input.update(0xFFFFFF00u + 400u);
    EXPECT_EQ(input.getKeyState('Q'), CInputBase::KEY_STATE_HELD);
    // 256 ms up to the wrap and 256 after it make 512, just past the delay of 500.
    input.update(0x00000100u);
    EXPECT_EQ(input.getKeyState('Q'), CInputBase::KEY_STATE_REPEATING);
}

TEST_F(InputTest, InjectedPressAndReleaseInOneFrameShowOnThreeUpdates)
{
    CInput input(window);
    // Both entries are queued before any update. Each update takes one of them, so the press is
    // not swallowed by the release that follows at once.
    input.injectKey('K', true);
    input.injectKey('K', false);
    // The key table says down, but it is not read while the queue holds entries.
    system.setKeyDown('K', true);
    input.update(100);
    EXPECT_EQ(input.getKeyState('K'), CInputBase::KEY_STATE_PRESSED);
    input.update(116);
    EXPECT_EQ(input.getKeyState('K'), CInputBase::KEY_STATE_RELEASED);
    // Let go before the next update, so that a table read there cannot start a new press in place
    // of UP.
    system.setKeyDown('K', false);
    input.update(132);
    EXPECT_EQ(input.getKeyState('K'), CInputBase::KEY_STATE_UP);
    system.setKeyDown('K', true);
    input.update(148);
    EXPECT_EQ(input.getKeyState('K'), CInputBase::KEY_STATE_PRESSED) << "polled again once the queue is empty";

    // An injected hold stays HELD however long it lasts, and shuts the key table out.
    input.injectKey('J', true);
    input.update(200);
    input.update(216);
    // 4800 ms after the press, far beyond the delay at which a polled key would be repeating.
    input.update(5000);
    EXPECT_EQ(input.getKeyState('J'), CInputBase::KEY_STATE_HELD);
    input.injectKey('J', true); // already down: nothing more queued
    input.clearKey('J');
    input.update(5016);
    EXPECT_EQ(input.getKeyState('J'), CInputBase::KEY_STATE_UP) << "clearKey drops the key without a RELEASED state";

    // One call queues a whole press and release, and the three updates below show that it is
    // decided once only.
    input.tapKey('T');
    std::vector<bool> decided;
    for (uint32_t now : { 6000u, 6016u, 6032u }) {
        input.update(now);
        decided.push_back(input.isDecide('T'));
    }
    EXPECT_EQ(decided, (std::vector<bool> { true, false, false }));
    // 300 lies within the joystick keys, 256 to 319. Asking for it below may therefore look for a
    // joystick, and this fixture offers none by default.
    input.injectKey(300, true); // outside the injectable keys: ignored
    input.update(6048);
    EXPECT_FALSE(input.isDown(300));
}

// Window events are taken in a batch before each frame's poll, so a quick tap comes and goes
// between two polls.
TEST_F(InputTest, APressAndReleaseBetweenTwoPollsIsDecidedExactlyOnce)
{
    struct Case {
        const char* what;
        int key;
    } cases[] = {
        { "a mouse button", VK_LBUTTON },
        { "a key", VK_RETURN },
        { "a modifier, through its side-neutral key", VK_LSHIFT },
    };
    CInput input(window);
    uint32_t now = 100;
    for (const Case& c : cases) {
        // The left shift is what goes down in the key table, but the question is put to the
        // neutral VK_SHIFT, so the press has to be carried over to it.
        int key = c.key == VK_LSHIFT ? VK_SHIFT : c.key;
        // A poll with the key up comes first, so the tap starts from a settled state. The first
        // case polls at 116, 132, 148 and 164.
        input.update(now += 16);
        system.setKeyDown(c.key, true);
        // The table already says up again when the next poll runs. Only a remembered press can
        // make that poll report the tap.
        system.setKeyDown(c.key, false);
        input.update(now += 16);
        EXPECT_TRUE(input.isDecide(key)) << c.what << ": the press is seen";
        input.update(now += 16);
        EXPECT_FALSE(input.isDecide(key)) << c.what << ": and not again at the next poll";
        EXPECT_TRUE(input.isUpEdge(key)) << c.what;
        input.update(now += 16);
        EXPECT_EQ(input.getKeyState(key), CInputBase::KEY_STATE_UP) << c.what;
    }

    // A reset (after a dialog) forgets a latched press as it forgets the key states.
    system.setKeyDown(VK_LBUTTON, true);
    system.setKeyDown(VK_LBUTTON, false);
    // The tap above has not been polled yet, so the remembered press is all there is to forget.
    input.reset();
    input.update(now += 16);
    EXPECT_FALSE(input.isDecide(VK_LBUTTON)) << "the click that answered the dialog";

    // The button press the system derives from a touch is the touch's, not a click after it.
    input.setPointerMode(true);
    system.setKeyDown(VK_LBUTTON, true);
    system.setKeyDown(VK_LBUTTON, false);
    // Polled while the touch is still in progress: the derived press has to be dropped here, not
    // kept for the first update in mouse mode.
    input.update(now += 16);
    input.setPointerMode(false);
    // Several updates, because a press kept by mistake could also surface as a late PRESSED or
    // RELEASED.
    for (int frame = 0; frame < 3; ++frame) {
        input.update(now += 16);
        EXPECT_EQ(input.getKeyState(VK_LBUTTON), CInputBase::KEY_STATE_UP) << "frame " << frame << " after the touch";
    }
}

TEST_F(InputTest, WheelNotchIsSeenByOneQuery)
{
    CInput input(window);
    input.update(10);
    // false turns the wheel down and true turns it up.
    input.wheel(false);
    EXPECT_FALSE(input.isUpEdge(CInput::PSEUDO_KEY_WHEEL_DOWN)) << "isUpEdge never answers or consumes a notch";
    // The question itself uses the notch up, so the order of these expectations matters.
    EXPECT_TRUE(input.isDown(CInput::PSEUDO_KEY_WHEEL_DOWN));
    EXPECT_FALSE(input.isDown(CInput::PSEUDO_KEY_WHEEL_DOWN)) << "the notch was used up";
    input.wheel(true);
    // One update does not discard a waiting notch; it still belongs to the frame that this update
    // begins.
    input.update(26);
    EXPECT_TRUE(input.isDecide(CInput::PSEUDO_KEY_WHEEL_UP)) << "the frame after the notch arrived sees it";
    // isDecide has used the notch up, so the different question isPush finds nothing left.
    EXPECT_FALSE(input.isPush(CInput::PSEUDO_KEY_WHEEL_UP));

    // A notch its frame did not ask about is gone at the next update: it never answers a later wait.
    input.wheel(false);
    input.update(42);
    // The first update hands the notch to its frame, and this second one ends that frame with the
    // notch unasked for.
    input.update(58);
    EXPECT_FALSE(input.isDown(CInput::PSEUDO_KEY_WHEEL_DOWN));
}

TEST_F(InputTest, MouseButtonsNeedTheCursorInsideAndEveryKeyNeedsTheWindowInFront)
{
    CInput input(window);
    system.setKeyDown(VK_LBUTTON, true);
    system.setKeyDown(VK_MBUTTON, true);
    input.update(10);
    EXPECT_TRUE(input.isDown(VK_LBUTTON));

    // Both coordinates sit exactly on the client size, and the limit is inclusive in each
    // direction.
    system.setCursor(window, POINT { 640, 480 });
    input.update(26);
    EXPECT_TRUE(input.isDown(VK_LBUTTON)) << "the column at x = client width still counts as inside";
    // One pixel further, with y well inside, so x alone puts the cursor outside.
    system.setCursor(window, POINT { 641, 10 });
    input.update(42);
    EXPECT_FALSE(input.isDown(VK_LBUTTON)) << "outside the client area";
    EXPECT_TRUE(input.isDown(VK_MBUTTON)) << "the middle button needs only the window in front";

    system.setForeground(nullptr);
    input.update(58);
    EXPECT_FALSE(input.isDown(VK_MBUTTON));
    EXPECT_EQ(input.getCursorPixel().x, -1) << "a window in the background reads no cursor";
}

TEST_F(InputTest, SwappedButtonsPollTheOtherButton)
{
    // Set before the input object is created, so the test does not depend on a swap being noticed
    // later.
    system.setMouseButtonsSwapped(true);
    CInput input(window);
    system.setKeyDown(VK_RBUTTON, true);
    input.update(10);
    EXPECT_TRUE(input.isDown(VK_LBUTTON)) << "key 1 follows the physical right button";
    EXPECT_FALSE(input.isDown(VK_RBUTTON));
}

TEST_F(InputTest, CursorMapsThroughTheStageScaleBothWays)
{
    CInput input(window);
    // The offset is taken off first and the scale applied after it: (110 - 10) * 0.5 = 50 and (220
    // - 20) * 0.5 = 100.
    input.setCursorScale(0.5f);
    input.setCursorOffset(10.0f, 20.0f);
    system.setCursor(window, POINT { 110, 220 });
    input.update(10);
    EXPECT_FLOAT_EQ(input.getCursorPoint().x, 50.0f);
    EXPECT_FLOAT_EQ(input.getCursorPoint().y, 100.0f);
    EXPECT_TRUE(input.isCursorInRect(TRect<float>(0.0f, 0.0f, 51.0f, 101.0f))) << "right and bottom edges included";
    // The last two arguments are a width and a height: the point (50, 100) lies in a 1 by 1
    // rectangle that starts there, while the 50 by 100 rectangle from the origin below ends just
    // before it.
    EXPECT_TRUE(input.isCursorInRect(TRect<float>(50.0f, 100.0f, 1.0f, 1.0f))) << "left and top edges included";
    EXPECT_FALSE(input.isCursorInRect(TRect<float>(0.0f, 0.0f, 50.0f, 100.0f)));

    // The way back divides first and then adds the offset: 30 / 0.5 + 10 = 70 and 40 / 0.5 + 20 =
    // 100.
    input.setCursorPos(30, 40);
    POINT screen;
    ASSERT_TRUE(system.getCursorPos(screen));
    // The system reports screen coordinates; this turns them into client coordinates in place
    // before they are compared.
    system.screenToClient(window, screen);
    EXPECT_EQ(screen.x, 70);
    EXPECT_EQ(screen.y, 100);
    EXPECT_EQ(system.warps, 1);
}

TEST_F(InputTest, AfterATouchTheCursorStaysHiddenUntilTheMouseMoves)
{
    CInput input(window);
    // The mouse rests here during the whole touch, and this is the position a later movement is
    // measured against.
    system.setCursor(window, POINT { 200, 100 });
    input.setPointerMode(true);
    input.setCursorPixel(TPoint<int>(5, 6));
    system.setKeyDown(VK_LBUTTON, true); // the mouse button the system derives from the touch
    input.update(10);
    EXPECT_FALSE(input.isDown(VK_LBUTTON)) << "key 1 is not polled while a touch is in progress";
    EXPECT_EQ(input.getCursorPixel().x, 5) << "the touch point is the cursor";
    // Released before the touch ends, so that no button is down when mouse polling resumes.
    system.setKeyDown(VK_LBUTTON, false);

    input.setPointerMode(false);
    input.update(26); // released -> idle
    EXPECT_EQ(input.getPointerMode(), CInputBase::POINTER_MODE_TOUCH_IDLE);
    // The mouse has not moved from (200, 100), so both frames must keep the cursor at -1 and not
    // show the resting position.
    for (uint32_t now : { 42u, 58u }) {
        input.update(now);
        EXPECT_EQ(input.getPointerMode(), CInputBase::POINTER_MODE_TOUCH_IDLE);
        EXPECT_EQ(input.getCursorPixel().x, -1);
        EXPECT_FLOAT_EQ(input.getCursorPoint().y, -1.0f);
    }
    system.setCursor(window, POINT { 201, 100 });
    input.update(74);
    EXPECT_EQ(input.getPointerMode(), CInputBase::POINTER_MODE_MOUSE);
    EXPECT_EQ(input.getCursorPixel().x, 201) << "one pixel of movement brings the cursor back";
}

TEST_F(InputTest, JoystickDirectionsPressBeyondHalfDeflection)
{
    struct Case {
        const char* why;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own change to the state.
        void (*set)(JOYSTATE&);
        // In the hat rows a diagonal goes to the next direction clockwise: 4500 counts as right,
        // 13500 as down and 31500 as up. Up therefore spans the wrap from 31500 through 0.
        int key; // -1: no key
    } cases[] = {
        { "X at -500 is X minus", [](JOYSTATE& s) { s.lX = -500; }, CInput::PSEUDO_KEY_JOY_X_MINUS },
        { "X at -499 is nothing", [](JOYSTATE& s) { s.lX = -499; }, -1 },
        { "Y at 500 is Y plus", [](JOYSTATE& s) { s.lY = 500; }, CInput::PSEUDO_KEY_JOY_Y_PLUS },
        { "Z at -1000 is Z minus", [](JOYSTATE& s) { s.lZ = -1000; }, CInput::PSEUDO_KEY_JOY_Z_MINUS },
        { "Rx plus", [](JOYSTATE& s) { s.lRx = 700; }, CInput::PSEUDO_KEY_JOY_RX_PLUS },
        { "Ry minus", [](JOYSTATE& s) { s.lRy = -700; }, CInput::PSEUDO_KEY_JOY_RY_MINUS },
        { "Rz plus", [](JOYSTATE& s) { s.lRz = 999; }, CInput::PSEUDO_KEY_JOY_RZ_PLUS },
        { "slider 1 minus", [](JOYSTATE& s) { s.rglSlider[1] = -600; }, CInput::PSEUDO_KEY_JOY_SLIDER1_MINUS },
        { "button 31", [](JOYSTATE& s) { s.rgbButtons[31] = 0x80; }, CInput::PSEUDO_KEY_JOY_BUTTON_31 },
        { "a button byte without the high bit", [](JOYSTATE& s) { s.rgbButtons[3] = 0x7F; }, -1 },
        { "hat 0 is up", [](JOYSTATE& s) { s.rgdwPOV[0] = 0; }, CInput::PSEUDO_KEY_JOY_POV0_UP },
        { "hat 4500 is right", [](JOYSTATE& s) { s.rgdwPOV[0] = 4500; }, CInput::PSEUDO_KEY_JOY_POV0_RIGHT },
        { "hat 9000 is right", [](JOYSTATE& s) { s.rgdwPOV[0] = 9000; }, CInput::PSEUDO_KEY_JOY_POV0_RIGHT },
        { "hat 13500 is down", [](JOYSTATE& s) { s.rgdwPOV[0] = 13500; }, CInput::PSEUDO_KEY_JOY_POV0_DOWN },
        { "hat 18000 is down", [](JOYSTATE& s) { s.rgdwPOV[0] = 18000; }, CInput::PSEUDO_KEY_JOY_POV0_DOWN },
        { "hat 27000 is left", [](JOYSTATE& s) { s.rgdwPOV[0] = 27000; }, CInput::PSEUDO_KEY_JOY_POV0_LEFT },
        { "hat 31499 is left", [](JOYSTATE& s) { s.rgdwPOV[0] = 31499; }, CInput::PSEUDO_KEY_JOY_POV0_LEFT },
        { "hat 31500 is up", [](JOYSTATE& s) { s.rgdwPOV[0] = 31500; }, CInput::PSEUDO_KEY_JOY_POV0_UP },
        { "hat centred", [](JOYSTATE& s) { s.rgdwPOV[0] = 0xFFFF; }, -1 },
        { "the fourth hat has the last four keys", [](JOYSTATE& s) { s.rgdwPOV[3] = 18000; },
          CInput::PSEUDO_KEY_JOY_POV3_DOWN },
    };
    for (const Case& row : cases) {
        // A fresh state for each row. Its defaults must mean centred, also for the hats, where 0
        // would already be up; otherwise keys other than the row's would show.
        JOYSTATE state;
        row.set(state);
        std::array<bool, 64> down = CInput::joystickKeys(state);
        // Entry 0 of the array is key 256. All 64 keys are compared, so a row also fails when a
        // second key goes down, and a row with -1 demands that none does.
        for (int key = 256; key < 320; ++key)
            EXPECT_EQ(down[static_cast<size_t>(key - 256)], key == row.key) << row.why << ", key " << key;
    }
}

TEST_F(InputTest, JoystickKeysRunTheKeyMachineAndReleaseWhenUnplugged)
{
    withJoystick = true;
    CInput input(window);
    const int button = CInput::PSEUDO_KEY_JOY_BUTTON_0 + 2;
    // The high bit marks a button as pressed, as the table of the direction test shows with 0x7F.
    feed.state.rgbButtons[2] = 0x80;
    input.update(1000);
    EXPECT_TRUE(input.isDownEdge(button));
    input.update(1016);
    EXPECT_TRUE(input.isDown(button));
    EXPECT_FALSE(input.isPush(button));
    // 600 ms after the press at 1000, so beyond the delay of 500.
    input.update(1600);
    EXPECT_TRUE(input.isPush(button)) << "repeats after the same delay as the keyboard";

    // No update follows before the question, so the foreground has to be checked when the key is
    // asked for and not only when it is read.
    system.setForeground(nullptr);
    EXPECT_FALSE(input.isDown(button)) << "read in the background, answered only in front";
    system.setForeground(window);

    // A lost reading keeps every joystick key as it was.
    feed.state.rgbButtons[2] = 0;
    feed.state.rgbButtons[5] = 0x80;
    // This successful reading lets button 2 go and makes button 5 PRESSED, the state the lost
    // readings must then preserve.
    input.update(1700);
    feed.result = IJoystick::READ_LOST;
    input.update(1716);
    // With a good reading, the first of these two updates would already have moved button 5 on to
    // HELD.
    input.update(1732);
    EXPECT_TRUE(input.isDownEdge(CInput::PSEUDO_KEY_JOY_BUTTON_0 + 5)) << "PRESSED stays PRESSED until a reading succeeds";

    feed.result = IJoystick::READ_UNPLUGGED;
    // Unlike a lost reading, this one runs the key machine with the keys up, so the button passes
    // through RELEASED before it reaches UP.
    input.update(1748);
    EXPECT_TRUE(input.isUpEdge(CInput::PSEUDO_KEY_JOY_BUTTON_0 + 5)) << "an unplugged device lets go of its keys";
    input.update(1764);
    EXPECT_FALSE(input.isDown(CInput::PSEUDO_KEY_JOY_BUTTON_0 + 5));
    EXPECT_FALSE(input.isUpEdge(CInput::PSEUDO_KEY_JOY_BUTTON_0 + 5));

    input.reset();
    EXPECT_FALSE(input.isDown(button));
}

TEST_F(InputTest, JoystickIsLookedForOnceWhenAJoystickKeyIsFirstAsked)
{
    for (bool attached : { true, false }) {
        // Also serves as the expected answer below: the same questions must give true with a
        // device and false without one.
        withJoystick = attached;
        opened = 0;
        feed.state.rgbButtons[0] = 0x80;
        // Created anew in each round, because an input object that has already looked for a
        // joystick does not look again.
        CInput input(window);
        input.update(1000);
        input.update(1016);
        EXPECT_FALSE(input.isDown('Z'));
        EXPECT_EQ(opened, 0) << "a game that reads no joystick key starts no joystick";
        // Read as it opens: the first question already has the device's answer.
        EXPECT_EQ(input.isDownEdge(CInput::PSEUDO_KEY_JOY_BUTTON_0), attached);
        // The search already happened at the question above, so this update moves the button from
        // PRESSED to HELD.
        input.update(1032);
        EXPECT_EQ(input.isDown(CInput::PSEUDO_KEY_JOY_BUTTON_0), attached);
        EXPECT_FALSE(input.isDownEdge(CInput::PSEUDO_KEY_JOY_BUTTON_0)) << "held, no second press";
        // Holds for the absent joystick too: a search that found nothing is not repeated at later
        // questions or updates.
        EXPECT_EQ(opened, 1) << (attached ? "attached" : "absent") << ": looked for once, as at start";
    }
}

TEST_F(InputTest, FirstInputObjectIsTheInstance)
{
    // The pointer is shared by the whole process, so this also relies on earlier input objects
    // having cleared it when they were destroyed.
    EXPECT_EQ(CInputBase::instance, nullptr);
    {
        CInput first(window);
        // Locals are destroyed in reverse order, so this one goes first, while the registered
        // object is still alive.
        CInput second(window);
        EXPECT_EQ(CInputBase::instance, &first);
    }
    // The registered object clears the pointer as it goes, so a later input object can become the
    // instance.
    EXPECT_EQ(CInputBase::instance, nullptr);
}

} // namespace
} // namespace quorvel

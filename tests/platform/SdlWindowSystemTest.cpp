// The SDL window layer: pushed SDL events must come out as the window messages and virtual keys
// the engine was written for, and must leave the polled tables as a player's hands would.
#include "platform/QuitPending.h"
#include "platform/SdlWindowSystem.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowSystem.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Synthetic SDL events go into a CSdlWindowSystem, and the messages that peekMessage hands out are
// compared with the expected ones, as are the key, cursor and focus states that are polled. The
// fixture gives each of its tests a fresh 320x240 window on the dummy driver. Its drain() both
// takes and dispatches messages, while tests that must look between those two steps run their own
// loop. A window procedure is a plain function without state of its own, so what it receives is
// recorded in these file-wide variables, which SetUp empties before each fixture test.
std::vector<MSG> seen;
// Optional extra step for a single test, run after the message is recorded. It may change data
// that lParam points to, which is how the sizing test answers WM_SIZING.
std::function<void(HWND, UINT, WPARAM, LPARAM)> onMessage;

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    seen.push_back(MSG { window, message, wParam, lParam, 0 });
    if (onMessage)
        onMessage(window, message, wParam, lParam);
    // Nothing is passed on to defWindowProc, so a dispatched SC_CLOSE or a posted WM_DESTROY is
    // only recorded. The table tests rely on this: the same window serves the rows that follow.
    return 0;
}

class SdlWindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No GL needed here: the dummy driver makes plain windows without loading EGL.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        // The driver hint has to be set before this, since SDL picks its video driver when video
        // is initialised.
        system = std::make_unique<CSdlWindowSystem>();
        ASSERT_TRUE(system->isReady()) << SDL_GetError();
        ASSERT_FALSE(system->registerClass("test", &recordingProc, nullptr));
        window = system->createWindow("test", "test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Pushed events carry this SDL id, not the HWND, to name the window they belong to.
        windowId = SDL_GetWindowID(static_cast<SDL_Window*>(system->getNativeWindow(window)));
        system->setForeground(window);
        // Drain first, then clear: dispatching the start-up messages records them in seen, so the
        // other order would leave them there for the test to count.
        drain();
        seen.clear();
        onMessage = nullptr;
    }
    void TearDown() override
    {
        // Cleared before the system goes, so that a message sent during teardown cannot run a
        // handler left by the test.
        onMessage = nullptr;
        system.reset();
    }

    // Every message now waiting, dispatched in order.
    std::vector<MSG> drain()
    {
        std::vector<MSG> out;
        MSG message;
        // Dispatching inside the loop means that messages queued by handling one are collected in
        // the same call.
        while (system->peekMessage(message)) {
            out.push_back(message);
            system->dispatchMessage(message);
        }
        return out;
    }

    // Builds a key event without sending it. Pushing an event does not update SDL's own keyboard
    // state, so held modifiers must be given in mod. The scancode defaults to unknown, which
    // leaves the key code to identify the key.
    SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = 0, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN)
    {
        SDL_Event event {};
        event.type = type;
        event.key.windowID = windowId;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        event.key.keysym.scancode = scancode;
        return event;
    }
    // data1 and data2 mean what SDL defines for the event in question: the new width and height
    // for a size change, the position for a move. Events that carry neither leave them 0.
    SDL_Event windowEvent(Uint8 which, int data1 = 0, int data2 = 0)
    {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = windowId;
        event.window.event = which;
        event.window.data1 = data1;
        event.window.data2 = data2;
        return event;
    }

    std::unique_ptr<CSdlWindowSystem> system;
    HWND window = nullptr;
    Uint32 windowId = 0;
};

struct Expected {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The rows form one sequence on a single window: A goes down before it comes up, Alt is pressed
// before Enter and released after it, and focus is lost before it is gained. Moving a row can
// change the state that the next ones start from.
TEST_F(SdlWindowSystemTest, PushedEventsBecomeMessages)
{
    auto button = [&](Uint32 type, Uint8 which, int x, int y) {
        SDL_Event event {};
        event.type = type;
        event.button.windowID = windowId;
        event.button.button = which;
        event.button.x = x;
        event.button.y = y;
        return event;
    };
    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = windowId;
    motion.motion.x = 10;
    motion.motion.y = 20;
    SDL_Event display {};
    display.type = SDL_DISPLAYEVENT;
    // Asked of the system instead of being written down, so the display row holds whatever screen
    // size the driver reports.
    SIZE screen = system->getScreenSize();
    // The 1 is the repeat count in the low word. A release has both flags set because the key was
    // down before and is now going up.
    const LPARAM up = KF_REPEAT_BIT | KF_UP_BIT | 1;

    struct Case {
        const char* why;
        SDL_Event event;
        // In the order they must arrive. An empty list demands that the event produces no message
        // at all.
        std::vector<Expected> messages;
    } cases[] = {
        { "a letter is its upper-case code", key(SDL_KEYDOWN, SDLK_a), { { WM_KEYDOWN, 'A', 1 } } },
        { "a release carries the previous-state and transition bits", key(SDL_KEYUP, SDLK_a),
          { { WM_KEYUP, 'A', up } } },
        { "Alt itself is a system key, side-neutral in the message", key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT),
          { { WM_SYSKEYDOWN, VK_MENU, 1 } } },
        { "Enter with Alt held is a system key with the Alt bit and no character",
          key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT), { { WM_SYSKEYDOWN, VK_RETURN, 1 | KF_ALTDOWN_BIT } } },
        { "Alt released", key(SDL_KEYUP, SDLK_LALT), { { WM_SYSKEYUP, VK_MENU, up } } },
        { "F10 is a system key", key(SDL_KEYDOWN, SDLK_F10), { { WM_SYSKEYDOWN, VK_F10, 1 } } },
        { "Backspace also types its character", key(SDL_KEYDOWN, SDLK_BACKSPACE),
          { { WM_KEYDOWN, VK_BACK, 1 }, { WM_CHAR, 8, 1 } } },
        { "Escape also types its character", key(SDL_KEYDOWN, SDLK_ESCAPE),
          { { WM_KEYDOWN, VK_ESCAPE, 1 }, { WM_CHAR, 27, 1 } } },
        { "Tab also types its character", key(SDL_KEYDOWN, SDLK_TAB), { { WM_KEYDOWN, VK_TAB, 1 }, { WM_CHAR, 9, 1 } } },
        { "a key without a virtual key makes no message", key(SDL_KEYDOWN, SDLK_UNKNOWN), {} },
        { "motion in client pixels", motion, { { WM_MOUSEMOVE, 0, MAKELPARAM(10, 20) } } },
        { "left button down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6),
          { { WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6) } } },
        { "left button up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 6), { { WM_LBUTTONUP, 0, MAKELPARAM(5, 6) } } },
        { "right button down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 7, 8),
          { { WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 8) } } },
        { "right button up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 7, 8), { { WM_RBUTTONUP, 0, MAKELPARAM(7, 8) } } },
        { "middle button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2),
          { { WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2) } } },
        { "middle button up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 2), { { WM_MBUTTONUP, 0, MAKELPARAM(1, 2) } } },
        { "window close asks through the system menu", windowEvent(SDL_WINDOWEVENT_CLOSE),
          { { WM_SYSCOMMAND, SC_CLOSE, 0 } } },
        { "minimise", windowEvent(SDL_WINDOWEVENT_MINIMIZED), { { WM_SIZE, SIZE_MINIMIZED, 0 } } },
        { "restore", windowEvent(SDL_WINDOWEVENT_RESTORED), { { WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 240) } } },
        { "maximise is offered as the caption button first", windowEvent(SDL_WINDOWEVENT_MAXIMIZED),
          { { WM_SYSCOMMAND, SC_MAXIMIZE, 0 }, { WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(320, 240) } } },
        { "expose", windowEvent(SDL_WINDOWEVENT_EXPOSED), { { WM_PAINT, 0, 0 } } },
        { "a display change tells the new screen size", display,
          { { WM_DISPLAYCHANGE, 32, MAKELPARAM(screen.cx, screen.cy) } } },
        { "focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
          { { WM_ACTIVATE, WA_INACTIVE, 0 }, { WM_KILLFOCUS, 0, 0 } } },
        { "focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
          { { WM_ACTIVATE, WA_ACTIVE, 0 }, { WM_SETFOCUS, 0, 0 } } },
        { "the right Ctrl is side-neutral and extended", key(SDL_KEYDOWN, SDLK_RCTRL, KMOD_RCTRL),
          { { WM_KEYDOWN, VK_CONTROL, 1 | KF_EXTENDED_BIT } } },
    };
    for (Case& row : cases) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(SDL_PushEvent(&row.event), 1);
        std::vector<MSG> got = drain();
        // Checked before the loop, which uses got's index on the row's own list.
        ASSERT_EQ(got.size(), row.messages.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].hwnd, window);
            EXPECT_EQ(got[i].message, row.messages[i].message);
            EXPECT_EQ(got[i].wParam, row.messages[i].wParam);
            EXPECT_EQ(got[i].lParam, row.messages[i].lParam);
        }
    }
}

// Work that holds the window thread asks whether a close or a quit waits; asking leaves the events
// queued, in order, for the message loop to serve afterwards.
TEST_F(SdlWindowSystemTest, APendingCloseOrQuitIsSeenWithoutTakingIt)
{
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    // Stays unpushed: the third row posts a window message instead, so its SDL event is only a
    // filler.
    SDL_Event none {};
    const struct {
        const char* why;
        SDL_Event event;
        UINT message;
    } cases[] = {
        { "the close button", windowEvent(SDL_WINDOWEVENT_CLOSE), WM_SYSCOMMAND },
        { "a termination request", quit, WM_ENDSESSION },
        // A served close posts the window's destruction, which SDL hands out only at its next poll.
        { "the window's destruction, posted", none, WM_DESTROY },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(isQuitPending());
        // Queued ahead of the close so that the question has to look past the first waiting event.
        // It also gives the order something to show: the close must still be the last message
        // served.
        SDL_Event moved = windowEvent(SDL_WINDOWEVENT_MOVED, 5, 5);
        SDL_Event event = c.event;
        SDL_PushEvent(&moved);
        if (c.message == WM_DESTROY)
            system->postMessage(window, WM_DESTROY, 0, 0);
        else
            SDL_PushEvent(&event);
        EXPECT_TRUE(isQuitPending());
        // Starts as true, so the check below passes only if the other thread really got false. The
        // join comes before the read, so the two threads do not touch it at once.
        bool elsewhere = true;
        std::thread([&] { elsewhere = isQuitPending(); }).join();
        EXPECT_FALSE(elsewhere) << "only the window thread reads the events";
        const std::vector<MSG> served = drain();
        ASSERT_FALSE(served.empty());
        EXPECT_EQ(served.back().message, c.message);
        // Once served, the request no longer counts as pending. The next row depends on that,
        // since it begins by expecting false.
        EXPECT_FALSE(isQuitPending());
    }
}

TEST_F(SdlWindowSystemTest, WheelCarriesEveryNotchAsMultiplesOf120)
{
    // Several notches in one event make one message, not several: 3 gives a single delta of 3 *
    // 120 = 360, and -1 gives -120.
    for (int notches : { 1, -1, 3 }) {
        SDL_Event event {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = windowId;
        event.wheel.y = notches;
        SDL_PushEvent(&event);
        std::vector<MSG> got = drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, WM_MOUSEWHEEL);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), notches * WHEEL_DELTA) << notches;
    }
    SDL_Event flipped {};
    flipped.type = SDL_MOUSEWHEEL;
    flipped.wheel.windowID = windowId;
    flipped.wheel.y = 1;
    // SDL marks the event as flipped when the system has reversed the direction, so a y of 1 has
    // to come out as -120.
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&flipped);
    std::vector<MSG> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -WHEEL_DELTA) << "natural scrolling is turned back";
}

// A program drawing with the CPU renderer only must not pull the GL driver in with its window: on
// a machine without a GPU that costs most of its start-up time and memory.
TEST(SdlWindowSystemGl, WindowsMadeWithoutGlCarryNone)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen"); // a driver that would give the window GL
    // A setting outside any system object, so it is made before the window is created. The braces
    // below end the system, and its window with it, before the setting is turned on again for the
    // tests that follow.
    setGlWindows(false);
    {
        CSdlWindowSystem system;
        ASSERT_TRUE(system.isReady()) << SDL_GetError();
        ASSERT_FALSE(system.registerClass("plain", &recordingProc, nullptr));
        HWND window = system.createWindow("plain", "plain", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        auto* native = static_cast<SDL_Window*>(system.getNativeWindow(window));
        // The flags are read from the real SDL window, because the HWND alone does not show
        // whether GL was attached.
        EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL, 0u);
    }
    setGlWindows(true);
}

// Calls the mapping function directly, with no window or event. Rows sit at the ends of ranges,
// where an offset would go wrong: F12 is 0x70 + 11 = 0x7B, and F13 follows at 0x7C although SDL
// numbers F13 to F24 in a separate block. SDL also places keypad 0 after keypad 9, while the
// virtual keys begin with 0, so both are checked. Shift, Ctrl and Alt keep their side here, though
// key messages carry the neutral code. A result of 0 means that the key has no virtual key.
TEST(VirtualKeyMap, SdlKeysMapToVirtualKeys)
{
    struct Case {
        int keycode;
        int scancode;
        int vk;
    } cases[] = {
        { SDLK_a, SDL_SCANCODE_A, 'A' }, { SDLK_z, SDL_SCANCODE_Z, 'Z' }, { SDLK_0, SDL_SCANCODE_0, '0' },
        { SDLK_9, SDL_SCANCODE_9, '9' }, { SDLK_F1, SDL_SCANCODE_F1, VK_F1 }, { SDLK_F12, SDL_SCANCODE_F12, 0x7B },
        { SDLK_F13, SDL_SCANCODE_F13, 0x7C }, { SDLK_F24, SDL_SCANCODE_F24, VK_F24 },
        { SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT }, { SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN },
        { SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT }, { SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE },
        { SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR }, { SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME },
        { SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_LSHIFT }, { SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_RSHIFT },
        { SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_LCONTROL }, { SDLK_RALT, SDL_SCANCODE_RALT, VK_RMENU },
        { SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0 }, { SDLK_KP_9, SDL_SCANCODE_KP_9, 0x69 },
        { SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN }, { SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE },
        { SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1 }, { SDLK_SLASH, SDL_SCANCODE_SLASH, VK_OEM_2 },
        { SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, VK_OEM_3 }, { SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, VK_OEM_7 },
        // The Japanese keys are named by position whatever key code the layout gives them.
        { SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102 },
        { SDLK_BACKSLASH, SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5 },
        { SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT },
        { SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT },
        { SDLK_UNKNOWN, SDL_SCANCODE_INTERNATIONAL2, VK_OEM_COPY },
        { SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0 },
    };
    for (const Case& row : cases)
        EXPECT_EQ(virtualKeyFromSdl(row.keycode, row.scancode), row.vk) << SDL_GetKeyName(row.keycode) << " " << row.scancode;
}

TEST_F(SdlWindowSystemTest, KeyTableFollowsEventsAndEmptiesOnFocusLoss)
{
    SDL_Event shift = key(SDL_KEYDOWN, SDLK_RSHIFT, KMOD_RSHIFT);
    SDL_Event a = key(SDL_KEYDOWN, SDLK_a);
    SDL_PushEvent(&shift);
    SDL_PushEvent(&a);
    drain();
    // A held key has the top bit of the 16-bit state set, which makes the value negative.
    EXPECT_LT(system->getAsyncKeyState('A'), 0);
    EXPECT_LT(system->getAsyncKeyState(VK_RSHIFT), 0);
    EXPECT_LT(system->getAsyncKeyState(VK_SHIFT), 0) << "the neutral Shift is down while either side is";
    EXPECT_EQ(system->getAsyncKeyState(VK_LSHIFT), 0);

    // No key releases are pushed, so the focus loss alone has to empty the table.
    SDL_Event lost = windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_PushEvent(&lost);
    drain();
    // Exactly 0 is expected, so neither the held bit nor a remembered press may be left.
    EXPECT_EQ(system->getAsyncKeyState('A'), 0) << "a key released in another window must not stay down";
    EXPECT_EQ(system->getAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(system->getForegroundWindow(), nullptr);
}

// Every waiting event is translated before a frame polls the table, so a tap must outlive its own
// release until it has been read once.
TEST_F(SdlWindowSystemTest, APressReleasedBeforeThePollStaysLatchedUntilRead)
{
    auto button = [&](Uint32 type) {
        SDL_Event event {};
        event.type = type;
        event.button.windowID = windowId;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = 5;
        event.button.y = 6;
        return event;
    };
    struct Case {
        const char* what;
        SDL_Event down, up;
        int key;
    } cases[] = {
        { "the left button", button(SDL_MOUSEBUTTONDOWN), button(SDL_MOUSEBUTTONUP), VK_LBUTTON },
        { "Enter", key(SDL_KEYDOWN, SDLK_RETURN), key(SDL_KEYUP, SDLK_RETURN), VK_RETURN },
    };
    // Both events are translated in one drain, so by the first read the key is already up. The top
    // bit is therefore clear and only the low bit, pressed since the last read, remains: 0x0001.
    // Reading clears it, so the second read gives 0.
    for (Case& c : cases) {
        SDL_PushEvent(&c.down);
        SDL_PushEvent(&c.up);
        drain();
        EXPECT_EQ(system->getAsyncKeyState(c.key), 0x0001) << c.what << ": up now, but pressed since the last read";
        EXPECT_EQ(system->getAsyncKeyState(c.key), 0) << c.what << ": the read took the press";
    }
}

TEST_F(SdlWindowSystemTest, ChildWindowsAreVirtualAndTakeKeysWhileFocused)
{
    HWND child = system->createWindow("test", "", WS_CHILD, 10, 20, 100, 30, window, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(system->getNativeWindow(child), nullptr) << "no window of its own: the engine draws it";
    POINT origin;
    // The point is converted in place. Only the difference from the parent's origin is compared,
    // so the test does not depend on where the parent stands on the screen; it must equal the 10,
    // 20 given at creation.
    system->clientToScreen(child, origin);
    POINT parentOrigin;
    system->clientToScreen(window, parentOrigin);
    EXPECT_EQ(origin.x - parentOrigin.x, 10);
    EXPECT_EQ(origin.y - parentOrigin.y, 20);

    system->setFocus(child);
    // The event names the parent's SDL window, as the child has none, so it is the focus that must
    // redirect the key.
    SDL_Event down = key(SDL_KEYDOWN, SDLK_RETURN);
    SDL_PushEvent(&down);
    std::vector<MSG> got = drain();
    // Enter makes two messages, the key press and its typed character.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, child);
    EXPECT_EQ(got[1].hwnd, child) << "the typed character follows the focus too";

    // Forgets the messages dispatched above, so that only those of the destruction are counted.
    seen.clear();
    system->destroyWindow(window);
    // Nothing is drained after destroyWindow, so these two messages reached the procedure during
    // the call itself: one for the child, then one for the parent.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hwnd, child) << "children are destroyed first";
    EXPECT_EQ(seen[0].message, WM_DESTROY);
    EXPECT_FALSE(system->isWindow(child));
    // The focus was on the child and must not keep naming a window that has gone.
    EXPECT_EQ(system->getFocus(), nullptr);
}

TEST_F(SdlWindowSystemTest, CursorTableKnowsTheClientPointAndWhetherItIsInside)
{
    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = windowId;
    motion.motion.x = 30;
    motion.motion.y = 40;
    SDL_PushEvent(&motion);
    drain();
    POINT screen;
    ASSERT_TRUE(system->getCursorPos(screen));
    // Converts the screen position back in place. Getting 30, 40 again shows that the cursor
    // position and the conversion use the same window origin, wherever that is.
    ASSERT_TRUE(system->screenToClient(window, screen));
    EXPECT_EQ(screen.x, 30);
    EXPECT_EQ(screen.y, 40);
    EXPECT_EQ(system->getCursorWindow(), window);

    // Carries no position: leaving clears the window under the cursor and makes one message.
    SDL_Event leave = windowEvent(SDL_WINDOWEVENT_LEAVE);
    SDL_PushEvent(&leave);
    std::vector<MSG> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_MOUSELEAVE);
    EXPECT_EQ(system->getCursorWindow(), nullptr);
}

// The counter starts at 0 and each call returns its new value: two hides give -1 and -2, two shows
// give -1 and 0. SDL's cursor comes back only at the last step, which also leaves it visible for
// later tests.
TEST_F(SdlWindowSystemTest, CursorIsShownWhileItsCounterIsNotNegative)
{
    EXPECT_EQ(system->showCursor(false), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(system->showCursor(false), -2);
    EXPECT_EQ(system->showCursor(true), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "one show does not undo two hides";
    EXPECT_EQ(system->showCursor(true), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(SdlWindowSystemTest, PostedMessagesArriveFromAnyThreadAndOnlyForLiveWindows)
{
    std::thread poster([&] {
        // The negative lParam shows that the sign survives the queue, and the rising wParam lets
        // the order be checked.
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(system->postMessage(window, WM_APP + 1, static_cast<WPARAM>(i), -i));
    });
    // Joined before draining, so all hundred messages are waiting and a single drain must return
    // them.
    poster.join();
    std::vector<MSG> got = drain();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[static_cast<size_t>(i)].message, WM_APP + 1u);
        EXPECT_EQ(got[static_cast<size_t>(i)].wParam, static_cast<WPARAM>(i)) << "posted messages keep their order";
        EXPECT_EQ(got[static_cast<size_t>(i)].lParam, -i);
    }

    system->postMessage(window, WM_APP + 2, 0, 0);
    // Belongs to no window, so destroying the window must not remove it from the queue, unlike the
    // message posted just before.
    system->postMessage(nullptr, WM_QUIT, 3, 0);
    system->destroyWindow(window);
    got = drain();
    ASSERT_EQ(got.size(), 1u) << "a message for a window that has gone is dropped";
    EXPECT_EQ(got[0].message, WM_QUIT);
    EXPECT_EQ(got[0].hwnd, nullptr);
}

TEST_F(SdlWindowSystemTest, UserResizeIsOfferedAsSizingAndTheAnswerIsApplied)
{
    // The procedure keeps the client at 4:3 by moving the bottom edge, as the game window does.
    onMessage = [](HWND, UINT message, WPARAM, LPARAM lParam) {
        if (message == WM_SIZING) {
            RECT& r = *reinterpret_cast<RECT*>(lParam);
            // For the 400 pixels asked for, the height becomes 400 * 3 / 4 = 300 in place of 260.
            // Multiplying before dividing keeps the whole-number result exact. The change is made
            // through the pointer in lParam, so the sender sees it.
            r.bottom = r.top + (r.right - r.left) * 3 / 4;
        }
    };
    SDL_Event resized = windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 400, 260);
    SDL_PushEvent(&resized);
    std::vector<MSG> got;
    MSG message;
    // Each message is dispatched before the next is taken, because WM_SIZE depends on what the
    // procedure wrote during WM_SIZING. Leaving at WM_SIZE keeps messages that the resizing may
    // cause later out of the count.
    while (system->peekMessage(message)) {
        got.push_back(message);
        system->dispatchMessage(message);
        if (message.message == WM_SIZE)
            break;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_SIZING);
    EXPECT_EQ(got[0].wParam, WMSZ_BOTTOMRIGHT);
    EXPECT_EQ(got[1].message, WM_SIZE);
    EXPECT_EQ(got[1].lParam, MAKELPARAM(400, 300)) << "WM_SIZE tells the size the procedure chose";
    // The layer's client rectangle and the real SDL window must both have the corrected height, or
    // drawing and window would disagree.
    RECT client;
    system->getClientRect(window, client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(system->getNativeWindow(window)), &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
}

TEST_F(SdlWindowSystemTest, FingersBecomeTouchMessagesInScreenHundredths)
{
    // A known position is needed, as touch points are reported in screen coordinates. The move's
    // own messages are drained before the fingers are pushed.
    system->setWindowPos(window, nullptr, 100, 50, 320, 240, SWP_NOZORDER);
    drain();
    auto finger = [&](Uint32 type, float x, float y) {
        SDL_Event event {};
        event.type = type;
        event.tfinger.windowID = windowId;
        event.tfinger.touchId = 7;
        // Wider than 32 bits, so it cannot fit unchanged in the DWORD dwID. The test therefore
        // asks only that landing and lifting give the same id, not a certain value.
        event.tfinger.fingerId = 0x123456789LL;
        event.tfinger.x = x;
        event.tfinger.y = y;
        return event;
    };
    SDL_Event down = finger(SDL_FINGERDOWN, 0.5f, 0.25f);
    SDL_Event up = finger(SDL_FINGERUP, 0.5f, 0.25f);
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    std::vector<MSG> got;
    MSG message;
    while (system->peekMessage(message))
        got.push_back(message); // not dispatched: nobody closes the handles yet
    ASSERT_EQ(got.size(), 2u);
    std::vector<TOUCHINPUT> inputs;
    ASSERT_EQ(got[0].message, WM_TOUCH);
    ASSERT_TRUE(system->getTouchInputInfo(got[0].lParam, inputs));
    ASSERT_EQ(inputs.size(), 1u);
    // SDL gives finger positions as fractions of the window: 0.5 * 320 = 160 and 0.25 * 240 = 60.
    // With the window's origin added and the hundredths applied, the point is 26000, 11000.
    EXPECT_EQ(inputs[0].x, (100 + 160) * 100);
    EXPECT_EQ(inputs[0].y, (50 + 60) * 100);
    EXPECT_EQ(inputs[0].dwFlags, TOUCHEVENTF_DOWN);
    DWORD id = inputs[0].dwID;
    ASSERT_TRUE(system->getTouchInputInfo(got[1].lParam, inputs));
    EXPECT_EQ(inputs[0].dwFlags, TOUCHEVENTF_UP);
    EXPECT_EQ(inputs[0].dwID, id) << "one finger keeps one id from landing to lifting";
    // The window's own procedure does not take the fingers: the system's default frees them.
    for (const MSG& m : got)
        system->defWindowProc(m.hwnd, m.message, m.wParam, m.lParam);
    // Reading the inputs twice above did not have to close anything; a handle left open by either
    // message would show here.
    EXPECT_EQ(system->openTouchHandles(), 0u);
}

// Text typed while a field has asked for text input reaches the focused window as the system's
// character messages: one WM_CHAR per UTF-16 unit, bytes that are no UTF-8 dropped.
TEST_F(SdlWindowSystemTest, TypedTextReachesTheFocusedWindowAsUtf16Characters)
{
    // SDL 2 may switch text input on by itself when video starts, so the layer has to have turned
    // it off.
    EXPECT_FALSE(SDL_IsTextInputActive()) << "off until a field asks";
    HWND child = system->createWindow("test", "", WS_CHILD, 10, 20, 100, 30, window, nullptr);
    ASSERT_NE(child, nullptr);
    system->setFocus(child);
    const RECT area { 10, 20, 110, 50 };
    // The area belongs to the top-level window and is in its client pixels: the child's 10, 20
    // plus its size of 100 by 30 gives 110, 50. Passing an area is also what switches text input
    // on.
    system->setTextInputArea(window, &area);
    EXPECT_TRUE(SDL_IsTextInputActive());

    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = windowId;
    // E3 81 82 is U+3042, one unit. FF cannot occur in UTF-8 and must vanish without taking the
    // next character along: F0 9F 98 80 is U+1F600, sent as the pair 0xD83D, 0xDE00. Four messages
    // therefore come from nine bytes.
    SDL_strlcpy(text.text.text, "a\xE3\x81\x82\xFF\xF0\x9F\x98\x80", sizeof text.text.text);
    SDL_PushEvent(&text);
    std::vector<MSG> got = drain();
    std::vector<WPARAM> units;
    for (const MSG& message : got) {
        EXPECT_EQ(message.hwnd, child);
        EXPECT_EQ(message.message, static_cast<UINT>(WM_CHAR));
        units.push_back(message.wParam);
    }
    EXPECT_EQ(units, (std::vector<WPARAM> { 'a', 0x3042, 0xD83D, 0xDE00 }));

    // A null area ends text input. SDL keeps that state for the whole process, so it is switched
    // off again here.
    system->setTextInputArea(window, nullptr);
    EXPECT_FALSE(SDL_IsTextInputActive());
}

} // namespace
} // namespace quorvel

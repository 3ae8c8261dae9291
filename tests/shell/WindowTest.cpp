// Window classes on a screen the test chooses: the fitted second attempt, aspect sizing, full
// screen and the message-hook chain.
#include "shell/GameWindow.h"
#include "tests/support/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace quorvel {
namespace {

// Runs CWindow and CGameWindow against a fake window system whose screen and frame sizes the tests
// set, so that positions and sizes come out as exact numbers. Creating returns true on failure,
// and an INT_MAX coordinate asks for centring. Messages reach a window through the fake's
// sendMessage or by a direct call of windowProc. There, and in the hooks, returning true lets
// handling continue, while false makes the result the answer. The hook tests also change the chain
// between messages and while one is being handled.
class WindowTest : public ::testing::Test {
protected:
    // Declared before the object that installs it, so it is built first and destroyed last; the
    // installation refers to it.
    CFakeWindowSystem system;
    CScopedWindowSystem installed { system };
};

TEST_F(WindowTest, TooLargeRequestIsFittedToTheScreenKeepingItsRatio)
{
    // 1920 x 1080 on a 1366 x 768 screen with a 16 x 39 frame: the area left is 1350 x 729, wider
    // than 16:9, so the height is kept and the width follows from it.
    system.screen = SIZE { 1366, 768 };
    // The four values are the frame's thickness on each side: 8 + 8 = 16 across and 31 + 8 = 39
    // down.
    system.captionFrame = RECT { 8, 31, 8, 8 };
    CGameWindow window;
    ASSERT_FALSE(window.create(INT_MAX, INT_MAX, 1920, 1080, nullptr, "game", "title", WS_OVERLAPPEDWINDOW, SW_SHOW,
                               nullptr));
    // 729 x 16 / 9 = 1296, which fits into the 1350 available.
    EXPECT_EQ(window.getWidth(), 1296);
    EXPECT_EQ(window.getHeight(), 729);
    // The fitted attempt centres by the client size without the frame, (1366 - 1296) / 2 = 35. The
    // axis that fills its available space starts at 0.
    EXPECT_EQ(window.getX(), 35);
    EXPECT_EQ(window.getY(), 0);
    RECT client;
    system.getClientRect(window.getHwnd(), client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, 1296);
    EXPECT_EQ(client.bottom, 729);
    EXPECT_EQ(CWindow::getMainWindow(), &window);
}

TEST_F(WindowTest, TallRequestIsFittedByWidth)
{
    // With the fake's default frame of 16 x 39, this leaves 800 - 16 = 784 by 1000 - 39 = 961.
    system.screen = SIZE { 800, 1000 };
    CGameWindow window;
    ASSERT_FALSE(window.create(INT_MAX, INT_MAX, 1200, 900, nullptr, "game", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    // Available 784 x 961 is narrower than 4:3: the width is kept, the height is 784 / (4/3) = 588.
    EXPECT_EQ(window.getWidth(), 784);
    EXPECT_EQ(window.getHeight(), 588);
    EXPECT_EQ(window.getX(), 0);
    EXPECT_EQ(window.getY(), (1000 - 588) / 2);
}

TEST_F(WindowTest, CreationFailures)
{
    CWindow plain;
    // The screen is smaller than the request, so the first attempt fails. CGameWindow would go on
    // to a fitted size; CWindow reports the failure.
    system.screen = SIZE { 640, 480 };
    EXPECT_TRUE(plain.create(0, 0, 800, 600, nullptr, "plain", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr))
        << "a plain window does not try a second size";
    EXPECT_EQ(plain.getHwnd(), nullptr);

    // A screen smaller than the frame leaves no room at all: the fitted size is refused.
    system.screen = SIZE { 10, 20 };
    // Taking the 16 x 39 frame from 10 x 20 gives -6 x -19, so the second attempt has no positive
    // size to use.
    CGameWindow tiny;
    EXPECT_TRUE(tiny.create(0, 0, 800, 600, nullptr, "tiny", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    EXPECT_EQ(tiny.getHwnd(), nullptr);

    system.screen = SIZE { 1920, 1080 };
    CWindow first;
    ASSERT_FALSE(first.create(0, 0, 320, 240, nullptr, "same", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    CWindow second;
    EXPECT_TRUE(second.create(0, 0, 320, 240, nullptr, "same", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr))
        << "another live object holds the class name";
    // Destroying the first window frees the class name. The second object can then be created
    // although its earlier attempt failed, so a failed create must leave it reusable.
    first.destroy();
    EXPECT_FALSE(second.create(0, 0, 320, 240, nullptr, "same", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr))
        << "the class lives exactly as long as its window";

    // A window its own procedure refuses at WM_CREATE is reported, not kept as a null handle.
    struct CRefusing : CWindow {
        // Other messages return true and take their normal course. For WM_CREATE, a result of -1
        // makes Windows abandon the creation.
        bool windowProc(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override
        {
            if (message != WM_CREATE)
                return true;
            result = -1;
            return false;
        }
    } refusing;
    EXPECT_TRUE(refusing.create(0, 0, 320, 240, nullptr, "refusing", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    EXPECT_EQ(refusing.getHwnd(), nullptr);
    // The empty name shows that a refused creation also gives up the class name, not just the
    // handle.
    EXPECT_EQ(refusing.getClassName(), "");
}

TEST_F(WindowTest, ZeroSizeIsTheScreenAndCentringUsesTheWholeWindow)
{
    system.screen = SIZE { 1280, 720 };
    CWindow full;
    // A size of 0 x 0 stands for the whole screen. WS_POPUP has no frame, so the client area can
    // fill all 1280 x 720.
    ASSERT_FALSE(full.create(INT_MAX, INT_MAX, 0, 0, nullptr, "full", "", WS_POPUP, SW_SHOW, nullptr));
    EXPECT_EQ(full.getWidth(), 1280);
    EXPECT_EQ(full.getHeight(), 720);
    EXPECT_EQ(full.getX(), 0);
    EXPECT_FLOAT_EQ(full.getAspectRatio(), 1280.0f / 720.0f);

    CWindow centred;
    // INT_MAX works per axis: x is centred while y stays at the 7 passed in.
    ASSERT_FALSE(centred.create(INT_MAX, 7, 640, 480, nullptr, "centred", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    // A normal creation centres the whole window, frame included: 640 + 16 = 656, so x is 312.
    EXPECT_EQ(centred.getX(), (1280 - 656) / 2);
    EXPECT_EQ(centred.getY(), 7);
    // WS_CLIPCHILDREN is added to the style the caller passed.
    EXPECT_EQ(centred.getStyle(), static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
}

TEST_F(WindowTest, FixedAspectSizingMovesTheFollowingEdge)
{
    // A 4:3 client of 400 x 300 in a window at (100, 100) with a 16 x 39 frame: 416 x 339.
    CGameWindow window;
    ASSERT_FALSE(window.create(100, 100, 400, 300, nullptr, "game", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    // The ratio to hold comes from the 400 x 300 client given to create.
    window.setFixedAspectRatio(true);
    // The whole window, not the client: 100 + 416 = 516 and 100 + 339 = 439.
    const RECT start { 100, 100, 516, 439 };
    struct Case {
        const char* why;
        WPARAM edge;
        // Proposals are whole-window rectangles, so the frame comes off before the ratio is
        // applied and goes back on after. In the top-edge row the height is 439 - 40 - 39 = 360,
        // the width 360 x 4 / 3 = 480, and the right edge 100 + 480 + 16 = 596. In the bottom-left
        // row just the bottom moves, so height drives: 400 x 4 / 3 truncates to 533.
        RECT proposed;
        RECT expected;
    } cases[] = {
        { "dragging the right edge sets the bottom: 517 wide leaves a 501 client, 375 high",
          WMSZ_RIGHT, { 100, 100, 617, 439 }, { 100, 100, 617, 100 + 375 + 39 } },
        { "a width that does not divide truncates the height", WMSZ_RIGHT, { 100, 100, 618, 439 },
          { 100, 100, 618, 100 + 376 + 39 } },
        { "dragging the top-left corner wider moves the top", WMSZ_TOPLEFT, { -1, 50, 516, 439 },
          { -1, 439 - 375 - 39, 516, 439 } },
        { "dragging the top edge drives by height and moves the right edge", WMSZ_TOP, { 100, 40, 516, 439 },
          { 100, 40, 100 + 480 + 16, 439 } },
        { "dragging the bottom-left corner taller moves the left edge", WMSZ_BOTTOMLEFT, { 100, 100, 516, 539 },
          { 516 - 533 - 16, 100, 516, 539 } },
        { "after a height-driven step, a step that keeps top and bottom is width-driven again", WMSZ_LEFT,
          { -1, 100, 516, 439 }, { -1, 100, 516, 100 + 375 + 39 } },
    };
    // The rows run in order on one window: which edge pair drove the last step carries over.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.why);
        // Puts the window back to the starting rectangle, since each proposal is written as a
        // change from it. The memory of which edge pair drove the last step is not reset.
        system.setWindowPos(window.getHwnd(), nullptr, start.left, start.top, start.right - start.left,
                            start.bottom - start.top, SWP_NOZORDER);
        RECT r = row.proposed;
        LRESULT result = 0;
        // WM_SIZING passes a pointer to the proposed rectangle, and the handler corrects it in
        // place. Calling windowProc directly lets the test check the return value as well.
        EXPECT_TRUE(window.windowProc(window.getHwnd(), WM_SIZING, row.edge, reinterpret_cast<LPARAM>(&r), result));
        EXPECT_EQ(r.left, row.expected.left);
        EXPECT_EQ(r.top, row.expected.top);
        EXPECT_EQ(r.right, row.expected.right);
        EXPECT_EQ(r.bottom, row.expected.bottom);
    }

    window.setFixedAspectRatio(false);
    // With the ratio held, 1000 - 16 = 984 would give a height of 738 and move the bottom far
    // below 10.
    RECT untouched { 0, 0, 1000, 10 };
    LRESULT result = 0;
    window.windowProc(window.getHwnd(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&untouched), result);
    EXPECT_EQ(untouched.bottom, 10) << "without the flag the player sizes freely";
}

TEST_F(WindowTest, FullScreenRoundTripRestoresSizePositionAndStyle)
{
    system.screen = SIZE { 1600, 900 };
    CGameWindow window;
    ASSERT_FALSE(window.create(40, 30, 800, 600, nullptr, "game", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    HWND hwnd = window.getHwnd();
    // Minimised on purpose: switching to full screen has to restore the window before resizing it.
    system.showWindow(hwnd, SW_MINIMIZE);

    window.toggleFullscreen();
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_FALSE(system.isIconic(hwnd)) << "a minimised window is restored first";
    EXPECT_EQ(window.getX(), 0);
    // Full screen swaps the framed style for a popup, so the whole window matches the 1600 x 900
    // screen exactly.
    EXPECT_EQ(system.getStyle(hwnd), static_cast<DWORD>(WS_POPUP | WS_CLIPCHILDREN));
    RECT rect;
    system.getWindowRect(hwnd, rect);
    EXPECT_EQ(rect.right - rect.left, 1600);
    EXPECT_EQ(rect.bottom - rect.top, 900);

    window.toggleFullscreen();
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(window.getX(), 40);
    // The object keeps its windowed style while full screen is on, and that stored value goes back
    // to the live window here.
    EXPECT_EQ(system.getStyle(hwnd), window.getStyle());
    system.getWindowRect(hwnd, rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    RECT client;
    system.getClientRect(hwnd, client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_TRUE(system.isVisible(hwnd));

    // setStyle gives the live window another frame around a client size; only the stored frame follows.
    EXPECT_TRUE(window.setStyle(INT_MAX, INT_MAX, 640, 360, WS_POPUP));
    // The frame width drops from 16 to 0 with the popup style, while the stored width stays at the
    // 800 from create and the stored style stays framed.
    EXPECT_EQ(window.getFrameWidth(), 0);
    EXPECT_EQ(window.getWidth(), 800);
    EXPECT_EQ(window.getStyle(), static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
    system.getWindowRect(hwnd, rect);
    EXPECT_EQ(rect.left, (1600 - 640) / 2);
    EXPECT_EQ(rect.right - rect.left, 640);
}

TEST_F(WindowTest, HookChainOrderReplaceRemoveAndFirstFalse)
{
    CWindow window;
    ASSERT_FALSE(window.create(0, 0, 100, 100, nullptr, "hooks", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    HWND hwnd = window.getHwnd();
    std::vector<int> calls;
    // Just the addresses matter, as owner keys. Elements of one array have addresses that rise
    // with the index, which gives the chain a known order; separate variables would not promise
    // that.
    int owners[3];
    // Makes a hook that records its id, writes its answer and returns pass. It holds calls by
    // reference, so the vector must outlive the window's use of the hook.
    auto hook = [&calls](int id, bool pass, LRESULT answer = 0) {
        return [&calls, id, pass, answer](HWND, UINT, WPARAM, LPARAM, LRESULT& result) {
            calls.push_back(id);
            result = answer;
            return pass;
        };
    };
    // Added in the order 2, 0, 1, so that running in owner order differs from running in the order
    // of adding.
    window.addMessageHook(&owners[2], hook(2, true));
    window.addMessageHook(&owners[0], hook(0, true));
    window.addMessageHook(&owners[1], hook(1, true));
    system.sendMessage(hwnd, WM_APP, 0, 0);
    EXPECT_EQ(calls, (std::vector<int> { 0, 1, 2 })) << "hooks run in owner order";

    calls.clear();
    // Takes the place of owner 1's hook. Answering false with 42 ends the chain, so hook 2 is not
    // reached.
    window.addMessageHook(&owners[1], hook(11, false, 42));
    EXPECT_EQ(system.sendMessage(hwnd, WM_APP, 0, 0), 42) << "the first hook to answer false gives the result";
    EXPECT_EQ(calls, (std::vector<int> { 0, 11 })) << "a second hook of an owner replaces the first; the chain stops";

    calls.clear();
    window.removeMessageHooks(&owners[1]);
    // The address of calls serves as an owner that never added a hook.
    window.removeMessageHooks(&calls); // an owner without hooks: nothing happens
    system.sendMessage(hwnd, WM_APP, 0, 0);
    EXPECT_EQ(calls, (std::vector<int> { 0, 2 }));
}

TEST_F(WindowTest, HooksChangingTheChainWhileItRuns)
{
    CWindow window;
    ASSERT_FALSE(window.create(0, 0, 100, 100, nullptr, "hooks", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    HWND hwnd = window.getHwnd();
    std::vector<int> calls;
    int owners[4];
    // The first hook removes the third (its owner is going away) and adds a fourth, and replaces itself.
    window.addMessageHook(&owners[0], [&](HWND, UINT, WPARAM, LPARAM, LRESULT&) {
        calls.push_back(0);
        // Owner 2 comes later in the same pass, so the running chain has to notice the removal
        // before it gets there.
        window.removeMessageHooks(&owners[2]);
        window.addMessageHook(&owners[3], [&](HWND, UINT, WPARAM, LPARAM, LRESULT&) {
            calls.push_back(3);
            return true;
        });
        // Replaces the hook that is running at this moment, so the chain must keep the old
        // callable alive until it returns.
        window.addMessageHook(&owners[0], [&](HWND, UINT, WPARAM, LPARAM, LRESULT&) {
            calls.push_back(10);
            return true;
        });
        return true;
    });
    window.addMessageHook(&owners[1], [&](HWND, UINT, WPARAM, LPARAM, LRESULT&) {
        calls.push_back(1);
        return true;
    });
    window.addMessageHook(&owners[2], [&](HWND, UINT, WPARAM, LPARAM, LRESULT&) {
        calls.push_back(2);
        return true;
    });
    system.sendMessage(hwnd, WM_APP, 0, 0);
    EXPECT_EQ(calls, (std::vector<int> { 0, 1 })) << "a removed owner's hook never runs; one added waits for the next message";
    calls.clear();
    system.sendMessage(hwnd, WM_APP, 0, 0);
    // Owner order again: the replacement at owner 0, the untouched hook 1, then the one added for
    // owner 3.
    EXPECT_EQ(calls, (std::vector<int> { 10, 1, 3 }));
}

TEST_F(WindowTest, HooksSurviveRecreationAndTopLevelListFollowsObjects)
{
    // Declared outside the scope below so that it outlives the window, whose hook may still record
    // messages while it is being destroyed.
    std::vector<UINT> seen;
    {
        CWindow window;
        // Added before a window exists; otherwise the first WM_CREATE would be missed.
        window.addMessageHook(&seen, [&](HWND, UINT message, WPARAM, LPARAM, LRESULT&) {
            seen.push_back(message);
            return true;
        });
        ASSERT_FALSE(window.create(0, 0, 100, 100, nullptr, "again", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        ASSERT_FALSE(window.create(0, 0, 100, 100, nullptr, "again", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), static_cast<UINT>(WM_CREATE)), 2)
            << "hooks belong to the object and see the second window's creation too";
        // Declared after its parent and so destroyed before it.
        CWindow child;
        ASSERT_FALSE(child.create(5, 5, 20, 20, nullptr, "child", "", WS_CHILD, SW_SHOW, window.getHwnd()));
        EXPECT_EQ(CWindow::topLevelWindows.size(), 1u) << "an object created twice is listed once; children are not listed";
        EXPECT_EQ(CWindow::getMainWindow(), &window);
    }
    EXPECT_TRUE(CWindow::topLevelWindows.empty());
    EXPECT_EQ(CWindow::getMainWindow(), nullptr);
}

TEST_F(WindowTest, DisplayChangeRefreshesTheScreenSize)
{
    CWindow window;
    ASSERT_FALSE(window.create(0, 0, 100, 100, nullptr, "display", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    system.screen = SIZE { 2560, 1440 };
    // MAKELPARAM puts the width in the low word and the height in the high word; the 32 is the
    // colour depth. The fake's screen is changed first, so the message and the system agree on the
    // new size.
    system.sendMessage(window.getHwnd(), WM_DISPLAYCHANGE, 32, MAKELPARAM(2560, 1440));
    EXPECT_EQ(window.getScreenWidth(), 2560);
    EXPECT_EQ(window.getScreenHeight(), 1440);
}

} // namespace
} // namespace quorvel

// Message boxes go through one replaceable sink; without a screen they are written out and
// answered with their default button, so a headless run never waits on one.
#include "platform/MessageBox.h"

#include "platform/AddressSpaceRoom.h"
#include "platform/EndRequest.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

TEST(MessageBox, DefaultButtonOfEachKind)
{
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        { MB_OK, IDOK },
        { MB_OK | MB_ICONERROR, IDOK },
        { MB_OKCANCEL, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_YESNO, IDYES },
        { MB_YESNO | MB_DEFBUTTON2, IDNO },
        { MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL },
        { MB_OK | MB_DEFBUTTON3, IDOK }, // a default past the last button falls back to the first
    };
    for (const Case& row : cases)
        EXPECT_EQ(defaultMessageBoxAnswer(row.type), row.answer) << std::hex << row.type;
}

TEST(MessageBox, SinkTakesEveryBoxAndHeadlessBoxesAnswerAtOnce)
{
    std::string seen;
    setMessageBoxSink([&](HWND, const std::string& text, const std::string& caption, UINT) {
        seen = caption + ":" + text;
        return IDNO;
    });
    EXPECT_EQ(messageBox(nullptr, "本文", "題", MB_YESNO), IDNO);
    EXPECT_EQ(seen, "題:本文");

    setMessageBoxSink(nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "no screen", "caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no screen"), std::string::npos);
    unsetenv("SDL_VIDEODRIVER");
}

#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
// True when a window of that title is on the display's screen.
bool windowShows(Display* display, Window parent, const char* title)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XTextProperty name {};
        XWindowAttributes attributes {};
        if (XGetWMName(display, children[i], &name) && name.value) {
            found = std::string(reinterpret_cast<const char*>(name.value)) == title
                && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
            XFree(name.value);
        }
        found = found || windowShows(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

// The box that tells of a save that failed for want of memory: the program opened the box's face at
// its start, so the box shows where too little room is left to read the font configuration again,
// and a termination answers it (the library's box, forked and waited for, heard none). In a child
// whose address space may grow by a few megabytes only, or by none but the room the program holds
// back for telling failures; the program holds that room before it prepares its boxes, near a limit
// where the font configuration fits only in the room.
TEST(MessageBox, ShowsWithLittleRoomLeftAndATerminationAnswersIt)
{
    CVirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    const struct {
        const char* why;
        std::size_t margin;
        bool roomHeld;
        std::size_t preparedWithin; // 0: no limit while the boxes are prepared
    } cases[] = {
        { "a few megabytes left", std::size_t(12) << 20, false, 0 },
        { "none left but the room held back", 0, true, 0 },
        { "the room held back from the start, the fonts read within it", 0, true, std::size_t(12) << 20 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const pid_t child = fork();
        if (child == 0) {
            setenv("DISPLAY", server.name().c_str(), 1);
            watchEndSignals();
            auto limitTo = [](std::size_t margin) {
                const std::size_t now = test::addressSpaceBytes();
                const rlimit limit { now + margin, now + margin };
                if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
                    _exit(99);
            };
            if (c.preparedWithin != 0) {
                holdRoomForFailures();
                limitTo(c.preparedWithin);
            }
            prepareMessageBoxes();
            if (c.roomHeld)
                holdRoomForFailures();
            limitTo(c.margin);
            _exit(messageBox(nullptr, "セーブデータを書き込めませんでした。", "セーブエラー", MB_OKCANCEL) == IDCANCEL ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        Display* display = XOpenDisplay(server.name().c_str());
        ASSERT_NE(display, nullptr);
        bool shown = false;
        int status = 0;
        bool ended = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!shown && !ended && std::chrono::steady_clock::now() < end) {
            shown = windowShows(display, DefaultRootWindow(display), "セーブエラー");
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!shown && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(display);
        EXPECT_TRUE(shown) << "the box is on the screen";
        if (!ended) {
            kill(child, SIGTERM);
            for (int i = 0; i < 500 && !ended; ++i) {
                ended = waitpid(child, &status, WNOHANG) == child;
                if (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the termination answered the box";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "answered with Cancel, as Escape does: " << status;
    }
}
#endif

} // namespace
} // namespace quorvel

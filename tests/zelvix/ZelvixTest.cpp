/*
 * Tests a native module by calling its methods by name with one string and comparing the string
 * that comes back. ZelvixTest calls the module in this process and covers program launching, the
 * splitting and decoding of command lines, and the answers given without a display.
 * ZelvixWindowTest needs a process that owns a window, so it starts a helper program on a virtual
 * display and sends it one request per line, checking the module's answer against the geometry and
 * stacking the helper reports. The window tests depend on the order of their calls, as each step
 * starts from the state the last one left.
 */
#include "core/NativeCall.h"
#include "core/SystemServices.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextLines.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const std::string child = QUORVEL_TEST_CHILD;

std::string zelvix(const std::string& method, const std::string& param = "")
{
    return callNative("zelvix", method, param);
}

class ZelvixTest : public ::testing::Test {
protected:
    // Frees the modules after each test, so that the next one does not start with a module this
    // one has used.
    void TearDown() override { freeNativeModules(); }
};

TEST_F(ZelvixTest, VersionAndProgramPath)
{
    // The parameter is passed only to show that it has no effect on the answer.
    EXPECT_EQ(zelvix("GetDllVersion", "ignored"), "Ver.24.01.1302");
    EXPECT_EQ(zelvix("GetExecFullpath"), getExecutablePath());
    EXPECT_EQ(zelvix("GetExecName"), "zelvix_tests");
}

TEST_F(ZelvixTest, CallExecRunsHiddenAndWaits)
{
    CTempFolder folder;
    const std::string done = (folder.path() / "done.txt").string();
    // The file is read right after the call, so a CallExec that only started the child and
    // returned would fail the next check.
    EXPECT_EQ(zelvix("CallExec", child + " late " + done + " 300"), "ok");
    EXPECT_EQ(folder.read("done.txt"), "done\n") << "the child had ended when CallExec answered";

    const std::string args = (folder.path() / "args.txt").string();
    // Quotes join "a b" into one argument, \" gives a plain quote, and $HOME;x arrives untouched,
    // which it would not if a shell ran the line.
    EXPECT_EQ(zelvix("CallExec", "\"" + child + "\" args " + args + R"( "a b" c\"d $HOME;x)"), "ok");
    EXPECT_EQ(textLines(folder.read("args.txt")), (std::vector<std::string> { "a b", "c\"d", "$HOME;x" }));

    EXPECT_EQ(zelvix("CallExec", child + " exit 7"), "ok") << "the exit code is not reported";
    std::string windowsStyle = child;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    EXPECT_EQ(zelvix("CallExec", windowsStyle + " exit 0"), "ok") << "a program path with '\\' separators";
    // The window host sits beside this program and nowhere on PATH; run bare, it ends at once.
    EXPECT_EQ(zelvix("CallExec", "zelvix_window_host"), "ok") << "a bare name is found beside the program first";
}

TEST_F(ZelvixTest, CallExecReadsCodePageTextAndItsTrailBytes)
{
    // "表ソ" in the game's code page ends both characters with 0x5C, the byte of '\'.
    const std::string folderCp932 = "\x95\x5C\x83\x5C";
    CTempFolder folder;
    // The name on disk is UTF-8, while the command line spells the same name in the code page, so
    // the call has to convert it to find the program.
    fs::create_directory(folder.path() / "表ソ");
    fs::create_symlink(child, folder.path() / "表ソ" / "child");
    const std::string args = (folder.path() / "args.txt").string();
    std::string windowsFolder = folder.path().string();
    // Only the folder's own slashes are swapped, before the code page bytes are joined on. The
    // second case then holds 95 5C 83 5C 5C, where only the last of the five bytes is a separator;
    // swapping bytes blindly would break both characters.
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    struct Case {
        std::string line;
        const char* why;
    };
    const Case cases[] = {
        { folder.path().string() + "/" + folderCp932 + "/child args " + args + " \x95\x5C", "'/' separators" },
        { windowsFolder + "\\" + folderCp932 + "\\child args " + args + " \x95\x5C", "'\\' separators after trail bytes" },
    };
    for (const Case& c : cases) {
        // Removes the first case's output, which would otherwise let the second case pass without
        // its child having run.
        fs::remove(args);
        EXPECT_EQ(zelvix("CallExec", c.line), "ok") << c.why;
        // The argument 95 5C also ends in the backslash byte and must come through as one whole
        // character.
        EXPECT_EQ(textLines(folder.read("args.txt")), std::vector<std::string> { "表" }) << c.why;
    }
}

TEST_F(ZelvixTest, CallExecChildInheritsNothing)
{
    CTempFolder folder;
    // A descriptor the engine left inheritable must still not reach the child.
    const int stray = open("/dev/zero", O_RDONLY);
    const std::string fds = (folder.path() / "fds.txt").string();
    EXPECT_EQ(zelvix("CallExec", child + " fds " + fds), "ok");
    close(stray);
    // Exactly three descriptors, each on /dev/null: the standard streams are replaced rather than
    // passed on, and no fourth is open.
    EXPECT_EQ(textLines(folder.read("fds.txt")), (std::vector<std::string> { "0 /dev/null", "1 /dev/null", "2 /dev/null" }));
}

TEST_F(ZelvixTest, CallExecErrors)
{
    struct Case {
        const char* why;
        std::string line;
    };
    // In the last case the path, the 8 characters of " exit 0 " and the fill of x make 258; with a
    // path of 50 that is 50 + 8 + 200. The final character counts as two, which gives 260, one
    // more than the 259 that fit.
    const Case cases[] = {
        { "a program that cannot be found", "/nonexistent/program arg" },
        { "a bare name not on PATH", "no-such-program-anywhere" },
        { "an empty command line", "" },
        { "an empty quoted program", "\"\" x" },
        { "a command line that does not fit 260 characters", child + " exit 0 " + std::string(260, 'x') },
        { "nor 259 characters when one beyond the basic plane counts twice",
          child + " exit 0 " + std::string(259 - child.size() - 8 - 1, 'x') + "\xF0\x9F\x98\x80" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(zelvix("CallExec", c.line), "error");
    }
    // The same 258 as in the last case above, but this final character counts as one, so the line
    // reaches 259 and is accepted.
    EXPECT_EQ(zelvix("CallExec", child + " exit 0 " + std::string(259 - child.size() - 8 - 1, 'x') + "\xE3\x81\x82"),
              "ok")
        << "259 characters fit, a three-byte one counting once";
}

TEST_F(ZelvixTest, WithoutAWindowParametersStillDecideTheAnswer)
{
    // No display at all: no game window is found.
    const char* saved = std::getenv("DISPLAY");
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    struct Case {
        const char* method;
        const char* param;
        const char* expected;
    };
    // The setters for the game window still check their parameter: a well-formed one gives OK
    // though there is nothing to move. The console setter answers error even for four good
    // numbers, and the getters answer zeros.
    const Case cases[] = {
        { "SetWindowPosition", "100,50,800,600", "OK" },
        { "SetWindowPosition", "100,50", "error" },
        { "SetWindowPosition", "", "error" },
        { "SetWindowPosition", "100 50 800 600", "error" },
        { "SetWindowSize", "1280x720", "OK" },
        { "SetWindowSize", "1280*720", "error" },
        { "SetWindowSize", "", "error" },
        { "SetWindowFrontmost", "lock", "OK" },
        { "GetWindowPosition", "", "0,0,0,0" },
        { "GetConsolePosition", "", "0,0,0,0" },
        { "SetConsolePosition", "1,2,3,4", "error" },
        { "GetDesktopSize", "", "0,0,0,0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + "(" + c.param + ")");
        EXPECT_EQ(zelvix(c.method, c.param), c.expected);
    }
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
}

// A game program stand-in with an SDL window, on a display server of its own.
class ZelvixWindowTest : public ::testing::Test {
protected:
    // The display has to run before the program that opens a window on it. A failed ASSERT here
    // also keeps the test body from running.
    void SetUp() override
    {
        ASSERT_FALSE(display.name().empty()) << "Xvfb could not be started";
        ASSERT_TRUE(start(game, false));
    }
    // Waits for the helper's ready line, so that no request is sent before it can answer. It
    // returns true on success, while host.start returns true on failure.
    bool start(CChildProcess& host, bool noWindow)
    {
        std::vector<std::string> argv { ZELVIX_WINDOW_HOST, ZELVIX_LIBRARY };
        // A host without a game window serves as the second process on the same display.
        if (noWindow)
            argv.push_back("nowindow");
        // SDL's D-Bus connection is never freed; that is no fault of the library under test.
        if (host.start(argv, { "DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                               "ASAN_OPTIONS=detect_leaks=0" }))
            return false;
        const std::string ready = host.readLine(20000);
        EXPECT_EQ(ready, "ready");
        return ready == "ready";
    }
    // The module's answer comes back behind "= ", which sets it apart from the helper's own
    // replies such as ok or a geometry.
    std::string call(const std::string& method, const std::string& param = "")
    {
        return game.request("call " + method + " " + param);
    }
    // Declared before game, so the child is destroyed before the display it is connected to.
    CVirtualDisplay display;
    CChildProcess game;
};

TEST_F(ZelvixWindowTest, MovesAndSizesTheClientArea)
{
    // The helper opens its window at 40,30 with 320 x 240; the other window tests check against
    // the same numbers to show that nothing moved.
    EXPECT_EQ(call("GetWindowPosition"), "= 40,30,320,240");
    EXPECT_EQ(call("SetWindowPosition", "100,50,800,600"), "= OK");
    EXPECT_EQ(game.request("geometry"), "100 50 800 600");
    EXPECT_EQ(game.request("sdlsize 800 600"), "800 600") << "the program sees its new size";
    EXPECT_EQ(call("GetWindowPosition"), "= 100,50,800,600");

    EXPECT_EQ(call("SetWindowPosition", "0,0,400,300"), "= OK");
    EXPECT_EQ(game.request("geometry"), "100 50 400 300") << "0,0 keeps the position";
    EXPECT_EQ(call("SetWindowSize", "640x480"), "= OK");
    EXPECT_EQ(game.request("geometry"), "100 50 640 480");
    // Read field by field: " 120" is 120, " +60" is 60, "abc" is 0 and is raised to 1, "-7" is
    // raised to 1, and the fifth number is ignored.
    EXPECT_EQ(call("SetWindowPosition", " 120, +60,abc,-7,99"), "= OK");
    EXPECT_EQ(game.request("geometry"), "120 60 1 1") << "numbers read as atoi reads them; sizes at least 1";
    EXPECT_EQ(call("SetWindowPosition", "100,50"), "= error");
    EXPECT_EQ(game.request("geometry"), "120 60 1 1");

    EXPECT_EQ(call("GetDesktopSize"), "= 0,0,1280,1024");
    EXPECT_EQ(call("GetExecName"), "= zelvix_window_host");
    EXPECT_EQ(call("GetExecFullpath"), std::string("= ") + ZELVIX_WINDOW_HOST);
}

TEST_F(ZelvixWindowTest, FrontmostOnlyForLock)
{
    // A window of another program over the game window.
    CChildProcess other;
    // The other program's window covers 0,0 to 200,100 and so overlaps the game window, which
    // starts at 40,30.
    ASSERT_TRUE(start(other, true));
    EXPECT_EQ(other.request("console 0 0 200 100"), "ok");
    EXPECT_EQ(game.request("top"), "other");

    EXPECT_EQ(call("SetWindowFrontmost", "lock"), "= OK");
    EXPECT_EQ(game.request("above"), "1");
    EXPECT_EQ(game.request("top"), "game");
    // Any answer but OK would be wrong here too: the call succeeds, but a word other than lock
    // takes the window out of the topmost state.
    EXPECT_EQ(call("SetWindowFrontmost", "LOCK"), "= OK");
    EXPECT_EQ(game.request("above"), "0") << "lock is compared exactly";
    EXPECT_EQ(game.request("geometry"), "40 30 320 240") << "position and size unchanged";
}

TEST_F(ZelvixWindowTest, ConsoleWindowIsTheNextWindowOfTheProcess)
{
    EXPECT_EQ(call("SetConsolePosition", "1,2,3,4"), "= error") << "the game window is not a console";
    EXPECT_EQ(game.request("geometry"), "40 30 320 240");

    EXPECT_EQ(game.request("console 10 20 200 100"), "ok");
    EXPECT_EQ(game.request("show"), "ok");
    // This getter has a side effect: it leaves the game window unmapped, so the test has to show
    // that window again before it goes on.
    EXPECT_EQ(call("GetConsolePosition"), "= 10,20,200,100");
    EXPECT_EQ(game.request("mapped"), "0") << "the game window was hidden to find the next one";

    EXPECT_EQ(call("SetConsolePosition", "30,40,300,150"), "= OK");
    EXPECT_EQ(game.request("consolegeometry"), "30 40 300 150");
    // Two numbers are an error, but an empty parameter is OK and leaves the console where it was;
    // SetWindowPosition answers error to an empty one.
    EXPECT_EQ(call("SetConsolePosition", "5,5"), "= error");
    EXPECT_EQ(call("SetConsolePosition", ""), "= OK");
    EXPECT_EQ(game.request("consolegeometry"), "30 40 300 150");

    // The recorded console comes up with the game window whenever that is placed.
    EXPECT_EQ(game.request("show"), "ok");
    // Only the game window is named in this call, yet the console is expected on top afterwards.
    EXPECT_EQ(call("SetWindowSize", "300x200"), "= OK");
    EXPECT_EQ(game.request("geometry"), "40 30 300 200");
    EXPECT_EQ(game.request("top"), "console");
}

TEST_F(ZelvixWindowTest, AnotherCopyOfTheProgramIsNeverTaken)
{
    // A second copy of the same program without a window: it finds no window of its own,
    // and leaves the first copy's window alone.
    CChildProcess second;
    // Both processes run the same executable on the same display, so the program's name cannot
    // tell their windows apart; the window has to be matched to its process.
    ASSERT_TRUE(start(second, true));
    EXPECT_EQ(second.request("call GetWindowPosition"), "= 0,0,0,0");
    EXPECT_EQ(second.request("call SetWindowPosition 1,1,50,50"), "= OK");
    EXPECT_EQ(second.request("call GetExecName"), "= zelvix_window_host");
    EXPECT_EQ(game.request("geometry"), "40 30 320 240");
}

} // namespace
} // namespace quorvel

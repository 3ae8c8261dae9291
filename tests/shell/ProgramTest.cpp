// The real program on game folders of its own: start-up, the loop, the teardown and the exit codes,
// and one whole game played on a virtual X screen with real pointer and key events.
// Each run copies the program into the folder, since the game folder is the program's own.
#include "engine/SaveFileFormat.h"
#include "platform/LeakChecker.h"
#include "platform/SingleInstance.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IbusDaemon.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PngWriter.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadlessChild.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/VorbisWriter.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The dummy video driver draws into plain memory; the offscreen one loads the GL libraries and
// unloads them at exit, which leaves their own allocations to the leak checker of sanitized builds
// without a module to blame.
const Environment NO_SCREEN { { "SDL_VIDEODRIVER", "dummy" } };

// In a child about to become the program: its output and error streams become pipes to a process of
// their own that copies them into outFile and errFile, so that a file-size limit set on the program
// afterwards is not theirs. False when that cannot be set up.
bool copyOutputThroughPipes(int outFile, int errFile)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return false;
    const pid_t copier = fork();
    if (copier < 0)
        return false;
    if (copier == 0) {
        close(out[1]);
        close(err[1]);
        pollfd ends[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
        const int files[2] = { outFile, errFile };
        char buffer[4096];
        for (int streams = 2; streams > 0 && (poll(ends, 2, -1) >= 0 || errno == EINTR);) {
            for (int i = 0; i < 2; ++i) {
                if (ends[i].fd < 0 || ends[i].revents == 0)
                    continue;
                const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
                if (got > 0 && write(files[i], buffer, static_cast<size_t>(got)) == got)
                    continue;
                if (got < 0 && errno == EINTR)
                    continue;
                close(ends[i].fd);
                ends[i].fd = -1;
                --streams;
            }
        }
        _exit(0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int end : { out[0], out[1], err[0], err[1] })
        close(end);
    return true;
}

class CProgramRun {
public:
    // Starts the program of the folder with its output going to files in the folder; with a
    // file-size limit (ulimit -f) of that many bytes on the files the program writes, and an
    // address-space limit (ulimit -v) of that many bytes.
    explicit CProgramRun(const CTempFolder& game_, const Environment& environment = NO_SCREEN,
                         std::optional<rlim_t> fileSizeLimit = std::nullopt,
                         std::optional<rlim_t> addressSpaceLimit = std::nullopt)
        : game(game_)
    {
        // All the child needs is made before the fork (childEnvironment says why). The output files
        // are emptied here too, so that a test that reads them once the run starts never finds the
        // lines of the run before it, which a child slow to start would otherwise leave there.
        const int outFile = open((game.path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFile = open((game.path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string program = (game.path() / "quorvel").string();
        std::vector<std::string> entries = childEnvironment(environment);
        const std::vector<char*> envp = entryPointers(entries);
        char* const argv[] = { const_cast<char*>(program.c_str()), nullptr };
        rlimit limit {};
        if (fileSizeLimit) {
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *fileSizeLimit;
        }
        pid = fork();
        if (pid == 0) {
            if (outFile < 0 || errFile < 0)
                _exit(126);
            if (fileSizeLimit) {
                if (!copyOutputThroughPipes(outFile, errFile) || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(126);
            } else {
                dup2(outFile, 1);
                dup2(errFile, 2);
            }
            // As a program started from a terminal: a runner started with nohup would pass on its
            // ignored hang-up, one started in the background its ignored interrupt.
            std::signal(SIGHUP, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            // A write past a file-size limit ends it, unless the program itself sees to that.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit addressSpace { addressSpaceLimit.value_or(0), addressSpaceLimit.value_or(0) };
            if (addressSpaceLimit && setrlimit(RLIMIT_AS, &addressSpace) != 0)
                _exit(126);
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        for (int file : { outFile, errFile })
            if (file >= 0)
                close(file);
    }
    ~CProgramRun()
    {
        if (pid > 0 && !exitCode) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // The exit code, or nothing when the program is still running after the time.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!exitCode) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > end)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exitCode;
    }
    void signal(int number) const
    {
        if (!exitCode)
            kill(pid, number);
    }
    pid_t processId() const { return pid; }
    std::string output() const { return game.read("stdout.txt"); }
    std::string errors() const { return game.read("stderr.txt"); }

private:
    const CTempFolder& game;
    pid_t pid = -1;
    std::optional<int> exitCode;
};

// Sanitized builds start slowly.
constexpr std::chrono::seconds kStartLimit(60);

// Runs a tool found on the PATH with extra environment; its exit code, or nothing when it did not
// end in time (it is killed then). Its standard output goes to output when given.
std::optional<int> runTool(const std::vector<std::string>& arguments, const Environment& environment,
                           std::chrono::milliseconds limit, std::string* output = nullptr)
{
    int pipeEnds[2] = { -1, -1 };
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<std::string> entries = childEnvironment(environment);
    const std::vector<char*> envp = entryPointers(entries);
    std::vector<std::string> argumentTexts = arguments;
    const std::vector<char*> argv = entryPointers(argumentTexts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return 127;
    }
    close(pipeEnds[1]);
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    auto drain = [&] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<int> exitCode;
    for (;;) {
        drain();
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    drain();
    close(pipeEnds[0]);
    if (output)
        *output = text;
    return exitCode;
}

bool onPath(const std::string& tool)
{
    return runTool({ "sh", "-c", "command -v \"$0\" >/dev/null", tool }, {}, std::chrono::seconds(10)) == 0;
}

// Polls until the condition holds; false when the time ran out first.
bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The screen of the virtual X server as 0xRRGGBB pixels, read from the dump file the server keeps
// up to date (a true-colour XWD image).
struct CScreenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    static std::optional<CScreenshot> read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() < 100)
            return std::nullopt;
        auto field = [&](size_t index) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        };
        const uint64_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
        const uint64_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const uint32_t masks[3] = { field(14), field(15), field(16) };
        const uint64_t step = bitsPerPixel / 8;
        const uint64_t start = headerSize + colours * 12;
        if (field(1) != 7 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0
            || width > 8192 || height > 8192 || bytesPerLine < width * step || start > data.size()
            || bytesPerLine * height > data.size() - start)
            return std::nullopt;
        CScreenshot shot;
        shot.width = static_cast<int>(width);
        shot.height = static_cast<int>(height);
        shot.pixels.reserve(width * height);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + start;
        for (uint64_t y = 0; y < height; ++y) {
            for (uint64_t x = 0; x < width; ++x) {
                const unsigned char* p = bytes + y * bytesPerLine + x * step;
                uint32_t raw = 0;
                for (uint64_t i = 0; i < step; ++i)
                    raw |= uint32_t(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
                uint32_t rgb = 0;
                for (uint32_t mask : masks) {
                    const int shift = mask ? __builtin_ctz(mask) : 0;
                    rgb = rgb << 8 | ((raw & mask) >> shift & 0xFF);
                }
                shot.pixels.push_back(rgb);
            }
        }
        return shot;
    }
};

// The top left corner of the game's client area in a screenshot: the first width x height rectangle
// whose four corners show the game's background colour.
std::optional<std::pair<int, int>> findGameArea(const CScreenshot& shot, int width, int height, uint32_t background)
{
    for (int y = 0; y + height <= shot.height; ++y)
        for (int x = 0; x + width <= shot.width; ++x)
            if (shot.at(x, y) == background && shot.at(x + width - 1, y) == background
                && shot.at(x, y + height - 1) == background && shot.at(x + width - 1, y + height - 1) == background)
                return std::make_pair(x, y);
    return std::nullopt;
}

// A virtual X screen for a whole-program run, on a display the server picks itself and names once it
// takes clients: tests started side by side never share a display, and a program never starts
// before its server does. The server's framebuffer file is the screenshot.
class CVirtualScreen {
public:
    // The server writes its frame buffer into folder, which is emptied (or made) first.
    CVirtualScreen(const std::filesystem::path& folder_, int width, int height)
        : folder(emptied(folder_))
        , display(width, height, folder_.string())
    {
    }

    // The variables that reach the server; empty when it did not start.
    Environment environment() const
    {
        if (display.name().empty())
            return {};
        return { { "DISPLAY", display.name() } };
    }
    std::optional<CScreenshot> screenshot() const { return CScreenshot::read(folder / "Xvfb_screen0"); }
    // Ends the server while its clients still run.
    void stop() { display.stop(); }

private:
    static std::filesystem::path emptied(const std::filesystem::path& folder)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::filesystem::path folder;
    CVirtualDisplay display;
};

// The text area of a game on a virtual screen: the game is found by its background colour, then a
// rectangle of it is read page by page. The games that use it draw light text on a dark ground.
class CTextAreaWatch {
public:
    using Area = std::vector<uint32_t>;

    CTextAreaWatch(const CVirtualScreen& screen, int gameWidth, int gameHeight, uint32_t background, int textLeft,
                   int textTop, int textWidth, int textHeight)
        : screen(screen), gameWidth(gameWidth), gameHeight(gameHeight), background(background), textLeft(textLeft)
        , textTop(textTop), textWidth(textWidth), textHeight(textHeight)
    {
    }

    // Waits for the game's client area to show; left and top are then its corner on the screen.
    bool findGame()
    {
        return waitUntil(kStartLimit, [&] {
            auto shot = screen.screenshot();
            auto found = shot ? findGameArea(*shot, gameWidth, gameHeight, background) : std::nullopt;
            if (found)
                std::tie(left, top) = *found;
            return found.has_value();
        });
    }
    Area read() const
    {
        Area area;
        if (auto shot = screen.screenshot())
            for (int y = top + textTop; y < top + textTop + textHeight; ++y)
                for (int x = left + textLeft; x < left + textLeft + textWidth; ++x)
                    area.push_back(shot->at(x, y));
        return area;
    }
    // Another page: enough text, unlike the one before, and no longer changing; empty when none came.
    Area nextPage(const Area& before) const
    {
        Area page;
        const bool shown = waitUntil(std::chrono::seconds(30), [&] {
            page = read();
            if (page.empty() || page == before || textPixels(page) < 100)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return read() == page;
        });
        return shown ? page : Area {};
    }
    // The area shows that page again (all but 1% of its pixels), once fades and text tweens ended.
    bool showsAgain(const Area& page) const
    {
        return waitUntil(std::chrono::seconds(30), [&] {
            const Area now = read();
            if (now.size() != page.size())
                return false;
            size_t differing = 0;
            for (size_t i = 0; i < now.size(); ++i)
                differing += now[i] != page[i];
            return differing * 100 < now.size();
        });
    }

    int left = -1, top = -1;

private:
    static long textPixels(const Area& area)
    {
        return std::count_if(area.begin(), area.end(), [](uint32_t pixel) {
            return (pixel >> 16 & 0xFF) > 0xA0 && (pixel >> 8 & 0xFF) > 0xA0 && (pixel & 0xFF) > 0xA0;
        });
    }

    const CVirtualScreen& screen;
    int gameWidth, gameHeight;
    uint32_t background;
    int textLeft, textTop, textWidth, textHeight;
};

// Asks a window to close as a window manager's close button does: a WM_DELETE_WINDOW client message.
bool requestClose(const Environment& environment, unsigned long windowId)
{
    std::string display;
    for (const auto& [name, value] : environment)
        if (name == "DISPLAY")
            display = value;
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(connection, windowId, False, NoEventMask, &event);
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent != 0;
}

// How often each file of a folder is written from now on: a write through the save door ends by
// renaming its temporary onto the file's name (a link made there would count too).
class CFolderWrites {
public:
    explicit CFolderWrites(const std::filesystem::path& folder)
        : watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        std::filesystem::create_directories(folder);
        if (watch >= 0)
            inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE);
    }
    ~CFolderWrites()
    {
        if (watch >= 0)
            close(watch);
    }
    CFolderWrites(const CFolderWrites&) = delete;
    CFolderWrites& operator=(const CFolderWrites&) = delete;

    // The writes so far of each name; empty when the folder could not be watched.
    std::map<std::string, int> counts()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; watch >= 0 && (got = read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    ++writes[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return writes;
    }
    // The times name was written.
    int of(const std::string& name) { return counts()[name]; }

private:
    int watch;
    std::map<std::string, int> writes;
};

// The program's environment on a virtual screen: the X11 video driver, no sound device. The X11
// driver brings in system libraries (D-Bus) that keep allocations to the end; the leak checks of
// the program itself are the runs on the dummy driver.
Environment onVirtualScreen(const Environment& screen)
{
    Environment environment = screen;
    environment.emplace_back("SDL_VIDEODRIVER", "x11");
    environment.emplace_back("SDL_AUDIODRIVER", "dummy");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    return environment;
}

// xdotool on that screen; its exit code.
std::optional<int> xdotool(const Environment& screen, std::vector<std::string> arguments, std::string* output = nullptr)
{
    arguments.insert(arguments.begin(), "xdotool");
    return runTool(arguments, screen, std::chrono::seconds(20), output);
}

// The id of the program's first visible window once it shows (within the start limit); empty when none did.
std::string waitForWindow(const CProgramRun& run, const Environment& screen)
{
    std::string ids;
    if (!waitUntil(kStartLimit, [&] {
            return xdotool(screen, { "search", "--onlyvisible", "--pid", std::to_string(run.processId()) }, &ids) == 0;
        }))
        return "";
    return ids.substr(0, ids.find('\n'));
}

// The program's message box of that caption once it shows (within the start limit); empty when none did.
std::string waitForBox(const CProgramRun& run, const Environment& screen, const std::string& caption)
{
    std::string box;
    waitUntil(kStartLimit, [&] {
        std::string found;
        if (xdotool(screen, { "search", "--onlyvisible", "--pid", std::to_string(run.processId()) }, &found) != 0)
            return false;
        std::istringstream ids(found);
        for (std::string id; std::getline(ids, id);) {
            std::string name;
            if (xdotool(screen, { "getwindowname", id }, &name) == 0 && name == caption + "\n")
                box = id;
        }
        return !box.empty();
    });
    return box;
}

// Clicks the OK button of a box with that one button, at its bottom right corner inside a margin of 16.
bool clickTheBoxButton(const Environment& screen, const std::string& box)
{
    std::string geometry;
    if (xdotool(screen, { "getwindowgeometry", "--shell", box }, &geometry) != 0)
        return false;
    auto field = [&](const std::string& name) {
        const size_t at = geometry.find(name + "=");
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + name.size() + 1);
    };
    const int width = field("WIDTH"), height = field("HEIGHT");
    return width > 0 && height > 0
        && xdotool(screen, { "mousemove", "--window", box, std::to_string(width - 36), std::to_string(height - 26) }) == 0
        && xdotool(screen, { "mousedown", "1" }) == 0 && xdotool(screen, { "mouseup", "1" }) == 0;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
    {
        std::filesystem::copy_file(QUORVEL_PROGRAM, game.path() / "quorvel");
        std::filesystem::permissions(game.path() / "quorvel", std::filesystem::perms::owner_all);
    }
    void writeIni(const std::string& extraLines)
    {
        game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n"
                                     + extraLines);
    }
    CTempFolder game;
};

TEST_F(ProgramTest, RunsTheStartScriptToItsEndAndExitsWithZero)
{
    writeIni("SAVEPATH=save\\slot\n");
    game.write("main.vsc", "[marker]\n[debugprint level=1 data=\"$s.savepath\"]\n");
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    EXPECT_NE(run.output().find("[marker]"), std::string::npos) << "the log shows the script ran: " << run.output();
    EXPECT_NE(run.output().find("main.vsc(2): " + (game.path() / "save" / "slot").string() + "\n"), std::string::npos)
        << "s.savepath is a native path: " << run.output();
    EXPECT_TRUE(std::filesystem::is_directory(game.path() / "save" / "slot")) << "the save folder is made at start-up";
    EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "slot" / "dummy"));
}

// A sound tag on the real sound device: SDL's disk driver writes what the device plays (stereo
// 32-bit float at 48 kHz) into a file. The game ends only when the sound's finish handler runs.
TEST_F(ProgramTest, ASoundStartedByATagIsPlayedThroughTheDeviceAndItsEndRunsTheHandler)
{
    writeIni("");
    CWaveWriter::Format format;
    format.channels = 1;
    format.sampleRate = 48000;
    game.write("tone.wav", CWaveWriter::build(format, CWaveWriter::sine16(14400, 1, 48000, 1000.0, 0.5)));
    game.write("main.vsc", "[seplay id=tone file=tone.wav]\n[setonsoundfinish id=tone label=done]\n[stop]\n"
                           "*done\n[debugprint level=1 data=finished]\n[exit]\n");
    const std::string capture = (game.path() / "capture.raw").string();
    Environment environment = NO_SCREEN;
    environment.emplace_back("SDL_AUDIODRIVER", "disk");
    environment.emplace_back("SDL_DISKAUDIOFILE", capture);
    CProgramRun run(game, environment);
    ASSERT_EQ(run.wait(kStartLimit), 0) << run.errors();
    EXPECT_NE(run.output().find("finished"), std::string::npos) << run.output();

    const std::string bytes = game.read("capture.raw");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    size_t start = 0;
    while (start < samples.size() && samples[start] == 0.0f)
        ++start;
    ASSERT_LT(start + 2 * 14400, samples.size()) << "the capture holds the whole tone";
    // 0.3 s of a 1 kHz sine: 600 sign changes, on both channels alike.
    int crossings = 0;
    float peak = 0.0f;
    for (size_t frame = 1; frame < 14400; ++frame) {
        const float previous = samples[start + 2 * (frame - 1)];
        const float current = samples[start + 2 * frame];
        crossings += (previous < 0.0f) != (current < 0.0f);
        peak = std::max(peak, std::fabs(current));
        ASSERT_EQ(current, samples[start + 2 * frame + 1]) << "a centred sound is the same on both channels";
    }
    EXPECT_NEAR(crossings, 600, 6);
    EXPECT_NEAR(peak, 0.5f, 0.01f) << "at the full effect volume";
}

TEST_F(ProgramTest, ADamagedSystemFileIsLoggedWhenTheEngineStarts)
{
    writeIni("SAVEPATH=save\n");
    game.write("main.vsc", "[marker]\n");
    // A sound header and stream around a body no save wrote.
    const std::vector<unsigned char> damaged = SaveFileFormat::encode(SaveFileFormat::kSystem, "not an archive", 14);
    game.write("save/system.dat", std::string(damaged.begin(), damaged.end()));
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    EXPECT_NE(run.output().find("system.dat: セーブデータを読み込めません。"), std::string::npos) << run.output();
}

TEST_F(ProgramTest, StartupFailuresShowTheirTextAndEndWithOne)
{
    struct Case {
        const char* name;
        std::string ini;
        bool script;
        std::string text;
        Environment environment = NO_SCREEN;
        // An address-space limit (ulimit -v), where the build can have one.
        std::optional<rlim_t> addressSpace = std::nullopt;
        // The start-up script's size, its tail a hole of zeros: a script too big for the limit costs no disk.
        std::uintmax_t scriptBytes = 0;
    };
    // A save folder beside the game folder, a name no other test uses.
    const std::string beside = game.path().filename().string() + "-saves";
    // A console or a session without X: no driver asked for and no display to find.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const Environment noDisplay { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" }, { "SDL_VIDEODRIVER", "" },
                                  { "SDL_AUDIODRIVER", "dummy" },
                                  { "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0" } };
    const Case cases[] = {
        { "no start-up script", "BOOT=missing.vsc\n", true,
          "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " },
        { "a zero width", "WIDTH=0\n", true, "system.ini の画面サイズ WIDTH=0, HEIGHT=240 は使えません。" },
        { "a zero height", "HEIGHT=0\n", true, "system.ini の画面サイズ WIDTH=320, HEIGHT=0 は使えません。" },
        { "a width no surface can hold", "WIDTH=2147483647\n", true,
          "system.ini の画面サイズ WIDTH=2147483647, HEIGHT=240 は使えません。" },
        { "a height no surface can hold", "HEIGHT=2147483647\n", true,
          "system.ini の画面サイズ WIDTH=320, HEIGHT=2147483647 は使えません。" },
        { "sides whose 32-bit byte count wraps to 0", "WIDTH=65536\nHEIGHT=65536\n", true,
          "WIDTH=65536, HEIGHT=65536 は使えません。" },
        { "a negative width", "WIDTH=-320\n", true, "WIDTH=-320, HEIGHT=240 は使えません。" },
        { "a save folder outside the game folder", "SAVEPATH=..\\" + beside + "\n", true,
          "system.ini の SAVEPATH=..\\" + beside + " は使えません。\nセーブフォルダは " + game.path().string()
              + " の中に置いてください。" },
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The program itself fits in the limit; its screen of 192 MB does not.
        { "no memory for the screen", "WIDTH=8000\nHEIGHT=6000\n", true, "[起動エラー] メモリが足りないため起動できません。",
          NO_SCREEN, rlim_t(150) << 20 },
        { "no memory for the start-up script", "", true,
          "起動スクリプトの読み込みに失敗しました。\nメモリが足りないため、スクリプトを読み込めません。\n\nパックファイルパス: ",
          NO_SCREEN, rlim_t(150) << 20, std::uintmax_t(1) << 30 },
#endif
        // Nothing is written: not even the save folder.
        { "no display", "SAVEPATH=save\n", true, "画面に接続できないため起動できません。", noDisplay },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.ini);
        if (c.script)
            game.write("main.vsc", "[marker]\n");
        if (c.scriptBytes)
            std::filesystem::resize_file(game.path() / "main.vsc", c.scriptBytes);
        CProgramRun run(game, c.environment, std::nullopt, c.addressSpace);
        EXPECT_EQ(run.wait(kStartLimit), 1);
        EXPECT_NE(run.errors().find(c.text), std::string::npos) << run.errors();
    }
    // The last case's log.
    EXPECT_NE(game.read("stdout.txt").find("画面に接続できないため起動できません。"), std::string::npos)
        << "the game's log (DEBUG_MODE=1) tells it too";
    EXPECT_FALSE(std::filesystem::exists(game.path() / "save")) << "nothing is written without a display";
    EXPECT_FALSE(std::filesystem::exists(game.path().parent_path() / beside)) << "no save folder is made outside";
}

TEST_F(ProgramTest, AStartupErrorBoxOnAScreenIsTheProgramsOwnAndWrittenOut)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    const struct {
        const char* why;
        std::string ini;
        const char* written;
    } cases[] = {
        { "a screen size no surface can hold", "WIDTH=2147483647\n",
          "[起動エラー] system.ini の画面サイズ WIDTH=2147483647" },
        // The box's text is cut to fit the screen, so its button stays where a click reaches it.
        { "a start-up script path of 10 MB", "BOOT=" + std::string(10 << 20, 'b') + "\n",
          "[起動エラー] 起動スクリプトの読み込みに失敗しました。" },
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        writeIni(c.ini);
        game.write("main.vsc", "[marker]\n");
        const std::filesystem::path screenFolder = game.path() / ("screen" + std::to_string(caseNumber++));
        CVirtualScreen screen(screenFolder, 800, 600);
        Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        Environment programEnvironment = onVirtualScreen(environment);
        CProgramRun run(game, programEnvironment);

        auto tool = [&](std::vector<std::string> arguments, std::string* output = nullptr) {
            return xdotool(environment, std::move(arguments), output);
        };
        // The box is the program's window with the caption as its title (the game's own window,
        // when it was made, is another).
        std::string window;
        ASSERT_TRUE(waitUntil(kStartLimit, [&] {
            std::string found;
            if (tool({ "search", "--onlyvisible", "--pid", std::to_string(run.processId()) }, &found) != 0)
                return false;
            std::istringstream ids(found);
            for (std::string id; std::getline(ids, id);) {
                std::string name;
                if (tool({ "getwindowname", id }, &name) == 0 && name == "起動エラー\n")
                    window = id;
            }
            return !window.empty();
        })) << run.errors().substr(0, 1000);

        EXPECT_NE(run.errors().find(c.written), std::string::npos)
            << "the text is written out while the box waits: " << run.errors().substr(0, 1000);
        // The caption strip of the box the program draws with its own font, not the library's box,
        // whose X11 fonts show no Japanese.
        const uint32_t captionStrip = 0x2B4C7E;
        EXPECT_TRUE(waitUntil(std::chrono::seconds(20), [&] {
            auto shot = screen.screenshot();
            return shot && std::find(shot->pixels.begin(), shot->pixels.end(), captionStrip) != shot->pixels.end();
        }));

        std::string geometry;
        ASSERT_EQ(tool({ "getwindowgeometry", "--shell", window }, &geometry), 0);
        auto field = [&](const std::string& name) {
            const size_t at = geometry.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + name.size() + 1);
        };
        const int width = field("WIDTH"), height = field("HEIGHT");
        ASSERT_GT(width, 0) << geometry;
        EXPECT_LE(width, 800) << geometry;
        EXPECT_LE(height, 600) << "the box fits the screen: " << geometry;
        // The OK button is the box's only one, at its bottom right corner, inside a margin of 16.
        ASSERT_EQ(tool({ "mousemove", "--window", window, std::to_string(width - 36), std::to_string(height - 26) }), 0);
        ASSERT_EQ(tool({ "mousedown", "1" }), 0);
        ASSERT_EQ(tool({ "mouseup", "1" }), 0);
        EXPECT_EQ(run.wait(kStartLimit), 1) << run.errors().substr(0, 1000);
    }
}

// The libraries mapped into the running program whose file names hold part.
bool mapsLibrary(pid_t pid, const std::string& part)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// A half-second movie of the kind the full-window video plays; false when ffmpeg cannot make it.
bool writeClip(const CTempFolder& game, const std::string& name)
{
    const std::string path = (game.path() / name).string();
    return runTool({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "color=c=white:size=40x30:rate=10:duration=0.5", "-c:v", "mjpeg", path },
               {}, std::chrono::seconds(30))
        == 0;
}

// The media libraries are the video module's: the program maps neither the module nor FFmpeg on a
// still page, and both once a full-window movie has played.
TEST_F(ProgramTest, TheVideoModuleAndItsLibrariesAreLoadedByTheFirstFullWindowMovie)
{
    std::filesystem::copy_file(QUORVEL_VIDEO_MODULE, game.path() / "libquorvelvideo.so");
    ASSERT_TRUE(writeClip(game, "clip.avi"));
    writeIni("");
    struct Case {
        const char* script;
        bool mapped;
    };
    const Case cases[] = {
        { "[debugprint level=1 data=page]\n[stop]\n", false },
        { "[video file=clip.avi]\n[debugprint level=1 data=page]\n[stop]\n", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        game.write("main.vsc", c.script);
        CProgramRun run(game);
        waitUntil(kStartLimit, [&] {
            return run.output().find(": page") != std::string::npos || run.wait(std::chrono::milliseconds(0));
        });
        ASSERT_NE(run.output().find(": page"), std::string::npos) << run.output() << run.errors();
        EXPECT_EQ(mapsLibrary(run.processId(), "/libquorvelvideo.so"), c.mapped);
        EXPECT_EQ(mapsLibrary(run.processId(), "/libavcodec.so"), c.mapped);
        EXPECT_EQ(run.output().find("再生に失敗しました。"), std::string::npos) << run.output();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    }
}

// The libraries that only some games use (the Vorbis decoder, the encoding detector) are loaded
// when a game first needs them, not at every start.
TEST_F(ProgramTest, TheVorbisAndEncodingDetectionLibrariesAreLoadedWhenFirstUsed)
{
    game.write("tone.ogg", CVorbisWriter::sine(1, 48000, 4800, 440.0));
    writeIni("");
    struct Case {
        const char* script;
        bool vorbis;
        bool detector;
    };
    const Case cases[] = {
        { "[debugprint level=1 data=page]\n[stop]\n", false, false },
        { "[seplay id=tone file=tone.ogg]\n[debugprint level=1 data=page]\n[stop]\n", true, false },
        { "[var name=f.r system=convert_encoding source=plain to=utf8]\n[debugprint level=1 data=page]\n[stop]\n",
          false, true },
    };
    Environment environment = NO_SCREEN;
    environment.emplace_back("SDL_AUDIODRIVER", "dummy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        game.write("main.vsc", c.script);
        CProgramRun run(game, environment);
        waitUntil(kStartLimit, [&] {
            return run.output().find(": page") != std::string::npos || run.wait(std::chrono::milliseconds(0));
        });
        ASSERT_NE(run.output().find(": page"), std::string::npos) << run.output() << run.errors();
        EXPECT_EQ(mapsLibrary(run.processId(), "/libvorbisfile.so"), c.vorbis);
        EXPECT_EQ(mapsLibrary(run.processId(), "/libuchardet.so"), c.detector);
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    }
}

// Without a usable video module every full-window movie fails as a file that cannot be played does,
// the reason is written once, and the script goes on.
TEST_F(ProgramTest, AMissingOrBrokenVideoModuleFailsEachMovieAndSaysWhyOnce)
{
    ASSERT_TRUE(writeClip(game, "clip.avi"));
    writeIni("");
    game.write("main.vsc", "[video file=clip.avi]\n[video file=clip.avi]\n[debugprint level=1 data=went-on]\n");
    struct Case {
        const char* name;
        const char* moduleBytes; // null: no module at all
    };
    const Case cases[] = {
        { "missing", nullptr },
        { "not a shared library", "not a library\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(game.path() / "libquorvelvideo.so");
        if (c.moduleBytes)
            game.write("libquorvelvideo.so", c.moduleBytes);
        CProgramRun run(game);
        ASSERT_EQ(run.wait(kStartLimit), 0) << run.errors();
        const std::string output = run.output();
        const size_t first = output.find("再生に失敗しました。");
        ASSERT_NE(first, std::string::npos) << output;
        EXPECT_NE(output.find("再生に失敗しました。", first + 1), std::string::npos) << "both movies fail: " << output;
        EXPECT_NE(output.find(": went-on"), std::string::npos) << output;
        const std::string errors = run.errors();
        const std::string reason = "the full-window video module libquorvelvideo.so cannot be used";
        const size_t said = errors.find(reason);
        ASSERT_NE(said, std::string::npos) << errors;
        EXPECT_EQ(errors.find(reason, said + 1), std::string::npos) << "said once: " << errors;
    }
}

TEST_F(ProgramTest, ScreenSaverWithoutASwitchShowsItsTitleAndEnds)
{
    // A UTF-8 title in a system.ini without CHARSET (Shift_JIS scripts) shows as written.
    game.write("system.ini", "[WINDOWS]\nDEBUG_MODE=1\nDEBUG_LEVEL=3\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=デモ saver\n");
    game.write("main.vsc", "[marker]\n");
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0);
    EXPECT_NE(run.errors().find("デモ saver"), std::string::npos) << run.errors();
    EXPECT_EQ(run.output().find("marker"), std::string::npos) << "no window, no script";
}

TEST_F(ProgramTest, ASecondInstanceEndsSilently)
{
    // This test process holds the name, as a first copy of the game would; the name is of this
    // run only, so that tests running at the same time never meet.
    std::ostringstream name;
    name << "quorvel-test-" << getpid() << "-" << game.path().filename().string();
    ASSERT_EQ(claimSingleInstance(name.str()), InstanceClaim::Acquired);
    writeIni("PREVENT_MULTIPLE_PROCESS=" + name.str() + "\n");
    game.write("main.vsc", "[marker]\n");
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0);
    EXPECT_EQ(run.output(), "") << "no window, no script";
    EXPECT_EQ(run.errors(), "");
}

// The renderer the program takes where the only GL is Mesa's software rasterizer (the offscreen
// driver's GL on these machines, which have no graphics device): the CPU renderer, with a line that
// says why, unless the user asks for software GL. (The choice by the GL renderer's name, for
// machines with a device node and still no hardware GL, is GlDeviceChoiceTest's.) GL's loader,
// libepoxy, is loaded by the GL renderer alone.
TEST_F(ProgramTest, ASoftwareRasterizerIsNoGraphicsDeviceUnlessSoftwareGlIsAskedFor)
{
    writeIni("SAVEPATH=save\n");
    game.write("main.vsc", "[if estimate=$s.windowsfeaturelevel][debugprint level=1 data=gpu-renderer]"
                           "[else][debugprint level=1 data=cpu-renderer][/if]\n[stop]\n");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    struct Case {
        const char* softwareGl;
        const char* renderer;
        bool fallbackLogged;
    };
    const Case cases[] = { { "0", "cpu-renderer", true }, { "1", "gpu-renderer", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        CProgramRun run(game, Environment { { "SDL_VIDEODRIVER", "offscreen" }, { "SDL_AUDIODRIVER", "dummy" },
                                            { "LIBGL_ALWAYS_SOFTWARE", c.softwareGl },
                                            { "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0" } });
        waitUntil(kStartLimit, [&] {
            return run.output().find("-renderer") != std::string::npos || run.wait(std::chrono::milliseconds(0));
        });
        EXPECT_NE(run.output().find(c.renderer), std::string::npos) << run.output() << run.errors();
        EXPECT_EQ(run.errors().find("drawing with the CPU renderer") != std::string::npos, c.fallbackLogged)
            << run.errors();
        EXPECT_EQ(mapsLibrary(run.processId(), "/libepoxy.so"), !c.fallbackLogged);
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    }
}

// Mesa's software rasterizer waits for ever at its first frame for threads it could not start: under
// a process-count limit that leaves it few, the program draws with the CPU renderer instead and
// still ends. Run as another user (root is held to no such limit), as `prlimit --nproc=6` would.
TEST_F(ProgramTest, SoftwareGlWithoutRoomForItsThreadsGivesWayToTheCpuRenderer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the limit needs a user of its own, which only root can become";
    writeIni("SAVEPATH=save\n");
    game.write("main.vsc", "[if estimate=$s.windowsfeaturelevel][debugprint level=1 data=gpu-renderer]"
                           "[else][debugprint level=1 data=cpu-renderer][/if]\n"
                           "[lyc id=1 width=320 height=240 color=203040]\n[flip]\n[wait time=300]\n[exit]\n");
    namespace fs = std::filesystem;
    fs::permissions(game.path(), fs::perms::all);
    fs::permissions(game.path() / "quorvel", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec
                                                  | fs::perms::group_read | fs::perms::others_read);
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string user = std::to_string(test::THREADLESS_USER);
    std::string output;
    const std::optional<int> code = runTool({ "setpriv", "--reuid", user, "--regid", user, "--clear-groups", "prlimit",
                                              "--nproc=6", (game.path() / "quorvel").string() },
        { { "SDL_VIDEODRIVER", "offscreen" }, { "SDL_AUDIODRIVER", "dummy" }, { "LIBGL_ALWAYS_SOFTWARE", "1" },
          { "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0" } },
        kStartLimit, &output);
    EXPECT_EQ(code, std::optional<int>(0)) << "it hung or failed";
    EXPECT_NE((output + game.read("stdout.txt")).find("cpu-renderer"), std::string::npos) << output;
}

// An interrupt or a session ending closes the window as its close button would: the system data is
// saved and the program ends cleanly, without drawing into the window it has just destroyed (the
// offscreen driver's window surface has crashed on that).
TEST_F(ProgramTest, TerminationClosesTheWindowSavesAndEndsWithZero)
{
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    // The line after the wait comes once a frame or more has been drawn and presented.
    game.write("main.vsc", "[wait time=100]\n[debugprint level=1 data=drawn]\n[stop]\n");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // A closed terminal or a logout hangs the program up: it ends as a termination request does.
    for (int number : { SIGTERM, SIGHUP }) {
        SCOPED_TRACE(strsignal(number));
        std::filesystem::remove_all(game.path() / "save");
        CProgramRun run(game, { { "SDL_VIDEODRIVER", "offscreen" }, { "SDL_AUDIODRIVER", "dummy" },
                                { "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0" } });
        const auto end = std::chrono::steady_clock::now() + kStartLimit;
        while (run.output().find(": drawn\n") == std::string::npos && std::chrono::steady_clock::now() < end
               && !run.wait(std::chrono::milliseconds(50)))
            ;
        ASSERT_NE(run.output().find(": drawn\n"), std::string::npos) << run.errors();
        run.signal(number);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
        EXPECT_TRUE(std::filesystem::exists(game.path() / "save" / "system.dat"));
    }
}

// The X server going away under a running game (the display closed): the program saves as at a close
// and ends, instead of waiting for ever on the dead connection in its teardown, also while Lua code
// that never returns runs, and once only when a close or a signal came just before. A download it cut
// short leaves neither its file nor its temporary file.
TEST_F(ProgramTest, AnXServerThatGoesAwayEndsTheGameWithItsExitSave)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    enum class First { Nothing, CloseButton, Termination };
    const struct {
        const char* what;
        std::string script; // SERVER stands for the address of a server that sends its body slowly
        First first = First::Nothing; // what ends the program just before the server goes
        bool autosaveSet = true; // the game ran [autosave] before the server went
    } cases[] = {
        { "a game at [stop]", "[stop]\n" },
        { "a download under way", "[httpget url=\"SERVER\" filename=\"save/dl.bin\" varname_code=f.code]\n[stop]\n" },
        { "Lua code that never returns",
          "[lua]function spin() while true do pcall(function() while true do end end) end end[/lua]\n"
          "[calllua function=spin]\n[save file=after.dat]\n" },
        { "a pattern that backtracks for longer than any program runs",
          "[lua]function match() string.find(('a'):rep(40), ('a*'):rep(40) .. 'b') end[/lua]\n"
          "[calllua function=match]\n[save file=after.dat]\n" },
        // The exit save's hook runs for a bounded time, and the save is written.
        { "an onSave hook that never returns",
          "[lua]function spin() while true do end end function hook(e) e:setEventHandler({ onSave = 'spin' }) end[/lua]\n"
          "[calllua function=hook]\n[stop]\n" },
        // The exit save is made once, whichever end comes first.
        { "a game closed just before", "[stop]\n", First::CloseButton },
        { "a game sent SIGTERM just before", "[stop]\n", First::Termination },
        // The start-up script's [lua] blocks run before its first tag: the game ends as at a signal there,
        // with the system data its exit save holds before [autosave] ran.
        { "Lua code of the start-up script that never returns",
          "[lua]io.write('running\\n') io.flush() while true do end[/lua]\n[stop]\n", First::Nothing, false },
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(game.path() / "save");
        // One body byte every 5 ms: the download runs far longer than the test.
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::CReply { CLoopbackHttpServer::response(200, std::string(100000, 'd')),
                                                      false, false, 5 });
        std::string script = c.script;
        if (const size_t at = script.find("SERVER"); at != std::string::npos)
            script.replace(at, 6, server.url("/"));
        game.write("main.vsc", "[autosave allow=1]\n[debugprint level=1 data=\"running\"]\n" + script);
        CVirtualScreen screen(game.path() / ("screen" + std::to_string(caseNumber++)), 400, 300);
        const Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        CProgramRun run(game, onVirtualScreen(environment));
        ASSERT_TRUE(waitUntil(kStartLimit, [&] { return run.output().find("running") != std::string::npos || run.wait(std::chrono::milliseconds(0)); }))
            << run.errors();
        ASSERT_FALSE(run.wait(std::chrono::milliseconds(0))) << run.errors();
        // Frames drawn and presented on the screen first; the download's first bytes written.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (c.script.find("SERVER") != std::string::npos) {
            ASSERT_TRUE(waitUntil(kStartLimit, [&] {
                return std::filesystem::is_directory(game.path() / "save") && !doorTemporariesIn(game.path() / "save").empty();
            }))
                << "the download is under way";
        }
        const std::string window = c.first == First::CloseButton ? waitForWindow(run, environment) : "";
        CFolderWrites writes(game.path() / "save");
        if (c.first == First::CloseButton)
            ASSERT_TRUE(!window.empty() && requestClose(environment, std::stoul(window)));
        else if (c.first == First::Termination)
            run.signal(SIGTERM);
        screen.stop();
        EXPECT_EQ(run.wait(kStartLimit), 0) << "the program ends: " << run.errors();
        EXPECT_EQ(std::filesystem::is_regular_file(game.path() / "save" / "autosave.dat"), c.autosaveSet) << run.errors();
        EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "system.dat"));
        for (const char* file : { "autosave.dat", "saveg.dat", "system.dat" })
            EXPECT_EQ(writes.of(file), std::string(file) != "autosave.dat" || c.autosaveSet ? 1 : 0)
                << file << " is written once";
        EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "after.dat"));
        EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "dl.bin"));
        EXPECT_EQ(doorTemporariesIn(game.path() / "save"), std::vector<std::string> {});
    }
}

// Real wheel notches in the real window: one turned while the game waits without input, or while a
// transition runs, is not kept to answer a later wait. Wheel-down passes click waits; wheel-up is given
// the right-click routine here, so that a notch served late shows in the log.
TEST_F(ProgramTest, AWheelNotchIsServedInItsFrameOrDropped)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    game.write("menu.vsc", "[debugprint level=1 data=\"menu opened\"]\n[stop]\n");
    // The probe key (P) is served while the script waits for a click or is stopped, and leaves it
    // there: once its line is logged, the frames that would have served a notch kept back have run.
    game.write("main.vsc", "[rclick file=menu.vsc]\n[keyconfig role=1 keys=136]\n"
                           "[setonpush key=80 label=probe call=1]\n"
                           "[lyc id=bg width=320 height=240 color=204060]\n[flip]\n"
                           "[debugprint level=1 data=\"waiting\"]\n[wait time=4000 input=0]\n"
                           "[debugprint level=1 data=\"waited\"]\n[@]\n[debugprint level=1 data=\"passed\"]\n"
                           "[lyc id=bg width=320 height=240 color=402060]\n"
                           "[debugprint level=1 data=\"fading\"]\n[trans type=1 time=4000]\n"
                           "[debugprint level=1 data=\"faded\"]\n[stop]\n"
                           "*probe\n[debugprint level=1 data=\"probed\"]\n[return]\n");
    CVirtualScreen screen(game.path() / "screen", 400, 300);
    const Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    CProgramRun run(game, onVirtualScreen(environment));
    auto tool = [&](std::vector<std::string> arguments) { return xdotool(environment, std::move(arguments)); };
    auto logged = [&](const char* text) { return run.output().find(text) != std::string::npos; };

    const std::string windowId = waitForWindow(run, environment);
    ASSERT_FALSE(windowId.empty()) << run.errors();
    ASSERT_EQ(tool({ "windowfocus", "--sync", windowId }), 0);
    ASSERT_EQ(tool({ "mousemove", "--window", windowId, "160", "120" }), 0);

    ASSERT_TRUE(waitUntil(kStartLimit, [&] { return logged("waiting"); })) << run.output() << run.errors();
    ASSERT_EQ(tool({ "click", "5" }), 0);
    auto probes = [&] {
        const std::string output = run.output();
        std::size_t count = 0;
        for (std::size_t at = output.find("probed"); at != std::string::npos; at = output.find("probed", at + 1))
            ++count;
        return count;
    };
    auto probe = [&] {
        const std::size_t before = probes();
        return tool({ "key", "p" }) == 0
            && waitUntil(std::chrono::seconds(30), [&] { return probes() > before; });
    };
    ASSERT_TRUE(waitUntil(std::chrono::seconds(30), [&] { return logged("waited"); })) << run.output();
    ASSERT_TRUE(probe()) << run.output();
    ASSERT_FALSE(logged("passed")) << "a notch turned during the wait does not pass the click wait after it: "
                                   << run.output();
    ASSERT_EQ(tool({ "click", "5" }), 0);
    ASSERT_TRUE(waitUntil(std::chrono::seconds(30), [&] { return logged("passed"); }))
        << "a notch turned at the click wait passes it: " << run.output();

    ASSERT_TRUE(waitUntil(std::chrono::seconds(30), [&] { return logged("fading"); })) << run.output();
    ASSERT_EQ(tool({ "click", "4" }), 0);
    ASSERT_TRUE(waitUntil(std::chrono::seconds(30), [&] { return logged("faded"); })) << run.output();
    ASSERT_TRUE(probe()) << run.output();
    EXPECT_FALSE(logged("menu opened")) << "a notch turned during the transition opens nothing when it ends";
    ASSERT_EQ(tool({ "click", "4" }), 0);
    EXPECT_TRUE(waitUntil(std::chrono::seconds(30), [&] { return logged("menu opened"); }))
        << "a notch turned at the stop opens the routine: " << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
}

// A dialog in a game smaller than its caption (40 x 40, font size 32) opens: its field shows whole in
// the game, framed on every side, takes the typed text, and Enter answers OK with it, Escape Cancel.
TEST_F(ProgramTest, ADialogInATinyGameShowsItsWholeFieldAndAnswersTheKeys)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    writeIni("WIDTH=40\nHEIGHT=40\nFORCE_SOFTWARE_RENDER=1\n");
    game.write("main.vsc", "[lyc id=bg width=40 height=40 color=204060]\n[flip]\n"
                           "[dialog message=\"name\" title=\"T\" varname=\"f.b\" textfield=\"f.t\" fontsize=32]\n"
                           "[debugprint level=1 data=\"$f.b\"]\n[debugprint level=1 data=\"$f.t\"]\n[exit]\n");
    struct Case {
        const char* key;
        const char* answer;
    } cases[] = {
        { "Return", "main.vsc(4): 1\nmain.vsc(5): nameabc\n" },
        { "Escape", "main.vsc(4): 0\n" },
    };
    // The field has the focus: its frame is the only thing drawn in the focus colour.
    auto focusFrame = [](uint32_t pixel) {
        const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        return r < 4 && std::abs(g - 0x78) < 4 && std::abs(b - 0xD7) < 4;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::filesystem::path screenFolder = game.path() / "screen";
        // Narrower than the dialog (which the game clips), as a screen is than a giant font's dialog.
        CVirtualScreen screen(screenFolder, 200, 200);
        const Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        CProgramRun run(game, onVirtualScreen(environment));
        auto tool = [&](std::vector<std::string> arguments, std::string* output = nullptr) {
            return xdotool(environment, std::move(arguments), output);
        };
        const std::string windowId = waitForWindow(run, environment);
        ASSERT_FALSE(windowId.empty()) << run.output() << run.errors();
        std::string geometry;
        ASSERT_EQ(tool({ "getwindowgeometry", windowId }, &geometry), 0);
        int left = -1, top = -1;
        const size_t at = geometry.find("Position: ");
        ASSERT_NE(at, std::string::npos) << geometry;
        ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Position: %d,%d", &left, &top), 2) << geometry;

        // The rectangle of the focus colour in and around the game, once all four sides of it are drawn.
        struct {
            int left, top, right, bottom;
        } field {};
        auto fieldShows = [&] {
            auto shot = screen.screenshot();
            if (!shot)
                return false;
            field = { 1 << 20, 1 << 20, -1, -1 };
            for (int y = std::max(0, top - 40); y < std::min(shot->height, top + 80); ++y)
                for (int x = std::max(0, left - 40); x < std::min(shot->width, left + 80); ++x)
                    if (focusFrame(shot->at(x, y)))
                        field = { std::min(field.left, x), std::min(field.top, y), std::max(field.right, x + 1),
                                  std::max(field.bottom, y + 1) };
            if (field.right <= field.left + 2 || field.bottom <= field.top + 2)
                return false;
            for (int x = field.left; x < field.right; ++x)
                if (!focusFrame(shot->at(x, field.top)) || !focusFrame(shot->at(x, field.bottom - 1)))
                    return false;
            for (int y = field.top; y < field.bottom; ++y)
                if (!focusFrame(shot->at(field.left, y)) || !focusFrame(shot->at(field.right - 1, y)))
                    return false;
            return true;
        };
        ASSERT_TRUE(waitUntil(std::chrono::seconds(30), fieldShows))
            << "the field shows framed on every side: " << run.output() << run.errors();
        EXPECT_GE(field.left, left);
        EXPECT_GE(field.top, top);
        EXPECT_LE(field.right, left + 40);
        EXPECT_LE(field.bottom, top + 40) << "the whole field is in the game";
        EXPECT_GE(field.bottom - field.top, 32 + 2) << "as tall as a line of the font with the frame";

        ASSERT_EQ(tool({ "windowfocus", "--sync", windowId }), 0);
        ASSERT_EQ(tool({ "type", "abc" }), 0);
        // Past the guard that keeps the key which opened a dialog from answering it.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ASSERT_EQ(tool({ "key", c.key }), 0);
        EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0) << run.output() << run.errors();
        EXPECT_NE(run.output().find(c.answer), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("ダイアログを開けません。"), std::string::npos) << run.output();
    }
}

// A game played through on a virtual X screen: pages of text on the message layer, quick clicks of
// the pointer and a quick Enter to go on, Alt+F4 to close; the system data is saved on the way out.
TEST_F(ProgramTest, PlaysThroughAGameOnAScreenAndSavesOnClosing)
{
    for (const char* tool : { "Xvfb", "xdotool", "xprop" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    // The software renderer draws the same pixels on every machine.
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    // Each page logs its number first, so the log tells how far each click took the game.
    game.write("main.vsc", "[lyc id=\"bg\" width=320 height=240 color=\"204060\"]\n"
                           "[font left=16 top=140 width=288 height=84 size=20]\n"
                           "[flip]\n"
                           "[debugprint level=1 data=\"page 1\"]\n"
                           "「一頁目」の文章です。@[rp]\n"
                           "[debugprint level=1 data=\"page 2\"]\n"
                           "「二頁目」はこちらの文章。@[rp]\n"
                           "[debugprint level=1 data=\"page 3\"]\n"
                           "「三頁目」もあります。@[rp]\n"
                           "[debugprint level=1 data=\"page 4\"]\n"
                           "「四頁目」で終わります。@[rp]\n"
                           "[exit]\n");
    const uint32_t background = 0x204060;
    const int textLeft = 16, textTop = 140, textWidth = 288, textHeight = 84;

    CVirtualScreen screen(game.path() / "screen", 400, 300);
    Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    Environment programEnvironment = onVirtualScreen(environment);
    CProgramRun run(game, programEnvironment);

    // The game's client area is where its background colour is; the text area lies inside it.
    CTextAreaWatch text(screen, 320, 240, background, textLeft, textTop, textWidth, textHeight);
    ASSERT_TRUE(text.findGame()) << run.errors() << run.output();
    using Area = CTextAreaWatch::Area;
    auto tool = [&](std::vector<std::string> arguments, std::string* output = nullptr) {
        return xdotool(environment, std::move(arguments), output);
    };
    const std::string clickX = std::to_string(text.left + 160), clickY = std::to_string(text.top + 60);
    // Each quick press takes the game to the next page, and only to that one: it is seen although
    // it was let go before the frame polled the input, and it is not seen twice.
    auto advancesOnce = [&](const std::vector<std::string>& press, int page, Area& shown) {
        SCOPED_TRACE("to page " + std::to_string(page));
        ASSERT_EQ(tool(press), 0);
        const Area next = text.nextPage(shown);
        ASSERT_FALSE(next.empty()) << "the press shows the next page: " << run.output() << run.errors();
        EXPECT_NE(run.output().find("page " + std::to_string(page)), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("page " + std::to_string(page + 1)), std::string::npos)
            << "one press, one page: " << run.output();
        shown = next;
    };

    Area shown = text.nextPage(Area {});
    ASSERT_FALSE(shown.empty()) << "the first page shows text: " << run.output() << run.errors();
    ASSERT_EQ(tool({ "mousemove", "--sync", clickX, clickY }), 0);
    ASSERT_NO_FATAL_FAILURE(advancesOnce({ "click", "1" }, 2, shown));
    ASSERT_NO_FATAL_FAILURE(advancesOnce({ "mousedown", "1", "mouseup", "1" }, 3, shown));

    const std::string windowId = waitForWindow(run, environment);
    ASSERT_FALSE(windowId.empty()) << run.errors();
    // The window has the keyboard once it is given the focus, as a window manager would.
    ASSERT_EQ(tool({ "windowfocus", "--sync", windowId }), 0);
    ASSERT_NO_FATAL_FAILURE(advancesOnce({ "key", "--delay", "0", "Return" }, 4, shown));

    // The window carries the program's icon.
    std::string icon;
    EXPECT_EQ(runTool({ "xprop", "-id", windowId, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0x$1", "_NET_WM_ICON" },
                      environment, std::chrono::seconds(20), &icon),
              0);
    EXPECT_EQ(icon, "_NET_WM_ICON=32x32");

    ASSERT_EQ(tool({ "key", "alt+F4" }), 0);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "system.dat"))
        << "closing while the game waits saves the system data";
}

// A link of either kind, a plain one (a white box pulses over it) or a coloured one (its text turns
// orange), as a player meets it: one move of the pointer onto its text, to a point of its row off the
// glyphs' ink, lights it, and the click that follows runs its handler, whether the pointer came from
// outside the text, from inside another link, or after a click elsewhere. A link left shows unlit again,
// and so does a link clicked once the pointer leaves it, also when its label made it live again.
TEST_F(ProgramTest, ALinkOfEitherKindLightsAndAnswersAClickWhereverThePointerCameFrom)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    writeIni("FORCE_SOFTWARE_RENDER=1\n");
    enum class From { Outside, AnotherLink, AClickElsewhere };
    struct Case {
        const char* type;
        From from;
        const char* why;
        // The label clicked runs [linkreset]: the link is live again under the resting pointer.
        bool linkreset = false;
    };
    const Case cases[] = {
        { "0", From::Outside, "a plain link, the pointer from outside the text" },
        { "0", From::AnotherLink, "a plain link, the pointer from inside another link" },
        { "0", From::AClickElsewhere, "a plain link, the pointer after a click elsewhere" },
        { "1", From::Outside, "a coloured link, the pointer from outside the text" },
        { "1", From::AnotherLink, "a coloured link, the pointer from inside another link" },
        { "1", From::AClickElsewhere, "a coloured link, the pointer after a click elsewhere" },
        { "0", From::Outside, "a plain link whose label runs [linkreset]", true },
        { "1", From::Outside, "a coloured link whose label runs [linkreset]", true },
    };
    const uint32_t background = 0x204060;
    const int gameWidth = 320, gameHeight = 240;
    // Light text on the dark ground; a coloured link lit is orange.
    auto ink = [background](uint32_t pixel) { return pixel != background; };
    auto orange = [](uint32_t pixel) { return (pixel >> 16 & 0xFF) > 0xC0 && (pixel & 0xFF) < 0x90; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string type = c.type;
        game.write("main.vsc", "[lyc id=bg width=320 height=240 color=204060]\n"
                               "[font left=10 top=20 width=300 height=200 size=24]\n[flip]\n"
                               "[link label=other type=" + type + " color=FFD070]“Another link.”[/link][rt]\n"
                               "[link label=go type=" + type + " color=FFD070]“Click this link.”[/link][stop]\n"
                               "*go\n[debugprint level=1 data=\"went\"]\n" + (c.linkreset ? "[linkreset]\n" : "")
                               + "[stop]\n"
                               "*other\n[debugprint level=1 data=\"other\"]\n[stop]\n");
        const std::filesystem::path screenFolder = game.path() / "screen";
        CVirtualScreen screen(screenFolder, 400, 300);
        const Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        CProgramRun run(game, onVirtualScreen(environment));
        auto tool = [&](std::vector<std::string> arguments) { return xdotool(environment, std::move(arguments)); };
        auto logged = [&](const char* text) { return run.output().find(text) != std::string::npos; };

        auto moveTo = [&](int x, int y) {
            return tool({ "mousemove", "--sync", std::to_string(x), std::to_string(y) });
        };

        // The game, and the two rows of text once both are drawn and still (the pointer resting off
        // them): the rows of ink, split where a row has none.
        int left = -1, top = -1;
        struct Row {
            int top = -1, bottom = -1, left = 1 << 20, right = -1;
        };
        std::vector<Row> rows;
        auto at = [&](const CScreenshot& shot, int x, int y) { return shot.at(left + x, top + y); };
        auto findRows = [&](const CScreenshot& shot) {
            rows.clear();
            bool inRow = false;
            for (int y = 0; y < gameHeight; ++y) {
                bool any = false;
                for (int x = 0; x < gameWidth; ++x)
                    if (ink(at(shot, x, y))) {
                        any = true;
                        if (!inRow) {
                            rows.push_back({ y, y });
                            inRow = true;
                        }
                        rows.back().left = std::min(rows.back().left, x);
                        rows.back().right = std::max(rows.back().right, x);
                    }
                if (any)
                    rows.back().bottom = y;
                inRow = any;
            }
            return rows.size() == 2;
        };
        std::optional<CScreenshot> unlit;
        ASSERT_TRUE(waitUntil(kStartLimit, [&] {
            auto shot = screen.screenshot();
            auto found = shot ? findGameArea(*shot, gameWidth, gameHeight, background) : std::nullopt;
            if (!found)
                return false;
            if (left < 0) {
                std::tie(left, top) = *found;
                moveTo(left + 300, top + 220);
            }
            if (!findRows(*shot))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            unlit = screen.screenshot();
            return unlit && unlit->pixels == shot->pixels;
        })) << "the two links show: " << run.output() << run.errors();
        // A row's pixels on the screen as it is now.
        auto rowPixels = [&](const CScreenshot& shot, const Row& row) {
            std::vector<uint32_t> pixels;
            for (int y = row.top; y <= row.bottom; ++y)
                for (int x = row.left; x <= row.right; ++x)
                    pixels.push_back(at(shot, x, y));
            return pixels;
        };
        auto isLit = [&](const Row& row) {
            auto shot = screen.screenshot();
            if (!shot)
                return false;
            const std::vector<uint32_t> now = rowPixels(*shot, row);
            return now != rowPixels(*unlit, row)
                && (type == "0" || std::any_of(now.begin(), now.end(), orange));
        };
        auto isUnlit = [&](const Row& row) {
            auto shot = screen.screenshot();
            return shot && rowPixels(*shot, row) == rowPixels(*unlit, row);
        };
        // A point of a row above the ink of a lower-case letter, where only the cells are: the first
        // column inside the row with no ink near its third line of pixels.
        auto offInk = [&](const Row& row) {
            const int y = row.top + 2;
            for (int x = row.left + 12; x < row.right - 12; ++x) {
                bool clear = true;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        clear = clear && !ink(at(*unlit, x + dx, y + dy));
                if (clear)
                    return std::make_pair(left + x, top + y);
            }
            return std::make_pair(-1, -1);
        };
        const auto [otherX, otherY] = offInk(rows[0]);
        const auto [goX, goY] = offInk(rows[1]);
        ASSERT_GE(otherX, 0);
        ASSERT_GE(goX, 0);
        // Where the pointer is before its one move onto the link.
        if (c.from == From::AnotherLink) {
            ASSERT_EQ(moveTo(otherX, otherY), 0);
            ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return isLit(rows[0]); }))
                << "the other link lights first";
        } else if (c.from == From::AClickElsewhere) {
            ASSERT_EQ(tool({ "click", "1" }), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }

        ASSERT_EQ(moveTo(goX, goY), 0);
        EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return isLit(rows[1]); }))
            << "one move onto the link's row at " << goX - left << "," << goY - top << " lights it";
        if (c.from == From::AnotherLink) {
            EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return isUnlit(rows[0]); }))
                << "the link left shows unlit again";
        }
        ASSERT_EQ(tool({ "click", "1" }), 0);
        EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return logged("went"); }))
            << "the click runs the link's handler: " << run.output() << run.errors();
        EXPECT_FALSE(logged("other")) << run.output();
        if (c.linkreset) {
            EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return isLit(rows[1]); }))
                << "live again, the link lights under the resting pointer";
        }
        ASSERT_EQ(moveTo(left + 300, top + 220), 0);
        EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return isUnlit(rows[1]); }))
            << "the link clicked shows unlit once the pointer left";
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    }
}

// The file of the README's game example that follows the marker "<!-- example: NAME -->": the lines
// of the fenced block after it; empty when there is none.
std::string readmeExample(const std::string& readme, const std::string& name)
{
    const size_t marker = readme.find("<!-- example: " + name + " -->");
    if (marker == std::string::npos)
        return "";
    const size_t fence = readme.find("\n```", marker);
    const size_t first = fence == std::string::npos ? fence : readme.find('\n', fence + 1);
    const size_t end = first == std::string::npos ? first : readme.find("\n```", first);
    if (end == std::string::npos)
        return "";
    return readme.substr(first + 1, end - first);
}

std::string readmeText()
{
    std::ifstream in(QUORVEL_README, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The README's first game, as written there, played as its reader would: two pages, then the backlog
// key shows the first page where it was written while the second page's message layer is hidden, and
// Escape brings the second page back.
TEST_F(ProgramTest, TheReadmeGameShowsTheEarlierPageInItsBacklog)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    const std::string readme = readmeText();
    for (const char* name : { "system.ini", "main.vsc" }) {
        const std::string text = readmeExample(readme, name);
        ASSERT_FALSE(text.empty()) << "README.md has no example " << name;
        game.write(name, text);
    }
    // What the example draws: its background, and the story's text area in the window frame.
    const uint32_t background = 0x203040;
    const int gameWidth = 640, gameHeight = 360;
    const int textLeft = 40, textTop = 245, textWidth = 560, textHeight = 80;

    CVirtualScreen screen(game.path() / "screen", 700, 420);
    Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    CProgramRun run(game, onVirtualScreen(environment));

    CTextAreaWatch text(screen, gameWidth, gameHeight, background, textLeft, textTop, textWidth, textHeight);
    ASSERT_TRUE(text.findGame()) << run.errors() << run.output();
    using Area = CTextAreaWatch::Area;
    auto tool = [&](std::vector<std::string> arguments) { return xdotool(environment, std::move(arguments)); };

    const Area first = text.nextPage(Area {});
    ASSERT_FALSE(first.empty()) << "the first page shows text: " << run.output() << run.errors();
    ASSERT_EQ(tool({ "mousemove", "--sync", std::to_string(text.left + 320), std::to_string(text.top + 100) }), 0);
    ASSERT_EQ(tool({ "click", "1" }), 0);
    const Area second = text.nextPage(first);
    ASSERT_FALSE(second.empty()) << "a click shows the second page: " << run.output() << run.errors();

    const std::string windowId = waitForWindow(run, environment);
    ASSERT_FALSE(windowId.empty()) << run.errors();
    ASSERT_EQ(tool({ "windowfocus", "--sync", windowId }), 0);
    ASSERT_EQ(tool({ "key", "--delay", "0", "Up" }), 0);
    EXPECT_TRUE(text.showsAgain(first)) << "the backlog shows the first page, and the second page is hidden: "
                                        << run.output() << run.errors();
    ASSERT_EQ(tool({ "key", "--delay", "0", "Escape" }), 0);
    EXPECT_TRUE(text.showsAgain(second)) << "Escape leaves the backlog: " << run.output() << run.errors();

    ASSERT_EQ(tool({ "key", "--delay", "0", "Return" }), 0);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    // At DEBUG_LEVEL=1 the log holds the errors, each naming its script, and notes on the machine.
    EXPECT_EQ(run.output().find("main.vsc"), std::string::npos) << "the example logs no error: " << run.output();
}

// The README's first game with three pages and a save after the first, played once, then started
// again from a load of that save: on the third page the backlog key shows the second page in the
// backlog's own message layer, with the story's message layer hidden, in both runs.
TEST_F(ProgramTest, TheReadmeGameOpensItsBacklogAfterALoadAsBeforeTheSave)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    const std::string readme = readmeText();
    const std::string ini = readmeExample(readme, "system.ini");
    const std::string example = readmeExample(readme, "main.vsc");
    // The example's set-up, up to the flip that shows it, then pages of its own.
    const size_t setUpEnd = example.find("[flip]\n");
    ASSERT_TRUE(!ini.empty() && setUpEnd != std::string::npos) << "README.md has no game example";
    // Pages far apart in ink, so that the screen tells them apart.
    game.write("main.vsc", example.substr(0, setUpEnd)
                               + "[flip]\n\\Page one.@[rp]\n[save file=\"a.dat\"]\n"
                                 "\\The second page, which the backlog shows again: WWW MMM WWW MMM.@[rp]\n"
                                 "\\Page three.@[rp]\n[exit]\n");
    game.write("load.vsc", "[load file=\"a.dat\"]\n");
    const size_t boot = ini.find("BOOT=main.vsc");
    ASSERT_NE(boot, std::string::npos);
    const uint32_t background = 0x203040;
    const int gameWidth = 640, gameHeight = 360;
    const int textLeft = 40, textTop = 245, textWidth = 560, textHeight = 80;

    CVirtualScreen screen(game.path() / "screen", 700, 420);
    const Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    auto tool = [&](std::vector<std::string> arguments) { return xdotool(environment, std::move(arguments)); };
    using Area = CTextAreaWatch::Area;
    Area second;
    for (const char* start : { "main.vsc", "load.vsc" }) {
        SCOPED_TRACE(start);
        game.write("system.ini", std::string(ini).replace(boot, 13, std::string("BOOT=") + start));
        CProgramRun run(game, onVirtualScreen(environment));
        CTextAreaWatch text(screen, gameWidth, gameHeight, background, textLeft, textTop, textWidth, textHeight);
        ASSERT_TRUE(text.findGame()) << run.errors() << run.output();
        // A point of its own per run: a synced move to where the pointer already is waits in vain.
        const int pointerX = text.left + (second.empty() ? 320 : 340);
        ASSERT_EQ(tool({ "mousemove", "--sync", std::to_string(pointerX), std::to_string(text.top + 100) }), 0);
        const std::string windowId = waitForWindow(run, environment);
        ASSERT_FALSE(windowId.empty()) << run.errors();
        ASSERT_EQ(tool({ "windowfocus", "--sync", windowId }), 0);

        const Area shown = text.nextPage(Area {});
        ASSERT_FALSE(shown.empty()) << "a page shows: " << run.output() << run.errors();
        if (second.empty()) {
            ASSERT_EQ(tool({ "click", "1" }), 0);
            second = text.nextPage(shown);
            ASSERT_FALSE(second.empty()) << "a click shows the second page: " << run.output() << run.errors();
        } else {
            EXPECT_TRUE(text.showsAgain(second)) << "the load goes on with the second page: " << run.output();
        }
        ASSERT_EQ(tool({ "click", "1" }), 0);
        const Area third = text.nextPage(second);
        ASSERT_FALSE(third.empty()) << "a click shows the third page: " << run.output() << run.errors();

        ASSERT_EQ(tool({ "key", "--delay", "0", "Up" }), 0);
        EXPECT_TRUE(text.showsAgain(second)) << "the backlog shows the second page, and the third page is hidden: "
                                             << run.output() << run.errors();
        ASSERT_EQ(tool({ "key", "--delay", "0", "Escape" }), 0);
        EXPECT_TRUE(text.showsAgain(third)) << "Escape leaves the backlog: " << run.output() << run.errors();
        ASSERT_EQ(tool({ "key", "--delay", "0", "Return" }), 0);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
        EXPECT_EQ(run.output().find(".vsc"), std::string::npos) << "nothing is logged: " << run.output();
    }
}

// A script that never waits, loading pictures that take seconds each to decode (small files of
// 8192 x 8192 pixels, the largest accepted).
const char* const HUGE_PICTURE_LOOP = "[debugprint level=1 data=\"looping\"]\n*top\n[lyc id=1 file=huge.png]\n"
                                      "[lyc id=1 file=huge2.png]\n[jump label=top]\n";

void writeHugePictures(const CTempFolder& game)
{
    CPngWriter::Image huge;
    huge.width = huge.height = 8192;
    huge.colorType = 3;
    huge.bitDepth = 1;
    huge.palette = { 0, 0, 0, 255, 255, 255 };
    huge.rows.assign(CPngWriter::rowBytes(huge) * 8192, 0x55);
    game.write("huge.png", CPngWriter::encode(huge));
    game.write("huge2.png", CPngWriter::encode(huge));
}

// A script that never waits (a loop of jumps) keeps the window closable: the close button, Alt+F4 and a
// termination request each end the program at once, with the save data written as at any close.
// Pictures load on the window thread, so one that takes seconds to decode (a small file of 8192 x 8192
// pixels) would hold it as long: the decode is given up.
TEST_F(ProgramTest, AScriptThatNeverWaitsStillEndsOnCloseAltF4AndTermination)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    // A bound on a close that never comes: without a time budget per frame the loop holds the window
    // for ever, while a close that works ends the program in well under a second.
    constexpr std::chrono::seconds kCloseLimit(10);
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    const std::string loop = "[debugprint level=1 data=\"looping\"]\n*top\n[jump label=top]\n";
    // A game that asks before it closes: its handler takes the close button, never a termination.
    const std::string asking = "[setonwindowbutton button=0 label=ask]\n" + loop
        + "*ask\n[debugprint level=1 data=\"asked\"]\n[jump label=top]\n";
    const std::string hugePicture = HUGE_PICTURE_LOOP;
    writeHugePictures(game);

    CVirtualScreen screen(game.path() / "screen", 400, 300);
    const Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    Environment programEnvironment = onVirtualScreen(environment);
    auto tool = [&](std::vector<std::string> arguments, std::string* output = nullptr) {
        return xdotool(environment, std::move(arguments), output);
    };

    const auto terminate = [](CProgramRun& run, unsigned long) {
        run.signal(SIGTERM);
        return true;
    };
    struct Case {
        const char* how;
        const std::string& script;
        std::function<bool(CProgramRun&, unsigned long)> close;
    };
    const Case cases[] = {
        { "the close button", loop,
          [&](CProgramRun&, unsigned long window) { return requestClose(environment, window); } },
        { "Alt+F4", loop,
          [&](CProgramRun&, unsigned long window) {
              return tool({ "windowfocus", "--sync", std::to_string(window) }) == 0 && tool({ "key", "alt+F4" }) == 0;
          } },
        { "SIGTERM", loop, terminate },
        { "SIGTERM to a game that asks before closing", asking, terminate },
        { "the close button while pictures of 8192 x 8192 decode", hugePicture,
          [&](CProgramRun&, unsigned long window) { return requestClose(environment, window); } },
        { "SIGTERM while pictures of 8192 x 8192 decode", hugePicture, terminate },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove_all(game.path() / "save");
        game.write("main.vsc", c.script);
        CProgramRun run(game, programEnvironment);
        ASSERT_TRUE(waitUntil(kStartLimit, [&] { return run.output().find("looping") != std::string::npos || run.wait(std::chrono::milliseconds(0)); }))
            << run.errors();
        ASSERT_FALSE(run.wait(std::chrono::milliseconds(0))) << "the loop runs on: " << run.errors();
        const std::string windowId = waitForWindow(run, environment);
        ASSERT_FALSE(windowId.empty()) << run.errors();
        const unsigned long window = std::stoul(windowId);
        // The loop has been running for a while, as a hung script would.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_FALSE(run.wait(std::chrono::milliseconds(0)));

        ASSERT_TRUE(c.close(run, window));
        EXPECT_EQ(run.wait(kCloseLimit), 0) << run.errors();
        EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "system.dat"));
        EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "saveg.dat"));
        EXPECT_EQ(run.output().find("asked"), std::string::npos) << "a termination is not put to the game";
    }
}

// The three signals that end a program (termination, an interrupt, a hang-up: the terminal closed or
// the session logged out) are one request, heard wherever the program waits: in its own message boxes
// (a save that failed, a start-up script that is missing), in the decode of a huge picture, in a save
// exchange with a server that never answers. Each ends the program as a session end does, with the
// exit save when a game runs; the script stops where it is, and what the request cut short is not
// reported as a fault of the game's files or of the server.
class ProgramEndTest : public ProgramTest {};

TEST_F(ProgramEndTest, EveryEndSignalEndsTheProgramWhereverItWaits)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    // Far longer than serving the request takes, shorter than the decode of one of the pictures:
    // a box that waits for the player, or a decode that is not given up, runs past it.
    constexpr std::chrono::seconds kEndLimit(10);
    writeHugePictures(game);
    // The caption strip of the program's own message box.
    const uint32_t boxCaption = 0x2B4C7E;
    struct Situation {
        const char* name;
        const char* ini;
        std::string script; // SERVER stands for the address of a server that never answers
        const char* shown; // in the error stream (a box's text) or the log, once the program is there
        bool box;
        int exitCode;
        bool exitSave;
        // The exit save is the one the row before wrote, for a game that waited where this one is cut short.
        bool savesAsTheRowBefore = false;
    };
    const Situation situations[] = {
        // The slot is still unwritten when the program ends: the exit code says so.
        { "the failed-save box open", "", "[save file=slot.dat]\n[stop]\n", "[セーブエラー] slot.dat", true, 2, true },
        { "the missing start-up script's box open", "BOOT=missing.vsc\n", "", "[起動エラー]", true, 1, false },
        { "pictures of 8192 x 8192 decoding", "", HUGE_PICTURE_LOOP, "looping", false, 0, true },
        { "a game stopped where the next one exchanges", "", "[debugprint level=1 data=\"exchanging\"]\n[stop]\n",
          "exchanging", false, 0, true },
        { "a save exchange waiting for the server", "",
          "[debugprint level=1 data=\"exchanging\"]\n[unison file=u.dat server=\"SERVER\" appname=a id=i pass=p]\n"
          "[debugprint level=1 data=\"after the end\"]\n[save file=after.dat]\n[stop]\n",
          "exchanging", false, 0, true, true },
    };
    // The exit save of the row before, by signal.
    std::map<int, std::string> exitSaveBefore;
    // What a run cut short by the end must not show: a tag after the one that was waiting, or a line
    // that blames the game's files or the server for what the end gave up.
    const char* const neverShown[] = { "after the end", "指定されたファイルは見つからないか", "サーバとの通信中に問題が発生しました" };
    CVirtualScreen screen(game.path() / "screen", 640, 480);
    const Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    const Environment programEnvironment = onVirtualScreen(environment);
    for (const Situation& situation : situations) {
        for (int number : { SIGTERM, SIGINT, SIGHUP }) {
            SCOPED_TRACE(std::string(strsignal(number)) + " with " + situation.name);
            writeIni(std::string("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n") + situation.ini);
            // A server that takes the request and never answers; each run holds one to the end.
            std::optional<CLoopbackHttpServer> server;
            std::string script = situation.script;
            if (const size_t at = script.find("SERVER"); at != std::string::npos) {
                server.emplace();
                server->addReply(CLoopbackHttpServer::CReply { "", false, true });
                script.replace(at, 6, server->url("/"));
            }
            game.write("main.vsc", script);
            std::filesystem::remove_all(game.path() / "save");
            // A folder where the slot's file goes: its save fails.
            std::filesystem::create_directories(game.path() / "save" / "slot.dat");
            CProgramRun run(game, programEnvironment);
            ASSERT_TRUE(waitUntil(kStartLimit, [&] {
                return (run.errors() + run.output()).find(situation.shown) != std::string::npos
                    || run.wait(std::chrono::milliseconds(0));
            })) << run.errors();
            ASSERT_FALSE(run.wait(std::chrono::milliseconds(0))) << run.errors();
            if (situation.box) {
                ASSERT_TRUE(waitUntil(std::chrono::seconds(20), [&] {
                    auto shot = screen.screenshot();
                    return shot && std::find(shot->pixels.begin(), shot->pixels.end(), boxCaption) != shot->pixels.end();
                })) << "the box is on the screen";
            } else {
                // Decoding for a while, as a game loading its pictures would, or waiting for the answer.
                if (server) {
                    ASSERT_TRUE(waitUntil(kStartLimit, [&] { return !server->requests().empty(); }));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            // Whatever the game saved so far goes: the exit save writes it again.
            std::filesystem::remove(game.path() / "save" / "system.dat");

            run.signal(number);
            EXPECT_EQ(run.wait(kEndLimit), situation.exitCode) << run.errors();
            if (situation.exitSave) {
                EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "system.dat")) << run.errors();
            }
            EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "after.dat"));
            for (const char* line : neverShown)
                EXPECT_EQ(run.output().find(line), std::string::npos) << run.output();
            const std::string exitSave = game.read("save/system.dat") + game.read("save/saveg.dat");
            if (situation.savesAsTheRowBefore) {
                // Compared whole: the files are compressed, and a difference would only print their bytes.
                EXPECT_TRUE(exitSave == exitSaveBefore[number]) << "the exit save holds what the game had before the cut";
            }
            exitSaveBefore[number] = exitSave;
        }
    }
}

// However the program ends, it waits for the saves still on their way (its exit save, the one [exit]
// makes, a slot saved just before the end) and tells of one that failed as of any failed save: the log
// line, the box (which the player answers, where it can be shown) and the exit code 2. A folder where the
// file goes stands for any failed write.
TEST_F(ProgramEndTest, AFailedSaveIsToldAndEndsWithTwoHoweverTheProgramEnds)
{
    for (const char* tool : { "Xvfb", "xdotool" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    enum class End { ByScript, ByCloseButton, ByTermination, ByDisplayGone, ByCloseDuringTheBox };
    const std::string playing = "[debugprint level=1 data=\"playing\"]\n";
    const std::string variables = "[var name=s.seen data=1]\n[var name=g.seen data=1]\n";
    const struct {
        const char* how;
        std::string script;
        const char* unwritable; // in the save folder
        End end;
        // The file's write runs past a file-size limit (ulimit -f 0) where its earlier save stands,
        // rather than meeting a folder at its name.
        bool fileSizeLimit = false;
        // A name refused before anything is written is no failed write: the status stays 0.
        int status = 2;
    } cases[] = {
        { "[exit] saving the s. and g. variables", variables + playing + "[exit]\n", "system.dat", End::ByScript },
        { "[exit] under a file-size limit", variables + playing + "[exit]\n", "saveg.dat", End::ByScript, true },
        { "a slot saved just before [exit]", playing + "[save file=slot.dat]\n[exit]\n", "slot.dat", End::ByScript },
        { "the close button", playing + "[wait time=600000]\n", "system.dat", End::ByCloseButton },
        { "SIGTERM", playing + "[wait time=600000]\n", "system.dat", End::ByTermination },
        { "the X server going away", playing + "[wait time=600000]\n", "system.dat", End::ByDisplayGone },
        // A save refused at once shows its box inside the tag; the close kept meanwhile ends the game
        // once the box is answered, before the next tag.
        { "the close button while a slot's box is open",
          playing + "[wait time=1000]\n[save file=../x.dat]\n[var name=f.after data=1]\n[save file=after.dat]\n[stop]\n",
          "../x.dat", End::ByCloseDuringTheBox, false, 0 },
    };
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime writes a file as the process starts: under a file-size limit of 0 even an
    // empty program built with it ends by SIGXFSZ before main. The other builds run that row.
    constexpr bool fileSizeLimitRuns = false;
#else
    constexpr bool fileSizeLimitRuns = true;
#endif
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    int caseNumber = 0;
    for (const auto& c : cases) {
        if (c.fileSizeLimit && !fileSizeLimitRuns)
            continue;
        SCOPED_TRACE(c.how);
        game.write("main.vsc", c.script);
        std::filesystem::remove_all(game.path() / "save");
        const std::string unwritable = std::string("save/") + c.unwritable;
        if (c.fileSizeLimit)
            game.write(unwritable, "old");
        else
            std::filesystem::create_directories(game.path() / unwritable);
        const std::filesystem::path screenFolder = game.path() / ("screen" + std::to_string(caseNumber++));
        CVirtualScreen screen(screenFolder, 640, 480);
        const Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        CProgramRun run(game, onVirtualScreen(environment), c.fileSizeLimit ? std::optional<rlim_t>(0) : std::nullopt);
        ASSERT_TRUE(waitUntil(kStartLimit, [&] {
            return run.output().find("playing") != std::string::npos || run.wait(std::chrono::milliseconds(0));
        })) << run.errors();
        std::string window;
        if (c.end != End::ByScript) {
            window = waitForWindow(run, environment);
            ASSERT_FALSE(window.empty()) << run.errors();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_FALSE(run.wait(std::chrono::milliseconds(0))) << run.errors();
            if (c.end == End::ByCloseButton)
                ASSERT_TRUE(requestClose(environment, std::stoul(window)));
            else if (c.end == End::ByTermination)
                run.signal(SIGTERM);
            else if (c.end == End::ByDisplayGone)
                screen.stop();
        }
        // A box on a screen waits for the player; a termination answers it, and without a screen it
        // is only written out.
        if (c.end == End::ByScript || c.end == End::ByCloseButton || c.end == End::ByCloseDuringTheBox) {
            const std::string box = waitForBox(run, environment, "セーブエラー");
            ASSERT_FALSE(box.empty()) << run.output() << run.errors();
            ASSERT_FALSE(run.wait(std::chrono::milliseconds(300))) << "the program waits for the answer";
            if (c.end == End::ByCloseDuringTheBox) {
                ASSERT_TRUE(requestClose(environment, std::stoul(window)));
                ASSERT_FALSE(run.wait(std::chrono::milliseconds(300))) << "the box still waits for the answer";
            }
            ASSERT_TRUE(clickTheBoxButton(environment, box));
        }
        EXPECT_EQ(run.wait(kStartLimit), c.status) << run.errors();
        EXPECT_NE(run.errors().find(std::string("[セーブエラー] ") + c.unwritable), std::string::npos) << run.errors();
        EXPECT_NE(run.output().find(std::string(c.unwritable) + ": セーブデータを書き込めませんでした。"), std::string::npos)
            << run.output();
        if (c.fileSizeLimit) {
            EXPECT_EQ(game.read(unwritable), "old");
        }
        EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "after.dat")) << "no tag after the end runs";
        EXPECT_EQ(doorTemporariesIn(game.path() / "save"), std::vector<std::string> {});
    }
}

// A day background shown and an evening one prepared behind it, then a long wait.
const char PREPARED_PAGE_WAIT[] = "[lyc id=bg width=320 height=240 color=FF204060][flip]"
                                  "[lyc id=bg width=320 height=240 color=FFC03020][wait time=600000]";
// The evening prepared before the game's first flip: the screen still shows nothing (black).
const char PREPARED_FIRST_PAGE_WAIT[] = "[lyc id=bg width=320 height=240 color=FFC03020][wait time=600000]";
// The day background shown for a moment, the evening prepared behind it, then a tag that holds the window.
const char PREPARED_PAGE_SHOWN[] = "[lyc id=bg width=320 height=240 color=FF204060][flip][wait time=300]"
                                   "[lyc id=bg width=320 height=240 color=FFC03020]";
// A fade to a screen with a message layer placed in the tree behind the one shown, with its text,
// after an earlier flip and before any.
const char TRANS_TO_PLACED_TEXT[] = "[lyc id=bg width=320 height=240 color=FF204060][flip][chgmsg id=m3 layered=1]"
                                    "[font left=101 top=38 width=150 height=60 size=16]かきくけこ"
                                    "[lyc id=zt width=120 height=80 color=FF43D0CC][lyprop id=zt left=100 top=60]"
                                    "[trans type=1 time=6000][wait time=4000]";
// A layer over the whole game, moving off it for 30 s and deleted at the end; the background behind it.
const char SYNC_TWEEN_DELETING_ITS_LAYER[] = "[lyc id=bg width=320 height=240 color=FF204060]"
                                             "[lyc id=zt width=320 height=240 color=FF43D0CC][flip]"
                                             "[lytween id=zt param=left from=0 to=320 time=30000 delete=1 sync=1]";
const char TRANS_TO_FIRST_PLACED_TEXT[] = "[chgmsg id=m3 layered=1][font left=101 top=38 width=150 height=60 size=16]"
                                          "かきくけこ[lyc id=bg width=320 height=240 color=FF204060]"
                                          "[lyc id=zt width=120 height=80 color=FF43D0CC][lyprop id=zt left=100 top=60]"
                                          "[trans type=1 time=6000][wait time=4000]";

enum class End { ByTermination, ByInterrupt, ByHangUp, ByCloseButton, ByAltF4, ByCloseThenTermination, ByDisplayGone };

// One way a tag is cut short by the end of the program, played twice: the run the end cuts, and the
// run that loads its exit save.
struct EndPath {
    const char* tag;
    std::string text;
    End end;
    bool network; // to a server that takes the request and never answers
    bool goesOn; // the load ends the tag and the script goes on past it
    bool gl = false; // on GL rather than the CPU renderer
    // Cut in a wait after preparing a page: the screen both runs show there, and the prepared one
    // that must not show before the next screen change (prepared 0: not looked at).
    uint32_t shown = 0;
    uint32_t prepared = 0;
    const char* logged = nullptr; // a line each run writes
    // A colour the loaded game shows on the background shown (0: not looked at).
    uint32_t shownAfterLoad = 0;
    // What the second run logs last instead of the tag, when its load goes on inside the tag.
    const char* reachedAfterLoad = nullptr;
    // Run before the load, on the line of [autosave] (the script's lines stay where they are).
    const char* beforeLoad = "";
};

std::vector<EndPath> endPaths()
{
    // Lua code that never returns, and whose pcall would swallow any error raised inside it.
    const std::string spinning = "[lua]function spin() while true do pcall(function() while true do end end) end end[/lua]"
                                 "[calllua function=spin]";
    const std::string preparedPageSpinning = std::string(PREPARED_PAGE_SHOWN) + spinning;
    const std::string preparedPageExchange
        = std::string(PREPARED_PAGE_SHOWN) + "[unison file=u.dat server=\"$s.server\" appname=a id=i pass=p]";
    // A message handler that never returns, which would run with the hooks off when the stop raises.
    const std::string handlerSpinning = "[lua]function spin() while true do end end "
                                        "function guarded() xpcall(spin, spin) end[/lua][calllua function=guarded]";
    // A pattern that backtracks inside the matcher for longer than any program runs.
    const std::string backtracking = "[lua]function match() string.find(('a'):rep(40), ('a*'):rep(40) .. 'b') end[/lua]"
                                     "[calllua function=match]";
    // loop.vsc's [lua] never returns.
    const std::string preparedPageJump = std::string(PREPARED_PAGE_SHOWN) + "[jump file=loop.vsc]";
    // An onSave hook that never returns: it runs in the exit save, which still ends, with the hook on.
    const std::string onSaveSpinning = "[lua]function spin() while true do end end "
                                       "function hook(e) e:setEventHandler({ onSave = 'spin' }) end[/lua]"
                                       "[calllua function=hook][wait time=600000]";
    // The same hook set before Lua code that never returns.
    const std::string onSaveThenSpinning
        = "[lua]function hook(e) e:setEventHandler({ onSave = 'spin' }) end[/lua][calllua function=hook]" + spinning;
    return {
        { "dialog", "[dialog message=\"Go on?\" varname=f.answer]", End::ByTermination, false, false },
        { "dialog", "[dialog message=\"Go on?\" varname=f.answer]", End::ByCloseButton, false, false },
        { "httpget", "[httpget url=\"$s.server\" varname_code=f.answer]", End::ByTermination, true, false },
        { "httpget", "[httpget url=\"$s.server\" filename=\"save/dl.bin\" varname_code=f.answer]", End::ByCloseButton,
          true, false },
        { "unison", "[unison file=u.dat server=\"$s.server\" appname=a id=i pass=p]", End::ByTermination, true, false },
        // The request would time out only after 27.5 s.
        { "unison", "[unison file=u.dat server=\"$s.server\" appname=a id=i pass=p]", End::ByCloseButton, true, false },
        { "wait", "[wait time=600000]", End::ByTermination, false, false },
        { "wait", "[wait time=600000]", End::ByCloseButton, false, false },
        { "video", "[video file=long.mp4]", End::ByCloseButton, false, false },
        { "trans", "[lyc id=bg width=320 height=240 color=FF804020][trans type=1 time=30000]", End::ByTermination,
          false, true },
        { "trans", "[lyc id=bg width=320 height=240 color=FF804020][trans type=1 time=30000]", End::ByCloseButton,
          false, true },
        { "lytween", "[lyc id=a width=20 height=20 color=FFFFFFFF][lytween id=a param=left to=300 time=30000 sync=1]",
          End::ByCloseButton, false, true },
        // Cut in a sync tween that moves a layer over the whole game and deletes it: the load shows the
        // background it leads to, not the tween played again from its start.
        { "lytween", SYNC_TWEEN_DELETING_ITS_LAYER, End::ByCloseButton, false, true, false, 0x204060, 0, nullptr,
          0x204060 },
        { "lytween", SYNC_TWEEN_DELETING_ITS_LAYER, End::ByTermination, false, true, true, 0x204060, 0, nullptr,
          0x204060 },
        { "wait", "[seplay id=voice file=long.wav][wait se=voice]", End::ByCloseButton, false, true },
        { "wait", PREPARED_PAGE_WAIT, End::ByCloseButton, false, false, false, 0x204060, 0xC03020 },
        { "wait", PREPARED_PAGE_WAIT, End::ByTermination, false, false, true, 0x204060, 0xC03020 },
        { "wait", PREPARED_FIRST_PAGE_WAIT, End::ByTermination, false, false, false, 0x000000, 0xC03020 },
        { "wait", PREPARED_FIRST_PAGE_WAIT, End::ByCloseButton, false, false, true, 0x000000, 0xC03020 },
        // The focus is in the dialog, or in the field: Alt+F4 still belongs to the game window.
        { "dialog", "[dialog message=\"Go on?\" varname=f.answer]", End::ByAltF4, false, false },
        { "dialog", "[dialog message=\"Name?\" textfield=f.name varname=f.answer]", End::ByAltF4, false, false },
        { "ime", "[ime type=field left=10 top=10 width=200 height=30 varname=f.answer]", End::ByAltF4, false, false },
        { "calllua", spinning, End::ByCloseButton, false, false },
        { "calllua", spinning, End::ByAltF4, false, false },
        { "calllua", spinning, End::ByTermination, false, false },
        { "calllua", spinning, End::ByInterrupt, false, false },
        { "calllua", spinning, End::ByHangUp, false, false },
        { "calllua", handlerSpinning, End::ByCloseButton, false, false },
        { "calllua", handlerSpinning, End::ByTermination, false, false, true },
        { "calllua", backtracking, End::ByAltF4, false, false },
        { "calllua", backtracking, End::ByInterrupt, false, false, true },
        { "wait", onSaveSpinning, End::ByCloseButton, false, false, false, 0, 0,
          "[Lua] onSave spin: the program is ending and the Lua code ran past the 2000 ms" },
        { "wait", onSaveSpinning, End::ByHangUp, false, false, true, 0, 0,
          "[Lua] onSave spin: the program is ending and the Lua code ran past the 2000 ms" },
        // Two ends at once make one exit save.
        { "wait", "[wait time=600000]", End::ByCloseThenTermination, false, false },
        // The display gone, the game is saved from inside the tag that holds the window thread: the
        // exchange, or the [lua] block of a file loaded for a jump or a call.
        { "unison", preparedPageExchange, End::ByDisplayGone, true, false, false, 0x204060, 0xC03020 },
        { "jump", "[jump file=loop.vsc]", End::ByDisplayGone, false, false },
        { "call", "[call file=loop.vsc]", End::ByDisplayGone, false, false },
        // The exit save made from inside the Lua code's poll runs its onSave hook for its 2 s.
        { "calllua", onSaveThenSpinning, End::ByDisplayGone, false, false, false, 0, 0,
          "[Lua] onSave spin: the program is ending and the Lua code ran past the 2000 ms" },
        // A jump whose file's [lua] loops, cut there: the load reads the file again and shows its screen
        // before that code holds the window.
        { "jump", preparedPageJump, End::ByTermination, false, false, false, 0x204060, 0xC03020, nullptr, 0,
          "[load file=\"autosave.dat\"]" },
        // A load that runs Lua code again shows its screen first.
        { "calllua", preparedPageSpinning, End::ByCloseButton, false, false, true, 0x204060, 0xC03020 },
        // So does one that comes in a frame late by a long Lua call before it, and so the frame after it.
        { "calllua", preparedPageSpinning, End::ByCloseButton, false, false, false, 0x204060, 0xC03020, nullptr,
          0, nullptr,
          "[lua]function slow() local t = os.clock() while os.clock() - t < 0.06 do end end[/lua]"
          "[calllua function=slow][wait time=1]" },
        // Cut in a fade to a message layer placed behind the screen: the load shows its text (white).
        { "trans", TRANS_TO_PLACED_TEXT, End::ByTermination, false, true, false, 0x204060, 0, nullptr, 0xFFFFFF },
        { "trans", TRANS_TO_PLACED_TEXT, End::ByTermination, false, true, true, 0x204060, 0, nullptr, 0xFFFFFF },
        { "trans", TRANS_TO_FIRST_PLACED_TEXT, End::ByTermination, false, true, false, 0x204060, 0, nullptr, 0xFFFFFF },
    };
}

// Each end as a test's name says it, and as a failure's trace does.
const std::map<End, std::pair<const char*, const char*>> END_NAMES = {
    { End::ByTermination, { "SIGTERM", "SIGTERM" } },
    { End::ByInterrupt, { "SIGINT", "SIGINT" } },
    { End::ByHangUp, { "SIGHUP", "SIGHUP" } },
    { End::ByCloseButton, { "CloseButton", "the close button" } },
    { End::ByAltF4, { "AltF4", "Alt+F4" } },
    { End::ByCloseThenTermination, { "CloseThenSIGTERM", "the close button and SIGTERM 5 ms later" } },
    { End::ByDisplayGone, { "DisplayGone", "the X server going away" } },
};

// Each path a test of its own: ctest runs and times them apart (tests/shell/CMakeLists.txt).
class ProgramEndPathTest : public ProgramTest, public ::testing::WithParamInterface<EndPath> {};

// A game saved by the end of the program ([autosave allow=1]) while a tag held the script, ended by a
// signal, the window's close button or Alt+F4 (also from a dialog or a text field that holds the focus)
// or the X server going away alike: nothing after the tag runs, no other slot is written and the exit save is written once, also
// when two ends come together. Lua code that never returns is stopped, its pcall notwithstanding.
// Loading the save runs a tag whose wait a save cannot hold again (a dialog, a request, a movie, a wait),
// as a loaded click wait waits again, instead of going on after it as though the dialog had been
// cancelled, the request answered or the time waited. A transition or a sync tween, whose end the load
// shows, ends there and the script goes on, as does a wait for a sound effect that a load does not
// start again; none leaves a game that answers nothing. Cut in a wait after preparing a page, also before
// the game's first flip, both runs show the page the player saw, on the CPU renderer and on GL; so does
// a load that runs again a tag holding the window thread (Lua code, a save exchange), also in a frame
// that a long Lua call before the load made late, and a load whose file's own [lua] block holds it.
TEST_P(ProgramEndPathTest, LoadingTheExitSaveRunsTheTagTheEndCutShortAgain)
{
    for (const char* tool : { "Xvfb", "xdotool", "ffmpeg" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    constexpr std::chrono::seconds kEndLimit(10);
    const EndPath& c = GetParam();
    game.write("loop.vsc", "[lua]while true do end[/lua]\n[stop]\n");
    std::filesystem::copy_file(QUORVEL_VIDEO_MODULE, game.path() / "libquorvelvideo.so");
    if (c.text.find("long.mp4") != std::string::npos) {
        ASSERT_EQ(runTool({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=blue:size=64x48:rate=5:duration=120", "-c:v", "mpeg4",
                            (game.path() / "long.mp4").string() },
                          {}, std::chrono::seconds(60)),
                  0);
    }
    if (c.text.find("long.wav") != std::string::npos) {
        CWaveWriter::Format mono;
        mono.channels = 1;
        mono.sampleRate = 8000;
        game.write("long.wav", CWaveWriter::build(mono, CWaveWriter::sine16(8000 * 60, 1, 8000, 440.0, 0.1)));
    }
    CVirtualScreen sharedScreen(game.path() / "screen", 640, 480);
    // The page the script showed fills the game's top left corner; the one it prepared is nowhere.
    auto showsOnly = [&](const CVirtualScreen& screen, uint32_t shown, uint32_t prepared) {
        return waitUntil(kStartLimit, [&] {
            auto shot = screen.screenshot();
            return shot && findGameArea(*shot, 320, 240, shown)
                && std::find(shot->pixels.begin(), shot->pixels.end(), prepared) == shot->pixels.end();
        });
    };
    SCOPED_TRACE(std::string(c.text) + " ended by " + END_NAMES.at(c.end).second + (c.gl ? " on GL" : ""));
    writeIni(c.gl ? "SAVEPATH=save\n" : "SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    const std::string traced = std::string("main.vsc(7): [") + c.tag;
    std::filesystem::remove_all(game.path() / "save");
    for (int runNumber = 1; runNumber <= 2; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        // A server holds its one answer back until it stops: each run has its own, named by a system
        // variable, so that the script's text stays the one the save was made in.
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::CReply { "", false, true });
        game.write("main.vsc", "[debug level=3]\n[var name=s.server data=\"" + server.url("/") + "\"]\n"
                               "[autosave allow=1]" + c.beforeLoad + "\n"
                               "[var system=file_exists file=autosave.dat save=1 name=t.saved]\n"
                               "[if estimate=$t.saved][load file=autosave.dat][/if]\n"
                               "[debugprint level=1 data=\"fresh start\"]\n"
                               + std::string(c.text)
                               + "\n[debugprint level=1 data=\"after the tag: $f.answer\"]\n[save file=after.dat]\n[stop]\n");
        // The X server that goes away is one of the run's own.
        std::optional<CVirtualScreen> ownScreen;
        if (c.end == End::ByDisplayGone)
            ownScreen.emplace(game.path() / "own-screen", 640, 480);
        const CVirtualScreen& screen = ownScreen ? *ownScreen : sharedScreen;
        const Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        Environment programEnvironment = onVirtualScreen(environment);
        programEnvironment.emplace_back("LIBGL_ALWAYS_SOFTWARE", "1");
        CProgramRun run(game, programEnvironment);
        const bool goesOn = runNumber == 2 && c.goesOn;
        std::string awaited = goesOn ? "after the tag" : traced;
        if (runNumber == 2 && c.reachedAfterLoad)
            awaited = c.reachedAfterLoad;
        ASSERT_TRUE(waitUntil(kStartLimit, [&] {
            const std::string output = run.output();
            return output.find(awaited) != std::string::npos || output.find("after the tag") != std::string::npos
                || run.wait(std::chrono::milliseconds(0));
        })) << run.output() << run.errors();
        ASSERT_NE(run.output().find(awaited), std::string::npos) << run.output();
        if (c.network && !goesOn) {
            ASSERT_TRUE(waitUntil(kStartLimit, [&] { return !server.requests().empty(); })) << "the request is sent";
        }
        const std::string window = waitForWindow(run, environment);
        ASSERT_FALSE(window.empty()) << run.errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.prepared != 0) {
            EXPECT_TRUE(showsOnly(screen, c.shown, c.prepared)) << "the screen the player saw, the prepared page behind it";
        }
        if (runNumber == 2 && c.shownAfterLoad != 0) {
            EXPECT_TRUE(waitUntil(kStartLimit, [&] {
                auto shot = screen.screenshot();
                return shot && findGameArea(*shot, 320, 240, c.shown)
                    && std::find(shot->pixels.begin(), shot->pixels.end(), c.shownAfterLoad) != shot->pixels.end();
            })) << "the screen the transition led to";
        }
        CFolderWrites writes(game.path() / "save");
        switch (c.end) {
        case End::ByTermination:
            run.signal(SIGTERM);
            break;
        case End::ByInterrupt:
            run.signal(SIGINT);
            break;
        case End::ByHangUp:
            run.signal(SIGHUP);
            break;
        case End::ByCloseButton:
            ASSERT_TRUE(requestClose(environment, std::stoul(window)));
            break;
        case End::ByAltF4:
            // No window manager takes it first: the key reaches the game, and there the dialog or
            // the field that holds the focus.
            ASSERT_EQ(xdotool(environment, { "windowfocus", "--sync", window }), 0);
            ASSERT_EQ(xdotool(environment, { "key", "alt+F4" }), 0);
            break;
        case End::ByCloseThenTermination:
            ASSERT_TRUE(requestClose(environment, std::stoul(window)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            run.signal(SIGTERM);
            break;
        case End::ByDisplayGone:
            ownScreen->stop();
            break;
        }
        EXPECT_EQ(run.wait(kEndLimit), 0) << run.errors();
        EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "autosave.dat"));
        for (const char* file : { "autosave.dat", "saveg.dat", "system.dat" })
            EXPECT_EQ(writes.of(file), 1) << file << " is written once";
        EXPECT_EQ(run.output().find("fresh start") != std::string::npos, runNumber == 1)
            << "the second run goes on from the save: " << run.output();
        const std::string output = run.output();
        EXPECT_EQ(output.find("after the tag") != std::string::npos, goesOn) << output;
        EXPECT_EQ(std::filesystem::exists(game.path() / "save" / "after.dat"), goesOn) << "no slot but the exit save";
        EXPECT_EQ(doorTemporariesIn(game.path() / "save"), std::vector<std::string> {}) << "a cut write leaves nothing";
        for (const char* line : { "自己修復", "ダイアログがすでに開いています。", "再生に失敗しました。",
                                  "テキストフィールドを作れませんでした。", "Lua code was stopped" })
            EXPECT_EQ(output.find(line), std::string::npos) << output;
        if (c.logged) {
            EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ProgramEndPathTest, ::testing::ValuesIn(endPaths()),
                         [](const ::testing::TestParamInfo<EndPath>& path) {
                             char number[8];
                             std::snprintf(number, sizeof number, "%02zu", path.index);
                             return std::string(number) + "_" + path.param.tag + "_" + END_NAMES.at(path.param.end).first;
                         });

// A page built in the frame of a tag that then holds the window thread shows while the tag holds, in
// first play: Lua code that never returns, a jump or a call to a file whose [lua] block never does, a save
// exchange with a server that never answers; with its text, right after a fade, on the CPU renderer and
// on GL. The screen is looked at once the run has logged the line written just before the tag.
TEST_F(ProgramEndTest, ThePageBuiltBeforeATagThatHoldsTheWindowShowsWhileItHolds)
{
    ASSERT_TRUE(onPath("Xvfb")) << "Xvfb is missing: scripts/setup-deps installs it";
    const std::string page = "[lyc id=bg width=320 height=240 color=FF204060][flip]";
    const std::string withText = "[lyc id=bg width=320 height=240 color=FF204060][chgmsg id=m layered=1]"
                                 "[font left=20 top=150 width=280 height=60 size=24]かきくけこ[flip]";
    // A red page first, faded into the blue one: the hold comes in the frame where the fade ends.
    const std::string afterFade = "[lyc id=bg width=320 height=240 color=FFC03020][flip][wait time=200]"
                                  "[lyc id=bg width=320 height=240 color=FF204060][trans type=1 time=300]";
    const std::string spinning = "[lua]function spin() while true do end end[/lua][calllua function=spin]";
    const std::string exchange = "[unison file=u.dat server=\"$s.server\" appname=a id=i pass=p]";
    game.write("loop.vsc", "[lua]while true do end[/lua]\n[stop]\n");
    const struct {
        std::string page;
        std::string hold;
        bool gl = false;
        bool text = false; // the page's text shows (white) too
    } cases[] = {
        { page, spinning },
        { page, spinning, true },
        { page, exchange },
        { page, "[jump file=loop.vsc]" },
        { page, "[call file=loop.vsc]", true },
        { withText, spinning, false, true },
        { withText, exchange, true, true },
        { afterFade, spinning },
        { afterFade, exchange, true },
    };
    const uint32_t background = 0x204060;
    CVirtualScreen screen(game.path() / "screen", 640, 480);
    const Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    Environment programEnvironment = onVirtualScreen(environment);
    programEnvironment.emplace_back("LIBGL_ALWAYS_SOFTWARE", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + c.hold + (c.gl ? " on GL" : ""));
        writeIni(c.gl ? "" : "FORCE_SOFTWARE_RENDER=1\n");
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::CReply { "", false, true });
        game.write("main.vsc", "[var name=s.server data=\"" + server.url("/") + "\"]\n" + c.page
                                   + "[debugprint level=1 data=\"holding\"]" + c.hold
                                   + "[debugprint level=1 data=\"held no more\"]\n[stop]\n");
        CProgramRun run(game, programEnvironment);
        ASSERT_TRUE(waitUntil(kStartLimit, [&] {
            return run.output().find("holding") != std::string::npos || run.wait(std::chrono::milliseconds(0));
        })) << run.output() << run.errors();
        ASSERT_NE(run.output().find("holding"), std::string::npos) << run.output() << run.errors();
        // The exchange gives up after about 28 s, and the page would show after it.
        EXPECT_TRUE(waitUntil(kStartLimit, [&] {
            if (run.output().find("held no more") != std::string::npos)
                return true;
            auto shot = screen.screenshot();
            auto found = shot ? findGameArea(*shot, 320, 240, background) : std::nullopt;
            if (!found || !c.text)
                return found.has_value();
            const auto [left, top] = *found;
            for (int y = top + 150; y < top + 210; ++y)
                for (int x = left + 20; x < left + 300; ++x)
                    if (shot->at(x, y) == 0xFFFFFF)
                        return true;
            return false;
        })) << "the page shows while the tag holds";
        EXPECT_EQ(run.output().find("held no more"), std::string::npos) << "the page shows while the tag holds";
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    }
}

// GL on Mesa's software driver under the sanitizer build's leak check at the end of the run: what the
// driver keeps for its whole life is not reported, whether the script ends the game or the game is
// closed (on the offscreen driver through EGL, on a screen through GLX), while blocks the program loses
// (here through a native module that drops them) still are. Outside the sanitizer builds every run
// only ends with 0.
TEST_F(ProgramTest, AGlRunEndsWithoutLeaksWhileALostBlockIsStillReported)
{
    ASSERT_TRUE(onPath("Xvfb")) << "Xvfb is missing: scripts/setup-deps installs it";
    writeIni("SAVEPATH=save\n");
    std::filesystem::copy_file(QUORVEL_NATIVE_LEAK, game.path() / "libnativeleak.so");
    CVirtualScreen screen(game.path() / "screen", 400, 300);
    const Environment onScreen = screen.environment();
    ASSERT_FALSE(onScreen.empty()) << "the virtual screen did not start";
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const Environment softwareGl { { "SDL_AUDIODRIVER", "dummy" }, { "LIBGL_ALWAYS_SOFTWARE", "1" },
                                   { "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=1" } };
    Environment offscreen = softwareGl;
    offscreen.emplace_back("SDL_VIDEODRIVER", "offscreen");
    Environment x11 = softwareGl;
    x11.insert(x11.end(), onScreen.begin(), onScreen.end());
    x11.emplace_back("SDL_VIDEODRIVER", "x11");
#ifdef QUORVEL_LEAK_CHECKER
    const bool checked = true;
#else
    const bool checked = false;
#endif
    enum class End { ByScript, ByTermination, ByCloseButton };
    const std::string renderer = "[if estimate=$s.windowsfeaturelevel][debugprint level=1 data=gpu-renderer][/if]\n";
    const std::string scene = renderer + "[lyc id=1 width=320 height=240 color=203040]\n[chgmsg id=m layered=1]\n"
                              "[font left=10 top=10 width=300 height=60 size=20]\n[flip]\n「テキスト」\n";
    const struct {
        const char* why;
        std::string script;
        const Environment& environment;
        End end;
        bool loses;
    } cases[] = {
        { "a script that ends", scene, offscreen, End::ByScript, false },
        { "a game closed by a termination request", scene + "[stop]\n", offscreen, End::ByTermination, false },
        { "a game on a screen closed by its close button", scene + "[stop]\n", x11, End::ByCloseButton, false },
        { "a script that loses blocks", scene + "[callnative module=nativeleak method=Lose result=f.lost]\n", offscreen,
          End::ByScript, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        game.write("main.vsc", c.script);
        CProgramRun run(game, c.environment);
        if (c.end != End::ByScript) {
            ASSERT_TRUE(waitUntil(kStartLimit, [&] {
                return run.output().find("gpu-renderer") != std::string::npos || run.wait(std::chrono::milliseconds(0));
            })) << run.errors();
            // A few frames drawn and presented first.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c.end == End::ByTermination) {
                run.signal(SIGTERM);
            } else {
                const std::string window = waitForWindow(run, onScreen);
                ASSERT_FALSE(window.empty()) << run.errors();
                ASSERT_TRUE(requestClose(onScreen, std::stoul(window)));
            }
        }
        const std::optional<int> exitCode = run.wait(kStartLimit);
        ASSERT_TRUE(exitCode) << run.errors();
        EXPECT_NE(run.output().find("gpu-renderer"), std::string::npos) << "drawn with GL: " << run.output();
        const bool reported = run.errors().find("LeakSanitizer: detected memory leaks") != std::string::npos;
        if (c.loses && checked) {
            EXPECT_NE(*exitCode, 0);
            EXPECT_TRUE(reported) << run.errors();
        } else {
            EXPECT_EQ(*exitCode, 0) << run.errors();
            EXPECT_FALSE(reported) << run.errors();
        }
    }
}

// A run on a screen with an input method framework, with and without a session bus: SDL's own input
// method client has libdbus look for the bus (and try to start one where there is none). The
// sanitizer build's leak check at the end of the run fails neither (the other runs on a screen leave
// the check off).
TEST_F(ProgramTest, ARunWithAnInputMethodEndsWithoutLeaksWithOrWithoutASessionBus)
{
    for (const char* tool : { "Xvfb", "ibus-daemon" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    writeIni("FORCE_SOFTWARE_RENDER=1\n");
    game.write("main.vsc", "[debugprint level=1 data=\"ran\"]\n");
    CIbusDaemon daemon;
    ASSERT_FALSE(daemon.address().empty()) << "ibus-daemon did not start";
    CVirtualScreen screen(game.path() / "screen", 400, 300);
    Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.insert(environment.end(), { { "SDL_VIDEODRIVER", "x11" }, { "SDL_AUDIODRIVER", "dummy" },
                                            { "IBUS_ADDRESS", daemon.address() },
                                            { "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=1" } });
    for (const std::string& sessionBus : { daemon.sessionBusAddress(), std::string() }) {
        SCOPED_TRACE(sessionBus.empty() ? "no session bus" : "the framework's session bus");
        Environment withBus = environment;
        withBus.emplace_back("DBUS_SESSION_BUS_ADDRESS", sessionBus);
        CProgramRun run(game, withBus);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
        EXPECT_NE(run.output().find("ran"), std::string::npos) << run.output();
        EXPECT_EQ(run.errors().find("LeakSanitizer"), std::string::npos) << run.errors();
    }
}

} // namespace

namespace {

// The game area of a screenshot once it stopped changing and shows text below the picture; empty
// when that did not happen in time.
std::vector<uint32_t> settledGameArea(CVirtualScreen& screen, uint32_t background, int width, int height)
{
    std::vector<uint32_t> area;
    auto capture = [&] {
        std::vector<uint32_t> pixels;
        auto shot = screen.screenshot();
        auto found = shot ? findGameArea(*shot, width, height, background) : std::nullopt;
        if (!found)
            return pixels;
        const auto [x, y] = *found;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column)
                pixels.push_back(shot->at(column, row));
        return pixels;
    };
    const bool settled = waitUntil(std::chrono::seconds(60), [&] {
        area = capture();
        int text = 0;
        for (int y = 150; y < 220 && !area.empty(); ++y)
            for (int x = 16; x < 300; ++x)
                text += area[static_cast<size_t>(y) * width + x] != background;
        if (text < 100)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return capture() == area;
    });
    return settled ? area : std::vector<uint32_t> {};
}

} // namespace

// A game saves itself from its script in one run and the next run loads that save from its script:
// the restored screen comes in through the load's transition and equals the saved one pixel for pixel.
TEST_F(ProgramTest, ASaveMadeByTheScriptIsLoadedByTheNextRunWithTheSameScreen)
{
    ASSERT_TRUE(onPath("Xvfb")) << "Xvfb is missing: scripts/setup-deps installs it";
    writeIni("SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n");
    game.write("main.vsc", "[lyc id=\"bg\" width=320 height=240 color=\"204060\"]\n"
                           "[font left=16 top=150 width=288 height=70 size=20]\n"
                           "[load file=\"slot1.dat\" type=1 time=300]\n"
                           "[debugprint level=1 data=\"fresh start\"]\n"
                           "[lyc id=\"mark\" width=100 height=50 color=\"C03020\"]\n"
                           "[lyprop id=\"mark\" left=40 top=30]\n"
                           "[flip]\n"
                           "[save file=\"slot1.dat\"]\n"
                           "[debugprint level=1 data=\"after the save point\"]\n"
                           "「ここで保存しました」@[rp]\n"
                           "[exit]\n");
    const uint32_t background = 0x204060;
    std::vector<uint32_t> screens[2];
    for (int runNumber = 0; runNumber < 2; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber + 1));
        const std::filesystem::path folder = game.path() / ("screen" + std::to_string(runNumber));
        CVirtualScreen screen(folder, 400, 300);
        Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        CProgramRun run(game, onVirtualScreen(environment));
        screens[runNumber] = settledGameArea(screen, background, 320, 240);
        ASSERT_FALSE(screens[runNumber].empty()) << run.output() << run.errors();
        EXPECT_NE(run.output().find("after the save point"), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("fresh start") != std::string::npos, runNumber == 0)
            << "the second run goes on from the save: " << run.output();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
        EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "slot1.dat"));
    }
    ASSERT_EQ(screens[0].size(), screens[1].size());
    EXPECT_TRUE(screens[0] == screens[1]) << "the loaded screen is the saved one";
    EXPECT_EQ(screens[1][static_cast<size_t>(40) * 320 + 60], 0xC03020u) << "with the picture made before the save";
}

// The scenes a player meets, saved by the script in one run and loaded by the next, on the CPU
// renderer and on GL: a title in a message layer of its own deleted before the story, a scene of
// parents and children torn down, a speaker's name plate moved between lines. The loaded screen is
// the saved one.
TEST_F(ProgramTest, SavedScenesOfTitlesNamePlatesAndLayerTreesComeBackOnBothRenderers)
{
    ASSERT_TRUE(onPath("Xvfb")) << "Xvfb is missing: scripts/setup-deps installs it";
    game.write("main.vsc", "[load file=\"slot1.dat\"]\n"
                           "[lyc id=bg width=320 height=240 color=204060]\n"
                           "[chgmsg id=title layered=1]\n[font left=40 top=40 width=240 height=40 size=24]\n"
                           "「タイトル」\n[flip]\n[wait time=200]\n[lydel id=title]\n"
                           "[lyc id=scene.room width=200 height=100 color=806040]\n"
                           "[lyprop id=scene.room left=60 top=10]\n"
                           "[lyc id=scene.chara width=40 height=80 color=C03020]\n"
                           "[lyprop id=scene.chara left=100 top=20]\n"
                           "[lyc id=scene.chara.face width=20 height=20 color=F0C0A0]\n[flip]\n[wait time=200]\n"
                           "[lydel id=scene.chara]\n[lyrename id=scene to=kept]\n"
                           "[chgmsg id=name layered=1]\n"
                           "[font left=16 top=120 width=120 height=40 size=20 color=FFD070]\n「ハナ」\n"
                           "[chgmsg id=story layered=1]\n[font left=16 top=150 width=288 height=70 size=20]\n"
                           "「一行目」\n[wait time=200]\n[rp]\n[chgmsg id=name]\n[rp]\n"
                           "[lyprop id=~name left=150]\n「ユキ」\n[chgmsg id=story]\n「二行目です」\n[flip]\n"
                           "[save file=\"slot1.dat\"]\n"
                           "[if estimate=$s.windowsfeaturelevel][debugprint level=1 data=gpu-renderer][/if]\n"
                           "[stop]\n");
    const uint32_t background = 0x204060;
    const struct {
        const char* renderer;
        const char* iniLines;
        bool gl;
    } renderers[] = {
        { "the CPU renderer", "SAVEPATH=save\nFORCE_SOFTWARE_RENDER=1\n", false },
        { "GL", "SAVEPATH=save\n", true },
    };
    for (const auto& r : renderers) {
        SCOPED_TRACE(r.renderer);
        writeIni(r.iniLines);
        std::filesystem::remove_all(game.path() / "save");
        std::vector<uint32_t> screens[2];
        for (int runNumber = 0; runNumber < 2; ++runNumber) {
            SCOPED_TRACE("run " + std::to_string(runNumber + 1));
            CVirtualScreen screen(game.path() / ("screen" + std::to_string(runNumber)), 400, 300);
            Environment environment = screen.environment();
            ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
            environment = onVirtualScreen(environment);
            environment.emplace_back("LIBGL_ALWAYS_SOFTWARE", "1");
            CProgramRun run(game, environment);
            screens[runNumber] = settledGameArea(screen, background, 320, 240);
            ASSERT_FALSE(screens[runNumber].empty()) << run.output() << run.errors();
            EXPECT_EQ(run.output().find("gpu-renderer") != std::string::npos, r.gl) << run.output();
            run.signal(SIGTERM);
            EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
        }
        ASSERT_EQ(screens[0].size(), screens[1].size());
        EXPECT_TRUE(screens[0] == screens[1]) << "the loaded screen is the saved one";
        auto at = [&](int x, int y) { return screens[1][static_cast<size_t>(y) * 320 + x]; };
        EXPECT_EQ(at(70, 15), 0x806040u) << "the room stays, moved with its parent";
        EXPECT_EQ(at(110, 60), 0x806040u) << "the character and its face stay deleted";
        EXPECT_EQ(at(50, 50), background) << "the title stays deleted";
        int plate = 0;
        for (int y = 120; y < 150; ++y)
            for (int x = 16; x < 300; ++x)
                plate += (x >= 150 ? 1 : -1000) * (at(x, y) == 0xFFD070u);
        EXPECT_GT(plate, 0) << "the name plate is shown, moved to the right";
    }
}

// A full-window movie ends by itself when the screen saver starts or the login manager locks the
// program's session; the script goes on after the movie. The system bus is a private one whose
// login manager stand-in tells every client that its session is "c2". Without any bus the movie
// plays to its end as before, and the log says once that locking is not watched.
TEST_F(ProgramTest, AFullWindowMovieEndsWhenTheScreenSaverStartsOrTheSessionIsLocked)
{
    for (const char* tool : { "Xvfb", "xset", "ffmpeg" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    // At the trace level the log says when the screen watches have started.
    writeIni("FORCE_SOFTWARE_RENDER=1\nDEBUG_LEVEL=3\n");
    std::filesystem::copy_file(QUORVEL_VIDEO_MODULE, game.path() / "libquorvelvideo.so");
    auto makeMovie = [&](const std::string& name, int seconds) {
        return runTool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "color=c=blue:size=64x48:rate=5:duration=" + std::to_string(seconds), "-c:v", "mpeg4",
                         (game.path() / name).string() },
                       {}, std::chrono::seconds(60))
            == 0;
    };
    ASSERT_TRUE(makeMovie("long.mp4", 120));
    ASSERT_TRUE(makeMovie("short.mp4", 1));

    CVirtualScreen screen(game.path() / "screen", 320, 240);
    const Environment environment = screen.environment();
    ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
    CPrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    CFakeLoginManager loginManager(bus.address(), "c2");
    ASSERT_TRUE(loginManager.ready());
    Environment programEnvironment = onVirtualScreen(environment);
    programEnvironment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", bus.address());

    auto play = [&](const std::string& movie) {
        game.write("main.vsc", "[debugprint level=1 data=\"playing\"]\n[video file=" + movie
                                   + "]\n[debugprint level=1 data=\"ended\"]\n[exit]\n");
    };
    // Looked for as the script prints them (": ended\n"), apart from the trace of the tag that prints them.
    auto count = [](const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    struct Case {
        const char* how;
        std::function<void()> darken;
    };
    int queriesBefore = 0;
    const Case cases[] = {
        { "the screen saver", [&] { EXPECT_EQ(runTool({ "xset", "s", "activate" }, environment, std::chrono::seconds(10)), 0); } },
        { "the session lock",
          [&] {
              ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return loginManager.sessionQueries() > queriesBefore; }));
              loginManager.lock("c2");
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        play("long.mp4");
        queriesBefore = loginManager.sessionQueries();
        CProgramRun run(game, programEnvironment);
        // The movie opens in the same pass as the line before it, the watches after the first frame.
        ASSERT_TRUE(waitUntil(kStartLimit, [&] {
            return run.output().find("screen watches started") != std::string::npos || run.wait(std::chrono::milliseconds(0));
        })) << run.errors();
        ASSERT_NE(run.output().find(": playing\n"), std::string::npos) << run.output();
        ASSERT_FALSE(run.wait(std::chrono::milliseconds(0))) << "the movie plays: " << run.output() << run.errors();
        c.darken();
        EXPECT_EQ(run.wait(std::chrono::seconds(20)), 0) << "the movie ended and the script went on: " << run.output();
        EXPECT_EQ(count(run.output(), ": ended\n"), 1u) << run.output();
        EXPECT_EQ(count(run.output(), "display power management"), 1u) << "the virtual screen has none: " << run.output();
        runTool({ "xset", "s", "reset" }, environment, std::chrono::seconds(10));
    }

    SCOPED_TRACE("no bus");
    play("short.mp4");
    programEnvironment.back().second = "unix:path=" + (game.path() / "no-bus").string();
    CProgramRun run(game, programEnvironment);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    EXPECT_EQ(count(run.output(), ": ended\n"), 1u) << "the movie played to its end: " << run.output();
    EXPECT_EQ(count(run.output(), "no system bus"), 1u) << run.output();
}

// Text entry with a real input method framework: the Cangjie table engine offers candidates for
// every key. The message layer's entry, the one-line field and the dialog's field each draw the
// composition in the entry and the candidates beside it, inside the game and the selected one marked;
// Down moves the selection, and the candidate chosen is the one space commits into the entered text.
// A one-line message layer does not cut the list; in a game too small for the whole list the
// selected candidate stays in view, and the list leaves the composition in view where there is room.
// A message layer's composition shows the selected candidate, also in a game font without kanji.
TEST_F(ProgramTest, TheInputMethodsCompositionAndCandidatesAreDrawnAndTheSelectedOneIsEntered)
{
    for (const char* tool : { "Xvfb", "xdotool", "ibus-daemon" })
        ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/setup-deps installs it";
    struct Rectangle {
        int left, top, right, bottom;
    };
    struct Case {
        const char* why;
        int width, height;
        const char* font;
        const char* entry;
        // In the game's pixels: the entry's text (for a field or dialog, the outline of the entry
        // with the focus as drawn), and the area where the candidates show.
        Rectangle composed;
        Rectangle listed;
        // The entry draws a box of its own, so that its area shows once it is ready for keys.
        bool boxed;
        int downs;
        const char* chosen;
        // The game has room beside the entry: the list leaves the composition in view.
        bool beside;
    };
    const char* const tall = "[font left=16 top=40 width=288 height=160 size=20]";
    const Rectangle outline { 0, 0, 0, 0 };
    const Case cases[] = {
        // The entry's line, then the candidates under it.
        { "the message layer's entry", 320, 240, tall, "[ime varname=\"f.name\"]", { 16, 40, 304, 68 },
          { 16, 68, 304, 130 }, false, 1, "曰", true },
        { "a one-line message layer's entry", 320, 240, "[font left=16 top=100 width=288 height=28 size=20]",
          "[ime varname=\"f.name\"]", { 16, 100, 304, 128 }, { 16, 128, 304, 180 }, false, 1, "曰", true },
        // The kanji come from the face the candidates are drawn in, not as the font's missing-glyph boxes.
        { "the message layer's entry in a game font without kanji", 320, 240,
          "[font left=16 top=40 width=288 height=160 size=20 face=\"latin.ttf\"]", "[ime varname=\"f.name\"]",
          { 16, 40, 304, 67 }, { 16, 67, 304, 130 }, false, 1, "曰", true },
        { "the one-line field", 320, 240, tall, "[ime type=field left=20 top=40 width=200 height=28 varname=\"f.name\"]",
          outline, { 0, 68, 320, 130 }, true, 1, "曰", true },
        { "the dialog's field", 320, 240, tall, "[dialog textfield=\"f.name\"]", outline, { 0, 110, 320, 170 }, true, 1,
          "曰", true },
        // A row of the list is taller than the room above or below the field: it may cover it. Four
        // Downs turn four pages of one candidate each, to the fifth.
        { "a field filling a 40 x 40 game", 40, 40, "",
          "[ime type=field left=2 top=6 width=36 height=28 varname=\"f.name\"]", outline, { 0, 0, 40, 40 }, true, 4,
          "杲", false },
        { "the dialog's field in a 120 x 80 game", 120, 80, "", "[dialog textfield=\"f.name\"]", outline,
          { 0, 0, 120, 80 }, true, 1, "曰", true },
    };
    // The selected candidate's fill, and the outline of the entry with the focus.
    const uint32_t selection = 0x0078D7;

    std::filesystem::copy_file(QUORVEL_TEST_FONTS "/QuorvelTest.ttf", game.path() / "latin.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    CIbusDaemon daemon;
    ASSERT_FALSE(daemon.address().empty()) << "ibus-daemon did not start";
    ASSERT_TRUE(daemon.setEngine("table:cangjie5"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        game.write("system.ini", "[WINDOWS]\nWIDTH=" + std::to_string(c.width) + "\nHEIGHT=" + std::to_string(c.height)
                                     + "\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\nFORCE_SOFTWARE_RENDER=1\n");
        game.write("main.vsc", "[lyc id=\"bg\" width=" + std::to_string(c.width) + " height="
                                   + std::to_string(c.height) + " color=\"204060\"]\n" + c.font
                                   + "\n[flip]\n[debugprint level=1 data=\"entry\"]\n" + c.entry
                                   + "\n[debugprint level=1 data=\"$f.name\"]\n[exit]\n");
        const std::filesystem::path screenFolder = game.path() / "screen";
        CVirtualScreen screen(screenFolder, 400, 300);
        const Environment environment = screen.environment();
        ASSERT_FALSE(environment.empty()) << "the virtual screen did not start";
        Environment programEnvironment = onVirtualScreen(environment);
        programEnvironment.emplace_back("IBUS_ADDRESS", daemon.address());
        auto tool = [&](std::vector<std::string> arguments, std::string* output = nullptr) {
            return xdotool(environment, std::move(arguments), output);
        };

        CProgramRun run(game, programEnvironment);
        // The game is the window's client area (no window manager frames it); a dialog may cover its corners.
        const std::string windowId = waitForWindow(run, environment);
        ASSERT_FALSE(windowId.empty()) << run.errors();
        std::string geometry;
        ASSERT_EQ(tool({ "getwindowgeometry", "--shell", windowId }, &geometry), 0);
        auto field = [&](const std::string& name) {
            const size_t at = geometry.find("\n" + name + "=");
            return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + name.size() + 2);
        };
        const int left = field("X"), top = field("Y");
        ASSERT_TRUE(left >= 0 && top >= 0 && field("WIDTH") == c.width && field("HEIGHT") == c.height) << geometry;
        ASSERT_TRUE(waitUntil(kStartLimit, [&] { return run.output().find("entry") != std::string::npos; }))
            << run.errors() << run.output();
        using Area = std::vector<uint32_t>;
        auto capture = [&](const Rectangle& r) {
            Area area;
            if (auto shot = screen.screenshot())
                for (int y = top + r.top; y < top + r.bottom; ++y)
                    for (int x = left + r.left; x < left + r.right; ++x)
                        area.push_back(shot->at(x, y));
            return area;
        };
        auto changes = [](const Area& a, const Area& b) {
            long count = 0;
            for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
                count += a[i] != b[i];
            return count;
        };
        const Rectangle whole { 0, 0, c.width, c.height };
        auto near = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
                    return false;
            return true;
        };
        // The pixels of the selection's colour in the game, and the rectangle around them.
        auto selected = [&](const Area& game, Rectangle* around = nullptr) {
            long count = 0;
            Rectangle box { c.width, c.height, 0, 0 };
            for (int y = 0; y < c.height && !game.empty(); ++y)
                for (int x = 0; x < c.width; ++x)
                    if (near(game[static_cast<size_t>(y) * c.width + x] & 0xFFFFFF, selection)) {
                        ++count;
                        box = { std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                                std::max(box.bottom, y + 1) };
                    }
            if (around)
                *around = box;
            return count;
        };
        // The entry's area has been drawn once the dialog or field shows; a blank area before a key.
        ASSERT_EQ(tool({ "windowfocus", "--sync", windowId }), 0);
        Rectangle composed = c.composed;
        ASSERT_TRUE(waitUntil(std::chrono::seconds(20), [&] {
            const Area game = capture(whole);
            if (c.boxed && selected(game, &composed) == 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return capture(whole) == game;
        })) << "the entry shows: " << run.output() << run.errors();
        const Area blankGame = capture(whole);
        const Area blankEntry = capture(composed);
        const Area blankList = capture(c.listed);
        const long blankSelection = selected(blankGame);
        // The candidates' area once it stopped changing, unlike the one before and with glyphs on it.
        auto listedAfter = [&](const Area& before) {
            Area shown;
            const bool changed = waitUntil(std::chrono::seconds(20), [&] {
                shown = capture(c.listed);
                if (shown == before || changes(shown, blankList) < 200)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return capture(c.listed) == shown;
            });
            return changed ? shown : Area {};
        };

        ASSERT_EQ(tool({ "key", "a" }), 0);
        Area listed = listedAfter(blankList);
        ASSERT_FALSE(listed.empty()) << "the candidates were drawn";
        EXPECT_GT(changes(capture(composed), blankEntry), 30) << "the composition is drawn in the entry";
        if (c.beside) {
            // Whatever changed outside the entry is the list: it lies beside the entry, not over it.
            const Area game = capture(whole);
            Rectangle list { c.width, c.height, 0, 0 };
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const size_t at = static_cast<size_t>(y) * c.width + x;
                    const bool inEntry = x >= composed.left && x < composed.right && y >= composed.top
                        && y < composed.bottom;
                    if (!inEntry && game[at] != blankGame[at])
                        list = { std::min(list.left, x), std::min(list.top, y), std::max(list.right, x + 1),
                                 std::max(list.bottom, y + 1) };
                }
            ASSERT_LT(list.left, list.right) << "the list shows outside the entry";
            EXPECT_TRUE(list.bottom <= composed.top || list.top >= composed.bottom)
                << "the list at " << list.left << "," << list.top << "-" << list.right << "," << list.bottom
                << " leaves the entry at " << composed.left << "," << composed.top << "-" << composed.right << ","
                << composed.bottom << " in view";
        }
        for (int down = 0; down < c.downs; ++down) {
            const Area composedBefore = capture(composed);
            ASSERT_EQ(tool({ "key", "Down" }), 0);
            const Area moved = listedAfter(listed);
            ASSERT_FALSE(moved.empty()) << "the selection moved";
            if (!c.boxed) {
                EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return capture(composed) != composedBefore; }))
                    << "the composition in the message layer shows the candidate selected";
            }
            EXPECT_NEAR(changes(moved, blankList), changes(listed, blankList), changes(listed, blankList) / 5)
                << "the same list, the selection elsewhere";
            listed = moved;
        }
        EXPECT_GT(selected(capture(whole)), blankSelection + 100) << "the selected candidate is in view";
        ASSERT_EQ(tool({ "key", "space" }), 0);
        EXPECT_TRUE(waitUntil(std::chrono::seconds(20), [&] { return selected(capture(whole)) <= blankSelection; }))
            << "the candidates went with the commit";
        ASSERT_EQ(tool({ "key", "Return" }), 0);
        EXPECT_EQ(run.wait(std::chrono::seconds(20)), 0) << run.output() << run.errors();
        EXPECT_NE(run.output().find(std::string("main.vsc(6): ") + c.chosen), std::string::npos)
            << "the candidate selected: " << run.output();
    }
}

// The library's exports. Each takes one NUL-terminated text and returns a block of
// kResultBlockSize bytes from the C heap holding a text, which the caller gives back to Delete.
#include "platform/CharsetConverter.h"
#include "platform/CommandLine.h"
#include "platform/Process.h"
#include "platform/SystemPaths.h"
#include "zelvix/TextParameter.h"
#include "zelvix/WindowSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

#define ZELVIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace zelvix {

namespace {

// The window recorded by SetConsolePosition, raised with the game window by setClientRect.
WindowId consoleWindow = 0;

const char* textOf(const char* parameter)
{
    return parameter ? parameter : "";
}

std::string rectText(const WindowRect& rect)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect.left, rect.top, rect.width, rect.height);
    return text;
}

void setClientRect(int x, int y, int w, int h)
{
    CWindowSession session;
    session.setClientRect(session.findGameWindow(), x, y, w, h);
    session.raiseAndShow(consoleWindow);
}

// The program path with '/' separators, or "" when it cannot be read or its text would not fit
// a result block.
std::string executableFullPath()
{
    std::string text = quorvel::getExecutablePath();
    if (text.size() >= kResultBlockSize)
        return "";
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Characters the command line takes as UTF-16, the form it had to fit in 260 of with its
// terminator: one per UTF-8 sequence, two for those beyond the basic plane.
size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

} // namespace

} // namespace zelvix

using namespace zelvix;

ZELVIX_EXPORT void Delete(char* block)
{
    std::free(block);
}

ZELVIX_EXPORT char* GetDllVersion(const char*)
{
    return makeResult("Ver.24.01.1302");
}

ZELVIX_EXPORT char* GetExecFullpath(const char*)
{
    return makeResult(executableFullPath());
}

ZELVIX_EXPORT char* GetExecName(const char*)
{
    const std::string path = executableFullPath();
    const size_t slash = path.rfind('/');
    return makeResult(slash == std::string::npos ? path : path.substr(slash + 1));
}

ZELVIX_EXPORT char* SetWindowFrontmost(const char* parameter)
{
    CWindowSession session;
    session.setAbove(session.findGameWindow(), std::string_view(textOf(parameter)) == "lock");
    return makeResult("OK");
}

ZELVIX_EXPORT char* GetDesktopSize(const char*)
{
    CWindowSession session;
    return makeResult(rectText(session.desktopRect()));
}

ZELVIX_EXPORT char* GetWindowPosition(const char*)
{
    CWindowSession session;
    const WindowId window = session.findGameWindow();
    if (window == 0)
        return makeResult("0,0,0,0");
    const WindowRect outer = session.outerRect(window);
    const WindowRect client = session.clientRect(window);
    return makeResult(rectText({ outer.left, outer.top, client.width, client.height }));
}

ZELVIX_EXPORT char* SetWindowPosition(const char* parameter)
{
    const std::string_view text = textOf(parameter);
    if (text.empty() || text.find(',') == std::string_view::npos)
        return makeResult("error");
    const std::vector<std::string> parts = splitParameter(",", text);
    if (parts.size() < 4)
        return makeResult("error");
    setClientRect(parseNumber(parts[0]), parseNumber(parts[1]), parseNumber(parts[2]), parseNumber(parts[3]));
    return makeResult("OK");
}

ZELVIX_EXPORT char* SetWindowSize(const char* parameter)
{
    const std::string_view text = textOf(parameter);
    if (text.empty() || text.find('x') == std::string_view::npos)
        return makeResult("error");
    const std::vector<std::string> parts = splitParameter("x", text);
    setClientRect(0, 0, parseNumber(parts[0]), parseNumber(parts[1]));
    return makeResult("OK");
}

ZELVIX_EXPORT char* GetConsolePosition(const char*)
{
    CWindowSession session;
    const WindowId game = session.findGameWindow();
    if (game == 0)
        return makeResult("0,0,0,0");
    session.hideAtBottom(game);
    const WindowId next = session.findGameWindow();
    return makeResult(next == 0 ? "0,0,0,0" : rectText(session.outerRect(next)));
}

ZELVIX_EXPORT char* SetConsolePosition(const char* parameter)
{
    const std::string_view text = textOf(parameter);
    CWindowSession session;
    const WindowId window = session.findGameWindow();
    consoleWindow = window;
    if (strcasecmp(session.className(window).c_str(), "ConsoleWindowClass") != 0)
        return makeResult("error");
    if (text.find(',') == std::string_view::npos) {
        session.lowerToBottom(window);
        return makeResult("OK");
    }
    const std::vector<std::string> parts = splitParameter(",", text);
    if (parts.size() < 4)
        return makeResult("error");
    session.placeAtBottom(window, { parseNumber(parts[0]), parseNumber(parts[1]), parseNumber(parts[2]),
                                    parseNumber(parts[3]) });
    return makeResult("OK");
}

ZELVIX_EXPORT char* CallExec(const char* parameter)
{
    // Games pass the command line in their own code page: text that is not UTF-8 is CP932, read
    // as a whole before splitting, so a trail byte 0x5C ("ソ", "表") is never taken for '\'.
    std::string text = textOf(parameter);
    if (!quorvel::isValidUtf8(text.data(), text.size())) {
        std::string converted;
        if (quorvel::convertEncoding(quorvel::TextEncoding::CP932, quorvel::TextEncoding::UTF_8, text.data(),
                                     text.size(), converted))
            return makeResult("error");
        text = std::move(converted);
    }
    if (utf16Length(text) >= kResultBlockSize)
        return makeResult("error");
    std::vector<std::string> argv = quorvel::splitCommandLine(text, true);
    if (argv.empty() || argv[0].empty())
        return makeResult("error");
    // Command lines written for Windows name the program with '\' separators.
    std::replace(argv[0].begin(), argv[0].end(), '\\', '/');
    // A bare name is looked for beside the running program before PATH, where the system these
    // command lines were written for looks first: helpers ship in the game's folder.
    if (argv[0].find('/') == std::string::npos) {
        const std::string folder = quorvel::programFolder();
        const std::filesystem::path beside = std::filesystem::path(folder) / argv[0];
        std::error_code error;
        if (!folder.empty() && std::filesystem::is_regular_file(beside, error) && access(beside.c_str(), X_OK) == 0)
            argv[0] = beside.string();
    }
    int pid = 0;
    // Hidden: the child's standard streams go nowhere, as a hidden console's would.
    if (quorvel::spawnProcess(argv, true, pid))
        return makeResult("error");
    quorvel::waitProcess(pid);
    return makeResult("ok");
}

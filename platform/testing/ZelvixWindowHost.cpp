// A stand-in for the game program in the window-library tests: an SDL window (the game window)
// in a process that loads the library and calls its exports on request, and reports what the
// display server and SDL see of its windows. SDL, X11 and dlopen are the platform layer's to
// use, so this test program lives here, outside the platform library.
//
//   zelvix_window_host LIBRARY [nowindow]     then one command a line on standard input,
//   one answer a line on standard output:
//     call EXPORT [PARAMETER]   "= " and the export's result
//     geometry                  left top width height of the game window's client area
//     sdlsize W H               SDL's idea of the window size, once it is W x H or after 2 s
//     top                       "game", "console" or "other": the topmost visible window
//     above                     1 when the game window is marked to stay above others
//     mapped                    1 when the game window is visible
//     console X Y W H           opens a console stand-in window (class ConsoleWindowClass)
//     consolegeometry           left top width height of the console stand-in
//     show                      shows the game window again
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using Export = char* (*)(const char*);
using Release = void (*)(char*);

void* library = nullptr;
SDL_Window* game = nullptr;
Window gameWindow = 0;
Window consoleWindow = 0;
Display* display = nullptr;

void pump(int milliseconds)
{
    const Uint32 until = SDL_GetTicks() + static_cast<Uint32>(milliseconds);
    do {
        SDL_Event event;
        while (SDL_PollEvent(&event)) { }
        SDL_Delay(5);
    } while (static_cast<Sint32>(until - SDL_GetTicks()) > 0);
}

std::string geometry(Window window)
{
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    Window child = 0;
    if (!window || !XGetWindowAttributes(display, window, &attributes)
        || !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return "none";
    std::ostringstream out;
    out << x << ' ' << y << ' ' << attributes.width << ' ' << attributes.height;
    return out.str();
}

std::string topmost()
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::string answer = "other";
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = count; i-- > 0;) {
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            answer = children[i] == gameWindow ? "game" : children[i] == consoleWindow ? "console" : "other";
            break;
        }
    }
    if (children)
        XFree(children);
    return answer;
}

bool markedAbove()
{
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, gameWindow, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const unsigned long* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == above;
    }
    if (data)
        XFree(data);
    return found;
}

void openConsole(int x, int y, int w, int h)
{
    consoleWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                                        static_cast<unsigned>(h), 0, 0, 0);
    XClassHint hint { const_cast<char*>("console"), const_cast<char*>("ConsoleWindowClass") };
    XSetClassHint(display, consoleWindow, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, consoleWindow, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(display, consoleWindow);
    XSync(display, False);
}

std::string call(const std::string& name, const std::string& parameter)
{
    auto function = reinterpret_cast<Export>(dlsym(library, name.c_str()));
    auto release = reinterpret_cast<Release>(dlsym(library, "Delete"));
    if (!function || !release)
        return "missing export";
    char* result = function(parameter.c_str());
    std::string text = result ? result : "(null)";
    release(result);
    pump(50);
    return "= " + text;
}

std::string answer(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    XSync(display, False);
    if (command == "call") {
        std::string name, parameter;
        in >> name;
        std::getline(in, parameter);
        if (!parameter.empty() && parameter[0] == ' ')
            parameter.erase(0, 1);
        return call(name, parameter);
    }
    if (command == "geometry")
        return geometry(gameWindow);
    if (command == "consolegeometry")
        return geometry(consoleWindow);
    if (command == "sdlsize") {
        int wantW = 0, wantH = 0, w = 0, h = 0;
        in >> wantW >> wantH;
        for (int tries = 0; tries < 200 && game; ++tries) {
            SDL_GetWindowSize(game, &w, &h);
            if (w == wantW && h == wantH)
                break;
            pump(10);
        }
        return std::to_string(w) + " " + std::to_string(h);
    }
    if (command == "top")
        return topmost();
    if (command == "above")
        return markedAbove() ? "1" : "0";
    if (command == "mapped") {
        XWindowAttributes attributes {};
        return gameWindow && XGetWindowAttributes(display, gameWindow, &attributes)
                && attributes.map_state == IsViewable
            ? "1"
            : "0";
    }
    if (command == "console") {
        int x = 0, y = 0, w = 0, h = 0;
        in >> x >> y >> w >> h;
        openConsole(x, y, w, h);
        return "ok";
    }
    if (command == "show") {
        XMapRaised(display, gameWindow);
        XSync(display, False);
        pump(50);
        return "ok";
    }
    return "unknown command";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    display = XOpenDisplay(nullptr);
    if (!library || !display || SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::cout << "failed: " << (library ? display ? SDL_GetError() : "no display" : dlerror()) << std::endl;
        return 1;
    }
    if (argc < 3 || std::strcmp(argv[2], "nowindow") != 0) {
        game = SDL_CreateWindow("game", 40, 30, 320, 240, SDL_WINDOW_SHOWN);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!game || !SDL_GetWindowWMInfo(game, &info) || info.subsystem != SDL_SYSWM_X11) {
            std::cout << "failed: no X11 window" << std::endl;
            return 1;
        }
        gameWindow = info.info.x11.window;
    }
    pump(100);
    std::cout << "ready" << std::endl;
    std::string line;
    for (;;) {
        pollfd input { 0, POLLIN, 0 };
        if (poll(&input, 1, 10) > 0) {
            if (!std::getline(std::cin, line) || line == "quit")
                break;
            std::cout << answer(line) << std::endl;
        }
        pump(0);
    }
    if (consoleWindow)
        XDestroyWindow(display, consoleWindow);
    XCloseDisplay(display);
    if (game)
        SDL_DestroyWindow(game);
    SDL_Quit();
    return 0;
}

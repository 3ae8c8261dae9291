#include "platform/SdlWindowSystem.h"

#include "platform/AtomicFile.h"
#include "platform/EndRequest.h"
#include "platform/IbusInputContext.h"
#include "platform/QuitPending.h"
#include "platform/VirtualKeys.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace quorvel {

namespace {

std::atomic<bool> glWindows { true };

std::mutex displayLostMutex;
std::function<int()> displayLostHandler;
std::atomic<bool> displayLost { false };

// Xlib calls this when the connection to the X server breaks, from inside whatever call noticed.
// Returning would let Xlib call exit(), whose teardown destroys the windows on the dead connection
// and waits there for replies that never come. So the program saves here and ends at once.
int onXConnectionLost(Display*)
{
    if (displayLost.exchange(true))
        _exit(1); // lost again from inside the handler: nothing more can be done
    std::function<int()> handler;
    {
        std::lock_guard lock(displayLostMutex);
        handler = displayLostHandler;
    }
    std::fflush(nullptr);
    // Without a handler no game was running yet: the program could not start.
    if (!handler) {
        std::fprintf(stderr, "quorvel: the display went away before the game started\n");
        _exit(1);
    }
    const int exitCode = handler();
    // No destructor runs from here on: a download or a copy still under way would leave its file.
    CAtomicFile::removeUnfinishedTemporaries();
    std::fflush(nullptr);
    _exit(exitCode);
}

XErrorHandler previousXErrorHandler = nullptr;

// SDL wakes a wait on a window with an event sent over a second connection of its own, so a window
// closed meanwhile (a message box answered just before the program ends) makes that send fail.
// Nothing is lost by it, but Xlib's default handler would end the program with code 1 once the
// connection closes, hiding the code the program ended with.
int onXError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previousXErrorHandler ? previousXErrorHandler(display, error) : 0;
}

SDL_Window* sdlWindow(const WindowHandle* record)
{
    return record ? static_cast<SDL_Window*>(record->native) : nullptr;
}

// Key messages name the side-neutral modifier; the polled table keeps both sides.
int neutralKey(int virtualKey)
{
    switch (virtualKey) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return virtualKey;
    }
}

int mouseButtonKey(uint8_t button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    case SDL_BUTTON_X1: return VK_XBUTTON1;
    case SDL_BUTTON_X2: return VK_XBUTTON2;
    default: return 0;
    }
}

// The thread that made the window system: the only one that may read its events.
std::atomic<std::thread::id> eventThread;

// Posted messages that end the program (WM_QUIT, a top-level window's WM_DESTROY) not yet taken by
// the message loop. SDL hands out an event pushed while a poll is under way only at the next poll,
// so the destruction that a served close or termination posts waits behind the next frame.
std::atomic<int> endingMessagesPosted { 0 };

// Set and read on the window thread only.
std::function<bool()> closeQuestion;

// The window table is read on the window thread only: a WM_DESTROY posted from elsewhere is not counted.
bool endsTheProgram(const IWindowSystem& system, const MSG& message)
{
    if (message.message == WM_QUIT)
        return true;
    return message.message == WM_DESTROY && eventThread.load() == std::this_thread::get_id()
        && !(message.hwnd && system.getParent(message.hwnd));
}

} // namespace

bool isQuitPending()
{
    if (isEndRequested())
        return true;
    if (eventThread.load() != std::this_thread::get_id())
        return false;
    if (endingMessagesPosted.load() > 0)
        return true;
    SDL_PumpEvents();
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
        return true;
    bool closing = false;
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i)
        closing = closing || events[i].window.event == SDL_WINDOWEVENT_CLOSE;
    // Alt+F4 asks as the close button does where no window manager takes it first.
    const int keys = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < keys; ++i)
        closing = closing || (events[i].key.keysym.sym == SDLK_F4 && (events[i].key.keysym.mod & KMOD_ALT));
    if (!closing)
        return false;
    if (!closeQuestion)
        return true;
    if (!closeQuestion())
        return false;
    requestEnd();
    return true;
}

void setCloseQuestion(std::function<bool()> closeEndsTheProgram)
{
    closeQuestion = std::move(closeEndsTheProgram);
}

CSdlWindowSystem::CSdlWindowSystem()
{
    // Closing the last window asks the engine (WM_SYSCOMMAND, SC_CLOSE), which may refuse; SDL
    // must not decide to quit on its own behind that.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SIGTERM, SIGINT and SIGHUP are one request to end, which every waiting loop reads; SDL's own
    // handlers would turn only the first two into a quit event that only the event queue sees.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    watchEndSignals();
    // Before SDL's video start-up, which keeps the handler it finds and puts it back when it ends,
    // just before it closes its connections and their last errors come in.
    if (XErrorHandler previous = XSetErrorHandler(onXError); previous != onXError)
        previousXErrorHandler = previous;
    startSdl();
    if (ready) {
        userEventType = SDL_RegisterEvents(1);
        eventThread = std::this_thread::get_id();
    }
    if (userEventType == static_cast<uint32_t>(-1))
        userEventType = 0;
    // SDL starts with text input on; the engine's fields switch it on while they have the focus.
    if (ready)
        SDL_StopTextInput();
    // Set after SDL's own video start-up, so that this handler is the one Xlib calls.
    const char* driver = ready ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && std::strcmp(driver, "x11") == 0)
        XSetIOErrorHandler(onXConnectionLost);
}

CSdlWindowSystem::~CSdlWindowSystem()
{
    for (HWND window : std::vector<HWND>(getWindows()))
        if (isWindow(window) && !getParent(window))
            destroyWindow(window);
    inputMethod.reset();
    if (ready) {
        eventThread = std::thread::id();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    stopWatchingEndSignals();
}

RECT CSdlWindowSystem::frameInsets(DWORD) const
{
    return RECT {};
}

SIZE CSdlWindowSystem::getScreenSize() const
{
    SDL_Rect bounds;
    if (!ready || SDL_GetDisplayBounds(0, &bounds) != 0)
        return SIZE {};
    return SIZE { bounds.w, bounds.h };
}

RECT CSdlWindowSystem::getMonitorRect(const RECT& nearTo) const
{
    RECT best;
    int64_t bestArea = -1;
    int displays = ready ? SDL_GetNumVideoDisplays() : 0;
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        int64_t w = std::min<int64_t>(nearTo.right, bounds.x + bounds.w) - std::max<int64_t>(nearTo.left, bounds.x);
        int64_t h = std::min<int64_t>(nearTo.bottom, bounds.y + bounds.h) - std::max<int64_t>(nearTo.top, bounds.y);
        int64_t area = w > 0 && h > 0 ? w * h : 0;
        if (area > bestArea) {
            bestArea = area;
            best = RECT { bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h };
        }
    }
    return best;
}

bool CSdlWindowSystem::nativeCreate(HWND window, const std::string& title)
{
    WindowHandle* record = find(window);
    if (!ready)
        return true;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (record->style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    if ((record->style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    const RECT& r = record->rect;
    // A window that can carry a GL context serves both renderers; drivers without GL, and programs
    // that asked for no GL, get a plain one.
    SDL_Window* native = nullptr;
    if (glWindows)
        native = SDL_CreateWindow(title.c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                                  flags | SDL_WINDOW_OPENGL);
    if (!native)
        native = SDL_CreateWindow(title.c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    if (!native)
        return true;
    record->native = native;
    record->nativeId = SDL_GetWindowID(native);
    const IconImage* icon = record->icon;
    if (icon && icon->width > 0 && icon->height > 0
        && icon->pixels.size() == static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height)) {
        // SDL copies the pixels; the surface only lends them.
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon->pixels.data()),
                                                                  icon->width, icon->height, 32, icon->width * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (picture) {
            SDL_SetWindowIcon(native, picture);
            SDL_FreeSurface(picture);
        }
    }
    return false;
}

void CSdlWindowSystem::nativeDestroy(HWND window)
{
    WindowHandle* record = find(window);
    sizing.remove_if([window](const auto& entry) { return entry.first == window; });
    if (SDL_Window* native = sdlWindow(record))
        SDL_DestroyWindow(native);
    record->native = nullptr;
}

void CSdlWindowSystem::nativeShow(HWND window, int command)
{
    SDL_Window* native = sdlWindow(find(window));
    if (!native)
        return;
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(native);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_MinimizeWindow(native);
        break;
    case SW_MAXIMIZE:
        SDL_MaximizeWindow(native);
        break;
    case SW_RESTORE:
        SDL_RestoreWindow(native);
        SDL_ShowWindow(native);
        break;
    default:
        SDL_ShowWindow(native);
        break;
    }
}

void CSdlWindowSystem::nativeApplyStyle(HWND window)
{
    WindowHandle* record = find(window);
    SDL_Window* native = sdlWindow(record);
    if (!native)
        return;
    SDL_SetWindowBordered(native, (record->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(native, (record->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

void CSdlWindowSystem::nativeApplyRect(HWND window)
{
    WindowHandle* record = find(window);
    SDL_Window* native = sdlWindow(record);
    if (!native)
        return;
    // A popup over a whole monitor is the desktop-mode full screen; anything else leaves it.
    if (isFullScreenRect(*record)) {
        SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        Uint32 flags = SDL_GetWindowFlags(native);
        if (flags & SDL_WINDOW_FULLSCREEN_DESKTOP)
            SDL_SetWindowFullscreen(native, 0);
        if (flags & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(native);
        const RECT& r = record->rect;
        SDL_SetWindowPosition(native, r.left, r.top);
        SDL_SetWindowSize(native, std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1));
    }
    SDL_SetWindowAlwaysOnTop(native, record->topmost ? SDL_TRUE : SDL_FALSE);
    if (record->visible)
        SDL_ShowWindow(native);
    else
        SDL_HideWindow(native);
}

void CSdlWindowSystem::nativeWarpCursor(HWND window, POINT client)
{
    if (SDL_Window* native = sdlWindow(find(window)))
        SDL_WarpMouseInWindow(native, client.x, client.y);
}

void* CSdlWindowSystem::getNativeWindow(HWND window) const
{
    return sdlWindow(find(window));
}

bool CSdlWindowSystem::isTouchAvailable() const
{
    return ready && SDL_GetNumTouchDevices() > 0;
}

void CSdlWindowSystem::setTextInputArea(HWND window, const RECT* area)
{
    if (!ready)
        return;
    if (!area) {
        SDL_StopTextInput();
        focusInputMethod(nullptr);
        return;
    }
    // The client area of a top-level window is its SDL window; a child lies in its parent's.
    SDL_Rect rect { area->left, area->top, area->right - area->left, area->bottom - area->top };
    SDL_SetTextInputRect(&rect);
    SDL_StartTextInput();
    focusInputMethod(window);
}

double CSdlWindowSystem::getDesktopScale() const
{
    float dpi = 0;
    if (!ready || SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0) || dpi > 96.0f * 8)
        return 1.0;
    return dpi / 96.0;
}

int CSdlWindowSystem::showCursor(bool show)
{
    int count = CWindowTable::showCursor(show);
    if (ready)
        SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count;
}

bool CSdlWindowSystem::postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!ready || !userEventType)
        return false;
    uint32_t key;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        key = nextPosted++;
        if (nextPosted == 0)
            nextPosted = 1;
        posted[key] = MSG { window, message, wParam, lParam, SDL_GetTicks() };
    }
    // Decided once, here: the window may be gone by the time the message is taken.
    const bool ending = endsTheProgram(*this, MSG { window, message, wParam, lParam, 0 });
    if (ending)
        ++endingMessagesPosted;
    SDL_Event event {};
    event.type = userEventType;
    event.user.code = static_cast<Sint32>(key);
    event.user.data1 = ending ? &endingMessagesPosted : nullptr;
    if (SDL_PushEvent(&event) == 1)
        return true;
    if (ending)
        --endingMessagesPosted;
    std::lock_guard<std::mutex> lock(postedMutex);
    posted.erase(key);
    return false;
}

bool CSdlWindowSystem::endSession(uint32_t time)
{
    // SIGTERM, SIGINT or SIGHUP: the system ends the program whatever the game would answer to a
    // close, so the first window hears that the session ends (wParam 1) rather than a close it
    // could refuse.
    for (HWND window : getWindows())
        if (!getParent(window)) {
            queue(window, WM_ENDSESSION, 1, 0, time);
            return true;
        }
    return false;
}

void setDisplayLostHandler(std::function<int()> handler)
{
    std::lock_guard lock(displayLostMutex);
    displayLostHandler = std::move(handler);
}

bool isDisplayLost()
{
    return displayLost;
}

bool isDisplayMissing()
{
    auto* sdl = dynamic_cast<CSdlWindowSystem*>(&currentWindowSystem());
    if (!sdl)
        return false; // a window system of the program's own
    const char* driver = sdl->isReady() ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver)
        return true;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)
        return false;
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    return !wanted || !std::strstr(wanted, driver);
}

bool CSdlWindowSystem::peekMessage(MSG& message)
{
    pumpInputMethod();
    // Told once, as soon as there is a window to tell.
    if (!endSessionTold && isEndRequested())
        endSessionTold = endSession(SDL_GetTicks());
    SDL_Event event;
    while (waiting.empty() && ready && SDL_PollEvent(&event))
        translate(event);
    if (waiting.empty())
        return false;
    message = waiting.front();
    waiting.pop_front();
    return true;
}

LRESULT CSdlWindowSystem::dispatchMessage(const MSG& message)
{
    LRESULT result = CWindowTable::dispatchMessage(message);
    if (message.message != WM_SIZING)
        return result;
    auto lent = std::find_if(sizing.begin(), sizing.end(), [&](const auto& entry) {
        return reinterpret_cast<LPARAM>(&entry.second) == message.lParam;
    });
    if (lent == sizing.end())
        return result;
    HWND window = lent->first;
    RECT rect = lent->second;
    sizing.erase(lent);
    WindowHandle* record = find(window);
    if (!record)
        return result;
    record->rect = rect;
    SDL_Window* native = sdlWindow(record);
    int nativeWidth = 0, nativeHeight = 0;
    if (native)
        SDL_GetWindowSize(native, &nativeWidth, &nativeHeight);
    // The procedure changed the user's size (a fixed aspect ratio): give the window that size.
    if (native && (rect.right - rect.left != nativeWidth || rect.bottom - rect.top != nativeHeight))
        nativeApplyRect(window);
    RECT client;
    getClientRect(window, client);
    queue(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), message.time);
    return result;
}

void CSdlWindowSystem::queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t time)
{
    waiting.push_back(MSG { window, message, wParam, lParam, time });
}

HWND CSdlWindowSystem::windowOf(uint32_t windowId) const
{
    HWND window = findByNativeId(windowId);
    return window ? window : getForegroundWindow();
}

WPARAM CSdlWindowSystem::mouseKeyFlags() const
{
    WPARAM flags = 0;
    // Read without taking the latched presses, which belong to the input's poll.
    auto down = [this](int key) { return isKeyDown(key); };
    if (down(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (down(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (down(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (down(VK_XBUTTON1)) flags |= MK_XBUTTON1;
    if (down(VK_XBUTTON2)) flags |= MK_XBUTTON2;
    if (down(VK_SHIFT)) flags |= MK_SHIFT;
    if (down(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

void CSdlWindowSystem::translate(const SDL_Event& event)
{
    uint32_t time = event.common.timestamp;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!offerKeyToInputMethod(event))
            translateKey(event);
        break;
    case SDL_MOUSEMOTION: {
        HWND window = windowOf(event.motion.windowID);
        setCursor(window, POINT { event.motion.x, event.motion.y });
        if (window)
            queue(window, WM_MOUSEMOVE, mouseKeyFlags(), MAKELPARAM(event.motion.x, event.motion.y), time);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        int key = mouseButtonKey(event.button.button);
        HWND window = windowOf(event.button.windowID);
        if (!key)
            break;
        setKeyDown(key, down);
        setCursor(window, POINT { event.button.x, event.button.y });
        if (!window)
            break;
        static const UINT downMessages[] = { 0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, 0, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN };
        UINT message = downMessages[key] + (down ? 0 : 1);
        WPARAM wParam = mouseKeyFlags();
        if (key == VK_XBUTTON1 || key == VK_XBUTTON2)
            wParam |= static_cast<WPARAM>(key == VK_XBUTTON1 ? 1 : 2) << 16;
        queue(window, message, wParam, MAKELPARAM(event.button.x, event.button.y), time);
        break;
    }
    case SDL_MOUSEWHEEL: {
        HWND window = windowOf(event.wheel.windowID);
        int notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        if (!window || notches == 0)
            break;
        // One message carries every notch of the event, as a multiple of WHEEL_DELTA that fits the word.
        int delta = std::clamp(notches, -273, 273) * WHEEL_DELTA;
        POINT screen;
        if (!getCursorPos(screen))
            screen = POINT {};
        queue(window, WM_MOUSEWHEEL, mouseKeyFlags() | (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16),
              MAKELPARAM(screen.x, screen.y), time);
        break;
    }
    case SDL_WINDOWEVENT:
        translateWindowEvent(event);
        break;
    case SDL_DISPLAYEVENT: {
        SIZE screen = getScreenSize();
        for (HWND window : getWindows())
            if (!getParent(window))
                queue(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(screen.cx, screen.cy), time);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        translateFinger(event);
        break;
    case SDL_TEXTEDITING:
        translateText(event);
        break;
    case SDL_TEXTINPUT:
        // The end of a composition commits its text as the input method's result; text typed
        // without one arrives as characters.
        if (keyTakenByInputMethod)
            keyTakenByInputMethod = false;
        else if (composing)
            translateText(event);
        else
            translateTextInput(event);
        break;
    case SDL_QUIT:
        endSession(time);
        break;
    default:
        if (userEventType && event.type == userEventType) {
            if (event.user.data1 == &endingMessagesPosted)
                --endingMessagesPosted;
            MSG message;
            {
                std::lock_guard<std::mutex> lock(postedMutex);
                auto found = posted.find(static_cast<uint32_t>(event.user.code));
                if (found == posted.end())
                    break;
                message = found->second;
                posted.erase(found);
            }
            // A message posted to a window that has gone since is dropped, as the system would.
            if (!message.hwnd || isWindow(message.hwnd))
                waiting.push_back(message);
        }
        break;
    }
}

void CSdlWindowSystem::translateKey(const SDL_Event& event)
{
    bool down = event.type == SDL_KEYDOWN;
    int key = virtualKeyFromSdl(event.key.keysym.sym, event.key.keysym.scancode);
    if (!key)
        return;
    setKeyDown(key, down);
    HWND window = windowOf(event.key.windowID);
    if (!window)
        return;
    // Key messages go to the window with the focus, which may be a virtual child of this one.
    HWND target = getFocus();
    if (!target || (target != window && getParent(target) != window))
        target = window;
    int messageKey = neutralKey(key);
    bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || messageKey == VK_MENU;
    bool system = alt || messageKey == VK_F10;
    LPARAM lParam = 1;
    if (isExtendedSdlKey(event.key.keysym.sym))
        lParam |= KF_EXTENDED_BIT;
    if (alt && messageKey != VK_MENU)
        lParam |= KF_ALTDOWN_BIT;
    if (!down || event.key.repeat)
        lParam |= KF_REPEAT_BIT;
    if (!down)
        lParam |= KF_UP_BIT;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    uint32_t time = event.common.timestamp;
    queue(target, message, static_cast<WPARAM>(messageKey), lParam, time);
    // The control characters the engine's text fields and dialogs act on; text comes from the IME.
    if (down && !alt
        && (messageKey == VK_BACK || messageKey == VK_TAB || messageKey == VK_RETURN || messageKey == VK_ESCAPE))
        queue(target, WM_CHAR, static_cast<WPARAM>(messageKey), lParam, time);
}

void CSdlWindowSystem::translateTextInput(const SDL_Event& event)
{
    HWND window = windowOf(event.text.windowID);
    if (!window)
        return;
    HWND target = getFocus();
    if (!target || (target != window && getParent(target) != window))
        target = window;
    // UTF-8 from SDL, one WM_CHAR per UTF-16 unit as the system's text messages carry it; bytes that
    // are no UTF-8 are dropped.
    const unsigned char* text = reinterpret_cast<const unsigned char*>(event.text.text);
    const size_t size = SDL_strlen(event.text.text);
    for (size_t i = 0; i < size;) {
        unsigned char lead = text[i];
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > size) {
            ++i;
            continue;
        }
        uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            if ((text[i + static_cast<size_t>(k)] & 0xC0) != 0x80)
                valid = false;
            code = (code << 6) | (text[i + static_cast<size_t>(k)] & 0x3Fu);
        }
        i += valid ? static_cast<size_t>(length) : 1;
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            continue;
        if (code >= 0x10000) {
            code -= 0x10000;
            queue(target, WM_CHAR, 0xD800 + (code >> 10), 1, event.common.timestamp);
            queue(target, WM_CHAR, 0xDC00 + (code & 0x3FF), 1, event.common.timestamp);
        } else {
            queue(target, WM_CHAR, code, 1, event.common.timestamp);
        }
    }
}

void CSdlWindowSystem::translateWindowEvent(const SDL_Event& event)
{
    HWND window = findByNativeId(event.window.windowID);
    WindowHandle* record = find(window);
    if (!record)
        return;
    uint32_t time = event.common.timestamp;
    SDL_Window* native = sdlWindow(record);
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        queue(window, WM_SYSCOMMAND, SC_CLOSE, 0, time);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (record->iconic)
            break;
        int width = event.window.data1;
        int height = event.window.data2;
        RECT client;
        getClientRect(window, client);
        Uint32 flags = native ? SDL_GetWindowFlags(native) : 0;
        bool zoomed = (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0;
        if (width == client.right && height == client.bottom) {
            queue(window, WM_SIZE, zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(width, height), time);
            break;
        }
        RECT proposed = record->rect;
        proposed.right = proposed.left + width;
        proposed.bottom = proposed.top + height;
        if (zoomed) {
            record->rect = proposed;
            queue(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(width, height), time);
            break;
        }
        // SDL reports only the new size, so the dragged edges are taken to be the right and bottom ones.
        WPARAM edge = width != client.right && height != client.bottom ? WMSZ_BOTTOMRIGHT
            : width != client.right                                    ? WMSZ_RIGHT
                                                                       : WMSZ_BOTTOM;
        sizing.emplace_back(window, proposed);
        queue(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&sizing.back().second), time);
        break;
    }
    case SDL_WINDOWEVENT_MOVED: {
        int w = record->rect.right - record->rect.left;
        int h = record->rect.bottom - record->rect.top;
        record->rect = RECT { event.window.data1, event.window.data2, event.window.data1 + w, event.window.data2 + h };
        queue(window, WM_MOVE, 0, MAKELPARAM(event.window.data1, event.window.data2), time);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        record->iconic = true;
        queue(window, WM_SIZE, SIZE_MINIMIZED, 0, time);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED: {
        // The maximise button is a caption button the engine may turn into full screen.
        queue(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0, time);
        RECT client;
        getClientRect(window, client);
        queue(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(client.right, client.bottom), time);
        break;
    }
    case SDL_WINDOWEVENT_RESTORED: {
        record->iconic = false;
        RECT client;
        getClientRect(window, client);
        queue(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), time);
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        queue(window, WM_PAINT, 0, 0, time);
        break;
    case SDL_WINDOWEVENT_SHOWN:
        record->visible = true;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        record->visible = false;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        setForeground(window);
        queue(window, WM_ACTIVATE, WA_ACTIVE, 0, time);
        queue(window, WM_SETFOCUS, 0, 0, time);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (getForegroundWindow() == window)
            setForeground(nullptr);
        // Keys released while another window has the keyboard never reach us: forget them all.
        releaseAllKeys();
        queue(window, WM_ACTIVATE, WA_INACTIVE, 0, time);
        queue(window, WM_KILLFOCUS, 0, 0, time);
        break;
    case SDL_WINDOWEVENT_ENTER: {
        POINT client {};
        if (native) {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            client = POINT { x, y };
        }
        setCursor(window, client);
        break;
    }
    case SDL_WINDOWEVENT_LEAVE:
        setCursor(nullptr, POINT {});
        queue(window, WM_MOUSELEAVE, 0, 0, time);
        break;
    default:
        break;
    }
}

void CSdlWindowSystem::translateFinger(const SDL_Event& event)
{
    HWND window = windowOf(event.tfinger.windowID);
    if (!window)
        return;
    auto id = std::make_pair(static_cast<int64_t>(event.tfinger.touchId), static_cast<int64_t>(event.tfinger.fingerId));
    DWORD flags;
    DWORD fingerId;
    if (event.type == SDL_FINGERDOWN) {
        flags = TOUCHEVENTF_DOWN;
        fingerId = fingers[id] = nextFinger++;
    } else {
        auto found = fingers.find(id);
        if (found == fingers.end())
            return;
        fingerId = found->second;
        flags = event.type == SDL_FINGERUP ? TOUCHEVENTF_UP : TOUCHEVENTF_MOVE;
        if (event.type == SDL_FINGERUP)
            fingers.erase(found);
    }
    // SDL gives the finger as a fraction of the window; WM_TOUCH carries hundredths of a screen pixel.
    RECT client;
    getClientRect(window, client);
    POINT point { static_cast<int32_t>(event.tfinger.x * static_cast<float>(client.right)),
                  static_cast<int32_t>(event.tfinger.y * static_cast<float>(client.bottom)) };
    clientToScreen(window, point);
    TOUCHINPUT input;
    input.x = point.x * 100;
    input.y = point.y * 100;
    input.dwID = fingerId;
    input.dwFlags = flags;
    input.dwTime = event.common.timestamp;
    LPARAM handle = storeTouchInputs({ input });
    queue(window, WM_TOUCH, 1, handle, event.common.timestamp);
}

namespace {

IWindowSystem* installed = nullptr;

} // namespace

IWindowSystem& currentWindowSystem()
{
    if (installed)
        return *installed;
    static std::unique_ptr<CSdlWindowSystem> sdl = std::make_unique<CSdlWindowSystem>();
    return *sdl;
}

void setWindowSystem(IWindowSystem* system)
{
    installed = system;
}

void setGlWindows(bool capable)
{
    glWindows = capable;
}

} // namespace quorvel


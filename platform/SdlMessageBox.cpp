// The default message-box sink on SDL: the program's own drawn box (MessageBoxView.h) and the error
// stream in every case. The library's own box is not used: on X11 it forks the threaded program and
// runs the display library and the allocator in the child (which may find their locks held by
// another thread and die), waits for that child where no end request is heard, and needs core X
// fonts that many systems lack. The drawn box's face is opened ahead (prepareMessageBoxes), so that
// it still shows where memory has run short.
#include "platform/MessageBox.h"

#include "platform/AddressSpaceRoom.h"
#include "platform/EndRequest.h"
#include "platform/MessageBoxView.h"
#include "platform/QuitPending.h"
#include "platform/SdlWindowSystem.h"
#include "platform/SystemFontFace.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

std::mutex sinkMutex;
MessageBoxSink installedSink;

// The box's face: the proportional Japanese UI family, which the font catalog maps to an installed one.
const char* const BOX_FONT_FAMILY = "MS UI Gothic";
const int BOX_FONT_HEIGHT = 16;
// How often an open box looks whether the program is asked to end.
const int END_LOOK_MS = 50;

// Drivers without a screen cannot show a box; neither can a process with no display at all.
bool canShowBoxes()
{
    if (isDisplayLost())
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver)
        return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (wanted && (std::strcmp(wanted, "offscreen") == 0 || std::strcmp(wanted, "dummy") == 0))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Events the box's loop takes off the queue that still belong to the program: everything but
// input (window states, posted messages, a request to quit), queued again when the box closes.
// Keys, the mouse and touches are the box's while it is open, as a modal box takes the input.
bool keepForTheProgram(const SDL_Event& event, Uint32 boxWindow)
{
    if (event.type == SDL_WINDOWEVENT)
        return event.window.windowID != boxWindow;
    const bool input = (event.type >= SDL_KEYDOWN && event.type < SDL_JOYAXISMOTION)
        || (event.type >= SDL_FINGERDOWN && event.type <= SDL_MULTIGESTURE);
    return !input;
}

// The box's face, opened once and kept: reading the font configuration needs room in the address
// space that a program near its limit (a save that failed for want of memory) no longer has, while
// drawing with an open face needs little. The configuration read for it stays for the game's text
// (CSystemFontCatalog::shared). One box at a time takes it.
std::mutex faceMutex;
std::unique_ptr<CSystemFontFace> boxFace;

// The box's face, opened now when not yet (a configuration that could not be read is read again at
// the next box, which may find room); null when there is none. Under faceMutex.
CSystemFontFace* openBoxFace()
{
    if (!boxFace) {
        std::shared_ptr<CSystemFontCatalog> catalog = CSystemFontCatalog::shared();
        if (catalog)
            boxFace = catalog->openFace(BOX_FONT_FAMILY, BOX_FONT_HEIGHT, false, false);
    }
    return boxFace.get();
}

// Shows the box drawn by CMessageBoxView in a window of its own until a button, Enter, Escape or
// the window's close answers it. False when it cannot be shown (no memory, no window).
bool showBoxWindow(CSystemFontFace& face, HWND owner, const std::string& text, const std::string& caption, UINT type,
                   int& answer)
{
    std::optional<CMessageBoxView> view;
    std::vector<uint32_t> pixels;
    try {
        view.emplace(face, text, caption, type);
        pixels.resize(static_cast<size_t>(view->getWidth()) * static_cast<size_t>(view->getHeight()));
        view->paint(pixels.data(), view->getWidth());
    } catch (const std::bad_alloc&) {
        return false;
    }

    // The picture is a plain copy into the window's surface: left to itself SDL would load the whole
    // GL driver for that, which a box shown when memory has run short cannot afford.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          view->getWidth(), view->getHeight(), SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), view->getWidth(), view->getHeight(), 32,
                                                              view->getWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!window || !picture) {
        if (picture)
            SDL_FreeSurface(picture);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (auto* sdl = owner ? dynamic_cast<CSdlWindowSystem*>(&currentWindowSystem()) : nullptr)
        if (auto* parent = static_cast<SDL_Window*>(sdl->getNativeWindow(owner)))
            SDL_SetWindowModalFor(window, parent);
    SDL_RaiseWindow(window);
    auto present = [&] {
        SDL_Surface* target = SDL_GetWindowSurface(window);
        return target && SDL_BlitSurface(picture, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(window) == 0;
    };
    // A window without the memory for its picture would wait black for an answer to nothing.
    if (!present()) {
        SDL_FreeSurface(picture);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }

    const Uint32 id = SDL_GetWindowID(window);
    std::vector<SDL_Event> kept;
    int pressed = 0;
    answer = 0;
    while (answer == 0) {
        // The system's request to end answers the box as its close does; the player who closed the
        // game is there to read it. A signal wakes SDL's wait only for it to wait on, so the wait is
        // taken in short slices.
        if (isEndForced()) {
            answer = view->answerForEscape();
            break;
        }
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, END_LOOK_MS))
            continue;
        if (keepForTheProgram(event, id)) {
            kept.push_back(event);
            if (event.type == SDL_QUIT)
                answer = view->answerForEscape();
            continue;
        }
        switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                answer = view->answerForEscape();
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN)
                present();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT)
                pressed = view->answerAt(event.button.x, event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            // A click answers only where the press began, as buttons do.
            if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT && pressed != 0
                && view->answerAt(event.button.x, event.button.y) == pressed)
                answer = pressed;
            pressed = 0;
            break;
        case SDL_KEYDOWN:
            if (event.key.windowID != id)
                break;
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER
                || event.key.keysym.sym == SDLK_SPACE)
                answer = view->answerForEnter();
            else if (event.key.keysym.sym == SDLK_ESCAPE)
                answer = view->answerForEscape();
            break;
        default:
            break;
        }
    }
    SDL_FreeSurface(picture);
    SDL_DestroyWindow(window);
    for (SDL_Event& event : kept)
        SDL_PushEvent(&event);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool showDrawnBox(HWND owner, const std::string& text, const std::string& caption, UINT type, int& answer)
{
    std::lock_guard lock(faceMutex);
    CSystemFontFace* face = openBoxFace();
    return face && showBoxWindow(*face, owner, text, caption, type, answer);
}

int defaultSink(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    // Every box is written out as well: a box shown on a screen nobody watches, or closed, still
    // leaves its text where the run's output goes.
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    int answer = defaultMessageBoxAnswer(type);
    if (canShowBoxes()) {
        int shown = 0;
        if (showDrawnBox(owner, text, caption, type, shown)) {
            answer = shown;
            // The game window's close, kept while the box was open, ends the program now that it is
            // answered, unless the game takes it: the caller, a tag, must not go on to the next one.
            isQuitPending();
        }
    }
    return answer;
}

} // namespace

int defaultMessageBoxAnswer(UINT type)
{
    const std::vector<CMessageBoxButtonKind> buttons = messageBoxButtonsOf(type);
    size_t index = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    return buttons[index < buttons.size() ? index : 0].answer;
}

void prepareMessageBoxes()
{
    if (!canShowBoxes())
        return;
    // The face is what the room held back for failures is kept for: the room makes way while the
    // font configuration is read, which near the limit it alone would keep from fitting.
    const bool roomWasHeld = releaseRoomForFailures();
    {
        std::lock_guard lock(faceMutex);
        openBoxFace();
    }
    if (roomWasHeld)
        holdRoomForFailures();
}

int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = installedSink;
    }
    // A box tells of a failure, often of memory that ran out: it gets the room held back for that,
    // and the room is held again once it closes, where it can be had.
    const bool roomWasHeld = releaseRoomForFailures();
    const int answer = sink ? sink(owner, text, caption, type) : defaultSink(owner, text, caption, type);
    if (roomWasHeld)
        holdRoomForFailures();
    return answer;
}

void setMessageBoxSink(MessageBoxSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    installedSink = std::move(sink);
}

} // namespace quorvel

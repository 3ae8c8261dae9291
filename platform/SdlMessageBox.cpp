// The default message-box sink on SDL: the program's own drawn box (MessageBoxView.h), the
// library's box when that cannot be shown, and the error stream in every case.
#include "platform/MessageBox.h"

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

// Shows the box drawn by CMessageBoxView in a window of its own until a button, Enter, Escape or
// the window's close answers it. False when it cannot be shown (no font, no window).
bool showDrawnBox(HWND owner, const std::string& text, const std::string& caption, UINT type, int& answer)
{
    std::shared_ptr<CSystemFontCatalog> catalog = CSystemFontCatalog::create();
    std::unique_ptr<CSystemFontFace> face = catalog ? catalog->openFace(BOX_FONT_FAMILY, BOX_FONT_HEIGHT, false, false)
                                                    : nullptr;
    if (!face)
        return false;
    CMessageBoxView view(*face, text, caption, type);
    std::vector<uint32_t> pixels(static_cast<size_t>(view.getWidth()) * static_cast<size_t>(view.getHeight()));
    view.paint(pixels.data(), view.getWidth());

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          view.getWidth(), view.getHeight(), SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), view.getWidth(), view.getHeight(), 32,
                                                              view.getWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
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
        if (SDL_Surface* target = SDL_GetWindowSurface(window)) {
            SDL_BlitSurface(picture, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window);
        }
    };
    present();

    const Uint32 id = SDL_GetWindowID(window);
    std::vector<SDL_Event> kept;
    int pressed = 0;
    answer = 0;
    while (answer == 0) {
        // The system's request to end answers the box as its close does; the player who closed the
        // game is there to read it. A signal wakes SDL's wait only for it to wait on, so the wait is
        // taken in short slices.
        if (isEndForced()) {
            answer = view.answerForEscape();
            break;
        }
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, END_LOOK_MS))
            continue;
        if (keepForTheProgram(event, id)) {
            kept.push_back(event);
            if (event.type == SDL_QUIT)
                answer = view.answerForEscape();
            continue;
        }
        switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                answer = view.answerForEscape();
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN)
                present();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT)
                pressed = view.answerAt(event.button.x, event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            // A click answers only where the press began, as buttons do.
            if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT && pressed != 0
                && view.answerAt(event.button.x, event.button.y) == pressed)
                answer = pressed;
            pressed = 0;
            break;
        case SDL_KEYDOWN:
            if (event.key.windowID != id)
                break;
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER
                || event.key.keysym.sym == SDLK_SPACE)
                answer = view.answerForEnter();
            else if (event.key.keysym.sym == SDLK_ESCAPE)
                answer = view.answerForEscape();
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

// The box the windowing library draws, for when the program cannot draw its own.
bool showLibraryBox(HWND owner, const std::string& text, const std::string& caption, UINT type, int& answer)
{
    const std::vector<CMessageBoxButtonKind> buttons = messageBoxButtonsOf(type);
    const int fallback = defaultMessageBoxAnswer(type);
    std::vector<SDL_MessageBoxButtonData> data;
    for (const CMessageBoxButtonKind& button : buttons) {
        Uint32 flags = 0;
        if (button.answer == fallback)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (button.answer == IDCANCEL || (buttons.size() == 2 && button.answer == IDNO))
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back(SDL_MessageBoxButtonData { flags, button.answer, button.label });
    }
    Uint32 icon = (type & 0xF0) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
        : (type & 0xF0) == MB_ICONWARNING       ? SDL_MESSAGEBOX_WARNING
                                                : SDL_MESSAGEBOX_INFORMATION;
    SDL_Window* parent = nullptr;
    if (auto* sdl = owner ? dynamic_cast<CSdlWindowSystem*>(&currentWindowSystem()) : nullptr)
        parent = static_cast<SDL_Window*>(sdl->getNativeWindow(owner));
    SDL_MessageBoxData box { icon, parent, caption.c_str(), text.c_str(), static_cast<int>(data.size()), data.data(),
                             nullptr };
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0)
        return false;
    answer = pressed < 0 ? (buttons.size() > 1 ? IDCANCEL : IDOK) : pressed;
    return true;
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
        if (showDrawnBox(owner, text, caption, type, shown) || showLibraryBox(owner, text, caption, type, shown)) {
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

int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = installedSink;
    }
    return sink ? sink(owner, text, caption, type) : defaultSink(owner, text, caption, type);
}

void setMessageBoxSink(MessageBoxSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    installedSink = std::move(sink);
}

} // namespace quorvel

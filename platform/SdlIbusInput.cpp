// The input method framework spoken to directly. SDL's own client of it declares no candidate
// list, so the framework would show its candidates in a window of its own; this one declares the
// list and hands the candidates to the engine, which draws them. SDL's client is kept from starting
// (its address is made unreachable while SDL starts), so every key reaches one context only: while
// text input is on, each key is offered to the framework first, and a key it takes makes no key
// message and no typed text.
#include "platform/ComposeCacheScope.h"
#include "platform/IbusInputContext.h"
#include "platform/ImeText.h"
#include "platform/ScopedVariable.h"
#include "platform/SdlWindowSystem.h"
#include "platform/SessionBusScope.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace quorvel {

namespace {

// An address nothing can listen on: no file can be made under /proc.
const char* const UNREACHABLE_ADDRESS = "unix:path=/proc/quorvel-no-input-method";

// The X key symbol of an SDL key: printable keys are their character (upper case with Shift),
// the editing and moving keys have symbols of their own; 0 for keys an input method never needs.
uint32_t keySymbol(const SDL_Keysym& key)
{
    const SDL_Keycode code = key.sym;
    if (code >= 0x20 && code < 0x7F) {
        if (code >= 'a' && code <= 'z' && ((key.mod & KMOD_SHIFT) != 0) != ((key.mod & KMOD_CAPS) != 0))
            return static_cast<uint32_t>(code - 'a' + 'A');
        return static_cast<uint32_t>(code);
    }
    switch (code) {
    case SDLK_BACKSPACE: return 0xff08;
    case SDLK_TAB: return 0xff09;
    case SDLK_RETURN: return 0xff0d;
    case SDLK_ESCAPE: return 0xff1b;
    case SDLK_HOME: return 0xff50;
    case SDLK_LEFT: return 0xff51;
    case SDLK_UP: return 0xff52;
    case SDLK_RIGHT: return 0xff53;
    case SDLK_DOWN: return 0xff54;
    case SDLK_PAGEUP: return 0xff55;
    case SDLK_PAGEDOWN: return 0xff56;
    case SDLK_END: return 0xff57;
    case SDLK_KP_ENTER: return 0xff8d;
    case SDLK_DELETE: return 0xffff;
    case SDLK_LSHIFT: return 0xffe1;
    case SDLK_RSHIFT: return 0xffe2;
    case SDLK_LCTRL: return 0xffe3;
    case SDLK_RCTRL: return 0xffe4;
    case SDLK_LALT: return 0xffe9;
    case SDLK_RALT: return 0xffea;
    default: return 0;
    }
}

uint32_t keyState(const SDL_Keysym& key, bool released)
{
    uint32_t state = 0;
    if (key.mod & KMOD_SHIFT)
        state |= CIbusInputContext::STATE_SHIFT;
    if (key.mod & KMOD_CAPS)
        state |= CIbusInputContext::STATE_LOCK;
    if (key.mod & KMOD_CTRL)
        state |= CIbusInputContext::STATE_CONTROL;
    if (key.mod & KMOD_ALT)
        state |= CIbusInputContext::STATE_ALT;
    if (released)
        state |= CIbusInputContext::STATE_RELEASE;
    return state;
}

} // namespace

void CSdlWindowSystem::startSdl()
{
    // Another framework chosen for SDL (Fcitx) keeps SDL's own client.
    const char* module = std::getenv("SDL_IM_MODULE");
    const char* modifiers = std::getenv("XMODIFIERS");
    const bool otherFramework = (module && *module && std::string(module) != "ibus")
        || (!(module && *module) && modifiers && std::string(modifiers).find("@im=fcitx") != std::string::npos);
    // Keys reach the context from X11 events only; another video driver keeps SDL's own client.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    const bool x11 = display && *display && (!driver || !*driver || std::string(driver) == "x11");
    const std::string address = otherFramework || !x11 ? std::string() : CIbusInputContext::findAddress(display);
    if (!address.empty()) {
        inputMethod = CIbusInputContext::connect(address, [](const std::string& line) {
            std::fprintf(stderr, "quorvel: %s\n", line.c_str());
        });
    }
    // SDL's video start-up opens an X input method, whose compose table libX11 keeps in a cache,
    // and asks libdbus for the session bus, which must not fork the program for nothing.
    if (!inputMethod) {
        CComposeCacheScope composeCache;
        CSessionBusScope sessionBus;
        ready = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
        return;
    }
    {
        CComposeCacheScope composeCache;
        CSessionBusScope sessionBus;
        // Neither SDL's client nor the X input method protocol may reach the framework.
        CScopedVariable ibus("IBUS_ADDRESS", UNREACHABLE_ADDRESS);
        CScopedVariable xim("XMODIFIERS", "@im=none");
        ready = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    inputMethod->onPreedit = [this](const std::string& text) {
        if (HWND target = inputMethodTarget())
            composeText(target, text, SDL_GetTicks());
    };
    inputMethod->onCommit = [this](const std::string& text) {
        if (HWND target = inputMethodTarget(); target && !text.empty())
            commitText(target, text, SDL_GetTicks());
    };
    inputMethod->onCandidates = [this](const std::vector<std::string>& candidates, int selection) {
        pendingCandidates = candidates;
        pendingSelection = selection;
        candidatesChanged = true;
    };
}

void CSdlWindowSystem::showCandidates()
{
    // The table is told after the composition it belongs to, as a system input method does: a
    // composition that starts clears the candidates of the one before.
    if (!candidatesChanged)
        return;
    candidatesChanged = false;
    setImeCandidates(pendingCandidates, pendingSelection);
    HWND target = inputMethodTarget();
    if (!target)
        return;
    if (!pendingCandidates.empty()) {
        queue(target, WM_IME_NOTIFY, candidatesShown ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE, 0, SDL_GetTicks());
        candidatesShown = true;
    } else if (candidatesShown) {
        queue(target, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 0, SDL_GetTicks());
        candidatesShown = false;
    }
}

HWND CSdlWindowSystem::inputMethodTarget() const
{
    if (!textInputWindow || !isWindow(textInputWindow))
        return nullptr;
    HWND focus = getFocus();
    return focus && (focus == textInputWindow || getParent(focus) == textInputWindow) ? focus : textInputWindow;
}

void CSdlWindowSystem::focusInputMethod(HWND window)
{
    if (!inputMethod)
        return;
    const bool focused = textInputWindow != nullptr;
    if (focused && !window) {
        // A composition left open when the entry ends is over, and its candidates with it.
        if (HWND target = inputMethodTarget())
            composeText(target, std::string(), SDL_GetTicks());
        pendingCandidates.clear();
        pendingSelection = -1;
        candidatesChanged = true;
        showCandidates();
    }
    textInputWindow = window;
    if (focused != (window != nullptr))
        inputMethod->focus(window != nullptr);
}

bool CSdlWindowSystem::offerKeyToInputMethod(const SDL_Event& event)
{
    const bool down = event.type == SDL_KEYDOWN;
    if (down)
        keyTakenByInputMethod = false;
    if (!inputMethod || !textInputWindow || !SDL_IsTextInputActive())
        return false;
    const uint32_t symbol = keySymbol(event.key.keysym);
    if (symbol == 0 || !inputMethod->processKey(symbol, keyState(event.key.keysym, !down)))
        return false;
    // What the framework sent while it handled the key comes before anything after the key.
    pumpInputMethod();
    // A release always reaches the key table, which may hold the press of a key the framework
    // did not take.
    if (!down)
        return false;
    keyTakenByInputMethod = true;
    return true;
}

void CSdlWindowSystem::pumpInputMethod()
{
    if (!inputMethod)
        return;
    inputMethod->pump();
    showCandidates();
}

} // namespace quorvel

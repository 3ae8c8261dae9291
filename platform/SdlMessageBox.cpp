// The default message-box sink on SDL.
#include "platform/MessageBox.h"

#include "platform/SdlWindowSystem.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace quorvel {

namespace {

std::mutex sinkMutex;
MessageBoxSink installedSink;

struct CButton {
    int answer;
    const char* label;
};

std::vector<CButton> buttonsOf(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL: return { { IDOK, "OK" }, { IDCANCEL, "Cancel" } };
    case MB_YESNOCANCEL: return { { IDYES, "Yes" }, { IDNO, "No" }, { IDCANCEL, "Cancel" } };
    case MB_YESNO: return { { IDYES, "Yes" }, { IDNO, "No" } };
    default: return { { IDOK, "OK" } };
    }
}

// Drivers without a screen cannot show a box; neither can a process with no display at all.
bool canShowBoxes()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver)
        return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (wanted && (std::strcmp(wanted, "offscreen") == 0 || std::strcmp(wanted, "dummy") == 0))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

int defaultSink(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    int fallback = defaultMessageBoxAnswer(type);
    if (canShowBoxes()) {
        std::vector<CButton> buttons = buttonsOf(type);
        std::vector<SDL_MessageBoxButtonData> data;
        for (const CButton& button : buttons) {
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
        if (SDL_ShowMessageBox(&box, &pressed) == 0)
            return pressed < 0 ? (buttons.size() > 1 ? IDCANCEL : IDOK) : pressed;
    }
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return fallback;
}

} // namespace

int defaultMessageBoxAnswer(UINT type)
{
    std::vector<CButton> buttons = buttonsOf(type);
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

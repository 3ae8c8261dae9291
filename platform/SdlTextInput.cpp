// SDL's text events as the IME messages of the window with the focus: an editing event with text
// starts or changes a composition, one without text ends it, and a text-input event during a
// composition commits its text as the result (text typed without one becomes WM_CHAR characters).
#include "platform/ImeText.h"
#include "platform/SdlWindowSystem.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <string>

namespace quorvel {

void CSdlWindowSystem::translateText(const SDL_Event& event)
{
    const bool editing = event.type == SDL_TEXTEDITING;
    HWND window = windowOf(editing ? event.edit.windowID : event.text.windowID);
    if (!window)
        return;
    HWND target = getFocus();
    if (!target || (target != window && getParent(target) != window))
        target = window;
    const uint32_t time = event.common.timestamp;
    // SDL's buffers are fixed arrays: the text ends at the first zero or at the array's end.
    const char* raw = editing ? event.edit.text : event.text.text;
    const std::string text(raw, strnlen(raw, editing ? sizeof(event.edit.text) : sizeof(event.text.text)));
    if (editing)
        composeText(target, text, time);
    else if (!text.empty())
        commitText(target, text, time);
}

void CSdlWindowSystem::composeText(HWND target, const std::string& text, uint32_t time)
{
    if (text.empty()) {
        if (composing) {
            composing = false;
            queue(target, WM_IME_ENDCOMPOSITION, 0, 0, time);
        }
        return;
    }
    if (!composing) {
        composing = true;
        queue(target, WM_IME_STARTCOMPOSITION, 0, 0, time);
    }
    queue(target, WM_IME_COMPOSITION, storeImeString(text), GCS_COMPSTR, time);
}

void CSdlWindowSystem::commitText(HWND target, const std::string& text, uint32_t time)
{
    queue(target, WM_IME_COMPOSITION, storeImeString(text), GCS_RESULTSTR, time);
    if (composing) {
        composing = false;
        queue(target, WM_IME_ENDCOMPOSITION, 0, 0, time);
    }
}

} // namespace quorvel

/*
 * Runs a text entry through a child window of the game's main window: the child takes the keyboard
 * focus, and an optional view does the drawing. The first successful show creates the window,
 * later ones move it. A message hook passes its messages to handleMessage, which updates the typed
 * text or the composition and has the view show the result. The callbacks run inside that handler
 * and may destroy the field, so after one returns, members may be used only once the shared alive
 * flag has been checked.
 */
#include "ui/TextField.h"

#include "core/Charset.h"
#include "core/Time.h"
#include "platform/ImeText.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

#include <cstdio>

namespace quorvel {

CTextField::CTextField(std::shared_ptr<IView> view_)
    : view(std::move(view_))
{
}

// The flag is cleared first, so a handler still waiting for a callback to return learns that the
// field is gone.
CTextField::~CTextField()
{
    *alive = false;
    if (host) {
        IWindowSystem& system = currentWindowSystem();
        const HWND parent = host->getParent();
        if (parent) {
            system.setTextInputArea(parent, nullptr);
            // The focus goes back to the game only if the field holds it, so it is not taken from
            // another window.
            if (system.getFocus() == host->getHwnd())
                system.setFocus(parent);
        }
        // The hook captures this, so it has to go before the window is released.
        host->removeMessageHooks(this);
        host.reset();
        if (view)
            view->hide();
    }
    onChange = nullptr;
    onEnter = nullptr;
}

HWND CTextField::getHwnd() const
{
    return host ? host->getHwnd() : nullptr;
}

// Returns true on failure and false on success. The new bounds are stored even when no window can
// be made.
bool CTextField::show(int x_, int y_, int width_, int height_, const std::string& utf8Text)
{
    x = x_;
    y = y_;
    width = width_;
    height = height_;
    IWindowSystem& system = currentWindowSystem();
    if (!host) {
        CWindow* game = CWindow::getMainWindow();
        if (!game || !game->getHwnd())
            return true;
        auto made = std::make_shared<CWindow>();
        // Hooked before creation, so messages may arrive while host is still null; handleMessage
        // lets those pass.
        made->addMessageHook(this, [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
            return handleMessage(window, message, wParam, lParam, result);
        });
        char className[64];
        // The object's address in the name keeps the classes of fields alive at the same time
        // apart.
        std::snprintf(className, sizeof className, "QuorvelTextField#%p", static_cast<void*>(this));
        if (made->create(x, y, width, height, nullptr, className, "", WS_CHILD, SW_SHOW, game->getHwnd()))
            return true;
        // Assigned only after creation succeeded, so a failed show leaves no host and the next
        // call tries again.
        host = std::move(made);
        creationTime = getMilliseconds();
        system.setFocus(host->getHwnd());
    } else {
        system.setWindowPos(host->getHwnd(), nullptr, x, y, width, height, SWP_NOZORDER);
    }
    // An empty argument keeps what was typed before, so it cannot be used to clear the field.
    if (!utf8Text.empty())
        typed.text = utf8ToUtf16(utf8Text);
    // Comes after the focus and the bounds are set, as it reads both.
    updateTextInput();
    if (view)
        view->show(*this);
    return false;
}

std::string CTextField::getText() const
{
    return host ? utf16ToUtf8(typed.text) : std::string();
}

void CTextField::updateTextInput()
{
    IWindowSystem& system = currentWindowSystem();
    const HWND parent = host ? host->getParent() : nullptr;
    if (!parent)
        return;
    if (system.getFocus() == host->getHwnd()) {
        const RECT area { x, y, x + width, y + height };
        system.setTextInputArea(parent, &area);
    } else {
        system.setTextInputArea(parent, nullptr);
    }
}

void CTextField::typeCharacter(char16_t unit)
{
    typed.type(unit);
}

bool CTextField::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // True lets the message go on to the window's default handling, false ends it here.
    if (!host || window != host->getHwnd())
        return true;
    result = 0;
    if (message == WM_CHAR) {
        // This copy of the pointer keeps the flag itself alive after the field is destroyed.
        std::shared_ptr<bool> living = alive;
        // The callback sees the text from before the character: the Enter key's own call is the
        // one with the whole entry, just before the enter callback.
        if (onChange) {
            // Called through a copy, because the callback may replace onChange or destroy the
            // field, which clears it, while it is still running.
            ChangeCallback callback = onChange;
            callback(utf16ToUtf8(typed.text));
            if (!*living)
                return false;
        }
        if (wParam == VK_RETURN) {
            // An Enter that comes too soon after the window was created does not fire the
            // callback, but is still consumed and never typed. Nothing touches the field after the
            // call, so no check of the flag is needed.
            if (getMilliseconds() - creationTime > ENTER_GUARD_MILLISECONDS && onEnter) {
                EnterCallback callback = onEnter;
                callback();
            }
            return false;
        }
        typeCharacter(static_cast<char16_t>(wParam));
        if (view)
            view->show(*this);
        return false;
    }
    if (message == WM_IME_STARTCOMPOSITION || message == WM_IME_COMPOSITION || message == WM_IME_ENDCOMPOSITION
        || message == WM_IME_NOTIFY) {
        // follow stands first in the condition so that the composition is tracked even without a
        // view.
        if (composition.follow(message, wParam, lParam) && view)
            view->show(*this);
        // A result goes on to the window's default, which types it as characters.
        return true;
    }
    if (message == WM_SYSKEYDOWN) {
        // Alt+F4 closes the game from the field as from the game window.
        if (wParam == VK_F1 + 3)
            if (CWindow* game = CWindow::getMainWindow())
                currentWindowSystem().postMessage(game->getHwnd(), WM_DESTROY, 0, 0);
        // Other Alt combinations end here too and do not reach the default handling.
        return false;
    }
    return true;
}

} // namespace quorvel

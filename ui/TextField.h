// A one-line text field over the game window: a child window of the game window that takes the
// keys while it has the focus, with the system's text input switched on over it meanwhile. It
// reports each change of its text and the Enter key; an IView draws it (CTextFieldOverlay).
#pragma once

#include "platform/ImeComposition.h"
#include "platform/Messages.h"
#include "ui/TypedText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class CWindow;

class CTextField {
public:
    using ChangeCallback = std::function<void(const std::string& utf8Text)>;
    using EnterCallback = std::function<void()>;
    // An Enter this soon after the field was made is the key that asked for the field.
    static constexpr uint32_t ENTER_GUARD_MILLISECONDS = 1000;

    // What shows the field; called after every change of its text or place.
    class IView {
    public:
        virtual ~IView() = default;
        virtual void show(const CTextField& field) = 0;
        virtual void hide() = 0;
    };

    explicit CTextField(std::shared_ptr<IView> view = nullptr);
    virtual ~CTextField();
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;

    // The rectangle is in client pixels of the game window; the first call makes the field and gives
    // it the focus, later ones move it. A non-empty text replaces the field's. True on failure: there
    // is no game window, or the field's window could not be made.
    virtual bool show(int x, int y, int width, int height, const std::string& utf8Text);
    virtual int getX() const { return x; }
    virtual int getY() const { return y; }
    virtual int getWidth() const { return width; }
    virtual int getHeight() const { return height; }
    // "" while there is no field.
    virtual std::string getText() const;
    // What the input method is composing in the field.
    const CImeComposition& getComposition() const { return composition; }
    virtual void setOnChange(ChangeCallback callback) { onChange = std::move(callback); }
    virtual void setOnEnter(EnterCallback callback) { onEnter = std::move(callback); }
    // The hook on the field's window: characters, Backspace, Enter, Alt+F4 and the input method's
    // composition.
    virtual bool handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    HWND getHwnd() const;

private:
    void typeCharacter(char16_t unit);
    void updateTextInput();

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ChangeCallback onChange;
    EnterCallback onEnter;
    uint32_t creationTime = 0;
    CTypedText typed;
    CImeComposition composition;
    std::shared_ptr<CWindow> host;
    std::shared_ptr<IView> view;
    // Cleared by the destructor: a callback that dropped the field ends the message there.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace quorvel

// The engine's dialog: a captioned box over the game with a message or a one-line text field, an OK
// button and optionally a Cancel button. It is a child window of the game window, so the window
// layer routes the keys to it while it has the focus; an IHost lays it out in the game area and
// draws it there (CDialogOverlay). It reports the button and the text once, then closes.
#pragma once

#include "platform/ImeComposition.h"
#include "platform/Window.h"
#include "ui/DialogLayout.h"
#include "ui/ScrollBar.h"
#include "ui/TypedText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CDialog : public CWindow {
public:
    // button 1 is OK (or Enter), 0 Cancel (or Escape); the text is UTF-8.
    using ResultCallback = std::function<void(int button, const std::string& utf8Text)>;
    enum CONTROL : int { CONTROL_TEXT = 100, CONTROL_OK = 101, CONTROL_CANCEL = 102 };
    static constexpr UINT WM_COMMAND = 0x0111;
    // The buttons' labels.
    static constexpr const char* OK_LABEL = "OK";
    static constexpr const char* CANCEL_LABEL = "Cancel";
    // A key or click this soon after opening is the one that opened the dialog: it answers nothing.
    static constexpr uint32_t GUARD_MILLISECONDS = 500;

    // Where an open dialog is shown.
    class IHost {
    public:
        virtual ~IHost() = default;
        // The area the dialog centres in, in the host's pixels; empty when there is none.
        virtual SIZE getArea() = 0;
        // Between the game window's client pixels and the area's.
        virtual POINT fromWindow(POINT client) = 0;
        virtual RECT toWindow(const RECT& area) = 0;
        // The width of a line (UTF-8) in the dialog font of that pixel height.
        virtual int measure(const std::string& utf8Line, int fontHeight) = 0;
        // The rows a line of the dialog font of that pixel height takes with all its ink.
        virtual int lineHeight(int fontHeight) = 0;
        // The caption and border drawn around a client whose font has that height, as the thickness
        // of each side.
        virtual RECT frameInsets(int fontHeight) = 0;
        // Shows the dialog as it now is; called after every change while it is open.
        virtual void show(const CDialog& dialog) = 0;
        virtual void hide() = 0;
    };

    CDialog() = default;
    ~CDialog() override;

    void setHost(std::shared_ptr<IHost> value) { host = std::move(value); }
    bool hasHost() const { return host != nullptr; }

    // Dialogs are made by open only.
    bool create(int, int, int, int, HICON, const char*, const char*, DWORD, int, HWND) override { return true; }
    void destroy() override;
    bool windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // True on failure, with nothing opened and the callback dropped uncalled: a dialog is already
    // open, there is no host or parent, the area is empty, or no window could be made.
    bool open(HWND parentWindow, const std::string& title, const std::string& text, bool withCancel, bool inputMode,
              ResultCallback onResult, int fontHeight, int minWidth, bool scaleToDesktop);
    bool show(HWND parentWindow, const std::string& title, const std::string& text, bool withCancel, bool inputMode,
              ResultCallback onResult);
    bool isOpen() const { return opened; }

    // What the host draws.
    const CDialogLayout& getLayout() const { return layout; }
    const std::string& getTitle() const { return title; }
    const std::vector<std::string>& getLines() const { return lines; }
    // The text box's text: the typed text in input mode, the lines joined by CR LF in message mode.
    std::string getText() const;
    int getFocus() const { return focus; }
    // What the input method is composing in the text box.
    const CImeComposition& getComposition() const { return composition; }
    bool isInputMode() const { return inputMode; }
    bool hasCancel() const { return withCancel; }
    // The text box's scroll bars; one the layout has not is empty and stays at 0.
    const CScrollBar& getScrollBar(bool vertical) const { return vertical ? verticalScroll : horizontalScroll; }

private:
    // Reports the button and closes; the callback runs after the dialog is gone, so a dialog it opens
    // stays open and nothing here touches what the callback changed.
    void answer(int button);
    void moveFocus();
    void setFocus(int control);
    void typeCharacter(char16_t unit);
    // The game window's mouse: a click on a button answers, on the text box focuses it, on a scroll
    // bar scrolls or takes its thumb; the wheel over the dialog scrolls the message.
    bool onParentMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The keys that scroll a message while its box has the focus; false for any other key.
    bool scrollByKey(WPARAM key);
    // The wheel scrolls along the vertical bar, or along the horizontal one when that is the only one.
    bool scrollByWheel(int delta);
    void placeScrollBars();
    void endDrag();
    void updateTextInput();

    std::shared_ptr<IHost> host;
    bool opened = false;
    bool inputMode = false;
    bool withCancel = false;
    ResultCallback onResult;
    uint32_t openTime = 0;
    CDialogLayout layout;
    std::string title;
    std::vector<std::string> lines;
    CTypedText typed;
    CImeComposition composition;
    int focus = CONTROL_OK;
    // The control the left button went down on.
    int pressed = 0;
    CScrollBar verticalScroll;
    CScrollBar horizontalScroll;
    // Wheel movement short of a notch, kept for the next message.
    int wheelRest = 0;
    // The game window whose mouse messages the dialog hears while it is open.
    CWindow* parentObject = nullptr;
};

} // namespace quorvel

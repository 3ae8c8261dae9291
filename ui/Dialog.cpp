#include "ui/Dialog.h"

#include "core/Charset.h"
#include "core/Time.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowSystem.h"

#include <algorithm>

namespace quorvel {

namespace {

bool inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Split at every "\n"; an empty text is one empty line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> result(1);
    for (char c : text) {
        if (c == '\n')
            result.emplace_back();
        else
            result.back() += c;
    }
    return result;
}

} // namespace

CDialog::~CDialog()
{
    destroy();
}

bool CDialog::show(HWND parentWindow, const std::string& titleText, const std::string& text, bool cancel, bool input,
                   ResultCallback callback)
{
    return open(parentWindow, titleText, text, cancel, input, std::move(callback), CDialogLayout::DEFAULT_FONT_HEIGHT,
                CDialogLayout::DEFAULT_MIN_WIDTH, false);
}

bool CDialog::open(HWND parentWindow, const std::string& titleText, const std::string& text, bool cancel, bool input,
                   ResultCallback callback, int fontHeight, int minWidth, bool scaleToDesktop)
{
    // Without a game window there is nothing to own the dialog and route the keys to it.
    if (opened || !host || !parentWindow)
        return true;
    IWindowSystem& system = currentWindowSystem();
    if (parentWindow && system.isIconic(parentWindow))
        system.showWindow(parentWindow, SW_RESTORE);

    CDialogLayout::CInput in;
    in.inputMode = input;
    in.withCancel = cancel;
    in.fontHeight = fontHeight;
    in.minWidth = minWidth;
    in.scale = scaleToDesktop ? system.getDesktopScale() : 1.0;
    // Measured in the font the dialog draws with, so the box is as wide as the drawn lines.
    const int drawnFontHeight = CDialogLayout::scaledFontHeight(fontHeight, in.scale);
    const SIZE area = host->getArea();
    in.areaWidth = area.cx;
    in.areaHeight = area.cy;
    std::vector<std::string> split = splitLines(text);
    in.lineCount = input ? 1 : static_cast<int>(std::min<size_t>(split.size(), 1u << 20));
    if (!input)
        for (const std::string& line : split)
            in.lineWidths.push_back(host->measure(line, drawnFontHeight));
    CDialogLayout computed;
    if (!CDialogLayout::compute(in, computed))
        return true;

    layout = computed;
    title = titleText;
    inputMode = input;
    withCancel = cancel;
    if (input) {
        lines = { text };
        typed = CTypedText();
        typed.text = utf8ToUtf16(text);
    } else {
        lines = std::move(split);
        typed = CTypedText();
    }
    // The child window takes the keys while it has the focus; it lives in the window tables only.
    if (CWindow::create(layout.left, layout.top, layout.width, layout.height, nullptr, "CDialog", title.c_str(),
                        WS_CAPTION, SW_SHOWNORMAL, parentWindow)) {
        return true;
    }
    opened = true;
    onResult = std::move(callback);
    openTime = getMilliseconds();
    parentObject = nullptr;
    for (CWindow* window : topLevelWindows)
        if (window->getHwnd() == parentWindow && parentWindow)
            parentObject = window;
    if (parentObject)
        parentObject->addMessageHook(this, [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT&) {
            return onParentMessage(message, lParam);
        });
    setFocus(input ? CONTROL_TEXT : CONTROL_OK);
    system.setFocus(hwnd);
    host->show(*this);
    return false;
}

void CDialog::destroy()
{
    const bool wasOpen = opened;
    opened = false;
    if (parentObject) {
        parentObject->removeMessageHooks(this);
        parentObject = nullptr;
    }
    if (wasOpen) {
        IWindowSystem& system = currentWindowSystem();
        if (parent)
            system.setTextInputArea(parent, nullptr);
        if (hwnd && system.getFocus() == hwnd && parent)
            system.setFocus(parent);
        if (host)
            host->hide();
    }
    CWindow::destroy();
}

std::string CDialog::getText() const
{
    if (inputMode)
        return utf16ToUtf8(typed.text);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    return text;
}

void CDialog::setFocus(int control)
{
    focus = control;
    updateTextInput();
}

void CDialog::updateTextInput()
{
    // The system's text input (and its candidate window) is on only while the field has the focus.
    if (!parent)
        return;
    IWindowSystem& system = currentWindowSystem();
    if (opened && inputMode && focus == CONTROL_TEXT) {
        RECT box = layout.textBox;
        box.left += layout.left;
        box.right += layout.left;
        box.top += layout.top;
        box.bottom += layout.top;
        RECT client = host ? host->toWindow(box) : box;
        system.setTextInputArea(parent, &client);
    } else {
        system.setTextInputArea(parent, nullptr);
    }
}

void CDialog::moveFocus()
{
    if (focus == CONTROL_TEXT)
        setFocus(CONTROL_OK);
    else if (focus == CONTROL_OK && withCancel)
        setFocus(CONTROL_CANCEL);
    else
        setFocus(CONTROL_TEXT);
}

void CDialog::typeCharacter(char16_t unit)
{
    // Tab, Enter and Escape act through their key messages; other control characters are no text.
    typed.type(unit);
}

void CDialog::answer(int button)
{
    if (getMilliseconds() - openTime < GUARD_MILLISECONDS)
        return;
    const std::string text = getText();
    ResultCallback callback = std::move(onResult);
    onResult = nullptr;
    destroy();
    if (callback)
        callback(button, text);
}

bool CDialog::onParentMessage(UINT message, LPARAM lParam)
{
    if (!opened || !host || (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP))
        return true;
    POINT point = host->fromWindow(POINT { static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                                           static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))) });
    point.x -= layout.left;
    point.y -= layout.top;
    if (!inside(RECT { 0, 0, layout.width, layout.height }, point))
        return true;
    int control = 0;
    if (inside(layout.ok, point))
        control = CONTROL_OK;
    else if (withCancel && inside(layout.cancel, point))
        control = CONTROL_CANCEL;
    else if (inputMode && inside(layout.textBox, point))
        control = CONTROL_TEXT;
    // A click answers when the button is released over the button it went down on.
    if (message == WM_LBUTTONDOWN) {
        pressed = control;
        if (control) {
            setFocus(control);
            host->show(*this);
        }
    } else if (control && control == pressed && control != CONTROL_TEXT) {
        pressed = 0;
        currentWindowSystem().sendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(control), 0);
    }
    // The game does not see clicks on the dialog.
    return false;
}

bool CDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (window != hwnd || !opened)
        return true;
    result = 0;
    switch (message) {
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_TAB:
            moveFocus();
            host->show(*this);
            return false;
        case VK_RETURN:
            answer(1);
            return false;
        case VK_ESCAPE:
            answer(0);
            return false;
        default:
            return false;
        }
    case WM_CHAR:
        if (inputMode && focus == CONTROL_TEXT && wParam != VK_TAB && wParam != VK_RETURN && wParam != VK_ESCAPE) {
            typeCharacter(static_cast<char16_t>(wParam));
            host->show(*this);
        }
        return false;
    case WM_COMMAND:
        if (LOWORD(wParam) == CONTROL_OK)
            answer(1);
        else if (LOWORD(wParam) == CONTROL_CANCEL)
            answer(0);
        return false;
    case WM_CLOSE:
        // The dialog answers through its buttons only.
        return false;
    default:
        return true;
    }
}

} // namespace quorvel

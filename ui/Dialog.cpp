#include "ui/Dialog.h"

#include "core/Charset.h"
#include "core/Time.h"
#include "platform/ImeText.h"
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
    in.frame = host->frameInsets(drawnFontHeight);
    in.lineHeight = host->lineHeight(drawnFontHeight);
    in.labelWidth = host->measure(OK_LABEL, drawnFontHeight);
    if (cancel)
        in.labelWidth = std::max(in.labelWidth, host->measure(CANCEL_LABEL, drawnFontHeight));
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
    composition.clear();
    placeScrollBars();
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
        parentObject->addMessageHook(this, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
            return onParentMessage(message, wParam, lParam);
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
    endDrag();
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

void CDialog::placeScrollBars()
{
    verticalScroll = CScrollBar();
    horizontalScroll = CScrollBar();
    wheelRest = 0;
    if (inputMode)
        return;
    // The range is set with or without a bar: the keys scroll whatever does not fit.
    const RECT& view = layout.textView;
    verticalScroll.place(layout.verticalBar, true);
    horizontalScroll.place(layout.horizontalBar, false);
    verticalScroll.setRange(layout.contentHeight, view.bottom - view.top, layout.lineHeight);
    horizontalScroll.setRange(layout.contentWidth, view.right - view.left, layout.fontHeight);
}

void CDialog::endDrag()
{
    verticalScroll.endDrag();
    horizontalScroll.endDrag();
}

bool CDialog::scrollByKey(WPARAM key)
{
    if (inputMode || focus != CONTROL_TEXT)
        return false;
    CScrollBar& v = verticalScroll;
    CScrollBar& h = horizontalScroll;
    switch (key) {
    case VK_UP:
        return v.scrollBy(-v.getLine());
    case VK_DOWN:
        return v.scrollBy(v.getLine());
    case VK_LEFT:
        return h.scrollBy(-h.getLine());
    case VK_RIGHT:
        return h.scrollBy(h.getLine());
    case VK_PRIOR:
        return v.scrollBy(-v.getPage());
    case VK_NEXT:
        return v.scrollBy(v.getPage());
    case VK_HOME: {
        // The start and the end of the whole text: its first line's start, its last line and right edge.
        const bool moved = v.scrollTo(0);
        return h.scrollTo(0) || moved;
    }
    case VK_END: {
        const bool moved = v.scrollTo(v.getMaximum());
        return h.scrollTo(h.getMaximum()) || moved;
    }
    default:
        return false;
    }
}

bool CDialog::scrollByWheel(int delta)
{
    // Three lines a notch; a fine wheel's parts add up to notches.
    wheelRest += delta;
    const int notches = wheelRest / WHEEL_DELTA;
    wheelRest -= notches * WHEEL_DELTA;
    CScrollBar& bar = verticalScroll.getMaximum() > 0 || !horizontalScroll.exists() ? verticalScroll : horizontalScroll;
    return bar.scrollBy(-notches * 3 * bar.getLine());
}

void CDialog::setFocus(int control)
{
    focus = control;
    if (focus != CONTROL_TEXT)
        composition.clear();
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

bool CDialog::onParentMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!opened || !host)
        return true;
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP && message != WM_MOUSEMOVE && message != WM_MOUSEWHEEL)
        return true;
    POINT client { static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                   static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))) };
    // The wheel's place is on the screen.
    if (message == WM_MOUSEWHEEL && (!parentObject || !currentWindowSystem().screenToClient(parentObject->getHwnd(), client)))
        return true;
    POINT point = host->fromWindow(client);
    point.x -= layout.left;
    point.y -= layout.top;

    // A thumb taken follows the pointer wherever it goes, until the button comes up.
    CScrollBar* dragged = verticalScroll.isDragging() ? &verticalScroll
                          : horizontalScroll.isDragging() ? &horizontalScroll
                                                          : nullptr;
    if (dragged) {
        if (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON)) {
            if (dragged->dragTo(point))
                host->show(*this);
            return true;
        }
        if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP) {
            endDrag();
            host->show(*this);
            return message == WM_MOUSEMOVE;
        }
    }
    if (message == WM_MOUSEMOVE || !inside(RECT { 0, 0, layout.width, layout.height }, point))
        return true;
    if (message == WM_MOUSEWHEEL) {
        if (scrollByWheel(GET_WHEEL_DELTA_WPARAM(wParam)))
            host->show(*this);
        // The game does not see the wheel turned over the dialog.
        return false;
    }
    if (message == WM_LBUTTONDOWN) {
        for (CScrollBar* bar : { &verticalScroll, &horizontalScroll }) {
            if (bar->hitTest(point) != CScrollBar::PART_NONE) {
                pressed = 0;
                bar->press(point);
                host->show(*this);
                return false;
            }
        }
    }
    int control = 0;
    if (inside(layout.ok, point))
        control = CONTROL_OK;
    else if (withCancel && inside(layout.cancel, point))
        control = CONTROL_CANCEL;
    else if (inside(layout.textBox, point))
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

bool CDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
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
            if (scrollByKey(wParam))
                host->show(*this);
            return false;
        }
    case WM_CHAR:
        if (inputMode && focus == CONTROL_TEXT && wParam != VK_TAB && wParam != VK_RETURN && wParam != VK_ESCAPE) {
            typeCharacter(static_cast<char16_t>(wParam));
            host->show(*this);
        }
        return false;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_NOTIFY:
        if (inputMode && focus == CONTROL_TEXT && composition.follow(message, wParam, lParam))
            host->show(*this);
        // A result goes on to the window's default, which types it as characters.
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == CONTROL_OK)
            answer(1);
        else if (LOWORD(wParam) == CONTROL_CANCEL)
            answer(0);
        return false;
    case WM_SYSKEYDOWN:
        // Alt+F4 is the game window's, as a close is: its handler lets the game take it or ends the program.
        if (wParam == VK_F1 + 3)
            if (const HWND parent = getParent())
                currentWindowSystem().postMessage(parent, message, wParam, lParam);
        return false;
    case WM_CLOSE:
        // The dialog answers through its buttons only.
        return false;
    default:
        return true;
    }
}

} // namespace quorvel

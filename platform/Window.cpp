#include "platform/Window.h"

#include "platform/WindowSystem.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace quorvel {

namespace {

// The property under which a window finds its object.
const char* const objectProperty = "core";

} // namespace

std::deque<CWindow*> CWindow::topLevelWindows;

CWindow::CWindow()
    : alive(std::make_shared<bool>(true))
{
}

CWindow::~CWindow()
{
    *alive = false;
    destroy();
    auto self = std::find(topLevelWindows.begin(), topLevelWindows.end(), this);
    if (self != topLevelWindows.end())
        topLevelWindows.erase(self);
    hooks.clear();
}

CWindow* CWindow::getMainWindow()
{
    return topLevelWindows.empty() ? nullptr : topLevelWindows.front();
}

bool CWindow::create(int x_, int y_, int width_, int height_, HICON icon, const char* className_, const char* title,
                     DWORD style_, int showCommand_, HWND parent_)
{
    destroy();
    IWindowSystem& system = currentWindowSystem();
    style = style_ | WS_CLIPCHILDREN;
    showCommand = showCommand_;
    parent = parent_;
    std::string name = className_ ? className_ : "";
    SIZE screen = system.getScreenSize();
    screenWidth = screen.cx;
    screenHeight = screen.cy;

    int windowWidth = screenWidth;
    int windowHeight = screenHeight;
    int clientWidth = screenWidth;
    int clientHeight = screenHeight;
    frameWidth = 0;
    frameHeight = 0;
    if (width_ != 0 && height_ != 0) {
        RECT frame = system.adjustWindowRect(RECT { 0, 0, width_, height_ }, style);
        windowWidth = frame.right - frame.left;
        windowHeight = frame.bottom - frame.top;
        frameWidth = windowWidth - width_;
        frameHeight = windowHeight - height_;
        clientWidth = width_;
        clientHeight = height_;
    }
    // A child lives inside its parent's client area, which clips it: only a top-level window must fit
    // on the screen.
    if (clientWidth <= 0 || clientHeight <= 0 || (!parent && (windowWidth > screenWidth || windowHeight > screenHeight)))
        return true;
    if (x_ == INT_MAX)
        x_ = (screenWidth - windowWidth) / 2;
    if (y_ == INT_MAX)
        y_ = (screenHeight - windowHeight) / 2;
    x = x_;
    y = y_;
    width = clientWidth;
    height = clientHeight;
    aspectRatio = static_cast<float>(width) / static_cast<float>(height);

    if (system.registerClass(name, &CWindow::dispatchMessage, icon))
        return true;
    className = name;
    HWND made = system.createWindow(className, title ? title : "", style, x, y, windowWidth, windowHeight, parent,
                                    this);
    // A window the system did not make is a failure, not a live object without a window.
    if (!made) {
        destroy();
        return true;
    }
    hwnd = made;
    system.setProperty(hwnd, objectProperty, this);
    system.showWindow(hwnd, showCommand);
    // Listed once however often the object is created again, so the destructor leaves no stale entry.
    if (!parent && std::find(topLevelWindows.begin(), topLevelWindows.end(), this) == topLevelWindows.end())
        topLevelWindows.push_back(this);
    return false;
}

bool CWindow::setStyle(int x_, int y_, int width_, int height_, DWORD style_)
{
    IWindowSystem& system = currentWindowSystem();
    if (!hwnd)
        return false;
    system.setStyle(hwnd, style_);
    RECT frame = system.adjustWindowRect(RECT { 0, 0, width_, height_ }, style_);
    int windowWidth = frame.right - frame.left;
    int windowHeight = frame.bottom - frame.top;
    frameWidth = windowWidth - width_;
    frameHeight = windowHeight - height_;
    if (x_ == INT_MAX)
        x_ = (screenWidth - windowWidth) / 2;
    if (y_ == INT_MAX)
        y_ = (screenHeight - windowHeight) / 2;
    return system.setWindowPos(hwnd, nullptr, x_, y_, windowWidth, windowHeight, SWP_NOZORDER | SWP_FRAMECHANGED);
}

void CWindow::destroy()
{
    IWindowSystem& system = currentWindowSystem();
    if (hwnd) {
        HWND window = hwnd;
        hwnd = nullptr;
        system.removeProperty(window, objectProperty);
        system.destroyWindow(window);
    }
    if (!className.empty()) {
        system.unregisterClass(className);
        className.clear();
    }
}

void CWindow::addMessageHook(const void* owner, MessageHook hook)
{
    if (hook)
        hooks[owner] = std::move(hook);
}

void CWindow::removeMessageHooks(const void* owner)
{
    hooks.erase(owner);
}

bool CWindow::windowProc(HWND, UINT, WPARAM, LPARAM, LRESULT&)
{
    return true;
}

LRESULT CWindow::dispatchMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return 0;
    IWindowSystem& system = currentWindowSystem();
    CWindow* self;
    if (message == WM_CREATE)
        self = lParam ? static_cast<CWindow*>(reinterpret_cast<CREATESTRUCT*>(lParam)->createParams) : nullptr;
    else
        self = static_cast<CWindow*>(system.getProperty(window, objectProperty));
    if (!self)
        return system.defWindowProc(window, message, wParam, lParam);
    std::shared_ptr<bool> alive = self->alive;

    if (message == WM_DISPLAYCHANGE) {
        SIZE screen = system.getScreenSize();
        self->screenWidth = screen.cx;
        self->screenHeight = screen.cy;
    }

    // Hooks may add or remove hooks, their own included: walk a copy of the owners, and skip an
    // owner whose hook has gone by the time its turn comes.
    LRESULT result = 0;
    bool passOn = true;
    std::vector<const void*> owners;
    owners.reserve(self->hooks.size());
    for (const auto& entry : self->hooks)
        owners.push_back(entry.first);
    for (const void* owner : owners) {
        auto found = self->hooks.find(owner);
        if (found == self->hooks.end())
            continue;
        MessageHook hook = found->second; // a hook that replaces itself keeps running to its end
        passOn = hook(window, message, wParam, lParam, result);
        if (!*alive)
            return result;
        if (!passOn)
            break;
    }
    if (passOn) {
        passOn = self->windowProc(window, message, wParam, lParam, result);
        if (!*alive)
            return result;
    }
    LRESULT answer = passOn ? system.defWindowProc(window, message, wParam, lParam) : result;
    // The system forgets the window after WM_DESTROY; so does the object.
    if (message == WM_DESTROY && *alive && self->hwnd == window)
        self->hwnd = nullptr;
    return answer;
}

} // namespace quorvel

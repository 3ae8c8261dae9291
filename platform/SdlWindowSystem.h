// The window-and-events service on SDL. SDL events become window messages in one place
// (translate), posted messages travel as SDL user events so that any thread may post, and the
// polled tables are written as events are translated.
//
// SDL places and sizes the client area; the window manager adds its decorations outside it, so
// every style has a frame of 0 here. A resize the user made arrives after the fact: it is offered
// as WM_SIZING with the new rectangle, and whatever the window's procedure leaves in that rectangle
// is applied once the message has been dispatched, followed by WM_SIZE.
#pragma once

#include "platform/WindowTable.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

union SDL_Event;

namespace quorvel {

class CIbusInputContext;

class CSdlWindowSystem : public CWindowTable {
public:
    // Starts SDL's video and event subsystems; stops them again in the destructor.
    CSdlWindowSystem();
    ~CSdlWindowSystem() override;
    CSdlWindowSystem(const CSdlWindowSystem&) = delete;
    CSdlWindowSystem& operator=(const CSdlWindowSystem&) = delete;

    // False when SDL's video could not start: no window can then be created.
    bool isReady() const { return ready; }

    SIZE getScreenSize() const override;
    RECT getMonitorRect(const RECT& nearTo) const override;
    bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool peekMessage(MSG& message) override;
    LRESULT dispatchMessage(const MSG& message) override;
    bool isTouchAvailable() const override;
    int showCursor(bool show) override;
    void setTextInputArea(HWND window, const RECT* area) override;
    double getDesktopScale() const override;

    // The SDL_Window behind a top-level window, for the GL context and the software presenter.
    void* getNativeWindow(HWND window) const;

    // Turns one SDL event into messages at the back of the waiting queue and updates the tables.
    void translate(const SDL_Event& event);

protected:
    RECT frameInsets(DWORD style) const override;
    bool nativeCreate(HWND window, const std::string& title) override;
    void nativeDestroy(HWND window) override;
    void nativeShow(HWND window, int command) override;
    void nativeApplyStyle(HWND window) override;
    void nativeApplyRect(HWND window) override;
    void nativeWarpCursor(HWND window, POINT client) override;

private:
    void queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t time);
    // Tells the first top-level window that the session ends; false when there is none.
    bool endSession(uint32_t time);
    HWND windowOf(uint32_t windowId) const;
    WPARAM mouseKeyFlags() const;
    void translateKey(const SDL_Event& event);
    // Text editing and text input as IME messages (SdlTextInput.cpp).
    void translateText(const SDL_Event& event);
    // A composition that starts or changes (text) or ends (empty), and a committed result.
    void composeText(HWND target, const std::string& text, uint32_t time);
    void commitText(HWND target, const std::string& text, uint32_t time);
    bool composing = false;
    // The input method framework spoken to directly, so that its candidates reach the engine
    // (SdlIbusInput.cpp). SDL's own client of it is kept out, as keys must reach one context only.
    // Starts SDL's video, with the framework's context made first when there is one.
    void startSdl();
    // The window whose text input is on (null: off) gets the framework's focus.
    void focusInputMethod(HWND window);
    // Gives a key to the framework while text input is on; true when it took a press, which then
    // makes no key message.
    bool offerKeyToInputMethod(const SDL_Event& event);
    // Turns what the framework sent into messages.
    void pumpInputMethod();
    void showCandidates();
    HWND inputMethodTarget() const;
    std::unique_ptr<CIbusInputContext> inputMethod;
    HWND textInputWindow = nullptr;
    // The framework took the last key pressed: the text SDL made of it is not typed.
    bool keyTakenByInputMethod = false;
    bool candidatesShown = false;
    // The newest candidate table, told once the framework's messages of the moment are read.
    std::vector<std::string> pendingCandidates;
    int pendingSelection = -1;
    bool candidatesChanged = false;
    void translateWindowEvent(const SDL_Event& event);
    void translateFinger(const SDL_Event& event);
    void translateTextInput(const SDL_Event& event);

    bool ready = false;
    // The end requested by a signal has been told to a window.
    bool endSessionTold = false;
    uint32_t userEventType = 0;
    std::deque<MSG> waiting;
    // Posted messages wait here until their SDL user event comes round; the event carries the key.
    std::mutex postedMutex;
    std::map<uint32_t, MSG> posted;
    uint32_t nextPosted = 1;
    // Rectangles lent to WM_SIZING messages that have not been dispatched yet.
    std::list<std::pair<HWND, RECT>> sizing;
    // SDL finger ids are 64-bit; touch ids handed to the engine are small numbers.
    std::map<std::pair<int64_t, int64_t>, DWORD> fingers;
    DWORD nextFinger = 1;
};

} // namespace quorvel

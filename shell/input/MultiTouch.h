// The touch tracker fed from the game window's WM_TOUCH messages, through a message hook.
#pragma once

#include "platform/Messages.h"
#include "shell/input/MultiTouchBase.h"

namespace quorvel {

class CWindow;

class CMultiTouch : public CMultiTouchBase {
public:
    // Hooks the window when the system has a touch screen; the window outlives the tracker.
    explicit CMultiTouch(CWindow& window);
    ~CMultiTouch() override;
    CMultiTouch(const CMultiTouch&) = delete;
    CMultiTouch& operator=(const CMultiTouch&) = delete;

    virtual bool isTouchAvailable() const { return available; }
    // The message hook: takes WM_TOUCH and the system's gesture query, passes everything else on.
    bool handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Press-and-hold, pen feedback, touch UI switches and system flicks all off, multi-touch data on:
    // the engine reads the raw fingers itself.
    static constexpr LRESULT systemGestureStatus = 0x1198311;

private:
    CWindow& window;
    bool available = false;
};

} // namespace quorvel

// A pointer that tests place and press by hand, installed for the layers while it lives.
#pragma once

#include "render/PointerInput.h"

namespace quorvel {

class CFakePointerInput final : public IPointerInput {
public:
    CFakePointerInput() { setPointerInput(this); }
    ~CFakePointerInput() override
    {
        if (currentPointerInput() == this)
            setPointerInput(nullptr);
    }
    CFakePointerInput(const CFakePointerInput&) = delete;
    CFakePointerInput& operator=(const CFakePointerInput&) = delete;

    bool isDown(int key) override { return key == 1 && down; }
    bool isDownEdge(int key) override { return key == 1 && downEdge; }
    bool isDecide(int key) override { return key == 1 && decide; }
    const TPoint<float>& getCursorPoint() override { return point; }
    const TPoint<int>& getCursorPixel() override { return pixel; }

    // Puts the cursor at a client pixel; the game-screen point is the same (no window scaling).
    void moveTo(int x, int y)
    {
        pixel = TPoint<int>(x, y);
        point = TPoint<float>(static_cast<float>(x), static_cast<float>(y));
    }
    // The left button's state for the coming frame.
    void press()
    {
        down = downEdge = decide = true;
    }
    void hold() { downEdge = decide = false; }
    void release() { down = downEdge = decide = false; }

    bool down = false, downEdge = false, decide = false;
    TPoint<int> pixel;
    TPoint<float> point;
};

} // namespace quorvel

// What layers ask of the pointer. The engine's input object answers; layers find it here, so
// the display tree needs nothing of the window layer and tests can hand in a pointer of their own.
#pragma once

#include "core/Point.h"

namespace quorvel {

class IPointerInput {
public:
    virtual ~IPointerInput() = default;
    // Key 1 is the left button.
    virtual bool isDown(int key) = 0;
    virtual bool isDownEdge(int key) = 0; // went down this frame
    virtual bool isDecide(int key) = 0; // the press (or release) that decides
    virtual const TPoint<float>& getCursorPoint() = 0; // game-screen coordinates
    virtual const TPoint<int>& getCursorPixel() = 0; // client pixels
};

// The input object in use, or null when there is none (layers then never hit).
IPointerInput* currentPointerInput();

// Installs the input object (null removes it). The owner keeps it alive until it is replaced.
void setPointerInput(IPointerInput* input);

} // namespace quorvel

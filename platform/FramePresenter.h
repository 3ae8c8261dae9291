// Shows frames drawn on the CPU in a window: the software renderer's way to the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

// A rectangle of a frame, in pixels.
struct SPresentRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

class IFramePresenter {
public:
    virtual ~IFramePresenter() = default;

    // The window's client size in pixels; false when the window is gone.
    virtual bool getClientSize(int& width, int& height) = 0;
    virtual bool isMinimized() = 0;
    virtual void restore() = 0;
    // Copies w x h pixels of a top-down picture of 32-bit pixels (B, G, R, unused), starting at
    // firstPixel with rows pitch bytes apart, to (x, y) of the client area and shows them; what
    // falls outside the client area is left out. True on failure.
    virtual bool present(const uint8_t* firstPixel, int pitch, int x, int y, int w, int h) = 0;
    // Shows the parts of a client-size picture (origin is its top-left pixel) that lie in rects,
    // each at its own place, as one frame; the rest of the window keeps what it showed. True on
    // failure.
    virtual bool presentRects(const uint8_t* origin, int pitch, const SPresentRect* rects, int count)
    {
        bool failed = false;
        for (int i = 0; i < count; ++i) {
            const SPresentRect& r = rects[i];
            failed |= present(origin + static_cast<ptrdiff_t>(r.y) * pitch + static_cast<ptrdiff_t>(r.x) * 4, pitch,
                              r.x, r.y, r.w, r.h);
        }
        return failed;
    }
    // What the window shows now, read back into a top-down 32-bit picture of the client size
    // (for tests and diagnostics). True on failure.
    virtual bool readBack(uint8_t* pixels, int pitch, int width, int height) = 0;
};

// A presenter for a native window of the window layer (an SDL window); null without one. It uses
// the window's own surface, or a streaming texture when the window cannot give one (a window that
// already carries a GL context).
std::unique_ptr<IFramePresenter> createFramePresenter(void* nativeWindow);

} // namespace quorvel

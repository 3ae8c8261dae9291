/*
 * Presents frames into a block of memory instead of a window, four bytes a pixel with rows packed
 * tightly, so they can be read back. Both present calls go through copy, which clips to the client
 * area and adds up the pixels kept. Methods that return bool here use true for failure, and
 * presents counts only calls that succeeded in full.
 */
#include "platform/MemoryFramePresenter.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

// Negative sizes become 0. The frame is sized from the clamped members, so they must be declared
// before it. It starts all zero.
CMemoryFramePresenter::CMemoryFramePresenter(int width, int height)
    : clientWidth(std::max(width, 0))
    , clientHeight(std::max(height, 0))
    , frame(static_cast<size_t>(clientWidth) * static_cast<size_t>(clientHeight) * 4, 0)
{
}

bool CMemoryFramePresenter::getClientSize(int& width, int& height)
{
    width = clientWidth;
    height = clientHeight;
    return true;
}

bool CMemoryFramePresenter::present(const uint8_t* firstPixel, int pitch, int x, int y, int w, int h)
{
    lastPixels = 0;
    if (copy(firstPixel, pitch, x, y, w, h))
        return true;
    ++presents;
    return false;
}

// origin is the pixel for client position 0,0, and each rectangle is found from it by its own x
// and y. A bad rectangle stops the loop, but those before it stay copied and counted in
// lastPixels.
bool CMemoryFramePresenter::presentRects(const uint8_t* origin, int pitch, const SPresentRect* rects, int count)
{
    lastPixels = 0;
    for (int i = 0; i < count; ++i) {
        const SPresentRect& r = rects[i];
        if (!origin || r.x < 0 || r.y < 0 || copy(origin + static_cast<ptrdiff_t>(r.y) * pitch + static_cast<ptrdiff_t>(r.x) * 4,
                                                   pitch, r.x, r.y, r.w, r.h))
            return true;
    }
    ++presents;
    return false;
}

bool CMemoryFramePresenter::copy(const uint8_t* firstPixel, int pitch, int x, int y, int w, int h)
{
    if (!firstPixel || w < 0 || h < 0)
        return true;
    // Only the part that lands inside the client area is kept.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + w, clientWidth);
    const int bottom = std::min(y + h, clientHeight);
    for (int row = top; row < bottom; ++row) {
        // Skips the source pixels clipped off at the left and top: with x at -3, each row starts 3
        // pixels, or 12 bytes, in.
        const uint8_t* source = firstPixel + static_cast<ptrdiff_t>(row - y) * pitch + static_cast<ptrdiff_t>(left - x) * 4;
        std::memcpy(&frame[(static_cast<size_t>(row) * static_cast<size_t>(clientWidth) + static_cast<size_t>(left)) * 4],
                    source, static_cast<size_t>(std::max(right - left, 0)) * 4);
    }
    // Adds rather than sets, so several rectangles sum up, and overlapping ones count twice. A
    // width of 10 at x -3 in a client 8 wide adds 7 a row.
    lastPixels += static_cast<long long>(std::max(right - left, 0)) * std::max(bottom - top, 0);
    return false;
}

bool CMemoryFramePresenter::readBack(uint8_t* pixels, int pitch, int width, int height)
{
    // The size must match exactly; nothing is scaled or cropped.
    if (!pixels || width != clientWidth || height != clientHeight)
        return true;
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + static_cast<ptrdiff_t>(row) * pitch, &frame[static_cast<size_t>(row) * static_cast<size_t>(width) * 4],
                    static_cast<size_t>(width) * 4);
    return false;
}

} // namespace quorvel

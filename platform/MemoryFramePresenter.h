// A window that exists only in memory: a fixed client size and the last frame shown on it. The
// headless runner and the tests present the CPU renderer's frames here.
#pragma once

#include "platform/FramePresenter.h"

#include <cstdint>
#include <vector>

namespace quorvel {

class CMemoryFramePresenter final : public IFramePresenter {
public:
    CMemoryFramePresenter(int width, int height);

    bool getClientSize(int& width, int& height) override;
    bool isMinimized() override { return false; }
    void restore() override { }
    bool present(const uint8_t* firstPixel, int pitch, int x, int y, int w, int h) override;
    bool presentRects(const uint8_t* origin, int pitch, const SPresentRect* rects, int count) override;
    bool readBack(uint8_t* pixels, int pitch, int width, int height) override;

    // How many frames were shown, and how many pixels the last one copied.
    int getPresentCount() const { return presents; }
    long long getLastPresentedPixels() const { return lastPixels; }

private:
    // Copies one rectangle into the frame; true on failure.
    bool copy(const uint8_t* firstPixel, int pitch, int x, int y, int w, int h);

    int clientWidth;
    int clientHeight;
    // Top-down, 4 bytes a pixel (B, G, R, unused), clientWidth pixels a row.
    std::vector<uint8_t> frame;
    int presents = 0;
    long long lastPixels = 0;
};

} // namespace quorvel

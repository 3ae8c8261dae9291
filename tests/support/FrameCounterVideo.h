// A movie stand-in for stage tests: each update writes the next frame into its picture, as a player
// does, unless it holds its frame (a movie slower than the screen, between two of its frames).
#pragma once

#include "render/ISurface.h"
#include "render/IVideoLayer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class CFrameCounterVideo : public IVideoLayer {
public:
    explicit CFrameCounterVideo(std::shared_ptr<ISurface> surface_)
        : surface(std::move(surface_))
    {
    }
    bool update() override
    {
        if (holds)
            return false;
        ++frame;
        surface->beginCpuAccess();
        for (int y = 0; y < surface->getHeight(); ++y)
            for (int x = 0; x < surface->getWidth(); ++x)
                surface->getRow(y)[x * 4 + 1] = greenAt(x, y);
        return true;
    }
    bool isPlaying() override { return true; }
    void setFinishedCallback(std::function<void()>) override { }
    // The green of the current frame at (x, y) of the picture.
    uint8_t greenAt(int x, int y) const { return static_cast<uint8_t>(frame * 40 + x * 3 + y); }

    bool holds = false;

private:
    std::shared_ptr<ISurface> surface;
    int frame = 0;
};

} // namespace quorvel

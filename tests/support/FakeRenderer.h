// A renderer for unit tests: plain CPU layers and surfaces, an optional screen surface to draw
// into, and counters of the frame calls. Made without a screen it draws nowhere (a null renderer).
#pragma once

#include "render/IGraphicsRenderer.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class CFakeRenderer final : public IGraphicsRenderer, public std::enable_shared_from_this<CFakeRenderer> {
public:
    // A screen of that size as FORMAT_RGB32 when both are positive; none otherwise.
    explicit CFakeRenderer(int screenWidth = 0, int screenHeight = 0);
    ~CFakeRenderer() override;

    bool initialize(void* window) override;
    bool beginFrame() override;
    void present() override;
    void clear() override;
    int getWidth() override;
    int getHeight() override;
    // The target set, else the screen (null without one).
    ISurface* getRenderTarget() override;
    void setRenderTarget(ISurface* surface) override { target = surface; }
    void captureScreen(std::shared_ptr<ISurface> surface) override;
    int getClearPending() override { return clearPending; }
    void setClearPending(int pending) override { clearPending = pending; }
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    std::string compileShader(const std::string& name, const std::string& source) override;

    std::shared_ptr<ISurface> screen;
    ISurface* target = nullptr;
    int clearPending = 0;
    // How often each frame call ran.
    int beginFrames = 0, presents = 0, clears = 0, layersMade = 0, surfacesMade = 0;
    // Runs as each surface is made, so a test can make that take time on its clock.
    std::function<void()> onSurfaceMade;
};

} // namespace quorvel

// A renderer for the loader and surface-manager tests: plain layers and in-memory surfaces, and
// nothing drawn. Counts the surfaces it makes.
#pragma once

#include "display/Layer.h"
#include "render/IGraphicsRenderer.h"
#include "render/Surface.h"

#include <atomic>

namespace quorvel {

class CLoaderTestRenderer : public IGraphicsRenderer {
public:
    bool initialize(void*) override { return false; }
    bool beginFrame() override { return false; }
    void present() override { }
    void clear() override { }
    int getWidth() override { return 0; }
    int getHeight() override { return 0; }
    ISurface* getRenderTarget() override { return nullptr; }
    void setRenderTarget(ISurface*) override { }
    void captureScreen(std::shared_ptr<ISurface>) override { }
    int getClearPending() override { return 0; }
    void setClearPending(int) override { }
    std::shared_ptr<ILayer> createLayer() override { return std::make_shared<CLayer>(); }
    std::shared_ptr<ISurface> createSurface() override
    {
        ++surfacesMade;
        return std::make_shared<CSurface>();
    }
    std::string compileShader(const std::string&, const std::string&) override { return {}; }

    std::atomic<int> surfacesMade { 0 };
};

} // namespace quorvel

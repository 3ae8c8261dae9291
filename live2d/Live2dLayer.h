// The layer that shows a Live2D surface: each drawing first lets the surface draw its model's
// next frame, and the layer always reports new content, since the model moves by itself.
#pragma once

#include "render/gl/GpuLayer.h"

#include <memory>

namespace quorvel {

class CLive2dSurface;

class CLive2dLayer : public CGpuLayer {
public:
    explicit CLive2dLayer(std::shared_ptr<CGpuRenderer> renderer);

    // Shares the model through a separate render target: the clone draws the same model again.
    IDisplayObject* clone(bool copyState) const override;
    unsigned getDirtyFlags() override;
    // Only setModelSurface changes what the layer shows.
    void setSurface(std::shared_ptr<ISurface> surface) override;
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

    virtual void setModelSurface(std::shared_ptr<CLive2dSurface> surface);
    std::shared_ptr<CLive2dSurface> getModelSurface() const { return modelSurface; }

private:
    std::shared_ptr<CGpuRenderer> gpuRenderer;
    std::shared_ptr<CLive2dSurface> modelSurface;
};

} // namespace quorvel

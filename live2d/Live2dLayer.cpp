/*
 * Keeps a typed pointer to the model's surface beside the base layer's own surface pointer, so
 * that draw can render the model's next frame before the base class shows the result.
 */
#include "live2d/Live2dLayer.h"

#include "live2d/Live2dSurface.h"

namespace quorvel {

CLive2dLayer::CLive2dLayer(std::shared_ptr<CGpuRenderer> renderer)
    : CGpuLayer(renderer)
    , gpuRenderer(std::move(renderer))
{
}

IDisplayObject* CLive2dLayer::clone(bool copyState) const
{
    auto* copy = new CLive2dLayer(gpuRenderer);
    if (copyState) {
        // Assigns only the base part; the model surface is cloned separately below, because
        // sharing it would make both layers draw into one target.
        static_cast<CGpuLayer&>(*copy) = *this;
        if (modelSurface)
            copy->setModelSurface(modelSurface->clone(true));
    }
    return copy;
}

unsigned CLive2dLayer::getDirtyFlags()
{
    // The model moves by itself: the stage redraws the layer every frame, even at opacity 0.
    return dirtyFlags | DIRTY_CONTENT;
}

void CLive2dLayer::setSurface(std::shared_ptr<ISurface>)
{
}

void CLive2dLayer::setModelSurface(std::shared_ptr<CLive2dSurface> surface)
{
    modelSurface = surface;
    CGpuLayer::setSurface(std::move(surface));
}

void CLive2dLayer::draw(const CMatrix2D& world, float alpha, unsigned flags)
{
    if (modelSurface)
        modelSurface->drawModel();
    CGpuLayer::draw(world, alpha, flags);
}

} // namespace quorvel

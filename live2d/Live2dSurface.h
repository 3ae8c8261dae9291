// A render target of the GPU renderer that owns a Live2D model and draws it into itself, once
// per drawing of the layer that shows it.
#pragma once

#include "render/gl/GpuSurface.h"

#include <memory>
#include <string>

namespace quorvel {

class CFile;
class CLive2dModel;
class CSurfaceManager;
class IGraphicsRenderer;
class ILive2dRuntime;

class CLive2dSurface : public CGpuSurface {
public:
    // Starts the model runtime when it is not running yet.
    CLive2dSurface(std::shared_ptr<CGpuRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager);
    ~CLive2dSurface() override;

    // A surface on renderer, or null with a log line when renderer is not the GPU one: the software
    // renderer has no render targets to draw a model into.
    static std::shared_ptr<CLive2dSurface> make(const std::shared_ptr<IGraphicsRenderer>& renderer,
        std::shared_ptr<CSurfaceManager> surfaceManager);

    // A new surface on the same renderer; with copyState of this size and format, sharing the model.
    virtual std::shared_ptr<CLive2dSurface> clone(bool copyState) const;
    // Loads a new model and sizes the target: width or height 0 takes the model's canvas (the
    // first texture's size when the runtime cannot tell its canvas). True on failure; the surface
    // then has no model.
    virtual bool loadModel(std::shared_ptr<CFile> settingsFile, int width, int height, const std::string& textureSuffix);
    // Clears the target and draws the model's next frame into it; nothing without a model.
    virtual void drawModel();
    virtual std::shared_ptr<CLive2dModel> getModel() const { return model; }

    // The model-view-projection matrix of the last drawing (for tests).
    const float (&getLastMvp() const)[16] { return lastMvp; }

private:
    std::shared_ptr<CGpuRenderer> gpu;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<ILive2dRuntime> runtime;
    std::shared_ptr<CLive2dModel> model;
    float lastMvp[16] = {};
};

} // namespace quorvel

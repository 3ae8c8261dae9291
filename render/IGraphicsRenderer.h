// The interface through which the display tree draws a frame: it makes the layers and surfaces of
// its back end, binds a render target, clears and presents.
#pragma once

#include <memory>
#include <string>

namespace quorvel {

class ILayer;
class ISurface;

class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;

    // Makes the device or back buffer for the window's client area; true on failure.
    virtual bool initialize(void* window) = 0;
    // Prepares a frame; true asks the stage to lay itself out again.
    virtual bool beginFrame() = 0;
    virtual void present() = 0;
    // Clears the current target to zero in all four bytes.
    virtual void clear() = 0;
    // The back buffer's size, which is the window's client size.
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    // The surface drawn into now; null (or the software renderer's back buffer) is the screen.
    virtual ISurface* getRenderTarget() = 0;
    virtual void setRenderTarget(ISurface* target) = 0;
    // Fills surface with a copy of the screen.
    virtual void captureScreen(std::shared_ptr<ISurface> surface) = 0;
    // While 1, the first layer drawn into the current target replaces its content and resets it to 0.
    // While CLEAR_PENDING_SCREEN (the stage's screen at the start of a frame), the first layer drawn
    // clears the target before it blends, unless it replaces every pixel anyway, and resets it to 0.
    static constexpr int CLEAR_PENDING_SCREEN = 2;
    virtual int getClearPending() = 0;
    virtual void setClearPending(int pending) = 0;
    // A new picture layer of this back end, without picture, mask or handlers.
    virtual std::shared_ptr<ILayer> createLayer() = 0;
    // A new empty surface of this back end.
    virtual std::shared_ptr<ISurface> createSurface() = 0;
    // Compiles and registers a custom pixel shader; the compiler's message, empty on success.
    virtual std::string compileShader(const std::string& name, const std::string& source) = 0;
};

} // namespace quorvel

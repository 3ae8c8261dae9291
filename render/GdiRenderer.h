// The software renderer: its back buffer is itself a surface of the window's client size, which
// CPU-drawn layers composite into and which present copies to the window unchanged.
#pragma once

#include "render/IGraphicsRenderer.h"
#include "render/ScreenComposer.h"
#include "render/Surface.h"

#include "core/Rect.h"

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class IFramePresenter;

class CGdiRenderer : public CSurface, public IGraphicsRenderer, public std::enable_shared_from_this<CGdiRenderer> {
public:
    // Makes the presenter for the window given to initialize; null when the window has none.
    using PresenterFactory = std::function<std::unique_ptr<IFramePresenter>(void* window)>;

    // The window given to initialize is a window of the window layer; its native window is shown on.
    CGdiRenderer();
    explicit CGdiRenderer(PresenterFactory factory);
    ~CGdiRenderer() override;

    // Copies one rectangle of the back buffer to the window: first is clipped as the target,
    // second as the source, against the whole back buffer. True when nothing remains to copy.
    virtual bool presentRegion(const TRect<int>& first, const TRect<int>& second);
    // Copies the whole back buffer; 0 on failure, as the blit it stands for.
    virtual int presentAll();

    // The presenter in use (tests read back what it showed); null before initialize.
    IFramePresenter* getPresenter() const { return presenter.get(); }

    bool initialize(void* window) override;
    bool beginFrame() override { return false; }
    // Shows the areas of the frame the composer composed last, or the whole back buffer when the
    // frame was drawn some other way.
    void present() override;
    // Always the back buffer, whatever target is current.
    void clear() override;
    int getWidth() override { return CSurface::getWidth(); }
    int getHeight() override { return CSurface::getHeight(); }
    ISurface* getRenderTarget() override { return renderTarget; }
    void setRenderTarget(ISurface* target) override { renderTarget = target ? target : this; }
    void captureScreen(std::shared_ptr<ISurface> surface) override;
    int getClearPending() override { return clearPending; }
    void setClearPending(int pending) override { clearPending = pending; }
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    // Software rendering has no shaders: nothing is compiled and nothing fails.
    std::string compileShader(const std::string&, const std::string&) override { return std::string(); }
    // Composes the screen from the layers of a frame, only where it changed; the stage starts and
    // ends each frame's recording, the layers drawn onto the screen hand their draws to it.
    CScreenComposer* getScreenComposer() { return &composer; }

    // The surface side answers the ISurface questions about the back buffer.
    using CSurface::getWidth;
    using CSurface::getHeight;

private:
    void releaseBackBuffer();

    PresenterFactory presenterFactory;
    std::unique_ptr<IFramePresenter> presenter;
    void* window = nullptr;
    ISurface* renderTarget = this;
    int clearPending = 0;
    CScreenComposer composer { *this };
    std::vector<CScreenComposer::SArea> presentedAreas;
};

} // namespace quorvel

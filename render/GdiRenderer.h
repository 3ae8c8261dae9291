// The software renderer: its back buffer is itself a surface of the window's client size, which
// CPU-drawn layers composite into and which present copies to the window unchanged.
#pragma once

#include "render/IGraphicsRenderer.h"
#include "render/Surface.h"

#include "core/Rect.h"

#include <functional>
#include <memory>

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
    void present() override { presentAll(); }
    // Always the back buffer, whatever target is current.
    void clear() override { CSurface::clear(); }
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
};

} // namespace quorvel

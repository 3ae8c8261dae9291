/*
 * Keeps the frame in a CPU back buffer, which is the renderer's own surface part, and hands
 * finished pixels to a presenter made for the window. A successful initialize sizes that buffer to
 * the client area; drawing then fills it, and present shows either the areas the composer reports
 * as changed or the whole buffer. The composer's memory of the last frame is shared state:
 * whatever alters the buffer behind its back must make it forget.
 */
#include "render/GdiRenderer.h"

#include "platform/FramePresenter.h"
#include "render/Layer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel {

CGdiRenderer::CGdiRenderer()
    : CGdiRenderer([](void* window) { return createFramePresenter(window); })
{
}

CGdiRenderer::CGdiRenderer(PresenterFactory factory)
    : presenterFactory(std::move(factory))
{
    format = FORMAT_RGB32;
}

CGdiRenderer::~CGdiRenderer() { releaseBackBuffer(); }

void CGdiRenderer::releaseBackBuffer()
{
    presenter.reset();
    CSurface::create(0, 0, FORMAT_RGB32, 0);
}

bool CGdiRenderer::initialize(void* newWindow)
{
    // Released first, so a repeated call starts from an empty buffer and a failed one does not
    // keep the old picture.
    releaseBackBuffer();
    window = newWindow;
    presenter = presenterFactory ? presenterFactory(window) : nullptr;
    if (!presenter)
        return true;
    int width = 0;
    int height = 0;
    presenter->getClientSize(width, height);
    if (width < 1 || height < 1) {
        // A minimized window may report an empty client area, so it is restored and measured once
        // more; a window that is empty for another reason fails at once.
        if (!presenter->isMinimized())
            return true;
        presenter->restore();
        presenter->getClientSize(width, height);
        if (width < 1 || height < 1)
            return true;
    }
    // The back buffer is RGB32: the window shows no alpha, and layers write the fourth byte freely.
    if (CSurface::create(width, height, FORMAT_RGB32, 0))
        return true;
    // Set only on success; it drops any target bound before.
    renderTarget = this;
    return false;
}

void CGdiRenderer::present()
{
    if (!composer.takeChangedAreas(presentedAreas)) {
        // Drawn without the composer (a full-window movie): all of it is new, and the composer
        // cannot tell what changed in the next frame.
        composer.forget();
        presentAll();
        return;
    }
    if (!presenter || !pixels)
        return;
    std::vector<SPresentRect> rects;
    rects.reserve(presentedAreas.size());
    for (const CScreenComposer::SArea& area : presentedAreas)
        rects.push_back({ area.left, area.top, area.width(), area.height() });
    presenter->presentRects(pixels, getPitch(), rects.data(), static_cast<int>(rects.size()));
}

void CGdiRenderer::clear()
{
    CSurface::clear();
    composer.forget();
}

int CGdiRenderer::presentAll()
{
    // The result runs opposite to initialize: 1 means shown, 0 means failed or nothing to show.
    if (!presenter || !pixels)
        return 0;
    return presenter->present(pixels, getPitch(), 0, 0, width, height) ? 0 : 1;
}

bool CGdiRenderer::presentRegion(const TRect<int>& first, const TRect<int>& second)
{
    // second is read from the back buffer and shown where first lies; both are clipped to the
    // back buffer, and what survives both (in source coordinates) is copied.
    const int64_t shiftX = static_cast<int64_t>(first.left) - second.left;
    const int64_t shiftY = static_cast<int64_t>(first.top) - second.top;
    const int64_t left = std::max({ int64_t(0), int64_t(second.left), first.left - shiftX });
    const int64_t top = std::max({ int64_t(0), int64_t(second.top), first.top - shiftY });
    const int64_t right = std::min({ int64_t(width), int64_t(second.left) + second.width,
                                     int64_t(first.left) + first.width - shiftX, int64_t(width) - shiftX });
    const int64_t bottom = std::min({ int64_t(height), int64_t(second.top) + second.height,
                                      int64_t(first.top) + first.height - shiftY, int64_t(height) - shiftY });
    // These two bounds keep the target from starting left of or above the window. With first.left
    // -20, second.left 0 and both 100 wide, shiftX is -20, so sourceLeft becomes 20 and columns 20
    // to 99 land at 0.
    const int64_t sourceLeft = std::max(left, -shiftX);
    const int64_t sourceTop = std::max(top, -shiftY);
    if (right <= sourceLeft || bottom <= sourceTop)
        return true;
    if (presenter && pixels)
        presenter->present(getRow(static_cast<int>(sourceTop)) + sourceLeft * 4, getPitch(),
                           static_cast<int>(sourceLeft + shiftX), static_cast<int>(sourceTop + shiftY),
                           static_cast<int>(right - sourceLeft), static_cast<int>(bottom - sourceTop));
    return false;
}

void CGdiRenderer::captureScreen(std::shared_ptr<ISurface> surface)
{
    if (!surface || surface->create(width, height, FORMAT_RGB32, 0))
        return;
    // Copied row by row, since the two surfaces may differ in pitch.
    surface->beginCpuAccess();
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(surface->getRow(y), getRow(y), rowBytes);
}

std::shared_ptr<ILayer> CGdiRenderer::createLayer()
{
    // The renderer must already be owned by a shared_ptr, or shared_from_this throws.
    return std::make_shared<CLayer>(std::static_pointer_cast<IGraphicsRenderer>(shared_from_this()));
}

std::shared_ptr<ISurface> CGdiRenderer::createSurface()
{
    auto surface = std::make_shared<CSurface>();
    surface->create(0, 0, FORMAT_ARGB32, 0);
    return surface;
}

} // namespace quorvel

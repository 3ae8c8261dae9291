#include "render/OffscreenPass.h"

#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"

namespace quorvel {

COffscreenPass::COffscreenPass(IGraphicsRenderer& renderer_, ISurface& target_)
    : renderer(renderer_)
    , target(target_)
    , savedTarget(renderer_.getRenderTarget())
    , savedClearPending(renderer_.getClearPending())
{
    renderer.setRenderTarget(&target);
    renderer.setClearPending(1);
}

COffscreenPass::~COffscreenPass()
{
    // The surface's own clear: the software renderer's clear would empty the screen instead.
    if (renderer.getClearPending() == 1)
        target.clear();
    renderer.setRenderTarget(savedTarget);
    renderer.setClearPending(savedClearPending);
}

} // namespace quorvel

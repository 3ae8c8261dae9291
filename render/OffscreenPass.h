// One drawing pass into an off-screen surface (a transition's back page, a group composed through
// its own surface): the surface becomes the renderer's target for the pass's life, and the
// renderer's previous target and clear-pending flag come back at its end.
#pragma once

namespace quorvel {

class IGraphicsRenderer;
class ISurface;

class COffscreenPass {
public:
    // Binds target with the clear pending, so that the first layer drawn replaces what it held.
    COffscreenPass(IGraphicsRenderer& renderer, ISurface& target);
    // A pass in which no layer drew (its layers deleted, hidden or off the surface) clears the
    // surface instead: it must show nothing, not the picture of an earlier pass.
    ~COffscreenPass();
    COffscreenPass(const COffscreenPass&) = delete;
    COffscreenPass& operator=(const COffscreenPass&) = delete;

private:
    IGraphicsRenderer& renderer;
    ISurface& target;
    ISurface* savedTarget;
    int savedClearPending;
};

} // namespace quorvel

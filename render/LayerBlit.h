// The choice of compositing routine for one layer drawn onto a target.
#pragma once

#include "render/BlitRegion.h"
#include "render/ISurface.h"

namespace quorvel {

// Composites the region of source onto target with the routine for the target's format, the
// layer mode (ILayer::LAYER_MODE), the source format (FORMAT_ARGB32 for a masked layer whatever
// its picture) and the opacity 0..255 (255 = full). False, drawing nothing, for a combination no
// routine serves: a grey source or target, an unknown format or a mode above 4.
bool compositeLayer(ISurface& target, ISurface& source, const SBlitRegion& region, int layerMode, int sourceFormat,
    int opacity, int colorKey);

// The opacity a layer's accumulated alpha composites with: floor(alpha * 255 + 0.5), held to
// 0..255 because easings overshoot and products of alphas may pass 1; NaN gives 0.
int layerOpacity(float alpha);

} // namespace quorvel

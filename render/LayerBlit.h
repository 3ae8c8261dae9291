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

// Whether a layer's colour effects change its pixels: the negative, the grey, or a colour
// multiplier other than white (0xFFFFFF exactly, as the GPU shaders decide).
bool hasColourEffects(bool negative, bool grayscale, int colorMultiply);

// Writes source's pixels into target with the colour effects in the order the GPU shaders apply
// them: the negative, the grey, then the multiplier's low 24 bits (0xRRGGBB); the fourth byte is
// copied. Pixels of keepColour (0xRRGGBB, -1 for none) are copied unchanged, so a colour key drawn
// afterwards still finds the picture's own key pixels. target is made at source's size and format
// when it differs. False, leaving target alone, for pictures of other than four bytes a pixel or
// a target that cannot be made.
bool applyColourEffects(ISurface& target, ISurface& source, bool negative, bool grayscale, int colorMultiply,
    int keepColour);

// The opacity a layer's accumulated alpha composites with: floor(alpha * 255 + 0.5), held to
// 0..255 because easings overshoot and products of alphas may pass 1; NaN gives 0.
int layerOpacity(float alpha);

} // namespace quorvel

// The choice of compositing routine for one layer drawn onto a target.
#pragma once

#include "render/BlitRegion.h"
#include "render/ISurface.h"

#include <cstdint>

namespace quorvel {

// Composites the region of source onto target with the routine for the target's format, the
// layer mode (ILayer::LAYER_MODE), the source format (FORMAT_ARGB32 for a masked layer whatever
// its picture) and the opacity 0..255 (255 = full). False, drawing nothing, for a combination no
// routine serves: a grey source or target, an unknown format or a mode above 4.
bool compositeLayer(ISurface& target, ISurface& source, const SBlitRegion& region, int layerMode, int sourceFormat,
    int opacity, int colorKey);

// compositeLayer for an opaque picture that takes its alpha from a grey rule of its size as it is
// drawn, at a wipe's softness and step (CRuleTiles::alphaTable): the very pixels compositeLayer gives
// with a copy of the picture masked by the rule, its own fourth byte unread. scratch holds them for a
// band of rows at a time, made ARGB32 when it is too small. False, drawing nothing, for a rule of
// another size or format.
bool compositeRuleLayer(ISurface& target, ISurface& source, ISurface& rule, int vague, int step,
    const SBlitRegion& region, int layerMode, int opacity, int colorKey, ISurface& scratch);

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

// The software compositing routines: per-pixel blends of a 32-bit source region onto a 32-bit
// target, plus tiling and bilinear scaling.
//
// Every blend routine takes (target, source, region) and, where its name ends in Opacity, an
// opacity of 0..254 (full opacity has its own routine). The caller picks the routine by the two
// formats and has clipped the region with clipBlitRects; the routines check nothing and read and
// write four bytes a pixel on both sides. Channels are B, G, R in memory order with A last.
// Where a source alpha weighs the source's colour, 255 weighs 256 (and other alphas themselves): an
// opaque pixel of a picture with alpha gives what the same colour without alpha gives.
#pragma once

#include "render/BlitRegion.h"
#include "render/ISurface.h"

namespace quorvel {

// All four bytes, alpha included.
void blitCopy(ISurface& dst, ISurface& src, const SBlitRegion& r);

void blitNormalArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitNormalArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitNormalRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitNormalRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitNormalArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitNormalArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);

void blitAddArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitAddRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitAddArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitAddArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);

void blitScreenRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitScreenArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitScreenArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitScreenRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitScreenRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitScreenArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitScreenArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);

void blitMultiplyArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitMultiplyRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitMultiplyArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitMultiplyArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);

// Source pixels whose low 24 bits (0xRRGGBB) equal colorKey are skipped; the others blend as
// blitNormalRgbToArgbOpacity.
void blitColorKeyToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey, int opacity);

// The scalar form of blitNormalArgbToRgb, kept beside the vector one as its reference.
void blitNormalArgbToRgbScalar(ISurface& dst, ISurface& src, const SBlitRegion& r);

// Fills the whole target with copies of the source, starting from its top-left pixel, row by row
// as bytes (no format conversion). Does nothing when either surface has no pixels or is empty.
void blitTile(ISurface& dst, ISurface& src);

// Scales the source rectangle (fractional position and size) onto the target rectangle, halving
// first while the reduction exceeds one half, then bilinear in 16.16 fixed point. Does nothing
// for empty sizes, for surfaces that are not 32-bit, or when either rectangle leaves its surface.
void blitScaleBilinear(float srcX, float srcY, float srcW, float srcH, float dstX, float dstY, int dstW, int dstH,
    ISurface& src, ISurface& dst);

} // namespace quorvel

namespace quorvel {

// The steps a layer composites by itself, where the table of named routines leaves the cell to
// it. Colours are B, G, R; the target's alpha byte is left alone unless stated.
void blitNormalRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitAddRgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitAddRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitAddArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitMultiplyRgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitMultiplyRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int opacity);
void blitMultiplyArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitScreenRgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
// Copies the colour of every source pixel that is not the key; the target alpha stays.
void blitColorKeyToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey);
void blitColorKeyToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey, int opacity);
// Onto a target with alpha these make the written pixels opaque.
void blitAddRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitMultiplyRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r);
void blitColorKeyToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey);

} // namespace quorvel

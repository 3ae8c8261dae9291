// Resampling a picture through an inverse affine map into target pixels, in 16.16 fixed point.
#pragma once

#include "render/ISurface.h"

#include <cstdint>

namespace quorvel {

struct SResample {
    // Source bounds, inclusive; target pixels that map outside become zero bytes.
    int sx0 = 0, sy0 = 0, sx1 = -1, sy1 = -1;
    // Source position of the first target pixel and its steps per target column and row, 16.16.
    // Kept in 64 bits so that a steep map walks off the bounds instead of wrapping back into them.
    int64_t u = 0, v = 0;
    int64_t duDx = 0, dvDx = 0, duDy = 0, dvDy = 0;
    bool bilinear = false;
    // Grey mask of the source's size (or an ARGB one whose alpha byte is the mask); null = none.
    ISurface* mask = nullptr;
    // The source's fourth byte means nothing (FORMAT_RGB32) but the result is read as ARGB:
    // sample it as 255.
    bool opaqueSource = false;
};

// Fills all of target (same bytes per pixel as source) from source. Both must have pixels.
void resampleAffine(ISurface& target, ISurface& source, const SResample& p);

// Whether every pixel of a width x height target maps inside the source bounds, so that none of
// them becomes zero bytes: a turned map leaves its corners out, a scaled one may miss by a pixel at an edge.
bool resampleCoversTarget(int width, int height, const SResample& p);

// A float converted to 16.16, saturated far outside any surface (NaN gives 0).
int64_t toFixed16(float v);

} // namespace quorvel

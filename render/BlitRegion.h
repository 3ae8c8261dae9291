// The clipped rectangle every software blit works on, and the clipping that makes it.
#pragma once

#include "core/Rect.h"

namespace quorvel {

// Source and target positions of the first pixel and the size to copy; the blit routines are
// called only when valid is true and trust the rest to lie inside both surfaces.
struct SBlitRegion {
    int srcX = 0;
    int srcY = 0;
    int dstX = 0;
    int dstY = 0;
    int width = 0;
    int height = 0;
    bool valid = false;
};

// src is the source picture placed in the target's coordinates, dst the target's rectangle in the
// same coordinates; srcClip and dstClip (optional) restrict each in its own rectangle's
// coordinates. The offsets of the result are taken against the unclipped src and dst.
SBlitRegion& clipBlitRects(SBlitRegion& region, const TRect<int>& src, const TRect<int>& dst,
    const TRect<int>* srcClip, const TRect<int>* dstClip);

} // namespace quorvel

#include "render/BlitRegion.h"

#include <algorithm>

namespace quorvel {

namespace {

// Narrows r by a clip given in r's own coordinates. False when the clip lies wholly outside.
// A negative clip origin moves nothing, but the clip's size still caps r's.
bool applyClip(TRect<int>& r, const TRect<int>& clip)
{
    if (clip.left >= r.width || clip.top >= r.height || clip.right < 0 || clip.bottom < 0)
        return false;
    if (clip.left > 0)
        r.setLeft(r.left + clip.left);
    if (clip.top > 0)
        r.setTop(r.top + clip.top);
    if (clip.width < r.width)
        r.setWidth(clip.width);
    if (clip.height < r.height)
        r.setHeight(clip.height);
    return true;
}

} // namespace

SBlitRegion& clipBlitRects(SBlitRegion& region, const TRect<int>& src, const TRect<int>& dst,
    const TRect<int>* srcClip, const TRect<int>* dstClip)
{
    TRect<int> s = src;
    TRect<int> d = dst;
    region.valid = false;
    if (dstClip && !applyClip(d, *dstClip))
        return region;
    if (srcClip && !applyClip(s, *srcClip))
        return region;
    TRect<int> r;
    r.setLeft(std::max(s.left, d.left), true);
    r.setTop(std::max(s.top, d.top), true);
    r.setRight(std::min(s.right, d.right));
    r.setBottom(std::min(s.bottom, d.bottom));
    if (r.width > 0 && r.height > 0) {
        region.srcX = r.left - src.left;
        region.srcY = r.top - src.top;
        region.dstX = r.left - dst.left;
        region.dstY = r.top - dst.top;
        region.width = r.width;
        region.height = r.height;
        region.valid = true;
    }
    return region;
}

} // namespace quorvel

// Clipping of a blit: the source placed in target coordinates against the target, with optional clips.
#include "render/BlitRegion.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

TEST(BlitRegion, ClipsSourceAgainstTarget)
{
    using R = TRect<int>;
    // The rectangles are written as x, y, width, height: R(2, 3, 2, 2) is two by two at column 2,
    // row 3. The expected target position counts from the corner of dst, which is why the target
    // at (4, 4) expects dstX 0.
    struct Case {
        R src, dst;
        std::optional<R> srcClip, dstClip;
        bool valid;
        int srcX, srcY, dstX, dstY, width, height;
        const char* why;
    };
    const R screen(0, 0, 8, 8);
    // In the second row the source starts at -3, so 3 of its 5 columns are cut: srcX 3, dstX 0 and
    // width 2. With a source clip at 1 and the source at 5, the target column is 5 + 1 = 6.
    const Case cases[] = {
        { R(5, 5, 10, 10), screen, {}, {}, true, 0, 0, 5, 5, 3, 3, "overhangs right and bottom" },
        { R(-3, -2, 5, 5), screen, {}, {}, true, 3, 2, 0, 0, 2, 3, "negative position cuts the source's start" },
        { R(2, 3, 2, 2), screen, {}, {}, true, 0, 0, 2, 3, 2, 2, "wholly inside" },
        { R(8, 0, 4, 4), screen, {}, {}, false, 0, 0, 0, 0, 0, 0, "just right of the target" },
        { R(-4, 0, 4, 4), screen, {}, {}, false, 0, 0, 0, 0, 0, 0, "just left of the target" },
        { R(0, 0, 0, 5), screen, {}, {}, false, 0, 0, 0, 0, 0, 0, "empty source" },
        { R(0, 0, 10, 10), R(4, 4, 3, 3), {}, {}, true, 4, 4, 0, 0, 3, 3, "target away from the origin" },
        { R(0, 0, 10, 10), screen, {}, R(2, 2, 3, 3), true, 2, 2, 2, 2, 3, 3, "target clip in target coordinates" },
        { R(0, 0, 10, 10), screen, {}, R(-2, 0, 4, 8), true, 0, 0, 0, 0, 4, 8,
            "a negative clip origin moves nothing but its width still caps" },
        { R(0, 0, 10, 10), screen, {}, R(8, 0, 2, 2), false, 0, 0, 0, 0, 0, 0, "clip beyond the target" },
        { R(0, 0, 10, 10), screen, {}, R(0, -3, 2, 3), false, 0, 0, 0, 0, 0, 0, "clip wholly above" },
        { R(5, 5, 10, 10), screen, R(1, 1, 2, 2), {}, true, 1, 1, 6, 6, 2, 2,
            "source clip in source coordinates, offsets against the unclipped source" },
        { R(5, 5, 10, 10), screen, R(10, 0, 2, 2), {}, false, 0, 0, 0, 0, 0, 0, "source clip past the source" },
    };
    for (const Case& c : cases) {
        SBlitRegion r;
        r.valid = true; // stale state from an earlier use must not survive
        // An absent clip is passed as null, which stands for no clipping.
        clipBlitRects(r, c.src, c.dst, c.srcClip ? &*c.srcClip : nullptr, c.dstClip ? &*c.dstClip : nullptr);
        ASSERT_EQ(r.valid, c.valid) << c.why;
        // The zeros in the rows for an empty result are fillers; the fields of an invalid region
        // are not compared.
        if (!c.valid)
            continue;
        EXPECT_EQ(r.srcX, c.srcX) << c.why;
        EXPECT_EQ(r.srcY, c.srcY) << c.why;
        EXPECT_EQ(r.dstX, c.dstX) << c.why;
        EXPECT_EQ(r.dstY, c.dstY) << c.why;
        EXPECT_EQ(r.width, c.width) << c.why;
        EXPECT_EQ(r.height, c.height) << c.why;
    }
}

} // namespace
} // namespace quorvel

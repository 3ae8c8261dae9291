// Resampling through an inverse map against a per-pixel, per-channel reference of the rules.
#include "render/Resample.h"
#include "render/Surface.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvel {
namespace {

// Fills whole rows up to the pitch, padding included. A fixed seed gives std::mt19937 the same
// sequence everywhere, so a failure repeats.
void noise(CSurface& s, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < s.getHeight(); ++y)
        for (int x = 0; x < s.getPitch(); ++x)
            s.getRow(y)[x] = uint8_t(rng());
}

// The rules one byte at a time, with nothing shared with the code under test.
std::vector<uint8_t> reference(int tw, int th, CSurface& src, const SResample& p)
{
    const int bpp = src.getBytesPerPixel();
    std::vector<uint8_t> out(size_t(tw) * th * bpp);
    auto S = [&](int x, int y, int c) -> int {
        if (c == 3 && p.opaqueSource)
            return 255;
        return src.getRow(y)[x * bpp + c];
    };
    // The mask value is the last byte of its pixel: offset 0 in a grey mask, offset 3 (alpha) in
    // an ARGB one.
    auto M = [&](int x, int y) -> int { return p.mask->getRow(y)[x * p.mask->getBytesPerPixel() + (p.mask->getBytesPerPixel() - 1)]; };
    for (int j = 0; j < th; ++j) {
        for (int i = 0; i < tw; ++i) {
            // The position is worked out from i and j by multiplication, in 16.16 fixed point. The
            // shift by 16 rounds down for negative values too: -0.25 is -16384 and gives column
            // -1, outside, where a division would give 0.
            const int64_t U = p.u + p.duDx * i + p.duDy * j, V = p.v + p.dvDx * i + p.dvDy * j;
            uint8_t* d = &out[(size_t(j) * tw + i) * bpp];
            const int64_t x = U >> 16, y = V >> 16;
            if (x < p.sx0 || x > p.sx1 || y < p.sy0 || y > p.sy1)
                continue; // zero bytes
            const int fx = int((U >> 8) & 255), fy = int((V >> 8) & 255);
            const int X = int(x), Y = int(y);
            // Blending needs the pixel to the right and the one below. On the last column or row
            // inside the bounds that neighbour would lie outside, so the pixel is taken unblended:
            // with sx1 = 36, position 36.5 reads column 36 alone.
            if (!p.bilinear || X >= p.sx1 || Y >= p.sy1) {
                for (int c = 0; c < bpp; ++c)
                    d[c] = uint8_t(S(X, Y, c));
                // Adding 1 to the mask makes 255 neutral: 256 * alpha >> 8 is alpha, while a mask
                // of 0 gives 0.
                if (p.mask)
                    d[3] = uint8_t((M(X, Y) + 1) * S(X, Y, 3) >> 8);
                continue;
            }
            // The + 1 makes up for the fractions running only to 255. With fx = fy = 0 the weights
            // are 256, 1, 1, 1, and since lerp4 shifts each product by itself, the three stray
            // ones add 255 >> 8 = 0 and a value of 255 stays 255. Shifting the sum once instead
            // would give other bytes.
            const int w[4] = { ((256 - fy) * (255 - fx) >> 8) + 1, ((256 - fy) * fx >> 8) + 1,
                ((fy + 1) * (255 - fx) >> 8) + 1, ((fy + 1) * fx >> 8) + 1 };
            auto lerp4 = [&](auto at) {
                return (at(X, Y) * w[0] >> 8) + (at(X + 1, Y) * w[1] >> 8) + (at(X, Y + 1) * w[2] >> 8)
                    + (at(X + 1, Y + 1) * w[3] >> 8);
            };
            for (int c = 0; c < bpp; ++c)
                d[c] = uint8_t(lerp4([&](int a, int b) { return S(a, b, c); }));
            // Alpha and mask are blended separately and multiplied afterwards, replacing the alpha
            // the loop above has stored.
            if (p.mask)
                d[3] = uint8_t(lerp4([&](int a, int b) { return S(a, b, 3); }) * (lerp4(M) + 1) >> 8);
        }
    }
    return out;
}

TEST(Resample, MatchesTheRulesUnderTurnsScalesClipsAndMasks)
{
    CSurface argb, rgb, grey, mask, argbMask;
    argb.create(37, 29, ISurface::FORMAT_ARGB32, 0);
    rgb.create(37, 29, ISurface::FORMAT_RGB32, 0);
    grey.create(37, 29, ISurface::FORMAT_GRAY8, 0);
    mask.create(37, 29, ISurface::FORMAT_GRAY8, 0);
    argbMask.create(37, 29, ISurface::FORMAT_ARGB32, 0);
    noise(argb, 1), noise(rgb, 2), noise(grey, 3), noise(mask, 4), noise(argbMask, 5);

    struct Case {
        CSurface* src;
        CSurface* mask;
        bool opaqueSource, bilinear;
        float angle, scale;
        int sx0, sy0, sx1, sy1;
        const char* why;
        float startU = -6.25f, startV = -4.5f;
    };
    const Case cases[] = {
        { &argb, nullptr, false, true, 0.3f, 1.3f, 0, 0, 36, 28, "turned and enlarged" },
        { &argb, nullptr, false, true, -2.0f, 0.6f, 0, 0, 36, 28, "turned the other way and reduced" },
        { &argb, nullptr, false, false, 0.3f, 1.3f, 0, 0, 36, 28, "nearest" },
        { &argb, nullptr, false, true, 0.0f, 1.7f, 0, 0, 36, 28, "scaled without a turn: one source row a target row" },
        { &argb, nullptr, false, true, 3.14159265f, 0.8f, 0, 0, 36, 28, "half a turn: both steps negative", 40.0f, 32.5f },
        { &argb, nullptr, false, true, 0.5f, 1.1f, 5, 3, 20, 17, "clipped bounds" },
        { &argb, &mask, false, true, 0.7f, 1.2f, 0, 0, 36, 28, "grey mask" },
        { &argb, &argbMask, false, true, 0.7f, 1.2f, 0, 0, 36, 28, "mask in an ARGB alpha byte" },
        { &rgb, &mask, true, true, 0.7f, 1.2f, 0, 0, 36, 28, "opaque picture read as alpha 255 under a mask" },
        { &rgb, &mask, true, false, 0.7f, 1.2f, 0, 0, 36, 28, "the same, nearest" },
        { &rgb, nullptr, true, true, 0.7f, 1.2f, 0, 0, 36, 28, "opaque picture whose mask could not be read" },
        { &grey, nullptr, false, true, 1.0f, 0.9f, 0, 0, 36, 28, "one byte a pixel" },
        // A plain shift with nearest pixels copies runs of a row between zero margins.
        { &argb, &mask, false, false, 0.0f, 1.0f, 0, 0, 36, 28, "shifted under a grey mask" },
        { &rgb, &argbMask, true, false, 0.0f, 1.0f, 0, 0, 36, 28, "shifted opaque picture under an ARGB mask" },
        { &rgb, nullptr, true, false, 0.0f, 1.0f, 0, 0, 36, 28, "shifted opaque picture: alpha 255" },
        { &argb, nullptr, false, false, 0.0f, 1.0f, 5, 3, 20, 17, "shifted within clipped bounds" },
        { &grey, nullptr, false, false, 0.0f, 1.0f, 0, 0, 36, 28, "shifted, one byte a pixel" },
        { &argb, &mask, false, false, 0.0f, 1.0f, 0, 0, 36, 28, "shifted from inside the picture", 3.75f, 2.0f },
    };
    for (const Case& c : cases) {
        // The inverse of a turn by angle and a scale, started outside the picture so that every
        // edge case (outside, last column, last row) occurs.
        const float cs = std::cos(c.angle) / c.scale, sn = std::sin(c.angle) / c.scale;
        SResample p;
        // Bounds are inclusive, so the whole 37 x 29 picture is 0 to 36 and 0 to 28.
        p.sx0 = c.sx0, p.sy0 = c.sy0, p.sx1 = c.sx1, p.sy1 = c.sy1;
        p.u = toFixed16(c.startU), p.v = toFixed16(c.startV);
        // These are steps through the source for one target pixel, so scale 1.3 without a turn
        // would give 1 / 1.3 = 0.77. In the plain shift from -6.25, target column 7 samples at
        // 0.75 and column 43 at 36.75; the columns on both sides have to be zero.
        p.duDx = toFixed16(cs), p.dvDx = toFixed16(sn), p.duDy = toFixed16(-sn), p.dvDy = toFixed16(cs);
        p.bilinear = c.bilinear;
        p.mask = c.mask;
        p.opaqueSource = c.opaqueSource;
        CSurface target;
        target.create(61, 47, c.src->getFormat(), 0);
        // A non-zero fill exposes pixels the function leaves alone: outside the bounds it has to
        // write zeros.
        target.fill(0xA5A5A5A5);
        resampleAffine(target, *c.src, p);
        const std::vector<uint8_t> want = reference(61, 47, *c.src, p);
        // One index runs over both arrays, which takes the target's rows to lie back to back
        // without padding. A reported byte 1000 with four bytes a pixel is row 4, column 6 (4 *
        // 244 + 6 * 4).
        const std::vector<uint8_t> got(target.getRow(0), target.getRow(0) + target.getByteSize());
        size_t bad = 0;
        while (bad < want.size() && want[bad] == got[bad])
            ++bad;
        EXPECT_EQ(bad, want.size()) << c.why << ": first difference at byte " << bad;
    }
}

TEST(Resample, CoverageOfTheTarget)
{
    // Source bounds of a 37 x 29 picture; whether every target pixel maps inside them.
    struct Case {
        float u, v, duDx, dvDx, duDy, dvDy;
        int width, height;
        bool covers;
        const char* why;
    };
    // In the turned case from 2, 0 the source column falls by s = 0.296 a row, so the bottom left
    // pixel of 20 x 20 samples at 2 - 19 * 0.296 = -3.6.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const Case cases[] = {
        { 0, 0, 1, 0, 0, 1, 37, 29, true, "a shift from the first pixel, as large as the picture" },
        { 0, 0, 1, 0, 0, 1, 38, 29, false, "one column more" },
        { 0, 0, 1, 0, 0, 1, 37, 30, false, "one row more" },
        { 0.5f, 0.5f, 2, 0, 0, 2, 19, 15, true, "reduced by half: the last samples at 36.5 and 28.5" },
        { 0.5f, 0.5f, 2, 0, 0, 2, 20, 15, false, "one column more samples at 38.5" },
        { 36.5f, 28.5f, -1, 0, 0, -1, 37, 29, true, "half a turn: both steps negative" },
        { 36.5f, 28.5f, -1, 0, 0, -1, 38, 29, false, "its last column samples at -0.5" },
        { -0.25f, 0, 1, 0, 0, 1, 4, 4, false, "starting a quarter pixel before the picture" },
        { 16, 12, c, s, -s, c, 3, 3, true, "turned, well inside the picture" },
        { 2, 0, c, s, -s, c, 20, 20, false, "turned: a corner of the rectangle lies outside" },
        { 0, 0, 1.0e9f, 0, 0, 1, 2, 1, false, "a far step leaves the bounds instead of wrapping" },
    };
    for (const Case& k : cases) {
        SResample p;
        p.sx1 = 36, p.sy1 = 28;
        p.u = toFixed16(k.u), p.v = toFixed16(k.v);
        p.duDx = toFixed16(k.duDx), p.dvDx = toFixed16(k.dvDx), p.duDy = toFixed16(k.duDy), p.dvDy = toFixed16(k.dvDy);
        EXPECT_EQ(resampleCoversTarget(k.width, k.height, p), k.covers) << k.why;
    }
}

TEST(Resample, FarStepsLeaveTheBoundsInsteadOfWrapping)
{
    // A scale near zero inverts to huge steps; in 32 bits they would wrap back onto the picture.
    CSurface src, target;
    src.create(4, 4, ISurface::FORMAT_ARGB32, 0);
    src.fill(0xFFFFFFFF);
    target.create(8, 1, ISurface::FORMAT_ARGB32, 0);
    // Neither white nor zero, so both a copied pixel and a cleared one can be told from an
    // untouched one.
    target.fill(0x12345678);
    SResample p;
    p.sx1 = 3, p.sy1 = 3;
    // In 16.16 this step is about 6.6e13, far beyond the 2.1e9 a signed 32-bit value can hold.
    p.duDx = toFixed16(1.0e9f);
    p.dvDy = toFixed16(1.0f);
    resampleAffine(target, src, p);
    EXPECT_EQ(target.getPixel(TPoint<int>(0, 0)), 0xFFFFFFFFu) << "the first pixel lies on the picture";
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(target.getPixel(TPoint<int>(x, 0)), 0u) << x;
    // Converting NaN to an integer is undefined in C++, so toFixed16 has to handle it apart; 0 is
    // the expected result.
    EXPECT_EQ(toFixed16(std::nanf("")), 0);
}

} // namespace
} // namespace quorvel

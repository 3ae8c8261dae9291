#include "movie/YCbCrConverter.h"
#include "render/Surface.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(YCbCrConverter, PixelsMatchTheIntegerFormula)
{
    struct Case {
        uint8_t y, cb, cr;
        uint8_t blue, green, red;
    };
    // Worked by hand: red = Y + (91881 (Cr - 128) + 32768) >> 16, blue = Y + (116130 (Cb - 128) + 32768) >> 16,
    // green = Y + ((-22553 (Cb - 128) + 32768 - 46802 (Cr - 128)) >> 16), each clamped to 0..255.
    const Case cases[] = {
        { 128, 128, 128, 128, 128, 128 }, // grey stays grey
        { 128, 128, 255, 128, 37, 255 },  // red clamps high
        { 100, 200, 50, 228, 131, 0 },    // red clamps low; the shift rounds toward minus infinity
        { 16, 128, 128, 16, 16, 16 },
        { 235, 0, 0, 8, 255, 56 },
    };
    for (const Case& c : cases) {
        uint8_t out[3];
        CYCbCrConverter::convertPixel(c.y, c.cb, c.cr, out);
        EXPECT_EQ(out[0], c.blue) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
        EXPECT_EQ(out[1], c.green) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
        EXPECT_EQ(out[2], c.red) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    }
}

// A 4 x 4 coded frame whose picture is the 3 x 2 block at (1, 1). Every chroma sample has its own
// value, so the pixel shows which sample each layout read; the luma is flat grey.
TEST(YCbCrConverter, EachChromaLayoutReadsItsOwnSamplesAtThePictureOffset)
{
    struct Layout {
        int chroma, cw, ch, xs, ys;
    };
    const Layout layouts[] = {
        { CYCbCrConverter::CHROMA_420, 2, 2, 1, 1 },
        { CYCbCrConverter::CHROMA_422, 2, 4, 1, 0 },
        { CYCbCrConverter::CHROMA_444, 4, 4, 0, 0 },
    };
    for (const Layout& layout : layouts) {
        std::vector<uint8_t> luma(16, 128);
        std::vector<uint8_t> cb(size_t(layout.cw) * layout.ch, 128);
        std::vector<uint8_t> cr(size_t(layout.cw) * layout.ch);
        for (size_t i = 0; i < cr.size(); ++i)
            cr[i] = static_cast<uint8_t>(130 + 10 * i);
        CYCbCrConverter::Picture picture;
        picture.y = { luma.data(), 4, 4, 4 };
        picture.cb = { cb.data(), layout.cw, layout.cw, layout.ch };
        picture.cr = { cr.data(), layout.cw, layout.cw, layout.ch };
        picture.x = 1;
        picture.y0 = 1;
        picture.chroma = layout.chroma;
        CSurface surface;
        ASSERT_FALSE(surface.create(3, 2, ISurface::FORMAT_ARGB32, 0));
        CYCbCrConverter::convert(surface, picture, nullptr);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const int sample = ((y + 1) >> layout.ys) * layout.cw + ((x + 1) >> layout.xs);
                uint8_t expected[3];
                CYCbCrConverter::convertPixel(128, 128, cr[size_t(sample)], expected);
                const uint8_t* pixel = surface.getRow(y) + 4 * x;
                EXPECT_EQ(pixel[2], expected[2]) << "layout " << layout.chroma << " at " << x << "," << y;
                EXPECT_EQ(pixel[3], 255);
            }
        }
    }
}

TEST(YCbCrConverter, AlphaComesFromTheMaskLumaAndIsNeverReadPastIt)
{
    std::vector<uint8_t> luma(16, 128), chroma(4, 128);
    CYCbCrConverter::Picture picture;
    picture.y = { luma.data(), 4, 4, 4 };
    picture.cb = { chroma.data(), 2, 2, 2 };
    picture.cr = { chroma.data(), 2, 2, 2 };
    std::vector<uint8_t> maskLuma = { 10, 20, 30, 40 }; // 2 x 2 only
    CYCbCrConverter::Picture mask;
    mask.y = { maskLuma.data(), 2, 2, 2 };
    CSurface surface;
    ASSERT_FALSE(surface.create(4, 4, ISurface::FORMAT_ARGB32, 0));
    surface.fill(0x01020304);
    CYCbCrConverter::convert(surface, picture, &mask);
    EXPECT_EQ(surface.getPixel({ 0, 0 }) >> 24, 10u);
    EXPECT_EQ(surface.getPixel({ 1, 1 }) >> 24, 40u);
    // Outside the mask's picture nothing is written.
    EXPECT_EQ(surface.getPixel({ 3, 3 }), 0x01020304u);
}

} // namespace
} // namespace quorvel

/*
 * Feeds hand-built FreeType bitmaps through CGlyphCoverage and compares the result with 8-bit
 * coverage written out in a table. Each row of the table sets the pixel mode, size, pitch and
 * bytes, and an empty expectation means the conversion must refuse the bitmap. One FreeType
 * library serves the whole table.
 */
#include "text/GlyphCoverage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// One bitmap as FreeType hands it back: its bytes in memory order, and the coverage it must give,
// top row first (empty: refused as a missing glyph).
struct Case {
    const char* name;
    unsigned char mode;
    unsigned width, rows;
    // Bytes from one row to the next, padding included. When negative, the bottom row comes first
    // in memory.
    int pitch;
    // Number of levels in 8-bit gray: with 16 the highest value is 15, so 5 becomes 5 * 255 / 15 =
    // 85.
    unsigned short grays;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> coverage;
};

TEST(GlyphCoverage, EveryPixelModeIsCoverageOrRefused)
{
    // Smaller depths are scaled to 255: 0x1B holds the 2-bit values 0, 1, 2, 3, which give 0, 85,
    // 170, 255, and a 4-bit 1 gives 17. The 99 and 0xFF filler bytes in padded rows must not show
    // up in the result.
    const Case cases[] = {
        // 10 pixels of 1 bit: a row takes two bytes, the first pixel in the high bit.
        { "mono", FT_PIXEL_MODE_MONO, 10, 2, 2, 0, { 0xA0, 0x40, 0x00, 0x00 },
          { 255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "mono, rows upward", FT_PIXEL_MODE_MONO, 10, 2, -2, 0, { 0x00, 0x00, 0xA0, 0x40 },
          { 255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "mono, padded rows", FT_PIXEL_MODE_MONO, 3, 2, 4, 0, { 0xE0, 0xFF, 0xFF, 0xFF, 0x20, 0xFF, 0xFF, 0xFF },
          { 255, 255, 255, 0, 0, 255 } },
        { "2 bits", FT_PIXEL_MODE_GRAY2, 5, 1, 2, 0, { 0x1B, 0xC0 }, { 0, 85, 170, 255, 255 } },
        { "4 bits", FT_PIXEL_MODE_GRAY4, 3, 1, 2, 0, { 0x01, 0xF0 }, { 0, 17, 255 } },
        { "8 bits", FT_PIXEL_MODE_GRAY, 2, 2, 3, 256, { 1, 2, 99, 3, 4, 99 }, { 1, 2, 3, 4 } },
        { "8 bits, rows upward", FT_PIXEL_MODE_GRAY, 2, 2, -2, 256, { 3, 4, 1, 2 }, { 1, 2, 3, 4 } },
        { "8 bits of 16 levels", FT_PIXEL_MODE_GRAY, 3, 1, 3, 16, { 0, 5, 15 }, { 0, 85, 255 } },
        { "colour by its alpha", FT_PIXEL_MODE_BGRA, 2, 1, 8, 0, { 9, 9, 9, 0x80, 1, 2, 3, 0xFF }, { 0x80, 0xFF } },
        { "subpixels across", FT_PIXEL_MODE_LCD, 3, 1, 3, 256, { 255, 255, 255 }, {} },
        { "subpixels down", FT_PIXEL_MODE_LCD_V, 1, 3, 1, 256, { 255, 255, 255 }, {} },
        { "no mode", FT_PIXEL_MODE_NONE, 1, 1, 1, 0, { 255 }, {} },
    };
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const Case& c : cases) {
        // Copied because FT_Bitmap takes a pointer to writable bytes and the table is const.
        std::vector<uint8_t> memory = c.memory;
        FT_Bitmap bitmap{};
        bitmap.pixel_mode = c.mode;
        bitmap.width = c.width;
        bitmap.rows = c.rows;
        bitmap.pitch = c.pitch;
        bitmap.num_grays = c.grays;
        bitmap.buffer = memory.data();
        // Local to the loop, so each converter is destroyed before the library is closed.
        CGlyphCoverage coverage;
        if (c.coverage.empty()) {
            EXPECT_TRUE(coverage.convert(library, bitmap)) << c.name;
            continue;
        }
        ASSERT_FALSE(coverage.convert(library, bitmap)) << c.name;
        std::vector<uint8_t> got;
        // Rows are reached through the result's own pitch, so padding there is not compared. The
        // signed cast keeps the offset right should that pitch be negative.
        for (unsigned y = 0; y < c.rows; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                got.push_back(coverage.bits()[static_cast<ptrdiff_t>(y) * coverage.pitch() + x]);
        EXPECT_EQ(got, c.coverage) << c.name;
    }
    FT_Done_FreeType(library);
}

} // namespace
} // namespace quorvel

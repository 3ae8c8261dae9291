#include "text/GlyphCoverage.h"

#include FT_BITMAP_H

#include <algorithm>

namespace quorvel {

namespace {

// FreeType's rows run top to bottom by pitch; a negative pitch keeps the top row last in memory.
const uint8_t* topRow(const FT_Bitmap& bitmap)
{
    const uint8_t* first = bitmap.buffer;
    if (bitmap.pitch < 0 && bitmap.rows > 0)
        first -= static_cast<ptrdiff_t>(bitmap.pitch) * (bitmap.rows - 1);
    return first;
}

} // namespace

bool CGlyphCoverage::convert(FT_Library library, const FT_Bitmap& bitmap)
{
    rowZero = nullptr;
    rowPitch = 0;
    const size_t width = bitmap.width, rows = bitmap.rows;
    if (!bitmap.buffer || width == 0 || rows == 0)
        return false; // nothing to read: a glyph without pixels
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        // Outlines render to 256 levels, and so do 8-bit strikes; the rows are used in place.
        if (bitmap.num_grays == 256 || bitmap.num_grays < 2 || bitmap.num_grays > 256) {
            rowZero = topRow(bitmap);
            rowPitch = bitmap.pitch;
            return false;
        }
        break;
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4:
        break;
    case FT_PIXEL_MODE_BGRA: {
        // Colour strikes draw in the text's colour, by their alpha.
        pixels.resize(width * rows);
        const uint8_t* row = topRow(bitmap);
        for (size_t y = 0; y < rows; ++y, row += bitmap.pitch)
            for (size_t x = 0; x < width; ++x)
                pixels[y * width + x] = row[x * 4 + 3];
        rowZero = pixels.data();
        rowPitch = static_cast<int>(width);
        return false;
    }
    default:
        // Subpixel bitmaps (three samples a pixel) only come from render modes the fonts never ask for.
        return true;
    }

    // Packed levels: one byte a pixel, then each level scaled so the highest is full coverage.
    FT_Bitmap unpacked;
    FT_Bitmap_Init(&unpacked);
    if (FT_Bitmap_Convert(library, &bitmap, &unpacked, 1) != 0 || unpacked.width != width || unpacked.rows != rows) {
        FT_Bitmap_Done(library, &unpacked);
        return true;
    }
    // Conversion counts levels for the packed modes; a gray bitmap keeps the count it reported.
    const unsigned levels = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? bitmap.num_grays : unpacked.num_grays;
    if (levels < 2) {
        FT_Bitmap_Done(library, &unpacked);
        return true;
    }
    pixels.resize(width * rows);
    const uint8_t* row = topRow(unpacked);
    for (size_t y = 0; y < rows; ++y, row += unpacked.pitch)
        for (size_t x = 0; x < width; ++x)
            pixels[y * width + x] = static_cast<uint8_t>(std::min(255u, row[x] * 255u / (levels - 1)));
    FT_Bitmap_Done(library, &unpacked);
    rowZero = pixels.data();
    rowPitch = static_cast<int>(width);
    return false;
}

} // namespace quorvel

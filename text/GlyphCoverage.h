// A FreeType glyph bitmap read as 8-bit coverage (0 none .. 255 full), whatever pixel mode the face
// handed back: bitmap fonts give 1, 2 or 4 bits a pixel, colour strikes blue, green, red, alpha.
#pragma once

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quorvel {

class CGlyphCoverage {
public:
    // True when the bitmap has no reading as coverage (subpixel and unknown modes): the glyph is
    // then missing. Otherwise bits() and pitch() describe its rows, top row first, valid until the
    // next conversion or until the bitmap changes.
    bool convert(FT_Library library, const FT_Bitmap& bitmap);
    const uint8_t* bits() const { return rowZero; }
    int pitch() const { return rowPitch; }

private:
    std::vector<uint8_t> pixels;
    const uint8_t* rowZero = nullptr;
    int rowPitch = 0;
};

} // namespace quorvel

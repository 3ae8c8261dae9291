// Turns a decoded Y'CbCr picture into 32-bit BGRA surface pixels with integer tables (no floating
// point per pixel), optionally taking every pixel's alpha from the luma of a second picture.
#pragma once

#include <cstdint>

namespace quorvel {

class ISurface;

class CYCbCrConverter {
public:
    // Chroma layouts: how many luma samples share one chroma sample across and down.
    enum CHROMA : int {
        CHROMA_420 = 0, // half width, half height
        CHROMA_422 = 1, // half width, full height
        CHROMA_444 = 2, // full size
    };

    // One sample array; width and height are its own (a chroma plane's are the subsampled ones).
    struct Plane {
        const uint8_t* data = nullptr;
        int stride = 0;
        int width = 0;
        int height = 0;
    };

    // The picture at (x, y) inside the coded planes, and the chroma layout of cb and cr.
    struct Picture {
        Plane y, cb, cr;
        int x = 0;
        int y0 = 0;
        int chroma = CHROMA_420;
    };

    // Fills the surface's width x height pixels from the picture; the fourth byte is 255, or with
    // alpha the luma of alphaPicture at the same place of its own picture. Rows and columns that
    // the planes do not cover are left as they are.
    static void convert(ISurface& surface, const Picture& picture, const Picture* alphaPicture);

    // One pixel by the same tables: blue, green and red.
    static void convertPixel(uint8_t y, uint8_t cb, uint8_t cr, uint8_t out[3]);
};

} // namespace quorvel

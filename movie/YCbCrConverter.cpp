/*
 * Turns Y'CbCr samples into BGRA bytes by table lookups, additions and shifts in 16-bit fixed
 * point. The tables are built at the first call and only read afterwards. The picture conversion
 * first cuts its area down to what the surface and each plane cover, then walks it row by row, and
 * the single-pixel version does the same sums for one sample.
 */
#include "movie/YCbCrConverter.h"

#include "render/ISurface.h"

#include <algorithm>
#include <cstddef>

namespace quorvel {

namespace {

// The tables are made once, before any player thread can use them (a function-local static).
struct Tables {
    // Red and blue each depend on one chroma sample, so their tables hold finished offsets. Green
    // depends on two, so its tables keep the 16 fraction bits and the sum is shifted once.
    int redFromCr[256];
    int blueFromCb[256];
    int greenFromCr[256];
    int greenFromCb[256];
    uint8_t clampStore[1280];
    // The widest sums come from blue: 0 - 227 with cb 0 and 255 + 225 with cb 255, so -227..480
    // stays inside the table.
    const uint8_t* clamp = clampStore + 512; // index -512..767

    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            const int c = i - 128;
            // >> 16 of a negative value rounds toward minus infinity, which is what the coefficients
            // were chosen for (GCC shifts arithmetically; C++20 guarantees it).
            redFromCr[i] = (91881 * c + 32768) >> 16;
            blueFromCb[i] = (116130 * c + 32768) >> 16;
            greenFromCr[i] = -46802 * c;
            // The rounding half, 32768, is in this green table alone, so the sum of both gets it
            // once.
            greenFromCb[i] = -22553 * c + 32768;
        }
        for (int v = -512; v < 768; ++v)
            clampStore[v + 512] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

} // namespace

void CYCbCrConverter::convertPixel(uint8_t y, uint8_t cb, uint8_t cr, uint8_t out[3])
{
    const Tables& t = tables();
    out[0] = t.clamp[y + t.blueFromCb[cb]];
    out[1] = t.clamp[y + ((t.greenFromCb[cb] + t.greenFromCr[cr]) >> 16)];
    out[2] = t.clamp[y + t.redFromCr[cr]];
}

void CYCbCrConverter::convert(ISurface& surface, const Picture& picture, const Picture* alphaPicture)
{
    const Tables& t = tables();
    surface.beginCpuAccess();
    if (surface.getBytesPerPixel() != 4)
        return;
    const int xShift = picture.chroma == CHROMA_444 ? 0 : 1;
    const int yShift = picture.chroma == CHROMA_420 ? 1 : 0;
    // Only what every plane holds is read: the picture's place is checked against each array.
    int width = std::min(surface.getWidth(), picture.y.width - picture.x);
    int height = std::min(surface.getHeight(), picture.y.height - picture.y0);
    // Chroma sizes are scaled up to luma units before comparing: a 4:2:0 plane 8 wide with x = 2
    // allows (8 << 1) - 2 = 14 pixels.
    width = std::min(width, ((picture.cb.width) << xShift) - picture.x);
    width = std::min(width, ((picture.cr.width) << xShift) - picture.x);
    height = std::min(height, ((picture.cb.height) << yShift) - picture.y0);
    height = std::min(height, ((picture.cr.height) << yShift) - picture.y0);
    if (alphaPicture) {
        width = std::min(width, alphaPicture->y.width - alphaPicture->x);
        height = std::min(height, alphaPicture->y.height - alphaPicture->y0);
    }
    // A picture position beyond a plane's edge makes the size negative, and nothing is written.
    if (width <= 0 || height <= 0)
        return;

    for (int row = 0; row < height; ++row) {
        const int lumaRow = picture.y0 + row;
        // Taken from the row in the whole plane, so an odd y0 keeps its pairing: with y0 = 3 in
        // 4:2:0, rows 0 and 1 use chroma rows 1 and 2.
        const int chromaRow = lumaRow >> yShift;
        const uint8_t* yRow = picture.y.data + std::ptrdiff_t(lumaRow) * picture.y.stride + picture.x;
        const uint8_t* cbRow = picture.cb.data + std::ptrdiff_t(chromaRow) * picture.cb.stride;
        const uint8_t* crRow = picture.cr.data + std::ptrdiff_t(chromaRow) * picture.cr.stride;
        const uint8_t* aRow = alphaPicture ? alphaPicture->y.data
                + std::ptrdiff_t(alphaPicture->y0 + row) * alphaPicture->y.stride + alphaPicture->x
                                           : nullptr;
        uint8_t* out = surface.getRow(row);
        if (!out)
            return;
        for (int col = 0; col < width; ++col) {
            // x is added before the shift, which is why cbRow and crRow start at column 0 while
            // yRow already includes x.
            const int chromaCol = (picture.x + col) >> xShift;
            const int luma = yRow[col];
            const uint8_t cb = cbRow[chromaCol];
            const uint8_t cr = crRow[chromaCol];
            out[0] = t.clamp[luma + t.blueFromCb[cb]];
            out[1] = t.clamp[luma + ((t.greenFromCb[cb] + t.greenFromCr[cr]) >> 16)];
            out[2] = t.clamp[luma + t.redFromCr[cr]];
            out[3] = aRow ? aRow[col] : 255;
            out += 4;
        }
    }
}

} // namespace quorvel

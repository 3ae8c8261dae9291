#include "render/Resample.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace quorvel {

int64_t toFixed16(float v)
{
    // 2^46 in 16.16 is far beyond any surface, and steps of that size cannot overflow 64 bits
    // over a target row.
    constexpr double LIMIT = 70368744177664.0;
    const double f = double(v) * 65536.0;
    if (std::isnan(f))
        return 0;
    if (f >= LIMIT)
        return int64_t(LIMIT);
    if (f <= -LIMIT)
        return -int64_t(LIMIT);
    return int64_t(f);
}

namespace {

// Reads mask bytes from a grey mask or from the alpha byte of an ARGB one.
struct MaskReader {
    ISurface* mask = nullptr;
    int step = 1, offset = 0;

    explicit MaskReader(ISurface* m)
        : mask(m)
    {
        if (m && m->getBytesPerPixel() == 4)
            step = 4, offset = 3;
    }
    int at(int x, int y) const { return mask->getRow(y)[ptrdiff_t(x) * step + offset]; }
};

template <int BPP>
void resampleRows(ISurface& target, ISurface& source, const SResample& p)
{
    const MaskReader mask(p.mask);
    const bool masked = p.mask != nullptr && BPP == 4;
    const bool forceAlpha = p.opaqueSource && BPP == 4;
    const int width = target.getWidth();
    for (int j = 0; j < target.getHeight(); ++j) {
        uint8_t* d = target.getRow(j);
        int64_t U = p.u + p.duDy * j;
        int64_t V = p.v + p.dvDy * j;
        for (int i = 0; i < width; ++i, U += p.duDx, V += p.dvDx, d += BPP) {
            const int64_t x64 = U >> 16, y64 = V >> 16;
            if (x64 < p.sx0 || x64 > p.sx1 || y64 < p.sy0 || y64 > p.sy1) {
                std::memset(d, 0, BPP);
                continue;
            }
            const int x = int(x64), y = int(y64);
            const uint8_t* row = source.getRow(y);
            const uint8_t* s00 = row + ptrdiff_t(x) * BPP;
            if (!p.bilinear || x >= p.sx1 || y >= p.sy1) {
                std::memcpy(d, s00, BPP);
                if constexpr (BPP == 4) {
                    const int a = forceAlpha ? 255 : s00[3];
                    if (masked)
                        d[3] = uint8_t((mask.at(x, y) + 1) * a >> 8);
                    else if (forceAlpha)
                        d[3] = 255;
                }
                continue;
            }
            const int fx = int(U >> 8) & 255, fy = int(V >> 8) & 255;
            const int w00 = ((256 - fy) * (255 - fx) >> 8) + 1;
            const int w10 = ((256 - fy) * fx >> 8) + 1;
            const int w01 = ((fy + 1) * (255 - fx) >> 8) + 1;
            const int w11 = ((fy + 1) * fx >> 8) + 1;
            const uint8_t* s10 = s00 + BPP;
            const uint8_t* s01 = source.getRow(y + 1) + ptrdiff_t(x) * BPP;
            const uint8_t* s11 = s01 + BPP;
            auto mix = [&](int a00, int a10, int a01, int a11) {
                return (a00 * w00 >> 8) + (a10 * w10 >> 8) + (a01 * w01 >> 8) + (a11 * w11 >> 8);
            };
            const int colours = BPP == 4 ? 3 : 1;
            for (int c = 0; c < colours; ++c)
                d[c] = uint8_t(mix(s00[c], s10[c], s01[c], s11[c]));
            if constexpr (BPP == 4) {
                const int a = forceAlpha ? mix(255, 255, 255, 255) : mix(s00[3], s10[3], s01[3], s11[3]);
                if (masked) {
                    const int m = mix(mask.at(x, y), mask.at(x + 1, y), mask.at(x, y + 1), mask.at(x + 1, y + 1));
                    d[3] = uint8_t(a * (m + 1) >> 8);
                } else {
                    d[3] = forceAlpha ? 255 : uint8_t(a);
                }
            }
        }
    }
}

} // namespace

void resampleAffine(ISurface& target, ISurface& source, const SResample& p)
{
    if (source.getBytesPerPixel() == 1)
        resampleRows<1>(target, source, p);
    else
        resampleRows<4>(target, source, p);
}

} // namespace quorvel

#include "render/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace quorvel {

int64_t toFixed16(float v)
{
    // 2^30 pixels, as wide as the largest surface.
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

// Rows are contiguous at a fixed pitch, so pixels are reached from the first row's address
// without a call per pixel.
struct Plane {
    const uint8_t* base = nullptr;
    ptrdiff_t pitch = 0;
    int step = 1; // bytes per pixel
    int offset = 0; // byte of the pixel read

    Plane() = default;
    Plane(ISurface& s, int byteOffset)
        : base(s.getRow(0))
        , pitch(s.getPitch())
        , step(s.getBytesPerPixel())
        , offset(byteOffset)
    {
    }
    const uint8_t* at(int x, int y) const { return base + ptrdiff_t(y) * pitch + ptrdiff_t(x) * step + offset; }
    template <int STEP>
    const uint8_t* at(int x, int y) const
    {
        return base + ptrdiff_t(y) * pitch + ptrdiff_t(x) * STEP;
    }
};

// The four-tap mix of all four bytes of a 32-bit pixel at once: the taps s00, s10 side by side
// in the upper row and s01, s11 in the lower, each product (at most 255 x 256) exact in 16 bits.
inline uint32_t mixPixel(const uint8_t* s00, const uint8_t* s01, int w00, int w10, int w01, int w11)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s00)), zero);
    const __m128i lower = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s01)), zero);
    __m128i wu = _mm_cvtsi32_si128(w00 | w10 << 16);
    __m128i wl = _mm_cvtsi32_si128(w01 | w11 << 16);
    wu = _mm_unpacklo_epi16(wu, wu);
    wl = _mm_unpacklo_epi16(wl, wl);
    wu = _mm_unpacklo_epi32(wu, wu);
    wl = _mm_unpacklo_epi32(wl, wl);
    __m128i sum = _mm_add_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(upper, wu), 8), _mm_srli_epi16(_mm_mullo_epi16(lower, wl), 8));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}

// An inclusive run of target columns; empty when first > last.
struct Span {
    int64_t first = 0, last = -1;
    Span intersect(const Span& o) const { return { std::max(first, o.first), std::min(last, o.last) }; }
};

int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t ceilDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

// The columns i in 0 .. n - 1 with lo <= a + i * d <= hi.
Span solveSpan(int64_t a, int64_t d, int64_t lo, int64_t hi, int n)
{
    Span s;
    if (d == 0) {
        if (a >= lo && a <= hi)
            s = { 0, n - 1 };
        return s;
    }
    if (d > 0)
        s = { ceilDiv(lo - a, d), floorDiv(hi - a, d) };
    else
        s = { ceilDiv(hi - a, d), floorDiv(lo - a, d) };
    s.first = std::max<int64_t>(s.first, 0);
    s.last = std::min<int64_t>(s.last, n - 1);
    return s;
}

// One instance per pixel size and per mask and opaque-source choice keeps the inner loop free of
// tests that never change within a picture.
template <int BPP, bool masked, bool forceAlpha>
void resampleRows(ISurface& target, ISurface& source, const SResample& p)
{
    const Plane src(source, 0);
    // A grey mask is its own byte; an ARGB one carries the mask in its alpha byte.
    const Plane mask = p.mask ? Plane(*p.mask, p.mask->getBytesPerPixel() == 4 ? 3 : 0) : Plane();
    const int width = target.getWidth();

    // The bilinear mix of the source pixel (x, y) with its right and lower neighbours.
    auto bilinear = [&](int64_t U, int64_t V, int x, int y, uint8_t* d) {
        const uint8_t* s00 = src.at<BPP>(x, y);
        const int fx = int(U >> 8) & 255, fy = int(V >> 8) & 255;
        const int w00 = ((256 - fy) * (255 - fx) >> 8) + 1;
        const int w10 = ((256 - fy) * fx >> 8) + 1;
        const int w01 = ((fy + 1) * (255 - fx) >> 8) + 1;
        const int w11 = ((fy + 1) * fx >> 8) + 1;
        const uint8_t* s10 = s00 + BPP;
        const uint8_t* s01 = s00 + src.pitch;
        const uint8_t* s11 = s01 + BPP;
        auto mix = [&](int a00, int a10, int a01, int a11) {
            return (a00 * w00 >> 8) + (a10 * w10 >> 8) + (a01 * w01 >> 8) + (a11 * w11 >> 8);
        };
        if constexpr (BPP == 1) {
            d[0] = uint8_t(mix(s00[0], s10[0], s01[0], s11[0]));
        } else {
            const uint32_t mixed = mixPixel(s00, s01, w00, w10, w01, w11);
            std::memcpy(d, &mixed, 4);
            const int a = forceAlpha ? mix(255, 255, 255, 255) : d[3];
            if constexpr (masked) {
                const uint8_t* m00 = mask.at(x, y);
                const uint8_t* m01 = m00 + mask.pitch;
                const int m = mix(m00[0], m00[mask.step], m01[0], m01[mask.step]);
                d[3] = uint8_t(a * (m + 1) >> 8);
            } else if constexpr (forceAlpha) {
                d[3] = uint8_t(a);
            }
        }
    };
    // Any target pixel: outside the bounds, nearest, or bilinear.
    auto anyPixel = [&](int64_t U, int64_t V, uint8_t* d) {
        const int64_t x64 = U >> 16, y64 = V >> 16;
        if (x64 < p.sx0 || x64 > p.sx1 || y64 < p.sy0 || y64 > p.sy1) {
            std::memset(d, 0, BPP);
            return;
        }
        const int x = int(x64), y = int(y64);
        if (p.bilinear && x < p.sx1 && y < p.sy1) {
            bilinear(U, V, x, y, d);
            return;
        }
        const uint8_t* s00 = src.at<BPP>(x, y);
        std::memcpy(d, s00, BPP);
        if constexpr (masked)
            d[3] = uint8_t((*mask.at(x, y) + 1) * (forceAlpha ? 255 : s00[3]) >> 8);
        else if constexpr (forceAlpha)
            d[3] = 255;
    };

    // A plain shift (no scale, no turn, nearest pixels) reads each row's pixels in a run: every
    // row is a copy between zero margins, the mask applied after it.
    if (!p.bilinear && p.duDx == 65536 && p.dvDx == 0) {
        for (int j = 0; j < target.getHeight(); ++j) {
            uint8_t* row = target.getRow(j);
            const int64_t y64 = (p.v + p.dvDy * j) >> 16;
            const int64_t x0 = (p.u + p.duDy * j) >> 16;
            const int64_t first = std::clamp<int64_t>(p.sx0 - x0, 0, width);
            const int64_t last = std::clamp<int64_t>(p.sx1 - x0 + 1, first, width); // one past
            if (y64 < p.sy0 || y64 > p.sy1 || first == last) {
                std::memset(row, 0, size_t(width) * BPP);
                continue;
            }
            const int y = int(y64);
            const int sx = int(x0 + first);
            std::memset(row, 0, size_t(first) * BPP);
            std::memcpy(row + first * BPP, src.at<BPP>(sx, y), size_t(last - first) * BPP);
            std::memset(row + last * BPP, 0, size_t(width - last) * BPP);
            if constexpr (BPP == 4 && (masked || forceAlpha)) {
                uint8_t* d = row + first * 4;
                const uint8_t* s = src.at<4>(sx, y);
                for (int64_t i = first; i < last; ++i, d += 4, s += 4) {
                    if constexpr (masked)
                        d[3] = uint8_t((*mask.at(int(x0 + i), y) + 1) * (forceAlpha ? 255 : s[3]) >> 8);
                    else
                        d[3] = 255;
                }
            }
        }
        return;
    }

    for (int j = 0; j < target.getHeight(); ++j) {
        uint8_t* row = target.getRow(j);
        const int64_t U0 = p.u + p.duDy * j;
        const int64_t V0 = p.v + p.dvDy * j;
        // The run of pixels whose four taps all lie inside the bounds needs no test per pixel.
        Span inner;
        if (p.bilinear) {
            inner = solveSpan(U0, p.duDx, int64_t(p.sx0) << 16, (int64_t(p.sx1) << 16) - 1, width);
            inner = inner.intersect(solveSpan(V0, p.dvDx, int64_t(p.sy0) << 16, (int64_t(p.sy1) << 16) - 1, width));
        }
        int i = 0;
        for (; i < width && i < inner.first; ++i)
            anyPixel(U0 + p.duDx * i, V0 + p.dvDx * i, row + ptrdiff_t(i) * BPP);
        for (; i <= inner.last; ++i) {
            const int64_t U = U0 + p.duDx * i, V = V0 + p.dvDx * i;
            bilinear(U, V, int(U >> 16), int(V >> 16), row + ptrdiff_t(i) * BPP);
        }
        for (; i < width; ++i)
            anyPixel(U0 + p.duDx * i, V0 + p.dvDx * i, row + ptrdiff_t(i) * BPP);
    }
}

// The walk adds a step per pixel and per row: bounding the start and the steps by the walk's
// length keeps every position inside 64 bits; only values far beyond any picture are cut.
SResample boundedResampleWalk(const SResample& given, int width, int height)
{
    SResample p = given;
    const int64_t limit = (int64_t(1) << 61) / (int64_t(width) + height + 1);
    for (int64_t* v : { &p.u, &p.v, &p.duDx, &p.dvDx, &p.duDy, &p.dvDy })
        *v = std::clamp(*v, -limit, limit);
    return p;
}

} // namespace

bool resampleCoversTarget(int width, int height, const SResample& given)
{
    if (width <= 0 || height <= 0)
        return true;
    const SResample p = boundedResampleWalk(given, width, height);
    // Positions are linear in the column and the row: their extremes lie at the four corners.
    for (const int64_t i : { int64_t(0), int64_t(width) - 1 })
        for (const int64_t j : { int64_t(0), int64_t(height) - 1 }) {
            const int64_t x = (p.u + p.duDx * i + p.duDy * j) >> 16, y = (p.v + p.dvDx * i + p.dvDy * j) >> 16;
            if (x < p.sx0 || x > p.sx1 || y < p.sy0 || y > p.sy1)
                return false;
        }
    return true;
}

void resampleAffine(ISurface& target, ISurface& source, const SResample& given)
{
    const SResample p = boundedResampleWalk(given, target.getWidth(), target.getHeight());
    if (source.getBytesPerPixel() == 1)
        resampleRows<1, false, false>(target, source, p);
    else if (p.mask)
        p.opaqueSource ? resampleRows<4, true, true>(target, source, p) : resampleRows<4, true, false>(target, source, p);
    else
        p.opaqueSource ? resampleRows<4, false, true>(target, source, p)
                       : resampleRows<4, false, false>(target, source, p);
}

} // namespace quorvel

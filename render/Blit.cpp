/*
 * Composites one 32-bit pixel region onto another on the CPU, and also tiles and scales whole
 * pictures. Most blends hand a small per-pixel function to one shared region walker; the two
 * blends of a source with alpha onto a target without have AVX2 row functions, chosen at run time,
 * that give the same bytes as their scalar forms. Arithmetic is mostly integer with a shift by 8
 * as the divide, so rounding goes down and the order of the shifts is part of the result. Targets
 * with alpha hold straight colour: a blend weighs colours by alpha, sums them, then divides by the
 * new alpha. CPU access is begun on both surfaces before a row pointer is fetched.
 */
#include "render/Blit.h"

#include "render/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace quorvel {

namespace {

// Byte offsets inside a pixel. The colour loops run c from 0 to 2 and so rely on alpha being the
// last byte; it is handled apart from them.
constexpr int B = 0, G = 1, R = 2, A = 3;

// Walks the region row by row, left to right, handing op one target and one source pixel.
template <class Op>
inline void forEachPixel(ISurface& dst, ISurface& src, const SBlitRegion& r, Op op)
{
    // Access comes first because the row pointers below are used directly. Rows are fetched one at
    // a time through getRow, so nothing here depends on the distance between rows.
    dst.beginCpuAccess();
    src.beginCpuAccess();
    for (int i = 0; i < r.height; ++i) {
        uint8_t* d = dst.getRow(r.dstY + i) + ptrdiff_t(r.dstX) * 4;
        const uint8_t* s = src.getRow(r.srcY + i) + ptrdiff_t(r.srcX) * 4;
        for (int x = 0; x < r.width; ++x, d += 4, s += 4)
            op(d, s);
    }
}

// Straight alpha is divided out in single precision: trunc(num / (a / 255)).
inline uint8_t unpremultiply(int num, int a)
{
    // The caller must have ruled out a = 0, and num must not exceed a, since the cast wraps
    // instead of clamping. For num 64 and a 128 the quotient is 127.5, stored as 127.
    return uint8_t(int(float(num) / (float(a) / 255.0f)));
}

// Clamps the top only: with an opacity in range, the sums passed in do not fall below zero.
inline int sat(int v) { return std::min(v, 255); }

// A source alpha as the weight of the source's colour. The rules divide by 256 with a shift, so at
// 255 an opaque pixel would keep 1/256 of what lies below it and lose a level of its own colour:
// it weighs 256, and every rule gives for an opaque pixel what it gives for the same colour without
// alpha. Other alphas weigh what they are.
inline int weightOf(int alpha) { return alpha + ((alpha + 1) >> 8); }

// Builds 0xRRGGBB without the alpha byte: B 0x10, G 0x20, R 0x30 gives 0x302010. The top byte of
// the result is zero, so a key with a bit set there matches no pixel.
inline uint32_t low24(const uint8_t* s) { return uint32_t(s[B]) | uint32_t(s[G]) << 8 | uint32_t(s[R]) << 16; }

// Moves the target towards the source by the source's weight. From 100 to 200 at alpha 128 it adds
// 100 * 128 >> 8 = 50 and stores 150. A negative difference also rounds down, which is what makes
// this agree with the unsigned sum of the vector path.
inline void normalArgbToRgb(uint8_t* d, const uint8_t* s)
{
    const int sa = s[A];
    if (sa == 0)
        return;
    for (int c = 0; c < 3; ++c)
        d[c] = uint8_t(d[c] + ((s[c] - d[c]) * weightOf(sa) >> 8));
}

// Opacity scales the difference first, alpha second, and each shift drops its own remainder.
// Merging them into one product would change results and break the match with blendOpacity16. With
// d 100, s 200, o 128 and alpha 128, the steps are 50, then 25, giving 125.
inline void normalArgbToRgbOpacity(uint8_t* d, const uint8_t* s, int o)
{
    const int sa = s[A];
    if (sa == 0)
        return;
    for (int c = 0; c < 3; ++c)
        d[c] = uint8_t(d[c] + (((o * (s[c] - d[c])) >> 8) * weightOf(sa) >> 8));
}

// Lays an opaque source at opacity o over a target with straight alpha. For d 100, da 128, s 200
// and o 128, the new alpha is 63 + 128 = 191, the weighted colours are 24 + 100 = 124, and
// dividing out 191 stores 165.
inline void normalRgbToArgbOpacity(uint8_t* d, const uint8_t* s, int o)
{
    const int da = d[A];
    // With o in range this is zero only when o is 0 and the target alpha is 0 or 1. The return
    // then leaves the pixel as it was and keeps zero out of the division.
    const int a = ((255 - o) * da >> 8) + o;
    if (a == 0)
        return;
    for (int c = 0; c < 3; ++c)
        d[c] = unpremultiply(((d[c] * da / 256) * (255 - o) >> 8) + (o * s[c] >> 8), a);
    d[A] = uint8_t(a);
}

} // namespace

// memmove allows the two spans of a row to overlap. The width must not be negative: as a size_t it
// would become a huge count, where the pixel loops would merely do nothing.
void blitCopy(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    dst.beginCpuAccess();
    src.beginCpuAccess();
    const size_t bytes = size_t(r.width) * 4;
    for (int i = 0; i < r.height; ++i)
        std::memmove(dst.getRow(r.dstY + i) + ptrdiff_t(r.dstX) * 4, src.getRow(r.srcY + i) + ptrdiff_t(r.srcX) * 4,
            bytes);
}

// Besides being the reference, this is the path blitNormalArgbToRgb takes on a processor without
// AVX2.
void blitNormalArgbToRgbScalar(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, normalArgbToRgb);
}

namespace {

// A shuffle of 16-bit unpacked pixels that puts each pixel's alpha into all four of its lanes.
__attribute__((target("avx2"))) inline __m256i alphaToEveryLane()
{
    // Bytes 6, 7 and 14, 15 are the alpha lanes of the two unpacked pixels in a 128-bit half. The
    // pattern is written twice because the shuffle indexes each half on its own.
    return _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14,
        15, 14, 15, 14, 15);
}

// weightOf in every 16-bit lane: a lane equal to 255 compares to -1, and subtracting that adds 1.
__attribute__((target("avx2"))) inline __m256i weightOf16(__m256i alpha)
{
    return _mm256_sub_epi16(alpha, _mm256_cmpeq_epi16(alpha, _mm256_set1_epi16(255)));
}

// d + ((s - d) * a >> 8) equals (d * (256 - a) + s * a) >> 8 because d * 256 is a multiple of 256,
// and that sum never exceeds 255 * 256, so it fits unsigned 16-bit lanes. a = 0 gives d back, so
// the vector path needs no skip; an opaque pixel (weight 256) is the source itself, taken whole in
// place of the blend; the target's alpha byte is kept by a mask. Eight pixels at a time: unpack and
// pack work within each 128-bit half, so the pixel order survives the round trip.
__attribute__((target("avx2"))) void normalArgbToRgbRowAvx2(uint8_t* d, const uint8_t* s, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k256 = _mm256_set1_epi16(256);
    const __m256i allOnes = _mm256_set1_epi8(-1);
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i alphaShuffle = alphaToEveryLane();
    int x = 0;
    // Only whole groups of eight are loaded, so nothing past the row's region is read or written.
    // A width of 19 takes two passes here and leaves three pixels to the scalar loop.
    for (; x + 8 <= width; x += 8, d += 32, s += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        const __m256i sLo = _mm256_unpacklo_epi8(sv, zero);
        const __m256i sHi = _mm256_unpackhi_epi8(sv, zero);
        const __m256i dLo = _mm256_unpacklo_epi8(dv, zero);
        const __m256i dHi = _mm256_unpackhi_epi8(dv, zero);
        // The plain alpha serves here without weightOf16: the only alpha the two treat differently
        // is 255, and those pixels are replaced by the source below.
        const __m256i aLo = _mm256_shuffle_epi8(sLo, alphaShuffle);
        const __m256i aHi = _mm256_shuffle_epi8(sHi, alphaShuffle);
        // The shift has to be the logical one. The sum can reach 65025, which a signed 16-bit lane
        // would take for a negative number.
        const __m256i rLo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(dLo, _mm256_sub_epi16(k256, aLo)), _mm256_mullo_epi16(sLo, aLo)), 8);
        const __m256i rHi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(dHi, _mm256_sub_epi16(k256, aHi)), _mm256_mullo_epi16(sHi, aHi)), 8);
        // The top byte of each pixel compares equal to 0xFF exactly where the pixel is opaque, which
        // sets the sign bit of its 32-bit lane: the lane select of blendv_ps.
        const __m256i opaque = _mm256_cmpeq_epi8(sv, allOnes);
        const __m256i colour = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_packus_epi16(rLo, rHi)),
            _mm256_castsi256_ps(sv), _mm256_castsi256_ps(opaque)));
        // Colour bytes come from the blend and the alpha byte from the target as loaded, so the
        // unwanted fourth lane of the arithmetic is dropped here.
        const __m256i out
            = _mm256_or_si256(_mm256_and_si256(alphaMask, dv), _mm256_andnot_si256(alphaMask, colour));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    }
    // The remaining zero to seven pixels use the scalar rule. It must stay byte-exact with the
    // loop above, or a pixel's colour would depend on its place in the row.
    for (; x < width; ++x, d += 4, s += 4)
        normalArgbToRgb(d, s);
}

// The opacity form: (o * (s - d)) >> 8, then (t * w) >> 8, both floor divisions of products of up
// to 17 bits. The high half of a signed 16 x 16 product (mulhi) gives them exactly once the factors
// are pre-shifted: ((s - d) << 1) * (o << 7) is (s - d) * o * 256, whose high half is
// floor((s - d) * o / 256); likewise (t << 2) * (w << 6). Every factor fits a signed lane while
// o stays within 0 to 255 (255 << 7 = 32640) and w within 0 to 256 (256 << 6 = 16384), and the sum
// stays between d and s.
// Here four pixels widened to 16-bit lanes: source s16, target d16, o << 7 in every lane.
__attribute__((target("avx2"))) inline __m256i blendOpacity16(__m256i s16, __m256i d16, __m256i opacity,
    __m256i alphaShuffle)
{
    const __m256i weight = _mm256_slli_epi16(weightOf16(_mm256_shuffle_epi8(s16, alphaShuffle)), 6);
    // With s - d = 100 and o = 128 the factors are 200 and 16384, whose high half is 50. At alpha
    // 128 the next line multiplies 200 by 8192 and gets 25, as the scalar form does.
    const __m256i t = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s16, d16), 1), opacity);
    return _mm256_add_epi16(d16, _mm256_mulhi_epi16(_mm256_slli_epi16(t, 2), weight));
}

__attribute__((target("avx2"))) void normalArgbToRgbOpacityRowAvx2(uint8_t* d, const uint8_t* s, int width, int o)
{
    const __m256i zero = _mm256_setzero_si256();
    // Fits a signed lane only for o up to 255, which blitNormalArgbToRgbOpacity checks before it
    // calls.
    const __m256i opacity = _mm256_set1_epi16(int16_t(o << 7));
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i alphaShuffle = alphaToEveryLane();
    int x = 0;
    for (; x + 8 <= width; x += 8, d += 32, s += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        const __m256i lo
            = blendOpacity16(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), opacity, alphaShuffle);
        const __m256i hi
            = blendOpacity16(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), opacity, alphaShuffle);
        // No select for opaque pixels is needed here, since blendOpacity16 already gives them the
        // weight 256. The mask again discards the blended alpha lane in favour of the target's.
        const __m256i out
            = _mm256_or_si256(_mm256_and_si256(alphaMask, dv), _mm256_andnot_si256(alphaMask, _mm256_packus_epi16(lo, hi)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    }
    for (; x < width; ++x, d += 4, s += 4)
        normalArgbToRgbOpacity(d, s, o);
}

// Must be asked before either AVX2 row function is entered, as their instructions are invalid on a
// processor without the feature. The static keeps the answer, so the processor is queried once.
bool hasAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

} // namespace

void blitNormalArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    if (!hasAvx2()) {
        blitNormalArgbToRgbScalar(dst, src, r);
        return;
    }
    dst.beginCpuAccess();
    src.beginCpuAccess();
    for (int i = 0; i < r.height; ++i)
        normalArgbToRgbRowAvx2(
            dst.getRow(r.dstY + i) + ptrdiff_t(r.dstX) * 4, src.getRow(r.srcY + i) + ptrdiff_t(r.srcX) * 4, r.width);
}

void blitNormalArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    // An opacity outside 0 to 255 goes to the scalar form because o << 7 would leave the signed
    // lane: 256 << 7 is 32768, which reads back as -32768.
    if (!hasAvx2() || o < 0 || o > 255) {
        forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) { normalArgbToRgbOpacity(d, s, o); });
        return;
    }
    dst.beginCpuAccess();
    src.beginCpuAccess();
    for (int i = 0; i < r.height; ++i)
        normalArgbToRgbOpacityRowAvx2(
            dst.getRow(r.dstY + i) + ptrdiff_t(r.dstX) * 4, src.getRow(r.srcY + i) + ptrdiff_t(r.srcX) * 4, r.width, o);
}

// The source's fourth byte is ignored and the target becomes opaque, unlike blitCopy, which
// carries that byte over.
void blitNormalRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        d[B] = s[B];
        d[G] = s[G];
        d[R] = s[R];
        d[A] = 255;
    });
}

void blitNormalRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) { normalRgbToArgbOpacity(d, s, o); });
}

// Works in floating point with a true divide by 255, so weightOf is not needed. With s 200, sa 128
// over an opaque d 100, the colour parts are about 100.4 and 49.8, and 150 is stored.
void blitNormalArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const float sa = float(s[A]);
        const float da = float(d[A]);
        const float t = (255.0f - sa) / 255.0f;
        const float u = da * t + sa;
        // Both alphas are whole numbers, so the sum is below one half exactly when both are 0.
        // That avoids an equality test on a float and keeps zero out of the division.
        if (u < 0.5f)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(int((sa / 255.0f * float(s[c]) + da / 255.0f * t * float(d[c])) / (u / 255.0f)));
        d[A] = uint8_t(int(u));
    });
}

void blitNormalArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        // Opacity and source alpha fold into one weight m, after which the rule is that of
        // normalRgbToArgbOpacity with m for o. An opaque source gives m = o exactly.
        const int m = o * weightOf(s[A]) >> 8;
        const int a = (da * (255 - m) >> 8) + m;
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = unpremultiply(((d[c] * da / 256) * (255 - m) >> 8) + (m * s[c] >> 8), a);
        d[A] = uint8_t(a);
    });
}

// The source is scaled by opacity, then by alpha, and added with a clamp: 200 at opacity 128 and
// alpha 128 comes to 50, which on a target of 220 stops at 255.
void blitAddArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int sa = s[A];
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(sat(((o * s[c] >> 8) * weightOf(sa) >> 8) + d[c]));
    });
}

void blitAddRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        const int a = o + (da * (255 - o) >> 8);
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int dc = d[c], sc = s[c];
            // Three parts make up the colour: the clamped sum where both pixels cover, the target
            // alone, and the source alone. For d 100, da 128, s 200 and o 128 they are 63, 24 and
            // 49; 136 divided out by the alpha 191 gives 181.
            d[c] = unpremultiply(((o * (sat(dc + sc) * da / 256)) >> 8) + ((dc * da / 256) * (255 - o) >> 8)
                    + (((o * sc >> 8) * (255 - da)) >> 8),
                a);
        }
        d[A] = uint8_t(a);
    });
}

void blitAddArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int da = d[A], sa = s[A];
        // Alpha is composed from the plain sa while the colours use weightOf, which keeps the
        // result within 255. For an opaque source the outcome equals blitAddRgbToArgb.
        const int a = sa + (da * (255 - sa) >> 8);
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int dc = d[c], sc = s[c];
            d[c] = unpremultiply((sat(sc + dc) * da >> 8) * weightOf(sa) / 256
                    + (((sc * weightOf(sa) >> 8) * (255 - da)) >> 8) + (((dc * da >> 8) * (255 - sa)) >> 8),
                a);
        }
        d[A] = uint8_t(a);
    });
}

void blitAddArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        // Here l stands for opacity and alpha together, and is used both for the new alpha and for
        // the split of the colour, so the two stay in step.
        const int l = o * weightOf(s[A]) >> 8;
        const int a = (da * (255 - l) >> 8) + l;
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int dc = d[c], sc = s[c];
            d[c] = unpremultiply((((sat(dc + sc) * da >> 8) * l) >> 8) + (((dc * da >> 8) * (255 - l)) >> 8)
                    + (((l * sc >> 8) * (255 - da)) >> 8),
                a);
        }
        d[A] = uint8_t(a);
    });
}

void blitScreenRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        for (int c = 0; c < 3; ++c) {
            const int sp = o * s[c] >> 8;
            // The clamp is needed because the product is rounded down: d 255 and sp 253 give 508 -
            // 252 = 256, which would wrap to 0 in a byte.
            d[c] = uint8_t(sat(d[c] + sp - (sp * d[c] >> 8)));
        }
    });
}

void blitScreenArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int sa = s[A];
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            // The source is weighted before screening, so at alpha 255 sp is the source colour
            // itself and the result equals blitScreenRgbToRgb.
            const int sp = s[c] * weightOf(sa) >> 8;
            d[c] = uint8_t(sat(d[c] + sp - (d[c] * sp >> 8)));
        }
    });
}

void blitScreenArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int sa = s[A];
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int sp = ((o * s[c] >> 8) * weightOf(sa)) >> 8;
            d[c] = uint8_t(sat(d[c] + sp - (sp * d[c] >> 8)));
        }
    });
}

void blitScreenRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        for (int c = 0; c < 3; ++c) {
            // The target's colour is weighted by its alpha first, so a transparent target adds
            // nothing. The result is opaque, hence no division: d 100 at alpha 128 gives p 50, and
            // s 200 adds 200 * 205 >> 8 = 160, storing 210.
            const int p = d[c] * da / 256;
            d[c] = uint8_t(sat(p + (s[c] * (255 - p) >> 8)));
        }
        d[A] = 255;
    });
}

void blitScreenRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        const int a = ((255 - o) * da >> 8) + o;
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int p = d[c] * da / 256;
            // The same screen on weighted colours, but the new alpha can be below 255 and must be
            // divided out. With d 100, da 128, s 200 and o 128, 80 + 50 = 130 over alpha 191 gives
            // 173.
            d[c] = unpremultiply(((((o * s[c]) >> 8) * (255 - p)) >> 8) + p, a);
        }
        d[A] = uint8_t(a);
    });
}

void blitScreenArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int da = d[A], sa = s[A];
        const int a = sa + ((255 - sa) * da >> 8);
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int p = d[c] * da / 256;
            d[c] = unpremultiply(p + (((s[c] * weightOf(sa) / 256) * (255 - p)) >> 8), a);
        }
        d[A] = uint8_t(a);
    });
}

void blitScreenArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        // Once t is known this is the rule of blitScreenRgbToArgbOpacity with t in place of o.
        const int t = o * weightOf(s[A]) >> 8;
        const int a = ((255 - t) * da >> 8) + t;
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int p = d[c] * da / 256;
            d[c] = unpremultiply(((((t * s[c]) >> 8) * (255 - p)) >> 8) + p, a);
        }
        d[A] = uint8_t(a);
    });
}

void blitMultiplyArgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int sa = s[A];
        // More than a shortcut: with k = 0 the line below would still compute 255 * d >> 8 and
        // darken a target of 200 to 199.
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            // k is how far the source lies from white, scaled by opacity and alpha. White gives 0,
            // and darker sources take more away from the target.
            const int k = ((o * (255 - s[c])) >> 8) * weightOf(sa) >> 8;
            d[c] = uint8_t((255 - k) * d[c] >> 8);
        }
    });
}

void blitMultiplyRgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        const int a = ((255 - o) * da >> 8) + o;
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int p = d[c] * da / 256;
            const int sp = o * s[c] >> 8;
            // The parts are the target alone, the product where both cover, and the source alone.
            // For d 100, da 128, s 200 and o 128 they are 24, 19 and 49; 92 over alpha 191 gives
            // 122.
            d[c] = unpremultiply(((255 - o) * p >> 8) + (p * sp >> 8) + ((sp * (255 - da)) >> 8), a);
        }
        d[A] = uint8_t(a);
    });
}

void blitMultiplyArgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int da = d[A], sa = s[A];
        const int a = sa + (da * (255 - sa) >> 8);
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            // Both colours are weighted by their own alpha before the product. An opaque source
            // leaves q equal to its colour and removes the target-only part, giving the same as
            // blitMultiplyRgbToArgb.
            const int q = s[c] * weightOf(sa) >> 8;
            const int p = d[c] * da >> 8;
            d[c] = unpremultiply(q * p / 256 + ((p * (255 - sa)) >> 8) + ((q * (255 - da)) >> 8), a);
        }
        d[A] = uint8_t(a);
    });
}

void blitMultiplyArgbToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        const int g = o * weightOf(s[A]) >> 8;
        const int a = (da * (255 - g) >> 8) + g;
        if (a == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int q = g * s[c] >> 8;
            const int p = d[c] * da >> 8;
            d[c] = unpremultiply(((q * p) >> 8) + ((p * (255 - g)) >> 8) + ((q * (255 - da)) >> 8), a);
        }
        d[A] = uint8_t(a);
    });
}

void blitColorKeyToArgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey, int o)
{
    // The unsigned form is compared with a 24-bit value, so a negative key such as -1 matches
    // nothing and every pixel is blended.
    const uint32_t key = uint32_t(colorKey);
    forEachPixel(dst, src, r, [key, o](uint8_t* d, const uint8_t* s) {
        if (low24(s) != key)
            normalRgbToArgbOpacity(d, s, o);
    });
}

// ---- The layer's own steps ----

void blitNormalRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    // Opacity is used as it is, without weightOf: at 254 a step from 100 to 200 ends at 199.
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(d[c] + ((s[c] - d[c]) * o >> 8));
    });
}

void blitAddRgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(sat(d[c] + s[c]));
    });
}

void blitAddRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(sat(d[c] + (s[c] * o >> 8)));
    });
}

void blitAddArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int sa = s[A];
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(sat(d[c] + (s[c] * weightOf(sa) >> 8)));
    });
}

void blitMultiplyRgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(s[c] * d[c] >> 8);
    });
}

void blitMultiplyRgbToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int o)
{
    forEachPixel(dst, src, r, [o](uint8_t* d, const uint8_t* s) {
        // The factor slides from 255 towards the source colour as opacity grows. For s 100 and o
        // 128 it is 255 - 77 = 178, and a target of 200 becomes 139.
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t((255 - ((255 - s[c]) * o >> 8)) * d[c] >> 8);
    });
}

void blitMultiplyArgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int sa = s[A];
        // As in the opacity form, the skip is needed: a factor of 255 would still take one level
        // off a target colour above 0.
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t((255 - ((255 - s[c]) * weightOf(sa) >> 8)) * d[c] >> 8);
    });
}

void blitScreenRgbToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(sat(s[c] - (s[c] * d[c] >> 8) + d[c]));
    });
}

void blitColorKeyToRgb(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey)
{
    const uint32_t key = uint32_t(colorKey);
    forEachPixel(dst, src, r, [key](uint8_t* d, const uint8_t* s) {
        if (low24(s) == key)
            return;
        d[B] = s[B];
        d[G] = s[G];
        d[R] = s[R];
    });
}

void blitColorKeyToRgbOpacity(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey, int o)
{
    const uint32_t key = uint32_t(colorKey);
    forEachPixel(dst, src, r, [key, o](uint8_t* d, const uint8_t* s) {
        if (low24(s) == key)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(d[c] + ((s[c] - d[c]) * o >> 8));
    });
}

void blitAddRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        for (int c = 0; c < 3; ++c) {
            const int t = sat(d[c] + s[c]);
            // Target alpha splits the result between the clamped sum and the bare source. For d
            // 100, s 200 and da 128 that is 127 + 99 = 226; the shares add up to 255, so the total
            // fits a byte.
            d[c] = uint8_t((t * da >> 8) + ((255 - da) * s[c] >> 8));
        }
        d[A] = 255;
    });
}

void blitMultiplyRgbToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r)
{
    forEachPixel(dst, src, r, [](uint8_t* d, const uint8_t* s) {
        const int da = d[A];
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(((d[c] * da >> 8) * s[c] >> 8) + (s[c] * (255 - da) >> 8));
        d[A] = 255;
    });
}

void blitColorKeyToArgb(ISurface& dst, ISurface& src, const SBlitRegion& r, int colorKey)
{
    const uint32_t key = uint32_t(colorKey);
    forEachPixel(dst, src, r, [key](uint8_t* d, const uint8_t* s) {
        // Skipped pixels keep their alpha as well as their colour; only the copied ones turn
        // opaque.
        if (low24(s) == key)
            return;
        d[B] = s[B];
        d[G] = s[G];
        d[R] = s[R];
        d[A] = 255;
    });
}

// ---- Tiling and scaling ----

void blitTile(ISurface& dst, ISurface& src)
{
    dst.beginCpuAccess();
    src.beginCpuAccess();
    const int sw = src.getWidth(), sh = src.getHeight();
    // An empty source would never advance the row or the chunk.
    if (!dst.getRow(0) || !src.getRow(0) || sw <= 0 || sh <= 0)
        return;
    // The chunk is measured in the source's pixel size and the row in the target's, so the picture
    // only comes out right when both formats match. A negative width counts as 0 before it turns
    // unsigned.
    const size_t chunk = size_t(src.getBytesPerPixel()) * size_t(sw);
    const size_t rowBytes = size_t(dst.getBytesPerPixel()) * size_t(std::max(dst.getWidth(), 0));
    int r = 0;
    for (int y = 0; y < dst.getHeight(); ++y) {
        uint8_t* d = dst.getRow(y);
        const uint8_t* s = src.getRow(r);
        // The last copy is cut to what is left: a 40-byte row with 16-byte chunks takes 16, 16 and
        // 8. memcpy requires that the source and target memory do not overlap.
        for (size_t done = 0; done < rowBytes; done += chunk)
            std::memcpy(d + done, s, std::min(chunk, rowBytes - done));
        if (++r == sh)
            r = 0;
    }
}

namespace {

// Both rectangles must lie in their surfaces: the routine reads and writes without checks, and a
// float outside int's range must not reach a conversion.
bool scaleRectsFit(float srcX, float srcY, float srcW, float srcH, float dstX, float dstY, int dstW, int dstH,
    ISurface& src, ISurface& dst)
{
    if (src.getBytesPerPixel() != 4 || dst.getBytesPerPixel() != 4)
        return false;
    // Written as a negated conjunction so that a NaN, which fails each comparison it enters, is
    // rejected too.
    if (!(srcX >= 0 && srcY >= 0 && srcX + srcW <= float(src.getWidth()) && srcY + srcH <= float(src.getHeight())))
        return false;
    if (!(dstX >= 0 && dstY >= 0 && dstX < float(dst.getWidth()) && dstY < float(dst.getHeight())))
        return false;
    // The fraction is dropped just as the drawing code drops it, and the sum is taken in 64 bits
    // so that a large dstW cannot overflow int.
    return int64_t(dstX) + dstW <= dst.getWidth() && int64_t(dstY) + dstH <= dst.getHeight();
}

// f runs from 0 to 255, so c1 is approached but not fully reached when it is larger: from 0 to 255
// at f = 255 gives 254.
inline int lerp(int c0, int c1, int f) { return c0 + ((c1 - c0) * f >> 8); }

} // namespace

void blitScaleBilinear(float srcX, float srcY, float srcW, float srcH, float dstX, float dstY, int dstW, int dstH,
    ISurface& src, ISurface& dst)
{
    if (!(srcW > 0) || !(srcH > 0) || dstW <= 0 || dstH <= 0)
        return;
    if (!scaleRectsFit(srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH, src, dst))
        return;
    // Each bilinear step reduces by at most half, so every source pixel still contributes.
    if (float(dstW) / srcW < 0.5f || float(dstH) / srcH < 0.5f) {
        // Rounding up keeps at least one pixel and a ratio of at least one half, so the first
        // inner call samples directly; the second may halve again. A width of 100 going to 20
        // passes through 50 and 25. Both axes are halved even if only one shrinks that much.
        const int w = int(std::ceil(srcW * 0.5f));
        const int h = int(std::ceil(srcH * 0.5f));
        CSurface half;
        // A non-zero result from create ends the scaling with the target untouched.
        if (half.create(w, h, src.getFormat(), 0))
            return;
        blitScaleBilinear(srcX, srcY, srcW, srcH, 0, 0, w, h, src, half);
        blitScaleBilinear(0, 0, float(w), float(h), dstX, dstY, dstW, dstH, half, dst);
        return;
    }
    // 65535, not 65536: the last sample stays strictly inside the source rectangle. Positions are
    // 16.16 in 64 bits (and worked out in double), so a source of 32768 pixels or more neither wraps
    // nor loses the step's fraction.
    const int64_t stepX = int64_t(double(srcW) * 65535.0 / double(dstW));
    const int64_t stepY = int64_t(double(srcH) * 65535.0 / double(dstH));
    const int64_t startX = int64_t(double(srcX) * 65535.0);
    int64_t y = int64_t(double(srcY) * 65535.0);
    dst.beginCpuAccess();
    src.beginCpuAccess();
    if (!dst.getRow(0) || !src.getRow(0))
        return;
    // The right and lower neighbours are clamped to the surface, not to the source rectangle, so
    // samples at the rectangle's edge can mix in pixels just outside it.
    const int lastX = src.getWidth() - 1;
    const int lastY = src.getHeight() - 1;
    const int x0 = int(dstX), y0 = int(dstY);
    for (int j = 0; j < dstH; ++j, y += stepY) {
        const int sy = int(y >> 16), fy = int((y >> 8) & 255);
        const uint8_t* row0 = src.getRow(sy);
        const uint8_t* row1 = src.getRow(std::min(sy + 1, lastY));
        uint8_t* d = dst.getRow(y0 + j) + ptrdiff_t(x0) * 4;
        int64_t x = startX;
        for (int i = 0; i < dstW; ++i, x += stepX, d += 4) {
            // The upper bits pick the pixel, the next eight are the blend fraction. Four source
            // pixels over eight targets step by 32767: target 1 reads sx 0 with fx 127, target 7
            // reads sx 3 with fx 127, its right neighbour clamped to 3 if the surface ends there.
            const int sx = int(x >> 16), fx = int((x >> 8) & 255);
            const uint8_t* p00 = row0 + ptrdiff_t(sx) * 4;
            const uint8_t* p10 = row0 + ptrdiff_t(std::min(sx + 1, lastX)) * 4;
            const uint8_t* p01 = row1 + ptrdiff_t(sx) * 4;
            const uint8_t* p11 = row1 + ptrdiff_t(std::min(sx + 1, lastX)) * 4;
            for (int c = 0; c < 4; ++c)
                d[c] = uint8_t(lerp(lerp(p00[c], p10[c], fx), lerp(p01[c], p11[c], fx), fy));
        }
    }
}

} // namespace quorvel

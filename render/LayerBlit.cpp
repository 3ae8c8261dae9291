/*
 * Turns a layer's state into pixels on the CPU: its alpha becomes a whole-number opacity, its
 * colour effects go into a separate copy, and its mode and formats pick one blit routine.
 * CLayer::draw takes these steps in that order, handing the effect copy to compositeLayer in place
 * of the picture when there is one. compositeRuleLayer is a second way in for rule wipes: it masks
 * a band of rows into a scratch surface and sends each band through compositeLayer. The functions
 * keep no pixels of their own; targets, copies and scratch belong to the caller. Apart from
 * layerOpacity and hasColourEffects, each reports failure by returning false.
 */
#include "render/LayerBlit.h"

#include "render/Blit.h"
#include "render/ILayer.h"
#include "render/RuleTiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace quorvel {

int layerOpacity(float alpha)
{
    // Adding a half before the floor rounds to the nearest level: an alpha of 0.5 gives 127.5 +
    // 0.5 and so 128.
    const float o = std::floor(alpha * 255.0f + 0.5f);
    // Written as a negated comparison because NaN compares false with everything; a plain o <= 0
    // would let it through to the int conversion, which is undefined for NaN.
    if (!(o > 0))
        return 0;
    // The comparison is made while o is still a float, so a huge or infinite alpha never reaches
    // the conversion to int.
    return o >= 255 ? 255 : int(o);
}

bool hasColourEffects(bool negative, bool grayscale, int colorMultiply)
{
    return negative || grayscale || colorMultiply != 0xFFFFFF;
}

bool applyColourEffects(ISurface& target, ISurface& source, bool negative, bool grayscale, int colorMultiply,
    int keepColour)
{
    if (source.getBytesPerPixel() != 4)
        return false;
    const int w = source.getWidth(), h = source.getHeight();
    // An earlier copy is reused only when size, format and pixel memory all fit. create returns
    // non-zero on failure, so a true result means that there is no target to write.
    if (target.getWidth() != w || target.getHeight() != h || target.getFormat() != source.getFormat()
        || !target.getRow(0)) {
        if (target.create(w, h, source.getFormat(), 0))
            return false;
    }
    source.beginCpuAccess();
    target.beginCpuAccess();
    if (!source.getRow(0) || !target.getRow(0))
        return false;
    // The multiplier of each channel as a table: c * m / 255, rounded as the GPU's store rounds.
    uint8_t multiplied[3][256];
    // The multiplier is 0xRRGGBB, so its low byte is blue, matching the byte order b, g, r of a
    // pixel in memory. 0xFF8000 gives the factors 0, 128 and 255.
    const int factor[3] = { colorMultiply & 0xFF, colorMultiply >> 8 & 0xFF, colorMultiply >> 16 & 0xFF };
    // Adding 127, half of 255, makes the integer division round to nearest. With factor 128 a
    // level of 200 becomes (25600 + 127) / 255 = 100. The largest case, 255 * 255 + 127, still
    // gives 255, so the byte cannot overflow.
    for (int channel = 0; channel < 3; ++channel)
        for (int c = 0; c < 256; ++c)
            multiplied[channel][c] = uint8_t((c * factor[channel] + 127) / 255);
    // Only the low 24 bits count here, whereas hasColourEffects compares the whole int. A value
    // such as 0xFFFFFFFF therefore counts as an effect there but multiplies nothing here.
    const bool multiply = (colorMultiply & 0xFFFFFF) != 0xFFFFFF;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = source.getRow(y);
        uint8_t* out = target.getRow(y);
        for (int x = 0; x < w; ++x, in += 4, out += 4) {
            uint32_t pixel;
            std::memcpy(&pixel, in, 4);
            // The key is compared before any effect touches the pixel and without its fourth byte,
            // so a key pixel matches whatever its alpha. A negative keepColour switches the test
            // off.
            if (keepColour >= 0 && int(pixel & 0xFFFFFF) == keepColour) {
                std::memcpy(out, in, 4);
                continue;
            }
            int b = in[0], g = in[1], r = in[2];
            if (negative) {
                b = 255 - b;
                g = 255 - g;
                r = 255 - r;
            }
            if (grayscale) {
                // The weights of the GPU shader, rounded to the nearest level as its store does.
                const float grey = float(r) * 0.298912f + float(g) * 0.586611f + float(b) * 0.114478f;
                // The weights add up to slightly more than 1, so the result is held to 255; it
                // also indexes the 256-entry tables below. Pure blue gives 29.19 and is stored as
                // 29. After a negative, the grey is made from the inverted channels.
                b = g = r = std::min(255, int(grey + 0.5f));
            }
            if (multiply) {
                b = multiplied[0][b];
                g = multiplied[1][g];
                r = multiplied[2][r];
            }
            out[0] = uint8_t(b);
            out[1] = uint8_t(g);
            out[2] = uint8_t(r);
            out[3] = in[3];
        }
    }
    return true;
}

bool compositeLayer(ISurface& target, ISurface& source, const SBlitRegion& r, int layerMode, int sourceFormat,
    int opacity, int colorKey)
{
    // Every routine reads and writes four bytes a pixel; a grey picture would be read past its
    // rows, the colour-key cells included.
    if (target.getBytesPerPixel() != 4 || source.getBytesPerPixel() != 4)
        return false;
    const int targetFormat = target.getFormat();
    const bool argbTarget = targetFormat == ISurface::FORMAT_ARGB32;
    if (!argbTarget && targetFormat != ISurface::FORMAT_RGB32)
        return false;
    // sourceFormat is passed apart from the surface because the caller decides whether the fourth
    // byte counts as alpha.
    if (sourceFormat != ISurface::FORMAT_RGB32 && sourceFormat != ISurface::FORMAT_ARGB32)
        return false;
    const bool argbSource = sourceFormat == ISurface::FORMAT_ARGB32;
    const bool full = opacity >= 255;
    // o is used only by the opacity routines, which run below 255, so only the negative side needs
    // holding; anything from 255 up takes the full routines.
    const int o = opacity < 0 ? 0 : opacity;

    // Each blending mode picks by target format, then source format, then full or partial opacity.
    // A new mode needs a routine for all eight cases.
    switch (layerMode) {
    case ILayer::LAYER_MODE_NORMAL:
        if (!argbTarget) {
            if (!argbSource)
                full ? blitCopy(target, source, r) : blitNormalRgbToRgbOpacity(target, source, r, o);
            else
                full ? blitNormalArgbToRgb(target, source, r) : blitNormalArgbToRgbOpacity(target, source, r, o);
        } else {
            if (!argbSource)
                full ? blitNormalRgbToArgb(target, source, r) : blitNormalRgbToArgbOpacity(target, source, r, o);
            else
                full ? blitNormalArgbToArgb(target, source, r) : blitNormalArgbToArgbOpacity(target, source, r, o);
        }
        return true;
    case ILayer::LAYER_MODE_ADD:
        if (!argbTarget) {
            if (!argbSource)
                full ? blitAddRgbToRgb(target, source, r) : blitAddRgbToRgbOpacity(target, source, r, o);
            else
                full ? blitAddArgbToRgb(target, source, r) : blitAddArgbToRgbOpacity(target, source, r, o);
        } else {
            if (!argbSource)
                full ? blitAddRgbToArgb(target, source, r) : blitAddRgbToArgbOpacity(target, source, r, o);
            else
                full ? blitAddArgbToArgb(target, source, r) : blitAddArgbToArgbOpacity(target, source, r, o);
        }
        return true;
    case ILayer::LAYER_MODE_MULTIPLY:
        if (!argbTarget) {
            if (!argbSource)
                full ? blitMultiplyRgbToRgb(target, source, r) : blitMultiplyRgbToRgbOpacity(target, source, r, o);
            else
                full ? blitMultiplyArgbToRgb(target, source, r) : blitMultiplyArgbToRgbOpacity(target, source, r, o);
        } else {
            if (!argbSource)
                full ? blitMultiplyRgbToArgb(target, source, r) : blitMultiplyRgbToArgbOpacity(target, source, r, o);
            else
                full ? blitMultiplyArgbToArgb(target, source, r)
                     : blitMultiplyArgbToArgbOpacity(target, source, r, o);
        }
        return true;
    // The colour key decides which pixels show, so the source format plays no part: only the
    // target format and the opacity choose the routine.
    case ILayer::LAYER_MODE_COLOR_KEY:
        if (!argbTarget)
            full ? blitColorKeyToRgb(target, source, r, colorKey)
                 : blitColorKeyToRgbOpacity(target, source, r, colorKey, o);
        else
            full ? blitColorKeyToArgb(target, source, r, colorKey)
                 : blitColorKeyToArgbOpacity(target, source, r, colorKey, o);
        return true;
    case ILayer::LAYER_MODE_SCREEN:
        if (!argbTarget) {
            if (!argbSource)
                full ? blitScreenRgbToRgb(target, source, r) : blitScreenRgbToRgbOpacity(target, source, r, o);
            else
                full ? blitScreenArgbToRgb(target, source, r) : blitScreenArgbToRgbOpacity(target, source, r, o);
        } else {
            if (!argbSource)
                full ? blitScreenRgbToArgb(target, source, r) : blitScreenRgbToArgbOpacity(target, source, r, o);
            else
                full ? blitScreenArgbToArgb(target, source, r) : blitScreenArgbToArgbOpacity(target, source, r, o);
        }
        return true;
    default:
        return false;
    }
}

namespace {

// The pixels of a row of an opaque picture with the alpha of their rule greys: alphaOf holds the
// alpha of each grey in its top byte.
void maskRuleRowScalar(uint32_t* masked, const uint32_t* pixels, const uint8_t* greys, int width,
    const uint32_t* alphaOf)
{
    for (int x = 0; x < width; ++x)
        masked[x] = (pixels[x] & 0x00ffffffu) | alphaOf[greys[x]];
}

// The same, the alpha computed as CRuleTiles::alphaTable computes it, eight pixels at a time: the
// same single float product and floor, so the same bytes. Then, as a masked copy of an opaque
// picture carries it, (alpha + 1) * 255 >> 8. The step and softness are small enough that
// step + vague - grey is exact as a float.
__attribute__((target("avx2"))) void maskRuleRowAvx2(uint32_t* masked, const uint32_t* pixels,
    const uint8_t* greys, int width, int vague, int step, const uint32_t* alphaOf)
{
    // Alpha falls over 2 * vague greys. With vague 32 and step 100, k is 4: greys up to 68 are
    // full, 100 gives 32 * 4 = 128, 131 gives 4, and 132 upwards give 0. A softness of 0 has no
    // slope, and k = 0 avoids the division by zero.
    const float k = vague > 0 ? 256.0f / float(2 * vague) : 0.0f;
    const __m256i showsBelow = _mm256_set1_epi32(step - vague + 1); // grey < this: alpha 255
    const __m256i hidesFrom = _mm256_set1_epi32(step + vague); // grey >= this: alpha 0
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i colours = _mm256_set1_epi32(0x00ffffff);
    const __m256 factor = _mm256_set1_ps(k);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Loads exactly eight bytes, so the read stays inside the row, and widens each grey to the
        // 32 bits of its pixel.
        const __m256i grey = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(greys + x)));
        const __m256 distance = _mm256_cvtepi32_ps(_mm256_sub_epi32(hidesFrom, grey));
        __m256i alpha = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(distance, factor)));
        // AVX2 compares integers only for greater-than, so grey >= hidesFrom is made by inverting
        // hidesFrom > grey.
        const __m256i hidden = _mm256_andnot_si256(_mm256_cmpgt_epi32(hidesFrom, grey), _mm256_set1_epi32(-1));
        const __m256i shown = _mm256_cmpgt_epi32(showsBelow, grey);
        alpha = _mm256_andnot_si256(hidden, alpha);
        // Shown has to be applied after hidden: with softness 0 a grey equal to step satisfies
        // both tests and must end at 255. It also replaces the product 256 at grey = step - vague,
        // which would not fit a byte.
        alpha = _mm256_blendv_epi8(alpha, full, shown);
        // (alpha + 1) * 255 >> 8
        const __m256i plusOne = _mm256_add_epi32(alpha, one);
        // Multiplies by 255 as x * 256 - x. An alpha of 0 gives 255 >> 8 = 0, and 255 gives 65280
        // >> 8 = 255, so both ends stay exact.
        alpha = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_slli_epi32(plusOne, 8), plusOne), 8);
        const __m256i colour = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x)), colours);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(masked + x), _mm256_or_si256(colour, _mm256_slli_epi32(alpha, 24)));
    }
    // The last width % 8 pixels go through the table: a width of 21 leaves five. alphaOf must be
    // built from the same vague and step, or a seam would show at the row's end.
    maskRuleRowScalar(masked + x, pixels + x, greys + x, width - x, alphaOf);
}

} // namespace

bool compositeRuleLayer(ISurface& target, ISurface& source, ISurface& rule, int vague, int step,
    const SBlitRegion& region, int layerMode, int opacity, int colorKey, ISurface& scratch)
{
    // Bands of rows small enough to stay in the cache between being masked and composited.
    constexpr int BAND = 32;
    // An empty region is refused, but the region is not checked against the picture: the caller
    // must already have clipped it to the source and the target.
    if (source.getBytesPerPixel() != 4 || rule.getBytesPerPixel() != 1 || rule.getWidth() != source.getWidth()
        || rule.getHeight() != source.getHeight() || region.width <= 0 || region.height <= 0)
        return false;
    // The scratch only grows in width, so layers of different widths can share it without making
    // it again each time; a narrower region uses its left part.
    if (scratch.getWidth() < region.width || scratch.getHeight() < BAND || scratch.getFormat() != ISurface::FORMAT_ARGB32
        || !scratch.getRow(0)) {
        if (scratch.create(std::max(region.width, scratch.getWidth()), BAND, ISurface::FORMAT_ARGB32, 0))
            return false;
    }
    source.beginCpuAccess();
    rule.beginCpuAccess();
    scratch.beginCpuAccess();
    if (!source.getRow(0) || !rule.getRow(0) || !scratch.getRow(0))
        return false;
    uint8_t alphaTable[256];
    CRuleTiles::alphaTable(vague, step, alphaTable);
    uint32_t alphaOf[256];
    // The alpha is moved to the top byte beforehand, so masking a pixel takes one OR. The sum is
    // done in int, so 255 + 1 does not wrap.
    for (int grey = 0; grey < 256; ++grey)
        alphaOf[grey] = uint32_t((alphaTable[grey] + 1) * 255 >> 8) << 24;
    // Asked once and kept. Only maskRuleRowAvx2 is compiled for AVX2, and calling it on a
    // processor without it would stop the program.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Far beyond any wipe's range a float no longer holds step + vague - grey exactly.
    const bool vectors = avx2 && vague >= 0 && vague < (1 << 20) && step > -(1 << 21) && step < (1 << 21);
    // A region 70 rows high is drawn in bands of 32, 32 and 6 rows. Each band is composited before
    // the next overwrites the scratch.
    for (int top = 0; top < region.height; top += BAND) {
        const int rows = std::min(BAND, region.height - top);
        for (int i = 0; i < rows; ++i) {
            const int y = region.srcY + top + i;
            // The picture and the rule are both offset by srcX, which keeps each pixel with its
            // own grey; the masked row starts at column 0 of the scratch.
            const auto* pixels = reinterpret_cast<const uint32_t*>(source.getRow(y)) + region.srcX;
            const uint8_t* greys = rule.getRow(y) + region.srcX;
            auto* masked = reinterpret_cast<uint32_t*>(scratch.getRow(i));
            if (vectors)
                maskRuleRowAvx2(masked, pixels, greys, region.width, vague, step, alphaOf);
            else
                maskRuleRowScalar(masked, pixels, greys, region.width, alphaOf);
        }
        // dstX and width carry over, while the source corner becomes the scratch's own. A region
        // with dstY 50 draws its second band from row 82.
        SBlitRegion band = region;
        band.srcX = 0;
        band.srcY = 0;
        band.dstY = region.dstY + top;
        band.height = rows;
        // The scratch always carries the rule's alpha, so the ARGB32 routines are asked for even
        // though the picture itself is opaque.
        compositeLayer(target, scratch, band, layerMode, ISurface::FORMAT_ARGB32, opacity, colorKey);
    }
    return true;
}

} // namespace quorvel

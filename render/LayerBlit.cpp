#include "render/LayerBlit.h"

#include "render/Blit.h"
#include "render/ILayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel {

int layerOpacity(float alpha)
{
    const float o = std::floor(alpha * 255.0f + 0.5f);
    if (!(o > 0))
        return 0;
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
    const int factor[3] = { colorMultiply & 0xFF, colorMultiply >> 8 & 0xFF, colorMultiply >> 16 & 0xFF };
    for (int channel = 0; channel < 3; ++channel)
        for (int c = 0; c < 256; ++c)
            multiplied[channel][c] = uint8_t((c * factor[channel] + 127) / 255);
    const bool multiply = (colorMultiply & 0xFFFFFF) != 0xFFFFFF;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = source.getRow(y);
        uint8_t* out = target.getRow(y);
        for (int x = 0; x < w; ++x, in += 4, out += 4) {
            uint32_t pixel;
            std::memcpy(&pixel, in, 4);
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
    if (sourceFormat != ISurface::FORMAT_RGB32 && sourceFormat != ISurface::FORMAT_ARGB32)
        return false;
    const bool argbSource = sourceFormat == ISurface::FORMAT_ARGB32;
    const bool full = opacity >= 255;
    const int o = opacity < 0 ? 0 : opacity;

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

} // namespace quorvel

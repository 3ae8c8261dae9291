#include "render/LayerBlit.h"

#include "display/ILayer.h"
#include "render/Blit.h"

#include <cmath>

namespace quorvel {

int layerOpacity(float alpha)
{
    const float o = std::floor(alpha * 255.0f + 0.5f);
    if (!(o > 0))
        return 0;
    return o >= 255 ? 255 : int(o);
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

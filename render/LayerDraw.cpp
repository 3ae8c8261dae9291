// The software drawing of a picture layer: the rule image turned into an alpha mask, the picture
// resampled into target pixels with clip and mask, its colour effects, and the copy composited onto
// the target.
#include "render/Layer.h"

#include "render/Blit.h"
#include "render/GdiRenderer.h"
#include "render/IGraphicsRenderer.h"
#include "render/LayerBlit.h"
#include "render/Numeric.h"
#include "render/Resample.h"
#include "render/ScreenComposer.h"
#include "render/Surface.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// A clip counts only with a positive size; any other clip means the whole picture.
bool hasClipOf(const TRect<float>& clip)
{
    return clip.width > 0 && clip.height > 0;
}

// The pixel a corner's centre lies in: rounded down, so that a corner just left of or above the
// target lies outside it as it does on the GPU (truncation toward zero put it on the first column or
// row, and a layer wholly left of the screen drew its last column there). A script's scale can throw
// corners anywhere; held within 2^29, far beyond any target, the rectangle's width
// (right - left + 1) stays inside int.
int screenCoordinate(float v)
{
    constexpr float LIMIT = 536870912.0f;
    return truncateToInt32(std::floor(std::clamp(v, -LIMIT, LIMIT)));
}

bool sameSize(const ISurface& a, const ISurface& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}

} // namespace

void CLayer::draw(const CMatrix2D& world, float alpha, unsigned dirty)
{
    if (!surface)
        return;
    // The CPU renderer composes its screen at the end of the frame, only where it changed.
    auto* cpu = dynamic_cast<CGdiRenderer*>(renderer.get());
    CScreenComposer* composer = cpu ? cpu->getScreenComposer() : nullptr;
    if (composer && !composer->isRecording(renderer->getRenderTarget()))
        composer = nullptr;
    // A rule wipe that the screen's composer draws takes its alpha from the rule as it is composed:
    // no masked copy of the picture is made, and a step of the wipe rewrites no pixels.
    const bool ruleComposedBefore = ruleComposed;
    ruleComposed = composer && renderer->getClearPending() != 1 && canComposeRule(world);
    if (ruleComposed != ruleComposedBefore)
        dirty |= DIRTY_CONTENT;
    // A rule wipe whose step alone moved composes only the tiles whose alpha changed.
    std::vector<CScreenComposer::SArea> maskChanged;
    if (maskStepPending) {
        maskStepPending = false;
        if (!stepComposedRule(dirty, maskChanged))
            dirty |= DIRTY_CONTENT;
    }
    if (ruleComposed) {
        // What the composer is handed now, for the next step to compare with.
        composedRule = maskSurface.get();
        composedVague = maskVague;
        composedStep = maskStep;
    } else {
        prepareMaskAlpha();
    }
    // Whether the copy may be made again now, its pixels then differing from the last frame's:
    // a changed picture, a missing copy, or one cut at an edge that the layer moves away from.
    copyResampled = false;
    const bool copyRemade = (dirty & DIRTY_CONTENT) != 0 || !transformedSurface || (transformedStale && screenRectStale);
    prepareTransformedSurface(world, dirty, true);
    ISurface* target = renderer ? renderer->getRenderTarget() : nullptr;
    if (!target || !transformedSurface)
        return;
    const TRect<int> whole(0, 0, target->getWidth(), target->getHeight());
    // The copy is made at screenRect's size, but a layer that only moved keeps its copy while
    // truncation can make the new screenRect a pixel larger: never read past the copy.
    const TRect<int> source(screenRect.left, screenRect.top,
        std::min(screenRect.width, transformedSurface->getWidth()),
        std::min(screenRect.height, transformedSurface->getHeight()));
    SBlitRegion region;
    if (!clipBlitRects(region, source, whole, nullptr, nullptr).valid)
        return;
    // The colour effects are drawn from a copy: the picture itself may be shared with other layers.
    ISurface* picture = transformedSurface.get();
    if (hasColourEffects(negative, grayscale, colorMultiply)) {
        // A copy the screen's composer still holds is left to it: this layer drawn twice in a frame.
        if (!effectSurface || effectSurface.use_count() > 1)
            effectSurface = std::make_shared<CSurface>();
        if (applyColourEffects(*effectSurface, *transformedSurface, negative, grayscale, colorMultiply,
                layerMode == LAYER_MODE_COLOR_KEY ? colorKey : -1))
            picture = effectSurface.get();
    } else {
        effectSurface.reset();
    }
    const bool copyable = target->getBytesPerPixel() == 4 && picture->getBytesPerPixel() == 4;

    // The first layer of a fresh off-screen target replaces its content: no mode, no opacity.
    if (renderer->getClearPending() == 1) {
        if (screenRect.left > 0 || screenRect.top > 0 || screenRect.right < whole.right
            || screenRect.bottom < whole.bottom) {
            target->beginCpuAccess();
            target->clear();
        }
        if (copyable)
            blitCopy(*target, *picture, region);
        renderer->setClearPending(0);
        return;
    }
    // The copy's own format: an opaque picture's copy carries alpha where it does not cover its rectangle.
    const int sourceFormat = transformedSurface->getFormat();
    const int opacity = layerOpacity(alpha);
    if (composer) {
        CScreenComposer::SDraw draw;
        draw.layer = this;
        draw.picture = picture == effectSurface.get() ? effectSurface : transformedSurface;
        draw.region = region;
        draw.layerMode = layerMode;
        draw.sourceFormat = sourceFormat;
        draw.opacity = opacity;
        draw.colorKey = colorKey;
        draw.effects = (int64_t(colorMultiply) << 2) | (negative ? 2 : 0) | (grayscale ? 1 : 0);
        draw.changed = copyRemade || copyResampled || (dirty & DIRTY_COLOR_KEY) != 0;
        draw.unbounded = !shader.empty();
        for (const CScreenComposer::SArea& area : maskChanged)
            draw.changedParts.push_back({ area.left + region.dstX - region.srcX, area.top + region.dstY - region.srcY,
                                          area.right + region.dstX - region.srcX,
                                          area.bottom + region.dstY - region.srcY });
        if (ruleComposed) {
            draw.rule = maskSurface;
            draw.ruleVague = maskVague;
            draw.ruleStep = maskStep;
        }
        composer->add(std::move(draw));
        return;
    }
    if (renderer->getClearPending() == IGraphicsRenderer::CLEAR_PENDING_SCREEN) {
        // The frame's clear of the screen is a fill of the whole back buffer: left out when this
        // layer copies over every pixel of it anyway (an opaque background).
        const bool replacesAll = layerMode == LAYER_MODE_NORMAL && sourceFormat == ISurface::FORMAT_RGB32
            && opacity == 255 && target->getFormat() == ISurface::FORMAT_RGB32 && region.dstX == 0
            && region.dstY == 0 && region.width == whole.width && region.height == whole.height;
        if (!replacesAll) {
            target->beginCpuAccess();
            target->clear();
        }
        renderer->setClearPending(0);
    }
    compositeLayer(*target, *picture, region, layerMode, sourceFormat, opacity, colorKey);
}

void CLayer::prepareMaskAlpha()
{
    if (!maskSurface || maskVague < 0)
        return;
    if (!maskAlpha) {
        maskAlpha = renderer ? renderer->createSurface() : nullptr;
        if (!maskAlpha)
            maskAlpha = std::make_shared<CSurface>();
    }
    const int w = maskSurface->getWidth(), h = maskSurface->getHeight();
    if (maskAlpha->getWidth() != w || maskAlpha->getHeight() != h || !maskAlpha->getRow(0)) {
        if (maskAlpha->create(w, h, ISurface::FORMAT_GRAY8, 0) && maskAlpha->create(w, h, ISurface::FORMAT_ARGB32, 0))
            return;
    }
    maskSurface->beginCpuAccess();
    maskAlpha->beginCpuAccess();
    if (!maskSurface->getRow(0) || !maskAlpha->getRow(0) || maskSurface->getBytesPerPixel() != 1)
        return;
    // The alpha depends on the grey level alone: one table of 256 entries serves every pixel.
    uint8_t alphaOf[256];
    CRuleTiles::alphaTable(maskVague, maskStep, alphaOf);
    const int step = maskAlpha->getBytesPerPixel();
    const int offset = step == 4 ? 3 : 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = maskSurface->getRow(y);
        uint8_t* out = maskAlpha->getRow(y) + offset;
        for (int x = 0; x < w; ++x, out += step)
            *out = alphaOf[m[x]];
    }
}

bool CLayer::canComposeRule(const CMatrix2D& world_) const
{
    // The picture maps pixel for pixel onto the target, and the rule onto the picture: then a tile
    // of the rule is a tile of the screen.
    const bool identity = world_.m00 == 1 && world_.m01 == 0 && world_.m10 == 0 && world_.m11 == 1 && world_.m02 == 0
        && world_.m12 == 0;
    return identity && visible && !hasClipOf(clip) && !hasColourEffects(negative, grayscale, colorMultiply)
        && maskSurface && maskVague >= 0 && surface->getFormat() == ISurface::FORMAT_RGB32
        && maskSurface->getFormat() == ISurface::FORMAT_GRAY8 && sameSize(*maskSurface, *surface);
}

bool CLayer::stepComposedRule(unsigned dirty, std::vector<CScreenComposer::SArea>& changed)
{
    // Only the step moved since the composer was handed the rule: the tiles whose grey range meets
    // the greys whose alpha changed are composed again, the rest of the screen stays.
    if (!ruleComposed || (dirty & DIRTY_CONTENT) || screenRectStale || transformedStale || transformedSurface != surface
        || composedRule != maskSurface.get() || composedVague != maskVague)
        return false;
    int lowest = 0, highest = -1;
    if (!CRuleTiles::changedGreys(maskVague, composedStep, maskStep, lowest, highest))
        return true;
    if (ruleTilesStale) {
        ruleTiles.build(*maskSurface);
        ruleTilesStale = false;
    }
    if (!ruleTiles.isBuilt())
        return false;
    ruleTiles.collect(lowest, highest, changed);
    return true;
}

void CLayer::prepareTransformedSurface(const CMatrix2D& world_, unsigned dirty, bool bilinear)
{
    if (!surface || !(xScale > 0) || !(yScale > 0) || !visible)
        return;
    if (!screenRectStale && !(dirty & DIRTY_CONTENT))
        return;
    const bool hasClip = hasClipOf(clip);
    float w = float(surface->getWidth()), h = float(surface->getHeight());
    if (hasClip) {
        w = std::min(w, clip.width);
        h = std::min(h, clip.height);
    }

    // The extremes of the four corner pixels' centres in target pixels.
    const TPoint<float> corners[4] = { world_.transformPoint(0.5f, 0.5f), world_.transformPoint(w - 0.5f, 0.5f),
        world_.transformPoint(0.5f, h - 0.5f), world_.transformPoint(w - 0.5f, h - 0.5f) };
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const TPoint<float>& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    screenRect.setLeft(screenCoordinate(minX));
    screenRect.setTop(screenCoordinate(minY));
    screenRect.setRight(screenCoordinate(maxX));
    screenRect.setBottom(screenCoordinate(maxY));
    screenRectStale = false;

    // A layer that only moved may draw its old copy at the new place (below, once the new copy's
    // samples are known).
    const bool onlyMoved = !transformedStale && !(dirty & DIRTY_CONTENT) && transformedSurface;
    if (onlyMoved && transformedSurface == surface)
        return;
    transformedStale = false;

    if (world_.m00 == 1 && world_.m01 == 0 && world_.m10 == 0 && world_.m11 == 1) {
        // A rule the composer applies needs no masked copy either.
        if (!hasClip && (!maskSurface || ruleComposed)) {
            transformedSurface = surface;
            return;
        }
        bilinear = false;
    }
    // Wholly left of or above the target: keep the old copy, the draw clips it away.
    if (screenRect.right < 0 || screenRect.bottom < 0) {
        transformedStale = true;
        return;
    }
    ISurface* target = renderer ? renderer->getRenderTarget() : nullptr;
    const int W = target ? target->getWidth() : 0, H = target ? target->getHeight() : 0;
    if (target && (W - 1 < screenRect.left || H - 1 < screenRect.top)) {
        transformedStale = true;
        return;
    }
    // Only the part inside the target is resampled; a cut copy is rebuilt when the layer moves.
    const float x0 = std::max(0.0f, minX), y0 = std::max(0.0f, minY);
    if (screenRect.left < 0) {
        screenRect.setLeft(0);
        transformedStale = true;
    }
    if (screenRect.top < 0) {
        screenRect.setTop(0);
        transformedStale = true;
    }
    if (target && screenRect.right > W - 1) {
        screenRect.setRight(W - 1);
        transformedStale = true;
    }
    if (target && screenRect.bottom > H - 1) {
        screenRect.setBottom(H - 1);
        transformedStale = true;
    }

    SResample p;
    p.sx1 = surface->getWidth() - 1;
    p.sy1 = surface->getHeight() - 1;
    if (hasClip) {
        if (clip.left > 0)
            p.sx0 = truncateToInt32(clip.left);
        if (clip.top > 0)
            p.sy0 = truncateToInt32(clip.top);
        if (clip.right < float(p.sx1))
            p.sx1 = truncateToInt32(clip.right);
        if (clip.bottom < float(p.sy1))
            p.sy1 = truncateToInt32(clip.bottom);
    }
    TPoint<float> start = inverseWorld.transformPoint(x0, y0);
    p.u = toFixed16(start.x);
    p.v = toFixed16(start.y);
    if (hasClip) {
        p.u += int64_t(p.sx0) << 16;
        p.v += int64_t(p.sy0) << 16;
    }
    p.duDx = toFixed16(inverseWorld.m00);
    p.dvDx = toFixed16(inverseWorld.m10);
    p.duDy = toFixed16(inverseWorld.m01);
    p.dvDy = toFixed16(inverseWorld.m11);
    p.bilinear = bilinear;

    // An opaque picture's copy stays opaque, drawn by plain copies, only when every pixel of it
    // comes from the picture. A turned picture leaves the corners of its rectangle out, one scaled
    // off the pixel grid may miss its last column or row, a mask makes pixels transparent: then the
    // copy carries alpha, 0 where what lies beneath must show.
    const bool opaquePicture = surface->getFormat() == ISurface::FORMAT_RGB32;
    const bool alphaCopy
        = opaquePicture && (maskSurface || !resampleCoversTarget(screenRect.width, screenRect.height, p));
    const int copyFormat = alphaCopy ? int(ISurface::FORMAT_ARGB32) : surface->getFormat();
    p.opaqueSource = alphaCopy;

    // The old copy serves when a new one would sample the very same points: a move by whole pixels
    // that truncates the corner the same way and cuts nothing new. Any other move resamples, so that
    // what shows depends on where the layer is, not on where it came from.
    const SCopySamples samples { p.u, p.v, screenRect.width, screenRect.height, copyFormat };
    if (onlyMoved && samples == copySamples)
        return;
    copySamples = samples;
    copyResampled = true;

    // A turning layer rebuilds its copy every frame: the old copy's memory serves again when it
    // has the size and format and nobody else holds it.
    std::shared_ptr<ISurface> copy = transformedSurface;
    if (!copy || copy == surface || copy.use_count() != 1 || copy->getWidth() != screenRect.width
        || copy->getHeight() != screenRect.height || copy->getFormat() != copyFormat) {
        copy = std::make_shared<CSurface>();
        if (copy->create(screenRect.width, screenRect.height, copyFormat, 0)) {
            // Too large for a surface (a huge scale with no target to cut it): draw nothing.
            transformedSurface.reset();
            transformedStale = true;
            return;
        }
    }
    transformedSurface = copy;

    surface->beginCpuAccess();
    copy->beginCpuAccess();
    if (!surface->getRow(0)) {
        copy->clear();
        return;
    }
    if (maskSurface) {
        ISurface* m = maskVague >= 0 ? maskAlpha.get() : maskSurface.get();
        if (m) {
            m->beginCpuAccess();
            // A mask that failed to build or does not match the picture is not read.
            if (m->getRow(0) && sameSize(*m, *surface))
                p.mask = m;
        }
    }
    resampleAffine(*copy, *surface, p);
}

} // namespace quorvel

/*
 * Records a frame's draws, works out which screen rectangles differ from the frame before, and
 * composes just those. Calls run beginFrame, add for each draw in drawing order, then endFrame,
 * which compares the draws with lastDrawn, fills changed, composes each area and keeps this
 * frame's looks for the next comparison. takeChangedAreas then hands the same areas out once.
 * forget breaks the chain between frames, so that the next comparison is replaced by the whole
 * screen.
 */
#include "render/ScreenComposer.h"

#include "render/ILayer.h"
#include "render/ISurface.h"
#include "render/LayerBlit.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace quorvel {

namespace {

// Beyond this many separate areas a frame is composed inside their common bounds: each area costs a
// pass over the frame's layers.
constexpr size_t MAX_AREAS = 16;

// Right and bottom are exclusive, so equality here means that the two share an edge or a corner
// without sharing a pixel.
bool overlapsOrTouches(const CScreenComposer::SArea& a, const CScreenComposer::SArea& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

CScreenComposer::SArea unite(const CScreenComposer::SArea& a, const CScreenComposer::SArea& b)
{
    return { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
             std::max(a.bottom, b.bottom) };
}

int64_t pixelsOf(const CScreenComposer::SArea& a)
{
    return static_cast<int64_t>(a.width()) * a.height();
}

// Two areas become one where that composes no more pixels than the two apart: an old and a new
// place of a sprite that overlap, but not two rows of a diagonal wipe, whose bounds hold much that
// neither holds.
bool worthUniting(const CScreenComposer::SArea& a, const CScreenComposer::SArea& b)
{
    // Two 100 x 100 areas 10 pixels apart unite, as 110 x 100 is less than 20000 pixels; two 64 x
    // 64 areas meeting at a corner do not, as 128 x 128 exceeds 8192. Areas may therefore overlap
    // in the list, which is harmless because composeArea builds each one from scratch.
    return overlapsOrTouches(a, b) && pixelsOf(unite(a, b)) <= pixelsOf(a) + pixelsOf(b);
}

// The part of region that lands inside area; false when none does.
bool clipToArea(const SBlitRegion& region, const CScreenComposer::SArea& area, SBlitRegion& out)
{
    const int left = std::max(region.dstX, area.left);
    const int top = std::max(region.dstY, area.top);
    const int right = std::min(region.dstX + region.width, area.right);
    const int bottom = std::min(region.dstY + region.height, area.bottom);
    if (right <= left || bottom <= top)
        return false;
    // The source moves by as much as the target edge was cut: a region at dstX 10 clipped to an
    // area starting at 30 reads from srcX + 20.
    out.srcX = region.srcX + (left - region.dstX);
    out.srcY = region.srcY + (top - region.dstY);
    out.dstX = left;
    out.dstY = top;
    out.width = right - left;
    out.height = bottom - top;
    out.valid = true;
    return true;
}

// The result is empty or inverted when the two do not meet; markChanged drops such an area.
CScreenComposer::SArea clipToRegion(const CScreenComposer::SArea& area, const SBlitRegion& region)
{
    return { std::max(area.left, region.dstX), std::max(area.top, region.dstY),
             std::min(area.right, region.dstX + region.width), std::min(area.bottom, region.dstY + region.height) };
}

bool sameRegion(const SBlitRegion& a, const SBlitRegion& b)
{
    return a.srcX == b.srcX && a.srcY == b.srcY && a.dstX == b.dstX && a.dstY == b.dstY && a.width == b.width
        && a.height == b.height;
}

struct SDrawKey {
    const void* layer;
    unsigned ordinal;
    bool operator==(const SDrawKey&) const = default;
};

struct SDrawKeyHash {
    size_t operator()(const SDrawKey& key) const
    {
        return std::hash<const void*>()(key.layer) ^ (static_cast<size_t>(key.ordinal) * 0x9e3779b97f4a7c15ull);
    }
};

} // namespace

// The layer and ordinal are not compared, since the lookup has already matched them. The picture
// and rule are compared by address, so new pixels in the same surface have to be reported through
// changed or changedParts, and so does a new rule step or softness.
bool CScreenComposer::SDrawn::sameLook(const SDrawn& other) const
{
    return picture == other.picture && sameRegion(region, other.region) && layerMode == other.layerMode
        && sourceFormat == other.sourceFormat && opacity == other.opacity && colorKey == other.colorKey
        && effects == other.effects && rule == other.rule;
}

CScreenComposer::CScreenComposer(ISurface& screen_)
    : screen(screen_)
{
}

void CScreenComposer::beginFrame(bool whole)
{
    recording = true;
    wholeScreen = whole;
    // lastDrawn stays, as endFrame compares against it. Clearing changed also empties the list
    // that the last endFrame returned by reference.
    draws.clear();
    drawn.clear();
    changed.clear();
    changedAreasPending = false;
}

void CScreenComposer::add(SDraw draw)
{
    // Later steps dereference the picture without a test. A layer dropped here counts as vanished
    // if the last frame drew it.
    if (!draw.picture || !draw.region.valid)
        return;
    if (draw.unbounded)
        wholeScreen = true;
    draws.push_back(std::move(draw));
}

void CScreenComposer::forget()
{
    lastFrameKnown = false;
    if (recording)
        wholeScreen = true;
}

void CScreenComposer::markChanged(const SBlitRegion& region)
{
    markChanged(SArea { region.dstX, region.dstY, region.dstX + region.width, region.dstY + region.height });
}

void CScreenComposer::markChanged(SArea area)
{
    // composeArea addresses screen rows directly from these bounds, so they must not leave the
    // screen.
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, screen.getWidth());
    area.bottom = std::min(area.bottom, screen.getHeight());
    if (area.isEmpty())
        return;
    // Areas become one while that costs nothing, until the new one meets none of the rest worth it.
    for (size_t i = 0; i < changed.size();) {
        if (worthUniting(changed[i], area)) {
            area = unite(area, changed[i]);
            // The order of the areas does not matter, so the last one fills the gap. The search
            // restarts because the grown area may now be worth uniting with one it passed before.
            changed[i] = changed.back();
            changed.pop_back();
            i = 0;
        } else {
            ++i;
        }
    }
    changed.push_back(area);
    if (changed.size() > MAX_AREAS) {
        SArea bounds = changed.front();
        for (const SArea& each : changed)
            bounds = unite(bounds, each);
        changed.assign(1, bounds);
    }
}

// Fills drawn one for one with draws, then marks what differs from lastDrawn. The looks are built
// before any early return, so that the next frame has something to compare with even when this one
// is composed whole.
void CScreenComposer::findChangedAreas()
{
    std::unordered_map<const void*, unsigned> ordinals;
    drawn.reserve(draws.size());
    for (const SDraw& draw : draws) {
        SDrawn look;
        look.layer = draw.layer;
        // The first draw of a layer in the frame gets 0, the second 1, so repeated draws pair up
        // in order.
        look.ordinal = ordinals[draw.layer]++;
        look.picture = draw.picture.get();
        look.region = draw.region;
        look.layerMode = draw.layerMode;
        look.sourceFormat = draw.sourceFormat;
        look.opacity = draw.opacity;
        look.colorKey = draw.colorKey;
        look.effects = draw.effects;
        look.rule = draw.rule.get();
        drawn.push_back(look);
    }
    if (wholeScreen || !lastFrameKnown || screen.getWidth() != lastWidth || screen.getHeight() != lastHeight) {
        changed.assign(1, SArea { 0, 0, screen.getWidth(), screen.getHeight() });
        if (changed.front().isEmpty())
            changed.clear();
        return;
    }
    std::unordered_map<SDrawKey, size_t, SDrawKeyHash> last;
    last.reserve(lastDrawn.size());
    for (size_t i = 0; i < lastDrawn.size(); ++i)
        last.emplace(SDrawKey { lastDrawn[i].layer, lastDrawn[i].ordinal }, i);
    std::vector<bool> stillDrawn(lastDrawn.size(), false);
    // Matched draws must come in rising order of their old index. After A, B, C, the frame A, C
    // still gives 0, 2 and passes, while A, C, B gives 0, 2, 1 and marks the whole screen.
    size_t previousIndex = 0;
    bool anyMatched = false;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const auto found = last.find(SDrawKey { drawn[i].layer, drawn[i].ordinal });
        if (found == last.end()) {
            markChanged(drawn[i].region); // appeared
            continue;
        }
        const size_t index = found->second;
        stillDrawn[index] = true;
        // Layers drawn in another order than before cover each other otherwise.
        if (anyMatched && index < previousIndex) {
            changed.assign(1, SArea { 0, 0, screen.getWidth(), screen.getHeight() });
            return;
        }
        previousIndex = index;
        anyMatched = true;
        if (draws[i].changed || !drawn[i].sameLook(lastDrawn[index])) {
            // The old place needs composing too, to bring back what the layer covered there.
            markChanged(lastDrawn[index].region);
            markChanged(drawn[i].region);
        } else {
            for (const SArea& part : draws[i].changedParts)
                markChanged(clipToRegion(part, drawn[i].region));
        }
    }
    for (size_t i = 0; i < lastDrawn.size(); ++i) {
        if (!stillDrawn[i])
            markChanged(lastDrawn[i].region); // vanished
    }
}

// Rebuilds one area from the recorded draws, first to last, each clipped to it. The area must lie
// within the screen, whose pixels are taken as 4 bytes wide.
void CScreenComposer::composeArea(const SArea& area)
{
    screen.beginCpuAccess();
    auto clear = [&] {
        const size_t bytes = static_cast<size_t>(area.width()) * 4;
        for (int y = area.top; y < area.bottom; ++y)
            std::memset(screen.getRow(y) + static_cast<size_t>(area.left) * 4, 0, bytes);
    };
    // As on a whole screen, the area starts cleared, unless its first layer copies over all of it.
    bool started = false;
    for (const SDraw& draw : draws) {
        SBlitRegion region;
        if (!clipToArea(draw.region, area, region))
            continue;
        if (!started) {
            // Skipping the clear needs an opaque copy that reaches every pixel of the area; a
            // blended or smaller first layer would let the last frame show through.
            const bool replacesAll = draw.layerMode == ILayer::LAYER_MODE_NORMAL
                && draw.sourceFormat == ISurface::FORMAT_RGB32 && draw.opacity == 255
                && screen.getFormat() == ISurface::FORMAT_RGB32 && region.dstX == area.left && region.dstY == area.top
                && region.width == area.width() && region.height == area.height();
            if (!replacesAll)
                clear();
            started = true;
        }
        if (draw.rule)
            compositeRuleLayer(screen, *draw.picture, *draw.rule, draw.ruleVague, draw.ruleStep, region,
                draw.layerMode, draw.opacity, draw.colorKey, ruleScratch);
        else
            compositeLayer(screen, *draw.picture, region, draw.layerMode, draw.sourceFormat, draw.opacity,
                draw.colorKey);
    }
    // No layer reaches this area, as where the only one vanished, so its old pixels still have to
    // go.
    if (!started)
        clear();
}

// The returned list is the member itself and holds until the next beginFrame; takeChangedAreas
// gives a copy.
const std::vector<CScreenComposer::SArea>& CScreenComposer::endFrame()
{
    recording = false;
    findChangedAreas();
    for (const SArea& area : changed)
        composeArea(area);
    // Only what decides the pixels is kept: the pictures go back to their layers for reuse.
    draws.clear();
    // The swap keeps both buffers' memory for the next frame. The layer and picture addresses kept
    // here are compared and hashed but not dereferenced, so they need not keep their objects
    // alive.
    lastDrawn.swap(drawn);
    drawn.clear();
    lastFrameKnown = true;
    lastWidth = screen.getWidth();
    lastHeight = screen.getHeight();
    changedAreasPending = true;
    return changed;
}

bool CScreenComposer::takeChangedAreas(std::vector<SArea>& areas)
{
    if (!changedAreasPending)
        return false;
    changedAreasPending = false;
    areas = changed;
    return true;
}

} // namespace quorvel

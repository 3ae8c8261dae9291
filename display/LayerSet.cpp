/*
 * Implements a layer tree whose nodes hold two pages and two child maps, with indexes choosing the
 * fore and back one; equal indexes mean that both sides share a slot. Edits separate the back side
 * first, and flip then makes it the fore side through the whole subtree. Updating or rendering a
 * group goes to its page, which calls back into updateChildren or renderChildren of its owner, and
 * editingBack tells these which child map to walk. With an intermediate layer, a group composes
 * its children into one surface and shows that, composing again only when redrawFlags or dirty
 * flags ask for it.
 */
#include "display/LayerSet.h"

#include "core/Charset.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "render/OffscreenPass.h"

#include <cmath>
#include <cstring>

namespace quorvel {

// ---- Names ----

bool isNumberName(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // A minus counts only in first place, so "-5" is a number and "1-2" is not. A lone "-"
        // passes too and later compares as zero.
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-'))
            return false;
    }
    return true;
}

namespace {

// Sign and digits without leading zeros; "-", "-0" and "0" are all zero.
struct NumberName {
    bool negative;
    // Points into the name it was split from, so it is valid only while that string lives.
    std::string_view digits;
};

// Expects a name accepted by isNumberName. "-007" becomes negative with digits "7", while "-0"
// becomes non-negative with no digits, so every zero compares equal.
NumberName splitNumber(const std::string& name)
{
    std::string_view digits(name);
    const bool minus = !digits.empty() && digits[0] == '-';
    if (minus)
        digits.remove_prefix(1);
    while (!digits.empty() && digits[0] == '0')
        digits.remove_prefix(1);
    return { minus && !digits.empty(), digits };
}

int compareMagnitude(std::string_view a, std::string_view b)
{
    // Without leading zeros the longer number is the larger one: "10" beats "9" by length, and
    // only equal lengths need the digit comparison below.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compareNumberNames(const std::string& a, const std::string& b)
{
    const NumberName x = splitNumber(a);
    const NumberName y = splitNumber(b);
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    const int magnitude = compareMagnitude(x.digits, y.digits);
    // Below zero the larger magnitude comes first: "-10" against "-2" has magnitude 1 and returns
    // -1.
    return x.negative ? -magnitude : magnitude;
}

// The text before the first '.' on a character boundary, and whether there was one.
bool splitPath(const std::string& path, int charset, std::string& head, std::string& rest)
{
    head.clear();
    const char* end = findChar(path.c_str(), '.', &head, charset);
    if (*end != '.') {
        head = path;
        rest.clear();
        return false;
    }
    // For "a.b.c" the rest is "b.c"; the callers hand it to the next level, which splits it again.
    rest.assign(end + 1);
    return true;
}

} // namespace

bool LayerNameLess::operator()(const std::string& a, const std::string& b) const
{
    const bool numberA = isNumberName(a);
    const bool numberB = isNumberName(b);
    if (numberA && numberB)
        return compareNumberNames(a, b) < 0;
    // Exactly one name is a number here and it goes first, so "10" sorts before "1a".
    if (numberA != numberB)
        return numberA;
    return a < b;
}

std::shared_ptr<ILayer> adoptLayer(IDisplayObject* object)
{
    // Tried before ILayer because a shared_ptr sets up shared-from-this support from the static
    // type of the pointer it is given; through an ILayer pointer, support declared in CLayer would
    // be missed.
    if (auto* layer = dynamic_cast<CLayer*>(object))
        return std::shared_ptr<CLayer>(layer);
    if (auto* layer = dynamic_cast<ILayer*>(object))
        return std::shared_ptr<ILayer>(layer);
    // The function owns the object, so one that is no layer is destroyed here. A null object also
    // ends here and gives null.
    delete object;
    return nullptr;
}

// ---- The group page ----

CLayerSet::CPropertyHolder::CPropertyHolder(CLayerSet* owner_)
    : CLayer(nullptr)
    , owner(owner_)
{
}

// The copy keeps the same owner, so a back page cloned from the fore page still draws the children
// of the same set.
IDisplayObject* CLayerSet::CPropertyHolder::clone(bool copyState) const
{
    auto* copy = new CPropertyHolder(owner);
    // Assigns the CLayer part only; owner was already set by the constructor.
    if (copyState)
        static_cast<CLayer&>(*copy) = *this;
    return copy;
}

void CLayerSet::CPropertyHolder::onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags)
{
    // The holder does not know whether it is acting as fore or back page, since one object may
    // serve as both; the owner decides from editingBack.
    owner->updateChildren(world, alpha, dirtyFlags);
}

void CLayerSet::CPropertyHolder::draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags)
{
    owner->renderChildren(world, alpha, dirtyFlags);
}

void CLayerSet::CPropertyHolder::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    CMatrix2D own = m;
    if (!transformApplied)
        concatTransform(own);
    // A group adds no rectangle of its own, only those of its children, measured through the
    // group's transform.
    owner->addChildrenBoundingRects(bounds, own);
}

void CLayerSet::CPropertyHolder::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m,
                                                    bool transformApplied)
{
    CMatrix2D own = m;
    if (!transformApplied)
        concatTransform(own);
    owner->addChildrenBoundingPolygons(out, own);
}

// ---- The set ----

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer_)
    : renderer(std::move(renderer_))
    , kind(KIND_GROUP)
    , intermediateFormat(ISurface::FORMAT_ARGB32)
    , encoding(currentCharset)
{
    // All indexes start at 0, so this page is both fore and back, and slot 1 stays empty until the
    // first edit.
    pages[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer_, std::shared_ptr<ILayer> layer)
    : renderer(std::move(renderer_))
    , kind(KIND_SINGLE)
    , intermediateFormat(ISurface::FORMAT_ARGB32)
    , encoding(currentCharset)
{
    // Must not be null: the getters and setters call through the page without a test.
    pages[0] = std::move(layer);
}

CLayerSet& CLayerSet::operator=(const CLayerSet& other)
{
    if (this == &other)
        return *this;
    renderer = other.renderer;
    kind = other.kind;
    // The slots and the indexes must be copied together, since an index has meaning only for the
    // slots it was set with. Page and child objects are shared afterwards, so a setter on one set
    // shows in the other.
    pages[0] = other.pages[0];
    pages[1] = other.pages[1];
    children[0] = other.children[0];
    children[1] = other.children[1];
    foreIndex = other.foreIndex;
    backIndex = other.backIndex;
    foreChildrenIndex = other.foreChildrenIndex;
    backChildrenIndex = other.backChildrenIndex;
    intermediateLayer = other.intermediateLayer;
    backIntermediateLayer = other.backIntermediateLayer;
    intermediateFormat = other.intermediateFormat;
    groupMask = other.groupMask;
    encoding = other.encoding;
    redrawFlags = other.redrawFlags;
    editingBack = other.editingBack;
    return *this;
}

CLayerSet::~CLayerSet() = default;

IDisplayObject* CLayerSet::clone(bool copyState) const
{
    // Makes an empty group whatever the kind of this node; only the assignment below carries the
    // kind over. setChild relies on this for missing groups.
    auto* copy = new CLayerSet(renderer);
    if (copyState)
        *copy = *this;
    return copy;
}

void CLayerSet::update(const CMatrix2D& parent, float alpha)
{
    // The page may be replaced by a handler it runs; hold it for the call.
    const std::shared_ptr<ILayer> page = pages[foreIndex];
    page->update(parent, alpha);
}

void CLayerSet::render(const CMatrix2D& parent, float alpha)
{
    const std::shared_ptr<ILayer> page = pages[foreIndex];
    page->render(parent, alpha);
}

void CLayerSet::updateBack(const CMatrix2D& parent, float alpha)
{
    const std::shared_ptr<ILayer> page = pages[backIndex];
    // While the pages are shared, this updates the same object as update does; editingBack alone
    // sends the holder to the back children.
    asBack([&] { page->update(parent, alpha); });
}

void CLayerSet::renderBack(const CMatrix2D& parent, float alpha)
{
    const std::shared_ptr<ILayer> page = pages[backIndex];
    asBack([&] { page->render(parent, alpha); });
}

void CLayerSet::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    fore()->addBoundingRect(bounds, m, transformApplied);
}

void CLayerSet::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    fore()->addBoundingPolygon(out, m, transformApplied);
}

void CLayerSet::addBackBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    asBack([&] { pages[backIndex]->addBoundingRect(bounds, m, transformApplied); });
}

void CLayerSet::addBackBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    asBack([&] { pages[backIndex]->addBoundingPolygon(out, m, transformApplied); });
}

void CLayerSet::clearDirtyFlags()
{
    bothPages([](ILayer& p) { p.clearDirtyFlags(); });
    if (kind != KIND_GROUP)
        return;
    for (const auto& child : snapshot(children[foreChildrenIndex]))
        child->clearDirtyFlags();
    if (backChildrenIndex != foreChildrenIndex) {
        for (const auto& child : snapshot(children[backChildrenIndex]))
            child->clearDirtyFlags();
    }
    // These layers are not pages or children, so the calls above miss them. renderChildren
    // composes again while its target has dirty flags, so flags left here would repeat that work
    // each time.
    if (intermediateLayer)
        intermediateLayer->clearDirtyFlags();
    if (backIntermediateLayer && backIntermediateLayer != intermediateLayer)
        backIntermediateLayer->clearDirtyFlags();
}

std::shared_ptr<ISurface> CLayerSet::getSurface() const
{
    if (kind == KIND_GROUP && intermediateLayer)
        return intermediateLayer->getSurface();
    return fore()->getSurface();
}

std::shared_ptr<ISurface> CLayerSet::getMaskSurface() const
{
    return kind == KIND_GROUP ? groupMask : fore()->getMaskSurface();
}

void CLayerSet::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    if (kind != KIND_GROUP) {
        // The mask is copied rather than moved, because the lambda may run for two pages.
        bothPages([&](ILayer& p) { p.setMaskSurface(mask); });
        return;
    }
    groupMask = std::move(mask);
    // The dirty content flag on the page makes renderChildren compose again, and that step hands
    // the new mask to the intermediate layer.
    addDirtyFlags(DIRTY_CONTENT);
}

std::shared_ptr<ILayer> CLayerSet::getBackLayerForEdit()
{
    if (backIndex == foreIndex) {
        // The slots alternate: with the fore page in 0 the copy goes to 1, and after a flip the
        // next copy goes to 0. Later calls before the flip return that same copy.
        const int other = 1 - foreIndex;
        pages[other] = adoptLayer(pages[foreIndex]->clone(true));
        backIndex = other;
    }
    return pages[backIndex];
}

void CLayerSet::separateBackChildren()
{
    if (backChildrenIndex != foreChildrenIndex)
        return;
    const int other = 1 - foreChildrenIndex;
    // Copies the map but not the nodes. Adding or removing names now affects the back side only,
    // while a child found in both maps is still one object with its own two pages.
    children[other] = children[foreChildrenIndex];
    backChildrenIndex = other;
}

std::shared_ptr<CLayerSet> CLayerSet::findLayer(const std::string& path)
{
    std::string head;
    std::string rest;
    const bool hasRest = splitPath(path, encoding, head, rest);
    LayerMap& back = children[backChildrenIndex];
    const auto found = back.find(head);
    if (found == back.end())
        return nullptr;
    if (!hasRest)
        return found->second;
    // A single node has no children to search, so a path leading through it finds nothing.
    if (found->second->getKind() != KIND_GROUP)
        return nullptr;
    return found->second->findLayer(rest);
}

void CLayerSet::setChild(const std::string& path, std::shared_ptr<CLayerSet> node)
{
    std::string head;
    std::string rest;
    if (splitPath(path, encoding, head, rest)) {
        LayerMap& back = children[backChildrenIndex];
        const auto found = back.find(head);
        if (found != back.end()) {
            // Held across the call: the child may replace itself in our map.
            const std::shared_ptr<CLayerSet> child = found->second;
            // A path that runs through a single node is dropped without any change.
            if (child->getKind() != KIND_GROUP)
                return;
            // This map needs no separation, as its entry stays the same; the child separates its
            // own map where the change happens.
            child->setChild(rest, std::move(node));
        } else {
            // Removing something below a missing group has nothing to do, so no empty group is
            // created for it.
            if (!node)
                return;
            separateBackChildren();
            auto* made = dynamic_cast<CLayerSet*>(clone(false));
            std::shared_ptr<CLayerSet> group(made);
            children[backChildrenIndex][head] = group;
            group->setChild(rest, std::move(node));
        }
    } else {
        // Must come before the change, or the insertion or removal would show on the fore side
        // before the flip.
        separateBackChildren();
        if (node)
            children[backChildrenIndex][head] = std::move(node);
        else
            children[backChildrenIndex].erase(head);
    }
    // Bit 1 has the back surface composed again. The early returns above skip this because they
    // changed nothing.
    if (intermediateLayer)
        redrawFlags |= 2;
}

void CLayerSet::flip()
{
    // Goes through the back children, the ones that remain. Nodes held only by the old fore map
    // are released below without being flipped.
    for (const auto& child : snapshot(children[backChildrenIndex]))
        child->flip();
    // A shared page must survive. With fore 0 and back 1, slot 0 is emptied and both indexes
    // become 1.
    if (backIndex != foreIndex)
        pages[foreIndex].reset();
    if (backChildrenIndex != foreChildrenIndex)
        children[foreChildrenIndex].clear();
    foreIndex = backIndex;
    foreChildrenIndex = backChildrenIndex;
    intermediateLayer = backIntermediateLayer;
    // Whatever was pending, on either side, is now due for the surface being shown: 1, 2 and 3 all
    // become 1.
    if (redrawFlags != 0)
        redrawFlags = 1;
}

bool CLayerSet::hasDirtyChildren(bool back)
{
    if (kind != KIND_GROUP)
        return false;
    for (const auto& child : snapshot(back ? children[backChildrenIndex] : children[foreChildrenIndex])) {
        // getDirtyFlags of a set reads its fore page, so the back side has to be asked through its
        // back layer. The search goes down the subtree and stops at the first change.
        const unsigned flags = back ? child->getBackLayer()->getDirtyFlags() : child->getDirtyFlags();
        if (flags != 0 || child->hasDirtyChildren(back))
            return true;
    }
    return false;
}

void CLayerSet::setIntermediateRender(bool on)
{
    if (kind != KIND_GROUP || on == (intermediateLayer != nullptr))
        return;
    if (on) {
        // Without a renderer, or when it returns no layer, the group stays in direct drawing.
        intermediateLayer = renderer ? renderer->createLayer() : nullptr;
        if (!intermediateLayer)
            return;
        // Both sides share one layer until renderChildren first composes the back side.
        backIntermediateLayer = intermediateLayer;
    } else {
        intermediateLayer.reset();
        backIntermediateLayer.reset();
    }
    addDirtyFlags(DIRTY_CONTENT);
}

void CLayerSet::setIntermediateRenderMode(int format)
{
    if (format == intermediateFormat)
        return;
    intermediateFormat = format;
    if (!intermediateLayer)
        return;
    // With its surface gone, the layer gets a new one in the new format at the next composition.
    intermediateLayer->setSurface(nullptr);
    if (backIntermediateLayer != intermediateLayer)
        backIntermediateLayer->setSurface(nullptr);
    addDirtyFlags(DIRTY_CONTENT);
}

std::vector<std::shared_ptr<CLayerSet>> CLayerSet::snapshot(const LayerMap& map)
{
    std::vector<std::shared_ptr<CLayerSet>> out;
    // Keeps the order of the map, which is the drawing order, and holds each child alive until the
    // walk is over even if it is removed meanwhile.
    out.reserve(map.size());
    for (const auto& entry : map)
        out.push_back(entry.second);
    return out;
}

void CLayerSet::updateChildren(const CMatrix2D& world, float alpha, unsigned)
{
    if (intermediateLayer) {
        std::shared_ptr<ILayer> layer;
        if (editingBack) {
            // The subtree is searched only while the bit is clear. The result is kept in
            // redrawFlags for the later renderChildren call.
            if (!(redrawFlags & 2) && hasDirtyChildren(true))
                redrawFlags |= 2;
            layer = backIntermediateLayer;
        } else {
            if (!(redrawFlags & 1) && hasDirtyChildren(false))
                redrawFlags |= 1;
            layer = intermediateLayer;
        }
        layer->update(world, alpha);
    }
    // Topmost (last) first: pointer events reach the child drawn on top before those below it.
    const auto list = snapshot(editingBack ? children[backChildrenIndex] : children[foreChildrenIndex]);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (editingBack)
            (*it)->updateBack(world, alpha);
        else
            (*it)->update(world, alpha);
    }
}

// Without an intermediate layer the children are drawn straight to the output. Otherwise they are
// composed into the target's surface if anything changed, the page's effects are copied to the
// target, and the target is rendered in their place.
void CLayerSet::renderChildren(const CMatrix2D& world, float alpha, unsigned)
{
    const bool back = editingBack;
    const auto list = snapshot(back ? children[backChildrenIndex] : children[foreChildrenIndex]);
    auto drawChildren = [&](const CMatrix2D& m, float a) {
        for (const auto& child : list) {
            if (back)
                child->renderBack(m, a);
            else
                child->render(m, a);
        }
    };
    if (!intermediateLayer) {
        drawChildren(world, alpha);
        return;
    }

    const std::shared_ptr<ILayer> page = back ? pages[backIndex] : pages[foreIndex];
    const unsigned bit = back ? 2u : 1u;
    std::shared_ptr<ILayer> target = back ? backIntermediateLayer : intermediateLayer;
    // The search through the subtree comes last, so it runs only when the cheaper tests find
    // nothing.
    const bool compose = (redrawFlags & bit) || (page->getDirtyFlags() & DIRTY_CONTENT) || target->getDirtyFlags() != 0
        || hasDirtyChildren(back);
    const TRect<float> clip = page->getClip();
    const bool clipHasArea = clip.width > 0 && clip.height > 0;

    if (compose) {
        redrawFlags &= ~bit;
        // With one child map for both sides, composing the fore side also settles a pending
        // request for the back.
        if (!back && backChildrenIndex == foreChildrenIndex)
            redrawFlags &= ~2u;

        // Origin and size of the composition, in 64 bits: children far away must not wrap the size.
        double x0 = 0;
        double y0 = 0;
        double w = 0;
        double h = 0;
        // The mask sets the size first, then the clip, then the extent of the children. A clip at
        // (10, 20) that is 100.5 wide gives origin (10, 20) and width 101; with a mask the origin
        // stays (0, 0).
        if (groupMask) {
            w = groupMask->getWidth();
            h = groupMask->getHeight();
        } else if (clipHasArea) {
            x0 = clip.left;
            y0 = clip.top;
            w = std::ceil(clip.width);
            h = std::ceil(clip.height);
        } else {
            TRect<float> bounds;
            // The children are measured in the group's own space, with the page's transform
            // reported as already applied; world brings in the placement when the target is
            // rendered.
            CMatrix2D identity;
            if (back)
                addBackBoundingRect(bounds, identity, true);
            else
                addBoundingRect(bounds, identity, true);
            x0 = bounds.left;
            y0 = bounds.top;
            w = std::ceil(bounds.width);
            h = std::ceil(bounds.height);
        }
        // Written as a negated test so that NaN is refused too. The limits must hold before the
        // casts, because converting a double outside the range of int is undefined.
        if (!(w >= 1 && h >= 1) || w > MAX_INTERMEDIATE_SIZE || h > MAX_INTERMEDIATE_SIZE)
            return;
        const int width = static_cast<int>(w);
        const int height = static_cast<int>(h);

        // The back side needs its own layer from here on, or composing it would overwrite the
        // picture of the fore side.
        if (back && backIntermediateLayer == intermediateLayer) {
            backIntermediateLayer = renderer->createLayer();
            target = backIntermediateLayer;
        }
        std::shared_ptr<ISurface> surface = target->getSurface();
        const bool fresh = !surface;
        // A mask needs a surface of exactly its size; otherwise a larger one is reused. An 800x600
        // surface serves a 400x300 composition, but not a 400x300 mask.
        const bool remake = fresh
            || (groupMask ? surface->getWidth() != width || surface->getHeight() != height
                          : surface->getWidth() < width || surface->getHeight() < height)
            || surface->getFormat() != intermediateFormat;
        if (remake) {
            if (fresh)
                surface = renderer->createSurface();
            // A true result means failure here: the plain surface is tried only after the render
            // target was refused, and when both fail the target is left without a surface and
            // nothing is drawn.
            if (surface->create(width, height, intermediateFormat, ISurface::FLAG_RENDER_TARGET)
                && surface->create(width, height, intermediateFormat, 0)) {
                target->setSurface(nullptr);
                return;
            }
            target->setSurface(surface);
        }

        {
            // Children that all left or hid draw nothing: the pass then clears the surface, so
            // the group shows nothing of them.
            COffscreenPass pass(*renderer, *surface);
            CMatrix2D m;
            // Moves the composition's corner to pixel (0, 0): with x0 at -30, everything shifts
            // right by 30.
            m.translate(static_cast<float>(-x0), static_cast<float>(-y0));
            // Drawn at full alpha, since the group's alpha is applied once when the target is
            // rendered.
            drawChildren(m, 1.0f);
        }
        surface->beginCpuAccess();
        surface->extendEdges();
        // The picture changed in place: the layer that shows it draws it anew.
        target->addDirtyFlags(DIRTY_CONTENT);

        if (!clipHasArea) {
            // The surface never shrinks; showing only what was composed now keeps the pixels of
            // an earlier, larger composition off the screen.
            target->setLeft(static_cast<float>(x0));
            target->setTop(static_cast<float>(y0));
            target->setClip(TRect<float>(0, 0, static_cast<float>(width), static_cast<float>(height)));
        } else {
            target->setLeft(0);
            target->setTop(0);
            // Without a mask the picture already starts at the clip's corner, so the clip moves to
            // (0, 0): (10, 20, 100, 50) becomes (0, 0, 100, 50). With a mask the picture starts at
            // the group's origin and the clip is used as it is.
            target->setClip(groupMask ? clip : TRect<float>(0, 0, clip.width, clip.height));
        }
        target->setMaskSurface(groupMask);
    }

    // Copied on each render, composed or not, so an effect changed on the page shows without
    // drawing the children again. The effects act on the finished picture as a whole, not on each
    // child.
    target->setLayerMode(page->getLayerMode());
    target->setNegative(page->getNegative());
    target->setGrayscale(page->getGrayscale());
    target->setColorMultiply(page->getColorMultiply());
    target->setShader(page->getShader());
    target->setShaderConstants(page->getShaderConstants());
    target->setShaderTextures(page->getShaderTextures());
    target->render(world, alpha);
}

void CLayerSet::addChildrenBoundingRects(TRect<float>& bounds, const CMatrix2D& m)
{
    for (const auto& child : snapshot(editingBack ? children[backChildrenIndex] : children[foreChildrenIndex])) {
        // Passing false makes each child add its own transform to m, which so far covers only the
        // group.
        if (editingBack)
            child->addBackBoundingRect(bounds, m, false);
        else
            child->addBoundingRect(bounds, m, false);
    }
}

void CLayerSet::addChildrenBoundingPolygons(std::vector<TPolygon<float>>& out, const CMatrix2D& m)
{
    // Walks the same side as the rectangle version, so both describe the same children.
    for (const auto& child : snapshot(editingBack ? children[backChildrenIndex] : children[foreChildrenIndex])) {
        if (editingBack)
            child->addBackBoundingPolygon(out, m, false);
        else
            child->addBoundingPolygon(out, m, false);
    }
}

} // namespace quorvel

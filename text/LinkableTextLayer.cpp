#include "text/LinkableTextLayer.h"

#include "display/LayerSet.h"
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "render/ISurface.h"
#include "render/Layer.h"
#include "text/FontRenderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorvel {

using CLinkableOneChar = CLinkableTextLayer::CLinkableOneChar;
using COneLink = CLinkableTextLayer::COneLink;

namespace {

// The box pulses between these alphas, one way in this many milliseconds.
constexpr float PULSE_ALPHA = 0.5f;
constexpr int PULSE_MS = 500;

void installHandlers(ILayer& layer, CLinkableOneChar* c)
{
    layer.setEventHandler(ILayer::EVENT_CLICK, [c] { c->onClick(); });
    layer.setEventHandler(ILayer::EVENT_ROLLOVER, [c] { c->onRollover(); });
    layer.setEventHandler(ILayer::EVENT_ROLLOUT, [c] { c->onRollout(); });
}

void removeHandlers(ILayer& layer)
{
    layer.setEventHandler(ILayer::EVENT_CLICK, nullptr);
    layer.setEventHandler(ILayer::EVENT_ROLLOVER, nullptr);
    layer.setEventHandler(ILayer::EVENT_ROLLOUT, nullptr);
}

// Every character of a layer's page in layout order: base characters, then ruby, block by block.
template <class Visit>
void forEachChar(const std::vector<std::unique_ptr<CTextLayer::COneLine>>& lines, Visit visit)
{
    for (const auto& line : lines)
        for (const auto& block : line->blocks) {
            for (const auto& c : block->chars)
                visit(c.get());
            for (const auto& c : block->rubyChars)
                visit(c.get());
        }
}

} // namespace

// ---- Characters ----

CLinkableOneChar::CLinkableOneChar(const CLinkableOneChar& other)
    : COneChar(other)
    , clicked(other.clicked)
    , hovered(other.hovered)
    , hoverMode(other.hoverMode)
    , highlightLayer(other.highlightLayer ? adoptLayer(other.highlightLayer->clone(true)) : nullptr)
    , litGlyphLayer(other.litGlyphLayer ? adoptLayer(other.litGlyphLayer->clone(true)) : nullptr)
    // The pulse belongs to the source's highlight; the copy's box stays at the alpha it had.
    , hoverTweenId(other.hoverMode == HOVER_COLORS ? other.hoverTweenId : 0)
{
    // The cloned layer's handlers still name the source character.
    if (highlightLayer) {
        if (other.highlightLayer->getEventHandler(ILayer::EVENT_CLICK))
            installHandlers(*highlightLayer, this);
        else
            removeHandlers(*highlightLayer);
    }
}

CLinkableOneChar::~CLinkableOneChar()
{
    if (hoverMode == HOVER_BOX && hoverTweenId != 0)
        cancelTween(hoverTweenId);
    if (link)
        link->removeChar(this);
}

IDisplayObject* CLinkableOneChar::clone(bool copyState) const
{
    return copyState ? new CLinkableOneChar(*this) : new CLinkableOneChar();
}

unsigned CLinkableOneChar::getDirtyFlags()
{
    unsigned bits = COneChar::getDirtyFlags() | (highlightLayer ? highlightLayer->getDirtyFlags() : 0u);
    // The lit glyph counts only while it is shown: until then it is never drawn, and its pending
    // bits would ask for a frame every frame.
    if (isLit() && litGlyphLayer)
        bits |= litGlyphLayer->getDirtyFlags();
    return bits;
}

void CLinkableOneChar::clearDirtyFlags()
{
    COneChar::clearDirtyFlags();
    if (highlightLayer)
        highlightLayer->clearDirtyFlags();
    if (litGlyphLayer)
        litGlyphLayer->clearDirtyFlags();
}

void CLinkableOneChar::onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags)
{
    COneChar::onUpdate(world, alpha, dirtyFlags);
    if (highlightLayer)
        highlightLayer->update(world, alpha);
}

void CLinkableOneChar::draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags)
{
    if (isLit() && litGlyphLayer)
        litGlyphLayer->render(world, alpha);
    else
        COneChar::draw(world, alpha, dirtyFlags);
    // At alpha 0 (always, in the colour mode) the box draws nothing.
    if (highlightLayer)
        highlightLayer->render(world, alpha);
}

void CLinkableOneChar::enableLink()
{
    if (!highlightLayer)
        return;
    if (!highlightLayer->getEventHandler(ILayer::EVENT_CLICK)) {
        // While disabled the box did not follow the pointer. Listening for the rollout first makes it
        // take the pointer's place now, and the character takes the same: a pointer resting on a link
        // that comes back lights it, as it lights a link written under it, and rolls out when it leaves.
        highlightLayer->setEventHandler(ILayer::EVENT_ROLLOUT, [this] { onRollout(); });
        auto* box = dynamic_cast<CLayer*>(highlightLayer.get());
        hovered = box && box->hitTest();
    }
    installHandlers(*highlightLayer, this);
}

void CLinkableOneChar::disableLink()
{
    clicked = false;
    hovered = false;
    if (hoverMode == HOVER_BOX) {
        if (hoverTweenId != 0)
            cancelTween(hoverTweenId);
        hoverTweenId = 0;
        if (highlightLayer)
            highlightLayer->setAlpha(0);
    }
    // A coloured link goes dark as a plain one does. Kept lit, nothing would ever unlight it: the
    // handlers that see the pointer leave go now, and a click makes the link forget it was hovered,
    // so neither the pointer leaving later nor a [linkreset] ends its colours.
    setLit(false);
    if (highlightLayer)
        removeHandlers(*highlightLayer);
}

void CLinkableOneChar::startHover()
{
    if (hoverMode == HOVER_COLORS) {
        setLit(true);
        return;
    }
    if (hoverTweenId != 0)
        cancelTween(hoverTweenId);
    hoverTweenId = 0;
    if (!highlightLayer)
        return;
    // The tween may outlive the character by a frame (a cancelled tween is dropped at the next
    // step): it holds the layer weakly.
    std::weak_ptr<ILayer> target = highlightLayer;
    auto* pulse = new TTween<float>(
        [target](float value) {
            if (auto layer = target.lock())
                layer->setAlpha(value);
        },
        0.0f, PULSE_ALPHA, PULSE_MS, 0);
    pulse->yoyoCount = -1;
    hoverTweenId = registerTween(pulse);
}

void CLinkableOneChar::endHover()
{
    if (hoverMode == HOVER_COLORS) {
        setLit(false);
        return;
    }
    // One more pass at most, so the box fades back to 0 and stops.
    if (auto* pulse = dynamic_cast<TTween<float>*>(findTween(hoverTweenId)))
        pulse->yoyoCount = pulse->reversed ? 0 : 1;
}

void CLinkableOneChar::setLit(bool lit)
{
    if (isLit() == lit)
        return;
    hoverTweenId = lit ? 1 : 0;
    // Nothing else on the screen need change: the character asks for the frame that shows it.
    addDirtyFlags(DIRTY_CONTENT);
}

// ---- Links ----

COneLink::COneLink(CLinkableTextLayer* owner_, Handler click, Handler rollover, Handler rollout)
    : owner(owner_)
    , onClick(std::move(click))
    , onRollover(std::move(rollover))
    , onRollout(std::move(rollout))
{
}

COneLink::~COneLink()
{
    for (CLinkableOneChar* c : chars) {
        c->link = nullptr;
        c->disableLink();
    }
}

void COneLink::addChar(CLinkableOneChar* c)
{
    if (c->link)
        return;
    c->link = this;
    chars.push_back(c);
}

void COneLink::removeChar(CLinkableOneChar* c)
{
    chars.erase(std::remove(chars.begin(), chars.end(), c), chars.end());
    c->link = nullptr;
}

void COneLink::update()
{
    bool anyClicked = false;
    bool anyHovered = false;
    for (CLinkableOneChar* c : chars) {
        anyClicked |= c->clicked;
        anyHovered |= c->hovered;
        c->clicked = false;
    }
    // The handlers may clear the page, which releases this link and deletes its characters: the
    // link stays alive to the end of this call and touches no character after a handler.
    std::shared_ptr<COneLink> keepAlive = shared_from_this();
    if (anyClicked) {
        owner->disableLinks();
        hovered = false;
        if (onClick) {
            Handler handler = onClick;
            handler();
        }
        return;
    }
    if (hovered && !anyHovered) {
        for (CLinkableOneChar* c : chars)
            c->endHover();
        hovered = false;
        if (onRollout) {
            Handler handler = onRollout;
            handler();
        }
    } else if (!hovered && anyHovered) {
        for (CLinkableOneChar* c : chars)
            c->startHover();
        hovered = true;
        if (onRollover) {
            Handler handler = onRollover;
            handler();
        }
    }
}

// ---- The layer ----

CLinkableTextLayer::CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer_,
                                       std::shared_ptr<IGraphicsRenderer> renderer_)
    : CTextLayer(std::move(fontRenderer_), std::move(renderer_))
{
}

CLinkableTextLayer::CLinkableTextLayer(const CLinkableTextLayer& other)
    : CTextLayer(other)
    , hoverMode(other.hoverMode)
    , linkColors(other.linkColors)
    , linkOpen(other.linkOpen)
    , linkEndedUnasked(other.linkEndedUnasked)
{
    // The page was copied character by character in the same order: the n-th character here is
    // the copy of the n-th there.
    std::vector<COneChar*> copies;
    forEachChar(lines, [&](COneChar* c) { copies.push_back(c); });
    std::unordered_map<const COneChar*, CLinkableOneChar*> copyOf;
    size_t n = 0;
    forEachChar(other.lines, [&](COneChar* c) {
        if (n < copies.size())
            copyOf[c] = dynamic_cast<CLinkableOneChar*>(copies[n]);
        ++n;
    });
    for (const auto& source : other.links) {
        auto copy = std::make_shared<COneLink>(this, source->onClick, source->onRollover, source->onRollout);
        copy->hovered = source->hovered;
        for (CLinkableOneChar* c : source->chars) {
            auto found = copyOf.find(c);
            if (found != copyOf.end() && found->second)
                copy->addChar(found->second);
        }
        links.push_back(std::move(copy));
    }
}

CLinkableTextLayer::~CLinkableTextLayer()
{
    // Links first: they forget their characters, which go with the lines.
    links.clear();
}

IDisplayObject* CLinkableTextLayer::clone(bool copyState) const
{
    if (copyState)
        return new CLinkableTextLayer(*this);
    return new CLinkableTextLayer(fontRenderer, graphicsRenderer);
}

void CLinkableTextLayer::onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags)
{
    // A link's handler may take this layer out of the tree.
    std::shared_ptr<CLayer> keepAlive = weak_from_this().lock();
    CTextLayer::onUpdate(world, alpha, dirtyFlags);
    // A snapshot: a handler may clear the page and with it the list.
    const std::vector<std::shared_ptr<COneLink>> current = links;
    for (const auto& link : current)
        link->update();
}

void CLinkableTextLayer::clearPage(const std::vector<CTweenInfo>& tweens)
{
    CTextLayer::clearPage(tweens);
    links.clear();
    linkOpen = false;
    linkEndedUnasked = false;
}

std::shared_ptr<ILayer> CLinkableTextLayer::makeHighlight(bool isRuby, const COneChar& c)
{
    if (!graphicsRenderer)
        return nullptr;
    const CProperty& p = property;
    const float rowHeight = isRuby ? static_cast<float>(p.rubysize) + p.spacetop + static_cast<float>(p.rubyshadow)
            + 2.0f * static_cast<float>(p.rubyoutline)
                                   : static_cast<float>(p.size) + p.spacemiddle + static_cast<float>(p.shadow)
            + 2.0f * static_cast<float>(p.outline) + p.spacebottom;
    const int width = static_cast<int>(std::ceil(c.advance));
    const int height = static_cast<int>(std::ceil(rowHeight));
    if (width <= 0 || height <= 0)
        return nullptr;
    std::shared_ptr<ISurface> box = graphicsRenderer->createSurface();
    if (!box || box->create(width, height, ISurface::FORMAT_ARGB32, 0))
        return nullptr;
    box->beginCpuAccess();
    box->fill(0xFFFFFFFFu);
    std::shared_ptr<ILayer> layer = graphicsRenderer->createLayer();
    layer->setSurface(box);
    layer->setTop(isRuby ? -p.spacetop : -p.spacemiddle);
    layer->setAlpha(0);
    layer->setLayerMode(ILayer::LAYER_MODE_ADD);
    return layer;
}

std::shared_ptr<ILayer> CLinkableTextLayer::makeLitGlyph(uint32_t code)
{
    if (!graphicsRenderer || !fontRenderer)
        return nullptr;
    const CFontRenderer::CCharSurface glyph
        = fontRenderer->renderChar(code, linkColors[0], linkColors[1], linkColors[2]);
    if (!glyph.page)
        return nullptr;
    std::shared_ptr<ILayer> layer = graphicsRenderer->createLayer();
    layer->setSurface(glyph.page);
    layer->setLeft(glyph.offsetX);
    layer->setTop(glyph.offsetY);
    layer->setClip(glyph.region);
    layer->setLayerMode(property.layermode);
    return layer;
}

std::unique_ptr<CLinkableTextLayer::COneChar> CLinkableTextLayer::createChar(uint32_t code, bool isRuby)
{
    auto c = std::make_unique<CLinkableOneChar>();
    fillChar(*c, code, isRuby);
    c->hoverMode = hoverMode;
    if (!linkOpen || links.empty())
        return c;
    c->highlightLayer = makeHighlight(isRuby, *c);
    if (hoverMode == HOVER_COLORS)
        c->litGlyphLayer = makeLitGlyph(code);
    if (c->highlightLayer)
        installHandlers(*c->highlightLayer, c.get());
    // Joined now: a character deleted before it is placed (a full page) leaves the link again.
    links.back()->addChar(c.get());
    return c;
}

void CLinkableTextLayer::endLinkByLayout()
{
    if (linkOpen)
        linkEndedUnasked = true;
    linkOpen = false;
}

void CLinkableTextLayer::finishLayout()
{
    endLinkByLayout();
    CTextLayer::finishLayout();
}

void CLinkableTextLayer::resetTextTweens()
{
    endLinkByLayout();
    CTextLayer::resetTextTweens();
}

void CLinkableTextLayer::standAtTweenEnds()
{
    endLinkByLayout();
    CTextLayer::standAtTweenEnds();
}

void CLinkableTextLayer::beginLink(Handler onClick, Handler onRollover, Handler onRollout)
{
    endLink();
    hoverMode = HOVER_BOX;
    links.push_back(std::make_shared<COneLink>(this, std::move(onClick), std::move(onRollover), std::move(onRollout)));
    linkOpen = true;
}

void CLinkableTextLayer::beginColoredLink(Handler onClick, Handler onRollover, Handler onRollout,
                                          std::vector<uint32_t> colors)
{
    endLink();
    hoverMode = HOVER_COLORS;
    colors.resize(std::max<size_t>(colors.size(), 3), 0);
    linkColors = std::move(colors);
    links.push_back(std::make_shared<COneLink>(this, std::move(onClick), std::move(onRollover), std::move(onRollout)));
    linkOpen = true;
}

void CLinkableTextLayer::enableLinks()
{
    for (const auto& link : links)
        for (CLinkableOneChar* c : link->chars)
            c->enableLink();
}

void CLinkableTextLayer::disableLinks()
{
    for (const auto& link : links)
        for (CLinkableOneChar* c : link->chars)
            c->disableLink();
}

} // namespace quorvel

/*
 * Splits text into units, builds each into a block of characters with its ruby, fills lines with
 * the blocks under the rules for line heads and ends, and animates the result. Text enters through
 * addText or addBlock, passes createBlock and placeBlock, and leaves the layout open; finishLayout
 * gives lines, blocks and characters their transforms before the page is measured, updated, drawn
 * or animated. Own values such as x and charAlpha stay apart from the displayed ones that tweens
 * change. The tweens hold plain pointers to blocks and characters, so they must be finished before
 * the lines are destroyed.
 */
#include "text/TextLayer.h"

#include "core/Charset.h"
#include "display/LayerSet.h"
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "render/gl/GpuRenderer.h"
#include "text/Font.h"
#include "text/FontRenderer.h"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

namespace quorvel {

namespace {

using COneLine = CTextLayer::COneLine;
using COneBlock = CTextLayer::COneLine::COneBlock;
using COneChar = CTextLayer::COneLine::COneBlock::COneChar;

// A unit holds at most this many bytes.
constexpr size_t kMaxUnitBytes = 1023;

// Bytes of the character at p, never past the end of the text; a lead byte that no valid
// character starts with counts as one byte.
size_t charBytes(const char* p, size_t remaining, int charset)
{
    size_t length = charLengthAt(p, remaining, charset);
    if (charset == CHARSET_UTF_8 && length > 4)
        length = 1;
    for (size_t i = 1; i < length; ++i) {
        if (p[i] == '\0')
            return i;
    }
    return length;
}

bool isAsciiLetter(char c)
{
    // Digits, hyphens and apostrophes do not count, so with empty wordParts addText splits "don't"
    // into "don", "'" and "t", and a line may break between them.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Default characters that may not begin or end a line, in UTF-8; the full-width ones only for
// the Japanese charsets that have them.
const char* const kHeadAscii[] = { "!", "?", "%", ")", "]", "}", ",", ".", ":", ";" };
const char* const kHeadWide[] = { "、", "。", "，", "．", "・", "：", "；", "！", "？", "」", "』", "）", "｝", "〕", "］", "】" };
const char* const kEndAscii[] = { "(", "[", "{" };
const char* const kEndWide[] = { "「", "『", "（", "｛", "〔", "［", "【" };

std::string inCharset(const char* utf8, int charset)
{
    // Blocks keep their text in the layer's charset and the prohibited sets are compared with it
    // byte for byte, so the UTF-8 tables are converted before they go in.
    return charset == CHARSET_UTF_8 ? std::string(utf8) : convertCharset(utf8, CHARSET_UTF_8, charset);
}

template <class T>
std::unique_ptr<T> cloneOwned(const std::unique_ptr<T>& source)
{
    // The copy constructor makes a plain T even from a source of a derived kind; characters need
    // cloneChar, whose virtual clone keeps the kind.
    return std::make_unique<T>(*source);
}

std::unique_ptr<COneChar> cloneChar(const COneChar& source)
{
    return std::unique_ptr<COneChar>(dynamic_cast<COneChar*>(source.clone(true)));
}

// The matrix a node's children are measured under: m, with the node's own transform unless m holds it.
CMatrix2D childMatrix(const CDisplayObject& node, const CMatrix2D& m, bool transformApplied)
{
    CMatrix2D own = m;
    if (!transformApplied)
        node.concatTransform(own);
    return own;
}

// The laid-out values of a character and of a block: two tweens of one property in one list both
// run to these, whatever the first one has already set.
float ownValue(const COneChar& c, int param)
{
    switch (param) {
    case CTextLayer::CTweenInfo::PARAM_LEFT:
        return c.x;
    case CTextLayer::CTweenInfo::PARAM_TOP:
        return c.y;
    case CTextLayer::CTweenInfo::PARAM_ALPHA:
        return c.charAlpha;
    case CTextLayer::CTweenInfo::PARAM_XSCALE:
        return c.charXScale;
    case CTextLayer::CTweenInfo::PARAM_YSCALE:
        return c.charYScale;
    default:
        return c.charRotate;
    }
}

float ownValue(const COneBlock& b, int param)
{
    switch (param) {
    case CTextLayer::CTweenInfo::PARAM_LEFT:
        return b.x;
    case CTextLayer::CTweenInfo::PARAM_TOP:
        return b.y;
    case CTextLayer::CTweenInfo::PARAM_ALPHA:
        return b.entireAlpha;
    case CTextLayer::CTweenInfo::PARAM_XSCALE:
        return b.entireXScale;
    case CTextLayer::CTweenInfo::PARAM_YSCALE:
        return b.entireYScale;
    default:
        return b.entireRotate;
    }
}

// The returned function keeps the bare pointer and owns nothing, so the object has to outlive the
// tween that uses it. The default case serves PARAM_ROTATE.
std::function<void(float)> setterOf(IDisplayObject* object, int param)
{
    switch (param) {
    case CTextLayer::CTweenInfo::PARAM_LEFT:
        return [object](float v) { object->setLeft(v); };
    case CTextLayer::CTweenInfo::PARAM_TOP:
        return [object](float v) { object->setTop(v); };
    case CTextLayer::CTweenInfo::PARAM_ALPHA:
        return [object](float v) { object->setAlpha(v); };
    case CTextLayer::CTweenInfo::PARAM_XSCALE:
        return [object](float v) { object->setXScale(v); };
    case CTextLayer::CTweenInfo::PARAM_YSCALE:
        return [object](float v) { object->setYScale(v); };
    default:
        return [object](float v) { object->setRotate(v); };
    }
}

float takeFront(std::deque<float>& queue)
{
    if (queue.empty())
        return 0;
    const float value = queue.front();
    queue.pop_front();
    return value;
}

} // namespace

// Registers one tween and returns its id, or 0 when there is no object or param is outside 0 to 5.
// An outward tween runs from value to value + diff, an inward one the other way. With value 255
// and diff -255 an outward alpha tween fades out and an inward one fades in.
unsigned makeTextTween(IDisplayObject* object, int param, float value, int ease, float diff, int time, int delay,
                       int yoyo, bool outward)
{
    if (!object || param < 0 || param > 5)
        return 0;
    auto setter = setterOf(object, param);
    float from = value;
    float to = value + diff;
    if (!outward) {
        from = value + diff;
        to = value;
        // The start value is set at once because the tween may first wait for its delay: until
        // then the character would stand at its end value, then jump back.
        setter(from);
    }
    auto* tween = new TTween<float>(setter, from, to, time, delay);
    const unsigned id = registerTween(tween);
    tween->easeType = ease;
    tween->yoyoCount = yoyo;
    return id;
}

// Gives what the layout adds to an own value so that a hidden object stays where its outward tween
// ends. With charAlpha 255 and by[PARAM_ALPHA] at -255 the sum is 0. A tween id of 0 means no
// tween, as in makeTextTween.
float CTextLayer::CHeldEnd::offset(int param) const
{
    if (!held || tween[param] == 0)
        return 0;
    // Once endHeldTweens has run, the end counts without a look at the registry: in a copied layer
    // the ids name the original's tweens, which may still run.
    if (ended)
        return by[param];
    // A tween still running or waiting for its delay sets the value itself; a finished one stays
    // registered until the next pass of the tweens, and has ended.
    const auto* running = dynamic_cast<const TTween<float>*>(findTween(tween[param]));
    return !running || running->finished ? by[param] : 0;
}

// ---- Characters ----

COneChar::COneChar(const COneChar& other)
    : CDisplayObject(other)
    , index(other.index)
    , x(other.x)
    , y(other.y)
    , glyphLayer(other.glyphLayer ? adoptLayer(other.glyphLayer->clone(true)) : nullptr)
    , advance(other.advance)
    , charAlpha(other.charAlpha)
    , charXScale(other.charXScale)
    , charYScale(other.charYScale)
    , charRotate(other.charRotate)
    , heldEnd(other.heldEnd)
{
}

IDisplayObject* COneChar::clone(bool copyState) const
{
    // A full copy has a glyph layer of its own but keeps heldEnd with the ids of the original's
    // tweens; standAtTweenEnds makes the copy independent of them. Without state the character is
    // empty.
    return copyState ? new COneChar(*this) : new COneChar();
}

// Flags are gathered upward from glyph to character, block, line and layer, so a change in one
// glyph shows for the whole page. clearDirtyFlags has to walk the same objects.
unsigned COneChar::getDirtyFlags()
{
    return CDisplayObject::getDirtyFlags() | (glyphLayer ? glyphLayer->getDirtyFlags() : 0u);
}

void COneChar::clearDirtyFlags()
{
    CDisplayObject::clearDirtyFlags();
    if (glyphLayer)
        glyphLayer->clearDirtyFlags();
}

void COneChar::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    if (glyphLayer)
        glyphLayer->addBoundingRect(bounds, own, false);
}

void COneChar::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    if (glyphLayer)
        glyphLayer->addBoundingPolygon(out, own, false);
}

void COneChar::onUpdate(const CMatrix2D& world, float alpha, unsigned)
{
    if (glyphLayer)
        glyphLayer->update(world, alpha);
}

void COneChar::draw(const CMatrix2D& world, float alpha, unsigned)
{
    if (glyphLayer)
        glyphLayer->render(world, alpha);
}

// Each property is computed afresh from its own value, so repeated calls do not add up. This
// overrides what a show tween has set so far; one that still runs sets its property again.
void COneChar::applyTransform()
{
    setLeft(x + heldEnd.offset(CTweenInfo::PARAM_LEFT));
    setTop(y + heldEnd.offset(CTweenInfo::PARAM_TOP));
    setAlpha(charAlpha + heldEnd.offset(CTweenInfo::PARAM_ALPHA));
    setXScale(charXScale + heldEnd.offset(CTweenInfo::PARAM_XSCALE));
    setYScale(charYScale + heldEnd.offset(CTweenInfo::PARAM_YSCALE));
    setRotate(charRotate + heldEnd.offset(CTweenInfo::PARAM_ROTATE));
}

// ---- Blocks ----

COneBlock::COneBlock(const COneBlock& other)
    : CDisplayObject(other)
    , width(other.width)
    , height(other.height)
    , x(other.x)
    , y(other.y)
    , flags(other.flags)
    , entireAlpha(other.entireAlpha)
    , entireXScale(other.entireXScale)
    , entireYScale(other.entireYScale)
    , entireRotate(other.entireRotate)
    , heldEnd(other.heldEnd)
    , style(other.style)
    , text(other.text)
    , attached(other.attached ? std::shared_ptr<IDisplayObject>(other.attached->clone(true)) : nullptr)
{
    // Through clone: the characters of a derived layer are of a derived kind.
    for (const auto& c : other.chars)
        chars.push_back(cloneChar(*c));
    for (const auto& c : other.rubyChars)
        rubyChars.push_back(cloneChar(*c));
}

IDisplayObject* COneBlock::clone(bool copyState) const
{
    return copyState ? new COneBlock(*this) : new COneBlock();
}

unsigned COneBlock::getDirtyFlags()
{
    unsigned bits = CDisplayObject::getDirtyFlags();
    for (const auto& c : rubyChars)
        bits |= c->getDirtyFlags();
    for (const auto& c : chars)
        bits |= c->getDirtyFlags();
    if (attached)
        bits |= attached->getDirtyFlags();
    return bits;
}

void COneBlock::clearDirtyFlags()
{
    CDisplayObject::clearDirtyFlags();
    for (const auto& c : rubyChars)
        c->clearDirtyFlags();
    for (const auto& c : chars)
        c->clearDirtyFlags();
    if (attached)
        attached->clearDirtyFlags();
}

// The block's own area counts beside its characters. The attached object adds nothing here,
// although it is updated and drawn with the block.
void COneBlock::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    CDisplayObject::addBoundingRect(bounds, m, transformApplied);
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    for (const auto& c : chars)
        c->addBoundingRect(bounds, own, false);
    for (const auto& c : rubyChars)
        c->addBoundingRect(bounds, own, false);
}

void COneBlock::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    CDisplayObject::addBoundingPolygon(out, m, transformApplied);
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    for (const auto& c : chars)
        c->addBoundingPolygon(out, own, false);
    for (const auto& c : rubyChars)
        c->addBoundingPolygon(out, own, false);
}

void COneBlock::onUpdate(const CMatrix2D& world, float alpha, unsigned)
{
    for (const auto& c : rubyChars)
        c->update(world, alpha);
    for (const auto& c : chars)
        c->update(world, alpha);
    // The local copy of the pointer keeps the object alive through the call even if the update
    // replaces what is attached.
    if (const auto object = attached)
        object->update(world, alpha);
}

void COneBlock::draw(const CMatrix2D& world, float alpha, unsigned)
{
    for (const auto& c : rubyChars)
        c->render(world, alpha);
    for (const auto& c : chars)
        c->render(world, alpha);
    if (const auto object = attached)
        object->render(world, alpha);
}

void COneBlock::syncCharProperties()
{
    setLeft(x + heldEnd.offset(CTweenInfo::PARAM_LEFT));
    setTop(y + heldEnd.offset(CTweenInfo::PARAM_TOP));
    setAlpha(entireAlpha + heldEnd.offset(CTweenInfo::PARAM_ALPHA));
    setXScale(entireXScale + heldEnd.offset(CTweenInfo::PARAM_XSCALE));
    setYScale(entireYScale + heldEnd.offset(CTweenInfo::PARAM_YSCALE));
    setRotate(entireRotate + heldEnd.offset(CTweenInfo::PARAM_ROTATE));
    for (const auto& c : chars)
        c->applyTransform();
    for (const auto& c : rubyChars)
        c->applyTransform();
}

// Starts one tween for the block as a whole, or one for each character that has a picture. The
// order queues are used up from the front and shared with the blocks that follow; for an entire
// tween the caller passes the block positions as charOrder.
void COneBlock::startTween(const CTweenInfo& info, std::deque<float>& charOrder, std::deque<float>& rubyOrder,
                           std::set<unsigned>& ids, bool holdEnd)
{
    // A hidden character stays hidden when more text makes the layout put the page in place again,
    // whether its tween has ended by then or still runs: it ends where the tween ends.
    const bool holds = holdEnd && info.outward;
    auto start = [&](IDisplayObject* object, float value, CHeldEnd& held, float order) {
        // The position scales the delay: with a delay of 50, order 3 waits 150 and a ruby
        // character at order 1.5 waits 75.
        const unsigned id = makeTextTween(object, info.param, value, info.ease, info.diff, info.time,
                                          static_cast<int>(static_cast<float>(info.delay) * order), info.yoyo,
                                          info.outward);
        if (id == 0)
            return;
        ids.insert(id);
        if (holds)
            held.hold(info.param, info.diff, id);
    };
    if (info.entire) {
        start(this, ownValue(*this, info.param), heldEnd, takeFront(charOrder));
        return;
    }
    for (const auto& c : chars) {
        // The position is taken even when the character has no picture, so a space uses up its
        // turn and the characters behind it keep their own delays.
        const float order = takeFront(charOrder);
        if (c->glyphLayer)
            start(c.get(), ownValue(*c, info.param), c->heldEnd, order);
    }
    for (const auto& c : rubyChars) {
        const float order = takeFront(rubyOrder);
        if (c->glyphLayer)
            start(c.get(), ownValue(*c, info.param), c->heldEnd, order);
    }
}

// True when at least one end was held. The |= has no short-circuit, so each held end is reset
// whatever was found before it.
bool COneBlock::releaseHeldEnds()
{
    bool released = std::exchange(heldEnd, CHeldEnd()).held;
    for (const auto* row : { &chars, &rubyChars })
        for (const auto& c : *row)
            released |= std::exchange(c->heldEnd, CHeldEnd()).held;
    return released;
}

bool COneBlock::endHeldTweens()
{
    bool moved = false;
    auto end = [&](CHeldEnd& held) {
        moved |= held.held && !held.ended;
        held.ended = held.held;
    };
    end(heldEnd);
    for (const auto* row : { &chars, &rubyChars })
        for (const auto& c : *row)
            end(c->heldEnd);
    return moved;
}

// Coordinates are relative to the block: one 40 wide and 30 high puts the object at (40, 0) behind
// it or at (0, 30) below its start. A null object only detaches.
void COneBlock::attachObject(std::shared_ptr<IDisplayObject> object, bool belowStart)
{
    if (object) {
        object->setLeft(belowStart ? 0 : width);
        object->setTop(belowStart ? height : 0);
    }
    attached = std::move(object);
}

// A block without base characters, such as an indent spacer, gives 0. With a start index above 0
// it is passed over as old text, by buildCharOrder and startTweens alike.
int COneBlock::getFirstCharIndex() const
{
    return chars.empty() ? 0 : chars.front()->index;
}

int COneBlock::getLastCharIndex() const
{
    if (chars.empty())
        return 0;
    return rubyChars.empty() ? chars.back()->index : rubyChars.back()->index;
}

// ---- Lines ----

COneLine::COneLine(const COneLine& other)
    : CDisplayObject(other)
    , width(other.width)
    , height(other.height)
    , charCount(other.charCount)
    , continued(other.continued)
{
    for (const auto& b : other.blocks)
        blocks.push_back(cloneOwned(b));
}

IDisplayObject* COneLine::clone(bool copyState) const
{
    return copyState ? new COneLine(*this) : new COneLine();
}

unsigned COneLine::getDirtyFlags()
{
    unsigned bits = CDisplayObject::getDirtyFlags();
    for (const auto& b : blocks)
        bits |= b->getDirtyFlags();
    return bits;
}

void COneLine::clearDirtyFlags()
{
    CDisplayObject::clearDirtyFlags();
    for (const auto& b : blocks)
        b->clearDirtyFlags();
}

void COneLine::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    for (const auto& b : blocks)
        b->addBoundingRect(bounds, own, false);
}

void COneLine::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    for (const auto& b : blocks)
        b->addBoundingPolygon(out, own, false);
}

void COneLine::onUpdate(const CMatrix2D& world, float alpha, unsigned)
{
    for (const auto& b : blocks)
        b->update(world, alpha);
}

void COneLine::draw(const CMatrix2D& world, float alpha, unsigned)
{
    for (const auto& b : blocks)
        b->render(world, alpha);
}

void COneLine::applyEntireAnchor(const CProperty& style)
{
    anchorAt(style, true);
    for (const auto& b : blocks)
        b->syncCharProperties();
}

// Lines share the page's corner as turning point and blocks share the entire anchor point, each in
// local coordinates. With style.top 10, a line at top 70 gets anchor y -60; a block at y 4 in it,
// with entireanchory 50, gets 50 - 60 - 4 = -14. The line's left and top must be set before.
void COneLine::anchorAt(const CProperty& style, bool withBlocks)
{
    setAnchorX(style.left - getLeft());
    setAnchorY(style.top - getTop());
    if (!withBlocks)
        return;
    const float lineOffset = getTop() - style.top;
    for (const auto& b : blocks) {
        b->setAnchorX(style.entireanchorx - b->x);
        b->setAnchorY(style.entireanchory - lineOffset - b->y);
    }
}

void COneLine::startTweens(int startIndex, const CTweenInfo& info, std::deque<float>& charOrder,
                           std::deque<float>& rubyOrder, std::deque<float>& blockOrder, std::set<unsigned>& ids,
                           bool holdEnd)
{
    for (const auto& b : blocks) {
        // Nothing is taken from the queues for a passed-over block, because buildCharOrder left it
        // out by the same test. The two tests must stay alike, or delays go to the wrong
        // characters.
        if (b->getFirstCharIndex() < startIndex)
            continue;
        b->startTween(info, info.entire ? blockOrder : charOrder, rubyOrder, ids, holdEnd);
    }
}

// Keeps the line's width, height and charCount in step with its blocks, as placeBlock relies on
// them. This charCount leaves ruby out, unlike the layer's. The block's x is set later, by
// finishLine.
void COneLine::addBlock(std::unique_ptr<COneBlock> block)
{
    width += block->width;
    height = std::max(height, block->height);
    charCount += static_cast<int>(block->chars.size());
    blocks.push_back(std::move(block));
}

std::unique_ptr<COneBlock> COneLine::popBlock()
{
    if (blocks.empty())
        return nullptr;
    std::unique_ptr<COneBlock> block = std::move(blocks.back());
    blocks.pop_back();
    width -= block->width;
    charCount -= static_cast<int>(block->chars.size());
    height = 0;
    for (const auto& b : blocks)
        height = std::max(height, b->height);
    return block;
}

void COneLine::finishLine(const CProperty& style)
{
    const float W = style.width;
    int align = style.align;
    // A single block has no gap to widen, and the division by blocks.size() - 1 would be by zero.
    if (align == 3 && blocks.size() < 2)
        align = 0;
    float start = 0;
    float gap = 0;
    switch (align) {
    case 1:
        start = (W - width) * 0.5f;
        break;
    case 2:
        start = W - width;
        break;
    case 3:
        gap = (W - width) / static_cast<float>(blocks.size() - 1);
        break;
    default:
        break;
    }
    if (align >= 0 && align <= 3) {
        float before = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            blocks[i]->x = start + before + static_cast<float>(i) * gap;
            before += blocks[i]->width;
        }
    }
    // A line broken with nothing in it takes the height of a block in the given style, the same
    // sum as emptyBlockHeight, so that blank lines take room.
    if (height == 0) {
        height = static_cast<float>(style.rubysize) + style.spacetop + static_cast<float>(style.rubyshadow)
            + 2.0f * static_cast<float>(style.rubyoutline) + style.spacemiddle + static_cast<float>(style.size)
            + static_cast<float>(style.shadow) + 2.0f * static_cast<float>(style.outline) + style.spacebottom;
    }
    for (const auto& b : blocks)
        b->y = height - b->height;
    if (style.vertical)
        setRotate(90);
}

// ---- The layer ----

CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer_, std::shared_ptr<IGraphicsRenderer> renderer_)
    : CLayer(nullptr)
    , fontRenderer(std::move(fontRenderer_))
    , graphicsRenderer(std::move(renderer_))
    , charset(currentCharset)
{
    if (charset == CHARSET_UTF_8) {
        property.face = sjisToUtf8(property.face);
        property.rubyface = property.face;
    }
    // At least one line has to exist from here on, because placeBlock and finishLayout index lines
    // with currentLine.
    lines.push_back(createLine());
    setProhibitChars({}, {});
}

CTextLayer::CTextLayer(const CTextLayer& other)
    : CLayer(other)
    , property(other.property)
    , fontRenderer(other.fontRenderer)
    , graphicsRenderer(other.graphicsRenderer)
    , charset(other.charset)
    , headProhibited(other.headProhibited)
    , endProhibited(other.endProhibited)
    , indentPairs(other.indentPairs)
    , indentRange(other.indentRange)
    , indentLogicalRange(other.indentLogicalRange)
    , indentNest(other.indentNest)
    , wordParts(other.wordParts)
    , layoutDone(other.layoutDone)
    , laidOutStyle(other.laidOutStyle)
    , firstUnplacedLine(other.firstUnplacedLine)
    , firstTweenedLine(other.firstTweenedLine)
    , firstMovedUnderTweens(other.firstMovedUnderTweens)
    , skipProhibition(other.skipProhibition)
    , pulledDown(other.pulledDown)
    , closingStack(other.closingStack)
    , indentPositions(other.indentPositions)
    , currentLine(other.currentLine)
    , textHeight(other.textHeight)
    , charCount(other.charCount)
    , tweenStartIndex(other.tweenStartIndex)
    , random(other.random)
{
    // Lines are copied deeply, but the tween ids are not, as those tweens' setters point to the
    // original's characters. Having no clear tweens of its own, the copy drops its clearing lines
    // at its first update.
    for (const auto& l : other.lines)
        lines.push_back(cloneOwned(l));
    for (const auto& l : other.clearingLines)
        clearingLines.push_back(cloneOwned(l));
}

CTextLayer::~CTextLayer()
{
    stopAllTweens();
}

IDisplayObject* CTextLayer::clone(bool copyState) const
{
    if (copyState)
        return new CTextLayer(*this);
    return new CTextLayer(fontRenderer, graphicsRenderer);
}

void CTextLayer::stopAllTweens()
{
    // Finishing puts each character at its end value now; no setter runs after this, so the
    // lines can go.
    const std::set<unsigned> show = std::move(showTweenIds);
    const std::set<unsigned> clear = std::move(clearTweenIds);
    // A moved-from set is not guaranteed to be empty, hence the explicit clear. It comes before
    // the first finishTween, so nothing reached from there finds these ids pending.
    showTweenIds.clear();
    clearTweenIds.clear();
    for (unsigned id : show)
        finishTween(id);
    for (unsigned id : clear)
        finishTween(id);
}

unsigned CTextLayer::getDirtyFlags()
{
    unsigned bits = CDisplayObject::getDirtyFlags();
    for (const auto& l : clearingLines)
        bits |= l->getDirtyFlags();
    for (const auto& l : lines)
        bits |= l->getDirtyFlags();
    return bits;
}

void CTextLayer::clearDirtyFlags()
{
    CDisplayObject::clearDirtyFlags();
    for (const auto& l : clearingLines)
        l->clearDirtyFlags();
    for (const auto& l : lines)
        l->clearDirtyFlags();
}

void CTextLayer::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    if (!layoutDone)
        finishLayout();
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    for (const auto& l : lines)
        l->addBoundingRect(bounds, own, false);
}

void CTextLayer::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    if (!layoutDone)
        finishLayout();
    const CMatrix2D own = childMatrix(*this, m, transformApplied);
    for (const auto& l : lines)
        l->addBoundingPolygon(out, own, false);
}

void CTextLayer::onUpdate(const CMatrix2D& world, float alpha, unsigned)
{
    if (!layoutDone)
        finishLayout();
    // A layout made while show tweens ran gave new places, but the tweens still ended at the old
    // ones. If added text moves a centred block from x 30 to 20, its left tween runs on to 30;
    // placed again after the last tween, the block stands at 20.
    if (firstMovedUnderTweens != kNoLine && !hasRunningShowTweens()) {
        for (size_t i = static_cast<size_t>(firstMovedUnderTweens); i < lines.size(); ++i)
            lines[i]->applyEntireAnchor(laidOutStyle);
        firstMovedUnderTweens = kNoLine;
    }
    // The page an [rp] cleared stands only while its out tweens take it away: ended, they may have
    // only moved or stretched it.
    if (!clearingLines.empty() && areClearTweensDone()) {
        clearingLines.clear();
        clearTweenIds.clear();
        addDirtyFlags(DIRTY_CONTENT);
    }
    for (const auto& l : clearingLines)
        l->update(world, alpha);
    for (const auto& l : lines)
        l->update(world, alpha);
}

void CTextLayer::draw(const CMatrix2D& world, float alpha, unsigned)
{
    if (!layoutDone)
        finishLayout();
    // On the GL renderer the page's glyphs, one picture and one blend, are drawn in few draws.
    std::optional<CGpuRenderer::CQuadBatchScope> batch;
    // batch is declared outside the branch so that it lasts to the end of the method and spans
    // both loops.
    if (auto* gpu = dynamic_cast<CGpuRenderer*>(graphicsRenderer.get()))
        batch.emplace(*gpu);
    else if (graphicsRenderer && graphicsRenderer->getClearPending() == 1 && hasBlocks())
        clearFreshTarget();
    for (const auto& l : clearingLines)
        l->render(world, alpha);
    for (const auto& l : lines)
        l->render(world, alpha);
}

bool CTextLayer::hasBlocks() const
{
    const auto any = [](const auto& l) { return !l->blocks.empty(); };
    return std::any_of(lines.begin(), lines.end(), any) || std::any_of(clearingLines.begin(), clearingLines.end(), any);
}

void CTextLayer::clearFreshTarget()
{
    // The page is the first layer drawn into a fresh off-screen target (a transition's page or a
    // screenshot with no picture behind the text). The layer has no picture of its own: it replaces
    // the target's content with nothing, as the GL renderer clears it, and its glyphs blend over
    // that. A glyph taking the first layer's copy would bring the colour of its transparent pixels
    // into an opaque target: a filled box.
    if (ISurface* target = graphicsRenderer->getRenderTarget()) {
        target->beginCpuAccess();
        target->clear();
    }
    graphicsRenderer->setClearPending(0);
}

float CTextLayer::getMaxLineWidth() const
{
    float widest = 0;
    for (int i = 0; i <= currentLine && i < static_cast<int>(lines.size()); ++i)
        widest = std::max(widest, lines[static_cast<size_t>(i)]->width);
    return widest;
}

// textHeight holds only finished lines, and the current one counts once it has a base character.
// After two lines of 30 the result is 60 while the third holds just an indent spacer.
float CTextLayer::getTextHeight() const
{
    const COneLine& line = *lines[static_cast<size_t>(currentLine)];
    return textHeight + (line.charCount > 0 ? line.height : 0.0f);
}

float CTextLayer::getLastLineWidth() const
{
    return lines.back()->width;
}

// Renderer, loaded fonts and prohibited sets change together, since a character's bytes are read,
// looked up and compared in one charset. Sets given by the caller are replaced by the defaults.
void CTextLayer::setCharset(int value)
{
    charset = value;
    if (fontRenderer) {
        fontRenderer->charset = value;
        for (const auto& font : fontRenderer->fonts) {
            if (font)
                font->setCharset(value);
        }
    }
    resetProhibitChars();
}

// An empty set stands for the defaults, not for no prohibition. The charset must be set before, as
// the wide defaults are stored in it.
void CTextLayer::setProhibitChars(const std::unordered_set<std::string>& head, const std::unordered_set<std::string>& end)
{
    headProhibited.clear();
    endProhibited.clear();
    const bool wide = charset == CHARSET_SHIFT_JIS || charset == CHARSET_UTF_8;
    if (!head.empty()) {
        headProhibited = head;
    } else {
        for (const char* c : kHeadAscii)
            headProhibited.insert(c);
        if (wide) {
            for (const char* c : kHeadWide)
                headProhibited.insert(inCharset(c, charset));
        }
    }
    if (!end.empty()) {
        endProhibited = end;
    } else {
        for (const char* c : kEndAscii)
            endProhibited.insert(c);
        if (wide) {
            for (const char* c : kEndWide)
                endProhibited.insert(inCharset(c, charset));
        }
    }
}

void CTextLayer::resetProhibitChars()
{
    setProhibitChars({}, {});
}

void CTextLayer::setIndent(const std::unordered_map<std::string, std::string>& pairs, int range, bool logicalRange,
                           bool nest)
{
    indentPairs = pairs;
    indentRange = range;
    indentLogicalRange = logicalRange;
    indentNest = nest;
}

// A negative n drops all indents, otherwise the innermost n go, as far as there are any.
// closingStack and indentPositions grow and shrink together: their backs belong to the same
// indent.
void CTextLayer::unindent(int n)
{
    if (n < 0) {
        closingStack.clear();
        indentPositions.clear();
        return;
    }
    for (int i = 0; i < n && !closingStack.empty(); ++i) {
        closingStack.pop_back();
        indentPositions.pop_back();
    }
}

// Adds up the rows of a block from top to bottom, with outlines counted for both sides. With
// rubysize 10, spacetop 2, rubyshadow 0, rubyoutline 1, spacemiddle 2, size 24, shadow 2, outline
// 1 and spacebottom 4 it is 48. Room for ruby is kept even without ruby, so base rows align.
float CTextLayer::emptyBlockHeight() const
{
    const CProperty& p = property;
    return static_cast<float>(p.rubysize) + p.spacetop + static_cast<float>(p.rubyshadow)
        + 2.0f * static_cast<float>(p.rubyoutline) + p.spacemiddle + static_cast<float>(p.size)
        + static_cast<float>(p.shadow) + 2.0f * static_cast<float>(p.outline) + p.spacebottom;
}

std::unique_ptr<COneLine> CTextLayer::createLine()
{
    return std::make_unique<COneLine>();
}

std::unique_ptr<COneChar> CTextLayer::createChar(uint32_t code, bool isRuby)
{
    auto c = std::make_unique<COneChar>();
    fillChar(*c, code, isRuby);
    return c;
}

// The font must be selected already, as buildChars does. Each character, ruby included, takes the
// next charCount as its index even when it gets no picture; addBlock takes the count back for a
// refused block.
void CTextLayer::fillChar(COneChar& made, uint32_t code, bool isRuby)
{
    COneChar* c = &made;
    c->index = charCount;
    c->charAlpha = property.alpha;
    c->charXScale = property.xscale;
    c->charYScale = property.yscale;
    c->charRotate = property.rotate;
    if (fontRenderer) {
        const CFontRenderer::CCharSurface glyph
            = fontRenderer->renderChar(code, property.color, property.shadowcolor, property.outlinecolor);
        if (glyph.page && graphicsRenderer) {
            std::shared_ptr<ILayer> layer = graphicsRenderer->createLayer();
            layer->setSurface(glyph.page);
            layer->setLeft(glyph.offsetX);
            layer->setTop(glyph.offsetY);
            layer->setClip(glyph.region);
            layer->setLayerMode(property.layermode);
            // Per-character scale and rotation turn about the glyph's middle.
            c->setAnchorX(glyph.offsetX + glyph.region.width * 0.5f);
            c->setAnchorY(glyph.offsetY + glyph.region.height * 0.5f);
            c->glyphLayer = std::move(layer);
        }
        if (glyph.advance > 0)
            c->advance = glyph.advance + (isRuby ? property.rubykerning : property.kerning);
    }
    ++charCount;
}

// Returns true when the style's font is ready, the reverse of selectFont. Copies of a layer share
// the renderer, so its selection may be another layer's and is compared with the style at each
// call.
bool CTextLayer::selectStyleFont(bool ruby)
{
    if (!fontRenderer)
        return false;
    const std::string& face = ruby ? property.rubyface : property.face;
    const int size = static_cast<int>(ruby ? property.rubysize : property.size);
    const bool bold = (property.style & CProperty::STYLE_BOLD) != 0;
    const bool italic = (property.style & CProperty::STYLE_ITALIC) != 0;
    const bool selectedBold = (fontRenderer->flags & CFontRenderer::FLAG_BOLD) != 0;
    const bool selectedItalic = (fontRenderer->flags & CFontRenderer::FLAG_ITALIC) != 0;
    if (fontRenderer->face != face || fontRenderer->size != size || selectedBold != bold || selectedItalic != italic
        || fontRenderer->selectAgain)
        return !fontRenderer->selectFont(face.c_str(), size, bold, italic);
    return true;
}

bool CTextLayer::fontHasGlyph(const std::string& character)
{
    return selectStyleFont(false) && fontRenderer->hasGlyph(static_cast<uint32_t>(fontRenderer->getCharCode(character.c_str())));
}

bool CTextLayer::buildChars(const std::string& text, bool ruby, std::vector<std::unique_ptr<COneChar>>& out,
                            float& total)
{
    total = 0;
    if (!selectStyleFont(ruby))
        return false;
    // These settings must be in place before createChar renders a glyph, and are set again for the
    // ruby row, which has its own shadow and outline. Bold and italic bits stay as selected.
    uint8_t flags = fontRenderer->flags & ~(CFontRenderer::FLAG_UNDERLINE | CFontRenderer::FLAG_STRIKEOUT);
    if (property.style & CProperty::STYLE_UNDERLINE)
        flags |= CFontRenderer::FLAG_UNDERLINE;
    if (property.style & CProperty::STYLE_STRIKEOUT)
        flags |= CFontRenderer::FLAG_STRIKEOUT;
    fontRenderer->flags = flags;
    fontRenderer->shadow = static_cast<int>(ruby ? property.rubyshadow : property.shadow);
    fontRenderer->outline = static_cast<int>(ruby ? property.rubyoutline : property.outline);
    for (size_t i = 0; i < text.size();) {
        const size_t length = charBytes(text.c_str() + i, text.size() - i, charset);
        // The code of this character alone: a cut-off character never reads into the next one.
        const std::string one = text.substr(i, length);
        auto c = createChar(static_cast<uint32_t>(fontRenderer->getCharCode(one.c_str())), ruby);
        total += c->advance;
        out.push_back(std::move(c));
        i += length;
    }
    return true;
}

// Builds a block in the current style without touching the lines; only charCount moves on. Places
// inside the block are final here.
std::unique_ptr<COneBlock> CTextLayer::createBlock(const std::string& text, const std::string& ruby)
{
    auto block = std::make_unique<COneBlock>();
    block->entireAlpha = property.entirealpha;
    block->entireXScale = property.entirexscale;
    block->entireYScale = property.entireyscale;
    block->entireRotate = property.entirerotate;
    block->style = property.style;
    block->text = text;

    // Only a block of a single character can carry flags, so a longer word is not held by these
    // rules. After an explicit line break skipProhibition leaves out the head and end flags but
    // not the indent ones.
    if (!text.empty() && charBytes(text.c_str(), text.size(), charset) == text.size()) {
        if (!skipProhibition) {
            if (headProhibited.count(text))
                block->flags |= COneBlock::FLAG_NOT_AT_HEAD;
            if (endProhibited.count(text))
                block->flags |= COneBlock::FLAG_NOT_AT_END;
        }
        // An opening mark is not considered as a closing one, and a closing mark counts only for
        // the innermost open indent.
        if (indentPairs.count(text))
            block->flags |= COneBlock::FLAG_OPENS_INDENT;
        else if (!closingStack.empty() && text == closingStack.back())
            block->flags |= COneBlock::FLAG_CLOSES_INDENT;
    }

    float base = 0;
    float rubyWidth = 0;
    if (property.size != 0 && !text.empty() && !buildChars(text, false, block->chars, base))
        block->chars.clear();
    if (property.rubysize != 0 && !ruby.empty() && !buildChars(ruby, true, block->rubyChars, rubyWidth))
        block->rubyChars.clear();

    // Spread the narrower row over the wider one; a row's trailing kerning does not count.
    const float B = block->chars.empty() ? base : base - property.kerning;
    const float R = block->rubyChars.empty() ? rubyWidth : rubyWidth - property.rubykerning;
    auto sideBySide = [](std::vector<std::unique_ptr<COneChar>>& row, float gap) {
        float before = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            row[i]->x = gap * static_cast<float>(i + 1) + before;
            before += row[i]->advance;
        }
    };
    // With no kerning, two base characters of 24 and three ruby ones of 10, the gap is (48 - 30) /
    // 4 = 4.5, and the ruby stands at 4.5, 19 and 33.5 with 4.5 left behind it. The added one also
    // keeps the divisor above zero for an empty row.
    if (R <= B) {
        block->width = base;
        sideBySide(block->chars, 0);
        sideBySide(block->rubyChars, R == B ? 0 : (B - R) / static_cast<float>(block->rubyChars.size() + 1));
    } else {
        block->width = rubyWidth;
        sideBySide(block->rubyChars, 0);
        sideBySide(block->chars, (R - B) / static_cast<float>(block->chars.size() + 1));
    }

    block->height = emptyBlockHeight();
    const float baseTop = static_cast<float>(property.rubysize) + property.spacetop
        + static_cast<float>(property.rubyshadow) + 2.0f * static_cast<float>(property.rubyoutline) + property.spacemiddle;
    for (const auto& c : block->rubyChars)
        c->y = property.spacetop;
    for (const auto& c : block->chars)
        c->y = baseTop;
    return block;
}

// Puts the block on the current line, or breaks the line and calls itself for the next. True means
// the page has no room and the block is dropped. Each branch tests the height before it moves a
// block, and addBlock depends on that order.
bool CTextLayer::placeBlock(std::unique_ptr<COneBlock> block)
{
    layoutDone = false;
    touchLine(currentLine);
    const float W = property.width;
    const float H = property.height;
    COneLine* line = lines[static_cast<size_t>(currentLine)].get();

    if (line->width + block->width <= W) {
        if (textHeight + block->height > H)
            return true;
        const bool lineIsFresh = line->blocks.empty() || (line->blocks.size() == 1 && line->blocks[0]->isEmpty());
        // A character barred from a line's head brings the last block of the line above down in
        // front of it: 日本 with 。 on the next line becomes 日 and 本。. The line above needs two
        // blocks so that one remains. If the pulled block is barred too, the nested call pulls
        // another.
        if (currentLine != 0 && (block->flags & COneBlock::FLAG_NOT_AT_HEAD) && lineIsFresh) {
            COneLine* previous = lines[static_cast<size_t>(currentLine) - 1].get();
            if (previous->blocks.size() >= 2) {
                // The pulled block lands on this line: it must fit there too, or it would be lost.
                const float pulledHeight = previous->blocks.back()->height;
                if (textHeight + std::max({ pulledHeight, block->height, line->height }) > H)
                    return true;
                pulledDown = true;
                touchLine(currentLine - 1);
                std::unique_ptr<COneBlock> pulled = previous->popBlock();
                placeBlock(std::move(pulled));
                // The line above was aligned with the pulled block still in it, so its remaining
                // blocks need new places.
                previous->finishLine(property);
                return placeBlock(std::move(block));
            }
        }
        pulledDown = false;
        line->addBlock(std::move(block));
        return false;
    }

    // A space that does not fit stays at the end of its line and takes no room there: carried
    // over, it would push the next line, or the next page, in by its width.
    if (block->text == " " && block->rubyChars.empty() && !line->blocks.empty()) {
        block->width = 0;
        line->addBlock(std::move(block));
        return false;
    }

    // Hanging punctuation: with width 200, a line at 190 takes a 。 of width 24 and ends at 214.
    // The next barred block finds the line past the edge already and goes to the break below.
    if ((block->flags & COneBlock::FLAG_NOT_AT_HEAD) && property.hung && !pulledDown && line->width <= W) {
        line->addBlock(std::move(block));
        return false;
    }

    // A line break. Blocks that may not end a line go along to the next line, but one stays.
    size_t keep = 0;
    // Counts the blocks at the end that may not stay there: in 日本「 before 語, keep is 1 and 「 moves
    // on with 語. Asking for two blocks leaves at least one behind.
    while (line->blocks.size() - keep >= 2 && (line->blocks[line->blocks.size() - 1 - keep]->flags & COneBlock::FLAG_NOT_AT_END))
        ++keep;
    // Nothing moves unless the new line fits on the page with everything it will carry.
    float carried = block->height;
    for (size_t i = 0; i < keep; ++i)
        carried = std::max(carried, line->blocks[line->blocks.size() - 1 - i]->height);
    float remainingHeight = 0;
    for (size_t i = 0; i < line->blocks.size() - keep; ++i)
        remainingHeight = std::max(remainingHeight, line->blocks[i]->height);
    if (line->blocks.size() - keep == 0)
        remainingHeight = emptyBlockHeight();
    // With textHeight 60, 30 for what remains and 30 carried, the page needs 120, so an H of 110
    // refuses.
    if (textHeight + remainingHeight + carried > H)
        return true;

    std::vector<std::unique_ptr<COneBlock>> kept;
    for (size_t i = 0; i < keep; ++i)
        kept.push_back(line->popBlock());
    std::reverse(kept.begin(), kept.end());
    // Must come before the height is added, because finishLine is what gives an empty line its
    // height.
    line->finishLine(property);
    textHeight += line->height;
    ++currentLine;
    lines.push_back(createLine());
    // Marks a wrap inside running text, by which openOrCloseIndent finds the start of the logical
    // line.
    lines.back()->continued = true;
    if (!indentPositions.empty()) {
        const float indent = indentPositions.back();
        // An indent that leaves too little room for the block is given up together with its
        // closing text, or the block would not fit behind the spacer. With W 200, an indent of 120
        // and a block of 100 drop it.
        if (W < block->width + indent) {
            indentPositions.pop_back();
            closingStack.pop_back();
        } else {
            auto spacer = createBlock("", "");
            spacer->width = indent;
            lines.back()->addBlock(std::move(spacer));
        }
    }
    for (auto& k : kept)
        placeBlock(std::move(k));
    return placeBlock(std::move(block));
}

// Runs after the block is placed, so the line's width and count include the mark itself. A bracket
// 24 wide at the start of a line sets an indent of 24, and wrapped lines begin right behind it.
void CTextLayer::openOrCloseIndent(const COneBlock& block)
{
    if (block.flags & COneBlock::FLAG_OPENS_INDENT) {
        if (!closingStack.empty() && !indentNest)
            return;
        // A range of 0 sets no limit. With 1, a mark that is the line's first character opens an
        // indent, while one in third place does not. indentLogicalRange adds the wrapped lines
        // before this one to the count.
        if (indentRange != 0) {
            int count = lines[static_cast<size_t>(currentLine)]->charCount;
            if (indentLogicalRange) {
                for (int i = currentLine; i > 0 && lines[static_cast<size_t>(i)]->continued; --i)
                    count += lines[static_cast<size_t>(i) - 1]->charCount;
            }
            if (count > indentRange)
                return;
        }
        indentPositions.push_back(getLastLineWidth());
        const auto closing = indentPairs.find(block.text);
        closingStack.push_back(closing == indentPairs.end() ? std::string() : closing->second);
    } else if (block.flags & COneBlock::FLAG_CLOSES_INDENT) {
        if (!closingStack.empty()) {
            closingStack.pop_back();
            indentPositions.pop_back();
        }
    }
}

// Returns charCount after the block, or a negative code when the block is dropped. ADD_PAGE_FULL
// leaves the caller to try again on a new page; ADD_TOO_WIDE says that would not help. A text
// beginning with a line feed only breaks the line.
int CTextLayer::addBlock(const std::string& text, const std::string& ruby)
{
    if (!text.empty() && text[0] == '\n') {
        newLine(false);
        return charCount;
    }
    // createBlock has counted its characters by the time the block is refused; putting the count
    // back keeps the indexes without holes.
    const int saved = charCount;
    auto block = createBlock(text, ruby);
    skipProhibition = false;
    const COneLine& line = *lines[static_cast<size_t>(currentLine)];
    const bool pageEmpty = currentLine == 0 && line.charCount == 0;
    // A block too tall for even an empty page would report a full page for ever.
    if (block->width > property.width || (pageEmpty && block->height > property.height)) {
        charCount = saved;
        return ADD_TOO_WIDE;
    }
    COneBlock copy;
    copy.flags = block->flags;
    copy.text = block->text;
    // A full page is left as it was (placeBlock moves nothing then): laid out, it stays so, and the
    // text written before a style change keeps its place at the click wait that follows.
    const bool laidOut = layoutDone;
    if (placeBlock(std::move(block))) {
        charCount = saved;
        layoutDone = laidOut;
        return ADD_PAGE_FULL;
    }
    openOrCloseIndent(copy);
    return charCount;
}

// Adds unit after unit and returns charCount, or the code of the first unit refused, with rest at
// its first byte so that the caller can go on from there. Units before it stay placed. On success
// rest is not written. "Hello 世界" gives "Hello", " ", "世" and "界".
int CTextLayer::addText(const char* text, const char** rest)
{
    const char* p = text;
    while (*p) {
        const size_t remaining = std::char_traits<char>::length(p);
        size_t length = charBytes(p, remaining, charset);
        // With no wordParts a run of ASCII letters forms a word; otherwise only characters in that
        // set join up, and letters must be in it too. Other characters stand alone.
        if (wordParts.empty()) {
            if (length == 1 && isAsciiLetter(*p)) {
                while (length < remaining && length < kMaxUnitBytes && isAsciiLetter(p[length]))
                    ++length;
            }
        } else if (wordParts.count(std::string(p, length))) {
            for (;;) {
                if (length >= remaining)
                    break;
                const size_t next = charBytes(p + length, remaining - length, charset);
                // The limit is tested with the next character included, so a unit ends between
                // characters, not inside one.
                if (length + next > kMaxUnitBytes || !wordParts.count(std::string(p + length, next)))
                    break;
                length += next;
            }
        }
        const int result = addBlock(std::string(p, length), std::string());
        if (result < 0) {
            if (rest)
                *rest = p;
            return result;
        }
        p += length;
    }
    return charCount;
}

void CTextLayer::addIndentSpacer()
{
    if (indentPositions.empty())
        return;
    auto spacer = createBlock("", "");
    spacer->width = indentPositions.back();
    lines.back()->addBlock(std::move(spacer));
}

// Ends the line whatever its width. The page height is not tested here: the new line may lie below
// the page, and placeBlock then refuses the first block for it.
void CTextLayer::newLine(bool onlyIfNotEmpty)
{
    COneLine& line = *lines[static_cast<size_t>(currentLine)];
    // A line with nothing but a spacer is used as it stands; without continued it begins a logical
    // line.
    if (onlyIfNotEmpty
        && (line.blocks.empty() || (line.blocks.size() == 1 && line.blocks[0]->chars.empty()))) {
        line.continued = false;
        return;
    }
    layoutDone = false;
    touchLine(currentLine);
    // Lets the next line begin with a barred character, whose head flag would otherwise pull a
    // block down across the explicit break.
    skipProhibition = true;
    line.finishLine(property);
    textHeight += line.height;
    ++currentLine;
    lines.push_back(createLine());
    addIndentSpacer();
}

void CTextLayer::attachAtCaret(std::shared_ptr<IDisplayObject> object)
{
    for (const auto& l : lines) {
        for (const auto& b : l->blocks)
            b->attachObject(nullptr, false);
    }
    if (!object)
        return;
    COneLine* line = lines[static_cast<size_t>(currentLine)].get();
    if (line->blocks.empty()) {
        // The empty anchor block may not fit the page; then there is nothing to attach to.
        if (placeBlock(createBlock("", "")))
            return;
        line = lines[static_cast<size_t>(currentLine)].get();
        if (line->blocks.empty())
            return;
        line->blocks.back()->attachObject(std::move(object), false);
        return;
    }
    const float objectWidth = object->getWidth();
    // With hanging on, the object's own width does not count and it may stand past the edge. An
    // object that does not fit goes under the first block, where the next line would begin.
    const bool fits = property.hung ? property.width >= line->width : property.width >= objectWidth + line->width;
    if (fits)
        line->blocks.back()->attachObject(std::move(object), false);
    else
        line->blocks.front()->attachObject(std::move(object), true);
}

// Begins an empty page, with an open indent carried over by a spacer. Given tweens, the old lines
// live on in clearingLines until those tweens end.
void CTextLayer::clearPage(const std::vector<CTweenInfo>& tweens)
{
    if (isPageFresh())
        return;
    stopAllTweens();
    clearingLines.clear();
    if (!tweens.empty()) {
        if (!layoutDone)
            finishLayout();
        // Comes before the move because buildCharOrder reads lines. Moving the vector hands over
        // the unique_ptrs but leaves the objects where they are, so the new tweens' pointers stay
        // valid.
        startPass(tweens, 0, clearTweenIds, lines);
        clearingLines = std::move(lines);
    }
    lines.clear();
    layoutDone = false;
    firstUnplacedLine = 0;
    firstTweenedLine = kNoLine;
    firstMovedUnderTweens = kNoLine;
    currentLine = 0;
    textHeight = 0;
    charCount = 0;
    tweenStartIndex = 0;
    lines.push_back(createLine());
    addIndentSpacer();
}

// The block pointers serve only to recognise blocks again in truncatePage and own nothing. Just
// the current line's blocks are listed, as later text can carry those down to the next line.
CTextLayer::CPageMark CTextLayer::markPage() const
{
    CPageMark mark;
    mark.line = static_cast<size_t>(currentLine);
    for (const auto& block : lines[mark.line]->blocks)
        mark.blocks.push_back(block.get());
    mark.currentLine = currentLine;
    mark.textHeight = textHeight;
    mark.charCount = charCount;
    mark.tweenStartIndex = tweenStartIndex;
    mark.skipProhibition = skipProhibition;
    mark.pulledDown = pulledDown;
    mark.closingStack = closingStack;
    mark.indentPositions = indentPositions;
    return mark;
}

void CTextLayer::truncatePage(const CPageMark& mark)
{
    if (mark.line >= lines.size() || charCount < mark.charCount)
        return;
    auto marked = [&](const COneBlock* block) {
        return std::find(mark.blocks.begin(), mark.blocks.end(), block) != mark.blocks.end();
    };
    // Blocks added since the mark leave this line, and its own blocks that a break carried down
    // come back: if 「 went to the next line along with a new 語, 「 returns and 語 goes.
    COneLine& line = *lines[mark.line];
    while (!line.blocks.empty() && !marked(line.blocks.back().get()))
        line.popBlock();
    // The page's own blocks are the first of what follows on the next line, in their order.
    for (size_t i = mark.line + 1; i < lines.size(); ++i)
        for (auto& block : lines[i]->blocks)
            if (marked(block.get()))
                line.addBlock(std::move(block));
    // Blocks moved back left null pointers in these lines, so the lines must go before anything
    // walks them. finishLayout places from currentLine at the latest, which covers the restored
    // line.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(mark.line) + 1, lines.end());
    currentLine = mark.currentLine;
    textHeight = mark.textHeight;
    charCount = mark.charCount;
    tweenStartIndex = mark.tweenStartIndex;
    skipProhibition = mark.skipProhibition;
    pulledDown = mark.pulledDown;
    closingStack = mark.closingStack;
    indentPositions = mark.indentPositions;
    layoutDone = false;
}

// Numbers the characters from startIndex on, counting from 0 in text order, for use as delay
// factors. Ruby is spread over its base: with two base characters at 4 and 5, four ruby ones get
// 4, 4.5, 5 and 5.5.
void CTextLayer::buildCharOrder(int startIndex, std::deque<float>& charOrder, std::deque<float>& rubyOrder,
                                std::deque<float>& blockOrder)
{
    int n = 0;
    for (const auto& l : lines) {
        for (const auto& b : l->blocks) {
            if (b->getFirstCharIndex() < startIndex)
                continue;
            blockOrder.push_back(static_cast<float>(n));
            const int first = n;
            for (size_t i = 0; i < b->chars.size(); ++i)
                charOrder.push_back(static_cast<float>(n++));
            const float base = static_cast<float>(b->chars.size());
            const float count = static_cast<float>(b->rubyChars.size());
            for (size_t i = 0; i < b->rubyChars.size(); ++i)
                rubyOrder.push_back(static_cast<float>(first) + static_cast<float>(i) * base / count);
        }
    }
}

void CTextLayer::startPass(const std::vector<CTweenInfo>& tweens, int startIndex, std::set<unsigned>& ids,
                           const std::vector<std::unique_ptr<COneLine>>& onLines, bool holdEnd)
{
    std::deque<float> charOrder;
    std::deque<float> rubyOrder;
    std::deque<float> blockOrder;
    buildCharOrder(startIndex, charOrder, rubyOrder, blockOrder);
    // One shuffle per pass, shared by every animation of the pass that asks for random delays.
    if (!random) {
        static std::mt19937 generator { std::random_device {}() };
        random = [] { return generator(); };
    }
    auto shuffled = [this](std::deque<float> order) {
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[random() % i]);
        return order;
    };
    const std::deque<float> randomChars = shuffled(charOrder);
    const std::deque<float> randomRuby = shuffled(rubyOrder);
    const std::deque<float> randomBlocks = shuffled(blockOrder);
    for (const CTweenInfo& info : tweens) {
        // Each animation needs fresh copies, since its tweens use the queues up. The copies span
        // all lines, so animations with the same randomdelay give a character the same position.
        std::deque<float> chars = info.randomdelay ? randomChars : charOrder;
        std::deque<float> ruby = info.randomdelay ? randomRuby : rubyOrder;
        std::deque<float> blocks = info.randomdelay ? randomBlocks : blockOrder;
        for (const auto& l : onLines)
            l->startTweens(startIndex, info, chars, ruby, blocks, ids, holdEnd);
    }
}

// Starts a pass over the whole page or, with continuePass, over what was added since the last one:
// after 10 characters, 5 more begin at index 10 with delays counted from 0 again. The layout comes
// first because tweens take the own values as ends.
void CTextLayer::startTextTweens(const std::vector<CTweenInfo>& tweens, bool continuePass)
{
    if (!layoutDone)
        finishLayout();
    const int startIndex = continuePass ? tweenStartIndex : 0;
    const size_t tweensBefore = showTweenIds.size();
    startPass(tweens, startIndex, showTweenIds, lines, true);
    tweenStartIndex = charCount;
    // The tweens move the blocks and characters from their places; a later layout puts back those
    // the tweens may have left, as a full one would.
    if (showTweenIds.size() != tweensBefore) {
        // Finds the first line this pass touched. firstTweenedLine is kept as a minimum, so
        // kNoLine has to be greater than any line index.
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& blocks = lines[i]->blocks;
            if (std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return b->getFirstCharIndex() >= startIndex; })) {
                firstTweenedLine = std::min(firstTweenedLine, static_cast<int>(i));
                break;
            }
        }
    }
}

void CTextLayer::finishTextTweens()
{
    const std::set<unsigned> ids = std::move(showTweenIds);
    showTweenIds.clear();
    for (unsigned id : ids)
        finishTween(id);
}

void CTextLayer::resetTextTweens()
{
    finishTextTweens();
    // A new effect starts from the places of the layout: what a hide effect held goes.
    placeAfterHeldEnds(&COneBlock::releaseHeldEnds);
}

void CTextLayer::standAtTweenEnds()
{
    // The effects run on in the original and their tweens are its own: finished here, they would
    // jump to their ends there too. A hide effect's characters stay hidden in the copy.
    placeAfterHeldEnds(&COneBlock::endHeldTweens);
}

// The given method is called before firstHeld is tested, so it reaches each block even after the
// first hit. With an open layout only the first affected line is marked, and the coming
// finishLayout places the rest.
void CTextLayer::placeAfterHeldEnds(bool (COneBlock::*heldEnds)())
{
    int firstHeld = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        for (const auto& b : lines[i]->blocks)
            if (((*b).*heldEnds)() && firstHeld < 0)
                firstHeld = static_cast<int>(i);
    // The characters go back to their places in the layout they have. A fresh layout here would
    // move text written before a style change to the new style with no new text placed.
    if (layoutDone)
        for (const auto& l : lines)
            l->applyEntireAnchor(laidOutStyle);
    else if (firstHeld >= 0)
        touchLine(firstHeld);
}

// An ended tween can stay registered until the next pass of the tweens, so the answer may turn
// true a pass late.
bool CTextLayer::areTextTweensDone() const
{
    for (unsigned id : showTweenIds) {
        if (findTween(id))
            return false;
    }
    return true;
}

bool CTextLayer::areClearTweensDone() const
{
    for (unsigned id : clearTweenIds) {
        if (findTween(id))
            return false;
    }
    return true;
}

void CTextLayer::settleLayout()
{
    if (!layoutDone)
        CTextLayer::finishLayout();
}

// Gives each line its top, settles the entire anchor, then places blocks and characters. Lines
// above the current one were finished when broken; the current one may have grown and is finished
// again. With top 10 and heights of 30, lines stand at 10, 40 and 70.
void CTextLayer::finishLayout()
{
    if (layoutDone)
        return;
    COneLine& current = *lines[static_cast<size_t>(currentLine)];
    if (!current.blocks.empty())
        current.finishLine(property);
    float top = property.top;
    float widest = 0;
    for (const auto& l : lines) {
        l->setLeft(property.left);
        l->setTop(top);
        top += l->height;
        widest = std::max(widest, l->width);
    }
    const float total = top - property.top;
    // With width 400 and a widest line of 200, the anchor x is 100 for align 0, 300 for align 2
    // and 200 otherwise. It goes into property, where anchorAt reads it.
    if (property.anchorcenter) {
        if (property.align == 0)
            property.entireanchorx = widest * 0.5f;
        else if (property.align == 2)
            property.entireanchorx = property.width - widest * 0.5f;
        else
            property.entireanchorx = property.width * 0.5f;
        property.entireanchory = total * 0.5f;
    }
    // Every line takes its place, but only the lines that changed since the last layout, or that a
    // show tween moved, take their blocks' and characters' transforms again: the others hold them
    // still. Their blocks' anchors follow the entire anchor point, which grows with the text.
    const bool anchorMoved = property.entireanchorx != laidOutStyle.entireanchorx
        || property.entireanchory != laidOutStyle.entireanchory || property.top != laidOutStyle.top;
    // currentLine takes part in the minimum because finishLine above may have shifted the blocks
    // of that line.
    const size_t placeFrom = static_cast<size_t>(std::min({ firstUnplacedLine, currentLine, firstTweenedLine }));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i >= placeFrom)
            lines[i]->applyEntireAnchor(property);
        else
            lines[i]->anchorAt(property, anchorMoved);
    }
    // Lets onUpdate place lines again in this style even if property has changed meanwhile. It has
    // to follow anchorMoved, which compares with the layout before.
    laidOutStyle = property;
    firstUnplacedLine = static_cast<int>(lines.size());
    // With the show tweens over, this layout has put their lines right for good. While some still
    // run, the lines from placeFrom on are noted, and onUpdate places them again after the last
    // tween.
    if (firstTweenedLine != kNoLine && !hasRunningShowTweens())
        firstTweenedLine = kNoLine;
    else if (firstTweenedLine != kNoLine && placeFrom < lines.size())
        firstMovedUnderTweens = std::min(firstMovedUnderTweens, static_cast<int>(placeFrom));
    layoutDone = true;
}

void CTextLayer::touchLine(int index)
{
    // Only ever moves the mark up, to the earliest changed line; finishLayout sets it past the
    // last line again.
    firstUnplacedLine = std::min(firstUnplacedLine, std::max(index, 0));
}

bool CTextLayer::hasRunningShowTweens()
{
    // Ended tweens go from the set as they are found, so the set stays as small as what still runs.
    for (auto it = showTweenIds.begin(); it != showTweenIds.end();) {
        if (findTween(*it))
            return true;
        it = showTweenIds.erase(it);
    }
    return false;
}

} // namespace quorvel

/*
 * Keeps past pages of text as script blocks with the font styles they need, and shows them again
 * one at a time in a given layer or as a scrolling list. addPage files a page into pages,
 * pageFontStacks and pageBlocks, which share one index and must grow and shrink together. enter,
 * scroll and leave run the single page view, while onUpdate lays out the list and keeps layers
 * only for pages in or near view; both replay blocks through renderPage. A displayedFirst of -1
 * means that nothing is shown. serialize and read carry the history and the tweens through a save.
 */
#include "text/BackLog.h"

#include "core/Matrix2D.h"
#include "core/Serializer.h"
#include "display/LayerSet.h"
#include "render/Polygon.h"

#include <boost/geometry/algorithms/intersects.hpp>

#include <algorithm>
#include <any>
#include <limits>

namespace quorvel {

namespace {

// Tweens are written by the registered extension that accepts them, each in a record of its own.
void writeTweens(CSerializer& archive, uint32_t tag, const CBackLog::TweenList& list)
{
    archive.beginField(tag);
    archive.writeValue(static_cast<uint32_t>(list.size()));
    for (const CTextLayer::CTweenInfo& tween : list) {
        // The any holds a pointer to non-const, the same type readTweens passes, because an any is
        // matched by its exact type.
        std::any value = const_cast<CTextLayer::CTweenInfo*>(&tween);
        archive.writeExtensionRecord(value);
    }
}

// An absent field is no error: it returns true with present false, so the caller can keep what it
// has. Only data that cannot be read gives false.
bool readTweens(CSerializer& archive, uint32_t tag, CBackLog::TweenList& list, bool& present)
{
    present = archive.enterField(tag);
    if (!present)
        return true;
    uint32_t count = 0;
    if (!archive.readValue(count))
        return false;
    // Every element is a record of its own (or takes bytes inline), so a forged count ends with
    // the data instead of growing the list.
    for (uint32_t i = 0; i < count; ++i) {
        CTextLayer::CTweenInfo tween;
        // The any points at the local tween, so the extension fills that object in place before it
        // is copied into the list.
        std::any value = &tween;
        if (!archive.readExtensionRecord(value))
            return false;
        list.push_back(tween);
    }
    return true;
}

// Per page a list: the field's count of lists, then each list as an untagged count and its records.
template <class List>
void writeLists(CSerializer& archive, uint32_t tag, const std::deque<List>& lists)
{
    archive.beginField(tag);
    archive.writeValue(static_cast<uint32_t>(lists.size()));
    for (const List& list : lists) {
        archive.writeValue(static_cast<uint32_t>(list.size()));
        for (const auto& element : list)
            archive.write(element, 0);
    }
}

// Mirrors writeLists and treats an absent field as readTweens does. On failure lists may be left
// partly filled, so callers must pass a list they can throw away.
template <class List>
bool readLists(CSerializer& archive, uint32_t tag, std::deque<List>& lists, bool& present)
{
    present = archive.enterField(tag);
    if (!present)
        return true;
    uint32_t count = 0;
    if (!archive.readValue(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (!archive.readValue(size))
            return false;
        List& list = lists.emplace_back();
        // Nothing is reserved from size, which comes from the data; the list grows only by
        // elements that were really read.
        for (uint32_t j = 0; j < size; ++j) {
            typename List::value_type element;
            if (!archive.readObject(element))
                return false;
            list.push_back(std::move(element));
        }
    }
    return true;
}

} // namespace

// ---- Pages ----

void CBackLog::CPage::serialize(CSerializer& serializer) const
{
    // The first field has no tag: it is found at the start of the record.
    serializer.writeValue(left);
    // Only the extent and the annotation are stored. The offset, the placed box and the layer
    // belong to the list view and are worked out again by onUpdate and openListPage.
    serializer.write(top, 1);
    serializer.write(right, 2);
    serializer.write(bottom, 3);
    serializer.write(annotation, 4);
}

void CBackLog::CPage::deserialize(CSerializer& serializer)
{
    // Has to come first, before any tagged field is looked up, since there is no tag to find it
    // by.
    serializer.readValue(left);
    serializer.read(top, 1);
    serializer.read(right, 2);
    serializer.read(bottom, 3);
    serializer.read(annotation, 4);
}

// ---- The history ----

CBackLog::CBackLog(IBackLogHost* owner)
    : host(owner)
{
}

CBackLog::~CBackLog() = default;

void CBackLog::addPage(IDisplayObject* layer, const FontStack& fontStack, const BlockList& blocks, bool includeFonts,
                       const std::string& annotation)
{
    // A page with no print block has no text to show again and is not filed.
    auto isText = [](const CScriptBlock& block) { return block.name == "print"; };
    if (std::none_of(blocks.begin(), blocks.end(), isText))
        return;
    // Makes room before the new page is added, so the count never passes MAX_PAGES here. The
    // oldest entry leaves all three deques at once to keep their indices in step.
    while (pages.size() >= MAX_PAGES) {
        pages.pop_front();
        pageFontStacks.pop_front();
        pageBlocks.pop_front();
    }

    // The extent of the text as laid out, without the layer's own place.
    CPage page;
    if (layer) {
        std::vector<TPolygon<float>> polygons;
        layer->addBoundingPolygon(polygons, CMatrix2D(), true);
        // The limits start inside out, so a layer that yields no points fails the test below and
        // the page keeps its default extent.
        float minX = std::numeric_limits<float>::max();
        float minY = minX;
        float maxX = std::numeric_limits<float>::lowest();
        float maxY = maxX;
        for (const auto& polygon : polygons) {
            for (const auto& point : polygon.outer()) {
                minX = std::min(minX, point.x());
                minY = std::min(minY, point.y());
                maxX = std::max(maxX, point.x());
                maxY = std::max(maxY, point.y());
            }
        }
        if (minX <= maxX && minY <= maxY) {
            // Only the size is kept: text from x = 12 to x = 212 gives a right of 200, wherever
            // the layer stood.
            page.right = maxX - minX;
            page.bottom = maxY - minY;
        }
    }
    page.annotation = annotation;
    pages.push_back(std::move(page));

    FontStack& fonts = pageFontStacks.emplace_back();
    BlockList& kept = pageBlocks.emplace_back();
    if (includeFonts) {
        kept = blocks;
        // Each closing without its opening on the page pops a style that was in force when the page
        // began, so the page needs that many styles below the top one to be shown again.
        size_t depth = 0;
        // For the blocks /font, font, /font, /font the first closing is unmatched, the second
        // matches the opening, and the third is unmatched, so unmatched ends at 2.
        size_t unmatched = 0;
        for (const CScriptBlock& block : blocks) {
            if (block.name == "font")
                ++depth;
            else if (block.name == "/font") {
                if (depth > 0)
                    --depth;
                else
                    ++unmatched;
            }
        }
        // With 2 unmatched closings the top 3 styles are kept: the one in force and the two that
        // come back after it. A shorter stack is kept whole, and an empty one gives an empty list.
        const size_t count = std::min(unmatched + 1, fontStack.size());
        fonts.assign(fontStack.end() - static_cast<std::ptrdiff_t>(count), fontStack.end());
    } else {
        // Without fonts the page's style stack stays empty and the style blocks are left out, so
        // renderPage shows the text in whatever style the layer has.
        for (const CScriptBlock& block : blocks)
            if (block.name != "fontinit" && block.name != "font" && block.name != "/font")
                kept.push_back(block);
    }
    // Set on the kept copies only; the caller's blocks are not changed.
    if (!annotation.empty())
        for (CScriptBlock& block : kept)
            if (block.name == "print")
                block.params.set("annotation", annotation);
}

// Refuses with false while a page is shown, since displayedFirst is an index into the deques
// emptied here.
bool CBackLog::clear()
{
    if (displayedFirst != -1)
        return false;
    pages.clear();
    pageFontStacks.clear();
    pageBlocks.clear();
    return true;
}

// Returns a reference, so the caller edits the list itself. The down lists serve a step to an
// older page and the up lists a step to a newer one; enter uses downIn and leave uses upOut.
CBackLog::TweenList& CBackLog::getTweenList(bool up, bool out)
{
    if (up)
        return out ? upOut : upIn;
    return out ? downOut : downIn;
}

void CBackLog::serialize(CSerializer& serializer) const
{
    serializer.beginField(7);
    serializer.writeValue(static_cast<uint32_t>(pages.size()));
    for (const CPage& page : pages)
        serializer.write(page, 0);
    writeLists(serializer, 1, pageFontStacks);
    writeLists(serializer, 2, pageBlocks);
    writeTweens(serializer, 3, downIn);
    writeTweens(serializer, 4, downOut);
    writeTweens(serializer, 5, upIn);
    writeTweens(serializer, 6, upOut);
}

// Returns false if the data cannot be read, and true on success, even if every field was absent.
bool CBackLog::read(CSerializer& serializer)
{
    // Read aside, so that a record cut short changes nothing.
    std::deque<CPage> newPages;
    std::deque<FontStack> newFonts;
    std::deque<BlockList> newBlocks;
    TweenList newTweens[4];
    // Entry 0 stands for the pages, whose tag is 7; entries 1 to 6 match the tags of the same
    // number.
    bool present[7] = {};

    present[0] = serializer.enterField(7);
    if (present[0]) {
        uint32_t count = 0;
        if (!serializer.readValue(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            CPage page;
            if (!serializer.readObject(page))
                return false;
            newPages.push_back(std::move(page));
        }
    }
    if (!readLists(serializer, 1, newFonts, present[1]) || !readLists(serializer, 2, newBlocks, present[2]))
        return false;
    // Tags 3 to 6 fill newTweens in the order downIn, downOut, upIn, upOut; the table of targets
    // below has to keep that order.
    for (uint32_t i = 0; i < 4; ++i)
        if (!readTweens(serializer, 3 + i, newTweens[i], present[3 + i]))
            return false;

    // A field that is absent leaves what was there.
    if (present[0])
        pages = std::move(newPages);
    if (present[1])
        pageFontStacks = std::move(newFonts);
    if (present[2])
        pageBlocks = std::move(newBlocks);
    TweenList* lists[4] = { &downIn, &downOut, &upIn, &upOut };
    for (int i = 0; i < 4; ++i)
        if (present[3 + i])
            *lists[i] = std::move(newTweens[i]);

    // Page i is described by index i of all three: a save whose counts differ keeps only the pages
    // that all three describe, and only the newest pages, as filing would have left them.
    const size_t length = std::min({ pages.size(), pageFontStacks.size(), pageBlocks.size() });
    // Cuts at the back: with counts of 5, 5 and 4, the entries 0 to 3 stay. The loop after it then
    // drops from the front.
    pages.resize(length);
    pageFontStacks.resize(length);
    pageBlocks.resize(length);
    while (pages.size() > MAX_PAGES) {
        pages.pop_front();
        pageFontStacks.pop_front();
        pageBlocks.pop_front();
    }
    for (CPage& page : pages)
        page.layer.reset();
    return true;
}

// ---- The page view ----

bool CBackLog::enter(const std::shared_ptr<CLinkableTextLayer>& layer)
{
    // Here true means that the view could not be opened, and false that the newest page is now
    // shown.
    if (!layer || pages.empty())
        return true;
    pageViewLayer = layer;
    // Text left in the layer would run into the page shown.
    pageViewLayer->clearPageNow();
    displayedFirst = static_cast<int>(pages.size()) - 1;
    const size_t index = static_cast<size_t>(displayedFirst);
    renderPage(pageViewLayer, pageFontStacks[index], pageBlocks[index], false);
    pageViewLayer->startTextTweens(downIn, true);
    return false;
}

// Returns true when there is no page view, or when a newer page is asked for at the newest one,
// which tells the caller that there is nothing further on. At the oldest page a step back does
// nothing but still returns false. If both are set, older wins.
bool CBackLog::scroll(bool older, bool newer)
{
    if (!pageViewLayer)
        return true;
    if (older) {
        if (displayedFirst > 0)
            showPage(displayedFirst - 1, downOut, downIn);
        return false;
    }
    if (newer) {
        if (displayedFirst >= static_cast<int>(pages.size()) - 1)
            return true;
        showPage(displayedFirst + 1, upOut, upIn);
    }
    return false;
}

void CBackLog::showPage(int index, const TweenList& clearWith, const TweenList& showWith)
{
    // The history may have been emptied or cut while it was shown.
    if (index < 0 || static_cast<size_t>(index) >= pages.size())
        return;
    displayedFirst = index;
    // The old text goes out with its own tweens before the new page is written into the same
    // layer; renderPage ends by resetting the text tweens, so the incoming ones are started after
    // it.
    pageViewLayer->clearPage(clearWith);
    renderPage(pageViewLayer, pageFontStacks[static_cast<size_t>(index)], pageBlocks[static_cast<size_t>(index)], false);
    pageViewLayer->startTextTweens(showWith, true);
}

void CBackLog::leave()
{
    if (pageViewLayer) {
        // The member is emptied before the layer is cleared, so anything reached from clearPage
        // already finds the page view closed.
        std::shared_ptr<CLinkableTextLayer> layer = std::move(pageViewLayer);
        pageViewLayer.reset();
        layer->clearPage(upOut);
        displayedFirst = -1;
        return;
    }
    // Without a page view layer this is the list: each page gives up its layer, and the next
    // onUpdate lays the list out from the start.
    for (CPage& page : pages)
        page.layer.reset();
    displayedFirst = displayedLast = -1;
    scrollMin = 0;
}

// Replays the blocks of a page into a layer, following the style changes with a stack of its own.
// It adds to what the layer holds, so callers clear the layer first.
void CBackLog::renderPage(const std::shared_ptr<CLinkableTextLayer>& layer, const FontStack& fontStack,
                          const BlockList& blocks, bool listMode)
{
    if (!layer)
        return;
    // A copy, because the replay pushes and pops styles and the stored stack must stay as filed.
    FontStack styles = fontStack;
    // In the list the page's place is the layer's top, not the style's.
    if (listMode)
        for (CFontProperty& style : styles)
            style.property.top = 0;
    if (!styles.empty())
        layer->property = styles.back().property;

    // A style tag names only what it changes, so the new style starts from the layer's present one
    // and lays the tag's values over it.
    auto changedStyle = [&](const CScriptBlock& block) {
        CFontProperty style;
        style.property = layer->property;
        style.setFromTag(block.params);
        if (listMode)
            style.property.top = 0;
        return style;
    };
    // The last style is never popped, so a surplus closing tag leaves the style as it is.
    auto popStyle = [&] {
        if (styles.size() < 2)
            return;
        styles.pop_back();
        layer->property = styles.back().property;
    };
    const std::weak_ptr<CLinkableTextLayer> weakLayer = layer;
    bool inRuby = false;
    std::string base;
    std::string ruby;
    for (const CScriptBlock& block : blocks) {
        if (block.name == "print") {
            if (inRuby)
                base += block.params.get("data");
            else
                layer->addTextAll(block.params.get("data").c_str());
        } else if (block.name == "rt") {
            // The blank line is left out only if the parameter is present and is not "0".
            const bool omit = block.params.contains("omitblankline") && block.params.get("omitblankline") != "0";
            layer->newLine(omit);
        } else if (block.name == "font") {
            CFontProperty style = changedStyle(block);
            const std::string exclude = block.params.get("exclude_backlog");
            if (exclude.empty() || exclude == "0")
                layer->property = style.property;
            // Pushed even when exclude_backlog kept it from being applied, so that the matching
            // /font pops this style and not the one below it.
            styles.push_back(std::move(style));
        } else if (block.name == "/font") {
            popStyle();
        } else if (block.name == "fontinit") {
            // The page goes on in the game's default style, with nothing left to pop.
            CFontProperty style = host ? host->defaultStyle() : styles.empty() ? CFontProperty() : styles.front();
            if (listMode)
                style.property.top = 0;
            layer->property = style.property;
            styles = { std::move(style) };
        } else if (block.name == "ruby") {
            // Text between ruby and /ruby gathers in base and reaches the layer with its reading
            // at the closing tag. A ruby opened inside another is ignored, and the first /ruby
            // closes both.
            if (!inRuby) {
                inRuby = true;
                base.clear();
                ruby = block.params.get("text");
            }
        } else if (block.name == "/ruby") {
            if (inRuby) {
                layer->addBlock(base, ruby);
                inRuby = false;
            }
        } else if (block.name == "voice") {
            // A voice tag may carry style values too, so it pushes a style as font does, and
            // /voice has to pop one.
            CFontProperty style = changedStyle(block);
            layer->property = style.property;
            styles.push_back(std::move(style));
            // The link holds its layer weakly: the layer holds the link.
            layer->beginLink([this, block, weakLayer] { onVoiceClick(block, weakLayer); }, nullptr, nullptr);
        } else if (block.name == "/voice") {
            layer->endLink();
            popStyle();
        }
    }
    layer->resetTextTweens();
}

// Runs when a voice link on a shown page is clicked. The page may have been dropped by then, in
// which case the lock fails and there are no links to enable.
void CBackLog::onVoiceClick(const CScriptBlock& voice, const std::weak_ptr<CLinkableTextLayer>& layer)
{
    if (host)
        host->replayVoice(voice);
    // The click disabled the layer's links.
    if (auto shown = layer.lock())
        shown->enableLinks();
}

// ---- The list view ----

void CBackLog::resetListView()
{
    // With both indices at -1 the next onUpdate lays out the list again and opens it at the newest
    // page.
    displayedFirst = displayedLast = -1;
    scrollMin = 0;
    // Calls the base class directly, because this class's own setTop does nothing once scrollMin
    // is 0.
    CLayer::setTop(0.0f);
    if (pageViewLayer) {
        pageViewLayer.reset();
    }
    for (CPage& page : pages)
        page.layer.reset();
}

void CBackLog::setTop(float value)
{
    // scrollMin is negative only when the list is taller than the view; a list that fits does not
    // scroll. The check also gives clamp a lower bound below its upper one.
    if (!(scrollMin < 0))
        return;
    // With a scrollMin of -300, a value of -500 becomes -300 and a value of 40 becomes 0.
    CLayer::setTop(std::clamp(value, scrollMin, 0.0f));
}

bool CBackLog::pageInView(const CPage& page, const CMatrix2D& m, const TPolygon<float>& view) const
{
    // The edges are inclusive, hence the + 1: a page from 0 to 199 is 200 wide. The placed box is
    // used, not the layer, so a page without a layer can be tested too.
    const TRect<float> box(page.placedLeft, page.placedTop, page.placedRight - page.placedLeft + 1,
                           page.placedBottom - page.placedTop + 1);
    return boost::geometry::intersects(transformRectToPolygon(box, m), view);
}

void CBackLog::openListPage(CPage& page, size_t index)
{
    std::shared_ptr<CLinkableTextLayer> layer;
    // A history made by a slot restore has no prototype: the current message layer stands in.
    CLinkableTextLayer* source = prototype.get();
    if (!source && host)
        source = host->currentMessageLayer();
    if (source) {
        // The clone brings the look of the source and its text, which is cleared at once. If the
        // cast fails the page stays without a layer, and update and draw pass over it.
        layer = std::dynamic_pointer_cast<CLinkableTextLayer>(adoptLayer(source->clone(true)));
        if (layer)
            layer->clearPageNow();
    }
    if (!layer)
        return;
    // The index must be that of the page itself, since its styles and blocks are found by it.
    renderPage(layer, pageFontStacks[index], pageBlocks[index], true);
    layer->setTop(page.offset);
    page.layer = std::move(layer);
}

void CBackLog::onUpdate(const CMatrix2D& world, float alpha, unsigned)
{
    // The game area, on the screen, is what can be seen of the list.
    TRect<float> area(0, 0, 640, 480);
    CMatrix2D screen;
    // The host fills in both the area and its transform. Without a stage, the size falls back to
    // the prototype's, or to 640 x 480 if there is none.
    const bool onStage = host && host->getGameArea(area, screen);
    if (!onStage && prototype)
        area = TRect<float>(0, 0, prototype->property.width, prototype->property.height);
    const TPolygon<float> view = transformRectToPolygon(area, screen);
    CMatrix2D m = world;
    // Pages filed or dropped while the list is shown move every offset: the list is laid out again.
    if (displayedFirst != -1 && listPageCount != pages.size()) {
        for (CPage& page : pages)
            page.layer.reset();
        displayedFirst = displayedLast = -1;
    }

    if (displayedFirst == -1 && displayedLast == -1) {
        if (pages.empty())
            return;
        displayedFirst = displayedLast = static_cast<int>(pages.size()) - 1;
        listPageCount = pages.size();
        float y = marginTop;
        for (CPage& page : pages) {
            // With a marginTop of 10, a marginMiddle of 5 and a first page from 0 to 29, the first
            // offset is 10 and the second 10 + 30 + 5 = 45.
            page.offset = y;
            page.placedLeft = page.left;
            page.placedRight = page.right;
            page.placedTop = page.top + y;
            page.placedBottom = page.bottom + y;
            y += (page.bottom - page.top + 1) + marginMiddle;
        }
        y += marginBottom;
        openListPage(pages.back(), pages.size() - 1);
        // The newest page ends at the bottom of the view.
        scrollMin = area.height - y;
        setTop(scrollMin);
        // world was worked out before setTop moved this layer, so the transform is built again
        // from the cached parent; the tests below would otherwise use the old place.
        m = cachedParent;
        concatTransform(m);
    }

    // Trim from both ends, then grow, one page at a time.
    auto drop = [&](int index) {
        pages[static_cast<size_t>(index)].layer.reset();
        // getDirtyFlags asks only the pages in the shown range, so a dropped page cannot report
        // its own removal and this layer does it instead.
        addDirtyFlags(DIRTY_CONTENT);
    };
    // Both loops stop at a single page, so the range never becomes empty and there is still a page
    // to grow from.
    while (displayedFirst < displayedLast && !pageInView(pages[static_cast<size_t>(displayedFirst)], m, view))
        drop(displayedFirst++);
    while (displayedFirst < displayedLast && !pageInView(pages[static_cast<size_t>(displayedLast)], m, view))
        drop(displayedLast--);
    if (displayedFirst == displayedLast && !pageInView(pages[static_cast<size_t>(displayedFirst)], m, view)) {
        // A long scroll can leave the last page out of view. The search then jumps to the oldest
        // page in view; if none is, as in a gap between pages, the present page is kept.
        for (size_t i = 0; i < pages.size(); ++i) {
            if (!pageInView(pages[i], m, view))
                continue;
            drop(displayedFirst);
            displayedFirst = displayedLast = static_cast<int>(i);
            openListPage(pages[i], i);
            break;
        }
    }
    // Pages are stacked in index order, so the range can stop growing at the first neighbour out
    // of view. Pages already in the range keep their layers and are not rendered again.
    while (displayedFirst > 0 && pageInView(pages[static_cast<size_t>(displayedFirst) - 1], m, view)) {
        --displayedFirst;
        openListPage(pages[static_cast<size_t>(displayedFirst)], static_cast<size_t>(displayedFirst));
    }
    while (displayedLast + 1 < static_cast<int>(pages.size())
           && pageInView(pages[static_cast<size_t>(displayedLast) + 1], m, view)) {
        ++displayedLast;
        openListPage(pages[static_cast<size_t>(displayedLast)], static_cast<size_t>(displayedLast));
    }
    for (int i = displayedFirst; i <= displayedLast; ++i)
        if (const auto layer = pages[static_cast<size_t>(i)].layer)
            layer->update(m, alpha);
}

unsigned CBackLog::getDirtyFlags()
{
    unsigned flags = CLayer::getDirtyFlags();
    // The index is checked against the size because pages may have been dropped since the last
    // onUpdate set the range.
    if (displayedFirst >= 0)
        for (int i = displayedFirst; i <= displayedLast && static_cast<size_t>(i) < pages.size(); ++i)
            if (const auto& layer = pages[static_cast<size_t>(i)].layer)
                flags |= layer->getDirtyFlags();
    return flags;
}

void CBackLog::clearDirtyFlags()
{
    CLayer::clearDirtyFlags();
    // Goes through every page that has a layer, not just the shown range.
    for (CPage& page : pages)
        if (page.layer)
            page.layer->clearDirtyFlags();
}

void CBackLog::draw(const CMatrix2D& world, float alpha, unsigned)
{
    // enter sets displayedFirst but not displayedLast, so with displayedLast at -1 the page view
    // draws nothing from here.
    if (displayedFirst < 0 || displayedLast < displayedFirst)
        return;
    for (int i = displayedFirst; i <= displayedLast && static_cast<size_t>(i) < pages.size(); ++i)
        if (const auto layer = pages[static_cast<size_t>(i)].layer)
            layer->render(world, alpha);
}

} // namespace quorvel

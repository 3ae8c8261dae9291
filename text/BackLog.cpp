#include "text/BackLog.h"

#include "core/Matrix2D.h"
#include "core/Serializer.h"
#include "display/Polygon.h"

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
        std::any value = const_cast<CTextLayer::CTweenInfo*>(&tween);
        archive.writeExtensionRecord(value);
    }
}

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
    serializer.write(top, 1);
    serializer.write(right, 2);
    serializer.write(bottom, 3);
    serializer.write(annotation, 4);
}

void CBackLog::CPage::deserialize(CSerializer& serializer)
{
    serializer.readValue(left);
    serializer.read(top, 1);
    serializer.read(right, 2);
    serializer.read(bottom, 3);
    serializer.read(annotation, 4);
}

// ---- The history ----

CBackLog::CBackLog(CQuorvel* owner)
    : engine(owner)
{
}

CBackLog::~CBackLog() = default;

void CBackLog::addPage(IDisplayObject* layer, const FontStack& fontStack, const BlockList& blocks, bool includeFonts,
                       const std::string& annotation)
{
    auto isText = [](const CScriptBlock& block) { return block.name == "print"; };
    if (std::none_of(blocks.begin(), blocks.end(), isText))
        return;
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
        const size_t count = std::min(unmatched + 1, fontStack.size());
        fonts.assign(fontStack.end() - static_cast<std::ptrdiff_t>(count), fontStack.end());
    } else {
        for (const CScriptBlock& block : blocks)
            if (block.name != "fontinit" && block.name != "font" && block.name != "/font")
                kept.push_back(block);
    }
    if (!annotation.empty())
        for (CScriptBlock& block : kept)
            if (block.name == "print")
                block.params.set("annotation", annotation);
}

bool CBackLog::clear()
{
    if (displayedFirst != -1)
        return false;
    pages.clear();
    pageFontStacks.clear();
    pageBlocks.clear();
    return true;
}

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

bool CBackLog::read(CSerializer& serializer)
{
    // Read aside, so that a record cut short changes nothing.
    std::deque<CPage> newPages;
    std::deque<FontStack> newFonts;
    std::deque<BlockList> newBlocks;
    TweenList newTweens[4];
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

    // Page i is described by index i of all three: a save whose counts differ gets empty entries
    // where it has none, and only the newest pages are kept, as filing would have left them.
    const size_t length = std::max({ pages.size(), pageFontStacks.size(), pageBlocks.size() });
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

} // namespace quorvel

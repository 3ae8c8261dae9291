#include "engine/ShownScreen.h"

#include "engine/MapKeyMove.h"
#include "stage/Stage.h"

#include <algorithm>

namespace quorvel {

void CShownScreen::clear()
{
    shownLayerTags = CLayerTagHistory();
    pageTagsWhenPlacedAgain.clear();
    finishedPages.clear();
    finishedPageFontStacks.clear();
    replacedByRename.clear();
    renamedShownAt.clear();
}

void CShownScreen::restoreLayerTags(
    const CLayerTagHistory::Lists& lists, const std::map<std::string, std::string>& renamed)
{
    shownLayerTags = CLayerTagHistory { lists };
    pageTagsWhenPlacedAgain.clear();
    finishedPages.clear();
    finishedPageFontStacks.clear();
    replacedByRename.clear();
    renamedShownAt = renamed;
}

void CShownScreen::change(const CChange& change, const CLayerTagHistory& backLayerTags, CReplacedLayer replaced)
{
    switch (change.kind) {
    case CChange::FLIPPED:
    case CChange::TRANSITION_STARTED:
        shownLayerTags = backLayerTags;
        pageTagsWhenPlacedAgain.clear();
        finishedPages.clear();
        finishedPageFontStacks.clear();
        replacedByRename.clear();
        renamedShownAt.clear();
        break;
    case CChange::LAYER_TAG:
        shownLayerTags.merge(change.block, {});
        break;
    case CChange::PLACED_AGAIN:
        // Placed again twice before the screen changes, the screen still shows it as it was the first time.
        pageTagsWhenPlacedAgain.try_emplace(change.messageLayer, change.pageTags);
        break;
    case CChange::REPLACED_BY_RENAME: {
        // The screen's record of the layer goes with it to the path it shows at; the name is free for
        // the layer renamed onto it.
        if (const std::vector<CScriptBlock>* properties = shownLayerTags.find("~" + change.messageLayer))
            replaced.properties = *properties;
        shownLayerTags.drop("~" + change.messageLayer);
        pageTagsWhenPlacedAgain.erase(change.messageLayer);
        finishedPages.erase(change.messageLayer);
        finishedPageFontStacks.erase(change.messageLayer);
        replacedByRename[change.shownAt] = std::move(replaced);
        break;
    }
    case CChange::RENAMED: {
        const std::string& from = change.messageLayer;
        const std::string& to = change.newName;
        moveMapEntry(pageTagsWhenPlacedAgain, from, to);
        moveMapEntry(finishedPages, from, to);
        moveMapEntry(finishedPageFontStacks, from, to);
        // What was set on the layer itself by its "~NAME" id goes with the layer, which the screen
        // still shows at its old path.
        if (!shownLayerTags.move("~" + from, "~" + to))
            shownLayerTags.drop("~" + to);
        // Renamed again, it still shows where the screen first showed it; renamed back onto that
        // path, it shows under its own name.
        std::string shownAt = change.shownAt;
        if (const auto renamed = renamedShownAt.find(from); renamed != renamedShownAt.end()) {
            shownAt = renamed->second;
            renamedShownAt.erase(renamed);
        }
        renamedShownAt.erase(to);
        if (!shownAt.empty() && shownAt != to)
            renamedShownAt[to] = shownAt;
        break;
    }
    }
}

void CShownScreen::pageStarted(const std::string& messageLayer, const std::vector<CScriptBlock>& finishedPage,
                               const std::deque<CFontProperty>& finishedPageFonts)
{
    const auto placed = pageTagsWhenPlacedAgain.find(messageLayer);
    if (placed == pageTagsWhenPlacedAgain.end())
        return;
    // The old self keeps the page it showed; the new page goes to the clone, which the screen shows
    // none of.
    if (!finishedPages.contains(messageLayer)) {
        finishedPages[messageLayer].assign(finishedPage.begin(),
                                           finishedPage.begin() + static_cast<std::ptrdiff_t>(std::min(placed->second, finishedPage.size())));
        finishedPageFontStacks[messageLayer] = finishedPageFonts;
    }
    placed->second = 0;
}

size_t CShownScreen::shownPageTagCount(const std::string& messageLayer, const std::vector<CScriptBlock>& pageTags) const
{
    if (const auto finished = finishedPages.find(messageLayer); finished != finishedPages.end())
        return finished->second.size();
    const auto placed = pageTagsWhenPlacedAgain.find(messageLayer);
    return placed == pageTagsWhenPlacedAgain.end() ? pageTags.size() : std::min(placed->second, pageTags.size());
}

const std::vector<CScriptBlock>* CShownScreen::finishedPageShown(const std::string& messageLayer) const
{
    const auto found = finishedPages.find(messageLayer);
    return found == finishedPages.end() ? nullptr : &found->second;
}

const std::deque<CFontProperty>* CShownScreen::finishedPageFonts(const std::string& messageLayer) const
{
    const auto found = finishedPageFontStacks.find(messageLayer);
    return found == finishedPageFontStacks.end() ? nullptr : &found->second;
}

CShownScreen::CShownMessageLayers CShownScreen::listShownMessageLayers(const CStage& display) const
{
    CShownMessageLayers shown;
    for (const auto& [name, entry] : display.messageLayers) {
        // Placed in the tree again or taken out of it since the screen changed, the layer still
        // shows in its old node.
        const std::shared_ptr<CLayer> replaced = entry.replaced.lock();
        const std::shared_ptr<CLayerSet> node = entry.attached || replaced ? display.foreNodeAt(name) : nullptr;
        if (!node)
            continue;
        const bool shownBefore = replaced && node->getBackLayer() == replaced;
        if (!entry.attached) {
            // Taken out after it was placed again: the old node shows the page it had then, and the
            // clone that was taken out goes on with the rest.
            if (shownBefore) {
                shown.names.push_back(name);
                shown.takenOut.push_back(name);
                shown.placedAgain.push_back(name);
            }
            continue;
        }
        if (node->getBackLayer() == entry.layer || shownBefore)
            shown.names.push_back(name);
        if (shownBefore)
            shown.placedAgain.push_back(name);
    }
    // Renamed since the screen changed, a layer in the tree still shows in its node at the old path;
    // so does its old self when it was placed in the tree again.
    for (const auto& [name, shownAt] : renamedShownAt) {
        const auto entry = display.messageLayers.find(name);
        if (entry == display.messageLayers.end() || !entry->second.attached
            || std::count(shown.names.begin(), shown.names.end(), name))
            continue;
        shown.renamed.push_back(shownAt);
        shown.renamed.push_back(name);
        if (pageTagsWhenPlacedAgain.contains(name))
            shown.placedAgain.push_back(name);
    }
    return shown;
}

} // namespace quorvel

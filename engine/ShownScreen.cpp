#include "engine/ShownScreen.h"

#include "engine/MapKeyMove.h"
#include "stage/Stage.h"

#include <algorithm>

namespace quorvel {

void CShownScreen::restore(const CState& saved, bool renamedShown)
{
    // Whole: a save made before the next screen change writes what the loaded screen shows, the
    // layers placed again and those a rename replaced among it, as the save it came from did.
    screen = saved;
    if (!renamedShown)
        screen.renamedShownAt.clear();
}

void CShownScreen::change(const CChange& change, const CBackPages& back)
{
    switch (change.kind) {
    case CChange::FLIPPED:
    case CChange::TRANSITION_STARTED:
        screen = CState();
        screen.layerTags = back.layerTags;
        break;
    case CChange::TREE_RESET:
        screen = CState();
        break;
    case CChange::LAYER_TAG:
        screen.layerTags.merge(change.block, {});
        break;
    case CChange::PLACED_AGAIN:
        // Placed again twice before the screen changes, the screen still shows it as it was the first time.
        screen.pageTagsWhenPlacedAgain.try_emplace(change.messageLayer, change.pageTags);
        break;
    case CChange::REPLACED_BY_RENAME: {
        // The screen's record of the layer goes with it to the path it shows at, with the page it
        // shows, which the back pages' records are about to give to the layer renamed onto its name.
        const std::string& name = change.messageLayer;
        CReplacedLayer replaced;
        if (const std::vector<CScriptBlock>* finished = screen.finishedPageShown(name)) {
            replaced.pageTags = *finished;
            if (const std::deque<CFontProperty>* fonts = screen.finishedPageFonts(name))
                replaced.fontStack = *fonts;
        } else {
            if (const auto page = back.pageTags.find(name); page != back.pageTags.end()) {
                const size_t shown = screen.shownPageTagCount(name, page->second);
                replaced.pageTags.assign(page->second.begin(),
                                         page->second.begin() + static_cast<std::ptrdiff_t>(shown));
            }
            if (const auto fonts = back.pageFontStacks.find(name); fonts != back.pageFontStacks.end())
                replaced.fontStack = fonts->second;
        }
        if (const std::vector<CScriptBlock>* properties = screen.layerTags.find("~" + name))
            replaced.properties = *properties;
        screen.layerTags.drop("~" + name);
        screen.pageTagsWhenPlacedAgain.erase(name);
        screen.finishedPages.erase(name);
        screen.finishedPageFontStacks.erase(name);
        screen.replacedByRename[change.shownAt] = std::move(replaced);
        break;
    }
    case CChange::RENAMED: {
        const std::string& from = change.messageLayer;
        const std::string& to = change.newName;
        moveMapEntry(screen.pageTagsWhenPlacedAgain, from, to);
        moveMapEntry(screen.finishedPages, from, to);
        moveMapEntry(screen.finishedPageFontStacks, from, to);
        // What was set on the layer itself by its "~NAME" id goes with the layer, which the screen
        // still shows at its old path.
        if (!screen.layerTags.move("~" + from, "~" + to))
            screen.layerTags.drop("~" + to);
        // Renamed again, it still shows where the screen first showed it; renamed back onto that
        // path, it shows under its own name.
        std::string shownAt = change.shownAt;
        if (const auto renamed = screen.renamedShownAt.find(from); renamed != screen.renamedShownAt.end()) {
            shownAt = renamed->second;
            screen.renamedShownAt.erase(renamed);
        }
        screen.renamedShownAt.erase(to);
        if (!shownAt.empty() && shownAt != to)
            screen.renamedShownAt[to] = shownAt;
        break;
    }
    case CChange::PAGE_STARTED: {
        const std::string& name = change.messageLayer;
        const auto placed = screen.pageTagsWhenPlacedAgain.find(name);
        if (placed == screen.pageTagsWhenPlacedAgain.end())
            break;
        // Placed in the tree again, the layer's old self keeps the page it showed; the new page goes
        // to the clone, which the screen shows none of.
        if (!screen.finishedPages.contains(name)) {
            std::vector<CScriptBlock>& shownPage = screen.finishedPages[name];
            if (const auto page = back.pageTags.find(name); page != back.pageTags.end())
                shownPage.assign(page->second.begin(),
                                 page->second.begin()
                                     + static_cast<std::ptrdiff_t>(std::min(placed->second, page->second.size())));
            const auto fonts = back.pageFontStacks.find(name);
            screen.finishedPageFontStacks[name]
                = fonts == back.pageFontStacks.end() ? std::deque<CFontProperty>() : fonts->second;
        }
        placed->second = 0;
        break;
    }
    }
}

size_t CShownScreen::CState::shownPageTagCount(const std::string& messageLayer,
                                               const std::vector<CScriptBlock>& pageTags) const
{
    if (const auto finished = finishedPages.find(messageLayer); finished != finishedPages.end())
        return finished->second.size();
    const auto placed = pageTagsWhenPlacedAgain.find(messageLayer);
    return placed == pageTagsWhenPlacedAgain.end() ? pageTags.size() : std::min(placed->second, pageTags.size());
}

const std::vector<CScriptBlock>* CShownScreen::CState::finishedPageShown(const std::string& messageLayer) const
{
    const auto found = finishedPages.find(messageLayer);
    return found == finishedPages.end() ? nullptr : &found->second;
}

const std::deque<CFontProperty>* CShownScreen::CState::finishedPageFonts(const std::string& messageLayer) const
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
    for (const auto& [name, shownAt] : screen.renamedShownAt) {
        const auto entry = display.messageLayers.find(name);
        if (entry == display.messageLayers.end() || !entry->second.attached
            || std::count(shown.names.begin(), shown.names.end(), name))
            continue;
        shown.renamed.push_back(shownAt);
        shown.renamed.push_back(name);
        if (screen.pageTagsWhenPlacedAgain.contains(name))
            shown.placedAgain.push_back(name);
    }
    return shown;
}

} // namespace quorvel

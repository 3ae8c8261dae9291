#include "engine/ShownScreenSave.h"

#include "core/Serializer.h"
#include "engine/Quorvel.h"
#include "engine/SaveData.h"
#include "engine/SaveFields.h"
#include "stage/Stage.h"
#include "text/TextLayer.h"

#include <algorithm>
#include <set>

namespace quorvel {

namespace {

// Written after the slot's fields, and only when the screen differs from the back pages: saves
// without them load as they always did.
constexpr uint32_t SHOWN_LAYER_TAGS_FIELD = 85;
constexpr uint32_t SHOWN_MESSAGE_LAYERS_FIELD = 86;
constexpr uint32_t PLACED_AGAIN_MESSAGE_LAYERS_FIELD = 87;
constexpr uint32_t TAKEN_OUT_MESSAGE_LAYERS_FIELD = 88;
constexpr uint32_t PLACED_AGAIN_PAGE_TAGS_FIELD = 89;
constexpr uint32_t RENAMED_MESSAGE_LAYERS_FIELD = 90;
constexpr uint32_t FINISHED_PAGES_FIELD = 91;
// Of those pages, the font stack each began with.
constexpr uint32_t FINISHED_PAGE_FONTS_FIELD = 92;
// The message layers that a rename took the name of, by the path the screen shows each at: what each
// shows of its page, the font stack that page began with, and what was set on it by its ~ id.
constexpr uint32_t REPLACED_PAGES_FIELD = 93;
constexpr uint32_t REPLACED_PAGE_FONTS_FIELD = 94;
constexpr uint32_t REPLACED_PROPERTIES_FIELD = 95;

} // namespace

void CShownScreenSave::write(CSerializer& archive, const CSaveData& data,
                             const std::vector<std::string>& attachedMessageLayers)
{
    CQuorvel& engine = *data.engine;
    if (archive.isRaw() || engine.stage->isTransitionRunning())
        return;
    CStage* display = engine.getDisplayStage();
    if (!display)
        return;
    const CShownScreen::CState& screen = data.shownScreen.state();
    const CShownScreen::CShownMessageLayers shown = data.shownScreen.listShownMessageLayers(*display);
    if (screen.layerTags.lists == data.layerTags && shown.names == attachedMessageLayers && shown.placedAgain.empty()
        && shown.takenOut.empty() && shown.renamed.empty() && screen.replacedByRename.empty())
        return;
    writeListMap(archive, SHOWN_LAYER_TAGS_FIELD, screen.layerTags.lists);
    writeStrings(archive, SHOWN_MESSAGE_LAYERS_FIELD, shown.names);
    writeStrings(archive, PLACED_AGAIN_MESSAGE_LAYERS_FIELD, shown.placedAgain);
    writeStrings(archive, TAKEN_OUT_MESSAGE_LAYERS_FIELD, shown.takenOut);
    // Per layer placed again, in the same order, the page tags the screen shows of it.
    const std::vector<CScriptBlock> none;
    auto pageTagsOf = [&](const std::string& name) -> const std::vector<CScriptBlock>& {
        const auto tags = data.messageLayerTags.find(name);
        return tags == data.messageLayerTags.end() ? none : tags->second;
    };
    writeCounted(archive, PLACED_AGAIN_PAGE_TAGS_FIELD, shown.placedAgain, [&](const std::string& name) {
        archive.writeValue(static_cast<uint32_t>(screen.shownPageTagCount(name, pageTagsOf(name))));
    });
    writeStrings(archive, RENAMED_MESSAGE_LAYERS_FIELD, shown.renamed);
    // Of the layers placed again that began a new page since, the page the screen shows.
    std::map<std::string, std::vector<CScriptBlock>> finished;
    std::map<std::string, std::deque<CFontProperty>> finishedFonts;
    for (const std::string& name : shown.placedAgain) {
        if (const std::vector<CScriptBlock>* page = screen.finishedPageShown(name))
            finished[name] = *page;
        if (const std::deque<CFontProperty>* fonts = screen.finishedPageFonts(name))
            finishedFonts[name] = *fonts;
    }
    if (!finished.empty())
        writeListMap(archive, FINISHED_PAGES_FIELD, finished);
    if (!finishedFonts.empty())
        writeListMap(archive, FINISHED_PAGE_FONTS_FIELD, finishedFonts);
    if (screen.replacedByRename.empty())
        return;
    std::map<std::string, std::vector<CScriptBlock>> replacedPages, replacedProperties;
    std::map<std::string, std::deque<CFontProperty>> replacedFonts;
    for (const auto& [path, layer] : screen.replacedByRename) {
        replacedPages[path] = layer.pageTags;
        replacedFonts[path] = layer.fontStack;
        replacedProperties[path] = layer.properties;
    }
    writeListMap(archive, REPLACED_PAGES_FIELD, replacedPages);
    writeListMap(archive, REPLACED_PAGE_FONTS_FIELD, replacedFonts);
    writeListMap(archive, REPLACED_PROPERTIES_FIELD, replacedProperties);
}

std::optional<CShownScreenSave> CShownScreenSave::read(CSerializer& archive)
{
    if (archive.isRaw() || archive.beginReadField(SHOWN_LAYER_TAGS_FIELD, false))
        return std::nullopt;
    CShownScreenSave saved;
    CShownScreen::CState& screen = saved.shown;
    readListMap(archive, SHOWN_LAYER_TAGS_FIELD, screen.layerTags.lists);
    readStrings(archive, SHOWN_MESSAGE_LAYERS_FIELD, saved.messageLayers.names);
    readStrings(archive, PLACED_AGAIN_MESSAGE_LAYERS_FIELD, saved.messageLayers.placedAgain);
    readStrings(archive, TAKEN_OUT_MESSAGE_LAYERS_FIELD, saved.messageLayers.takenOut);
    // Saves without the counts show all of these layers' page tags at once.
    const std::vector<std::string>& placedAgain = saved.messageLayers.placedAgain;
    size_t placed = 0;
    readCounted(archive, PLACED_AGAIN_PAGE_TAGS_FIELD, screen.pageTagsWhenPlacedAgain, [&] {
        uint32_t count = 0;
        if (placed >= placedAgain.size() || !archive.readValue(count))
            return false;
        screen.pageTagsWhenPlacedAgain[placedAgain[placed++]] = count;
        return true;
    });
    std::vector<std::string> renamed;
    readStrings(archive, RENAMED_MESSAGE_LAYERS_FIELD, renamed);
    readListMap(archive, FINISHED_PAGES_FIELD, screen.finishedPages);
    std::erase_if(screen.finishedPages,
                  [&](const auto& entry) { return !screen.pageTagsWhenPlacedAgain.contains(entry.first); });
    readListMap(archive, FINISHED_PAGE_FONTS_FIELD, screen.finishedPageFontStacks);
    std::erase_if(screen.finishedPageFontStacks, [&](const auto& entry) {
        return entry.second.empty() || !screen.finishedPages.contains(entry.first);
    });
    std::map<std::string, std::vector<CScriptBlock>> replacedPages, replacedProperties;
    std::map<std::string, std::deque<CFontProperty>> replacedFonts;
    readListMap(archive, REPLACED_PAGES_FIELD, replacedPages);
    readListMap(archive, REPLACED_PAGE_FONTS_FIELD, replacedFonts);
    readListMap(archive, REPLACED_PROPERTIES_FIELD, replacedProperties);
    for (auto& [path, page] : replacedPages) {
        // A path the tree cannot hold (a crafted save) places nothing.
        if (path.empty() || path == "!" || path[0] == '~')
            continue;
        CShownScreen::CReplacedLayer& layer = screen.replacedByRename[path];
        layer.pageTags = std::move(page);
        layer.fontStack = std::move(replacedFonts[path]);
        layer.properties = std::move(replacedProperties[path]);
    }
    for (size_t i = 0; i + 1 < renamed.size(); i += 2)
        screen.renamedShownAt[renamed[i + 1]] = renamed[i];
    return saved;
}

void CShownScreenSave::placeMessageLayers(const std::vector<std::string>& attachedMessageLayers, CStage* display,
                                          const SelectLayer& selectLayer)
{
    for (const std::string& name : attachedMessageLayers) {
        if (const auto renamed = shown.renamedShownAt.find(name); renamed != shown.renamedShownAt.end()) {
            // Renamed since the screen changed, it shows at its old path until the flip.
            selectLayer(name, 1);
            if (display)
                if (std::shared_ptr<CQuorvelLayer> node = display->detachLayer(name, nullptr))
                    display->root->setChild(renamed->second, node);
        } else if (!std::count(messageLayers.names.begin(), messageLayers.names.end(), name)) {
            messageLayers.placedAgain.push_back(name);
        } else {
            selectLayer(name, 1);
        }
    }
    // The flip moves back only what was moved here: a renamed entry of a layer not in the tree
    // (a damaged or crafted save) names no node of its own.
    std::erase_if(shown.renamedShownAt, [&](const auto& entry) {
        return !std::count(attachedMessageLayers.begin(), attachedMessageLayers.end(), entry.first);
    });
    for (const std::string& name : messageLayers.takenOut)
        selectLayer(name, 1);
}

void CShownScreenSave::replayShownPage(CSaveData& data, const std::string& messageLayer,
                                       const std::vector<CScriptBlock>& blocks) const
{
    CQuorvel& e = *data.engine;
    // A layer placed in the tree again before the screen changed shows the tags it had then; the
    // flip gives the rest to its clone.
    if (const std::vector<CScriptBlock>* finished = shown.finishedPageShown(messageLayer)) {
        // The finished page is laid out in the style it began with; the new page's stack stays the
        // layer's for the flip.
        if (const std::deque<CFontProperty>* fonts = shown.finishedPageFonts(messageLayer)) {
            e.messageLayers[messageLayer].fontStack() = *fonts;
            if (CTextLayer* text = e.currentTextLayer())
                text->property = fonts->back().property;
        }
        data.replayPageTags(*finished, 0, finished->size());
        if (const auto stack = data.pageFontStacks.find(messageLayer); stack != data.pageFontStacks.end())
            e.messageLayers[messageLayer].fontStack() = stack->second;
        return;
    }
    data.replayPageTags(blocks, 0, shown.shownPageTagCount(messageLayer, blocks));
}

void CShownScreenSave::showReplacedLayers(CSaveData& data, CStage& display) const
{
    for (const auto& [path, replaced] : shown.replacedByRename)
        showReplacedLayer(data, display, path, replaced);
}

void CShownScreenSave::showReplacedLayer(CSaveData& data, CStage& display, const std::string& path,
                                         const CShownScreen::CReplacedLayer& replaced) const
{
    CQuorvel& e = *data.engine;
    // The tags replay onto the current message layer: the layer is made under a name no script
    // writes, and gives it up once its page is laid out. Its node stays in the tree.
    std::string name = "\x01";
    while (display.messageLayers.contains(name) || e.messageLayers.find(name))
        name += '\x01';
    display.selectMessageLayer(name, 1);
    if (std::shared_ptr<CQuorvelLayer> node = display.detachLayer(name, nullptr))
        display.root->setChild(path, node);
    e.messageLayers.currentName = name;
    e.messageLayers[name].fontStack()
        = replaced.fontStack.empty() ? std::deque<CFontProperty> { e.defaultFont } : replaced.fontStack;
    if (CTextLayer* text = e.currentTextLayer())
        text->property = e.messageLayers[name].fontStack().back().property;
    for (CScriptBlock block : replaced.properties) {
        // Only what is set on a layer: the layer is there already, and no node is its own.
        if (CSaveData::makesLayer(block) || CSaveData::deletesNode(block))
            continue;
        block.params.set("id", "~" + name);
        data.replay(CSaveData::HISTORY_LAYER, block);
    }
    data.replayPageTags(replaced.pageTags, 0, replaced.pageTags.size());
    display.messageLayers.erase(name);
    display.messageLayerTweens.erase(name);
    e.messageLayers.forget(name);
}

void CShownScreenSave::prepareBackPages(CSaveData& data) const
{
    CQuorvel& e = *data.engine;
    CStage* display = e.getDisplayStage();
    if (!display)
        return;
    // As in a restore, the replayed tags leave the script's status alone.
    const int status = e.caret.status;
    const int previousStatus = e.caret.previousStatus;
    e.caret.previousStatus = status;
    e.caret.status = CQuorvel::STATUS_LOADING;

    // Tree layers the screen shows and the script has deleted or moved since; "~NAME" lists belong to
    // message layers and "!" to the root, which never go.
    // A message layer whose name a rename took leaves the screen.
    std::set<std::string> remade;
    for (const auto& [path, replaced] : shown.replacedByRename) {
        display->deleteLayer(path, nullptr);
        remade.insert(path);
    }
    // A message layer renamed since the screen changed moves from its old node to the new path,
    // once what stood there is gone (a layer it replaced among them).
    std::vector<std::pair<std::string, std::shared_ptr<CQuorvelLayer>>> renamed;
    for (const auto& [name, shownAt] : shown.renamedShownAt)
        if (std::shared_ptr<CQuorvelLayer> node = display->detachLayer(shownAt, nullptr))
            renamed.emplace_back(name, node);
    const CLayerTagHistory::Lists& shownLists = shown.layerTags.lists;
    for (const auto& [id, blocks] : shownLists) {
        if (prepared.contains(id) || id == "!" || (!id.empty() && id[0] == '~'))
            continue;
        display->deleteLayer(id, nullptr);
        remade.insert(id);
    }
    for (const auto& [name, node] : renamed)
        display->root->setChild(name, node);
    // Then a message layer placed in the tree anew (perhaps where such a layer was) takes its node's
    // tags again, a [lydel] of it among them.
    const std::string currentLayer = e.messageLayers.currentName;
    for (const std::string& name : messageLayers.placedAgain) {
        display->selectMessageLayer(name, 1);
        remade.insert(name);
        const auto tags = data.messageLayerTags.find(name);
        // A page begun since it was placed again starts afresh on the clone.
        if (shown.finishedPages.contains(name)) {
            if (CTextLayer* text = e.currentTextLayer()) {
                text->clearPageNow();
                const auto stack = data.pageFontStacks.find(name);
                if (stack != data.pageFontStacks.end() && !stack->second.empty())
                    text->property = stack->second.back().property;
            }
            e.messageLayers.currentName = name;
            if (tags != data.messageLayerTags.end())
                data.replayPageTags(tags->second, 0, tags->second.size());
            continue;
        }
        // The clone goes on with the page tags written since it was placed again.
        const auto shownTags = shown.pageTagsWhenPlacedAgain.find(name);
        if (shownTags == shown.pageTagsWhenPlacedAgain.end() || tags == data.messageLayerTags.end()
            || shownTags->second >= tags->second.size())
            continue;
        e.messageLayers.currentName = name;
        data.replayPageTags(tags->second, shownTags->second, tags->second.size());
    }
    e.messageLayers.currentName = currentLayer;
    for (const std::string& name : messageLayers.takenOut)
        display->selectMessageLayer(name, -1);
    display->selectMessageLayer(e.messageLayers.currentName, 0);
    auto belowRemade = [&](const std::string& id) {
        for (size_t dot = id.find('.'); dot != std::string::npos; dot = id.find('.', dot + 1))
            if (remade.contains(id.substr(0, dot)))
                return true;
        return false;
    };
    // A message layer's node and its "~NAME" id set the same layer: replayed on a layer placed anew,
    // the two go in the order a restore replays them, so that the one it shows last wins again.
    auto remadeFrom = [&](const std::string& id) {
        return remade.contains(id) || (!id.empty() && id[0] == '~' && remade.contains(id.substr(1)));
    };
    std::vector<const CScriptBlock*> deletes, makes, others;
    for (const auto& [id, blocks] : prepared) {
        const auto before = shownLists.find(id);
        const std::vector<CScriptBlock> none;
        const std::vector<CScriptBlock>& shownBlocks = before == shownLists.end() ? none : before->second;
        if (blocks == shownBlocks && !belowRemade(id) && !remadeFrom(id))
            continue;
        const bool creates = !blocks.empty() && CSaveData::makesLayer(blocks.front());
        const bool created = !shownBlocks.empty() && CSaveData::makesLayer(shownBlocks.front());
        // A layer made anew (or below one) is replayed whole; one that lived on since the screen
        // changed gets only the tags it gained or changed (a [lyprop] folds every property it had).
        const bool whole = before == shownLists.end() || belowRemade(id) || remadeFrom(id) || creates != created
            || (creates && blocks.front() != shownBlocks.front()) || blocks.size() < shownBlocks.size();
        if (whole && creates)
            remade.insert(id);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (!whole && i < shownBlocks.size() && blocks[i] == shownBlocks[i])
                continue;
            const CScriptBlock& block = blocks[i];
            (CSaveData::deletesNode(block) ? deletes : CSaveData::makesLayer(block) ? makes : others).push_back(&block);
        }
    }
    std::vector<std::string> attached;
    for (const auto& [name, entry] : display->messageLayers)
        if (entry.attached)
            attached.push_back(name);
    data.replayNodeDeletes(deletes, attached, {});
    for (const auto* phase : { &makes, &others })
        for (const CScriptBlock* block : *phase)
            data.replay(CSaveData::HISTORY_LAYER, *block);

    e.caret.status = status;
    e.caret.previousStatus = previousStatus;
}

} // namespace quorvel

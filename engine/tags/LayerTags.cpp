// The tags that make, delete, rename, set up, edit and save the named layers of the display tree.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileName.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/MapKeyMove.h"
#include "engine/SaveFolderFiles.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/LayerTagParams.h"
#include "render/DecodeWatch.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "render/Png.h"
#include "render/SurfaceManager.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace quorvel {

namespace {

std::map<std::string, std::string> toParams(const CScriptBlock& block)
{
    std::map<std::string, std::string> params;
    for (const auto& [key, value] : block.params)
        params.emplace(key, value);
    return params;
}

// A picture of one colour: six digits (or 0x and six) are opaque RGB, anything else is read as
// AARRGGBB as it stands.
std::shared_ptr<ISurface> makeColourPicture(IGraphicsRenderer& renderer, int width, int height, const std::string& color)
{
    const bool rgb = color.size() == 6 || (color.size() == 8 && color[0] == '0' && (color[1] == 'x' || color[1] == 'X'));
    unsigned pixel = parseUnsigned32(color.c_str(), 16);
    if (rgb)
        pixel |= 0xFF000000u;
    auto picture = renderer.createSurface();
    if (picture->create(width, height, rgb ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32, 0))
        return nullptr;
    picture->beginCpuAccess();
    picture->fill(pixel);
    picture->extendEdges();
    return picture;
}

// A removed layer's history goes with it. A message layer placed in the tree keeps its place among
// the layers while its node is gone (it is not drawn over the tree either), so its history keeps a
// [lydel] that takes the node away again when the save is loaded.
void keepDeletedNode(CLayerTagHistory& history, CStage& display, const std::string& path)
{
    auto message = display.messageLayers.find(path);
    if (message == display.messageLayers.end() || !message->second.layer || !message->second.attached)
        return;
    history.erase(path, "lydel", {});
    history.append(path, CScriptBlock(CInternedText("lydel"), CParamMap("id", path), 0));
}

void forgetRemovedLayer(CLayerTagHistory& history, CStage& display, const std::string& path)
{
    history.drop(path);
    keepDeletedNode(history, display, path);
}

// A group is made by the first layer placed below it and stays when the last one goes. A load makes
// it again only from a history: the group that a layer left at path empty gets one of its own, an
// empty [lyprop], when no history below it is left to make it.
void keepEmptyParent(CLayerTagHistory& history, CStage& display, const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return;
    const std::string parent = path.substr(0, dot);
    const std::shared_ptr<CLayerSet> group = display.root->findLayer(parent);
    if (!group || group->getKind() != CLayerSet::KIND_GROUP || history.find(parent))
        return;
    const std::string below = parent + ".";
    const auto next = history.lists.lower_bound(below);
    if (next != history.lists.end() && next->first.starts_with(below))
        return;
    history.append(parent, CScriptBlock(CInternedText("lyprop"), CParamMap("id", parent), 0));
}

// A message layer that moves to another name takes along all that the stage, the engine and the
// save data keep under its name, and stays the current one when it was.
void renameMessageLayer(CQuorvel& engine, CStage& display, const std::string& from, const std::string& to)
{
    // A message layer replaced at the new name is gone: when it was the current one, its name now
    // names the moved layer, and the text written next goes there (as a load of the save places it).
    auto replaced = display.messageLayers.find(to);
    const bool replacedWasCurrent = replaced != display.messageLayers.end() && replaced->second.layer
                                    && replaced->second.layer == display.currentMessageLayer;
    // The screen goes on showing both layers (or their old selves, when they were placed in the tree
    // again) where they were until it changes.
    auto shownAt = [&](const std::string& name) {
        const auto entry = display.messageLayers.find(name);
        if (entry == display.messageLayers.end() || !entry->second.layer)
            return std::string();
        std::string path = display.forePathShowing(entry->second.layer);
        if (const std::shared_ptr<CLayer> oldSelf = entry->second.replaced.lock(); path.empty() && oldSelf)
            path = display.forePathShowing(oldSelf);
        return path;
    };
    if (from != to) {
        if (const std::string path = shownAt(to); !path.empty())
            engine.saveData->changeReachesScreen({ CShownScreen::CChange::REPLACED_BY_RENAME, to, path });
        engine.saveData->changeReachesScreen({ CShownScreen::CChange::RENAMED, from, to, shownAt(from) });
    }
    moveMapEntry(display.messageLayers, from, to);
    if (replacedWasCurrent) {
        auto moved = display.messageLayers.find(to);
        if (moved != display.messageLayers.end())
            display.currentMessageLayer = moved->second.layer;
    }
    moveMapEntry(display.messageLayerTweens, from, to);
    const bool wasCurrent = engine.messageLayers.currentName == from;
    engine.messageLayers.rename(from, to);
    if (wasCurrent)
        engine.variables->setString("s.current_message_layer", to);
    engine.saveData->moveMessageLayerRecords(from, to);
}

} // namespace

void CQuorvel::tagLyc(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    auto renderer = display->getRenderer();
    auto surfaces = display->surfaceManager;
    std::shared_ptr<CQuorvelLayer> made;
    if (debugSkipTarget != 0) {
        tagLydel(block, replay);
        made = std::make_shared<CQuorvelLayer>(renderer, surfaces, renderer->createLayer());
        display->root->setChild(id, made);
    } else {
        // Both pictures are taken before the old layer goes, so one they share stays loaded. A load
        // that the end of the program cut short changes nothing and blames no file.
        const CDecodeWatch::CCancelCheck decodes;
        std::shared_ptr<ISurface> picture = surfaces->getSurface(block.params.get("file"));
        if (!picture && decodes.cancelled())
            return;
        if (!picture) {
            if (!block.params.contains("width") || !block.params.contains("height") || !block.params.contains("color")
                || !(picture = makeColourPicture(*renderer, layerParamInt(block, "width"), layerParamInt(block, "height"),
                                                 block.params.get("color")))) {
                error(1, &block, "%s", pictureNotLoaded(decodes));
                return;
            }
        }
        std::shared_ptr<ISurface> mask;
        if (block.params.contains("mask")) {
            mask = surfaces->getSurface(block.params.get("mask"));
            if (!mask || mask->getFormat() != ISurface::FORMAT_GRAY8) {
                if (!decodes.cancelled())
                    error(1, &block, "%s", pictureNotLoaded(decodes));
                surfaces->releaseSurface(picture.get());
                if (mask)
                    surfaces->releaseSurface(mask.get());
                return;
            }
        }
        auto layer = renderer->createLayer();
        layer->setSurface(picture);
        if (mask) {
            layer->setMaskSurface(mask);
            // A mask the layer refused is not given back by the layer: give it back here.
            if (layer->getMaskSurface() != mask)
                surfaces->releaseSurface(mask.get());
        }
        layer->setAnchorX(layer->getWidth() / 2);
        layer->setAnchorY(layer->getHeight() / 2);
        tagLydel(block, replay);
        made = std::make_shared<CQuorvelLayer>(renderer, surfaces, layer);
        display->root->setChild(id, made);
    }
    // A picture layer holds no children, so a path below one places nothing: a history for it would
    // make the layer, and a group for its parent, when the save is loaded.
    if (!replay && display->root->findLayer(id) == made)
        saveData->getLayerTags().replace(id, block);
}

void CQuorvel::tagLydel(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    std::vector<std::string> removed;
    display->deleteLayer(block.params.get("id"), &removed);
    if (!replay) {
        for (const std::string& path : removed)
            forgetRemovedLayer(saveData->getLayerTags(), *display, path);
        // [lyc] and [anime] place a layer there at once.
        if (block.name == "lydel" || block.name == "lytween")
            keepEmptyParent(saveData->getLayerTags(), *display, block.params.get("id"));
    }
}

void CQuorvel::tagLyrename(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    const std::string to = block.params.get("to");
    auto layer = display->root->findLayer(id);
    if (!layer) {
        error(1, &block, "%s", LAYER_NOT_FOUND);
        return;
    }
    std::vector<std::string> removed;
    std::vector<std::string> replaced;
    // The layer moves with its tweens; a layer it replaces at the new path goes as a deleted one does.
    display->detachLayer(id, &removed);
    display->deleteLayer(to, &replaced);
    display->root->setChild(to, layer);
    if (replay)
        return;
    CLayerTagHistory& history = saveData->getLayerTags();
    // A path below a picture layer places nothing: the layer is gone as if deleted.
    if (display->root->findLayer(to) != layer) {
        for (const std::string& path : replaced)
            forgetRemovedLayer(history, *display, path);
        for (const std::string& path : removed)
            forgetRemovedLayer(history, *display, path);
        keepEmptyParent(history, *display, id);
        return;
    }
    // The history of each moved layer, none included, becomes the one of its new path. All are taken
    // before any is placed: a layer moved below its own path lands where one of its children was.
    std::vector<std::string> movedTo;
    std::vector<std::vector<CScriptBlock>> moving;
    for (const std::string& path : removed) {
        movedTo.push_back(to + path.substr(std::min(id.size(), path.size())));
        const std::vector<CScriptBlock>* list = history.find(path);
        moving.push_back(list ? *list : std::vector<CScriptBlock>());
    }
    for (const std::string& path : removed)
        history.drop(path);
    for (size_t i = 0; i < removed.size(); ++i)
        history.place(movedTo[i], std::move(moving[i]));
    std::set<std::string> targets;
    std::set<std::string> messageTargets;
    for (size_t i = 0; i < removed.size(); ++i) {
        const std::string& path = removed[i];
        const std::string& target = movedTo[i];
        targets.insert(target);
        // A layer moved onto its own path keeps its node there.
        if (path == target) {
            messageTargets.insert(target);
            continue;
        }
        auto message = display->messageLayers.find(path);
        if (message == display->messageLayers.end() || !message->second.layer)
            continue;
        renameMessageLayer(*this, *display, path, target);
        messageTargets.insert(target);
    }
    // What stood at the new paths is gone as a deleted layer is, unless a moved layer took its place;
    // a message layer whose node was there stays among the layers unseen.
    for (const std::string& path : replaced)
        if (!targets.count(path))
            history.drop(path);
    targets.insert(replaced.begin(), replaced.end());
    for (const std::string& path : targets)
        if (!messageTargets.count(path))
            keepDeletedNode(history, *display, path);
    keepEmptyParent(history, *display, id);
}

void CQuorvel::tagLyprop(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    std::shared_ptr<CQuorvelLayer> layer = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(id));
    if (!layer && id == "!")
        layer = display->root;
    // Replayed from a history that holds no layer of its own, the id named a group, which the layers
    // below it made and outlived (see keepEmptyParent).
    if (!layer && replay && !id.empty() && id[0] != '~' && id != "!") {
        display->root->setChild(id, std::make_shared<CQuorvelLayer>(display->getRenderer(), display->surfaceManager));
        layer = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(id));
    }
    const std::map<std::string, std::string> params = toParams(block);
    if (layer) {
        layer->setProperties(params);
        if (block.params.contains("shadertexture")) {
            std::vector<std::string> keys;
            splitStringPlain(block.params.get("shadertexture").c_str(), keys, ",", currentCharset);
            std::vector<ILayer::ShaderTexture> textures;
            for (const std::string& key : keys) {
                if (!block.params.contains(key))
                    continue;
                auto source = display->root->findLayer(block.params.get(key));
                if (source && source->getSurface())
                    textures.push_back({ key, source->getSurface() });
            }
            layer->setShaderTextures(textures);
        }
        if (block.params.contains("clickablethreshold"))
            layer->setClickableThreshold(layerParamInt(block, "clickablethreshold"));
        if (block.params.contains("draggable"))
            layer->setDraggable(layerParamFlag(block, "draggable"));
        if (block.params.contains("dragarea")) {
            std::vector<std::string> parts;
            splitString(block.params.get("dragarea").c_str(), parts, ",", "\\", currentCharset);
            if (parts.size() == 4) {
                const float left = static_cast<float>(parseFloatText(parts[0].c_str()));
                const float top = static_cast<float>(parseFloatText(parts[1].c_str()));
                const float right = static_cast<float>(parseFloatText(parts[2].c_str()));
                const float bottom = static_cast<float>(parseFloatText(parts[3].c_str()));
                layer->setDragArea(TRect<float>(left, top, right - left + 1, bottom - top + 1));
            }
        }
        if (block.params.contains("intermediate_render")) {
            const std::string value = block.params.get("intermediate_render");
            layer->setIntermediateRender(value != "0");
            if (value == "1")
                layer->setIntermediateRenderMode(2);
            else if (value == "2")
                layer->setIntermediateRenderMode(1);
        }
        if (block.params.contains("intermediate_render_mask"))
            layer->setMaskSurface(display->surfaceManager->getSurface(block.params.get("intermediate_render_mask")));
        if (block.params.contains("alpha"))
            layer->restoreAlpha = static_cast<float>(layerParamReal(block, "alpha") / 255);
    } else if (!id.empty() && id[0] == '~') {
        auto message = display->messageLayers.find(id.substr(1));
        if (message == display->messageLayers.end() || !message->second.layer) {
            error(1, &block, "%s", LAYER_NOT_FOUND);
            return;
        }
        applyLayerProperties(message->second.layer, params);
    } else {
        error(1, &block, "%s", LAYER_NOT_FOUND);
        return;
    }
    if (replay)
        return;
    // Without an id the tag acts on the layer of the empty name; its history is kept under that name.
    CScriptBlock recorded = block;
    recorded.params.set("id", id);
    // A message layer, by "~NAME" or by its node in the tree, shows its properties at once.
    if (!layer || layer->isSinglePage())
        recordChangeOnScreen(recorded, layer.get());
    else
        recordLayerTag(recorded);
}

void CQuorvel::tagLyshader(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    CQuorvelPackFile file;
    if (file.open(block.params.get("file").c_str())) {
        error(1, &block, "指定されたファイルが見つかりません。");
        return;
    }
    std::string source(file.getSize(), '\0');
    source.resize(file.read(source.data(), source.size()));
    std::string message = display->getRenderer()->compileShader(block.params.get("id"), source);
    // The software renderer keeps the source under its name but cannot run it: say so rather than
    // draw the layer without its effect in silence.
    if (message.empty() && stage->isSoftwareRenderer())
        message = "ソフトウェア描画ではカスタムシェーダーを実行できません。";
    if (!message.empty())
        error(1, &block, "シェーダーのコンパイルに失敗しました。\n%s", message.c_str());
}

void CQuorvel::tagLydrag(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    auto layer = display->root->findLayer(block.params.get("id"));
    if (!layer) {
        error(1, &block, "%s", LAYER_NOT_FOUND);
        return;
    }
    layer->beginDrag();
}

void CQuorvel::tagLyedit(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(id));
    if (!layer) {
        error(1, &block, "%s", LAYER_NOT_FOUND);
        return;
    }
    std::string message;
    layer->editPixels(message, toParams(block));
    if (!message.empty())
        error(1, &block, "%s", message.c_str());
    if (!replay && (message.empty() || debugSkipTarget != 0))
        saveData->getLayerTags().append(id, block);
}

void CQuorvel::tagLysave(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    auto layer = display->root->findLayer(block.params.get("id"));
    if (!layer) {
        error(1, &block, "%s", LAYER_NOT_FOUND);
        return;
    }
    std::shared_ptr<ISurface> picture = layer->getSurface();
    if (!picture) {
        error(1, &block, "このレイヤーにはサーフェイスがありません。");
        return;
    }
    const std::string name = block.params.get("file");
    // Written only below the save folder, whatever the script names.
    const EPictureWrite written = writePngToSaveFolder(picture, name, charset);
    if (written == EPictureWrite::OUTSIDE)
        error(1, &block, "lysave: %s is outside the save folder", name.c_str());
    else if (written == EPictureWrite::TEMPORARY_NAME)
        error(1, &block, "lysave: %s is shaped like a temporary file of the engine", name.c_str());
}

} // namespace quorvel

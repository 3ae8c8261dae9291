// [lyevent] and the seton.../delon... tags: scenario handlers bound to pointer events of layers,
// to keys, to the caption buttons and to the engine's mode changes.
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/LayerTagParams.h"
#include "engine/tags/TagParams.h"
#include "render/IVideoLayer.h"
#include "stage/Stage.h"

#include <map>

namespace quorvel {

namespace {

// [setonvideofinish] and [delonvideofinish], besides the handler's file, label, call and handler.
const CTagParam VIDEO_FINISH_PARAMS[] = {
    { "id", "" }, // the layer the movie plays in
};
// [setonsoundfinish] and [delonsoundfinish], besides the handler's.
const CTagParam SOUND_FINISH_PARAMS[] = {
    { "id", nullptr }, // the sound-effect id; absent: the music that plays now
};

// The index is the event type, so the order must follow the ILayer::EVENT_ constants. A name
// missing at the end would leave a null pointer, which eventTypeOf must not compare with.
const char* const EVENT_NAMES[ILayer::EVENT_COUNT] = { "click", "rollover", "rollout", "dragin", "drag", "dragout" };

// The match is exact and case-sensitive. The -1 for an unknown name is also how tagSeton and
// tagDelon learn that a suffix such as "push" is no pointer event.
int eventTypeOf(const std::string& name)
{
    for (int type = 0; type < ILayer::EVENT_COUNT; ++type) {
        if (name == EVENT_NAMES[type])
            return type;
    }
    return -1;
}

// Click and rollover handlers hold the event for themselves unless asked to let it through; the
// other events always go on to every handler.
bool penetrates(int type, const CScriptBlock& block)
{
    // A drag handler, for example, gets true here even with penetration="0".
    if (type != ILayer::EVENT_CLICK && type != ILayer::EVENT_ROLLOVER)
        return true;
    // For click and rollover, a missing parameter or "0" gives false; other text, such as "1",
    // gives true.
    return block.params.contains("penetration") && block.params.get("penetration") != "0";
}

} // namespace

// Maps a tag suffix to the engine member that holds its handler, so that setting and clearing
// share one table. Null means the suffix is not one of these, and the callers go on to their next
// case. The pointer is into this engine and is not owned.
CScriptBlock* CQuorvel::handlerSlot(const std::string& suffix)
{
    const std::map<std::string, CScriptBlock*> slots = {
        { "automodein", &autoModeInHandler }, { "automodeout", &autoModeOutHandler },
        { "commandskipin", &commandSkipInHandler }, { "commandskipout", &commandSkipOutHandler },
        { "controlskipin", &controlSkipInHandler }, { "controlskipout", &controlSkipOutHandler },
        { "hidein", &hideInHandler }, { "hideout", &hideOutHandler }, { "backlogin", &backLogInHandler },
        { "backlogout", &backLogOutHandler }, { "dirchg", &screenDirectionHandler },
    };
    auto slot = slots.find(suffix);
    return slot == slots.end() ? nullptr : slot->second;
}

// Gives null without an error when there is no display stage, no such layer, or a layer without a
// movie; both callers then leave everything as it was.
std::shared_ptr<IVideoLayer> CQuorvel::findVideo(const CScriptBlock& block)
{
    CStage* display = getDisplayStage();
    if (!display)
        return nullptr;
    CTagParams params(block, VIDEO_FINISH_PARAMS);
    auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(params.text("id")));
    return layer ? layer->getVideo() : nullptr;
}

// The channel is meaningful only when the returned manager is not null; an unknown sound-effect id
// leaves it untouched. The manager stays owned by the engine.
ISoundManager* CQuorvel::findFinishingSound(const CScriptBlock& block, uint32_t& channel)
{
    CTagParams params(block, SOUND_FINISH_PARAMS);
    if (!params.has("id")) {
        // The binding stays with this channel when the music changes later.
        channel = bgmChannel;
        return bgm.get();
    }
    auto found = seChannels.find(params.text("id"));
    if (found == seChannels.end())
        return nullptr;
    channel = found->second;
    return se.get();
}

// Binds, removes, enables or disables one event type of one layer. A missing layer, an unknown
// type or an unknown mode is passed over without an error. The history is edited to hold the
// resulting state rather than each step, so repeated tags do not make it grow.
void CQuorvel::tagLyevent(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(id));
    const std::string typeName = block.params.get("type");
    const int type = eventTypeOf(typeName);
    if (!layer || type < 0)
        return;
    const std::string mode = block.params.get("mode");
    CLayerTagHistory& history = saveData->getLayerTags();
    // The ids of every node below the layer, for the histories of enable and disable.
    auto descendants = [&] {
        CQuorvelLayer::LayerLookup children;
        layer->collectAllChildren(children);
        // Sorting fixes the order in which the histories are edited. The keys are joined to the
        // layer's own id: with id "1", the key "2" becomes "1.2".
        std::map<std::string, std::shared_ptr<CQuorvelLayer>> sorted(children.begin(), children.end());
        std::vector<std::string> ids;
        for (const auto& entry : sorted)
            ids.push_back(id + "." + entry.first);
        return ids;
    };
    if (mode == "init") {
        const bool penetration = penetrates(type, block);
        // The handler keeps its own copy of the block, because it runs long after this call's
        // reference has ended.
        layer->setEventHandler(type, [this, type, penetration, block] { onLayerEvent(type, penetration, block); });
        if (layer->getKind() == CLayerSet::KIND_SINGLE)
            layer->setEventEnabled(type, true);
        if (!replay) {
            // The filter names only the type, so an earlier init or disable of this event goes
            // while those of other types stay. Two click inits in a row leave one block, the
            // newer.
            history.erase(id, "lyevent", { { "type", typeName } });
            history.append(id, block);
        }
    } else if (mode == "reset") {
        layer->setEventHandler(type, {});
        if (layer->getKind() == CLayerSet::KIND_SINGLE)
            layer->setEventEnabled(type, true);
        if (!replay)
            history.erase(id, "lyevent", { { "type", typeName } });
    } else if (mode == "enable") {
        // Enabling records nothing of its own: it takes away the recorded disable, here and for
        // the nodes below, so a load no longer switches the event off.
        layer->setEventEnabled(type, true);
        if (!replay) {
            history.erase(id, "lyevent", { { "mode", "disable" }, { "type", typeName } });
            for (const std::string& child : descendants())
                history.erase(child, "lyevent", { { "mode", "disable" }, { "type", typeName } });
        }
    } else if (mode == "disable") {
        layer->setEventEnabled(type, false);
        if (!replay) {
            // With mode and type as keys, disabling click twice keeps one block, while disabling
            // click and then rollover keeps two.
            history.merge(block, { "mode", "type" });
            CScriptBlock copy = block;
            for (const std::string& child : descendants()) {
                // merge files a block under the id it carries, so the copy must name the child
                // first.
                copy.params.set("id", child);
                history.merge(copy, { "mode", "type" });
            }
        }
    }
}

void CQuorvel::tagSeton(const CScriptBlock& original, bool replay)
{
    CScriptBlock block = original;
    // A label alone means the script file that is running now. It is written into the copy because
    // the handler may run when the caret is in another file.
    if (block.params.contains("label") && !block.params.contains("file"))
        block.params.set("file", caret.file);
    // Drops the five letters of "seton", so "setonclick" gives "click". A shorter name would make
    // substr throw.
    const std::string suffix = block.name.str().substr(5);
    const int type = eventTypeOf(suffix);
    if (type >= 0) {
        CStage* display = getDisplayStage();
        if (!display)
            return refuseWithoutDisplayStage(block);
        const std::string id = block.params.get("id");
        auto layer = display->root->findLayer(id);
        if (!layer)
            return;
        const bool penetration = penetrates(type, block);
        layer->setEventHandler(type, [this, type, penetration, block] { onLayerEvent(type, penetration, block); });
        // Unlike tagLyevent, this appends without removing older blocks, and tagDelon does the
        // same. A load thus repeats the settings and removals in their original order.
        if (!replay)
            saveData->getLayerTags().append(id, block);
    } else if (suffix == "push") {
        // The two maps are separate: setting a key with keyrepeat leaves its handler without
        // keyrepeat in place, and the other way round. A missing key reads as 0.
        const int key = layerParamInt(block, "key");
        (layerParamFlag(block, "keyrepeat") ? repeatKeyHandlers : keyHandlers)[key] = block;
    } else if (suffix == "windowbutton") {
        // With a button the handler belongs to that number alone; without one it goes to the
        // single handler kept apart from the map.
        if (block.params.contains("button"))
            windowButtonHandlers[layerParamInt(block, "button")] = block;
        else
            windowButtonHandler = block;
    } else if (CScriptBlock* slot = handlerSlot(suffix)) {
        *slot = block;
    } else if (suffix == "videofinish" || suffix == "soundfinish") {
        // An end arrives like a click that always lets other handlers run too.
        auto runHandler = [this, block] { onLayerEvent(ILayer::EVENT_CLICK, true, block); };
        // findFinishingSound fills this in before it is used.
        uint32_t channel = 0;
        if (suffix == "videofinish") {
            if (auto video = findVideo(block))
                video->setFinishedCallback(runHandler);
        } else if (ISoundManager* sound = findFinishingSound(block, channel)) {
            sound->setFinishCallback(channel, runHandler);
        }
    }
}

// Undoes what tagSeton set, case by case and by the same suffixes. Removing a handler that was not
// set does no harm.
void CQuorvel::tagDelon(const CScriptBlock& block, bool replay)
{
    const std::string suffix = block.name.str().substr(5);
    const int type = eventTypeOf(suffix);
    if (type >= 0) {
        CStage* display = getDisplayStage();
        if (!display)
            return refuseWithoutDisplayStage(block);
        const std::string id = block.params.get("id");
        auto layer = display->root->findLayer(id);
        if (!layer)
            return;
        layer->setEventHandler(type, {});
        if (!replay)
            saveData->getLayerTags().append(id, block);
    } else if (suffix == "push") {
        const int key = layerParamInt(block, "key");
        // The tag does not say which kind was set, so the key leaves both maps, whatever its
        // keyrepeat was.
        keyHandlers.erase(key);
        repeatKeyHandlers.erase(key);
    } else if (suffix == "windowbutton") {
        if (block.params.contains("button"))
            windowButtonHandlers.erase(layerParamInt(block, "button"));
        else
            windowButtonHandler = CScriptBlock();
    } else if (CScriptBlock* slot = handlerSlot(suffix)) {
        *slot = CScriptBlock();
    } else if (suffix == "videofinish") {
        // An empty function stands for no callback, as it does for the layer events above.
        if (auto video = findVideo(block))
            video->setFinishedCallback({});
    } else if (suffix == "soundfinish") {
        // The channel is looked up afresh, so the clear acts on the one that the id, or the music,
        // has at this moment.
        uint32_t channel = 0;
        if (ISoundManager* sound = findFinishingSound(block, channel))
            sound->clearFinishCallback(channel);
    }
}

} // namespace quorvel

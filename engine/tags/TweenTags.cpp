// [lytween], [lytweendel] and [tweenset] ... [/tweenset]: one property of one layer animated over
// time, alone or in a queue that plays its tweens one after another.
#include "core/FloatText.h"
#include "display/Tween.h"
#include "display/TweenQueue.h"
#include "display/TweenRegistry.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/LayerTagParams.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"

#include <cstring>
#include <functional>

namespace quorvel {

namespace {

const char* const EASE_NAMES[] = {
    "easein_quad", "easeout_quad", "easeinout_quad", "easein_cubic", "easeout_cubic", "easeinout_cubic",
    "easein_quart", "easeout_quart", "easeinout_quart", "easein_quint", "easeout_quint", "easeinout_quint",
    "easein_expo", "easeout_expo", "easeinout_expo", "easein_circ", "easeout_circ", "easeinout_circ",
    "easein_sine", "easeout_sine", "easeinout_sine", "easein_back", "easeout_back", "easeinout_back",
    "easein_elastic", "easeout_elastic", "easeinout_elastic", "easein_bounce", "easeout_bounce", "easeinout_bounce",
};

int easeOf(const std::string& name)
{
    for (size_t i = 0; i < std::size(EASE_NAMES); ++i) {
        if (name == EASE_NAMES[i])
            return static_cast<int>(i) + 1;
    }
    return ITween::EASE_LINEAR;
}

// The setter of a property and the divisor from script units; null for an unknown property. The
// setter holds the layer weakly: a tween, endless ones included, never keeps a deleted layer alive.
std::function<void(float)> setterOf(const std::shared_ptr<IDisplayObject>& target, const std::string& param, double& divisor)
{
    divisor = 1;
    void (IDisplayObject::*set)(float) = nullptr;
    if (param == "left") {
        set = &IDisplayObject::setLeft;
    } else if (param == "top") {
        set = &IDisplayObject::setTop;
    } else if (param == "alpha") {
        divisor = 255;
        set = &IDisplayObject::setAlpha;
    } else if (param == "xscale") {
        divisor = 100;
        set = &IDisplayObject::setXScale;
    } else if (param == "yscale") {
        divisor = 100;
        set = &IDisplayObject::setYScale;
    } else if (param == "rotate") {
        set = &IDisplayObject::setRotate;
    } else {
        return nullptr;
    }
    std::weak_ptr<IDisplayObject> weak = target;
    return [weak, set](float v) {
        if (auto alive = weak.lock())
            (alive.get()->*set)(v);
    };
}

// The id under which the layer a tween animates is found now, or "" when it left the stage: a tree
// layer may have been renamed since the tween started, and an id may name a newer layer by then.
std::string currentIdOf(CStage& display, const std::string& id, const IDisplayObject* target)
{
    if (target == display.root.get() || display.root->findLayer(id).get() == target)
        return id;
    if (!id.empty() && id[0] == '~') {
        auto message = display.messageLayers.find(id.substr(1));
        if (message != display.messageLayers.end() && message->second.layer.get() == target)
            return id;
    }
    CQuorvelLayer::LayerLookup layers;
    display.root->collectAllChildren(layers);
    for (const auto& [path, layer] : layers) {
        if (layer.get() == target)
            return path;
    }
    return "";
}

// The id under which the screen shows a tween's target: message layers and the root are shown as
// they change, tree layers only where the fore pages hold them. A message layer placed in the tree
// again shows its old self until the next flip.
std::string shownIdOf(CStage& display, const std::string& id, const IDisplayObject* target)
{
    if (target == display.root.get())
        return id;
    if (!id.empty() && id[0] == '~') {
        const auto message = display.messageLayers.find(id.substr(1));
        return message != display.messageLayers.end() && message->second.attached && !message->second.replaced.expired()
            ? ""
            : id;
    }
    return display.forePathOf(target);
}

// Where a tween's id is kept so the layer can cancel or finish it: a tree node (or the root), or a
// message layer's set on the stage. False when the id names neither.
bool rememberTween(CStage& display, const std::string& id, unsigned tweenId)
{
    std::shared_ptr<CQuorvelLayer> layer = std::dynamic_pointer_cast<CQuorvelLayer>(display.root->findLayer(id));
    if (!layer && id == "!")
        layer = display.root;
    if (layer) {
        layer->addTween(tweenId);
        return true;
    }
    if (!id.empty() && id[0] == '~') {
        auto message = display.messageLayers.find(id.substr(1));
        if (message != display.messageLayers.end() && message->second.layer) {
            display.messageLayerTweens[id.substr(1)].insert(tweenId);
            return true;
        }
    }
    return false;
}

// The [lyprop] that leaves the layer at id where a finite tween of it ends.
CScriptBlock tweenEnd(const CScriptBlock& tween, const std::string& id)
{
    CScriptBlock end("lyprop");
    end.params.set("id", id);
    const int repeatCount = tween.params.contains("loop") ? layerParamInt(tween, "loop")
        : tween.params.contains("repeat")                 ? layerParamInt(tween, "repeat")
                                                          : 0;
    const int yoyoCount = tween.params.contains("loop") || tween.params.contains("repeat") ? 0 : layerParamInt(tween, "yoyo");
    const bool endsAtFrom = repeatCount == 0 && yoyoCount % 2 == 1;
    end.params.set(tween.params.get("param"), tween.params.get(endsAtFrom ? "from" : "to"));
    return end;
}

} // namespace

void CQuorvel::tagLytween(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    std::shared_ptr<IDisplayObject> target = display->root->findLayer(id);
    if (!target && id == "!")
        target = display->root;
    if (!target && !id.empty() && id[0] == '~') {
        auto message = display->messageLayers.find(id.substr(1));
        if (message != display->messageLayers.end())
            target = message->second.layer;
    }
    if (!target) {
        error(1, &block, "%s", LAYER_NOT_FOUND);
        return;
    }
    const std::string param = block.params.get("param");
    double divisor = 1;
    std::function<void(float)> setter = setterOf(target, param, divisor);
    if (!setter)
        return;
    const double from = layerParamReal(block, "from") / divisor;
    const double to = layerParamReal(block, "to") / divisor;
    const int duration = std::max(0, block.params.contains("time") ? layerParamInt(block, "time") : layerParamInt(block, "msec"));
    const int delay = std::max(0, layerParamInt(block, "delay"));
    auto* tween = new TTween<float>(setter, static_cast<float>(from), static_cast<float>(to), duration, delay);
    tween->easeType = easeOf(block.params.get("ease"));
    if (block.params.contains("loop"))
        tween->repeatCount = std::max(-1, layerParamInt(block, "loop"));
    else if (block.params.contains("repeat"))
        tween->repeatCount = std::max(-1, layerParamInt(block, "repeat"));
    else
        tween->yoyoCount = std::max(-1, layerParamInt(block, "yoyo"));
    tween->loopDelay = std::max(0, layerParamInt(block, "loopdelay"));
    const int repeatCount = tween->repeatCount;
    const int yoyoCount = tween->yoyoCount;

    const bool building = tweenSetBuilding != nullptr;
    // The layer shows the start value at once, even while the tween waits for its delay; a tween
    // of a set waits for its turn.
    if (!building)
        setter(static_cast<float>(from));

    const bool sync = layerParamFlag(block, "sync") && !building;
    const bool remove = layerParamFlag(block, "delete");
    // The queue starts only at [/tweenset], which a waiting script would never reach.
    if (building && layerParamFlag(block, "sync"))
        error(1, &block, "sync inside tweenset is ignored");
    std::function<void()> endAction;
    if (remove) {
        // The layer this tween animates goes, wherever it is now; never a newer layer of that id.
        // Its end value stays on the screen until the next screen change.
        // A tween a load replayed ends while the game plays: its end goes into the histories as any
        // other's does, or the next save would make the layer again.
        std::weak_ptr<IDisplayObject> weak = target;
        CScriptBlock deleted = block;
        deleted.params.erase("sync");
        endAction = [this, deleted, weak, end = tweenEnd(block, id)] {
            auto layer = weak.lock();
            CStage* onStage = getDisplayStage();
            if (!layer || !onStage)
                return;
            const std::string path = currentIdOf(*onStage, deleted.params.get("id"), layer.get());
            if (path.empty())
                return;
            CScriptBlock shown = end;
            shown.params.set("id", path);
            recordChangeOnScreen(shown, layer.get());
            CScriptBlock copy = deleted;
            copy.params.set("id", path);
            tagLydel(copy, false);
        };
    } else if (!sync && (block.params.contains("file") || block.params.contains("label") || block.params.contains("handler"))) {
        // The handler belongs to the layer: once the layer left the stage, it never runs.
        std::weak_ptr<IDisplayObject> weak = target;
        endAction = [this, block, weak] {
            auto layer = weak.lock();
            CStage* onStage = getDisplayStage();
            if (layer && onStage && !currentIdOf(*onStage, block.params.get("id"), layer.get()).empty())
                onLayerEvent(EVENT_CLICK, true, block);
        };
    }
    if (sync) {
        // Only the wait for this very tween ends with it: a script that moved on (a handler that
        // jumped away, a later wait) is not released by an old tween. A layer it deletes is gone
        // before the script goes on.
        const unsigned token = ++syncTweenToken;
        tween->setFinishedCallback([this, token, endAction] {
            if (endAction)
                endAction();
            if (syncTweenToken == token && caret.isWaitingForAnEvent())
                caret.setStatus(STATUS_RUN);
            if (syncTweenToken == token)
                syncTweenToken = 0;
        });
    } else if (endAction) {
        tween->setFinishedCallback(endAction);
    }

    unsigned tweenId = 0;
    if (building) {
        static_cast<CTweenQueue*>(tweenSetBuilding.get())->push(tween);
        tweenSetLayers.insert(id);
    } else {
        tweenId = registerTween(tween);
        rememberTween(*display, id, tweenId);
        if (sync)
            syncTweenId = tweenId;
    }
    if (sync)
        setStatus(STATUS_WAIT);

    if (replay)
        return;
    // A message layer named by "~NAME" is not deleted by its tween: that tween ends at its end value.
    const bool deletes = remove && !(!id.empty() && id[0] == '~');
    CScriptBlock end = tweenEnd(block, id);
    if (repeatCount == -1 || yoyoCount == -1 || deletes) {
        // A load goes on after the wait of a sync tween: the replayed tween holds nothing up.
        CScriptBlock kept = block;
        kept.params.erase("sync");
        saveData->getLayerTags().append(id, kept);
        // The node of a message layer shows the layer itself: what the tween leaves on it stays with
        // the layer once the tween's end took the node away.
        const auto message = display->messageLayers.find(id);
        const auto node = std::dynamic_pointer_cast<CQuorvelLayer>(target);
        if (deletes && repeatCount != -1 && yoyoCount != -1 && message != display->messageLayers.end()
            && message->second.attached && node && node->getBackLayer() == message->second.layer) {
            end.params.set("id", "~" + id);
            recordChangeOnScreen(end, message->second.layer.get());
        }
    } else {
        recordChangeOnScreen(end, target.get());
        if (tweenId != 0) {
            std::erase_if(runningTweenEnds, [](const auto& entry) { return !findTween(entry.first); });
            runningTweenEnds[tweenId] = { end, target };
        }
    }
}

void CQuorvel::recordRunningTweenEnds()
{
    CStage* display = getDisplayStage();
    for (auto entry = runningTweenEnds.begin(); entry != runningTweenEnds.end();) {
        // A tween finished or cancelled stays registered until the next frame, but sets nothing more.
        const auto* tween = dynamic_cast<const TTween<float>*>(findTween(entry->first));
        const std::shared_ptr<IDisplayObject> target = entry->second.target.lock();
        const std::string id = display && target && tween && !tween->finished
            ? currentIdOf(*display, entry->second.end.params.get("id"), target.get())
            : "";
        if (id.empty()) {
            entry = runningTweenEnds.erase(entry);
            continue;
        }
        CScriptBlock end = entry->second.end;
        end.params.set("id", id);
        recordChangeOnScreen(end, target.get());
        ++entry;
    }
}

void CQuorvel::recordChangeOnScreen(const CScriptBlock& block, const IDisplayObject* target)
{
    recordLayerTag(block);
    CStage* display = getDisplayStage();
    const std::string shownId = display ? shownIdOf(*display, block.params.get("id"), target) : "";
    if (shownId.empty())
        return;
    CScriptBlock shown = block;
    shown.params.set("id", shownId);
    saveData->changeReachesScreen({ CShownScreen::CChange::LAYER_TAG, shown });
}

void CQuorvel::tagLytweendel(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    std::shared_ptr<CQuorvelLayer> layer = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(id));
    if (!layer && id == "!")
        layer = display->root;
    if (layer) {
        layer->finishTweens();
    } else if (!id.empty() && id[0] == '~') {
        auto tweens = display->messageLayerTweens.find(id.substr(1));
        if (tweens != display->messageLayerTweens.end()) {
            const std::set<unsigned> ids = tweens->second;
            for (unsigned tweenId : ids)
                finishTween(tweenId);
        }
    }
    if (!replay)
        saveData->getLayerTags().erase(id, "lytween", {});
}

void CQuorvel::tagTweenset(const CScriptBlock&, bool)
{
    if (!tweenSetBuilding)
        tweenSetBuilding = std::make_unique<CTweenQueue>();
}

void CQuorvel::tagEndTweenset(const CScriptBlock& block, bool replay)
{
    if (!tweenSetBuilding)
        return;
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const unsigned id = registerTween(tweenSetBuilding.release());
    for (const std::string& layerId : tweenSetLayers)
        rememberTween(*display, layerId, id);
    tweenSetLayers.clear();
}

} // namespace quorvel

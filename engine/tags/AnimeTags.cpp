// [anime]: a frame animation built one frame at a time, shown as a single layer of the tree.
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/LayerTagParams.h"
#include "render/AnimationLayer.h"
#include "render/DecodeWatch.h"
#include "render/IGraphicsRenderer.h"
#include "render/SurfaceManager.h"
#include "stage/Stage.h"

#include <map>

namespace quorvel {

// Mode init starts an animation with its first frame, add loads a further frame, and end hands
// addFrame a time with no frame at all. An error returns before the history is touched, so a tag
// that failed is not run again when the save is loaded.
void CQuorvel::tagAnime(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = block.params.get("id");
    const std::string mode = block.params.get("mode");
    auto renderer = display->getRenderer();
    auto surfaces = display->surfaceManager;
    // While the debug skip runs, no picture is loaded: init puts an empty layer at the id and the
    // other modes change nothing in the tree. The history below is still written, so a later load
    // builds the whole animation.
    if (debugSkipTarget != 0) {
        if (mode == "init") {
            tagLydel(block, replay);
            display->root->setChild(id, std::make_shared<CQuorvelLayer>(renderer, surfaces, renderer->createLayer()));
        }
    } else {
        std::shared_ptr<ILayer> frame;
        if (mode == "init" || mode == "add") {
            // A load that the end of the program cut short blames no file.
            const CDecodeWatch::CCancelCheck decodes;
            // The pictures are taken before tagLydel removes the old layer, so one that both use
            // stays loaded and a failed load leaves the old layer standing.
            std::shared_ptr<ISurface> picture = surfaces->getSurface(block.params.get("file"));
            if (!picture) {
                if (!decodes.cancelled())
                    error(1, &block, "%s", pictureNotLoaded(decodes));
                return;
            }
            std::shared_ptr<ISurface> mask;
            if (block.params.contains("mask")) {
                mask = surfaces->getSurface(block.params.get("mask"));
                if (!mask) {
                    if (!decodes.cancelled())
                        error(1, &block, "%s", pictureNotLoaded(decodes));
                    // No frame holds the first picture yet, so it has to be given back by hand.
                    surfaces->releaseSurface(picture.get());
                    return;
                }
            }
            frame = renderer->createLayer();
            frame->setSurface(picture);
            if (mask) {
                frame->setMaskSurface(mask);
                // A mask the frame refused is not given back by the layer: give it back here.
                if (frame->getMaskSurface() != mask)
                    surfaces->releaseSurface(mask.get());
            }
            // The anchor goes to the centre before the tag's own parameters are applied, so
            // whatever applyLayerProperties sets has the last word.
            frame->setAnchorX(frame->getWidth() / 2);
            frame->setAnchorY(frame->getHeight() / 2);
            std::map<std::string, std::string> params;
            for (const auto& [key, value] : block.params)
                params.emplace(key, value);
            applyLayerProperties(frame, params);
        }
        if (mode == "init") {
            auto animation = std::make_shared<CAnimationLayer>();
            animation->setFirstFrame(frame);
            if (block.params.contains("loop"))
                animation->setLoopCount(layerParamInt(block, "loop"));
            tagLydel(block, replay);
            display->root->setChild(id, std::make_shared<CQuorvelLayer>(renderer, surfaces, animation));
        } else {
            auto giveBack = [&] {
                if (frame) {
                    // The frame never joined an animation, so nothing else returns its pictures.
                    surfaces->releaseSurface(frame->getSurface().get());
                    if (frame->getMaskSurface())
                        surfaces->releaseSurface(frame->getMaskSurface().get());
                }
            };
            // A wrong mode loaded no frame above, so there is nothing to give back here.
            if (mode != "add" && mode != "end") {
                error(1, &block, "modeパラメータが不正です。");
                return;
            }
            auto node = display->root->findLayer(id);
            auto* animation = node ? dynamic_cast<CAnimationLayer*>(node->getBackLayer().get()) : nullptr;
            if (!animation) {
                giveBack();
                error(1, &block, "指定されたアニメーションが見つかりません。");
                return;
            }
            const int time = layerParamInt(block, "time");
            // A missing time reads as 0, and 0 or less adds no frame. The block is still recorded,
            // and a replay skips it in the same way.
            if (time > 0) {
                animation->addFrame(frame, time);
            } else {
                giveBack();
            }
        }
    }
    if (replay)
        return;
    // An init starts the list anew, the other modes extend it: init, add, add, end leaves four
    // blocks, which a load replays in that order.
    if (mode == "init")
        saveData->getLayerTags().replace(id, block);
    else
        saveData->getLayerTags().append(id, block);
}

} // namespace quorvel

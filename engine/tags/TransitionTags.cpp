// [flip] and [trans]: the back pages become the screen at once, or through a fade or a rule wipe
// while the script waits.
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "engine/Quorvel.h"
#include "engine/tags/LayerTagParams.h"
#include "render/Blit.h"
#include "render/DecodeWatch.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "render/ImageLoaders.h"
#include "stage/Stage.h"

#include <algorithm>

namespace quorvel {

void CQuorvel::tagFlip(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    if (debugSkipTarget == 0)
        flipScreen();
}

void CQuorvel::tagTrans(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    if (debugSkipTarget != 0)
        return;
    const std::string type = block.params.get("type");
    const int time = std::max(0, layerParamInt(block, "time"));
    if (type == "0") {
        flipScreen();
        setStatus(STATUS_WAIT);
        // The wait ends with the first frame after this one: the cut shows for one frame.
        caret.deadline = now != 0 ? now : 1;
        return;
    }
    if (type == "1") {
        display->transitionKind = CStage::TRANSITION_FADE;
        std::shared_ptr<ILayer> layer = display->transitionLayer;
        auto tween = new TTween<float>([layer](float alpha) { layer->setAlpha(alpha); }, 0.0f, 1.0f, time);
        tween->setFinishedCallback([this] { onTransitionFinished(); });
        layer->setAlpha(0);
        transitionTween = registerTween(tween);
    } else if (type == "2") {
        auto renderer = display->getRenderer();
        // The rule of the last wipe is decoded again only when its name or its file changed.
        CStage::SDecodedRule& decoded = display->decodedRule;
        const std::string ruleName = block.params.get("rule");
        SNativeFileStamp stamp = decoded.name == ruleName && decoded.picture ? decoded.stamp : SNativeFileStamp {};
        auto rule = renderer->createSurface();
        bool unchanged = false;
        const CDecodeWatch::CCancelCheck decodes;
        if (display->imageLoaders->loadFileUnlessUnchanged(rule, ruleName, stamp, unchanged)) {
            decoded = {};
            // Not the rule picture's fault when the end of the program cut its decode short.
            if (!decodes.cancelled())
                error(1, &block, "エクスターナルトランジション用のルール画像が読み込めません。");
            return;
        }
        if (unchanged)
            rule = decoded.picture;
        else
            decoded = { ruleName, stamp, rule };
        if (rule->getFormat() != ISurface::FORMAT_GRAY8) {
            error(1, &block, "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。");
            return;
        }
        const int width = display->getWidth();
        const int height = display->getHeight();
        if (rule->getWidth() == width && rule->getHeight() == height) {
            display->ruleSurface = rule;
        } else {
            // A smaller rule repeats over a game-size grey surface, made here the first time, so
            // it tiles from the first wipe instead of drawing onto nothing.
            std::shared_ptr<ISurface> target = display->ruleSurface;
            if (!target || target->getWidth() != width || target->getHeight() != height
                || target->getFormat() != ISurface::FORMAT_GRAY8) {
                target = renderer->createSurface();
                if (target->create(width, height, ISurface::FORMAT_GRAY8, 0)) {
                    error(1, &block, "エクスターナルトランジション用のルール画像が読み込めません。");
                    return;
                }
                display->ruleSurface = target;
            }
            target->beginCpuAccess();
            blitTile(*target, *rule);
            display->ruleChanged();
        }
        // Bounded so that the step range cannot overflow.
        const int vague = std::clamp(layerParamInt(block, "vague"), 0, 65535);
        display->transitionKind = CStage::TRANSITION_RULE;
        display->transitionVague = vague;
        display->setTransitionStep(-vague);
        auto tween = new TTween<int>([display](int step) { display->setTransitionStep(step); }, -vague, 255 + vague, time);
        tween->setFinishedCallback([this] { onTransitionFinished(); });
        transitionTween = registerTween(tween);
    } else {
        return;
    }
    saveData->changeReachesScreen({ CShownScreen::CChange::TRANSITION_STARTED });
    const std::string input = block.params.get("input");
    if (input == "0")
        setStatus(STATUS_WAIT);
    else if (input == "2")
        setStatus(isSkipping() ? STATUS_TRANSITION : STATUS_WAIT);
    else
        setStatus(STATUS_TRANSITION);
}

} // namespace quorvel

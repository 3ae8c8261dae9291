// Scenes of what the stage draws and clears from frame to frame, run on a real CStage over
// whichever renderer it is given, with layers made by that renderer as the layer tags make them.
// The CPU renderer's results are the reference; the GL tests run the same scenes and compare.
#pragma once

#include "core/DynamicVariables.h"
#include "display/QuorvelLayer.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/IGraphicsRenderer.h"
#include "render/Surface.h"
#include "stage/Stage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class CSceneStage {
public:
    static constexpr int W = 32;
    static constexpr int H = 16;

    explicit CSceneStage(std::shared_ptr<IGraphicsRenderer> renderer_)
        : renderer(std::move(renderer_))
    {
        CDynamicVariables::releaseInstance();
        CDynamicVariables::getInstance()->set("ini.Width", W);
        CDynamicVariables::getInstance()->set("ini.Height", H);
        CStage::Services services;
        services.makeRenderer = [this](void*, bool) { return renderer; };
        stage = std::make_unique<CStage>(nullptr, services);
    }
    ~CSceneStage()
    {
        stage.reset();
        CDynamicVariables::releaseInstance();
    }
    // The CPU renderer on a W x H client area that shows nowhere.
    static std::shared_ptr<CGdiRenderer> cpuRenderer()
    {
        auto renderer = std::make_shared<CGdiRenderer>([](void*) { return std::make_unique<CMemoryFramePresenter>(W, H); });
        renderer->initialize(nullptr);
        return renderer;
    }

    CSceneStage(const CSceneStage&) = delete;
    CSceneStage& operator=(const CSceneStage&) = delete;

    // A single node showing an opaque w x h picture of one colour (0xRRGGBB) at (x, y).
    std::shared_ptr<CQuorvelLayer> solid(int w, int h, uint32_t colour, float x = 0, float y = 0)
    {
        auto picture = renderer->createSurface();
        picture->create(w, h, ISurface::FORMAT_RGB32, 0);
        picture->beginCpuAccess();
        picture->fill(0xff000000u | colour);
        auto layer = renderer->createLayer();
        layer->setSurface(picture);
        auto node = std::make_shared<CQuorvelLayer>(renderer, stage->surfaceManager, layer);
        node->setLeft(x);
        node->setTop(y);
        return node;
    }

    void frame()
    {
        stage->update();
        stage->draw();
    }

    // The colour (0xRRGGBB) the last frame shows at (x, y), read as a screenshot reads it.
    uint32_t pixel(int x, int y)
    {
        auto capture = std::make_shared<CSurface>();
        renderer->captureScreen(capture);
        return capture->getPixel(TPoint<int>(x, y)) & 0xffffffu;
    }

    // A red screen, turned green by a flip, whose layer is then deleted and a fade (or a rule wipe)
    // to the now empty back page run to its middle: the centre pixel of that frame. The transition
    // layer's picture still holds the red page from the first transition.
    uint32_t transitionToEmptyBackPage(int kind)
    {
        stage->root->setChild("bg", solid(W, H, 0xff0000));
        startTransition(CStage::TRANSITION_FADE);
        stage->transitionLayer->setAlpha(1.0f); // the fade's end
        frame();
        stage->flip();
        frame();

        stage->root->setChild("bg", solid(W, H, 0x00ff00));
        stage->flip();
        frame();

        stage->deleteLayer("bg", nullptr);
        startTransition(kind);
        if (kind == CStage::TRANSITION_RULE) {
            // A rule of grey 0 with a soft edge of 32 either side of step 0: half revealed.
            stage->ruleSurface->create(W, H, ISurface::FORMAT_GRAY8, 0);
            stage->ruleSurface->beginCpuAccess();
            stage->ruleSurface->clear();
            stage->transitionVague = 32;
            stage->setTransitionStep(0);
        } else {
            stage->transitionLayer->setAlpha(0.5f);
        }
        frame();
        return pixel(W / 2, H / 2);
    }

    // A group composed through its own surface over a grey background shows a blue child; then
    // the child is deleted (or hidden) and the pages flipped. The pixel where the child was.
    uint32_t groupAfterItsChildLeft(bool hide, bool clipped)
    {
        stage->root->setChild("0", solid(W, H, 0x202020));
        auto group = std::make_shared<CQuorvelLayer>(renderer, stage->surfaceManager);
        group->setIntermediateRender(true);
        if (clipped)
            group->setClip(TRect<float>(0, 0, W, H));
        stage->root->setChild("g", group);
        stage->root->setChild("g.c", solid(8, 8, 0x0000ff, 4, 4));
        stage->flip();
        frame();
        if (hide)
            stage->setLayerVisible("g.c", false);
        else
            stage->deleteLayer("g.c", nullptr);
        stage->flip();
        frame();
        return pixel(6, 6);
    }

    // A white square moves from the left to the right over nothing else (backgroundAlpha 0), or
    // over a red background of that opacity: the pixel it covered before.
    uint32_t trailOfAMovedLayer(float backgroundAlpha = 0)
    {
        if (backgroundAlpha > 0) {
            auto background = solid(W, H, 0xff0000);
            background->setAlpha(backgroundAlpha);
            stage->root->setChild("0", background);
        }
        auto sprite = solid(4, 4, 0xffffff, 2, 6);
        stage->root->setChild("s", sprite);
        stage->flip();
        // Past the frames that clear the screen whatever it shows.
        for (int i = 0; i < 3; ++i)
            frame();
        sprite->setLeft(20);
        frame();
        return pixel(3, 7);
    }

    // An 8 x 8 colour picture as the colour-layer tag makes it, over a background (0xRRGGBB): with
    // alpha, colour is 0xAARRGGBB; without, colour is 0xRRGGBB and the layer shows at opacity (0 to
    // 255). The pixel in the picture's middle.
    uint32_t colourOver(uint32_t background, uint32_t colour, bool withAlpha, int opacity = 255)
    {
        stage->root->setChild("0", solid(W, H, background));
        auto picture = renderer->createSurface();
        picture->create(8, 8, withAlpha ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32, 0);
        picture->beginCpuAccess();
        picture->fill(withAlpha ? colour : 0xff000000u | colour);
        picture->extendEdges();
        auto layer = renderer->createLayer();
        layer->setSurface(picture);
        auto node = std::make_shared<CQuorvelLayer>(renderer, stage->surfaceManager, layer);
        node->setLeft(4);
        node->setTop(4);
        node->setAlpha(float(opacity) / 255.0f);
        stage->root->setChild("c", node);
        stage->flip();
        frame();
        return pixel(8, 8);
    }

    std::shared_ptr<IGraphicsRenderer> renderer;
    std::unique_ptr<CStage> stage;

private:
    // As the transition tag starts one: a fade from nothing, a wipe with the layer fully opaque.
    void startTransition(int kind)
    {
        stage->transitionKind = kind;
        stage->transitionLayer->setAlpha(kind == CStage::TRANSITION_FADE ? 0.0f : 1.0f);
    }
};

} // namespace quorvel

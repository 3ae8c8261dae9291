// An engine on the real stage, wired as the program wires it with the CPU renderer: the stage stands
// behind the engine's stage seam, the renderer presents into a window in memory, and the message
// layers are real text layers. Glyphs are boxes unless the game's font chain is asked for. Input,
// sound, the platform and the save store stay fakes; the game folder is the current one.
#pragma once

#include "core/DynamicVariables.h"
#include "display/TweenRegistry.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "stage/GameMessageLayers.h"
#include "stage/Stage.h"
#include "tests/support/BoxGlyphFont.h"
#include "tests/support/EngineFixture.h"
#include "text/FontRenderer.h"
#include "text/LinkableTextLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CStageFixture : public CEngineFixture {
public:
    enum class FONTS { BOXES, GAME };

    // The window is the game's size unless a size of its own is given, which the stage fits the
    // game area into.
    explicit CStageFixture(int width = 640, int height = 480, FONTS fonts = FONTS::BOXES, int windowWidth = 0,
                           int windowHeight = 0)
    {
        if (windowWidth <= 0 || windowHeight <= 0) {
            windowWidth = width;
            windowHeight = height;
        }
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        settings->set("ini.Width", width);
        settings->set("ini.Height", height);
        settings->set("ini.ForceSoftwareRender", true);
        CStage::Services services;
        services.makeRenderer = [this, windowWidth, windowHeight](void*, bool) -> std::shared_ptr<IGraphicsRenderer> {
            auto cpu = std::make_shared<CGdiRenderer>([this, windowWidth, windowHeight](void*) {
                auto window = std::make_unique<CMemoryFramePresenter>(windowWidth, windowHeight);
                presenter = window.get();
                return window;
            });
            if (cpu->initialize(nullptr))
                return nullptr;
            renderer = cpu;
            return cpu;
        };
        if (fonts == FONTS::GAME) {
            services.makeMessageLayer = gameMessageLayerMaker();
        } else {
            services.makeMessageLayer = [this](CStage& owner) -> std::shared_ptr<CLayer> {
                if (!fontRenderer) {
                    auto boxes = std::vector<std::shared_ptr<CFont>> { std::make_shared<CBoxGlyphFont>() };
                    fontRenderer = std::make_shared<CFontRenderer>(boxes, owner.getRenderer());
                }
                return makeTextLayer ? makeTextLayer(fontRenderer, owner.getRenderer())
                                     : std::make_shared<CLinkableTextLayer>(fontRenderer, owner.getRenderer());
            };
        }
        stageServices = services;
        stage = std::make_shared<CStage>(nullptr, services);
    }
    ~CStageFixture()
    {
        engine.reset();
        stage.reset();
        clearTweens();
    }
    CStageFixture(const CStageFixture&) = delete;
    CStageFixture& operator=(const CStageFixture&) = delete;

    // Throws the engine and the stage away and makes a new stage, as a fresh start of the program
    // would find it; the game folder and the fakes stay.
    void remakeStage()
    {
        engine.reset();
        stage.reset();
        clearTweens();
        fontRenderer.reset();
        renderer.reset();
        presenter = nullptr;
        stage = std::make_shared<CStage>(nullptr, stageServices);
    }

    // Makes the engine on the stage and boots it; true when the boot script is missing.
    bool boot(bool makeOnly = false)
    {
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        engine = std::make_unique<CQuorvel>(std::move(services));
        return makeOnly ? false : engine->reset(false);
    }

    // One frame as the main window runs it: the engine's update, then drawing. A click is decided
    // in that frame only; other input stays as the test set it.
    void frame(uint32_t time, bool click = false)
    {
        if (click)
            fakes.input->decided.insert(1);
        engine->update(time);
        stage->draw();
        if (click)
            fakes.input->decided.erase(1);
    }
    // Frames every 16 ms from the time after from up to until, as the program paces them.
    void framesUntil(uint32_t from, uint32_t until)
    {
        for (uint32_t time = from + 16; time <= until; time += 16)
            frame(time);
    }

    // A pixel of the frame drawn last, as 0x00RRGGBB.
    unsigned pixel(int x, int y) { return renderer->getPixel({ x, y }) & 0xFFFFFF; }
    CTextLayer* textLayer() { return dynamic_cast<CTextLayer*>(stage->currentMessageLayer.get()); }

    // Set before the first message layer is made to give the stage another kind of text layer.
    std::function<std::shared_ptr<CTextLayer>(std::shared_ptr<CFontRenderer>, std::shared_ptr<IGraphicsRenderer>)>
        makeTextLayer;
    std::shared_ptr<CGdiRenderer> renderer;
    CMemoryFramePresenter* presenter = nullptr;
    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<CStage> stage;

private:
    CStage::Services stageServices;
};

} // namespace quorvel

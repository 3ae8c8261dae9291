// An engine on a real stage: the stage of the display tree on the fake renderer stands behind the
// engine's stage seam, so the layer tags act on real layers, pictures and tweens. Pictures are
// written into the fixture's game folder.
#pragma once

#include "core/DynamicVariables.h"
#include "display/Stage.h"
#include "display/TweenRegistry.h"
#include "engine/EngineStage.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/PngWriter.h"

#include <memory>
#include <string>

namespace quorvel {

// The seam's answers that these tests need come from the real stage; the rest are inert.
class CDisplayEngineStage : public CStage {
public:
    CDisplayEngineStage(Services services) : CStage(nullptr, std::move(services)) { }

    void resetLayers() override { }
    void update() override { CStage::update(); }
    void updateTweens(uint32_t now) override { quorvel::updateTweens(now); }
    bool hasLayer(const std::string& path) override { return root->findLayer(path) != nullptr; }
    void setLayerVisible(const std::string&, bool) override { }
    float getLayerAlpha(const std::string&) override { return 1; }
    void setLayerAlpha(const std::string&, float) override { }
    float getLayerRestoreAlpha(const std::string&) override { return 1; }
    void finishLayerTweens(const std::string&) override { }
    void tweenLayerAlpha(const std::string&, float, float, uint32_t) override { }
    void attachGlyph(const std::string&, TPoint<int>) override { }
    void detachGlyph(const std::string&) override { }
    void setDragSuspended(bool) override { }
    void setLinksEnabled(bool) override { }
    void startWindowTweens(const std::string&, bool) override { }
    bool areTextTweensDone() override { return true; }
    bool areClearTweensDone() override { return true; }
    void finishTextTweens() override { }
    bool enterBacklog(const std::string&) override { return false; }
    bool scrollBacklog(bool, bool) override { return true; }
    void leaveBacklog() override { }
    void setAvoidScreen(const std::string&) override { }
    bool isTransitionRunning() override { return transitionKind != TRANSITION_NONE; }
    void flip() override { CStage::flip(); }
    void finishTween(uint32_t tweenId) override { quorvel::finishTween(tweenId); }
    void closeVideo() override { }
    bool isVideoOpen() override { return false; }
    bool isLayerVideoPlaying(const std::string&) override { return false; }
    bool isSoftwareRenderer() override { return true; }
    int getFeatureLevel() override { return 0; }
    void resizeBuffers() override { }
};

class CDisplayStageFixture : public CEngineFixture {
public:
    CDisplayStageFixture(int width = 64, int height = 32)
    {
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        settings->set("ini.Width", width);
        settings->set("ini.Height", height);
        renderer = std::make_shared<CFakeRenderer>(width, height);
        CStage::Services services;
        services.makeRenderer = [this](void*, bool) { return renderer; };
        display = std::make_shared<CDisplayEngineStage>(services);
    }
    ~CDisplayStageFixture()
    {
        engine.reset();
        display.reset();
        clearTweens();
    }

    // Boots an engine whose stage is the real one, with main.vsc holding script.
    void bootWith(const std::string& script)
    {
        write("main.vsc", script);
        CQuorvel::CServices services = fakes.services();
        services.stage = display;
        engine = std::make_unique<CQuorvel>(services);
        engine->reset(false);
    }

    // Runs one frame at time: tweens, display, then the script.
    void frame(uint32_t time)
    {
        engine->update(time);
        display->draw();
    }

    // A w x h picture of one RGBA colour (or one grey value when grey is set).
    void writePicture(const std::string& name, int w, int h, uint32_t rgba, bool grey = false)
    {
        CPngWriter::Image image;
        image.width = w;
        image.height = h;
        image.colorType = grey ? 0 : 6;
        for (int i = 0; i < w * h; ++i) {
            if (grey) {
                image.rows.push_back(static_cast<uint8_t>(rgba));
            } else {
                for (int shift : { 24, 16, 8, 0 })
                    image.rows.push_back(static_cast<uint8_t>(rgba >> shift));
            }
        }
        write(name, CPngWriter::encode(image));
    }

    std::shared_ptr<CQuorvelLayer> layer(const std::string& path)
    {
        return std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(path));
    }
    const CLayerTagHistory& history() { return fakes.saveStore->history; }

    std::shared_ptr<CFakeRenderer> renderer;
    std::shared_ptr<CDisplayEngineStage> display;
};

} // namespace quorvel

// An engine on fakes whose current message layer is a real text layer on a real stage: glyphs are
// boxes (ASCII half the size wide, other characters the size), so a 200 x 40 page of 20-pixel
// characters holds two lines of ten.
#pragma once

#include "core/DynamicVariables.h"
#include "display/Stage.h"
#include "display/TweenRegistry.h"
#include "render/Surface.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeRenderer.h"
#include "text/Font.h"
#include "text/FontRenderer.h"
#include "text/TextLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CBoxGlyphFont : public CFont {
public:
    bool open(const char*, int, uint8_t size_, bool, bool) override
    {
        size = size_;
        pixels.assign(static_cast<size_t>(size) * size, 0xFF);
        return false;
    }
    bool getGlyph(uint32_t code, CGlyph& out) override
    {
        out = CGlyph();
        out.advance = code < 0x80 ? size / 2 : size;
        out.bits = pixels.data();
        out.width = out.advance;
        out.height = size;
        out.pitch = size;
        return false;
    }
    std::vector<uint8_t> pixels;
};

// Reports a full page for every text, as a layer does whose page is too small for any unit.
class CAlwaysFullLayer : public CTextLayer {
public:
    using CTextLayer::CTextLayer;
    int addText(const char* text, const char** rest) override
    {
        if (rest)
            *rest = text;
        return ADD_PAGE_FULL;
    }
};

// The style scripts give the page: two lines of ten 20-pixel characters.
inline const char PAGE_STYLE[] = "[fontdefault size=20 rubysize=0 width=200 height=40]\n[fontinit]\n";

class CTextStageFixture : public CEngineFixture {
public:
    CTextStageFixture()
    {
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        settings->set("ini.Width", 640);
        settings->set("ini.Height", 480);
        renderer = std::make_shared<CFakeRenderer>(640, 480);
        auto fonts = std::vector<std::shared_ptr<CFont>> { std::make_shared<CBoxGlyphFont>() };
        fontRenderer = std::make_shared<CFontRenderer>(fonts, [] { return std::make_shared<CSurface>(); });
        CStage::Services services;
        services.makeRenderer = [this](void*, bool) { return renderer; };
        services.makeMessageLayer = [this](CStage&) -> std::shared_ptr<CLayer> {
            if (alwaysFull)
                return std::make_shared<CAlwaysFullLayer>(fontRenderer, renderer);
            return std::make_shared<CTextLayer>(fontRenderer, renderer);
        };
        stage = std::make_unique<CStage>(nullptr, services);
    }
    ~CTextStageFixture()
    {
        engine.reset();
        stage.reset();
        clearTweens();
    }
    CTextStageFixture(const CTextStageFixture&) = delete;
    CTextStageFixture& operator=(const CTextStageFixture&) = delete;

    // Boots main.vsc on the stage; nothing runs until the first frame.
    void start(const std::string& script)
    {
        write("main.vsc", script);
        ASSERT_FALSE(boot());
        engine->displayStage = stage.get();
        stage->selectMessageLayer("", 1);
    }
    void frame(uint32_t time, bool click = false)
    {
        fakes.input->decided.clear();
        if (click)
            fakes.input->decided.insert(1);
        engine->update(time);
    }
    // Runs a tag as the script would.
    void run(const char* name, CParamMap params = {})
    {
        engine->executeTag(CScriptBlock(CInternedText(name), std::move(params), 1), false);
    }
    CTextLayer& layer() { return *static_cast<CTextLayer*>(stage->currentMessageLayer.get()); }
    // The page's text, lines separated by "|".
    std::string pageText()
    {
        std::string text;
        for (const auto& line : layer().getLines()) {
            if (!text.empty())
                text += '|';
            for (const auto& block : line->blocks)
                text += block->text;
        }
        return text;
    }
    // The data of the print blocks recorded so far, emptied.
    std::vector<std::string> takeRecordedPrints()
    {
        std::vector<std::string> texts;
        for (const CScriptBlock& block : fakes.saveStore->layerTags)
            if (block.name == "print")
                texts.push_back(block.params.get("data"));
        fakes.saveStore->layerTags.clear();
        return texts;
    }

    bool alwaysFull = false;
    std::shared_ptr<CFakeRenderer> renderer;
    std::shared_ptr<CFontRenderer> fontRenderer;
    std::unique_ptr<CStage> stage;
};

} // namespace quorvel

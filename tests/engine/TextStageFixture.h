// An engine on the real stage whose current message layer is a real text layer: glyphs are boxes
// (ASCII half the size wide, other characters the size), so a 200 x 40 page of 20-pixel characters
// holds two lines of ten.
#pragma once

#include "tests/support/StageFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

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

class CTextStageFixture : public CStageFixture {
public:
    CTextStageFixture()
    {
        makeTextLayer = [this](std::shared_ptr<CFontRenderer> fonts,
                               std::shared_ptr<IGraphicsRenderer> graphics) -> std::shared_ptr<CTextLayer> {
            if (alwaysFull)
                return std::make_shared<CAlwaysFullLayer>(fonts, graphics);
            return std::make_shared<CLinkableTextLayer>(fonts, graphics);
        };
    }

    // Boots main.vsc on the stage; nothing runs until the first frame.
    void start(const std::string& script)
    {
        write("main.vsc", script);
        ASSERT_FALSE(boot());
    }
    // The services of an engine on this stage with the engine's own save data.
    CQuorvel::CServices realSaveServices()
    {
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        services.makeSaveStore = nullptr;
        return services;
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
};

} // namespace quorvel

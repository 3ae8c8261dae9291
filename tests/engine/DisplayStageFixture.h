// An engine on the real stage with the CPU renderer, on a small screen: the layer tags act on real
// layers, pictures and tweens. Pictures are written into the fixture's game folder.
#pragma once

#include "tests/support/PngWriter.h"
#include "tests/support/StageFixture.h"

#include <memory>
#include <string>

namespace quorvel {

class CDisplayStageFixture : public CStageFixture {
public:
    CDisplayStageFixture(int width = 64, int height = 32, int windowWidth = 0, int windowHeight = 0)
        : CStageFixture(width, height, FONTS::BOXES, windowWidth, windowHeight)
    {
    }

    // Boots an engine whose stage is the real one, with main.vsc holding script.
    void bootWith(const std::string& script)
    {
        write("main.vsc", script);
        boot();
    }

    // A w x h picture of one RGBA colour (or one grey value when grey is set).
    void writePicture(const std::string& name, int w, int h, uint32_t rgba, bool grey = false)
    {
        write(name, CPngWriter::solid(w, h, rgba, grey));
    }

    std::shared_ptr<CQuorvelLayer> layer(const std::string& path)
    {
        return std::dynamic_pointer_cast<CQuorvelLayer>(stage->root->findLayer(path));
    }
    const CLayerTagHistory& history() { return fakes.saveStore->history; }
};

} // namespace quorvel

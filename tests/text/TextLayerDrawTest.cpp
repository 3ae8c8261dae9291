// A ruby line in the default face, drawn on the CPU: what a player sees of a message window. The
// frame is written as a PNG file when QUORVEL_FRAMES_DIR names a folder.
#include "text/TextLayer.h"

#include "core/Charset.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"
#include "tests/text/FontFixtures.h"
#include "text/FontRenderer.h"
#include "text/SystemFont.h"

#include <cstdio>

namespace quorvel {
namespace {

class TextLayerDrawTest : public FontTestBase { };

TEST_F(TextLayerDrawTest, ARubyLineInTheDefaultFaceLandsInsideItsArea)
{
    const int savedCharset = currentCharset;
    currentCharset = CHARSET_UTF_8;
    auto renderer = std::make_shared<CFakeRenderer>(320, 120);
    // An opaque colour that the scan below takes as background. Text pixels count as lit when
    // their low 24 bits differ from it.
    renderer->screen->fill(0xff202040);
    auto fonts = std::vector<std::shared_ptr<CFont>> { std::make_shared<CSystemFont>() };
    auto fontRenderer = std::make_shared<CFontRenderer>(fonts, std::static_pointer_cast<IGraphicsRenderer>(renderer));
    {
        auto layer = std::make_shared<CTextLayer>(fontRenderer, renderer);
        layer->property.left = 20;
        layer->property.top = 20;
        layer->property.width = 280;
        layer->property.height = 80;
        layer->property.size = 24;
        layer->property.rubysize = 10;
        layer->addText("Hello, ");
        ASSERT_GE(layer->addBlock("漢字", "かんじ"), 0);
        layer->addText("です。");
        // The layer is updated with the same matrix and alpha before it is rendered.
        layer->update(CMatrix2D(), 1.0f);
        layer->render(CMatrix2D(), 1.0f);

        // The bounding box of the lit pixels: inside the text area, below the ruby row's top.
        int minX = 320, minY = 120, maxX = -1, maxY = -1;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 320; ++x) {
                if ((renderer->screen->getPixel({ x, y }) & 0xffffff) != 0x202040) {
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
            }
        }
        ASSERT_GE(maxX, 0) << "something was drawn";
        EXPECT_GE(minX, 20);
        EXPECT_GE(minY, 20);
        // Left edge 20 plus width 280.
        EXPECT_LE(maxX, 300);
        // 20 + 10 + 24 = 54, with 2 pixels of tolerance.
        EXPECT_LE(maxY, 20 + 10 + 24 + 2) << "one line: the ruby row and the base row";
        EXPECT_GT(maxX - minX, 150) << "the whole line is there";
        // The base row starts at 30, so a lit pixel above that can only belong to the ruby row.
        EXPECT_LT(minY, 20 + 10) << "the ruby row is drawn";

        if (const char* folder = std::getenv("QUORVEL_FRAMES_DIR")) {
            CPng png;
            CPng::OutputBuffer buffer;
            buffer.data = new uint8_t[4096];
            buffer.capacity = 4096;
            // save returns false on success. Failing to write the picture does not fail the test,
            // since the frame is only there to look at.
            if (!png.save(renderer->screen, buffer, -1)) {
                if (FILE* out = std::fopen((std::string(folder) + "/ruby_line.png").c_str(), "wb")) {
                    std::fwrite(buffer.data, 1, buffer.size, out);
                    std::fclose(out);
                }
            }
            // Outside both conditions, so the buffer is freed even when encoding or opening the
            // file fails.
            delete[] buffer.data;
        }
    }
    currentCharset = savedCharset;
}

} // namespace
} // namespace quorvel

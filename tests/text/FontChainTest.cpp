// The three fonts of a message layer's chain together: which one serves a face, and a glyph of a
// real font drawn into the atlas.
#include "core/Charset.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/PngWriter.h"
#include "tests/support/RftWriter.h"
#include "tests/text/FontFixtures.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/RenderedFont.h"
#include "text/SystemFont.h"
#include "text/TextLayer.h"

#include <filesystem>
#include <ostream>

namespace quorvel {
namespace {

class FontChainTest : public FontTestBase {
protected:
    void SetUp() override
    {
        FontTestBase::SetUp();
        previousCharset = currentCharset;
        currentCharset = CHARSET_SHIFT_JIS;
        loaders->addLoader(std::make_shared<CPng>());
    }
    void TearDown() override
    {
        currentCharset = previousCharset;
        FontTestBase::TearDown();
    }
    // A layer's chain as the stage builds it: FreeType file, pre-rendered file, installed family.
    std::unique_ptr<CFontRenderer> makeRenderer()
    {
        chain = {std::make_shared<CFreeTypeFont>(files), std::make_shared<CRenderedFont>(loaders, files),
                 std::make_shared<CSystemFont>()};
        return std::make_unique<CFontRenderer>(chain, [] { return std::make_shared<CSurface>(); });
    }

    std::shared_ptr<CImageLoaders> loaders = std::make_shared<CImageLoaders>(files);
    std::vector<std::shared_ptr<CFont>> chain;
    int previousCharset = 0;
};

TEST_F(FontChainTest, FontFileThenPreRenderedFileThenInstalledFamily)
{
    // "QuorvelTest" is a font file of the game, a pre-rendered file at 20 px and an installed family.
    folder.enter();
    folder.write("QuorvelTest", readWholeFile(testFontPath("QuorvelTest")));
    CPngWriter::Image picture;
    picture.width = picture.height = 1;
    picture.colorType = 0;
    picture.rows = {255};
    folder.write("QuorvelTest_20.rft", writeRft({"rft1", false, {{'A', CPngWriter::encode(picture)}}}));

    auto renderer = makeRenderer();
    ASSERT_FALSE(renderer->selectFont("QuorvelTest", 20, false, false));
    EXPECT_EQ(renderer->currentFont, chain[0]);

    std::filesystem::remove(folder.path() / "QuorvelTest");
    CFontState::instance().reset();
    renderer = makeRenderer();
    ASSERT_FALSE(renderer->selectFont("QuorvelTest", 20, false, false));
    EXPECT_EQ(renderer->currentFont, chain[1]);
    EXPECT_EQ(renderer->renderChar('A', 0xFFFFFF, 0, 0).region.width, 1) << "the pre-rendered picture";

    std::filesystem::remove(folder.path() / "QuorvelTest_20.rft");
    CFontState::instance().reset();
    renderer = makeRenderer();
    ASSERT_FALSE(renderer->selectFont("QuorvelTest", 20, false, false));
    EXPECT_EQ(renderer->currentFont, chain[2]);
    EXPECT_EQ(renderer->renderChar('A', 0xFFFFFF, 0, 0).region.width, 8) << "the installed family's glyph";

    EXPECT_FALSE(renderer->selectFont("NoSuchFace", 20, false, false)) << "the default face stands in";
    EXPECT_EQ(renderer->currentFont, chain[2]);
    EXPECT_EQ(renderer->face, "NoSuchFace");
}

// What a laid-out character shows: how far it moves the pen, and whether it has a picture.
struct Char {
    float advance;
    bool drawn;
    bool operator==(const Char&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Char& c)
{
    return out << "{advance " << c.advance << (c.drawn ? ", drawn}" : ", not drawn}");
}

TEST_F(FontChainTest, AFaceNoFontHasIsLaidOutInTheDefaultFaceAtTheAskedSize)
{
    auto layOut = [&](const std::string& face, int size) {
        auto layer = std::make_unique<CTextLayer>(std::shared_ptr<CFontRenderer>(makeRenderer()),
                                                  std::make_shared<CFakeRenderer>(640, 480));
        layer->property.rubysize = 0;
        // A character of a font file first: that font stays open when a later face fails.
        layer->property.face = testFontPath("QuorvelTest");
        layer->property.size = 12;
        layer->addText("B");
        layer->property.face = face;
        layer->property.size = static_cast<uint32_t>(size);
        layer->addText("A\x82\xA0" "B"); // A, hiragana a, B
        std::vector<Char> chars;
        const auto& blocks = layer->getLines()[0]->blocks;
        for (size_t i = 1; i < blocks.size(); ++i)
            for (const auto& c : blocks[i]->chars)
                chars.push_back({c->advance, c->glyphLayer != nullptr});
        return chars;
    };
    for (int size : {16, 32}) {
        CFontState::instance().reset();
        const std::vector<Char> missing = layOut("NoSuchFace", size);
        EXPECT_EQ(missing.size(), 3u) << "no character is dropped, size " << size;
        const std::vector<Char> drawnInDefaultFace = layOut(CTextLayerProperty::DEFAULT_FACE, size);
        EXPECT_EQ(missing, drawnInDefaultFace) << "the default face's glyphs at size " << size;
        EXPECT_TRUE(drawnInDefaultFace.at(1).drawn);
        bool defaultFaceCached = false;
        for (const auto& [key, glyph] : CFontState::instance().charSurfaceCache) {
            EXPECT_NE(key.face, "NoSuchFace") << "glyphs are filed under the face that drew them";
            defaultFaceCached |= key.face == CTextLayerProperty::DEFAULT_FACE && key.size == static_cast<uint32_t>(size);
        }
        EXPECT_TRUE(defaultFaceCached);
    }
}

TEST_F(FontChainTest, UnderlinedGlyphOfAFontFile)
{
    auto renderer = makeRenderer();
    ASSERT_FALSE(renderer->selectFont(testFontPath("QuorvelTest").c_str(), 20, false, false));
    renderer->flags |= CFontRenderer::FLAG_UNDERLINE;
    // 'A' at 20 px: an 8 x 14 box 2 right of the pen and 2 below the cell top, advance 12;
    // the underline is row 18, one pixel thick.
    const auto glyph = renderer->renderChar('A', 0x0000FF, 0, 0);
    ASSERT_TRUE(glyph.page);
    EXPECT_EQ(glyph.offsetX, 0) << "the line starts at the pen";
    EXPECT_EQ(glyph.offsetY, 2);
    EXPECT_EQ(glyph.region.width, 12) << "and runs to the advance";
    EXPECT_EQ(glyph.region.height, 17) << "down to the line";
    EXPECT_EQ(glyph.advance, 12);
    auto pixel = [&](int x, int y) {
        return glyph.page->getPixel(TPoint<int>(static_cast<int>(glyph.region.left) + x, static_cast<int>(glyph.region.top) + y));
    };
    EXPECT_EQ(pixel(0, 16), 0xFF0000FFu) << "line row, left end";
    EXPECT_EQ(pixel(11, 16), 0xFF0000FFu) << "line row, right end";
    EXPECT_EQ(pixel(2, 0), 0xFF0000FFu) << "the glyph's first pixel";
    EXPECT_EQ(pixel(0, 0), 0x000000FFu) << "left of the glyph";
    EXPECT_EQ(pixel(5, 15), 0x000000FFu) << "between the glyph's foot and the line";
}

} // namespace
} // namespace quorvel

#include "text/TextLayer.h"

#include "core/Charset.h"
#include "display/TweenRegistry.h"
#include "render/Surface.h"
#include "tests/support/BoxGlyphFont.h"
#include "tests/support/FakeRenderer.h"
#include "text/Font.h"
#include "text/FontRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using COneBlock = CTextLayer::COneLine::COneBlock;

using CBoxFont = CBoxGlyphFont;

class TextLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCharset = currentCharset;
        currentCharset = CHARSET_SHIFT_JIS;
        renderer = std::make_shared<CFakeRenderer>(640, 480);
        auto fonts = std::vector<std::shared_ptr<CFont>> { std::make_shared<CBoxFont>() };
        fontRenderer = std::make_shared<CFontRenderer>(fonts, [] { return std::make_shared<CSurface>(); });
        layer = std::make_unique<CTextLayer>(fontRenderer, renderer);
        // A plain style: 20-pixel characters, no ruby row, so a line is 20 high.
        layer->property.size = 20;
        layer->property.rubysize = 0;
        layer->property.width = 200;
        layer->property.height = 100;
    }
    void TearDown() override
    {
        layer.reset();
        clearTweens();
        currentCharset = savedCharset;
    }

    std::vector<std::string> blockTexts(int line = 0) const
    {
        std::vector<std::string> texts;
        for (const auto& b : layer->getLines()[static_cast<size_t>(line)]->blocks)
            texts.push_back(b->text);
        return texts;
    }
    int charsOnPage() const
    {
        int count = 0;
        for (const auto& l : layer->getLines())
            count += l->charCount;
        return count;
    }

    int savedCharset = 0;
    std::shared_ptr<CFakeRenderer> renderer;
    std::shared_ptr<CFontRenderer> fontRenderer;
    std::unique_ptr<CTextLayer> layer;
};

TEST_F(TextLayerTest, TextIsCutIntoUnits)
{
    layer->property.width = 100000;
    const std::string kanji = "\x8A\xBF"; // 漢
    const struct {
        std::string text;
        std::vector<std::string> units;
        bool digitsAreWordParts;
        const char* why;
    } cases[] = {
        { "abcde, abcde", { "abcde", ",", " ", "abcde" }, false, "letters group, other bytes stand alone" },
        { "abc123", { "abc", "1", "2", "3" }, false, "digits are not letters" },
        { "1234" + kanji + "abc", { "1234", kanji, "a", "b", "c" }, true, "word parts group, letters then do not" },
        { "ab\x82", { "ab", "\x82" }, false, "a lead byte at the end stops at the end" },
        { "\xFF" "a", { "\xFF", "a" }, false, "an invalid lead byte is one byte" },
    };
    for (const auto& c : cases) {
        layer->clearPageNow();
        std::unordered_set<std::string> parts;
        if (c.digitsAreWordParts)
            for (char d = '0'; d <= '9'; ++d)
                parts.insert(std::string(1, d));
        layer->setWordParts(parts);
        layer->addText(c.text.c_str());
        EXPECT_EQ(blockTexts(), c.units) << c.why;
    }

    layer->clearPageNow();
    layer->setWordParts({});
    layer->property.size = 1; // so 1100 letters fit across
    const std::string letters(1100, 'x');
    layer->addText(letters.c_str());
    const auto units = blockTexts();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].size(), 1023u);
    EXPECT_EQ(units[1].size(), 77u);

    const int before = layer->getCharCount();
    EXPECT_EQ(layer->addText(""), before);

    currentCharset = CHARSET_UTF_8;
    CTextLayer utf8(fontRenderer, renderer);
    utf8.addText("a\xE3\x81");
    ASSERT_EQ(utf8.getLines()[0]->blocks.size(), 2u);
    EXPECT_EQ(utf8.getLines()[0]->blocks[1]->text, "\xE3\x81") << "a cut UTF-8 tail stops at the end";
}

TEST_F(TextLayerTest, RubySpreadsOverTheNarrowerRow)
{
    layer->property.rubysize = 10;
    // Base of two 20-wide characters, ruby of two 10-wide: the ruby spreads with equal gaps.
    layer->addBlock("\x8A\xBF\x8E\x9A", "\x82\xA0\x82\xA2");
    const COneBlock& narrowRuby = *layer->getLines()[0]->blocks[0];
    EXPECT_EQ(narrowRuby.width, 40);
    const float gap = (40.0f - 20.0f) / 3.0f;
    EXPECT_FLOAT_EQ(narrowRuby.rubyChars[0]->x, gap);
    EXPECT_FLOAT_EQ(narrowRuby.rubyChars[1]->x, 2 * gap + 10);
    EXPECT_EQ(narrowRuby.height, 30);
    EXPECT_EQ(narrowRuby.chars[0]->y, 10) << "base characters stand below the ruby row";

    // One base character under four ruby characters: the block is as wide as the ruby.
    layer->addBlock("\x8A\xBF", "\x82\xA0\x82\xA2\x82\xA4\x82\xA6");
    const COneBlock& wideRuby = *layer->getLines()[0]->blocks[1];
    EXPECT_EQ(wideRuby.width, 40);
    EXPECT_FLOAT_EQ(wideRuby.chars[0]->x, 10);
    EXPECT_FLOAT_EQ(wideRuby.rubyChars[3]->x, 30);
}

TEST_F(TextLayerTest, LineFeedsAndClearing)
{
    layer->newLine(true);
    layer->newLine(true);
    EXPECT_EQ(layer->getLines().size(), 1u) << "no blank line on an empty line";
    layer->newLine(false);
    layer->newLine(false);
    EXPECT_EQ(layer->getLines().size(), 3u);
    EXPECT_EQ(layer->getLines()[0]->height, 20) << "an empty line is as high as a line of text";

    CTextLayer fresh(fontRenderer, renderer);
    fresh.clearPageNow();
    EXPECT_EQ(fresh.getLines().size(), 1u);

    // An indent opened by 「 carries over to the next page as a spacer.
    layer->clearPageNow();
    layer->setIndent({ { "\x81\x75", "\x81\x76" } }, 0, false, false);
    layer->addText("\x81\x75\x82\xA0");
    EXPECT_EQ(layer->getIndentDepth(), 1);
    layer->clearPageNow();
    ASSERT_EQ(layer->getLines()[0]->blocks.size(), 1u);
    EXPECT_EQ(layer->getLines()[0]->blocks[0]->width, 20);
}

TEST_F(TextLayerTest, BreakingKeepsProhibitedCharactersOffTheEdges)
{
    const std::string wide = "\x82\xA0"; // one 20-wide character
    // Ten characters fill exactly 200: the test is <=.
    for (int i = 0; i < 10; ++i)
        layer->addText(wide.c_str());
    EXPECT_EQ(layer->getCurrentLine(), 0);
    layer->addText(wide.c_str());
    EXPECT_EQ(layer->getCurrentLine(), 1) << "one more breaks";

    // 、 on a full line hangs with hung, and pulls the previous block down without it.
    for (bool hung : { true, false }) {
        layer->clearPageNow();
        layer->property.hung = hung;
        for (int i = 0; i < 10; ++i)
            layer->addText(wide.c_str());
        layer->addText("\x81\x41");
        if (hung) {
            EXPECT_EQ(layer->getCurrentLine(), 0);
            EXPECT_EQ(layer->getLines()[0]->blocks.size(), 11u) << "hangs past the edge";
        } else {
            ASSERT_EQ(layer->getCurrentLine(), 1);
            EXPECT_EQ(layer->getLines()[0]->blocks.size(), 9u);
            EXPECT_EQ(blockTexts(1), (std::vector<std::string> { wide, "\x81\x41" })) << "pulled down together";
        }
    }

    // 「 at the end of a full line moves on with the block that did not fit.
    layer->clearPageNow();
    layer->property.hung = true;
    for (int i = 0; i < 9; ++i)
        layer->addText(wide.c_str());
    layer->addText("\x81\x75");
    layer->addText(wide.c_str());
    EXPECT_EQ(blockTexts(1), (std::vector<std::string> { "\x81\x75", wide }));
}

TEST_F(TextLayerTest, IndentsFollowTheirRange)
{
    layer->setIndent({ { "\x81\x75", "\x81\x76" } }, 1, false, false);
    layer->addText("\x82\xA0\x81\x75");
    EXPECT_EQ(layer->getIndentDepth(), 0) << "range 1: 「 in the middle of a line opens nothing";
    layer->clearPageNow();
    layer->addText("\x81\x75");
    EXPECT_EQ(layer->getIndentDepth(), 1);
    for (int i = 0; i < 12; ++i)
        layer->addText("\x82\xA0");
    ASSERT_EQ(layer->getCurrentLine(), 1);
    EXPECT_EQ(layer->getLines()[1]->blocks[0]->width, 20) << "the continuation starts after 「";
    layer->addText("\x81\x76");
    EXPECT_EQ(layer->getIndentDepth(), 0);
}

TEST_F(TextLayerTest, AlignmentAndVerticalText)
{
    layer->property.align = 3;
    layer->addText("\x82\xA0");
    layer->newLine(false);
    layer->addText("\x82\xA0\x82\xA2\x82\xA4");
    layer->finishLayout();
    EXPECT_EQ(layer->getLines()[0]->blocks[0]->x, 0) << "equalize with one block is left";
    EXPECT_EQ(layer->getLines()[1]->blocks[2]->x, 180) << "the last block ends at the width";

    layer->clearPageNow();
    layer->property.align = 1;
    layer->property.vertical = true;
    layer->addText("\x82\xA0\x82\xA2");
    layer->finishLayout();
    EXPECT_EQ(layer->getLines()[0]->blocks[0]->x, 80);
    EXPECT_EQ(layer->getLines()[0]->getRotate(), 90);
    EXPECT_EQ(layer->property.entireanchorx, 100) << "anchor centre for centred text";
}

TEST_F(TextLayerTest, NoCharacterIsLostWhenThePageFills)
{
    // Five lines fit; texts with breaks, prohibited characters and indents are added until the
    // page is full, then every character is either on the page or in the rest.
    const std::string texts[] = {
        "ab cd ef gh ij kl mn op qr st uv wx yz\x81\x41\x81\x41",
        "\x81\x75" + std::string(20, 'y') + "\x81\x76\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0"
                                              "\x82\xA0\x81\x42\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0"
                                              "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0",
    };
    for (bool hung : { true, false }) {
        for (const std::string& text : texts) {
            layer->clearPageNow();
            layer->property.hung = hung;
            layer->setIndent({ { "\x81\x75", "\x81\x76" } }, 0, false, false);
            std::string all;
            for (int i = 0; i < 4; ++i)
                all += text;
            const char* rest = nullptr;
            const int result = layer->addText(all.c_str(), &rest);
            ASSERT_EQ(result, CTextLayer::ADD_PAGE_FULL);
            const int restChars = countChars(rest, CHARSET_SHIFT_JIS);
            EXPECT_EQ(charsOnPage() + restChars, countChars(all, CHARSET_SHIFT_JIS)) << "hung " << hung;
        }
    }

    // A block taller than the page on an empty page can never fit: "too wide", not "page full".
    layer->clearPageNow();
    layer->property.height = 10;
    EXPECT_EQ(layer->addText("a"), CTextLayer::ADD_TOO_WIDE);
}

TEST_F(TextLayerTest, ASpaceAtALineBreakStartsNeitherTheNextLineNorTheNextPage)
{
    // Twenty letters fill a line of 200; the space after them does not fit.
    const std::string text = "aaaaaaaaa bbbbbbbbbb cc";
    for (float height : { 100.0f, 20.0f }) {
        layer->clearPageNow();
        layer->property.height = height;
        const char* rest = nullptr;
        const int result = layer->addText(text.c_str(), &rest);
        EXPECT_EQ(blockTexts(0), (std::vector<std::string> { "aaaaaaaaa", " ", "bbbbbbbbbb", " " })) << height;
        EXPECT_FLOAT_EQ(layer->getLastLineWidth(), height == 20.0f ? 200.0f : 20.0f) << "the space takes no room";
        if (height == 20.0f) {
            ASSERT_EQ(result, CTextLayer::ADD_PAGE_FULL);
            EXPECT_STREQ(rest, "cc") << "the next page starts with the word";
        } else {
            ASSERT_EQ(layer->getLines().size(), 2u);
            EXPECT_EQ(blockTexts(1), std::vector<std::string> { "cc" }) << "the next line starts with the word";
        }
    }
}

TEST_F(TextLayerTest, ShowPassesDelayEachCharacterByItsOrder)
{
    layer->addText("\x82\xA0\x82\xA2 \x82\xA4");
    CTextLayer::CTweenInfo fade;
    fade.param = CTextLayer::CTweenInfo::PARAM_ALPHA;
    fade.diff = -1;
    fade.time = 300;
    fade.delay = 30;
    layer->startTextTweens({ fade }, false);
    EXPECT_FALSE(layer->areTextTweensDone());
    const auto& blocks = layer->getLines()[0]->blocks;
    EXPECT_EQ(blocks[0]->chars[0]->getAlpha(), 0) << "characters start invisible";
    updateTweens(1000);
    updateTweens(1000 + 30 * 3 + 150); // the fourth character (after the space) is half way
    EXPECT_NEAR(blocks[3]->chars[0]->getAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR(blocks[0]->chars[0]->getAlpha(), 0.8f, 0.01f) << "the first character started 90 ms earlier";

    // A second pass covers only what was added since, starting again at delay 0.
    layer->addText("\x82\xA6");
    layer->startTextTweens({ fade }, true);
    updateTweens(5000);
    updateTweens(5150);
    EXPECT_NEAR(layer->getLines()[0]->blocks[4]->chars[0]->getAlpha(), 0.5f, 0.01f);
    updateTweens(9000);
    EXPECT_TRUE(layer->areTextTweensDone());
}

TEST_F(TextLayerTest, RandomDelaysArePermutationsOfTheOrder)
{
    layer->property.width = 1000;
    for (int i = 0; i < 12; ++i)
        layer->addText("\x82\xA0");
    unsigned seed = 7;
    layer->setRandomSource([&seed] { return seed = seed * 1103515245u + 12345u; });
    CTextLayer::CTweenInfo move;
    move.param = CTextLayer::CTweenInfo::PARAM_TOP;
    move.diff = 10;
    move.time = 10;
    move.delay = 100;
    move.randomdelay = true;
    layer->startTextTweens({ move }, false);
    // At tick t0 + 100 k + 10 exactly one more character has arrived: the delays are 0, 100, ...
    updateTweens(0);
    std::vector<int> arrivedAt;
    for (int k = 0; k < 12; ++k) {
        updateTweens(static_cast<unsigned>(100 * k + 10));
        int arrived = 0;
        for (const auto& b : layer->getLines()[0]->blocks)
            arrived += b->chars[0]->getTop() == b->chars[0]->y ? 1 : 0;
        arrivedAt.push_back(arrived);
    }
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(arrivedAt[static_cast<size_t>(k)], k + 1);
}

TEST_F(TextLayerTest, ClonesAreIndependentAndLayersDieMidTween)
{
    layer->addText("\x82\xA0\x82\xA2");
    std::unique_ptr<CTextLayer> copy(dynamic_cast<CTextLayer*>(layer->clone(true)));
    copy->addText("\x82\xA4");
    EXPECT_EQ(layer->getLines()[0]->blocks.size(), 2u);
    EXPECT_EQ(copy->getLines()[0]->blocks.size(), 3u);

    CTextLayer::CTweenInfo slide;
    slide.param = CTextLayer::CTweenInfo::PARAM_LEFT;
    slide.diff = 50;
    slide.time = 1000;
    copy->startTextTweens({ slide }, false);
    copy->clearPage({ slide });
    copy.reset(); // its tweens end before its characters go
    updateTweens(100);
    updateTweens(2000);
}

// The transform of every line, block and character of the page, in page order.
std::vector<float> pageTransforms(const CTextLayer& layer)
{
    std::vector<float> values;
    auto add = [&](const IDisplayObject& o) {
        for (float v : { o.getLeft(), o.getTop(), o.getAnchorX(), o.getAnchorY(), o.getAlpha(), o.getXScale(),
                         o.getYScale(), o.getRotate() })
            values.push_back(v);
    };
    for (const auto& l : layer.getLines()) {
        add(*l);
        for (const auto& b : l->blocks) {
            add(*b);
            for (const auto& c : b->chars)
                add(*c);
        }
    }
    return values;
}

// A style change places the text before it, and the next frame the text after it; each layout sets
// only what changed since the last one. Whatever was left alone must stand where a pass over the
// whole page puts it: a copy of the page laid out again in full (the reset of its tweens) must not
// differ in any transform.
TEST_F(TextLayerTest, APageLaidOutPieceByPieceStandsWhereAWholePassPutsIt)
{
    const char* const A = "\x82\xA0";
    const char* const STOP = "\x81\x42"; // a full stop, which may not begin a line
    CTextLayer::CTweenInfo drop;
    drop.param = CTextLayer::CTweenInfo::PARAM_TOP;
    drop.diff = -8;
    drop.time = 100;
    drop.yoyo = 1; // it ends away from the character's place
    auto write = [&](int count) {
        for (int i = 0; i < count; ++i)
            layer->addText(A);
    };
    struct Case {
        const char* name;
        std::function<void(CTextLayer&)> change; // the style change between the pieces
        std::function<void()> between; // what happens to the page before a piece is written
    };
    const Case cases[] = {
        { "colour changes around the text's own anchor point", [](CTextLayer& l) { l.property.color ^= 0xFF; }, nullptr },
        { "a fixed anchor point", [](CTextLayer& l) {
             l.property.anchorcenter = false;
             l.property.entireanchorx = 30;
         }, nullptr },
        { "the text area moves", [](CTextLayer& l) {
             l.property.anchorcenter = false;
             l.property.left += 3;
             // Down past 512, where a line's offset from the top rounds otherwise, and back.
             l.property.top = l.property.top == 0 ? 500.1f : 0;
         }, nullptr },
        { "the alignment changes in the middle of a line", [](CTextLayer& l) { l.property.align = (l.property.align + 1) % 4; },
          nullptr },
        { "a full stop pulls the character before it onto the next line",
          [](CTextLayer& l) {
              l.property.hung = false;
              l.property.align = 1;
          },
          [&] {
              while (layer->getLastLineWidth() < layer->property.width && layer->addText(A) >= 0) { }
              layer->addText(STOP);
          } },

        { "a line feed after a change of alignment", [](CTextLayer& l) { l.property.align = (l.property.align + 1) % 4; },
          [&] { layer->newLine(false); } },
        { "characters still dropping into place",
          [](CTextLayer&) { },
          [&] {
              layer->startTextTweens({ drop }, true);
              updateTweens(1000);
              updateTweens(1030);
          } },
        { "characters a finished tween left away from their place",
          [](CTextLayer&) { },
          [&] {
              layer->startTextTweens({ drop }, true);
              updateTweens(1000);
              updateTweens(2000);
              updateTweens(3000);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer->clearPageNow();
        layer->property = CTextLayer::CProperty();
        layer->property.size = 20;
        layer->property.rubysize = 0;
        layer->property.width = 200;
        layer->property.height = 100;
        for (int piece = 0; piece < 8; ++piece) {
            if (c.between)
                c.between();
            write(piece % 3 + 2);
            layer->settleLayout();
            c.change(*layer);
            std::unique_ptr<CTextLayer> whole(dynamic_cast<CTextLayer*>(layer->clone(true)));
            whole->resetTextTweens();
            ASSERT_EQ(pageTransforms(*layer), pageTransforms(*whole)) << "after piece " << piece;
        }
        layer->finishTextTweens();
    }
}

// A page of text that is the first layer drawn into a fresh off-screen target (a transition's page,
// or a screenshot, with no picture behind the text): the target is cleared and every glyph blends over
// it. None is copied in as the first layer, which would bring the text's colour that the empty pixels
// of its glyph carry into the opaque target, a filled box; none is left out.
TEST_F(TextLayerTest, TextDrawnFirstIntoAFreshTargetBlendsOntoTheClearedTarget)
{
    // The box font with the left half of every glyph empty.
    struct CHalfBoxFont : CBoxFont {
        bool open(const char* face, int gdiCharset, uint8_t size_, bool bold, bool italic) override
        {
            CBoxFont::open(face, gdiCharset, size_, bold, italic);
            for (size_t row = 0; row < size_; ++row)
                std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * size_), size_ / 2, uint8_t(0));
            return false;
        }
    };
    auto fonts = std::vector<std::shared_ptr<CFont>> { std::make_shared<CHalfBoxFont>() };
    auto halfRenderer = std::make_shared<CFontRenderer>(fonts, [] { return std::make_shared<CSurface>(); });
    CTextLayer page(halfRenderer, renderer);
    page.property.size = 20;
    page.property.rubysize = 0;
    page.property.width = 200;
    page.property.height = 100;
    // A colour of its own: glyphs are cached by face, size, colour and code, not by the font that drew them.
    page.property.color = 0x80FF40;
    ASSERT_GE(page.addText("\x82\xA0\x82\xA2"), 0); // two characters 20 pixels wide
    page.update(CMatrix2D(), 1.0f);

    CSurface target; // the last transition's page
    ASSERT_FALSE(target.create(64, 32, ISurface::FORMAT_RGB32, ISurface::FLAG_RENDER_TARGET));
    target.fill(0xFF808080);
    renderer->setRenderTarget(&target);
    renderer->setClearPending(1);
    page.render(CMatrix2D(), 1.0f);
    renderer->setRenderTarget(nullptr);

    EXPECT_EQ(renderer->getClearPending(), 0) << "the page took the target's first place";
    int lit = 0, other = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t colour = target.getPixel(TPoint<int>(x, y)) & 0xFFFFFF;
            lit += colour == 0x80FF40;
            other += colour != 0x80FF40 && colour != 0;
        }
    }
    EXPECT_EQ(lit, 2 * 10 * 20) << "the right half of each glyph, and nothing of its empty half";
    EXPECT_EQ(other, 0) << "nothing of the last page stays";
}

} // namespace
} // namespace quorvel

/*
 * Drives the glyph renderer with a font whose bitmaps, line metrics and refusals are set by each
 * test, so that pixels, advances and page positions can be worked out by hand. Selecting a face
 * opens a font of the chain; rendering a character then asks that font for its bitmap, adds
 * outline, shadow and lines, and places the result on an atlas page. Finished glyphs and the count
 * of page bytes live in the process-wide font state, which is reset around each test. The font
 * counts its calls, which is how a glyph taken from the cache is told from one drawn anew.
 */
#include "text/FontRenderer.h"

#include "core/Charset.h"
#include "render/Surface.h"
#include "tests/support/AddressSpaceLimit.h"
#include "text/Font.h"
#include "text/FontState.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <map>
#include <vector>

namespace quorvel {
namespace {

// A font whose answers the test sets: a glyph bitmap per code, line metrics, and whether open works.
class FakeFont : public CFont {
public:
    // True means failure. A refused open is still counted and its charset noted, but the size
    // stays that of the last open that worked.
    bool open(const char*, int gdiCharset, uint8_t newSize, bool, bool) override
    {
        ++opens;
        lastGdiCharset = gdiCharset;
        if (refuse)
            return true;
        size = newSize;
        return false;
    }
    // True means the font lacks the character; such calls count too. The bits point into the
    // entry's own vector, so they hold only until that glyph's pixels are replaced.
    bool getGlyph(uint32_t code, CGlyph& out) override
    {
        ++glyphCalls;
        auto it = glyphs.find(code);
        if (it == glyphs.end())
            return true;
        out = it->second.glyph;
        out.bits = it->second.pixels.empty() ? nullptr : it->second.pixels.data();
        return false;
    }
    // A w x h 8-bit glyph filled with coverage, or the given pixels.
    void setGlyph(uint32_t code, int w, int h, int advance, uint8_t coverage = 255, int originX = 0, int originY = 0)
    {
        // Setting a code again replaces its glyph entirely. The pitch equals the width, so rows
        // follow each other without padding and pixel (x, y) is at y * w + x.
        Entry& e = glyphs[code];
        e.pixels.assign(static_cast<size_t>(w) * h, coverage);
        e.glyph = CGlyph();
        e.glyph.width = w;
        e.glyph.height = h;
        e.glyph.pitch = w;
        e.glyph.advance = advance;
        e.glyph.originX = originX;
        e.glyph.originY = originY;
    }
    // For uneven coverage: call setGlyph first for the box, then change the pixels here, keeping
    // their number at width times height.
    std::vector<uint8_t>& pixelsOf(uint32_t code) { return glyphs[code].pixels; }
    // Positions are rows counted down from the top of the glyph's cell: position 17 and size 2
    // cover rows 17 and 18.
    void setLines(int underPos, int underSize, int strikePos, int strikeSize)
    {
        underscorePosition = underPos;
        underscoreSize = underSize;
        strikeoutPosition = strikePos;
        strikeoutSize = strikeSize;
    }

    bool refuse = false;
    int opens = 0;
    int glyphCalls = 0;
    int lastGdiCharset = 0;

private:
    struct Entry {
        CGlyph glyph;
        std::vector<uint8_t> pixels;
    };
    std::map<uint32_t, Entry> glyphs;
};

class FontRendererTest : public ::testing::Test {
protected:
    // Glyphs cached by an earlier test would hide calls to the font, and pages already counted
    // would upset the byte totals.
    void SetUp() override { CFontState::instance().reset(); }
    void TearDown() override { CFontState::instance().reset(); }

    static CFontRenderer::PageMaker pages()
    {
        return [] { return std::make_shared<CSurface>(); };
    }
    // Pixel (x, y) of the glyph's box on its page, as 0xAARRGGBB.
    static uint32_t boxPixel(const CFontRenderer::CCharSurface& c, int x, int y)
    {
        // The region holds floats, while pixels are addressed by whole numbers.
        return c.page->getPixel(TPoint<int>(static_cast<int>(c.region.left) + x, static_cast<int>(c.region.top) + y));
    }

    // Must stay ahead of the renderer, whose initializer takes this pointer; members are built in
    // the order they are declared.
    std::shared_ptr<FakeFont> font = std::make_shared<FakeFont>();
    CFontRenderer renderer{{font}, pages()};
};

// Fonts are asked in the order of the list, and false means that one opened. The refusing font's
// noted charset proves it was asked before the second.
TEST_F(FontRendererTest, SelectionTakesTheFirstFontThatOpens)
{
    auto second = std::make_shared<FakeFont>();
    CFontRenderer chain({font, second}, pages());
    font->refuse = true;
    EXPECT_FALSE(chain.selectFont("face", 24, true, false));
    EXPECT_EQ(chain.currentFont, second);
    EXPECT_EQ(font->lastGdiCharset, 128);
    EXPECT_EQ(chain.flags, CFontRenderer::FLAG_BOLD);

    second->refuse = true;
    EXPECT_TRUE(chain.selectFont("other", 300, false, true));
    EXPECT_EQ(chain.face, "other") << "the request is kept even when it fails";
    EXPECT_EQ(chain.size, 300);
    EXPECT_EQ(chain.flags, CFontRenderer::FLAG_ITALIC);
    EXPECT_EQ(chain.currentFont, second) << "glyphs still come from the font chosen before";
    EXPECT_EQ(second->getSize(), 24);

    font->refuse = false;
    const int opens = font->opens;
    // The size reaches a font as one byte, and 256 has a low byte of 0. It is turned down before
    // any font is asked, hence the unchanged count although this font would now open.
    EXPECT_TRUE(chain.selectFont("face", 256, false, false)) << "256 would reach the fonts as size 0";
    EXPECT_EQ(font->opens, opens);
    EXPECT_FALSE(chain.selectFont("face", 300, false, false));
    // 300 - 256 is 44.
    EXPECT_EQ(font->getSize(), 44) << "the fonts get the low 8 bits";
}

// After a failed selection the wanted face and the drawing font differ. Were the glyph filed under
// the wanted face, it would be served later, at the wrong size, once that face opens.
TEST_F(FontRendererTest, GlyphsAreFiledUnderTheFaceAndSizeThatDrewThem)
{
    font->setGlyph('A', 5, 7, 6);
    ASSERT_FALSE(renderer.selectFont("face", 20, false, false));
    renderer.renderChar('A', 0xFFFFFF, 0, 0);
    font->refuse = true;
    ASSERT_TRUE(renderer.selectFont("other", 30, true, false));
    renderer.renderChar('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphCalls, 1) << "the font chosen before still draws at its own face, size and style";
    // The glyph was rendered twice, the second time while "other" was wanted, yet no key names
    // that face.
    for (const auto& [key, glyph] : CFontState::instance().charSurfaceCache)
        EXPECT_EQ(key.face, "face");

    font->refuse = false;
    ASSERT_FALSE(renderer.selectFont("other", 30, true, false));
    renderer.renderChar('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphCalls, 2) << "once the face opens, its glyph is drawn, not taken from the old size";
}

// A two-byte character gives its lead byte times 256 plus its trail byte, so 0x82 and 0xA0 make
// 0x82A0. A character beyond U+FFFF is put together from its surrogates: D83D and DE00 give
// 0x10000 + 0xF400 + 0x200 = 0x1F600.
TEST_F(FontRendererTest, CharacterCodes)
{
    struct Case {
        int charset;
        const char* text;
        int code;
        const char* why;
    };
    const Case cases[] = {
        {CHARSET_SHIFT_JIS, "\x82\xA0", 0x82A0, "lead and trail byte"},
        {CHARSET_SHIFT_JIS, "\xA0", 0xA0, "half-width range is one byte"},
        {CHARSET_SHIFT_JIS, "\xFD", 0xFD, "past the lead-byte range"},
        {CHARSET_SHIFT_JIS, "\x82", 0x82, "a lead byte at the end stays one byte"},
        {CHARSET_SHIFT_JIS, "A", 'A', "ASCII"},
        {CHARSET_EUC_JP, "\xA4\xA2", 0xA4A2, "EUC-JP pair"},
        {CHARSET_EUC_JP, "\x8E\xB1", 0x8EB1, "EUC-JP half-width katakana"},
        {CHARSET_UTF_8, "\xF0\x9F\x98\x80", 0x1F600, "four bytes: a surrogate pair"},
        {CHARSET_UTF_8, "\xE3\x81\x82", 0x3042, "three bytes"},
        {CHARSET_UTF_8, "", 0, "empty text"},
        {CHARSET_UTF_8, "ab", 'a', "two characters are no surrogate pair"},
        {7, "A", 0, "unknown charset"},
    };
    for (const auto& c : cases) {
        // The charset is read at each call, so one renderer serves all cases and no face need be
        // selected.
        renderer.charset = c.charset;
        EXPECT_EQ(renderer.getCharCode(c.text), c.code) << c.why;
    }
}

TEST_F(FontRendererTest, GlyphsAreCachedByEverythingThatChangesTheirPixels)
{
    ASSERT_FALSE(renderer.selectFont("face", 20, false, false));
    font->setGlyph('A', 5, 7, 6);
    // A second renderer on the same font; what the two share is the cache in the font state.
    CFontRenderer other({font}, pages());
    ASSERT_FALSE(other.selectFont("face", 20, false, false));

    const auto first = renderer.renderChar('A', 0xFFFFFF, 0, 0);
    ASSERT_TRUE(first.page);
    EXPECT_EQ(first.region.width, 5);
    EXPECT_EQ(first.region.height, 7);
    EXPECT_EQ(first.advance, 6);
    const auto again = other.renderChar('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphCalls, 1) << "a second layer with the same style reuses the glyph";
    EXPECT_EQ(again.page, first.page);
    EXPECT_EQ(again.region.left, first.region.left);

    // Each of these four calls differs from the one before in something the key holds, so the
    // count goes from 1 to 5. The shadow colour counts even while no shadow is drawn.
    renderer.renderChar('A', 0xFF0000, 0, 0);
    renderer.renderChar('A', 0xFFFFFF, 1, 0);
    renderer.outline = 1;
    renderer.renderChar('A', 0xFFFFFF, 0, 0);
    renderer.flags |= CFontRenderer::FLAG_UNDERLINE;
    renderer.renderChar('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphCalls, 5) << "colour, shadow colour, outline width and style bits each render anew";

    // A glyph the font lacks gives neither a page nor an advance, and code 0 gives no page.
    EXPECT_FALSE(renderer.renderChar('B', 0xFFFFFF, 0, 0).page) << "a missing glyph is empty";
    EXPECT_EQ(renderer.renderChar('B', 0xFFFFFF, 0, 0).advance, 0);
    EXPECT_FALSE(renderer.renderChar(0, 0xFFFFFF, 0, 0).page);
}

TEST_F(FontRendererTest, SpacesMoveThePenWithoutPixels)
{
    ASSERT_FALSE(renderer.selectFont("face", 20, false, false));
    font->setGlyph(' ', 0, 0, 10);
    renderer.outline = 2;
    renderer.shadow = 3;
    const auto space = renderer.renderChar(' ', 0xFFFFFF, 0, 0);
    EXPECT_FALSE(space.page);
    // The outline widens the advance on both sides, 2 * 2, and the shadow on one, 3.
    EXPECT_EQ(space.advance, 10 + 4 + 3);
    EXPECT_EQ(CFontState::instance().fontAtlasBytes, 0u) << "no page for a glyph without pixels";
    renderer.renderChar(' ', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphCalls, 2) << "empty glyphs are not cached";
}

TEST_F(FontRendererTest, UnderlinedSpaceIsOnlyItsLine)
{
    ASSERT_FALSE(renderer.selectFont("face", 20, false, false));
    font->setGlyph(' ', 0, 0, 10);
    // The underline covers rows 17 and 18, which makes the box 19 high. The strikeout at row 11
    // must not show, since its flag is not set.
    font->setLines(17, 2, 11, 1);
    renderer.flags |= CFontRenderer::FLAG_UNDERLINE;
    const auto space = renderer.renderChar(' ', 0x112233, 0, 0);
    ASSERT_TRUE(space.page);
    EXPECT_EQ(space.region.width, 10) << "as wide as the advance";
    EXPECT_EQ(space.offsetY, 0);
    ASSERT_EQ(space.region.height, 19) << "down to the last line row";
    // Pixels off the line have zero alpha but still carry the text colour.
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(boxPixel(space, x, y), y >= 17 ? 0xFF112233u : 0x00112233u) << x << "," << y;
}

// An outline of 2 adds two pixels on each side, so the 3 x 1 glyph gets a 7 x 5 box and starts at
// (2, 2). Each outline pixel takes the highest coverage found in the square reaching 2 pixels
// around it.
TEST_F(FontRendererTest, OutlineIsADilationTheGlyphBlendsOnto)
{
    ASSERT_FALSE(renderer.selectFont("face", 20, false, false));
    font->setGlyph('A', 3, 1, 4);
    font->pixelsOf('A') = {255, 128, 0};
    renderer.outline = 2;
    const uint32_t C = 0x204060, O = 0xA0C0E0;
    const auto glyph = renderer.renderChar('A', C, 0, O);
    ASSERT_TRUE(glyph.page);
    EXPECT_EQ(glyph.region.width, 7);
    EXPECT_EQ(glyph.region.height, 5);
    EXPECT_EQ(glyph.advance, 4 + 4);
    EXPECT_EQ(boxPixel(glyph, 2, 2), 0xFF000000u | C) << "fully covered: the colour, opaque";
    const float t = 128 / 255.0f;
    auto mix = [&](int shift) {
        // Truncates and does not round, as the expected pixels are compared exactly. For red, 160
        // * 127/255 + 32 * 128/255 is about 95.7 and gives 95.
        return static_cast<uint32_t>(static_cast<uint8_t>(((O >> shift) & 0xFF) * (1 - t) + ((C >> shift) & 0xFF) * t)) << shift;
    };
    EXPECT_EQ(boxPixel(glyph, 3, 2), 0xFF000000u | mix(16) | mix(8) | mix(0)) << "coverage 128 blends onto the outline";
    EXPECT_EQ(boxPixel(glyph, 4, 2), 0xFF000000u | O) << "empty, within 2 of a covered pixel";
    EXPECT_EQ(boxPixel(glyph, 0, 0), 0xFF000000u | O) << "the square reaches the corner";
    // The covered pixels lie at x 2 and 3. From x 5 only the second is within reach, so its 128
    // becomes the alpha; from x 6 neither is.
    EXPECT_EQ(boxPixel(glyph, 5, 0), (static_cast<uint32_t>(128) << 24) | O) << "within 2 of the 128 pixel only";
    EXPECT_EQ(boxPixel(glyph, 6, 0), O) << "nothing covered within 2";
}

// The shadow is the glyph moved right and down by its width, so the box grows on those two sides
// only: 3 + 2 = 5. The shadow of (0, 0) falls on (2, 2), which the glyph itself covers.
TEST_F(FontRendererTest, ShadowLiesUnderTheGlyph)
{
    ASSERT_FALSE(renderer.selectFont("face", 20, false, false));
    font->setGlyph('A', 3, 3, 4, 0);
    font->pixelsOf('A')[0] = 255; // (0, 0)
    font->pixelsOf('A')[8] = 255; // (2, 2), two right and two down of (0, 0)
    renderer.shadow = 2;
    const uint32_t S = 0x010203;
    const auto glyph = renderer.renderChar('A', 0xFFFFFF, S, 0);
    ASSERT_TRUE(glyph.page);
    EXPECT_EQ(glyph.region.width, 5);
    EXPECT_EQ(glyph.advance, 6);
    EXPECT_EQ(boxPixel(glyph, 2, 2), 0xFFFFFFFFu) << "an opaque glyph pixel is not touched";
    EXPECT_EQ(boxPixel(glyph, 4, 4), 0xFF000000u | S) << "the shadow of (2, 2)";
    EXPECT_EQ(boxPixel(glyph, 1, 1), 0x00FFFFFFu) << "nothing casts a shadow here";
}

TEST_F(FontRendererTest, ShelvesPagesAndOversizeBoxes)
{
    auto& state = CFontState::instance();
    CFontRenderer::CAtlas atlas(pages(), 512, 512);
    // The first page is made with the atlas: 512 * 512 pixels of 4 bytes.
    EXPECT_EQ(state.fontAtlasBytes, 1048576u);
    std::vector<float> lefts;
    for (int i = 0; i < 6; ++i)
        lefts.push_back(atlas.allocate(100, 30 + i).region.left);
    // Boxes stand one pixel apart. The fifth ends at 504, so a sixth of 100 no longer fits. The
    // tallest of the first five is 34 high, which puts the next shelf at 34 + 1 = 35.
    EXPECT_EQ(lefts, (std::vector<float>{0, 101, 202, 303, 404, 0}));
    EXPECT_EQ(atlas.y, 35) << "the sixth box starts a shelf below the tallest of the first";
    const auto firstPage = atlas.page;
    const auto low = atlas.allocate(10, 512 - 35);
    EXPECT_EQ(low.page, firstPage) << "exactly fills the height";
    // The shelf is filled up to x 112, too far for 450 more, and no row is left below it, so a new
    // page begins at its corner.
    const auto next = atlas.allocate(450, 10);
    EXPECT_NE(next.page, firstPage);
    EXPECT_EQ(next.region.left, 0);
    EXPECT_EQ(next.region.top, 0);
    EXPECT_EQ(state.fontAtlasBytes, 2u * 1048576u);

    // Glyph sizes share atlases in groups of eight.
    ASSERT_FALSE(renderer.selectFont("face", 16, false, false));
    // Sizes 16 and 23 both give 2 when divided by 8, and 24 gives 3. The second 'A' on the shared
    // page stands at 5 + 1 = 6.
    font->setGlyph('A', 5, 5, 6);
    font->setGlyph('W', 600, 5, 600);
    const auto a16 = renderer.renderChar('A', 0, 0, 0);
    ASSERT_FALSE(renderer.selectFont("face", 23, false, false));
    const auto a23 = renderer.renderChar('A', 0, 0, 0);
    ASSERT_FALSE(renderer.selectFont("face", 24, false, false));
    const auto a24 = renderer.renderChar('A', 0, 0, 0);
    EXPECT_EQ(a16.page, a23.page);
    EXPECT_NE(a16.page, a24.page);
    EXPECT_EQ(a23.region.left, 6);

    // Taken before the refused glyph, to show that the refusal makes no page.
    const uint32_t bytes = state.fontAtlasBytes;
    const auto wide = renderer.renderChar('W', 0, 0, 0);
    EXPECT_FALSE(wide.page) << "a box wider than a page is refused";
    EXPECT_EQ(wide.advance, 600) << "but the pen still moves";
    EXPECT_EQ(state.fontAtlasBytes, bytes);
}

#if QUORVEL_ADDRESS_SPACE_LIMITS
// Near the end of a player's `ulimit -v` a glyph page is made smaller, so text still shows, and
// leaves the rest of the program a megabyte; without room even for the smallest there is none, which
// is told once, and once memory is freed the next glyph gets a whole page.
TEST_F(FontRendererTest, PagesShrinkWhereMemoryIsShortAndComeBackWhenItIsFreed)
{
    constexpr size_t MARGIN = size_t(64) << 20;
    struct Case {
        size_t left;  // the room the pages may take from
        int width;    // of the page made, 0 for none
    };
    // A whole page takes 1024 KB, which out of 1792 would leave 768, less than the megabyte to be
    // kept, so a smaller one is made. With 512 KB the megabyte is missing from the start.
    for (const Case& c : {Case{size_t(1792) << 10, 256}, Case{size_t(512) << 10, 0}}) {
        const int status = test::exitStatusWithAddressSpaceMargin(MARGIN, [&] {
            std::vector<std::string> lines;
            CFontState::instance().problemLog = [&](const std::string& line) { lines.push_back(line); };
            // Uses up address space without touching memory, leaving c.left of the margin. It has
            // to come before the atlas, which asks for its first page when it is built.
            void* taken = mmap(nullptr, MARGIN - c.left, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            // 10 means that the setup failed and says nothing about the pages.
            if (taken == MAP_FAILED)
                return 10;
            CFontRenderer::CAtlas atlas(pages(), 512, 512);
            const auto box = atlas.allocate(100, 30);
            if (c.width == 0 ? box.page != nullptr : !box.page || static_cast<int>(atlas.width) != c.width)
                return 1;
            // A box of 300 fits neither a page 256 wide nor a missing one. In the second case this
            // is also a repeated failure, which must not be logged again.
            if (atlas.allocate(300, 30).page && c.width < 300)
                return 2;
            const size_t told = c.width == 0 ? 1 : 0;
            if (lines.size() != told || (told && lines[0].find("not enough memory for a page of glyphs") != 0))
                return 3;
            // Gives the room back. The same atlas must then return to 512 without being rebuilt,
            // and without another line in the log.
            munmap(taken, MARGIN - c.left);
            const auto later = atlas.allocate(100, 400);
            return later.page && atlas.width == 512 && lines.size() == told ? 0 : 4;
        });
        EXPECT_EQ(status, 0) << c.left << " bytes left; 1: the page made; 2: a box larger than a small page "
                                          "was placed; 3: not told once; 4: no whole page once memory was freed";
    }
}
#endif

} // namespace
} // namespace quorvel

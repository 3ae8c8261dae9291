#include "text/FreeTypeFont.h"

#include "core/Charset.h"
#include "tests/support/PeakMemory.h"
#include "tests/text/FontFixtures.h"

#include <filesystem>

namespace quorvel {
namespace {

class FreeTypeFontTest : public FontTestBase {
protected:
    // A copy of a test font in the scratch folder, so a test may remove it.
    std::string copyOf(const char* family)
    {
        return folder.write(std::string(family) + ".ttf", readWholeFile(testFontPath(family))).string();
    }
};

struct Box {
    int originX, originY, width, height, advance;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "{" << b.originX << "," << b.originY << "," << b.width << "," << b.height << "," << b.advance << "}";
}

Box boxOf(CFont& font, uint32_t code)
{
    CFont::CGlyph glyph;
    EXPECT_FALSE(font.getGlyph(code, glyph)) << std::hex << code;
    return {glyph.originX, glyph.originY, glyph.width, glyph.height, glyph.advance};
}

TEST_F(FreeTypeFontTest, MetricsAndBoxesAtCellSize)
{
    CFreeTypeFont font(files);
    font.setCharset(CHARSET_UTF_8);
    ASSERT_FALSE(font.open(testFontPath("QuorvelTest").c_str(), 128, 20, false, false));
    // At 20 px a cell of 1000 units makes one unit 0.02 px.
    EXPECT_EQ(font.getSize(), 20);
    EXPECT_EQ(font.getAscent(), 16);
    EXPECT_EQ(font.getUnderscoreSize(), 1);
    // FreeType reports the centre of the line: -100 - 50 / 2.
    EXPECT_EQ(font.getUnderscorePosition(), 18) << "20 * (800 - 25 + 125) / 1000";
    EXPECT_EQ(font.getStrikeoutSize(), 1);
    EXPECT_EQ(font.getStrikeoutPosition(), 11) << "ascent * 7 / 10";

    EXPECT_EQ(boxOf(font, 'A'), (Box{2, 2, 8, 14, 12}));
    EXPECT_EQ(boxOf(font, 0x3042), (Box{2, 2, 16, 16, 20}));
    EXPECT_EQ(boxOf(font, 0x20B9F), (Box{0, 0, 20, 20, 20})) << "beyond the basic plane";

    CFont::CGlyph space;
    ASSERT_FALSE(font.getGlyph(' ', space));
    EXPECT_TRUE(space.width == 0 || space.height == 0) << "a space has no pixels";
    EXPECT_EQ(space.advance, 10);

    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph('A', glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_EQ(glyph.bits[0], 255) << "the box covers its first pixel whole";
}

TEST_F(FreeTypeFontTest, ThinAndLowUnderlinesStayInTheCell)
{
    CFreeTypeFont font(files);
    ASSERT_FALSE(font.open(testFontPath("QuorvelThin").c_str(), 128, 20, false, false));
    EXPECT_EQ(font.getUnderscoreSize(), 1) << "0.2 px thick becomes one pixel";
    EXPECT_EQ(font.getStrikeoutSize(), 1);
    EXPECT_EQ(font.getUnderscorePosition(), 19) << "a line on or below the last row is lifted to size - thickness";
}

TEST_F(FreeTypeFontTest, ShiftJisCodesAreLookedUpAsUnicode)
{
    CFreeTypeFont font(files);
    font.setCharset(CHARSET_SHIFT_JIS);
    ASSERT_FALSE(font.open(testFontPath("QuorvelTest").c_str(), 128, 20, false, false));
    // CP932 0x82A0 is U+3042; 0xB1 is the half-width katakana U+FF71.
    EXPECT_EQ(boxOf(font, 0x82A0), (Box{2, 2, 16, 16, 20}));
    EXPECT_EQ(boxOf(font, 0xB1), (Box{1, 4, 8, 12, 10}));
    EXPECT_EQ(boxOf(font, 'A'), (Box{2, 2, 8, 14, 12}));
}

TEST_F(FreeTypeFontTest, ItalicSlantsAndBoldWidens)
{
    CFreeTypeFont plain(files), italic(files), bold(files);
    const std::string path = testFontPath("QuorvelTest");
    ASSERT_FALSE(plain.open(path.c_str(), 128, 20, false, false));
    ASSERT_FALSE(italic.open(path.c_str(), 128, 20, false, true));
    ASSERT_FALSE(bold.open(path.c_str(), 128, 20, true, false));
    const Box p = boxOf(plain, 'A');
    const Box i = boxOf(italic, 'A');
    const Box b = boxOf(bold, 'A');
    // The slant moves the top right by 0.375 of the height above the baseline (14 px): about 5 px.
    EXPECT_GE(i.width, p.width + 4);
    EXPECT_LE(i.width, p.width + 7);
    EXPECT_EQ(i.height, p.height);
    EXPECT_GT(b.width, p.width);
    EXPECT_GE(b.advance, p.advance);
}

// Forged scales, in fonts of under 1 KB. QuorvelLarge's cell is 64 units of a 16384-unit em: at 17
// pixels its glyphs fit, but emboldening widens them by the em / 24, 181 pixels. Such a glyph is
// missing; the same glyph without bold still renders. QuorvelForged's cell is one unit: FreeType
// refuses that scale, and a face that cannot take the size serves no glyphs at all rather than
// drawing them at whatever scale it had.
TEST_F(FreeTypeFontTest, GlyphsThatWouldGrowPastTheirCellAreMissing)
{
    const std::string path = testFontPath("QuorvelLarge");
    const long peakBefore = test::peakResidentMegabytes();
    for (bool italic : { false, true }) {
        CFreeTypeFont bold(files);
        ASSERT_FALSE(bold.open(path.c_str(), 128, 17, true, italic));
        CFont::CGlyph glyph;
        EXPECT_TRUE(bold.getGlyph('A', glyph)) << "italic " << italic;
    }
    EXPECT_LT(test::peakResidentMegabytes() - peakBefore, 100);

    CFreeTypeFont plain(files);
    ASSERT_FALSE(plain.open(path.c_str(), 128, 17, false, false));
    CFont::CGlyph glyph;
    ASSERT_FALSE(plain.getGlyph('A', glyph));
    EXPECT_LE(glyph.width, 17 * 8);

    CFreeTypeFont forged(files);
    EXPECT_TRUE(forged.open(testFontPath("QuorvelForged").c_str(), 128, 17, false, false));
    EXPECT_TRUE(forged.getGlyph('A', glyph));
    EXPECT_TRUE(forged.open(testFontPath("QuorvelForged").c_str(), 128, 17, false, false)) << "asked again";
}

// Bitmap-only faces (see make_bitmap_font.py): "A" fills the 20-pixel cell, its top-left quarter
// at the highest level and its last row counting the levels up column by column. Asked for a size
// no strike has, the face draws in its nearest strike; whatever bits a pixel the file stores, the
// glyph is 8-bit coverage.
TEST_F(FreeTypeFontTest, BitmapFacesDrawTheirNearestStrikeAsCoverage)
{
    const struct {
        const char* file;
        int levels; // highest level a pixel of the file holds
    } faces[] = { { "Bitmap1.bdf", 1 }, { "Bitmap2.bdf", 3 }, { "Bitmap4.bdf", 15 }, { "Bitmap8.bdf", 255 },
                  { "Bitmap1.pcf", 1 }, { "BitmapStrikes.otb", 1 } };
    for (const auto& face : faces) {
        SCOPED_TRACE(face.file);
        const std::string path = std::string(QUORVEL_TEST_FONTS) + "/" + face.file;
        CFreeTypeFont font(files);
        ASSERT_FALSE(font.open(path.c_str(), 128, 24, false, false));
        EXPECT_EQ(font.getAscent(), 18);
        CFont::CGlyph glyph;
        ASSERT_FALSE(font.getGlyph('A', glyph));
        ASSERT_EQ((Box{ glyph.originX, glyph.originY, glyph.width, glyph.height, glyph.advance }), (Box{ 0, 0, 20, 20, 20 }));
        auto at = [&](int x, int y) { return int{ glyph.bits[static_cast<ptrdiff_t>(y) * glyph.pitch + x] }; };
        EXPECT_EQ(at(0, 0), 255);
        EXPECT_EQ(at(9, 9), 255);
        EXPECT_EQ(at(10, 0), 0) << "the right half is empty";
        EXPECT_EQ(at(0, 10), 0) << "and so is the lower half";
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(at(x, 19), x % (face.levels + 1) * 255 / face.levels) << "last row, column " << x;

        CFreeTypeFont bold(files);
        ASSERT_FALSE(bold.open(path.c_str(), 128, 20, true, false));
        ASSERT_FALSE(bold.getGlyph('A', glyph));
        EXPECT_EQ(glyph.width, 21) << "a strike is made bold by a pixel";
        EXPECT_EQ(at(10, 0), 255);
        EXPECT_EQ(at(20, 19), 19 % (face.levels + 1) * 255 / face.levels) << "the last column spreads right";
    }

    // The SFNT's strikes are 12 and 20 pixels: the nearer serves, the smaller of two as near.
    const std::string strikes = std::string(QUORVEL_TEST_FONTS) + "/BitmapStrikes.otb";
    for (const auto& [asked, served] : { std::pair{ 1, 12 }, { 15, 12 }, { 16, 12 }, { 17, 20 }, { 20, 20 }, { 200, 20 } }) {
        CFreeTypeFont font(files);
        ASSERT_FALSE(font.open(strikes.c_str(), 128, static_cast<uint8_t>(asked), false, false)) << asked;
        EXPECT_EQ(boxOf(font, 'A').height, served) << asked;
    }
}

TEST_F(FreeTypeFontTest, OneFaceServesEverySizeOfAFile)
{
    const std::string path = testFontPath("QuorvelTest");
    CFreeTypeFont small(files), large(files);
    ASSERT_FALSE(small.open(path.c_str(), 128, 20, false, false));
    ASSERT_FALSE(large.open(path.c_str(), 128, 40, false, false));
    EXPECT_EQ(small.getOneFont(), large.getOneFont());
    EXPECT_EQ(small.getOneFont()->useCount, 2);
    EXPECT_EQ(CFontState::instance().freeTypeFaces.size(), 1u);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(boxOf(small, 'A').height, 14) << "the size is requested again after the other font";
        EXPECT_EQ(boxOf(large, 'A').height, 28);
    }
}

TEST_F(FreeTypeFontTest, FacesAreReadOnceAndDroppedWhenUnused)
{
    const std::string a = copyOf("QuorvelTest");
    const std::string b = testFontPath("QuorvelThin");
    auto& faces = CFontState::instance().freeTypeFaces;
    CFreeTypeFont font(files);
    ASSERT_FALSE(font.open(a.c_str(), 128, 20, false, false));
    std::filesystem::remove(a);
    EXPECT_FALSE(font.open(a.c_str(), 128, 20, false, false)) << "the same request does not read the file";
    ASSERT_FALSE(font.open(a.c_str(), 128, 30, false, false)) << "a new size keeps the shared face";
    ASSERT_EQ(faces.count(a), 1u);
    EXPECT_EQ(faces[a]->useCount, 1) << "reopening its own face must not count it twice";
    EXPECT_EQ(boxOf(font, 'A').height, 21);

    ASSERT_FALSE(font.open(b.c_str(), 128, 20, false, false));
    EXPECT_EQ(faces.count(a), 0u) << "no font uses the first face any more";
    EXPECT_TRUE(font.open(a.c_str(), 128, 20, false, false)) << "so it is read again, and the file is gone";
    EXPECT_EQ(boxOf(font, 'A').height, 14) << "a failed open keeps the face it had";
}

TEST_F(FreeTypeFontTest, FilesThatAreNoFontsFail)
{
    const std::string junk = folder.write("junk.ttf", "not a font at all").string();
    CFreeTypeFont font(files);
    CFont::CGlyph glyph;
    EXPECT_TRUE(font.getGlyph('A', glyph)) << "nothing is open yet";
    EXPECT_TRUE(font.open(junk.c_str(), 128, 20, false, false));
    EXPECT_TRUE(font.open((folder.path() / "missing.ttf").c_str(), 128, 20, false, false));
    EXPECT_TRUE(CFontState::instance().freeTypeFaces.empty());
    EXPECT_TRUE(font.getGlyph('A', glyph));
}

TEST_F(FreeTypeFontTest, ResetWhileFontsHoldFaces)
{
    const std::string path = testFontPath("QuorvelTest");
    auto font = std::make_unique<CFreeTypeFont>(files);
    ASSERT_FALSE(font->open(path.c_str(), 128, 20, false, false));
    CFontState::instance().reset();
    CFreeTypeFont other(files);
    ASSERT_FALSE(other.open(path.c_str(), 128, 20, false, false)) << "a new face under the same name";
    font.reset();
    EXPECT_EQ(CFontState::instance().freeTypeFaces.count(path), 1u) << "the old face's release keeps the new entry";
    EXPECT_EQ(boxOf(other, 'A').height, 14);
}

} // namespace
} // namespace quorvel

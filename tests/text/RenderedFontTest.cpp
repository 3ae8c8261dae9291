/*
 * Checks that a face name and a size open the matching rft file and that its records come out as
 * glyphs. Test pictures are encoded as PNG, stored as records by put, and decoded again through
 * the loaders when getGlyph asks for a code. Characters without an entry, such as the space, get
 * an advance computed from the font size instead. As elsewhere in these classes, true means
 * failure. The font state is reset around each test because it outlives the font objects.
 */
#include "text/RenderedFont.h"

#include "core/Charset.h"
#include "core/FileFactory.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "tests/support/PngWriter.h"
#include "tests/support/RftWriter.h"
#include "tests/support/TempFolder.h"
#include "text/FontState.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

// A w x h picture: grey (one byte per pixel) or RGBA, every sample of the pixel at (x, y) = x + 10 y.
std::string picture(int w, int h, bool rgba)
{
    CPngWriter::Image image;
    image.width = w;
    image.height = h;
    image.colorType = rgba ? 6 : 0;
    // The value names the pixel: (4, 2) holds 24 and (3, 1) holds 13. A wrong pitch or a swapped
    // axis therefore shows up as a wrong number, as long as the picture is at most 10 wide and its
    // values fit a byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.rows.insert(image.rows.end(), rgba ? 4 : 1, static_cast<uint8_t>(x + 10 * y));
    return CPngWriter::encode(image);
}

class RenderedFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFontState::instance().reset();
        // Records are decoded by whatever loaders are registered here, so without this one no
        // picture would give a glyph.
        loaders->addLoader(std::make_shared<CPng>());
    }
    void TearDown() override { CFontState::instance().reset(); }

    // Writes <face>_<size>.rft and gives the face name that opens it.
    std::string put(const std::string& face, int size, const RftFile& file)
    {
        // The size is part of the file name but not of the returned face, because open puts the
        // two together itself.
        folder.write(face + "_" + std::to_string(size) + ".rft", writeRft(file));
        return (folder.path() / face).string();
    }

    CTempFolder folder;
    std::shared_ptr<CFileFactory> files = std::make_shared<CFileFactory>();
    std::shared_ptr<CImageLoaders> loaders = std::make_shared<CImageLoaders>(files);
};

TEST_F(RenderedFontTest, GreyGlyphsAndSpaces)
{
    const std::string face = put("MyFont", 24, {"rft0", false, {{'A', picture(5, 3, false)}, {'B', ""}, {'C', "not a picture"}}});
    CRenderedFont font(loaders, files);
    font.setCharset(CHARSET_SHIFT_JIS);
    ASSERT_FALSE(font.open(face.c_str(), 128, 24, true, true));
    EXPECT_EQ(font.getFileName(), face + "_24.rft");
    EXPECT_EQ(font.getUnderscoreSize(), 0) << "no header, no line metrics";

    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph('A', glyph));
    EXPECT_EQ(glyph.width, 5);
    EXPECT_EQ(glyph.height, 3);
    EXPECT_EQ(glyph.advance, 5);
    EXPECT_EQ(glyph.originX, 0);
    EXPECT_EQ(glyph.originY, 0);
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_EQ(glyph.pitch, 5);
    // Byte 2 * 5 + 4 = 14, the last pixel of the last row.
    EXPECT_EQ(glyph.bits[2 * glyph.pitch + 4], 24);

    ASSERT_FALSE(font.getGlyph(' ', glyph));
    // The same glyph object still held the picture of 'A', so this also shows that a space clears
    // the old pointer.
    EXPECT_EQ(glyph.bits, nullptr);
    EXPECT_EQ(glyph.advance, 12) << "(24 + 1) / 2";
    ASSERT_FALSE(font.getGlyph(0x8140, glyph)) << "rft0 has no entry for the full-width space";
    EXPECT_EQ(glyph.advance, 24);
    EXPECT_TRUE(font.getGlyph('B', glyph)) << "an empty record";
    EXPECT_TRUE(font.getGlyph('C', glyph)) << "a record no loader reads";
    EXPECT_TRUE(font.getGlyph(0x20000, glyph)) << "outside every range";

    // The same face and size again does not touch the file.
    std::filesystem::remove(folder.path() / "MyFont_24.rft");
    // Bold and italic differ from the first call, yet the font already open is kept: for a
    // rendered font, face and size decide.
    EXPECT_FALSE(font.open(face.c_str(), 128, 24, false, false));
    EXPECT_TRUE(font.open(face.c_str(), 128, 23, false, false)) << "no MyFont_23.rft";
    EXPECT_EQ(font.getSize(), 24) << "a failed open keeps the previous file";
}

TEST_F(RenderedFontTest, SpaceAdvanceRoundsUp)
{
    const std::string face = put("Odd", 23, {"rft1", false, {{'A', picture(2, 2, false)}, {0x8140, ""}}});
    CRenderedFont font(loaders, files);
    font.setCharset(CHARSET_SHIFT_JIS);
    ASSERT_FALSE(font.open(face.c_str(), 128, 23, false, false));
    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph(' ', glyph));
    // (23 + 1) / 2 = 12, where plain halving would give 11.
    EXPECT_EQ(glyph.advance, 12);
    EXPECT_TRUE(font.getGlyph(0x8140, glyph)) << "rft1 has an entry for it, and it is empty";
}

TEST_F(RenderedFontTest, HeaderMetricsAndColourPictures)
{
    // A header at code 0 needs rft3. The strikeout position lies far outside the 20-pixel cell on
    // purpose, to reach the limit. The two pictures differ in colour type so that one font has to
    // deliver both pixel sizes.
    const std::string face = put("Head", 20,
                                 {"rft3",
                                  true,
                                  {{0, "[FONT]\nCHARSET=UTF-8\nCOLOR_32=1\nUNDERSCORE_SIZE=2\nUNDERSCORE_POSITION=17\n"
                                       "STRIKEOUT_SIZE=1\nSTRIKEOUT_POSITION=99\n"},
                                   {0x3042, picture(4, 2, true)},
                                   {0x3044, picture(3, 2, false)}}});
    CRenderedFont font(loaders, files);
    font.setCharset(CHARSET_UTF_8);
    ASSERT_FALSE(font.open(face.c_str(), 128, 20, false, false));
    EXPECT_EQ(font.getUnderscoreSize(), 2);
    EXPECT_EQ(font.getUnderscorePosition(), 17);
    EXPECT_EQ(font.getStrikeoutSize(), 1);
    EXPECT_EQ(font.getStrikeoutPosition(), 20) << "kept inside the cell";

    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph(0x3042, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 4);
    EXPECT_EQ(glyph.pitch, 16);
    // Byte 16 + 12 + 3 = 31: row 1, the fourth pixel, its fourth sample. The pitch is 4 pixels of
    // 4 bytes.
    EXPECT_EQ(glyph.bits[1 * glyph.pitch + 3 * 4 + 3], 13) << "alpha of (3, 1)";
    ASSERT_FALSE(font.getGlyph(0x3044, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 1) << "a grey picture in a 32-bit font is read as grey";
    EXPECT_EQ(glyph.pitch, 3);
    // An empty entry counts as a missing glyph even for a space; the advance is made up only where
    // the format has no entry at all, as with 0x8140 in rft0.
    EXPECT_TRUE(font.getGlyph(0x3000, glyph)) << "the Unicode ranges have an entry for it, and it is empty";
}

TEST_F(RenderedFontTest, FilesThatDoNotOpen)
{
    CRenderedFont font(loaders, files);
    CFont::CGlyph glyph;
    EXPECT_TRUE(font.getGlyph('A', glyph)) << "nothing open";
    EXPECT_TRUE(font.open((folder.path() / "Nothing").c_str(), 128, 24, false, false));
    folder.write("Junk_24.rft", "rft9" + std::string(2000, 'x'));
    EXPECT_TRUE(font.open((folder.path() / "Junk").c_str(), 128, 24, false, false));
    // '!' is the first entry and present, but 'A' is entry 32 and lies beyond the shortened index,
    // so open itself has to notice.
    const std::string noA = put("NoA", 24, {"rft1", false, {{'!', picture(1, 1, false)}}, 10});
    EXPECT_TRUE(font.open(noA.c_str(), 128, 24, false, false)) << "without a header the entry of A must be there";
}

} // namespace
} // namespace quorvel

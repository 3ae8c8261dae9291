#include "text/SystemFont.h"

#include "core/Charset.h"
#include "tests/text/FontFixtures.h"

namespace quorvel {
namespace {

class SystemFontTest : public FontTestBase {
protected:
    void SetUp() override
    {
        FontTestBase::SetUp();
        previousCharset = currentCharset;
    }
    void TearDown() override
    {
        currentCharset = previousCharset;
        FontTestBase::TearDown();
    }
    int previousCharset = 0;
};

TEST_F(SystemFontTest, WindowsGothicNameRendersWithTheStandInFamily)
{
    currentCharset = CHARSET_SHIFT_JIS;
    CSystemFont font;
    ASSERT_FALSE(font.open("\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", 128, 24, false, false));
    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph(0x82A0, glyph)) << "hiragana a";
    EXPECT_GT(glyph.width, 10);
    EXPECT_GT(glyph.height, 10);
    EXPECT_LE(glyph.width, 24);
    EXPECT_LE(glyph.originY + glyph.height, 24) << "inside the cell";
    EXPECT_GE(glyph.originY, 0);
    EXPECT_GT(glyph.advance, 20);
    EXPECT_EQ(glyph.pitch % 4, 0);
    int darkest = 0;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            darkest = std::max<int>(darkest, glyph.bits[y * glyph.pitch + x]);
    EXPECT_EQ(darkest, 255) << "full coverage comes out as 255, not 252";
    EXPECT_GT(font.getUnderscorePosition(), font.getStrikeoutPosition());
    EXPECT_LE(font.getUnderscorePosition(), 24);

    EXPECT_TRUE(font.open("No Such Family", 128, 24, false, false));
    EXPECT_TRUE(font.getGlyph(0x82A0, glyph)) << "a failed open leaves the font closed";
    EXPECT_FALSE(font.open("MS Gothic", 128, 24, false, false)) << "and the next open starts clean";
    EXPECT_FALSE(font.getGlyph(0x82A0, glyph));
}

TEST_F(SystemFontTest, BoxesSpacesAndCodesOfAnInstalledFamily)
{
    currentCharset = CHARSET_SHIFT_JIS;
    CSystemFont font;
    ASSERT_FALSE(font.open("QuorvelTest", 128, 20, false, false));
    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph('A', glyph));
    EXPECT_EQ(glyph.originX, 2);
    EXPECT_EQ(glyph.originY, 2);
    EXPECT_EQ(glyph.width, 8);
    EXPECT_EQ(glyph.height, 14);
    EXPECT_EQ(glyph.advance, 12);
    EXPECT_EQ(glyph.pitch, 8);
    EXPECT_EQ(glyph.bits[0], 255);

    ASSERT_FALSE(font.getGlyph(' ', glyph));
    EXPECT_EQ(glyph.bits, nullptr);
    EXPECT_EQ(glyph.advance, 10) << "the average character width";
    ASSERT_FALSE(font.getGlyph(0x8140, glyph));
    EXPECT_EQ(glyph.advance, 20) << "twice that for the full-width space";
    EXPECT_TRUE(font.getGlyph(0x88A0, glyph)) << "a code the face lacks";

    font.setCharset(CHARSET_UTF_8);
    EXPECT_TRUE(font.getGlyph(0x8140, glyph)) << "in UTF-8, 0x8140 is an ordinary character";
    ASSERT_FALSE(font.getGlyph(0x20B9F, glyph)) << "beyond the basic plane";
    EXPECT_EQ(glyph.width, 20);
    font.setCharset(CHARSET_EUC_JP);
    EXPECT_TRUE(font.getGlyph('A', glyph));
}

TEST_F(SystemFontTest, FamilySetFollowsTheProcessCharset)
{
    currentCharset = CHARSET_UTF_8;
    CSystemFont font;
    EXPECT_EQ(CFontState::instance().systemFontFamilies().count("ＭＳ ゴシック"), 1u);
    EXPECT_FALSE(font.open("ＭＳ ゴシック", 128, 24, true, true)) << "bold and italic are made up";

    CFontState::instance().reset();
    currentCharset = CHARSET_EUC_JP;
    CSystemFont euc;
    EXPECT_TRUE(CFontState::instance().systemFontFamilies().empty());
    EXPECT_TRUE(euc.open("QuorvelTest", 128, 24, false, false));
}

TEST(SystemFontLevels, SixtyFiveLevelsBecomeCoverage)
{
    EXPECT_EQ(CSystemFont::levelToCoverage(0), 0);
    EXPECT_EQ(CSystemFont::levelToCoverage(32), 128);
    EXPECT_EQ(CSystemFont::levelToCoverage(63), 252);
    EXPECT_EQ(CSystemFont::levelToCoverage(64), 255);
}

} // namespace
} // namespace quorvel

/*
 * Checks the font that draws with the fonts installed on the system: finding a family by name,
 * glyph boxes and advances, and behaviour when address space runs out. Two charsets matter: the
 * process-wide currentCharset, under which family names are looked up, and the charset of the font
 * object, which decides how a character code is read. Tests therefore set currentCharset before
 * they open a font, and the fixture puts it back. Exact sizes are checked with the QuorvelTest
 * family, whose glyphs are plain boxes. open and getGlyph return true on failure.
 */
#include "text/SystemFont.h"

#include "core/Charset.h"
#include "platform/SystemFontFace.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/text/FontFixtures.h"

#include <sys/mman.h>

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
        // Put back before the base class tears down, in the reverse order of SetUp.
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
    // Rows are padded to a multiple of 4 bytes, so the loop below must step by pitch and not by
    // width.
    EXPECT_EQ(glyph.pitch % 4, 0);
    int darkest = 0;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            darkest = std::max<int>(darkest, glyph.bits[y * glyph.pitch + x]);
    EXPECT_EQ(darkest, 255) << "full coverage comes out as 255, not 252";
    // Positions grow downwards from the top of the cell, so the underscore has the larger one.
    EXPECT_GT(font.getUnderscorePosition(), font.getStrikeoutPosition());
    EXPECT_LE(font.getUnderscorePosition(), 24);

    EXPECT_TRUE(font.open("No Such Family", 128, 24, false, false));
    // Unlike a rendered font, which keeps its previous file when an open fails, this one has no
    // usable face afterwards.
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

    // Changes how codes are read while the face stays open, so no second open is needed.
    font.setCharset(CHARSET_UTF_8);
    EXPECT_TRUE(font.getGlyph(0x8140, glyph)) << "in UTF-8, 0x8140 is an ordinary character";
    ASSERT_FALSE(font.getGlyph(0x20B9F, glyph)) << "beyond the basic plane";
    EXPECT_EQ(glyph.width, 20);
    font.setCharset(CHARSET_EUC_JP);
    // Even a plain ASCII letter is refused in this charset, although the face has it.
    EXPECT_TRUE(font.getGlyph('A', glyph));
}

TEST_F(SystemFontTest, FamilySetFollowsTheProcessCharset)
{
    currentCharset = CHARSET_UTF_8;
    CSystemFont font;
    EXPECT_EQ(CFontState::instance().systemFontFamilies().count("ＭＳ ゴシック"), 1u);
    EXPECT_FALSE(font.open("ＭＳ ゴシック", 128, 24, true, true)) << "bold and italic are made up";

    // Drops the families gathered under UTF-8, so that the next call has to build the set again
    // for EUC-JP, where it comes out empty.
    CFontState::instance().reset();
    currentCharset = CHARSET_EUC_JP;
    CSystemFont euc;
    EXPECT_TRUE(CFontState::instance().systemFontFamilies().empty());
    EXPECT_TRUE(euc.open("QuorvelTest", 128, 24, false, false));
}

#if QUORVEL_ADDRESS_SPACE_LIMITS
// Takes all but a few MB of the child's room (the margin it was given), as a program near the end of
// a player's `ulimit -v` has by its first page; released when it goes.
class CRoomTaken {
public:
    explicit CRoomTaken(size_t bytes)
        : size(bytes)
        , block(mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~CRoomTaken() { release(); }
    bool taken() const { return block != MAP_FAILED; }
    void release()
    {
        if (block != MAP_FAILED)
            munmap(block, size);
        // Makes a second release harmless: the test releases early, and the destructor calls this
        // again.
        block = MAP_FAILED;
    }

private:
    size_t size;
    void* block;
};

// The child gets 64 MiB of room, and CRoomTaken takes 64 - 6 = 58 MiB of it.
constexpr size_t CHILD_MARGIN = size_t(64) << 20;
constexpr size_t LEFT_TO_THE_TEXT = size_t(6) << 20;

// The program reads the installed fonts at its start, where it has room, for its boxes; its text
// draws with them when the room has gone by its first page. Without room to read them the text
// stays empty, and that is logged once; once memory is freed, the next text reads them and draws.
TEST_F(SystemFontTest, TextDrawsNearTheEndOfTheAddressSpaceOrTellsWhyNot)
{
    currentCharset = CHARSET_UTF_8;
    // The limit is set in a child process, so it cannot starve the test program. Only an exit
    // status comes back, hence a separate number for each way to fail.
    const int readAhead = test::exitStatusWithAddressSpaceMargin(CHILD_MARGIN, [] {
        // Has to come before the room is taken: this is the early read that the later open depends
        // on.
        CSystemFontCatalog::shared();
        CRoomTaken room(CHILD_MARGIN - LEFT_TO_THE_TEXT);
        if (!room.taken())
            return 10;
        CSystemFont font;
        if (font.open("QuorvelTest", 128, 20, false, false))
            return 1;
        CFont::CGlyph glyph;
        return font.getGlyph('A', glyph) || glyph.width <= 0 ? 2 : 0;
    });
    EXPECT_EQ(readAhead, 0) << "1: the face did not open; 2: no glyph; 10: the room could not be taken";

    // A separate child, so the fonts read ahead by the first one do not help here.
    const int readLate = test::exitStatusWithAddressSpaceMargin(CHILD_MARGIN, [] {
        std::vector<std::string> lines;
        CFontState::instance().problemLog = [&](const std::string& line) { lines.push_back(line); };
        CRoomTaken room(CHILD_MARGIN - LEFT_TO_THE_TEXT);
        if (!room.taken())
            return 10;
        CSystemFont font;
        // Two opens with different families, both of which must fail, to show that the message
        // does not repeat for each attempt.
        if (!font.open("QuorvelTest", 128, 20, false, false) || !font.open("ＭＳ ゴシック", 128, 20, false, false))
            return 1;
        // find must return 0, so the message has to begin with these words; what follows them is
        // left open.
        if (lines.size() != 1 || lines[0].find("not enough memory to read the system's fonts") != 0)
            return 2;
        room.release();
        CFont::CGlyph glyph;
        if (font.open("QuorvelTest", 128, 20, false, false) || font.getGlyph('A', glyph) || glyph.width <= 0)
            return 3;
        // Still the one line from before: the successful read adds nothing to the log.
        return lines.size() == 1 ? 0 : 4;
    });
    EXPECT_EQ(readLate, 0) << "1: opened without the fonts; 2: not told once; 3: not read once memory was "
                              "freed; 4: told again; 10: the room could not be taken";
}
#endif

// Levels run from 0 to 64 and count four each: 32 gives 128 and 63 gives 252. Level 64 would give
// 256, which does not fit a byte, so it becomes 255.
TEST(SystemFontLevels, SixtyFiveLevelsBecomeCoverage)
{
    EXPECT_EQ(CSystemFont::levelToCoverage(0), 0);
    EXPECT_EQ(CSystemFont::levelToCoverage(32), 128);
    EXPECT_EQ(CSystemFont::levelToCoverage(63), 252);
    EXPECT_EQ(CSystemFont::levelToCoverage(64), 255);
}

} // namespace
} // namespace quorvel

// The message box the program draws itself: Japanese text in an installed face, the layout, and
// what clicks and keys answer.
#include "platform/MessageBoxView.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

class MessageBoxViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalog = CSystemFontCatalog::create();
        ASSERT_TRUE(catalog) << "no font configuration";
        face = catalog->openFace("MS UI Gothic", 16, false, false);
        ASSERT_TRUE(face) << "the Japanese UI family has no installed face: scripts/setup-deps installs IPA fonts";
    }
    std::shared_ptr<CSystemFontCatalog> catalog;
    std::unique_ptr<CSystemFontFace> face;
};

std::string repeat(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST_F(MessageBoxViewTest, JapaneseCaptionAndTextAreDrawnWithGlyphs)
{
    const std::string text = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: /game/root.pfs <NG>";
    CMessageBoxView view(*face, text, "起動エラー", MB_OK | MB_ICONERROR);
    EXPECT_EQ(view.getMissingGlyphs(), 0) << "every character has a glyph in the box's face";
    ASSERT_EQ(view.getLines().size(), 3u);

    std::vector<uint32_t> pixels(static_cast<size_t>(view.getWidth()) * view.getHeight());
    view.paint(pixels.data(), view.getWidth());
    // Dark pixels per band of rows below the caption's strip: each line of text leaves ink in its own
    // band, the empty one none.
    const int buttonTop = view.getButtons().front().top;
    std::vector<int> inkPerRow(static_cast<size_t>(view.getHeight()));
    for (int y = 0; y < buttonTop; ++y)
        for (int x = 0; x < view.getWidth() && pixels[static_cast<size_t>(y) * view.getWidth()] == 0xFFF0F0F0u; ++x)
            inkPerRow[static_cast<size_t>(y)] += (pixels[static_cast<size_t>(y) * view.getWidth() + x] & 0xFF) < 0x80;
    std::vector<int> bands;
    for (int y = 0, run = 0; y <= buttonTop; ++y) {
        const int ink = y < buttonTop ? inkPerRow[static_cast<size_t>(y)] : 0;
        if (ink > 0) {
            run += ink;
        } else if (run > 0) {
            bands.push_back(run);
            run = 0;
        }
    }
    ASSERT_EQ(bands.size(), 2u) << "two lines of text with ink, the empty line between them without";
    EXPECT_GT(bands[0], 20 * 20) << "twenty characters of a 16-pixel face";
    EXPECT_GT(bands[1], 20 * 20);
}

TEST_F(MessageBoxViewTest, LongTextWrapsAndIsCutWithAnEllipsisToTheBoxsSize)
{
    struct Case {
        std::string text;
        std::string caption;
        bool cut;
        const char* why;
    };
    const std::string startupReport = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: /game/root.pfs <NG>\n"
                                      "パッチファイル状況: \nホームディレクトリ: /game\nセーブディレクトリ: /game\n"
                                      "起動スクリプトパス: ";
    const Case cases[] = {
        { repeat("あ", 200), "caption", false, "Japanese text breaks anywhere at the box's width" },
        { repeat("word ", 200), "caption", false, "Latin text breaks between words" },
        { repeat("行\n", 1000), "caption", true, "a thousand lines are cut" },
        { std::string(1 << 20, 'x'), "caption", true, "a megabyte in one line is cut too" },
        { startupReport + std::string(10 << 20, 'b') + "\n", "起動エラー", true, "a 10 MB BOOT path" },
        { repeat("あい", 1 << 16), "caption", true, "multibyte text is cut between characters" },
        { "本文", repeat("題", 1 << 16), true, "a long caption is cut to the box's width" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CMessageBoxView view(*face, c.text, c.caption, MB_OK);
        EXPECT_LE(view.getWidth(), CMessageBoxView::MAX_TEXT_WIDTH + 2 * 16);
        EXPECT_LE(view.getHeight(), CMessageBoxView::MAX_HEIGHT) << "the box fits an 800 x 600 screen";
        const CMessageBoxView::CButton& ok = view.getButtons().front();
        EXPECT_LE(ok.top + ok.height, view.getHeight()) << "the button stays inside the box";
        EXPECT_GE(ok.top, 16 + 16 * static_cast<int>(view.getLines().size())) << "below the text";
        std::u32string shown = view.getCaption();
        for (const std::u32string& line : view.getLines()) {
            if (c.text.find("\n\n") == std::string::npos) {
                EXPECT_FALSE(line.empty()) << "wrapping makes no empty lines";
            }
            if (c.text.starts_with("word")) {
                EXPECT_TRUE(line.ends_with(U"word")) << "no word is split";
            }
            shown += line;
        }
        const bool textCut = view.getLines().back().ends_with(U"…");
        EXPECT_EQ(textCut || view.getCaption().ends_with(U"…"), c.cut) << "the cut is shown";
        EXPECT_EQ(shown.find(U'?'), std::u32string::npos) << "no character is cut in half";
        if (textCut) {
            EXPECT_GT(view.getHeight(), CMessageBoxView::MAX_HEIGHT * 3 / 4) << "the room is used";
        }
        // Drawn within its own pixels (the sanitizer build checks every write).
        std::vector<uint32_t> pixels(static_cast<size_t>(view.getWidth()) * view.getHeight());
        view.paint(pixels.data(), view.getWidth());
    }
}

TEST_F(MessageBoxViewTest, ButtonsClicksAndKeysAnswer)
{
    struct Case {
        UINT type;
        std::vector<int> answers;
        int enter;
        int escape;
    };
    const Case cases[] = {
        { MB_OK, { IDOK }, IDOK, IDOK },
        { MB_OKCANCEL, { IDOK, IDCANCEL }, IDOK, IDCANCEL },
        { MB_YESNO | MB_DEFBUTTON2, { IDYES, IDNO }, IDNO, IDNO },
        { MB_YESNOCANCEL | MB_DEFBUTTON3, { IDYES, IDNO, IDCANCEL }, IDCANCEL, IDCANCEL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CMessageBoxView view(*face, "本文", "題", c.type);
        ASSERT_EQ(view.getButtons().size(), c.answers.size());
        int previousRight = 0;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const CMessageBoxView::CButton& button = view.getButtons()[i];
            EXPECT_EQ(view.answerAt(button.left + button.width / 2, button.top + button.height / 2), c.answers[i]);
            EXPECT_GE(button.left, previousRight) << "buttons do not overlap";
            EXPECT_LE(button.left + button.width, view.getWidth());
            EXPECT_LE(button.top + button.height, view.getHeight());
            previousRight = button.left + button.width;
        }
        EXPECT_EQ(view.answerAt(1, 1), 0) << "the caption is no button";
        EXPECT_EQ(view.answerForEnter(), c.enter);
        EXPECT_EQ(view.answerForEscape(), c.escape);
    }
}

// Fontconfig crashes where an allocation fails while it reads its configuration or matches a font:
// near the end of the address space (a player's `ulimit -v`, the exit save's report of a failed save),
// no catalog is made, and the box's text goes out without a drawn box. In a child whose address space
// may grow by 64 KB only.
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(SystemFontCatalog, IsNotReadWithoutRoomInTheAddressSpace)
{
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(64) << 10, [] {
        std::shared_ptr<CSystemFontCatalog> catalog = CSystemFontCatalog::create();
        if (!catalog)
            return 0;
        return catalog->openFace("MS UI Gothic", 16, false, false) ? 1 : 2;
    });
    EXPECT_EQ(status, 0) << "-1: it crashed; 1 or 2: read all the same";
}

// A face is read from its file as glyphs are drawn, not mapped or loaded whole: the Japanese face,
// megabytes of file, opens and draws in a child whose address space may grow by 2 MB only, as the
// game's text and the boxes' face do near the end of a player's `ulimit -v`.
TEST(SystemFontCatalog, AFaceOpensAndDrawsWithLittleRoomLeft)
{
    std::shared_ptr<CSystemFontCatalog> catalog = CSystemFontCatalog::create();
    ASSERT_TRUE(catalog) << "no font configuration";
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(2) << 20, [&] {
        std::unique_ptr<CSystemFontFace> face = catalog->openFace("MS UI Gothic", 16, false, false);
        if (!face)
            return 1;
        SystemGlyphMetrics glyph;
        std::vector<uint8_t> buffer(4096);
        const uint32_t bytes = face->getGlyphGray8(U'あ', glyph, buffer.data(), static_cast<uint32_t>(buffer.size()));
        return bytes == CSystemFontFace::GLYPH_ERROR || bytes == 0 ? 2 : 0;
    });
    EXPECT_EQ(status, 0) << "1: the face did not open; 2: it drew no glyph; -1: it crashed";
}
#endif

} // namespace
} // namespace quorvel

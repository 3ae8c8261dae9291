// Text entry drawn into a message layer: typing, compositions and results, whole UTF-8 characters only.
#include "shell/Ime.h"

#include "core/Charset.h"
#include "platform/ImeText.h"
#include "shell/GameWindow.h"
#include "render/Surface.h"
#include "platform/SystemFontFace.h"
#include "tests/support/BoxGlyphFont.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/FakeWindowSystem.h"
#include "tests/text/FontFixtures.h"
#include "text/FontRenderer.h"
#include "text/FontState.h"
#include "text/FreeTypeFont.h"
#include "text/SystemFont.h"
#include "text/TextLayer.h"
#include "ui/ControlPainter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The messages the window layer makes of SDL's text events (tested with SDL in the platform's
// tests), handed to the entry as the main window's hook would.
class ImeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>> { std::make_shared<CBoxGlyphFont>() },
                                                     [] { return std::make_shared<CSurface>(); });
        layer = std::make_shared<CTextLayer>(fonts, graphics);
        layer->setCharset(CHARSET_UTF_8);
        ime.setOnChange([this](const std::string& text) { changes.push_back(text); });
        ime.setOnFinish([this] { ++finishes; });
        ASSERT_FALSE(ime.open(layer, ""));
        changes.clear();
    }
    void TearDown() override
    {
        ime.close();
        CFontState::instance().reset();
    }

    void send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        LRESULT result = 0;
        ime.handleMessage(nullptr, message, wParam, lParam, result);
    }
    void push(bool editing, const char* text)
    {
        if (editing) {
            if (!composing)
                send(WM_IME_STARTCOMPOSITION);
            composing = true;
            send(WM_IME_COMPOSITION, storeImeString(text), GCS_COMPSTR);
            return;
        }
        send(WM_IME_COMPOSITION, storeImeString(text), GCS_RESULTSTR);
        if (composing)
            send(WM_IME_ENDCOMPOSITION);
        composing = false;
    }
    void key(char control) { send(WM_CHAR, static_cast<WPARAM>(control)); }

    // The layer's page: each block's text, "~" before an underlined block.
    std::string shown() const
    {
        std::string text;
        for (const auto& line : layer->getLines()) {
            if (!text.empty())
                text += '|';
            for (const auto& b : line->blocks)
                if (!b->text.empty())
                    text += ((b->style & CTextLayer::CProperty::STYLE_UNDERLINE) ? "~" : "") + b->text;
        }
        return text;
    }

    bool composing = false;
    std::shared_ptr<CFakeRenderer> graphics = std::make_shared<CFakeRenderer>();
    std::shared_ptr<CTextLayer> layer;
    CIme ime;
    std::vector<std::string> changes;
    int finishes = 0;
};

TEST_F(ImeTest, TypingBackspaceAndEnterReportTheTextAndEndTheEntry)
{
    push(false, "a");
    push(false, "b");
    key(8);
    push(false, "c");
    EXPECT_EQ(shown(), "ac_");
    key(13);
    EXPECT_EQ(changes, (std::vector<std::string> { "a", "ab", "a", "ac", "ac" }));
    EXPECT_EQ(finishes, 1);
    push(false, "d");
    EXPECT_EQ(ime.getText(), "ac") << "nothing is taken after Enter";
}

// The entry goes after the text already on the page and takes back only itself, also where it broke
// the line and the layout carried a block of the page with it.
TEST_F(ImeTest, TheEntryStandsAfterThePagesTextWhichStays)
{
    const struct {
        const char* before;
        float width; // of the layer, in 24-pixel wide characters
        const char* whileTyped;
        const char* afterTwoBackspaces;
    } cases[] = {
        { "Your name: ", 26, "Your name: abc_", "Your name: a_" },
        // "「" may not end a line: the break before the first typed character takes it along, and it
        // comes back to its line before the entry is laid out again.
        { "名前「", 3, "名前|「あい|う_", "名前|「あ_" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ime.close();
        layer->clearPageNow();
        layer->property.width = c.width * 24;
        layer->addTextAll(c.before);
        ASSERT_FALSE(ime.open(layer, ""));
        push(false, c.before[0] == 'Y' ? "abc" : "あいう");
        EXPECT_EQ(shown(), c.whileTyped);
        key(8);
        key(8);
        EXPECT_EQ(shown(), c.afterTwoBackspaces);
        key(13);
        EXPECT_EQ(shown(), c.afterTwoBackspaces) << "the page stays after Enter";
    }
}

TEST_F(ImeTest, ACompositionIsShownUnderlinedAndItsResultCommitted)
{
    push(true, "にほ");
    EXPECT_EQ(shown(), "~に~ほ_") << "each character a block, underlined";
    push(true, "にほん");
    EXPECT_EQ(shown(), "~に~ほ~ん_");
    push(false, "日本");
    EXPECT_EQ(ime.getText(), "日本");
    EXPECT_EQ(shown(), "日本_");

    // Backspace takes whole characters, and stops at the start.
    key(8);
    EXPECT_EQ(ime.getText(), "日");
    key(8);
    key(8);
    EXPECT_EQ(ime.getText(), "");
}

TEST_F(ImeTest, TextFromTheSystemIsValidUtf8BeforeItReachesTheLayer)
{
    push(false, "x\xE6\x97"); // a character cut short
    EXPECT_EQ(ime.getText(), "x??");
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        { "\xC0\xAF", "??" }, // an overlong "/"
        { "\xED\xA0\x80", "???" }, // a surrogate
        { "\xF4\x90\x80\x80", "????" }, // past the last code point
        { "\xE2\x82\xAC", "\xE2\x82\xAC" }, // the euro sign, whole
    };
    for (const auto& row : rows)
        EXPECT_EQ(toValidUtf8(row.in), row.out) << row.in;

    // Typed characters are UTF-16 units: a pair makes one character, a low half alone none.
    LRESULT result = 0;
    for (WPARAM unit : { WPARAM(0x3042), WPARAM(0xDC00), WPARAM(0xD83D), WPARAM(0xDE00), WPARAM(0x85) })
        ime.handleMessage(nullptr, WM_CHAR, unit, 0, result);
    EXPECT_EQ(ime.getText(), "x??\xE3\x81\x82\xF0\x9F\x98\x80");
}

TEST_F(ImeTest, WhileTheInputMethodIsOpenTypedCharactersPassOn)
{
    LRESULT result = 0;
    HWND hwnd = nullptr;
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, result));
    EXPECT_TRUE(ime.handleMessage(hwnd, WM_CHAR, 'q', 0, result));
    EXPECT_EQ(ime.getText(), "");
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, result));
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_CHAR, 'q', 0, result));
    EXPECT_EQ(ime.getText(), "q");
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0, result));
    EXPECT_EQ(shown(), "q_") << "no candidates come from SDL: the line stays as it is";
}

// Typed text reaches the game only while text input is on: an entry switches it on over its layer
// for the game window and off again when it closes.
TEST_F(ImeTest, AnEntryHoldsTextInputOnForTheGameWindow)
{
    ime.close();
    CFakeWindowSystem system;
    CScopedWindowSystem installed { system };
    CGameWindow window;
    ASSERT_FALSE(window.create(0, 0, 640, 480, nullptr, "game", "", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    layer->setLeft(20);
    layer->setTop(300);
    ASSERT_FALSE(ime.open(layer, ""));
    EXPECT_EQ(system.textInputWindow, window.getHwnd());
    EXPECT_EQ(system.textInputArea.left, 20);
    EXPECT_EQ(system.textInputArea.top, 300);
    ime.close();
    EXPECT_EQ(system.textInputWindow, nullptr);
}

// A game whose font has Latin letters and no kanji: the entry draws the kanji of the composition and
// of the committed text in the installed face the candidate list draws them in, as wide as the list
// draws them, and the letters in the game's font.
class ImeGameFontTest : public FontTestBase {};

TEST_F(ImeGameFontTest, CharactersTheGameFontLacksAreDrawnInTheFaceOfTheCandidates)
{
    folder.enter();
    folder.write("latin.ttf", readWholeFile(testFontPath("QuorvelTest")));
    const std::vector<std::shared_ptr<CFont>> chain { std::make_shared<CFreeTypeFont>(files), std::make_shared<CSystemFont>() };
    auto fonts = std::make_shared<CFontRenderer>(chain, [] { return std::make_shared<CSurface>(); });
    auto layer = std::make_shared<CTextLayer>(fonts, std::make_shared<CFakeRenderer>());
    layer->setCharset(CHARSET_UTF_8);
    layer->property.face = "latin.ttf";
    layer->property.size = 20;
    CIme ime;
    ASSERT_FALSE(ime.open(layer, ""));
    CControlPainter list(CSystemFontCatalog::create());
    const float kanjiWidth = static_cast<float>(list.textWidth(U"\u65E5", 20, CControlPainter::Glyphs::AnyInstalledFace));
    ASSERT_GT(kanjiWidth, 15.0f) << "the list draws the kanji from an installed face";

    // The advances of the page's first characters (the cursor mark "_" follows them).
    auto advances = [&](size_t count) {
        std::vector<float> out;
        for (const auto& line : layer->getLines())
            for (const auto& block : line->blocks)
                for (const auto& c : block->chars)
                    if (out.size() < count)
                        out.push_back(c->advance);
        return out;
    };
    LRESULT result = 0;
    ime.handleMessage(nullptr, WM_IME_STARTCOMPOSITION, 0, 0, result);
    ime.handleMessage(nullptr, WM_IME_COMPOSITION, storeImeString("A\u65E5\u672C"), GCS_COMPSTR, result);
    // The test font's A advances 600 of its 1000-unit em, its missing-glyph box 500.
    EXPECT_EQ(advances(3), (std::vector<float> { 12.0f, kanjiWidth, kanjiWidth })) << "A and the kanji";
    ime.handleMessage(nullptr, WM_IME_COMPOSITION, storeImeString("\u65E5\u672C"), GCS_RESULTSTR, result);
    ime.handleMessage(nullptr, WM_IME_ENDCOMPOSITION, 0, 0, result);
    EXPECT_EQ(advances(2), (std::vector<float> { kanjiWidth, kanjiWidth })) << "the committed text";
    EXPECT_EQ(layer->property.face, "latin.ttf") << "the layer keeps the game's face";
    ime.close();
}

} // namespace
} // namespace quorvel

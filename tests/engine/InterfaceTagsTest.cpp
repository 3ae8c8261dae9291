// The dialog and slider tags on the real stage with the CPU renderer: the dialog drawn over the
// game with its result in the script's variables, and sliders among the stage's overlays.
#include "core/QuorvelVariables.h"
#include "platform/Clock.h"
#include "platform/ImeText.h"
#include "platform/SystemFontFace.h"
#include "platform/VirtualKeys.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePointerInput.h"
#include "tests/support/FakeWindowSystem.h"
#include "render/ILayer.h"
#include "render/ISurface.h"
#include "ui/ControlPainter.h"
#include "ui/Dialog.h"
#include "ui/DialogOverlay.h"
#include "ui/TextField.h"
#include "ui/UISlider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A game (320 x 240 unless said) whose game window lives in a fake window system.
struct CInterfaceFixture : CDisplayStageFixture {
    explicit CInterfaceFixture(int width = 320, int height = 240) : CDisplayStageFixture(width, height)
    {
        setClock(&clock);
        clock.now = 5000;
        EXPECT_FALSE(game.create(0, 0, width, height, nullptr, "InterfaceTestGame", "", WS_OVERLAPPEDWINDOW, SW_SHOW,
                                 nullptr));
    }
    ~CInterfaceFixture()
    {
        engine.reset();
        setClock(nullptr);
    }
    CDialog& dialog() { return dynamic_cast<CDialog&>(*engine->dialog); }
    void key(int virtualKey) { system.sendMessage(system.getFocus(), WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1); }
    // A left click at a point of the game window's client area.
    void click(int x, int y)
    {
        system.sendMessage(game.getHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        system.sendMessage(game.getHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    void type(const std::u16string& text)
    {
        for (char16_t unit : text)
            system.sendMessage(system.getFocus(), WM_CHAR, unit, 1);
    }
    // An input method's messages to the window with the focus, and what they post.
    void ime(UINT message, WPARAM wParam, LPARAM lParam)
    {
        system.sendMessage(system.getFocus(), message, wParam, lParam);
        MSG posted;
        while (system.peekMessage(posted))
            system.dispatchMessage(posted);
    }

    CFakeClock clock;
    CFakeWindowSystem system;
    CScopedWindowSystem installed { system };
    CWindow game;
};

TEST(InterfaceTags, DialogWaitsForItsAnswerAndStoresItCutToTheFieldSize)
{
    CInterfaceFixture f;
    f.bootWith("[dialog title=\"Your name?\" varname=answer textfield=name textfieldsize=3]\n[stop]\n");
    f.frame(16);
    ASSERT_TRUE(f.dialog().isOpen());
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_DIALOG);
    EXPECT_TRUE(f.dialog().hasCancel()) << "a result variable gives a Cancel button";
    const CDialogLayout& layout = f.dialog().getLayout();
    const unsigned frame = f.pixel(layout.left - 1, layout.top + layout.height / 2);
    EXPECT_NEAR(static_cast<int>(frame & 0xFF), 0x70, 2) << "the frame is drawn over the game";
    EXPECT_EQ(frame >> 8 & 0xFF, frame & 0xFF) << "in grey";

    f.type(u"\u3042\u3044\u3046\u3048");
    f.key(VK_RETURN);
    EXPECT_TRUE(f.dialog().isOpen()) << "the guard holds the first 500 ms";
    f.clock.now += 500;
    f.key(VK_RETURN);
    EXPECT_FALSE(f.dialog().isOpen());
    EXPECT_EQ(f.vars().getInt("answer"), 1);
    EXPECT_EQ(f.vars().getString("name"), "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86") << "three characters, not bytes";
    f.frame(32);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "the script went on to its [stop]";
    EXPECT_EQ(f.pixel(layout.left - 1, layout.top + layout.height / 2), 0u) << "and the dialog is gone";
}

TEST(InterfaceTags, ADialogThatCannotOpenLeavesTheScriptAsItWas)
{
    CInterfaceFixture f;
    f.bootWith("[dialog message=first varname=a textfield=t]\n[dialog message=second varname=b]\n[stop]\n");
    f.frame(16);
    ASSERT_TRUE(f.dialog().isOpen());
    EXPECT_EQ(f.engine->dialogVarName, "a");
    // The second dialog runs while the first is open, as a handler or a reload could make it.
    f.engine->executeTag(CScriptBlock("dialog", CParamMap({ { "message", "second" }, { "varname", "b" } }), 2), false);
    EXPECT_EQ(f.engine->dialogVarName, "a") << "the open dialog's variables stay";
    EXPECT_EQ(f.engine->textFieldVarName, "t");
    EXPECT_EQ(f.dialog().getText(), "first") << "an input dialog starts with its message as the text";
    EXPECT_NE(f.takeLog().find("ダイアログがすでに開いています。"), std::string::npos);
    f.clock.now += 600;
    f.key(VK_ESCAPE);
    EXPECT_EQ(f.vars().getInt("a"), 0) << "Escape answers Cancel";

    // Without a game window there is nowhere to show one: the script is not left waiting.
    f.game.destroy();
    f.engine->caret.setStatus(CQuorvel::STATUS_RUN);
    f.engine->executeTag(CScriptBlock("dialog", CParamMap({ { "message", "x" }, { "varname", "c" } }), 3), false);
    EXPECT_FALSE(f.dialog().isOpen());
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_RUN);
    EXPECT_EQ(f.engine->dialogVarName, "a");
    EXPECT_NE(f.takeLog().find("ダイアログを開けません。"), std::string::npos);
}

TEST(InterfaceTags, AMessageDialogWithoutVariableHasOnlyOkAndWritesNothing)
{
    CInterfaceFixture f;
    f.bootWith("[dialog message=\"one\\ntwo\"]\n[stop]\n");
    f.frame(16);
    ASSERT_TRUE(f.dialog().isOpen());
    EXPECT_FALSE(f.dialog().hasCancel());
    EXPECT_EQ(f.engine->dialogVarName, "");
    EXPECT_EQ(f.engine->textFieldVarName, "");
    f.clock.now += 600;
    f.key(VK_RETURN);
    EXPECT_FALSE(f.vars().find(""));
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_RUN);
}

// Dialogs and fields narrower than their buttons or caret are drawn inside their pictures (the
// sanitizer build catches a write beside them), and a button that sticks out still answers a click on
// the part of it that shows.
TEST(InterfaceTags, NarrowDialogsAndFieldsDrawInsideTheirPicturesAndTheirButtonsStillAnswer)
{
    struct Case {
        const char* why;
        int width, height;
        const char* script;
        // The click's x, in the dialog's client pixels, on the button row; -1 for the field.
        int clickX;
        int button;
    } cases[] = {
        { "Cancel sticks out right of a 180 px dialog", 800, 600,
          "[dialog message=\"Quit?\" minwidth=180 varname=\"f.a\"]\n[stop]\n", 178, 0 },
        { "a 60 px minimum width still makes room for OK", 800, 600,
          "[dialog message=\"Quit?\" minwidth=60]\n[stop]\n", 13, 1 },
        { "the default dialog in a 150 x 150 game", 150, 150, "[dialog message=\"Quit?\"]\n[stop]\n", 75, 1 },
        { "and with Cancel, which sticks out", 150, 150, "[dialog message=\"Quit?\" varname=\"f.a\"]\n[stop]\n", 2, 1 },
        { "a field one pixel wide", 800, 600, "[ime type=field left=100 top=100 width=1 height=40]\n[stop]\n", -1, 0 },
    };
    for (const Case& c : cases) {
        CInterfaceFixture f(c.width, c.height);
        f.bootWith(c.script);
        f.frame(16);
        if (c.clickX < 0) {
            ASSERT_NE(f.engine->textField, nullptr) << c.why;
            f.type(u"ab");
            f.frame(32);
            EXPECT_EQ(f.engine->textField->getText(), "ab") << c.why;
            continue;
        }
        ASSERT_TRUE(f.dialog().isOpen()) << c.why;
        const CDialogLayout& layout = f.dialog().getLayout();
        const bool withCancel = f.dialog().hasCancel();
        f.clock.now += 600;
        f.vars().setInt("f.a", 7);
        f.click(layout.left + c.clickX, layout.top + layout.ok.top + 2);
        EXPECT_FALSE(f.dialog().isOpen()) << c.why;
        if (withCancel) {
            EXPECT_EQ(f.vars().getInt("f.a"), c.button) << c.why;
        }
        EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_RUN) << c.why;
    }
}

// The ink of a dialog's message as the dialog shows it, against the same lines painted with room to
// spare: a cut mark, descender or underscore makes the shown ink smaller.
struct CInkExtent {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    void add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
        ++count;
    }
};

bool darkInk(uint32_t pixel)
{
    return (pixel & 0xFF) < 0x80;
}

CInkExtent shownInk(CInterfaceFixture& f)
{
    const CDialogLayout& layout = f.dialog().getLayout();
    const RECT& view = layout.textView;
    CInkExtent shown;
    for (int y = view.top; y < view.bottom; ++y)
        for (int x = view.left; x < view.right; ++x)
            if (darkInk(f.pixel(layout.left + x, layout.top + y)))
                shown.add(x, y);
    return shown;
}

CInkExtent paintedInk(const std::vector<std::string>& lines, int fontHeight, int lineHeight)
{
    CControlPainter painter(CSystemFontCatalog::create());
    const int width = 2000;
    const int height = 400;
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height), 0xFFF0F0F0);
    const CControlPainter::CCanvas canvas { pixels.data(), width, height, width };
    for (size_t i = 0; i < lines.size(); ++i)
        painter.drawText(canvas, CControlPainter::decodeUtf8(lines[i]), 20, 20 + static_cast<int>(i) * lineHeight,
                         RECT { 0, 0, width, height }, fontHeight, 0xFF000000);
    CInkExtent inked;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (darkInk(pixels[static_cast<size_t>(y * width + x)]))
                inked.add(x, y);
    return inked;
}

// The dialog is as wide as its longest line and as tall as its lines in the font it draws with: every
// pixel of ink the line has is on the screen (a quit question keeps its last mark, descenders their
// tails).
TEST(InterfaceTags, TheDialogShowsItsLongestLineWhole)
{
    const std::string messages[] = {
        "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\x92\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99"
        "\xE3\x81\x8B\xEF\xBC\x9F", // ゲームを終了しますか？
        "short\ngjpqy gjpqy gjpqy gjpqy gjpqy gjpqy",
    };
    for (const std::string& message : messages) {
        CInterfaceFixture f(800, 600);
        f.bootWith("[stop]\n");
        f.engine->executeTag(CScriptBlock("dialog", CParamMap({ { "message", message }, { "varname", "f.a" } }), 1),
                             false);
        ASSERT_TRUE(f.dialog().isOpen()) << message;
        f.frame(16);
        const CDialogLayout& layout = f.dialog().getLayout();
        const CInkExtent shown = shownInk(f);
        const CInkExtent inked = paintedInk(f.dialog().getLines(), layout.fontHeight, layout.lineHeight);
        ASSERT_GT(inked.right, inked.left) << message;
        // The stage's blending may tip a pixel at the threshold either way.
        EXPECT_NEAR(shown.right - shown.left, inked.right - inked.left, 1) << message;
        EXPECT_NEAR(shown.bottom - shown.top, inked.bottom - inked.top, 1) << message;
    }
}

// Every glyph's ink is inside the text box at every font size: underscores, which the font's hints
// thin to nothing at some sizes, and descenders below the font's cell; the buttons hold their labels.
TEST(InterfaceTags, TheMessageAndTheButtonLabelsAreWholeAtEveryFontSize)
{
    CInterfaceFixture f(800, 600);
    f.bootWith("[stop]\n");
    CControlPainter painter(CSystemFontCatalog::create());
    for (int size : { 12, 16, 20, 24, 28, 32, 40, 48 }) {
        for (const char* message : { "A_B save_01 gjpqy_", "___" }) {
            const std::string why = std::string(message) + " at " + std::to_string(size);
            f.engine->executeTag(CScriptBlock("dialog", CParamMap({ { "message", message }, { "varname", "f.a" },
                                                                     { "fontsize", std::to_string(size) } }),
                                              1),
                                 false);
            ASSERT_TRUE(f.dialog().isOpen()) << why;
            f.frame(f.clock.now);
            const CDialogLayout& layout = f.dialog().getLayout();
            ASSERT_EQ(layout.fontHeight, size) << why;
            const CInkExtent inked = paintedInk(f.dialog().getLines(), size, layout.lineHeight);
            const CInkExtent shown = shownInk(f);
            ASSERT_GT(inked.count, 0) << why << ": the text has ink";
            EXPECT_NEAR(shown.right - shown.left, inked.right - inked.left, 1) << why;
            EXPECT_NEAR(shown.bottom - shown.top, inked.bottom - inked.top, 1) << why;
            // The stage's blending may tip a pixel at the threshold either way.
            EXPECT_NEAR(shown.count, inked.count, inked.count / 20 + 2) << why;
            for (const auto& [rect, label] :
                 { std::pair { layout.ok, U"OK" }, std::pair { layout.cancel, U"Cancel" } }) {
                EXPECT_GE(rect.right - rect.left, painter.textWidth(label, size) + 2) << why;
                EXPECT_GE(rect.bottom - rect.top, layout.lineHeight + 2) << why;
            }
            f.clock.now += 600;
            f.key(VK_ESCAPE);
            ASSERT_FALSE(f.dialog().isOpen()) << why;
        }
    }
}

// In games too small for the dialog its parts still never lie over one another: the caption above the
// client, the text box, its bars and the buttons each in a place of its own, the message scrolling.
TEST(InterfaceTags, DialogsInTinyGamesLayTheirPartsSideBySide)
{
    struct Case {
        const char* why;
        int width, height;
        CParamMap params;
    } cases[] = {
        { "40 x 40, a message", 40, 40, CParamMap({ { "message", "A_B save_01 gjpqy_" } }) },
        { "40 x 40, with Cancel", 40, 40, CParamMap({ { "message", "A_B save_01 gjpqy_" }, { "varname", "f.a" } }) },
        { "40 x 40, a field", 40, 40, CParamMap({ { "textfield", "f.t" }, { "varname", "f.a" } }) },
        { "120 x 80, a message", 120, 80, CParamMap({ { "message", "A_B save_01 gjpqy_" } }) },
        { "120 x 80, three lines with Cancel", 120, 80,
          CParamMap({ { "message", "A_B save_01 gjpqy_\nsecond line\nthird" }, { "varname", "f.a" } }) },
        { "120 x 80, a field", 120, 80, CParamMap({ { "textfield", "f.t" }, { "varname", "f.a" } }) },
        { "120 x 80, font size 48", 120, 80, CParamMap({ { "message", "A_B" }, { "fontsize", "48" } }) },
        { "40 x 40, a field in font size 32, whose caption alone is taller than the game", 40, 40,
          CParamMap({ { "message", "name" }, { "title", "T" }, { "varname", "f.b" }, { "textfield", "f.t" },
                      { "fontsize", "32" } }) },
    };
    auto empty = [](const RECT& r) { return r.right <= r.left || r.bottom <= r.top; };
    auto overlap = [&](const RECT& a, const RECT& b) {
        return !empty(a) && !empty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    auto within = [](const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
            && inner.bottom <= outer.bottom;
    };
    // The stage's blending may shift a channel by one.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
                return false;
        return true;
    };
    for (const Case& c : cases) {
        CInterfaceFixture f(c.width, c.height);
        f.bootWith("[stop]\n");
        f.engine->executeTag(CScriptBlock("dialog", c.params, 1), false);
        ASSERT_TRUE(f.dialog().isOpen()) << c.why;
        f.frame(16);
        const CDialogLayout& l = f.dialog().getLayout();
        const RECT client { 0, 0, l.width, l.height };
        const int frameTop = CDialogOverlay::captionHeight(l.fontHeight) + CDialogOverlay::BORDER;
        // A message's box is at least two lines' height wide, a field's a caret's.
        const RECT game { 0, 0, f.dialog().isInputMode() || 2 * l.lineHeight + 2 <= c.width ? c.width : 1 << 20,
                          c.height };
        EXPECT_TRUE(within(RECT { l.left + l.textBox.left, l.top + l.textBox.top, l.left + l.textBox.right,
                                  l.top + l.textBox.bottom },
                           game))
            << c.why << ": the whole text box is in the game";
        if (frameTop + l.textBox.bottom - l.textBox.top <= c.height) {
            EXPECT_GE(l.top, frameTop) << c.why << ": and the caption above it, where it has room";
        }
        // Drawn where the layout has it, the caption cut off above the game or not.
        const uint32_t corner = f.pixel(l.left + l.textBox.left, l.top + l.textBox.top);
        EXPECT_TRUE(near(corner, 0x0078D7) || near(corner, 0x707070))
            << c.why << ": the box's frame at its top left, not " << std::hex << corner;
        EXPECT_FALSE(empty(l.textView)) << c.why;
        EXPECT_FALSE(empty(l.ok)) << c.why;
        const RECT parts[] = { l.textBox, l.ok, l.cancel };
        for (const RECT& part : parts)
            EXPECT_TRUE(empty(part) || within(part, client)) << c.why << ": inside the client, below the caption";
        EXPECT_FALSE(overlap(l.textBox, l.ok) || overlap(l.textBox, l.cancel) || overlap(l.ok, l.cancel)) << c.why;
        for (const RECT& bar : { l.verticalBar, l.horizontalBar }) {
            EXPECT_TRUE(empty(bar) || within(bar, l.textBox)) << c.why;
            EXPECT_FALSE(overlap(bar, l.textView)) << c.why << ": a bar beside the text, never over it";
        }
        EXPECT_FALSE(overlap(l.verticalBar, l.horizontalBar)) << c.why;
        EXPECT_TRUE(within(l.textView, l.textBox)) << c.why;
        if (!f.dialog().isInputMode()) {
            EXPECT_TRUE(l.textView.bottom - l.textView.top >= l.contentHeight
                        || f.dialog().getScrollBar(true).getMaximum() > 0)
                << c.why << ": what the box does not hold scrolls";
        }
    }
}

// A title longer than the caption's part in the game ends in an ellipsis after the characters that
// fit; one that fits shows whole.
TEST(InterfaceTags, ATitleTooLongForTheCaptionEndsInAnEllipsis)
{
    struct Case {
        const char* why;
        int width;
        std::u32string title;
        bool cut;
    } cases[] = {
        { "a short title", 800, U"Title", false },
        { "a long title in the 240 px dialog", 800, U"A_very_long_title_that_does_not_fit", true },
        { "a long Japanese title", 800, U"とても長いタイトルはキャプションに入りません", true },
        { "a title that fits the dialog but not its part in a 150 px game", 150, U"Title_of_a_dialog", true },
    };
    CControlPainter painter(CSystemFontCatalog::create());
    for (const Case& c : cases) {
        CInterfaceFixture f(c.width, 150);
        f.bootWith("[stop]\n");
        std::string title;
        for (char32_t code : c.title)
            title += code < 0x80 ? std::string(1, static_cast<char>(code))
                                 : std::string { static_cast<char>(0xE0 | (code >> 12)),
                                                 static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                                                 static_cast<char>(0x80 | (code & 0x3F)) };
        f.engine->executeTag(CScriptBlock("dialog", CParamMap({ { "message", "Quit?" }, { "title", title } }), 1),
                             false);
        ASSERT_TRUE(f.dialog().isOpen()) << c.why;
        CDialogOverlay overlay(*f.stage, CSystemFontCatalog::create());
        const std::u32string shown = overlay.captionText(f.dialog());
        const CDialogLayout& l = f.dialog().getLayout();
        if (!c.cut) {
            EXPECT_EQ(shown, c.title) << c.why;
            continue;
        }
        ASSERT_TRUE(shown.ends_with(U"…")) << c.why;
        const std::u32string kept = shown.substr(0, shown.size() - 1);
        EXPECT_TRUE(c.title.starts_with(kept)) << c.why;
        const int room = std::min(l.width, c.width - l.left - 1) - 12;
        EXPECT_LE(painter.textWidth(shown, l.fontHeight), room) << c.why;
        EXPECT_GT(painter.textWidth(kept + c.title[kept.size()] + U"…", l.fontHeight), room)
            << c.why << ": as many characters as fit";
    }
}

// The input method's composition in the engine's own entries: the field and the dialog's field draw it
// underlined at the caret, the candidates go in a box beside it, the selected one marked, inside the
// game (above and left of a field in the game's corner), and the result is typed into the entry. In a
// game too small for the whole list the page that holds the selected candidate shows, beside the
// entry where there is room for a row above or below it.
TEST(InterfaceTags, EntriesDrawTheCompositionAndItsCandidatesInsideTheGame)
{
    struct Case {
        const char* why;
        const char* script;
        bool dialog;
        int width, height;
        // No room for a row above or below the entry: the list may cover it.
        bool mayCover;
    } cases[] = {
        { "a field", "[ime type=field left=20 top=40 width=200 height=28 varname=f.t]\n[stop]\n", false, 320, 240,
          false },
        { "a field in the game's bottom-right corner",
          "[ime type=field left=250 top=212 width=70 height=28 varname=f.t]\n[stop]\n", false, 320, 240, false },
        { "the dialog's field", "[dialog textfield=f.t varname=f.a]\n[stop]\n", true, 320, 240, false },
        { "a field filling a 40 x 40 game", "[ime type=field left=2 top=6 width=36 height=28 varname=f.t]\n[stop]\n",
          false, 40, 40, true },
        { "the dialog's field in a 120 x 80 game", "[dialog textfield=f.t varname=f.a]\n[stop]\n", true, 120, 80,
          false },
    };
    const uint32_t selected = 0x0078D7;
    // 日 曰 昌 早 旦 易 明 晶
    const std::vector<std::string> listed { "\xE6\x97\xA5", "\xE6\x9B\xB0", "\xE6\x98\x8C", "\xE6\x97\xA9",
                                            "\xE6\x97\xA6", "\xE6\x98\x93", "\xE6\x98\x8E", "\xE6\x99\xB6" };
    for (const Case& c : cases) {
        CInterfaceFixture f(c.width, c.height);
        f.bootWith(c.script);
        f.frame(16);
        RECT entry {};
        if (c.dialog) {
            const CDialogLayout& l = f.dialog().getLayout();
            entry = RECT { l.left + l.textBox.left, l.top + l.textBox.top, l.left + l.textBox.right,
                           l.top + l.textBox.bottom };
        } else {
            ASSERT_NE(f.engine->textField, nullptr) << c.why;
            const CTextField& field = *f.engine->textField;
            entry = RECT { field.getX(), field.getY(), field.getX() + field.getWidth(),
                           field.getY() + field.getHeight() };
        }
        auto inkIn = [&](const RECT& r) {
            int count = 0;
            for (int y = std::max(0, r.top); y < std::min(c.height, static_cast<int>(r.bottom)); ++y)
                for (int x = std::max(0, r.left); x < std::min(c.width, static_cast<int>(r.right)); ++x)
                    count += (f.pixel(x, y) & 0xFF) < 0x60;
            return count;
        };
        auto candidates = [&]() -> std::shared_ptr<ILayer> {
            for (const auto& [id, overlay] : f.stage->overlays)
                if (id.size() > 11 && id.compare(id.size() - 11, 11, " candidates") == 0)
                    return std::dynamic_pointer_cast<ILayer>(overlay);
            return nullptr;
        };
        auto placeOf = [](const ILayer& layer) {
            const auto surface = layer.getSurface();
            return RECT { static_cast<int>(layer.getLeft()), static_cast<int>(layer.getTop()),
                          static_cast<int>(layer.getLeft()) + surface->getWidth(),
                          static_cast<int>(layer.getTop()) + surface->getHeight() };
        };
        // A field's picture is drawn scaled to the game (here by 1), which may shift a channel by one.
        auto near = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
                    return false;
            return true;
        };
        // The leftmost column of the selection's colour in a rectangle.
        auto selectionLeft = [&](const RECT& r) {
            for (int x = r.left; x < r.right; ++x)
                for (int y = r.top; y < r.bottom; ++y)
                    if (near(f.pixel(x, y), selected))
                        return x;
            return -1;
        };
        const int blank = inkIn(entry);

        f.ime(WM_IME_STARTCOMPOSITION, 0, 0);
        f.ime(WM_IME_COMPOSITION, storeImeString("\xE6\x97\xA5"), GCS_COMPSTR); // 日
        f.frame(32);
        EXPECT_GT(inkIn(entry), blank + 20) << c.why << ": the composition is drawn in the entry";
        EXPECT_EQ(candidates(), nullptr) << c.why << ": no list before the framework gives one";

        // Where the list is now, inside the game and beside the entry where there is room.
        auto shownList = [&](const char* when) {
            const std::shared_ptr<ILayer> list = candidates();
            if (!list) {
                ADD_FAILURE() << c.why << ": no list " << when;
                return RECT {};
            }
            const RECT place = placeOf(*list);
            EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= c.width && place.bottom <= c.height)
                << c.why << ": inside the game " << when << " at " << place.left << "," << place.top << "-"
                << place.right << "," << place.bottom;
            EXPECT_TRUE(c.mayCover
                        || !(place.left < entry.right && entry.left < place.right && place.top < entry.bottom
                             && entry.top < place.bottom))
                << c.why << ": beside the entry, not over it, " << when;
            return place;
        };
        setImeCandidates(listed, 0);
        f.ime(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
        f.frame(48);
        const RECT place = shownList("at first");
        // (A page of the selected candidate alone has no dark text: white on the selection.)
        EXPECT_TRUE(c.mayCover || inkIn(place) > 60) << c.why << ": the candidates are drawn";
        const int first = selectionLeft(place);
        EXPECT_GE(first, place.left) << c.why << ": the selection is marked";

        setImeCandidates(listed, 1);
        f.ime(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 0);
        f.frame(64);
        const RECT second = shownList("on the second");
        EXPECT_TRUE(c.mayCover || selectionLeft(second) > first) << c.why << ": the selection moved to the second";
        // Four Downs from the first: the fifth is selected, and in view wherever the list had to go.
        setImeCandidates(listed, 4);
        f.ime(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 0);
        f.frame(72);
        const RECT fifth = shownList("on the fifth");
        EXPECT_GE(selectionLeft(fifth), fifth.left) << c.why << ": the selected fifth is in view";

        f.ime(WM_IME_COMPOSITION, storeImeString("\xE6\x9B\xB0"), GCS_RESULTSTR);
        f.ime(WM_IME_ENDCOMPOSITION, 0, 0);
        f.frame(80);
        EXPECT_EQ(candidates(), nullptr) << c.why << ": the list goes with the composition";
        const std::string text = c.dialog ? f.dialog().getText() : f.engine->textField->getText();
        EXPECT_EQ(text, "\xE6\x9B\xB0") << c.why << ": the result is typed once";
    }
    setImeCandidates({}, -1);
}

// A message larger than the game is read to its end in the real dialog, by the wheel over the text,
// by dragging the thumb and by the keys: the last line's pixels are seen where they were blank.
TEST(InterfaceTags, TallAndWideMessagesScrollToTheirEnds)
{
    enum class HOW { WHEEL, DRAG, END_KEY, STEP_KEYS };
    std::string tall = "top";
    for (int i = 0; i < 28; ++i)
        tall += "\n";
    tall += "\nMMMM";
    const std::string wide = "M" + std::string(60, ' ') + "MMMM";
    struct Case {
        const char* why;
        const std::string& message;
        bool vertical;
        HOW how;
    } cases[] = {
        { "tall, wheel", tall, true, HOW::WHEEL },
        { "tall, thumb dragged", tall, true, HOW::DRAG },
        { "tall, End", tall, true, HOW::END_KEY },
        { "tall, Page Down", tall, true, HOW::STEP_KEYS },
        { "wide, wheel", wide, false, HOW::WHEEL },
        { "wide, thumb dragged", wide, false, HOW::DRAG },
        { "wide, End", wide, false, HOW::END_KEY },
        { "wide, Right", wide, false, HOW::STEP_KEYS },
    };
    for (const Case& c : cases) {
        CInterfaceFixture f;
        f.write("main.vsc", "[stop]\n");
        f.boot();
        f.engine->executeTag(CScriptBlock("dialog", CParamMap({ { "message", c.message } }), 1), false);
        ASSERT_TRUE(f.dialog().isOpen()) << c.why;
        const CDialogLayout& layout = f.dialog().getLayout();
        ASSERT_EQ(layout.verticalScrollBar, c.vertical) << c.why;
        ASSERT_EQ(layout.horizontalScrollBar, !c.vertical) << c.why;
        EXPECT_GE(layout.top, CDialogOverlay::captionHeight(layout.fontHeight) + CDialogOverlay::BORDER)
            << c.why << ": the caption stays in the game";
        // Where the end of the text shows once scrolled: the bottom line of the view, or its right end.
        const RECT& view = layout.textView;
        const RECT end = c.vertical
            ? RECT { view.left, view.bottom - CDialogLayout::TEXT_GAP_Y - layout.fontHeight, view.right, view.bottom }
            : RECT { view.right - CDialogLayout::TEXT_GAP_X - 4 * layout.fontHeight / 2, view.top, view.right,
                     view.bottom };
        auto inkAtEnd = [&] {
            f.frame(f.clock.now);
            int dark = 0;
            for (int y = end.top; y < end.bottom; ++y)
                for (int x = end.left; x < end.right; ++x)
                    dark += (f.pixel(layout.left + x, layout.top + y) & 0xFF) < 0x60;
            return dark;
        };
        ASSERT_EQ(inkAtEnd(), 0) << c.why << ": the end is out of view at first";

        const CScrollBar& bar = f.dialog().getScrollBar(c.vertical);
        switch (c.how) {
        case HOW::WHEEL: {
            POINT over { layout.left + (view.left + view.right) / 2, layout.top + (view.top + view.bottom) / 2 };
            f.system.clientToScreen(f.game.getHwnd(), over);
            for (int notch = 0; notch < 40; ++notch)
                f.system.sendMessage(f.game.getHwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-WHEEL_DELTA)) << 16,
                                     MAKELPARAM(over.x, over.y));
            break;
        }
        case HOW::DRAG: {
            const RECT thumb = bar.getThumb();
            const int x = layout.left + (thumb.left + thumb.right) / 2;
            const int y = layout.top + (thumb.top + thumb.bottom) / 2;
            f.system.sendMessage(f.game.getHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            EXPECT_TRUE(bar.isDragging()) << c.why;
            // Along the bar and past the game's edge, a step at a time.
            for (int step = 1; step <= 20; ++step)
                f.system.sendMessage(f.game.getHwnd(), WM_MOUSEMOVE, MK_LBUTTON,
                                     c.vertical ? MAKELPARAM(x + 3, y + step * 20) : MAKELPARAM(x + step * 20, y + 3));
            EXPECT_EQ(bar.getPosition(), bar.getMaximum()) << c.why;
            f.system.sendMessage(f.game.getHwnd(), WM_LBUTTONUP, 0,
                                 c.vertical ? MAKELPARAM(x + 3, y + 400) : MAKELPARAM(x + 400, y + 3));
            EXPECT_FALSE(bar.isDragging()) << c.why;
            break;
        }
        case HOW::END_KEY:
        case HOW::STEP_KEYS:
            f.key(VK_DOWN);
            EXPECT_EQ(bar.getPosition(), 0) << c.why << ": the keys scroll only while the box has the focus";
            f.key(VK_TAB);
            ASSERT_EQ(f.dialog().getFocus(), CDialog::CONTROL_TEXT) << c.why;
            if (c.how == HOW::END_KEY)
                f.key(VK_END);
            else
                for (int i = 0; i < 100; ++i)
                    f.key(c.vertical ? VK_NEXT : VK_RIGHT);
            break;
        }
        EXPECT_EQ(bar.getPosition(), bar.getMaximum()) << c.why;
        EXPECT_GT(inkAtEnd(), 20) << c.why << ": the last line is seen";
        EXPECT_TRUE(f.dialog().isOpen()) << c.why << ": scrolling answers nothing";
        if (c.how == HOW::END_KEY) {
            f.key(VK_HOME);
            EXPECT_EQ(inkAtEnd(), 0) << c.why << ": Home goes back to the start";
        }
    }
}

TEST(InterfaceTags, SlidersAreAddedReplacedAndRemovedByIdAndRefusedWhenIncomplete)
{
    CInterfaceFixture f;
    f.writePicture("track.png", 110, 10, 0x808080FF);
    f.writePicture("knob.png", 10, 10, 0xFF0000FF);
    f.bootWith("[stop]\n");
    auto run = [&](std::initializer_list<CParamMap::value_type> params) {
        f.engine->executeTag(CScriptBlock("slider", CParamMap(params), 1), false);
    };
    run({ { "id", "vol" }, { "x", "20" }, { "y", "40" }, { "width", "110" }, { "background_path", "track.png" },
          { "controller_path", "knob.png" }, { "var_min", "0" }, { "var_max", "100" }, { "var_name", "v" } });
    auto first = f.stage->overlays.at("vol");
    run({ { "id", "vol" }, { "x", "20" }, { "y", "80" }, { "width", "110" }, { "background_path", "track.png" },
          { "controller_path", "knob.png" }, { "var_min", "0" }, { "var_max", "100" }, { "var_name", "v" } });
    auto second = std::dynamic_pointer_cast<CUISlider>(f.stage->overlays.at("vol"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "the same id replaces the old slider";
    EXPECT_EQ(f.takeLog().find("パラメータ"), std::string::npos);

    struct Case {
        const char* why;
        std::initializer_list<CParamMap::value_type> params;
    } refused[] = {
        { "neither width nor height", { { "id", "bad" }, { "background_path", "track.png" }, { "controller_path", "knob.png" },
                                        { "var_min", "0" }, { "var_max", "10" } } },
        { "a picture that is missing", { { "id", "bad" }, { "width", "1" }, { "background_path", "none.png" },
                                         { "controller_path", "knob.png" }, { "var_min", "0" }, { "var_max", "10" } } },
        { "a range of zero", { { "id", "bad" }, { "width", "1" }, { "background_path", "track.png" },
                               { "controller_path", "knob.png" }, { "var_min", "5" }, { "var_max", "5" } } },
        { "a knob as long as the track", { { "id", "bad" }, { "width", "1" }, { "background_path", "knob.png" },
                                           { "controller_path", "knob.png" }, { "var_min", "0" }, { "var_max", "10" } } },
    };
    for (const Case& c : refused) {
        run(c.params);
        EXPECT_EQ(f.stage->overlays.count("bad"), 0u) << c.why;
        EXPECT_NE(f.takeLog().find("パラメータが不足しているか、間違っています。"), std::string::npos) << c.why;
    }

    f.engine->executeTag(CScriptBlock("uidel", CParamMap({ { "id", "none" } }), 1), false);
    EXPECT_EQ(f.stage->overlays.count("vol"), 1u) << "an unknown id removes nothing";
    f.engine->executeTag(CScriptBlock("uidel", CParamMap({ { "id", "vol" } }), 1), false);
    EXPECT_EQ(f.stage->overlays.count("vol"), 0u);
}

// The knob follows the pointer along the track and writes the variable; past either end it stays
// at that end with the value at var_min or var_max.
TEST(InterfaceTags, DraggingTheKnobWritesTheVariable)
{
    CInterfaceFixture f;
    f.writePicture("track.png", 110, 10, 0x808080FF);
    f.writePicture("knob.png", 10, 10, 0xFF0000FF);
    f.bootWith("[stop]\n");
    f.vars().setInt("v", 15);
    f.engine->executeTag(CScriptBlock("slider", CParamMap({ { "id", "s" }, { "x", "20" }, { "y", "40" }, { "width", "1" },
                                                            { "background_path", "track.png" },
                                                            { "controller_path", "knob.png" }, { "var_min", "10" },
                                                            { "var_max", "20" }, { "var_name", "v" } }),
                                      1),
                         false);
    auto slider = std::dynamic_pointer_cast<CUISlider>(f.stage->overlays.at("s"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->getTrackLength(), 100.0f);
    EXPECT_EQ(slider->getKnobLeft(), 70.0f) << "var_now 15 puts the knob in the middle";

    CFakePointerInput pointer;
    auto step = [&](int x, int y) {
        pointer.moveTo(x, y);
        f.stage->update();
        pointer.hold();
    };
    pointer.press();
    step(5, 5);
    EXPECT_FALSE(slider->isDragging()) << "a press beside the track starts no drag";
    pointer.release();
    step(5, 5);

    pointer.press();
    step(75, 45);
    ASSERT_TRUE(slider->isDragging());
    step(400, 45);
    EXPECT_EQ(slider->getKnobLeft(), 120.0f) << "held at the track's end";
    EXPECT_EQ(f.vars().getInt("v"), 20);
    step(0, 200);
    EXPECT_EQ(slider->getKnobLeft(), 20.0f) << "held at the track's start";
    EXPECT_EQ(f.vars().getInt("v"), 10);
    step(65, 45);
    EXPECT_EQ(slider->getKnobLeft(), 60.5f) << "the pointer holds the knob at its centre";
    EXPECT_EQ(f.vars().getInt("v"), 14) << "40.5 of 100 pixels along";
    pointer.release();
    step(300, 45);
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(f.vars().getInt("v"), 14);
}

} // namespace
} // namespace quorvel

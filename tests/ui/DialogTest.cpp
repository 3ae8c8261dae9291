// The dialog as a child window of the game window: keys, clicks, the guard after opening, and a
// result that is given once, after the dialog has closed.
#include "ui/Dialog.h"

#include "platform/Clock.h"
#include "platform/VirtualKeys.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// An 800 x 600 area that is the window's client area; every character is 10 pixels wide.
class CFakeHost final : public CDialog::IHost {
public:
    SIZE getArea() override { return area; }
    POINT fromWindow(POINT client) override { return client; }
    RECT toWindow(const RECT& r) override { return r; }
    // The width counts bytes, so "line one" measures 80 and a character of three UTF-8 bytes 30.
    int measure(const std::string& line, int) override { return static_cast<int>(line.size()) * 10; }
    int lineHeight(int fontHeight) override { return fontHeight; }
    // With no frame around the dialog, its layout is placed by its own size alone.
    RECT frameInsets(int) override { return RECT {}; }
    void show(const CDialog&) override { ++shows; }
    void hide() override { ++hides; }

    // Tests change this to make opening fail for want of room.
    SIZE area { 800, 600 };
    int shows = 0;
    int hides = 0;
};

struct CDialogFixture : ::testing::Test {
    CDialogFixture()
    {
        setClock(&clock);
        clock.now = 10000;
        EXPECT_FALSE(game.create(0, 0, 800, 600, nullptr, "DialogTestGame", "game", WS_OVERLAPPEDWINDOW, SW_SHOW,
                                 nullptr));
        dialog->setHost(host);
    }
    // The body runs before the members are destroyed, so the fixture lets go of the dialog while
    // the clock, the window system and the game window still exist. The clock is uninstalled last
    // because it is a member about to go.
    ~CDialogFixture() override
    {
        dialog.reset();
        setClock(nullptr);
    }

    // Returns true on failure, as CDialog::open does, so the tests assert false for a dialog that
    // opened. Answers are collected in results, which a test has to clear itself if it wants to
    // count from zero.
    bool open(bool withCancel, bool inputMode, const std::string& text = "line one\nline two")
    {
        return dialog->open(game.getHwnd(), "Title", text, withCancel, inputMode,
                            [this](int button, const std::string& value) { results.emplace_back(button, value); },
                            20, 240, false);
    }
    // Goes to whichever window has the focus, so a key reaches the dialog only if the dialog
    // really took the focus.
    LRESULT key(int virtualKey)
    {
        return system.sendMessage(system.getFocus(), WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1);
    }
    // Sends one UTF-16 unit, so a character outside the BMP takes two calls, high surrogate first.
    void type(char16_t unit) { system.sendMessage(system.getFocus(), WM_CHAR, unit, 1); }
    // A left click at a point of the game window's client area.
    void click(int x, int y)
    {
        // Both messages go to the game window, not to the dialog's, so a click only works if it is
        // passed on from there.
        system.sendMessage(game.getHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        system.sendMessage(game.getHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    // The centre of a control rectangle in the window's client pixels.
    POINT centre(const RECT& r)
    {
        // Control rectangles are relative to the dialog, so its own place is added: with the
        // dialog at 280, a button from 132 to 228 has its centre at 280 + 180 = 460.
        const CDialogLayout& l = dialog->getLayout();
        return POINT { l.left + (r.left + r.right) / 2, l.top + (r.top + r.bottom) / 2 };
    }

    CFakeClock clock;
    CFakeWindowSystem system;
    // Declared after the system it installs and before the game window, so the window is created
    // and destroyed while the fake system is in place.
    CScopedWindowSystem installed { system };
    CWindow game;
    std::shared_ptr<CFakeHost> host = std::make_shared<CFakeHost>();
    std::shared_ptr<CDialog> dialog = std::make_shared<CDialog>();
    std::vector<std::pair<int, std::string>> results;
};

TEST_F(CDialogFixture, EnterAndEscapeAnswerOnlyAfterTheGuard)
{
    // The after field is the time in milliseconds between opening and the key; button is compared
    // only when an answer is expected.
    struct Case {
        const char* why;
        int key;
        uint32_t after;
        bool answered;
        int button;
    } cases[] = {
        { "Enter at once is the key that opened it", VK_RETURN, 0, false, 0 },
        { "Enter at 499 ms is still guarded", VK_RETURN, 499, false, 0 },
        { "Enter at 500 ms answers OK", VK_RETURN, 500, true, 1 },
        { "Escape at once does nothing", VK_ESCAPE, 10, false, 0 },
        { "Escape later answers Cancel", VK_ESCAPE, 800, true, 0 },
    };
    for (const Case& c : cases) {
        results.clear();
        ASSERT_FALSE(open(true, false)) << c.why;
        ASSERT_TRUE(dialog->isOpen());
        EXPECT_EQ(system.getFocus(), dialog->getHwnd()) << "the dialog takes the keys";
        // The clock is not put back between cases, so the guard has to count from each opening:
        // the third case opens at 10499 and answers at 10999.
        clock.now += c.after;
        key(c.key);
        EXPECT_EQ(dialog->isOpen(), !c.answered) << c.why;
        if (c.answered) {
            ASSERT_EQ(results.size(), 1u) << c.why;
            EXPECT_EQ(results[0].first, c.button) << c.why;
            EXPECT_EQ(results[0].second, "line one\r\nline two") << "a message box reports its text";
            EXPECT_EQ(system.getFocus(), game.getHwnd()) << "the game has the keys again";
        } else {
            EXPECT_TRUE(results.empty()) << c.why;
            // A dialog left open would make the next case's open fail.
            dialog->destroy();
        }
    }
}

TEST_F(CDialogFixture, TabCyclesTheControlsAndTheButtonsAnswerAsCommandsAndClicks)
{
    ASSERT_FALSE(open(true, true, "name"));
    EXPECT_EQ(dialog->getFocus(), CDialog::CONTROL_TEXT) << "an input dialog starts in its field";
    // Four steps over three controls, so the last one proves that the cycle wraps round.
    const int expected[] = { CDialog::CONTROL_OK, CDialog::CONTROL_CANCEL, CDialog::CONTROL_TEXT, CDialog::CONTROL_OK };
    for (int control : expected) {
        key(VK_TAB);
        EXPECT_EQ(dialog->getFocus(), control);
    }
    dialog->destroy();

    ASSERT_FALSE(open(false, false));
    EXPECT_EQ(dialog->getFocus(), CDialog::CONTROL_OK);
    key(VK_TAB);
    EXPECT_EQ(dialog->getFocus(), CDialog::CONTROL_TEXT) << "without Cancel, OK leads back to the box";
    key(VK_TAB);
    EXPECT_EQ(dialog->getFocus(), CDialog::CONTROL_OK);

    // Past the guard, so that time is no reason for the dialog to stay open or to ignore the
    // command.
    clock.now += 1000;
    system.sendMessage(dialog->getHwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(dialog->isOpen()) << "the system cannot close it";
    system.sendMessage(dialog->getHwnd(), CDialog::WM_COMMAND, CDialog::CONTROL_OK, 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, 1);

    ASSERT_FALSE(open(true, false));
    clock.now += 1000;
    click(5, 5);
    EXPECT_TRUE(dialog->isOpen()) << "a click beside the dialog answers nothing";
    // Worked out before the click, while the dialog it describes is still open.
    const POINT cancel = centre(dialog->getLayout().cancel);
    click(cancel.x, cancel.y);
    EXPECT_FALSE(dialog->isOpen());
    // The OK answer from the dialog before is still in the list, so this one is the second.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].first, 0) << "the Cancel button";
}

TEST_F(CDialogFixture, TypedTextReachesTheFieldWhileTextInputIsOnlyOnInIt)
{
    ASSERT_FALSE(open(false, true, ""));
    // Text input is switched on for the game window, not for the dialog's child window, and its
    // area is therefore in the game window's client pixels.
    EXPECT_EQ(system.textInputWindow, game.getHwnd()) << "the field has the focus: text input on";
    const RECT& box = dialog->getLayout().textBox;
    EXPECT_EQ(system.textInputArea.left, dialog->getLayout().left + box.left);
    // Five units make four characters: the last two are a surrogate pair that must be joined into
    // one four-byte UTF-8 sequence.
    for (char16_t unit : std::u16string(u"ab\u3042") + u'\xD83D' + u'\xDE00')
        type(unit);
    EXPECT_EQ(dialog->getText(), "ab\xE3\x81\x82\xF0\x9F\x98\x80");
    // The first Backspace removes four bytes and the second three, which leaves the two letters.
    type(VK_BACK);
    type(VK_BACK);
    EXPECT_EQ(dialog->getText(), "ab") << "Backspace takes whole characters";
    type(u'\t');
    type(u'\r');
    EXPECT_EQ(dialog->getText(), "ab") << "control characters are no text";

    key(VK_TAB);
    EXPECT_EQ(system.textInputWindow, nullptr) << "off while a button has the focus";
    type(u'c');
    EXPECT_EQ(dialog->getText(), "ab") << "and the buttons take no text";
    key(VK_TAB);
    EXPECT_NE(system.textInputWindow, nullptr) << "without Cancel, OK leads back to the field";

    clock.now += 600;
    key(VK_RETURN);
    EXPECT_EQ(system.textInputWindow, nullptr) << "off once the dialog is gone";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(1, std::string("ab")));
}

TEST_F(CDialogFixture, ASecondOpenFailsAndDropsItsCallback)
{
    ASSERT_FALSE(open(false, false));
    const HWND first = dialog->getHwnd();
    bool secondCalled = false;
    // True means refused; the dialog that is already open keeps its window and its callback.
    EXPECT_TRUE(dialog->open(game.getHwnd(), "", "", false, false, [&](int, const std::string&) { secondCalled = true; },
                             20, 240, false));
    EXPECT_EQ(dialog->getHwnd(), first) << "the open dialog stays as it was";
    clock.now += 600;
    key(VK_RETURN);
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(results.size(), 1u) << "the first callback answers";

    system.screen = SIZE { 100, 80 };
    EXPECT_FALSE(open(false, false)) << "a dialog larger than the screen is drawn in the game, which clips it";
    // Closed first, so that the next failure comes from the empty area and not from a dialog still
    // open.
    dialog->destroy();
    host->area = SIZE { 0, 0 };
    EXPECT_TRUE(open(false, false)) << "no area to show it in";
    EXPECT_FALSE(dialog->isOpen());
    dialog->setHost(nullptr);
    // The area is made good again, which leaves the missing host as the one reason to fail.
    host->area = SIZE { 800, 600 };
    EXPECT_TRUE(open(false, false)) << "nowhere to draw it";
}

// The callback runs after the dialog has closed, so a dialog it opens is the one left open; the
// message that answered touches nothing of it.
TEST_F(CDialogFixture, ADialogOpenedByTheCallbackStaysOpen)
{
    int answers = 0;
    // The callback passes itself on to the second dialog, so it needs a named std::function that
    // it can capture by reference, and that variable has to outlive both dialogs.
    std::function<void(int, const std::string&)> again = [&](int, const std::string&) {
        ++answers;
        EXPECT_FALSE(dialog->isOpen()) << "closed before the callback";
        // Only the first answer opens another dialog; otherwise each answer would open one more
        // and the last check would fail.
        if (answers == 1) {
            EXPECT_FALSE(dialog->open(game.getHwnd(), "", "second", false, false, again, 20, 240, false));
        }
    };
    ASSERT_FALSE(dialog->open(game.getHwnd(), "", "first", false, false, again, 20, 240, false));
    clock.now += 600;
    key(VK_RETURN);
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->getText(), "second");
    EXPECT_EQ(system.getFocus(), dialog->getHwnd());
    // The second dialog opened at 10600 and has a guard of its own, so the clock must move on
    // again before Enter counts.
    clock.now += 600;
    key(VK_RETURN);
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(dialog->isOpen());
}

} // namespace
} // namespace quorvel

// The text field over the game window: characters, the change and enter callbacks with the guard
// after it was made, text input while it has the focus, and Alt+F4.
#include "ui/TextField.h"

#include "platform/Clock.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Member order matters: the fake window system is installed before the game window and the field
// are made, and outlasts both. The destructor drops the field by hand so that it goes while the
// fake clock is still set.
struct CTextFieldFixture : ::testing::Test {
    CTextFieldFixture()
    {
        setClock(&clock);
        clock.now = 1000;
        EXPECT_FALSE(game.create(0, 0, 640, 480, nullptr, "TextFieldTestGame", "", WS_OVERLAPPEDWINDOW, SW_SHOW,
                                 nullptr));
        field->setOnChange([this](const std::string& text) { trace.push_back(text); });
        field->setOnEnter([this] { trace.push_back("<enter>"); });
    }
    ~CTextFieldFixture() override
    {
        field.reset();
        setClock(nullptr);
    }
    // The focus is asked for again with each unit, so a character goes to whichever window has the
    // focus by then.
    void type(std::u16string units)
    {
        for (char16_t unit : units)
            system.sendMessage(system.getFocus(), WM_CHAR, unit, 1);
    }

    CFakeClock clock;
    CFakeWindowSystem system;
    CScopedWindowSystem installed { system };
    CWindow game;
    std::unique_ptr<CTextField> field = std::make_unique<CTextField>();
    std::vector<std::string> trace;
};

TEST_F(CTextFieldFixture, ChangesSeeTheTextBeforeEachCharacterAndEnterEndsTheEntry)
{
    ASSERT_FALSE(field->show(10, 20, 200, 24, ""));
    EXPECT_EQ(system.getFocus(), field->getHwnd()) << "the field takes the keys";
    // One past the guard of 1000 ms, so the Enter counts.
    clock.now += 1001;
    type(u"ab\r");
    // The change callback runs before the character takes effect and so tells the text as it was:
    // empty before a, "a" before b, "ab" before the Enter.
    EXPECT_EQ(trace, (std::vector<std::string> { "", "a", "ab", "<enter>" }));
    EXPECT_EQ(field->getText(), "ab") << "Enter is not inserted";
    type(u"\x08");
    EXPECT_EQ(field->getText(), "a");
}

TEST_F(CTextFieldFixture, AnEnterWithinTheFirstSecondIsNeitherReportedNorInserted)
{
    ASSERT_FALSE(field->show(10, 20, 200, 24, "x"));
    // Shown at 1000 and now at 2000: exactly one second still falls within the guard, while 2001
    // below is outside it.
    clock.now += 1000;
    type(u"\r");
    EXPECT_EQ(trace, (std::vector<std::string> { "x" })) << "at 1000 ms the change is told, the Enter is not";
    EXPECT_EQ(field->getText(), "x");
    clock.now += 1;
    type(u"\r");
    EXPECT_EQ(trace.back(), "<enter>");
}

TEST_F(CTextFieldFixture, TextInputIsOnOverTheFieldWhileItLivesAndFollowsItsMoves)
{
    EXPECT_EQ(system.textInputWindow, nullptr);
    ASSERT_FALSE(field->show(10, 20, 200, 24, ""));
    EXPECT_EQ(system.textInputWindow, game.getHwnd());
    EXPECT_EQ(system.textInputArea.left, 10);
    // The bottom is the top plus the height, 20 + 24.
    EXPECT_EQ(system.textInputArea.bottom, 44);
    // A second show on a living field moves it and replaces its text.
    ASSERT_FALSE(field->show(30, 40, 100, 20, "keep"));
    EXPECT_EQ(field->getText(), "keep");
    EXPECT_EQ(system.textInputArea.left, 30);
    field.reset();
    EXPECT_EQ(system.textInputWindow, nullptr) << "off once the field is gone";
    EXPECT_EQ(system.getFocus(), game.getHwnd());
}

TEST_F(CTextFieldFixture, ACallbackMayDropTheFieldAndAltF4ClosesTheGame)
{
    ASSERT_FALSE(field->show(0, 0, 100, 20, ""));
    // VK_F1 + 3 is VK_F4. The resulting message is posted and not handled here, so the game window
    // is still there for the steps below.
    system.sendMessage(field->getHwnd(), WM_SYSKEYDOWN, VK_F1 + 3, 1);
    ASSERT_FALSE(system.posted.empty());
    EXPECT_EQ(system.posted.back().message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(system.posted.back().hwnd, game.getHwnd());

    clock.now += 2000;
    // The callback destroys the field that is calling it, so nothing after that call may use the
    // field's members.
    field->setOnEnter([this] { field.reset(); });
    type(u"\r");
    EXPECT_EQ(field, nullptr) << "the entry ended in its own callback without touching the dropped field";

    // Made while the game window lives but shown after it is gone; show reports the failure with
    // true, and the text stays empty.
    CTextField orphan;
    game.destroy();
    EXPECT_TRUE(orphan.show(0, 0, 10, 10, "")) << "no game window, no field";
    EXPECT_EQ(orphan.getText(), "");
}

} // namespace
} // namespace quorvel

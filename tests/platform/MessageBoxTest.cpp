// Message boxes go through one replaceable sink; without a screen they are written out and
// answered with their default button, so a headless run never waits on one.
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel {
namespace {

TEST(MessageBox, DefaultButtonOfEachKind)
{
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        { MB_OK, IDOK },
        { MB_OK | MB_ICONERROR, IDOK },
        { MB_OKCANCEL, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_YESNO, IDYES },
        { MB_YESNO | MB_DEFBUTTON2, IDNO },
        { MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL },
        { MB_OK | MB_DEFBUTTON3, IDOK }, // a default past the last button falls back to the first
    };
    for (const Case& row : cases)
        EXPECT_EQ(defaultMessageBoxAnswer(row.type), row.answer) << std::hex << row.type;
}

TEST(MessageBox, SinkTakesEveryBoxAndHeadlessBoxesAnswerAtOnce)
{
    std::string seen;
    setMessageBoxSink([&](HWND, const std::string& text, const std::string& caption, UINT) {
        seen = caption + ":" + text;
        return IDNO;
    });
    EXPECT_EQ(messageBox(nullptr, "本文", "題", MB_YESNO), IDNO);
    EXPECT_EQ(seen, "題:本文");

    setMessageBoxSink(nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "no screen", "caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no screen"), std::string::npos);
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace
} // namespace quorvel

// SDL's text events pushed through the window layer come out as IME messages whose strings are
// whole UTF-8 characters.
#include "platform/ImeText.h"
#include "platform/SdlWindowSystem.h"
#include "platform/WindowSystem.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Text events are pushed into SDL and the queued messages are compared one by one; their strings
// stay in a store whose handle travels in wParam and is redeemed with takeImeString. The second
// test goes the other way, giving a stored result to defWindowProc and collecting the characters
// that it queues. Both empty the queue of start-up messages before the part under test. This
// procedure answers 0 to whatever it is sent.
LRESULT ignoringProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

TEST(SdlTextInput, EditingAndInputBecomeACompositionAndItsResult)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    CSdlWindowSystem system;
    ASSERT_TRUE(system.isReady()) << SDL_GetError();
    ASSERT_FALSE(system.registerClass("text", &ignoringProc, nullptr));
    HWND window = system.createWindow("text", "text", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(system.getNativeWindow(window)));
    system.setForeground(window);
    auto drain = [&] {
        std::vector<MSG> out;
        MSG message;
        while (system.peekMessage(message))
            out.push_back(message);
        return out;
    };
    // Drops what creating and activating the window queued, so that got holds the text events'
    // messages alone. The lambda does not dispatch, which leaves the strings in the store for the
    // checks below.
    drain();

    auto push = [&](Uint32 type, const char* text) {
        SDL_Event event {};
        event.type = type;
        if (type == SDL_TEXTINPUT) {
            event.text.windowID = id;
            // The event starts zeroed and the copy stops one byte short of the buffer, so the text
            // is terminated even when it fills it.
            std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        } else {
            event.edit.windowID = id;
            std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    };
    push(SDL_TEXTEDITING, "にほ");
    push(SDL_TEXTEDITING, "にほん");
    push(SDL_TEXTINPUT, "日本");
    // E6 opens a three-byte character but only one more byte follows. The composition has ended by
    // now, so the "a" comes as a plain WM_CHAR.
    push(SDL_TEXTINPUT, "a\xE6\x97");
    push(SDL_TEXTEDITING, "か");
    // An empty editing text cancels: the composition ends without any GCS_RESULTSTR message.
    push(SDL_TEXTEDITING, "");
    const std::vector<MSG> got = drain();
    const struct {
        UINT message;
        LPARAM lParam;
        const char* text; // null: no string
    } expected[] = {
        { WM_IME_STARTCOMPOSITION, 0, nullptr },      { WM_IME_COMPOSITION, GCS_COMPSTR, "にほ" },
        { WM_IME_COMPOSITION, GCS_COMPSTR, "にほん" }, { WM_IME_COMPOSITION, GCS_RESULTSTR, "日本" },
        { WM_IME_ENDCOMPOSITION, 0, nullptr },        { WM_CHAR, 1, nullptr }, // typed without a composition

        { WM_IME_STARTCOMPOSITION, 0, nullptr },      { WM_IME_COMPOSITION, GCS_COMPSTR, "か" },
        { WM_IME_ENDCOMPOSITION, 0, nullptr },
    };
    // Must stop the test on a mismatch, because the loop indexes expected by got's size.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].hwnd, window);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].lParam, expected[i].lParam);
        if (expected[i].message == WM_CHAR) {
            EXPECT_EQ(got[i].wParam, WPARAM('a')) << "the cut character after it is dropped";
        }
        if (expected[i].text) {
            EXPECT_EQ(takeImeString(got[i].wParam), expected[i].text);
            EXPECT_EQ(takeImeString(got[i].wParam), "") << "a string is taken once";
        }
    }
    system.destroyWindow(window);
}

// A window that does not read the input method's result (the text field) gets it as characters,
// a character beyond U+FFFF as its two UTF-16 halves.
TEST(SdlTextInput, AResultNobodyReadsBecomesTypedCharacters)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    CSdlWindowSystem system;
    ASSERT_TRUE(system.isReady()) << SDL_GetError();
    ASSERT_FALSE(system.registerClass("text", &ignoringProc, nullptr));
    HWND window = system.createWindow("text", "text", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MSG message;
    while (system.peekMessage(message)) {
    }
    // E6 97 A5 is U+65E5, one unit. F0 9F 98 80 is U+1F600: less 0x10000 that leaves 0xF600, whose
    // upper ten bits give 0xD83D and lower ten 0xDE00.
    system.defWindowProc(window, WM_IME_COMPOSITION, storeImeString("a\xE6\x97\xA5\xF0\x9F\x98\x80"), GCS_RESULTSTR);
    std::vector<WPARAM> units;
    while (system.peekMessage(message))
        if (message.message == WM_CHAR && message.hwnd == window)
            units.push_back(message.wParam);
    EXPECT_EQ(units, (std::vector<WPARAM> { 'a', 0x65E5, 0xD83D, 0xDE00 }));
    system.destroyWindow(window);
}

} // namespace
} // namespace quorvel

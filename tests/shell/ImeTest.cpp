// Text entry drawn into a message layer: SDL's text events go through the window layer as IME
// messages to the main window's hook, and the entry keeps whole UTF-8 characters only.
#include "shell/Ime.h"

#include "core/Charset.h"
#include "platform/ImeText.h"
#include "platform/SdlWindowSystem.h"
#include "render/Surface.h"
#include "shell/Window.h"
#include "tests/support/BoxGlyphFont.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/FakeWindowSystem.h"
#include "text/FontRenderer.h"
#include "text/FontState.h"
#include "text/TextLayer.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvel {
namespace {

class ImeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        system = std::make_unique<CSdlWindowSystem>();
        ASSERT_TRUE(system->isReady()) << SDL_GetError();
        installed = std::make_unique<CScopedWindowSystem>(*system);
        ASSERT_FALSE(mainWindow.create(0, 0, 320, 240, nullptr, "ime", "", WS_POPUP, SW_SHOW, nullptr));
        system->setForeground(mainWindow.getHwnd());
        windowId = SDL_GetWindowID(static_cast<SDL_Window*>(system->getNativeWindow(mainWindow.getHwnd())));
        pump();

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
        mainWindow.destroy();
        installed.reset();
        system.reset();
        CFontState::instance().reset();
    }

    void pump()
    {
        MSG message;
        while (system->peekMessage(message))
            system->dispatchMessage(message);
    }
    void push(Uint32 type, const char* text)
    {
        SDL_Event event {};
        event.type = type;
        if (type == SDL_TEXTINPUT) {
            event.text.windowID = windowId;
            std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        } else {
            event.edit.windowID = windowId;
            std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        pump();
    }
    void key(SDL_Keycode sym)
    {
        for (Uint32 type : { SDL_KEYDOWN, SDL_KEYUP }) {
            SDL_Event event {};
            event.type = type;
            event.key.windowID = windowId;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = sym;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
        pump();
    }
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

    std::unique_ptr<CSdlWindowSystem> system;
    std::unique_ptr<CScopedWindowSystem> installed;
    CWindow mainWindow;
    Uint32 windowId = 0;
    std::shared_ptr<CFakeRenderer> graphics = std::make_shared<CFakeRenderer>();
    std::shared_ptr<CTextLayer> layer;
    CIme ime;
    std::vector<std::string> changes;
    int finishes = 0;
};

TEST_F(ImeTest, TypingBackspaceAndEnterReportTheTextAndEndTheEntry)
{
    push(SDL_TEXTINPUT, "a");
    push(SDL_TEXTINPUT, "b");
    key(SDLK_BACKSPACE);
    push(SDL_TEXTINPUT, "c");
    EXPECT_EQ(shown(), "ac_");
    key(SDLK_RETURN);
    EXPECT_EQ(changes, (std::vector<std::string> { "a", "ab", "a", "ac", "ac" }));
    EXPECT_EQ(finishes, 1);
    push(SDL_TEXTINPUT, "d");
    EXPECT_EQ(ime.getText(), "ac") << "nothing is taken after Enter";
}

TEST_F(ImeTest, ACompositionIsShownUnderlinedAndItsResultCommitted)
{
    push(SDL_TEXTEDITING, "にほ");
    EXPECT_EQ(shown(), "~に~ほ_") << "each character a block, underlined";
    push(SDL_TEXTEDITING, "にほん");
    EXPECT_EQ(shown(), "~に~ほ~ん_");
    push(SDL_TEXTINPUT, "日本");
    EXPECT_EQ(ime.getText(), "日本");
    EXPECT_EQ(shown(), "日本_");

    // Backspace takes whole characters, and stops at the start.
    key(SDLK_BACKSPACE);
    EXPECT_EQ(ime.getText(), "日");
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(ime.getText(), "");
}

TEST_F(ImeTest, TextFromTheSystemIsValidUtf8BeforeItReachesTheLayer)
{
    push(SDL_TEXTINPUT, "x\xE6\x97"); // a character cut short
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

    // A byte of a multibyte character typed alone is not a character.
    LRESULT result = 0;
    EXPECT_TRUE(ime.handleMessage(mainWindow.getHwnd(), WM_CHAR, 0xE6, 0, result));
    EXPECT_EQ(ime.getText(), "x??");
}

TEST_F(ImeTest, WhileTheInputMethodIsOpenTypedCharactersPassOn)
{
    LRESULT result = 0;
    HWND hwnd = mainWindow.getHwnd();
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, result));
    EXPECT_TRUE(ime.handleMessage(hwnd, WM_CHAR, 'q', 0, result));
    EXPECT_EQ(ime.getText(), "");
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, result));
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_CHAR, 'q', 0, result));
    EXPECT_EQ(ime.getText(), "q");
    EXPECT_FALSE(ime.handleMessage(hwnd, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0, result));
    EXPECT_EQ(shown(), "q_") << "no candidates come from SDL: the line stays as it is";
}

} // namespace
} // namespace quorvel

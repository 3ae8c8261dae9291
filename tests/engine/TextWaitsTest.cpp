// The status machine's waits on the text of the real message layer: clicks during a fade-in, the
// scenario waits and the window effects of hiding, on the stage as the program wires it.
#include "tests/engine/TextStageFixture.h"

#include "core/QuorvelVariables.h"
#include "tests/support/FakePointerInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Each new character fades in over 1000 ms, the n-th starting 100 ms after the one before.
const char FADE_IN[] = "[scetween mode=add type=in param=alpha diff=-255 time=1000 delay=100]\n";

float charAlpha(CTextStageFixture& f, size_t index)
{
    const auto& blocks = f.layer().getLines().at(0)->blocks;
    return blocks.at(index)->chars.at(0)->getAlpha();
}

TEST(TextWaits, AClickDuringAFadeInCompletesTheTextAndTheNextClickAdvances)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE) + FADE_IN + "あいう\n@\n[after]\n");
    int after = 0;
    f.engine->tags["after"] = [&](const CScriptBlock&, bool) { ++after; };

    f.frame(16);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_LT(charAlpha(f, 2), 0.5f) << "the last character is still fading in";
    EXPECT_FALSE(f.stage->areTextTweensDone());

    f.frame(100, true);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT) << "the first click only completes the text";
    EXPECT_FLOAT_EQ(charAlpha(f, 2), 1.0f) << "the last character is shown";
    EXPECT_EQ(f.vars().getInt("s.clickskip"), 1);
    EXPECT_EQ(after, 0) << "the next tag has not run";

    f.frame(116, true);
    EXPECT_EQ(after, 1) << "the second click advances";
}

// A click on a button or a link is theirs: its handler runs, and the wait it came in goes on as the
// handler leaves it (a handler's own frame or a call returns to the wait; a jump leaves it), rather
// than also ending on the same click. A penetrating handler run in its own frame lets the click
// through to the page.
TEST(TextWaits, AClickOnAButtonOrALinkIsTheirsAndTheWaitGoesOnAsTheHandlerLeavesIt)
{
    const char* const BUTTON = "[lyc id=button width=40 height=40 color=ffffff]\n[lyprop id=button left=300 top=300]\n";
    const char* const LABELS = "*clicked\n[var name=f.clicked data=1]\n[return]\n"
                               "*jumped\n[var name=f.clicked data=1]\n[stop]\n";
    struct Case {
        const char* why;
        const char* handler;
        const char* wait;
        int x, y;
        int after;     // f.after once the button or link was clicked
        int status;    // the status then
        int afterNext; // f.after once a click lands beside them
    };
    const int CLICK_WAIT = CQuorvel::STATUS_CLICK_WAIT;
    const int STOP = CQuorvel::STATUS_STOP;
    const Case cases[] = {
        { "a Lua function run in its own frame", "[setonclick id=button handler=calllua function=clicked]\n",
          "\\Waiting.@\n", 310, 310, 0, CLICK_WAIT, 1 },
        { "a tag run in its own frame", "[setonclick id=button handler=var name=f.clicked data=1]\n",
          "\\Waiting.@\n", 310, 310, 0, CLICK_WAIT, 1 },
        { "a call and its return", "[setonclick id=button label=clicked call=1]\n", "\\Waiting.@\n", 310, 310, 0,
          CLICK_WAIT, 1 },
        { "a jump", "[setonclick id=button label=jumped]\n", "\\Waiting.@\n", 310, 310, 0, STOP, 0 },
        { "[lyevent]'s click", "[lyevent id=button type=click mode=init handler=var name=f.clicked data=1]\n",
          "\\Waiting.@\n", 310, 310, 0, CLICK_WAIT, 1 },
        { "a page's click wait", "[setonclick id=button handler=calllua function=clicked]\n", "\\Page.@[rp]\n", 310,
          310, 0, CLICK_WAIT, 1 },
        { "a timed wait that a click ends", "[setonclick id=button handler=calllua function=clicked]\n",
          "[wait time=100000 input=1]\n", 310, 310, 0, CLICK_WAIT, 1 },
        { "[stop]", "[setonclick id=button label=clicked call=1]\n", "[stop]\n", 310, 310, 0, STOP, 0 },
        { "a call into a file that ends without [return]", "[setonclick id=button file=sub.vsc call=1]\n",
          "\\Waiting.@\n", 310, 310, 0, CLICK_WAIT, 1 },
        { "a link's call into such a file", "", "[link file=sub.vsc call=1]Go[/link]@\n", 5, 10, 0, CLICK_WAIT, 1 },
        { "a link's call", "", "[link label=clicked call=1]Go[/link]@\n", 5, 10, 0, CLICK_WAIT, 1 },
        { "automatic mode, which the click leaves on",
          "[setonclick id=button handler=calllua function=clicked]\n[automode stopbyclick=1]\n"
          "[exec command=automode]\n[var name=s.automodewait data=100000]\n",
          "\\Waiting.@\n", 310, 310, 0, CLICK_WAIT, 0 },
        { "a penetrating handler, which lets the click through",
          "[setonclick id=button handler=var name=f.clicked data=1 penetration=1]\n", "\\Waiting.@\n", 310, 310, 1,
          STOP, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CTextStageFixture f;
        f.write("sub.vsc", "[var name=f.clicked data=1]\n");
        f.start(std::string(PAGE_STYLE) + "[lua]\nfunction clicked(e) e:tag{\"var\", name=\"f.clicked\", data=1} end\n"
                + "[/lua]\n" + BUTTON + c.handler + "[flip]\n" + c.wait + "[var name=f.after data=1]\n[stop]\n"
                + LABELS);
        CFakePointerInput pointer;
        uint32_t time = 16;
        // Onto the point, down and up: the engine sees the button go down in the frame the layer does.
        auto clickAt = [&](int x, int y) {
            pointer.moveTo(x, y);
            f.frame(time += 16);
            pointer.press();
            f.frame(time += 16, true);
            pointer.release();
            f.frame(time += 16);
        };
        f.frame(time);
        f.frame(time += 16);
        const bool automatic = f.vars().getInt("s.status.automode") == 1;

        clickAt(c.x, c.y);
        EXPECT_EQ(f.vars().getInt("f.clicked"), 1) << "the handler ran";
        EXPECT_EQ(f.vars().getInt("f.after"), c.after) << "the wait went on as the handler left it";
        EXPECT_EQ(f.engine->caret.status, c.status);
        if (automatic) {
            EXPECT_EQ(f.vars().getInt("s.status.automode"), 1) << "automatic mode is left on";
        }

        clickAt(700, 500);
        EXPECT_EQ(f.vars().getInt("f.after"), c.afterNext) << "a click beside them";
    }
}

TEST(TextWaits, ScenarioWaitsLastUntilTheTextIsShownOrTheOldPageIsGone)
{
    struct Case {
        const char* script;
        uint32_t stillWaitingAt;
        uint32_t doneBy;
        const char* why;
    };
    const Case cases[] = {
        { "[scetween mode=add type=in param=alpha diff=-255 time=500 delay=100]\nあいう\n[wait scenario=1]\n[after]\n",
          600, 800, "the third character ends its fade 700 ms after the pass" },
        { "[scetween mode=add type=out param=top diff=20 time=500]\nあいう\n[rp]\n[wait scenario=2]\n[after]\n",
          400, 600, "the old page's lines move away for 500 ms" },
    };
    for (const Case& c : cases) {
        CTextStageFixture f;
        f.start(std::string(PAGE_STYLE) + c.script);
        int after = 0;
        f.engine->tags["after"] = [&](const CScriptBlock&, bool) { ++after; };
        f.frame(16);
        ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT) << c.why << f.takeLog();
        f.framesUntil(16, 16 + c.stillWaitingAt);
        EXPECT_EQ(after, 0) << c.why;
        f.framesUntil(16 + c.stillWaitingAt, 16 + c.doneBy);
        EXPECT_EQ(after, 1) << c.why;
    }
}

TEST(TextWaits, HidingAndShowingTheWindowRunTheEngineWindowEffects)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE) +
            "[scetween mode=add type=hide param=alpha diff=-255 time=300]\n"
            "[scetween mode=add type=show param=alpha diff=-255 time=300]\nあい\n@\n");
    f.frame(16);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);

    f.engine->hideRequested = true;
    f.frame(32);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_HIDE);
    f.framesUntil(32, 192);
    EXPECT_GT(charAlpha(f, 0), 0.0f);
    EXPECT_LT(charAlpha(f, 0), 1.0f) << "the page is fading out";
    f.framesUntil(192, 400);
    EXPECT_FLOAT_EQ(charAlpha(f, 0), 0.0f) << "the hide effect ended";

    f.frame(416, true);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT) << "a click shows the window again";
    EXPECT_LT(charAlpha(f, 1), 0.5f) << "the show effect starts from the effect's offset";
    f.framesUntil(416, 800);
    EXPECT_FLOAT_EQ(charAlpha(f, 1), 1.0f) << "and brings the page back";
}

// The page an [rp] clears goes out by its tweens and is then gone, however they take it out: once they
// end, the screen is the one a plain [rp] leaves, also when they only move or stretch the text.
TEST(TextWaits, TheOldPageIsGoneOnceItsOutTweensEnd)
{
    auto screenAfter = [](const std::string& script) {
        CTextStageFixture f;
        f.start(std::string(PAGE_STYLE) + script);
        f.framesUntil(0, 800);
        std::vector<uint8_t> screen(640 * 480 * 4);
        EXPECT_FALSE(f.presenter->readBack(screen.data(), 640 * 4, 640, 480));
        return screen;
    };
    const std::string page = "あいう\n[rp]\n[wait scenario=2]\n[stop]\n";
    const std::vector<uint8_t> cleared = screenAfter(page);
    ASSERT_FALSE(screenAfter("あいう\n[stop]\n") == cleared) << "the page shows before the [rp]";
    for (const char* tweens : { "[scetween mode=add type=out param=alpha diff=-255 time=300]\n",
                                "[scetween mode=add type=out param=top diff=40 time=300]\n",
                                "[scetween mode=add type=out param=entireleft diff=120 time=300]\n",
                                "[scetween mode=add type=out param=xscale diff=50 time=300 delay=50]\n" })
        EXPECT_TRUE(screenAfter(tweens + page) == cleared) << tweens;
}

} // namespace
} // namespace quorvel

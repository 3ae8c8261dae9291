// The reading-mode tags: their parameters, and exec triggering the modes as the keys would, run as
// scripts run them on the engine's fakes (and on the real stage where layers are made).
#include "core/QuorvelVariables.h"
#include "tests/engine/TextStageFixture.h"
#include "tests/support/EngineFixture.h"
#include "text/BackLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A booted engine whose [probe n=...] tag writes n to a trace. Nothing runs until the first frame.
struct CScript : CEngineFixture {
    // Writes main.vsc before boot() so the script is there when the engine starts. A test can
    // still replace tags or change the fakes after construction, since no tag has run yet.
    explicit CScript(const std::string& mainScript)
    {
        CDynamicVariables::getInstance()->set("ini.DebugLevel", 1);
        write("main.vsc", mainScript);
        EXPECT_FALSE(boot());
        // The handler holds this pointer, so a CScript must stay where it was built. A test that
        // assigns its own "probe" replaces this one, and trace then stays empty.
        engine->tags["probe"] = [this](const CScriptBlock& block, bool) { trace += block.params.get("n") + " "; };
    }
    // The n values in the order they ran, with a space after each: two probes a and b give "a b ",
    // trailing space included.
    std::string trace;
};

// Table test: a row's script runs on a fresh engine for one frame, then its check reads the
// engine's fields. Rows that show a setting being undone first set it with an earlier tag, so the
// default value alone cannot pass them.
TEST(ReadingModeTags, ParametersSetTheModes)
{
    using Engine = CQuorvel;
    struct Case {
        const char* why;
        const char* script;
        std::function<void(Engine&)> check;
    };
    const std::vector<Case> cases = {
        { "automode without parameters allows it and disables the indicator", "[automode layer=ic]\n[automode]\n",
          [](Engine& e) {
              EXPECT_TRUE(e.autoModeAllowed);
              // The first tag named a layer, which switched the indicator on; the second names
              // none and switches it off.
              EXPECT_FALSE(e.messageLayers[""].icon(CMessageLayerState::AUTO_MODE_ICON).enabled);
              EXPECT_EQ(e.messageLayers[""].icon(CMessageLayerState::AUTO_MODE_ICON).layer, "ic") << "the path stays";
              EXPECT_TRUE(e.autoModeStopByClick) << "absent flags keep their settings";
              EXPECT_TRUE(e.autoModeStopByStop);
          } },
        { "automode's other settings", "[automode layer=ic stopbyclick=0 stopbystop=0 syncse=\"a,b\"]\n",
          [](Engine& e) {
              EXPECT_TRUE(e.messageLayers[""].icon(CMessageLayerState::AUTO_MODE_ICON).enabled);
              EXPECT_FALSE(e.autoModeStopByClick);
              EXPECT_FALSE(e.autoModeStopByStop);
              // The quoted list is split at the comma and keeps its order, unlike the window lists
              // below, which are sets.
              EXPECT_EQ(e.syncSeNames, (std::vector<std::string> { "a", "b" }));
          } },
        { "skip allow=0 refuses skipping; unread is a flag", "[skip allow=0 unread=1]\n",
          [](Engine& e) {
              EXPECT_FALSE(e.skipAllowed);
              EXPECT_TRUE(e.skipUnread);
          } },
        { "skip without allow allows it again", "[skip allow=0]\n[skip unread=0]\n",
          [](Engine& e) {
              EXPECT_TRUE(e.skipAllowed);
              EXPECT_FALSE(e.skipUnread);
          } },
        { "alreadyread mode=0 stops read tracking", "[alreadyread mode=0]\n",
          [](Engine& e) { EXPECT_FALSE(e.readTracking); } },
        { "alreadyread without mode starts it", "[alreadyread mode=0]\n[alreadyread]\n",
          [](Engine& e) { EXPECT_TRUE(e.readTracking); } },
        { "hide: a later window list replaces the earlier", "[hide window=\"a,b\"]\n[hide allow=0 window=c]\n",
          [](Engine& e) {
              EXPECT_FALSE(e.hideEnabled);
              // Only c is left: the second list is not merged into a and b. allow=0 in the same
              // tag takes effect as well.
              EXPECT_EQ(e.hideLayers, (std::set<std::string> { "c" }));
          } },
        { "hide without window keeps the list", "[hide window=\"a,b\"]\n[hide]\n",
          [](Engine& e) {
              EXPECT_TRUE(e.hideEnabled);
              EXPECT_EQ(e.hideLayers, (std::set<std::string> { "a", "b" }));
          } },
        { "backlog settings", "[backlog includefont=0 messagelayer=log layer=ic hide=\"x,y\"]\n",
          [](Engine& e) {
              EXPECT_TRUE(e.backLogEnabled);
              EXPECT_FALSE(e.backLogIncludeFont);
              EXPECT_EQ(e.backLogLayerId, "log");
              EXPECT_TRUE(e.messageLayers[""].icon(CMessageLayerState::BACK_LOG_ICON).enabled);
              EXPECT_EQ(e.messageLayers[""].icon(CMessageLayerState::BACK_LOG_ICON).layer, "ic");
              EXPECT_EQ(e.backLogHideLayers, (std::set<std::string> { "x", "y" }));
          } },
        { "backlog without layer disables the indicator", "[backlog layer=ic]\n[backlog allow=0]\n",
          [](Engine& e) {
              EXPECT_FALSE(e.backLogEnabled);
              EXPECT_FALSE(e.messageLayers[""].icon(CMessageLayerState::BACK_LOG_ICON).enabled);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new engine per row keeps one row's settings out of the next. The [stop] is added here,
        // so the table's scripts leave it out.
        CScript s(std::string(c.script) + "[stop]\n");
        s.engine->update(16);
        c.check(*s.engine);
        // A tag that logs a complaint fails its row even when the fields come out right.
        EXPECT_EQ(s.takeLog(), "");
    }
}

// The modes are switched on in the middle of the script, between the tag that allows automatic
// mode and the tags that forbid both modes, so the final false values must come from the allow=0
// tags.
TEST(ReadingModeTags, DisallowingEndsTheModesAtOnce)
{
    CScript s("[automode]\n[probe n=on]\n[automode allow=0]\n[skip allow=0]\n[stop]\n");
    // Replaces the tracing probe and sets the modes directly on the engine. It captures locals by
    // reference, which is sound because the script runs only inside this test.
    s.engine->tags["probe"] = [&](const CScriptBlock&, bool) {
        s.engine->setAutoMode(true, false);
        s.engine->setCommandSkip(true, false);
        s.engine->setControlSkip(true);
        s.fakes.input->longPressEnabled = true;
    };
    s.engine->update(16);
    EXPECT_FALSE(s.engine->autoMode);
    EXPECT_FALSE(s.engine->autoModeAllowed);
    EXPECT_FALSE(s.fakes.input->longPressEnabled) << "the touch long press goes with automatic mode";
    EXPECT_FALSE(s.engine->commandSkip);
    EXPECT_FALSE(s.engine->controlSkip);
    // The variable that scripts read must follow the engine's own flag.
    EXPECT_EQ(s.vars().getInt("s.status.automode"), 0);
}

// The probe takes a snapshot after each step, because one frame runs the whole script and only the
// final state could be seen from outside.
TEST(ReadingModeTags, ExecForcesAndTogglesTheModes)
{
    CScript s("[skip allow=0 unread=1]\n[exec command=skip]\n[probe n=a]\n[exec command=skip]\n[probe n=b]\n"
              "[exec command=skip mode=1]\n[exec command=skip mode=1]\n[probe n=c]\n"
              "[exec command=automode]\n[probe n=d]\n[exec command=automode mode=0]\n[probe n=e]\n"
              "[exec command=fullscreen]\n[exec command=minimize]\n[probe n=f]\n[exec command=minimize]\n"
              "[exec command=nothing]\n[exec]\n[stop]\n");
    std::vector<std::string> states;
    s.engine->tags["probe"] = [&](const CScriptBlock& block, bool) {
        // Letters are appended in the fixed order S, A, F, M, so "dSA" at probe d means skip and
        // automatic mode are both on.
        states.push_back(block.params.get("n") + (s.engine->commandSkip ? "S" : "") + (s.engine->autoMode ? "A" : "")
                         + (s.fakes.platform->fullscreen ? "F" : "") + (s.fakes.platform->minimized ? "M" : ""));
    };
    s.fakes.stage->softwareRenderer = false;
    s.engine->update(16);
    // Without mode, exec toggles: off to on gives "aS", on to off gives "b". mode=1 sets instead
    // of toggling, so two in a row still give "cS". Automatic mode leaves skip on ("dSA"), and
    // mode=0 ends only automatic mode ("eS").
    EXPECT_EQ(states, (std::vector<std::string> { "aS", "b", "cS", "dSA", "eS", "fSFM" }))
        << "skip forced on although not allowed, toggled off, forced on twice; automode forced";
    EXPECT_FALSE(s.fakes.platform->minimized) << "a second minimize restores the window";
    // The unknown command and the exec without one stand right before [stop], so they must not end
    // the script in some other state.
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_STOP);
}

// The right-click routine opens at the request of exec although its key is disabled, at once and
// not at the next click wait, and the script goes on after exec when the routine returns.
TEST(ReadingModeTags, ExecRclickOpensTheRoutineFromItsWait)
{
    CScript s("[probe n=a]\n[exec command=rclick]\n[probe n=b]\n[stop]\n");
    s.write("rclick.vsc", "[probe n=menu]\n[return]\n*leave\n[return]\n");
    // Guards the premise: with the key enabled, the test would not show that exec ignores that
    // setting.
    ASSERT_FALSE(s.engine->rclickEnabled);
    s.engine->update(16);
    EXPECT_EQ(s.trace, "a ");
    // The exec leaves the script waiting, which is why b is not in the trace yet.
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_WAIT);
    s.engine->update(32);
    EXPECT_EQ(s.trace, "a menu ") << "the next frame opens the routine before the wait ends";
    // The routine's [return] leads back behind the exec, so b runs in this frame.
    s.engine->update(48);
    EXPECT_EQ(s.trace, "a menu b ");
    // Both flags must be cleared, or the engine would still count as inside the routine or have a
    // request pending.
    EXPECT_FALSE(s.engine->inRclick);
    EXPECT_FALSE(s.engine->rclickRequested);
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_STOP);
}

TEST(ReadingModeTags, ExecHideAndBacklogEnterTheirStatesAndComeBack)
{
    CScript s("[hide allow=0 window=\"a,b\"]\n[exec command=hide]\n[probe n=after_hide]\n"
              "[exec command=backlog]\n[probe n=after_backlog]\n[stop]\n");
    // All three layers start visible, and c is left out of the window list as the control.
    s.fakes.stage->layers["a"].alpha = 1;
    s.fakes.stage->layers["b"].alpha = 1;
    s.fakes.stage->layers["c"].alpha = 1;
    s.fakes.stage->backlogHasHistory = true;
    s.engine->update(16);
    s.engine->update(32);
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_HIDE) << "hidden although the hide key is disabled";
    EXPECT_TRUE(s.fakes.stage->layers["a"].tweening);
    EXPECT_TRUE(s.fakes.stage->layers["b"].tweening);
    EXPECT_FALSE(s.fakes.stage->layers["c"].tweening) << "only the listed layers fade out";
    // The probe behind the exec has not run: the script is held for as long as the windows are
    // hidden.
    EXPECT_EQ(s.trace, "");

    // Leaves the state by a direct call, with no key press. The script then goes on to the second
    // exec, which holds it again in the backlog state.
    s.engine->restorePreviousStatus();
    s.engine->update(48);
    s.engine->update(64);
    EXPECT_EQ(s.trace, "after_hide ");
    EXPECT_EQ(s.engine->caret.status, CQuorvel::STATUS_BACKLOG);
    // No tag named a message layer, so this is the default id.
    EXPECT_EQ(s.fakes.stage->backlogLayer, "backlog");
    s.engine->restorePreviousStatus();
    s.engine->update(80);
    EXPECT_EQ(s.trace, "after_hide after_backlog ");
}

// The backlog tag on the real stage: a new backlog message layer is made without taking the place of
// the current one, and clear empties the history unless it is "0".
TEST(ReadingModeTags, BacklogMakesItsLayerAndClearsTheHistory)
{
    CTextStageFixture f;
    f.write("main.vsc", std::string(PAGE_STYLE) + "[print data=one]\n[rp]\n[stop]\n");
    f.engine = std::make_unique<CQuorvel>(f.realSaveServices());
    ASSERT_FALSE(f.engine->reset(false));
    f.stage->selectMessageLayer("", 1);
    f.frame(16);
    f.frame(32, true);
    // The history must hold a page here, or the count of zero at the end would prove nothing.
    ASSERT_EQ(f.engine->backLog->getPageCount(), 1u);
    const auto current = f.stage->currentMessageLayer;

    f.run("backlog", { { "messagelayer", "history" } });
    EXPECT_TRUE(f.stage->messageLayers.contains("history"));
    EXPECT_EQ(f.stage->currentMessageLayer, current);
    EXPECT_EQ(f.engine->backLogLayerId, "history");

    // The "0" case comes first, since a real clear would leave no page for it to keep.
    f.run("backlog", { { "clear", "0" } });
    EXPECT_EQ(f.engine->backLog->getPageCount(), 1u);
    f.run("backlog", { { "clear", "" } });
    EXPECT_EQ(f.engine->backLog->getPageCount(), 0u);
    // Blocks and font stacks are held in lists beside the page count, and the clear must empty
    // them all together.
    EXPECT_TRUE(f.engine->backLog->getPageBlockLists().empty());
    EXPECT_TRUE(f.engine->backLog->getPageFontStacks().empty());
}

// Hiding the windows on the real stage: the faded-out layers come back at the alpha they had.
TEST(ReadingModeTags, HiddenWindowsComeBackAtTheirOwnAlpha)
{
    CTextStageFixture f;
    // The second layer gets alpha 128 so that a fade that simply ends at full opacity can be told
    // from one that restores the old value.
    f.start(std::string(PAGE_STYLE)
            + "[hide allow=1 window=\"window,half\"]\n"
              "[lyc id=window width=640 height=480 color=ff0000]\n"
              "[lyc id=half width=8 height=8 color=00ff00]\n[lyprop id=half alpha=128]\n"
              "[flip]\nああ@\n[stop]\n");
    f.frame(16);
    // Looks the layer up by path at every call and dereferences the result, so the layer must
    // exist.
    auto alpha = [&](const char* path) { return f.stage->root->findLayer(path)->getAlpha(); };
    auto pressSpace = [&](uint32_t time) {
        // Key code 32 is in the set for one frame only; left there, the next frame would see
        // another press and could leave the state just entered.
        f.fakes.input->decided.insert(32);
        f.frame(time);
        f.fakes.input->decided.erase(32);
    };
    pressSpace(32);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_HIDE);
    // Runs frames until the fade-out has had time to end; checked earlier, the alpha would still
    // be on its way to 0.
    f.framesUntil(32, 1100);
    EXPECT_FLOAT_EQ(alpha("window"), 0.0f);

    pressSpace(1116);
    ASSERT_NE(f.engine->caret.status, CQuorvel::STATUS_HIDE);
    f.framesUntil(1116, 2200);
    EXPECT_FLOAT_EQ(alpha("window"), 1.0f);
    // The tag's 0 to 255 range maps to 0 to 1, so 128 becomes about 0.502.
    EXPECT_FLOAT_EQ(alpha("half"), 128.0f / 255);
    // The point lies inside the 640 by 480 window and outside the 8 by 8 layer, so pure red means
    // the window is drawn again at full opacity.
    EXPECT_EQ(f.pixel(600, 400), 0xFF0000u);
}

} // namespace
} // namespace quorvel

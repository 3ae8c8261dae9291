// The frame and the status machine, with stand-in handlers for the waiting tags.
#include "engine/Quorvel.h"

#include "lua/Lua.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

namespace {

// An engine whose tags record their names in order, with "@", "wait time=", "stop", "call label="
// and "return" doing what the script needs of them.
struct CRun : CEngineFixture {
    // Only the script is written here; booting waits for start(), so a test can add further files,
    // such as rclick.vsc or sub.vsc, before the engine comes up.
    explicit CRun(const std::string& mainScript)
    {
        write("main.vsc", mainScript);
    }
    // The handlers go in after boot() and replace any entries of the same names in the engine's
    // tag table. The ASSERT leaves only this function when boot fails, not the test that called
    // it.
    void start()
    {
        ASSERT_FALSE(boot());
        // The handlers outlive this function, but what they capture through e is the engine
        // itself, not a local copy.
        CQuorvel& e = *engine;
        for (const char* name : { "a", "b", "c", "after", "x" })
            e.tags[name] = [this](const CScriptBlock& block, bool) { ran.push_back(block.name.str()); };
        e.tags["@"] = [&e](const CScriptBlock&, bool) { e.setStatus(CQuorvel::STATUS_CLICK_WAIT); };
        e.tags["stop"] = [&e](const CScriptBlock&, bool) { e.setStatus(CQuorvel::STATUS_STOP); };
        e.tags["wait"] = [&e](const CScriptBlock& block, bool) {
            e.caret.waitTime = true;
            // The sum is 32-bit and may wrap: a wait of 512 begun at 0xFFFFFF00 gets the deadline
            // 0x100. std::stoul throws on text that is no number, so a script's [wait] must carry
            // time=.
            e.caret.deadline = e.now + static_cast<uint32_t>(std::stoul(block.params.get("time")));
            e.setStatus(CQuorvel::STATUS_WAIT);
        };
        e.tags["call"] = [&e](const CScriptBlock& block, bool) { e.call(block.params.get("file"), block.params.get("label")); };
        e.tags["return"] = [&e](const CScriptBlock&, bool) { e.returnFromCall(); };
        // Saves recorded up to here are dropped, so a test sees only those made by its own frames.
        fakes.saveStore->saves.clear();
    }
    // The time is an absolute tick, not a step from the last frame. The key set is replaced on
    // each call, so a key counts for one frame and a second click has to be passed again.
    void frame(uint32_t time, std::set<int> keys = {})
    {
        fakes.input->decided = std::move(keys);
        engine->update(time);
    }
    // Hands over the tags run since the last call, each followed by a space, and empties the
    // record, so each expectation covers only the frames in between.
    std::string took()
    {
        std::string out;
        for (const std::string& name : ran)
            out += name + " ";
        ran.clear();
        return out;
    }
    std::vector<std::string> ran;
};

} // namespace

TEST(QuorvelUpdate, RunsBlocksUntilAWaitAndEndsWithAForcedSave)
{
    CRun run("[a]\n[b]\n[@]\n[c]\n");
    run.start();
    CQuorvel& engine = *run.engine;

    run.frame(16);
    EXPECT_EQ(run.took(), "a b ");
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT);
    run.frame(32);
    EXPECT_EQ(run.took(), "") << "no click, no progress";
    // Key 1 ends the click wait. With [c] as the last block, this one frame also runs off the end
    // of the script and reaches the exit status.
    run.frame(48, { 1 });
    EXPECT_EQ(run.took(), "c ");
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_EXIT) << "the end of the outermost script ends the program";
    ASSERT_FALSE(run.fakes.saveStore->saves.empty());
    EXPECT_TRUE(run.fakes.saveStore->saves.back().force);
    EXPECT_EQ(run.vars().getInt("s.status.fullscreenatexit"), 0);
}

// A loop of jumps never waits: the frame still ends once the script has had its time, and the next
// frame goes on with the very next block, so the window's messages get through between them.
TEST(QuorvelUpdate, AScriptThatNeverWaitsEndsTheFrameAtItsBudgetAndGoesOnInOrder)
{
    CRun run("*top\n[a]\n[b]\n[jump label=top]\n");
    run.start();
    run.fakes.scriptClock->stepPerReading = 1;

    std::string blocks;
    for (uint32_t time = 16; time <= 64; time += 16) {
        run.frame(time);
        const std::string frameBlocks = run.took();
        EXPECT_NE(frameBlocks, "") << "every frame runs some of the script";
        // A recorded tag takes two characters, its letter and a space, so the bound allows fewer
        // than twice the budget's number of tags in a frame.
        EXPECT_LT(frameBlocks.size(), size_t(4 * CQuorvel::SCRIPT_FRAME_BUDGET_MS)) << "and then lets go";
        // The frames' records are joined so that the order check spans the frame ends. Letters
        // stand at even positions: position 6 is tag number 3 counted from 0, an odd one, so it
        // must be b.
        blocks += frameBlocks;
        EXPECT_EQ(run.engine->caret.status, CQuorvel::STATUS_RUN);
    }
    // Across the frame ends the blocks keep their order: a, b, a, b, ...
    for (size_t at = 0; at < blocks.size(); at += 2)
        ASSERT_EQ(blocks[at], (at / 2) % 2 == 0 ? 'a' : 'b') << blocks;
}

// With text still appearing, a click is spent on completing it and sets s.clickskip; the script
// moves on only with the click of a later frame.
TEST(QuorvelUpdate, FirstClickCompletesTheTextSecondAdvances)
{
    CRun run("[@]\n[a]\n");
    run.start();
    run.frame(16);
    // Set after the first frame, when the script already stands in its click wait.
    run.fakes.stage->textTweensDone = false;
    run.frame(32, { 1 });
    EXPECT_EQ(run.took(), "");
    EXPECT_EQ(run.fakes.stage->textFinishes, 1);
    EXPECT_EQ(run.vars().getInt("s.clickskip"), 1);
    run.frame(48, { 1 });
    EXPECT_EQ(run.took(), "a ");
}

// Two conditions hold the script here, the automatic mode's deadline and the synced voice. The
// voice outlasts the deadline, so the test shows that the passing of the time alone does not
// advance.
TEST(QuorvelUpdate, AutomaticModeWaitsItsTimeAndForASyncedSound)
{
    CRun run("[@]\n[a]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    // The second argument forces the change, so it takes effect whether or not automatic mode is
    // allowed.
    engine.setAutoMode(true, true);
    auto& se = dynamic_cast<CFakeSoundManager&>(*engine.se);
    // The voice needs all three settings: a channel that plays, the name that leads to that
    // channel, and the name's entry in the list of sounds to wait for.
    se.channels[5].playState = 1;
    engine.seChannels["voice"] = 5;
    engine.syncSeNames = { "voice" };

    run.frame(1000);
    // The first frame only reaches the click wait. This one finds the text complete and counts
    // from its own time: 1016 plus a wait of 1000 gives 2016.
    run.frame(1016);
    EXPECT_EQ(engine.caret.deadline, 2016u) << "s.automodewait after the text is complete";
    run.frame(2016);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT);
    run.frame(2017);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT) << "the voice still plays once through";
    se.channels[5].playState = 0;
    run.frame(2033);
    EXPECT_EQ(run.took(), "a ");
}

TEST(QuorvelUpdate, TimedWaitIgnoresMenuHideAndBacklogKeysAndSurvivesTheTickWrap)
{
    CRun run("[wait time=512]\n[a]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    // All three features are switched on, so that the keys are ignored because of the timed wait
    // and not because they are disabled.
    engine.hideEnabled = engine.backLogEnabled = engine.rclickEnabled = true;
    run.write("rclick.vsc", "[b]\n");

    // The wait starts here, so its deadline is 0xFFFFFF00 + 0x200, which wraps to 0x100. Tick 0x50
    // is 336 ms into the wait and still too early; tick 0x120 is 544 ms in and past it.
    run.frame(0xFFFFFF00u);
    run.frame(0xFFFFFFF0u, { 2, 32, 38 });
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_WAIT);
    EXPECT_FALSE(engine.inRclick);
    run.frame(0x00000050u);
    EXPECT_EQ(run.took(), "") << "the deadline lies beyond the wrap";
    run.frame(0x00000120u);
    EXPECT_EQ(run.took(), "a ");
}

// Both blocks are new to the reader in each round. Command skip survives them only with skipUnread
// set, while the read marks grow to two either way.
TEST(QuorvelUpdate, UnreadBlocksEndCommandSkipUnlessAllowed)
{
    for (bool skipUnread : { false, true }) {
        CRun run("[a]\n[stop]\n");
        run.start();
        CQuorvel& engine = *run.engine;
        engine.skipUnread = skipUnread;
        engine.setCommandSkip(true, false);
        run.frame(16);
        EXPECT_EQ(engine.commandSkip, skipUnread);
        EXPECT_EQ(engine.readMarks["main.vsc"].size(), 2u);
    }
}

// The engine's setStatus refuses a change while loading, whereas the caret's own setStatus, used
// here to enter that state, does not. The refused change must not replace the remembered status
// either, or the restore would give STATUS_RUN in place of the click wait.
TEST(QuorvelUpdate, StatusChangesDuringLoadingAreIgnored)
{
    CRun run("");
    run.start();
    CQuorvel& engine = *run.engine;
    engine.setStatus(CQuorvel::STATUS_CLICK_WAIT);
    engine.caret.setStatus(CQuorvel::STATUS_LOADING);
    engine.setStatus(CQuorvel::STATUS_RUN);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_LOADING);
    engine.restorePreviousStatus();
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT);
}

TEST(QuorvelUpdate, AvoidModeFreezesTheScriptAndMutes)
{
    CRun run("[@]\n[a]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    run.frame(16);
    // The file is named before the mode is switched on, as setAvoid(true) is what puts it on the
    // stage.
    engine.avoidFile = "cover.png";
    engine.setAvoid(true);
    EXPECT_EQ(run.fakes.stage->avoidScreen, "cover.png");
    EXPECT_TRUE(dynamic_cast<CFakeSoundManager&>(*engine.bgm).muted);
    // This click falls in the covered time and is lost, not kept for later: after the cover is
    // gone the script needs the new click at 48.
    run.frame(32, { 1 });
    EXPECT_EQ(run.took(), "");
    engine.setAvoid(false);
    EXPECT_FALSE(dynamic_cast<CFakeSoundManager&>(*engine.se).muted);
    run.frame(48, { 1 });
    EXPECT_EQ(run.took(), "a ");
}

// The routine is entered and left by the same key. Its nested call is still open when the second
// press comes, so leaving has to drop that call as well, run the part from *leave, and return to
// the main script.
TEST(QuorvelUpdate, RightClickRoutineWithNestedCallsLeavesThroughItsLeaveSection)
{
    CRun run("[@]\n[a]\n");
    run.write("rclick.vsc", "[b]\n[call label=inner]\n*inner\n[@]\n*leave\n[c]\n[return]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    engine.rclickEnabled = true;

    run.frame(16);
    // Key 2 starts rclick.vsc: [b] runs, the call goes to *inner in the same file, and the [@]
    // there ends the frame.
    run.frame(32, { 2 });
    EXPECT_TRUE(engine.inRclick);
    EXPECT_EQ(engine.rclickDepth, 1) << "the call inside the routine is counted";
    EXPECT_EQ(run.took(), "b ");
    // Cleared so that the count below takes in only what leaving the routine writes.
    run.fakes.saveStore->saves.clear();

    run.frame(48, { 2 });
    EXPECT_EQ(run.took(), "c ");
    EXPECT_FALSE(engine.inRclick);
    EXPECT_EQ(engine.caret.file, "main.vsc");
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT) << "back in the interrupted wait";
    EXPECT_EQ(run.fakes.saveStore->saves.size(), 1u) << "the global data is written on leaving";
    run.frame(64, { 1 });
    EXPECT_EQ(run.took(), "a ");
}

TEST(QuorvelUpdate, FastForwardStopsAtItsTargetAndNeverSpins)
{
    struct CRow {
        const char* why;
        const char* script;
        // Counted from 0, and the block at this index is not run by the fast-forward. In the first
        // row, 4 is the third [@], so a and b run and c does not.
        int target; // a block index of main.vsc
        const char* skipped; // the tags run by the fast-forward
        const char* after; // then by the next frames, up to the next wait
    };
    const CRow rows[] = {
        { "click waits on the way end at once; the target's block is left for the next frame",
            "[@]\n[a]\n[@]\n[b]\n[@]\n[c]\n", 4, "a b ", "" },
        { "a run of tags ends at the target, not at the next wait after it",
            "[wait time=60000]\n[a]\n[b]\n[wait time=1000]\n[c]\n", 2, "a ", "b " },
        { "a call into another file passes the same index there",
            "[call file=sub.vsc]\n[a]\n[b]\n[@]\n", 2, "x x x x a ", "b " },
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.why);
        CRun run(row.script);
        // Four tags carry the index in this file past the third row's target of 2. The
        // fast-forward must not stop there, since debugSkipFile names main.vsc.
        run.write("sub.vsc", "[x]\n[x]\n[x]\n[x]\n[return]\n");
        run.start();
        CQuorvel& engine = *run.engine;
        engine.debugSkipTarget = row.target;
        engine.debugSkipFile = "main.vsc";
        run.frame(16);
        EXPECT_EQ(run.took(), row.skipped);
        // Reaching the target sets it back to 0, so the next frame runs at normal pace.
        EXPECT_EQ(engine.debugSkipTarget, 0);
        EXPECT_EQ(run.fakes.saveStore->snapshots, 1);
        EXPECT_EQ(engine.caret.file, "main.vsc");
        EXPECT_EQ(engine.caret.index, row.target);
        run.frame(32);
        EXPECT_EQ(run.took(), row.after);
        EXPECT_NE(engine.caret.status, CQuorvel::STATUS_RUN) << "the script waits again";
        // Only the second row ends in a timed wait. It starts in the frame at 32, so its deadline
        // is 1032: nothing runs at 1000, and c runs at 1100.
        if (engine.caret.status == CQuorvel::STATUS_WAIT) {
            run.frame(1000);
            EXPECT_EQ(run.took(), "") << "a wait after the target takes its time";
            run.frame(1100);
            EXPECT_EQ(run.took(), "c ");
        }
    }

    // Statuses that a fast-forward does not complete, and values out of range, end the frame.
    CRun run("[@]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    run.frame(16);
    for (int status : { int(CQuorvel::STATUS_HIDE), int(CQuorvel::STATUS_DIALOG), 20, -3 }) {
        // A target far past the script's single block is never reached, so only the status can end
        // the frame. A loop that kept trying would hang the test here.
        engine.debugSkipTarget = 100;
        engine.debugSkipFile = "main.vsc";
        // Written straight into the field, since two of the values are no status at all.
        engine.caret.status = status;
        run.frame(32);
        EXPECT_EQ(engine.caret.status, status);
    }
}

TEST(QuorvelUpdate, AFailingHookIsSwitchedOffAndDeferredCallsRunOnce)
{
    CRun run("[@]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    engine.debugLevel = 1;
    engine.hookEnterFrame = "missing.function";
    int runs = 0;
    // The first call adds a second one while the list is being worked through. The totals tell the
    // orders apart: 1 after the first frame, then 11; a first call run twice would make it 12.
    engine.deferredCalls.emplace_back([&] {
        ++runs;
        engine.deferredCalls.emplace_back([&] { runs += 10; });
    });
    // Empties the log so that the next reading holds only the failing hook's line.
    run.takeLog();

    run.frame(16);
    EXPECT_EQ(runs, 1) << "a call deferred while the list runs waits for the next frame";
    EXPECT_EQ(run.takeLog(), "[Lua] onEnterFrame missing.function: 指定されたfunctionが見つかりません\n");
    EXPECT_TRUE(engine.hookEnterFrame.empty());
    run.frame(32);
    EXPECT_EQ(runs, 11);
    EXPECT_EQ(run.takeLog(), "");
}

TEST(QuorvelUpdate, HideAndBacklogKeysInAClickWait)
{
    CRun run("[@]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    engine.hideEnabled = engine.backLogEnabled = true;
    engine.hideLayers = { "frame" };
    run.fakes.stage->layers["frame"];
    run.frame(16);

    run.frame(32, { 32 });
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_HIDE);
    EXPECT_EQ(run.fakes.stage->layers["frame"].tweenTo, 0);
    // The key is used up by bringing the windows back. If it also ended the click wait, the script
    // would run off its end and the status would be the exit one.
    run.frame(48, { 1 });
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT) << "any key brings the windows back, nothing advances";

    run.fakes.stage->backlogHasHistory = false;
    run.frame(64, { 38 });
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT) << "no history, no backlog";
    run.fakes.stage->backlogHasHistory = true;
    run.frame(80, { 38 });
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_BACKLOG);
    run.frame(96, { 40 });
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT) << "scrolling past the newest page leaves";
}

// A switch takes effect only if it differs from the current state, and switching on also needs
// permission or force. Switching off needs neither, as the fifth row shows.
TEST(QuorvelModes, SwitchTable)
{
    CRun run("");
    run.start();
    CQuorvel& engine = *run.engine;
    // The handler tag does nothing; that it was called is seen from the entry on the call stack.
    engine.tags["in"] = [](const CScriptBlock&, bool) { };

    struct CCase {
        bool allowed, force, current, on;
        bool changes;
    };
    const CCase cases[] = {
        { false, false, false, true, false }, { false, true, false, true, true }, { true, false, false, true, true },
        { true, false, true, true, false },   { false, false, true, false, true }, { true, false, false, false, false },
    };
    for (const CCase& c : cases) {
        engine.autoModeAllowed = c.allowed;
        engine.autoMode = c.current;
        // 7 is neither on nor off, so a write to the variable shows even when it would store the
        // old state again.
        engine.variables->setInt("s.status.automode", 7);
        // Emptied for each row, so that a single entry means exactly one handler call in this row.
        engine.callStack.clear();
        engine.autoModeInHandler = engine.autoModeOutHandler = CScriptBlock("h", CParamMap("handler", "in"), 0);
        engine.setAutoMode(c.on, c.force);
        std::string row = std::to_string(c.allowed) + std::to_string(c.force) + std::to_string(c.current) + std::to_string(c.on);
        EXPECT_EQ(engine.autoMode, c.changes ? c.on : c.current) << row;
        EXPECT_EQ(engine.callStack.size(), c.changes ? 1u : 0u) << row << ": the handler runs on a change only";
        EXPECT_EQ(engine.variables->getInt("s.status.automode"), c.changes ? int(c.on) : 7) << row;
    }

    engine.skipAllowed = false;
    // Control skip looks at keys held down, which frame() leaves alone, so the key stays down for
    // the second frame, where only the permission has changed.
    run.fakes.input->held = { 17 };
    run.frame(16);
    EXPECT_FALSE(engine.controlSkip) << "control skip cannot start while skipping is not allowed";
    engine.skipAllowed = true;
    run.frame(32);
    EXPECT_TRUE(engine.controlSkip);
}

TEST(QuorvelUpdate, F5ReloadsTheScriptsInADebugRun)
{
    CRun run("[@]\n[a]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    run.frame(16);
    // The file changes while the script stands in its first wait. The reload keeps the caret's
    // place, so the next click runs the block now at index 1, which is [b].
    run.write("main.vsc", "[@]\n[b]\n");
    run.frame(32, { 116 });
    ASSERT_EQ(run.fakes.platform->messageBoxes.size(), 1u);
    EXPECT_EQ(run.fakes.platform->messageBoxes[0].first, "デバッグ");
    EXPECT_EQ(engine.scripts["main.vsc"][1].name, "b") << "the file is read again";
    run.frame(48, { 1 });
    EXPECT_EQ(run.took(), "b ") << "the edited file runs on from the same index";
    EXPECT_EQ(engine.caret.index, 2);

    engine.debugMode = 0;
    // The caret goes back to the first block, so that the script waits again and the second key
    // press comes in the same situation as the first, with only debug mode changed.
    engine.caret = CQuorvel::CCaret("main.vsc", 0);
    run.frame(64);
    run.frame(80, { 116 });
    EXPECT_EQ(run.fakes.platform->messageBoxes.size(), 1u) << "only with debug mode on";
}

// The limit is inclusive: 2999 ms after the last movement the cursor still shows, at 3000 it is
// hidden, and the remembered time of the movement is set back to 0.
TEST(QuorvelUpdate, CursorHidesAfterItsDelay)
{
    CRun run("[@]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    engine.cursorHideDelay = 3000;
    engine.lastMouseMove = 0xFFFFF000u;
    run.frame(0xFFFFF000u + 2999);
    EXPECT_TRUE(run.fakes.platform->cursorShown);
    run.frame(0xFFFFF000u + 3000);
    EXPECT_FALSE(run.fakes.platform->cursorShown) << "measured across the wrap of the tick count";
    EXPECT_EQ(engine.lastMouseMove, 0u);
}

TEST(QuorvelUpdate, AClickEndsATransitionOnce)
{
    CRun run("[@]\n");
    run.start();
    CQuorvel& engine = *run.engine;
    run.frame(16);
    // What [trans] sets up: the tween's end flips and restores.
    engine.transitionTween = 9;
    run.fakes.stage->transitionRunning = true;
    run.fakes.stage->onTweenFinished = [&] { engine.onTransitionFinished(); };
    // Entered from the click wait, which is therefore the status the end of the transition has to
    // bring back.
    engine.setStatus(CQuorvel::STATUS_TRANSITION);

    run.frame(32);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_TRANSITION);
    run.frame(48, { 1 });
    EXPECT_EQ(run.fakes.stage->flips, 1) << "the tween's own end already flipped";
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(run.vars().getInt("s.clickskip"), 1);
}

// A tag that holds the window thread (Lua code, a save exchange, a dialog's or a movie's start) has
// the screen the frame built so far shown first, within the frame and before the hold; the tags that
// do not hold leave the drawing to the frame's end.
TEST(QuorvelUpdate, ATagThatHoldsTheWindowThreadHasTheScreenShownFirst)
{
    const struct {
        const char* why;
        const char* line;
        int shown;
    } cases[] = {
        { "Lua code", "[calllua function=work]", 1 },
        { "a jump to a file with Lua code", "[jump file=code.vsc]", 1 },
        { "a call to it", "[call file=code.vsc]", 1 },
        { "a jump to a file without", "[jump file=plain.vsc]", 0 },
        { "a save exchange", "[unison file=u.dat server=\"\" appname=a id=i pass=p]", 1 },
        { "a full-window movie", "[video file=movie.mpg]", 1 },
        { "tags that hold nothing", "[lyc id=a width=10 height=10 color=FFFFFFFF][flip][var name=f.a data=1]", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The plain fixture is used, not CRun, so the tags keep the engine's own handlers.
        CEngineFixture run;
        run.write("main.vsc", std::string("[lua]function work() ran = true end[/lua]\n") + c.line + "\n[stop]\n");
        run.write("code.vsc", "[lua]ran = true[/lua]\n[stop]\n");
        run.write("plain.vsc", "[stop]\n");
        ASSERT_FALSE(run.boot());
        // Set back after booting, so that the count starts with the frame under test.
        run.fakes.platform->screensShown = 0; // the boot's own [lua] block
        CQuorvel& engine = *run.engine;
        // Lua code's own changes come after the screen shown.
        run.fakes.platform->onShowScreen = [&] { engine.lua->doString("shownBeforeTheCode = not ran"); };
        engine.update(16);
        EXPECT_NE(engine.caret.status, CQuorvel::STATUS_RUN) << "the line ran to its end";
        EXPECT_EQ(run.fakes.platform->screensShown, c.shown);
        // Lua's ran is nil until the script's code sets it, so the callback stores true if the
        // screen came first and false if the code did. With no screen expected the callback never
        // ran, and there is nothing to assert.
        if (c.shown != 0) {
            EXPECT_FALSE(engine.lua->doString("assert(shownBeforeTheCode)"));
        }
    }

    // A debug fast-forward shows no frame on its way.
    CEngineFixture run;
    run.write("main.vsc", "[lua]function work() end[/lua]\n[calllua function=work]\n[@]\n[stop]\n");
    ASSERT_FALSE(run.boot());
    run.fakes.platform->screensShown = 0;
    // The [calllua] lies before the target, so the fast-forward runs it, and the same tag that
    // shows the screen once in the table above shows none here.
    run.engine->debugSkipTarget = 3;
    run.engine->update(16);
    EXPECT_EQ(run.fakes.platform->screensShown, 0);
}

// The engine object: tag table, boot and reset, loading and flow, tag execution, event handlers.
#include "engine/Quorvel.h"

#include "engine/QuorvelParser.h"
#include "lua/Lua.h"

extern "C" {
#include "lua.h"
}
#include "tests/support/EngineFixture.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Replaces a tag's handler by one that records the blocks it gets.
std::vector<CScriptBlock>& recordTag(CQuorvel& engine, const std::string& name)
{
    // The list is owned by the handler stored in engine.tags, which keeps the returned reference
    // valid after this function ends. Binding the same tag again or destroying the engine would
    // leave the reference dangling.
    auto record = std::make_shared<std::vector<CScriptBlock>>();
    // The block is copied as the handler receives it, after executeTag has evaluated its
    // parameters, so tests can read the results from it. The tag's normal work is not done.
    engine.tags[name] = [record](const CScriptBlock& block, bool) { record->push_back(block); };
    return *record;
}

} // namespace

TEST(QuorvelTagTable, HasEveryTagOnceAndTheNoEffectNamesStaySilent)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // The scenario language's tags; each must have a handler of its own, bound when the engine is made.
    std::vector<std::string> names = {
        "\x0Bgoto", "tag", "stop", "jump", "call", "return", "exit", "lua", "calllua", "callnative", "debug",
        "debugprint", "debugreload", "dialog", "caption", "statusbar", "openbrowser", "keyconfig", "mouse", "rclick",
        "avoid", "autosave", "save", "load", "unison", "reset", "slider", "uidel", "@", "wait", "print", "rt", "rp",
        "scein", "sceout", "fontdefault", "fontinit", "font", "/font", "scetween", "prohibit", "indent",
        "indentmodify", "wordparts", "ruby", "/ruby", "link", "/link", "linkreset", "linkenable", "linkdisable",
        "chgmsg", "/chgmsg", "backloglayer", "writebacklog", "glyph", "ime", "automode", "skip", "alreadyread",
        "hide", "backlog", "exec", "lyc", "lydel", "lyrename", "lyprop", "lyshader", "lyevent", "lydrag", "lyedit",
        "lysave", "lytween", "lytweendel", "tweenset", "/tweenset", "anime", "animedel", "flip", "trans", "takess",
        "savess", "splay", "sfadein", "sfadeout", "sstop", "sxfade", "sfade", "span", "seplay", "sefadein",
        "sefadeout", "sestop", "sefade", "sepan", "voice", "/voice", "video", "vibrate", "var", "if", "elseif",
        "loop", "file", "httpget", "httppost", "purchase", "trophy", "macroadd", "macrodel",
    };
    for (const char* event : { "click", "rollover", "rollout", "dragin", "drag", "dragout", "push", "automodein",
                               "automodeout", "commandskipin", "commandskipout", "controlskipin", "controlskipout",
                               "hidein", "hideout", "backlogin", "backlogout", "windowbutton", "dirchg",
                               "videofinish", "soundfinish" }) {
        names.push_back(std::string("seton") + event);
        names.push_back(std::string("delon") + event);
    }
    // 110 names are listed above and 21 events add a seton and a delon each: 110 + 42 = 152. This
    // guards the list itself; the comparison with engine.tags.size() further down then shows that
    // the table holds no name beyond it.
    ASSERT_EQ(names.size(), 152u);
    for (const std::string& name : names) {
        auto tag = engine.tags.find(name);
        // The second condition catches a name that is in the table with an empty function, which a
        // lookup alone would accept.
        EXPECT_TRUE(tag != engine.tags.end() && tag->second) << name << " has no handler";
    }
    EXPECT_EQ(engine.tags.size(), names.size()) << "only the language's tags are bound";

    fixture.takeLog();
    for (const char* name : { "lua", "statusbar", "vibrate", "purchase", "trophy" }) {
        // These blocks are made without a line number, so their trace has no file and line in
        // front. Comparing the whole log shows that the tag wrote nothing after its trace.
        engine.executeTag(CScriptBlock(name), false);
        EXPECT_EQ(fixture.takeLog(), std::string("[") + name + "]\n") << name << " writes only its trace";
    }

    // At level 1 the trace lines are held back while errors still pass, so each comparison below
    // sees the error line alone. The positive line numbers 3 and 4 are placed in the file the
    // caret is in.
    engine.debugLevel = 1;
    engine.executeTag(CScriptBlock("lyc", 3), false);
    EXPECT_EQ(fixture.takeLog(), "main.vsc(3): [lyc] このタグはまだ使えません。\n");
    engine.executeTag(CScriptBlock("nosuchtag", 4), false);
    EXPECT_EQ(fixture.takeLog(), "main.vsc(4): [nosuchtag] 未知のタグ、または未定義のマクロです。\n");
}

TEST(QuorvelReset, KeepsWhatAResetKeepsAndRestoresTheRest)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "*a\n[x]\n");
    fixture.write("other.vsc", "[y]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;

    // loadScript takes the name by reference and rewrites it to the resolved file name, so it
    // needs a variable and not a literal.
    std::string other = "other";
    ASSERT_FALSE(engine.loadScript(other));
    // From here on each member gets a value that differs from what a reset gives it, such as
    // skipAllowed set to false because a reset allows skipping. A member left at its reset value
    // would pass the checks below without having been restored.
    engine.readMarks["main.vsc"].insert(0);
    engine.variables->setInt("t.kept", 7);
    engine.windowButtonHandlers[0] = CScriptBlock("x");
    engine.commandSkip = engine.controlSkip = engine.avoid = true;
    // The call moves the caret to other.vsc and puts a frame on the stack, so the checks of an
    // empty stack and of the caret on the boot file both have something to undo.
    ASSERT_FALSE(engine.call("other.vsc", ""));
    engine.macroFiles.push_back("more.vsc");
    engine.hideInHandler = CScriptBlock("x");
    engine.keyHandlers[13] = CScriptBlock("x");
    engine.hookEnterFrame = "f";
    engine.rclickFile = "menu.vsc";
    engine.autoModeAllowed = true;
    engine.skipAllowed = false;
    engine.backLogLayerId = "log";
    engine.hideLayers.insert("a");
    engine.inRclick = true;
    engine.debugSkipTarget = 9;
    auto oldBgm = engine.bgm;

    ASSERT_FALSE(engine.reset(true));

    struct CCase {
        const char* member;
        bool holds;
    };
    // The conditions are evaluated as the array is built, right after the reset, and the loop then
    // reports each one that fails by its name. Layer resets count 2, one from boot and one from
    // this reset; the two loads are the ones boot made, so reset(true) added none.
    const CCase cases[] = {
        { "loaded files kept", engine.scripts.count("other.vsc") == 1 },
        { "read marks kept", engine.readMarks["main.vsc"].count(0) == 1 },
        { "variables kept", engine.variables->getInt("t.kept") == 7 },
        { "window-button handlers kept", engine.windowButtonHandlers.count(0) == 1 },
        { "skips and avoid kept", engine.commandSkip && engine.controlSkip && engine.avoid },
        { "call stack cleared", engine.callStack.empty() },
        { "caret on the boot file", engine.caret.file == "main.vsc" && engine.caret.index == 0 },
        { "macro list back to macro.vsc", engine.macroFiles == std::vector<std::string> { "macro.vsc" } },
        { "mode handlers emptied", engine.hideInHandler.name.empty() },
        { "key handlers cleared", engine.keyHandlers.empty() },
        { "hooks cleared", engine.hookEnterFrame.empty() },
        { "right-click file back", engine.rclickFile == "rclick.vsc" && !engine.inRclick },
        { "automatic mode disallowed, skipping allowed", !engine.autoModeAllowed && engine.skipAllowed },
        { "backlog layer back", engine.backLogLayerId == "backlog" },
        { "hidden layers cleared", engine.hideLayers.empty() },
        { "fast-forward ended", engine.debugSkipTarget == 0 },
        { "sound managers replaced", engine.bgm != oldBgm },
        { "layers reset", fixture.fakes.stage->layerResets == 2 },
        { "system data not read again", fixture.fakes.saveStore->loads.size() == 2 },
    };
    for (const CCase& c : cases)
        EXPECT_TRUE(c.holds) << c.member;
}

TEST(QuorvelReset, SystemDataWinsOverTheVolumeDefaults)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    // The lambda below captures this pointer by reference and reads it only when system.dat is
    // loaded. It is still null while boot(true) runs, so that call must not read the system data;
    // reset(false) does, once the pointer is set.
    CQuorvel* engine = nullptr;
    fixture.fakes.saveStore->files["system.dat"] = [&] { engine->variables->setInt("s.bgmvol", 400); };
    fixture.boot(true);
    engine = fixture.engine.get();
    ASSERT_FALSE(engine->reset(false));

    // The extra parentheses are needed because the macro would otherwise split the braced list at
    // its comma. The order matters too: saveg.dat is asked for before system.dat.
    EXPECT_EQ(fixture.fakes.saveStore->loads, (std::vector<std::string> { "saveg.dat", "system.dat" }));
    // The stored 400 survives because the defaults do not overwrite what system.dat set. The sound
    // effect volume, which the file does not mention, shows the default of 1000.
    EXPECT_EQ(fixture.vars().getInt("s.bgmvol"), 400);
    EXPECT_EQ(fixture.vars().getInt("s.sevol"), 1000);
    EXPECT_EQ(fixture.vars().getInt("s.automodewait"), 1000);
    EXPECT_EQ(fixture.vars().getInt("s.savedataversion"), 1003);
    auto& bgm = dynamic_cast<CFakeSoundManager&>(*engine->bgm);
    EXPECT_EQ(bgm.masterVolume, 400) << "the volumes are applied at boot";
}

TEST(QuorvelReset, FailsWithoutTheBootScript)
{
    CEngineFixture fixture;
    // Functions of the engine that can fail return true for failure, here because no main.vsc was
    // written. The failed load also leaves no entry in scripts.
    EXPECT_TRUE(fixture.boot());
    EXPECT_TRUE(fixture.engine->scripts.empty());
}

TEST(QuorvelLoading, ResolvesNamesAndLoadsEachFileOnce)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    fixture.write("twice.vsc.vsc", "[a]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;

    // name goes in as main and comes out as main.vsc, so it has to be set afresh before each
    // further call.
    std::string name = "main";
    EXPECT_FALSE(engine.loadScript(name));
    EXPECT_EQ(name, "main.vsc");

    // A stored file is not opened again, so its removal from disk goes unnoticed.
    std::filesystem::remove(fixture.game.path() / "main.vsc");
    name = "main";
    EXPECT_FALSE(engine.loadScript(name));
    EXPECT_EQ(name, "main.vsc");

    // twice.vsc becomes twice.vsc.vsc, the file that was written at the top of the test.
    name = "twice.vsc";
    EXPECT_FALSE(engine.loadScript(name)) << "the extension is appended even to a name that has it";
    EXPECT_EQ(name, "twice.vsc.vsc");

    // A failed load leaves the name as the caller gave it, without the extension.
    name = "absent";
    EXPECT_TRUE(engine.loadScript(name));
    EXPECT_EQ(name, "absent");
}

TEST(QuorvelLoading, RunsLuaBlocksAtLoadAndLogsParserAndLuaErrors)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[lua]\nloaded = 42\n[/lua]\n[lua]\nerror('boom')\n[/lua]\n[if exp=1]\n"
                              "[lua]\nfunction onclick(e)\n  local seen = nil\n  return seen.x\nend\n[/lua]\n");
    fixture.write("check.vsc", "");
    // Boot still succeeds: the failing chunk and the unclosed [if] are written to the log and do
    // not fail the load, and the blocks after them are still processed.
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;

    ASSERT_FALSE(engine.lua->doString("assert(loaded == 42)")) << engine.lua->message;
    for (const CScriptBlock& block : engine.scripts["main.vsc"]) {
        if (block.name == "lua") {
            EXPECT_EQ(block.params.get("script"), "") << "the chunk is dropped once it ran";
        }
    }
    std::string log = fixture.takeLog();
    EXPECT_NE(log.find("main.vsc(6): [Lua] main.vsc(5): boom"), std::string::npos) << "the block's line, then the fault's: " << log;
    EXPECT_NE(log.find("main.vsc(7): if に対応する /if"), std::string::npos) << "the open [if] is reported too: " << log;

    // A function of a [lua] block that fails when a tag (a handler's, say) calls it names its own place.
    engine.executeTag(CScriptBlock("calllua", CParamMap("function", "onclick"), 0), false);
    log = fixture.takeLog();
    EXPECT_NE(log.find("] main.vsc(11): attempt to index local 'seen' (a nil value)"), std::string::npos) << log;
}

TEST(QuorvelLoading, AFileAskedForWhileItLoadsIsNotLoadedAgain)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    fixture.write("self.vsc", "[lua]\nagain = loadOwn('self')\n[/lua]\n[a]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // What the Lua function that reads a script's blocks does first: load the file.
    lua_State* L = engine.lua->getState();
    // A Lua C function has to be a plain function pointer, so the lambda cannot capture anything.
    // The engine travels as a light userdata upvalue instead, which Lua neither owns nor frees.
    lua_pushlightuserdata(L, &engine);
    lua_pushcclosure(L, [](lua_State* state) {
        auto* owner = static_cast<CQuorvel*>(lua_touserdata(state, lua_upvalueindex(1)));
        std::string name = lua_tostring(state, 1);
        // loadScript returns true for failure, so the result is turned round for Lua: true means
        // loaded. The check for again == false therefore says that the inner request was refused.
        lua_pushboolean(state, owner->loadScript(name) ? 0 : 1);
        return 1;
    }, 1);
    // The name has to exist before self.vsc is loaded, because its [lua] block calls it during the
    // load.
    lua_setglobal(L, "loadOwn");

    std::string name = "self";
    ASSERT_FALSE(engine.loadScript(name));
    // The two blocks are the [lua] and the [a]. A nested load that parsed the file again could
    // have added them twice or run the chunk without end.
    EXPECT_EQ(engine.scripts["self.vsc"].size(), 2u);
    ASSERT_FALSE(engine.lua->doString("assert(again == false)")) << engine.lua->message;
}

// A script of some hundred KB is parsed in two parts: the first frame runs the first part, and the rest
// is parsed once that frame is out, or as soon as something needs it: the caret running on past the
// first part, a label looked up, a [lua] block that would run as the file loads.
TEST(QuorvelLoading, ALongScriptsRestIsParsedAfterTheFirstFrameOrWhenNeeded)
{
    // Lines are added until the text reaches 400 KB, at 25 to 29 bytes a line, which makes some
    // 14,500 blocks. The checks on shares further down depend on this size.
    std::string story;
    for (int i = 0; story.size() < (std::size_t(400) << 10); ++i)
        story += "[var name=t.line data=" + std::to_string(i) + "]\n";
    // The label late stands at both ends and t.where would tell which one was reached. The bracket
    // left open on the last line gives the file its single parse error, which can be met only when
    // the parse gets to the end.
    const std::string script = "*late\n[var name=t.where data=first]\n" + story
        + "*late\n[var name=t.where data=rest]\n[stop]\n[unclosed\n";
    // currentCharset is global, so it is changed only around the constructor and put back before
    // the parse. This relies on the parser taking the charset when it is made, and keeps the
    // change from reaching other tests.
    const int savedCharset = currentCharset;
    currentCharset = CHARSET_UTF_8; // as the fixture's game has it, messages included
    CQuorvelParser whole(nullptr);
    currentCharset = savedCharset;
    whole.setSource(script.c_str());
    whole.parse();
    const std::size_t wholeCount = whole.blocks.size();
    const int lateLabel = whole.labels.at("late");

    // Boots a game with the given text and returns how many blocks the load alone produced. It
    // uses EXPECT because a fatal ASSERT can stand only in a function that returns void.
    auto booted = [&](CEngineFixture& fixture, const std::string& text) {
        fixture.write("main.vsc", text);
        fixture.write("other.vsc", "");
        EXPECT_FALSE(fixture.boot());
        fixture.takeLog();
        return fixture.engine->scripts["main.vsc"].size();
    };
    ASSERT_EQ(whole.errors.size(), 1u);
    const std::string unclosed = whole.errors[0]; // the tag left open at the end
    {
        SCOPED_TRACE("the rest a share a frame after the first frame, its errors told as they are met");
        CEngineFixture fixture;
        const std::size_t firstPart = booted(fixture, script);
        EXPECT_GE(firstPart, std::size_t(1000));
        EXPECT_LT(firstPart, wholeCount / 2);
        CQuorvel& engine = *fixture.engine;
        // A stopped caret runs no blocks and so never needs the rest. Without this the caret could
        // run to the end of the first part and force the parse early.
        engine.caret.setStatus(CQuorvel::STATUS_STOP);
        engine.update(16);
        EXPECT_EQ(engine.scripts["main.vsc"].size(), firstPart) << "the first frame runs on the first part";
        EXPECT_EQ(fixture.takeLog().find(unclosed), std::string::npos);
        // The frames go: at 16 nothing is parsed, at 32 a share of the rest, at 48 what is left. A
        // longer story or a smaller share would need more frames and break these checks.
        engine.update(32);
        const std::size_t secondPart = engine.scripts["main.vsc"].size();
        EXPECT_GT(secondPart, firstPart);
        EXPECT_LT(secondPart, wholeCount) << "a frame parses a share of the rest";
        EXPECT_EQ(fixture.takeLog().find(unclosed), std::string::npos);
        engine.update(48);
        EXPECT_EQ(engine.scripts["main.vsc"].size(), wholeCount);
        EXPECT_NE(fixture.takeLog().find(unclosed), std::string::npos);
        EXPECT_EQ(engine.labels["main.vsc"].at("late"), lateLabel) << "the later label of the name wins";
    }
    {
        SCOPED_TRACE("a label looked up");
        CEngineFixture fixture;
        booted(fixture, script);
        CQuorvel& engine = *fixture.engine;
        // The first part already has a late at block 0, but a later label of the same name wins,
        // so the lookup cannot answer until the whole file is parsed. Stopping at the known label
        // would give 0 and not lateLabel.
        EXPECT_FALSE(engine.jump("", "late"));
        EXPECT_EQ(engine.caret.index, lateLabel);
        EXPECT_EQ(engine.scripts["main.vsc"].size(), wholeCount);
    }
    {
        SCOPED_TRACE("the caret at the end of the first part");
        CEngineFixture fixture;
        const std::size_t firstPart = booted(fixture, script);
        CQuorvel& engine = *fixture.engine;
        // This index is one past the last parsed block. Taken as the end of the file it would end
        // the script with STATUS_EXIT; instead the rest is fetched, and t.line gets its value from
        // a block that the first parse did not have.
        engine.caret = CQuorvel::CCaret("main.vsc", static_cast<int>(firstPart));
        engine.update(16);
        EXPECT_NE(engine.caret.status, CQuorvel::STATUS_EXIT) << "the file did not end there";
        EXPECT_GT(engine.caret.index, static_cast<int>(firstPart));
        EXPECT_FALSE(fixture.vars().getString("t.line").empty());
    }
    {
        SCOPED_TRACE("a frame runs the blocks one parse gives it, across the first part's end");
        int reached[2] = {};
        std::size_t firstPart = 0;
        // The pass with the file in two parts has to come first, because it measures firstPart and
        // the second pass starts its caret from the same number.
        for (int parsedWhole = 0; parsedWhole < 2; ++parsedWhole) {
            CEngineFixture fixture;
            // The letters of a comment at the end have the file parsed whole at load, to the same blocks.
            const std::size_t loaded = booted(fixture, parsedWhole ? script + ";lua\n" : script);
            if (parsedWhole)
                EXPECT_GE(loaded, wholeCount);
            else
                firstPart = loaded;
            // With the fake clock moving one step at each reading, the frame's time runs out after
            // a number of readings and not after real time. Both passes can then be compared block
            // for block on any machine.
            fixture.fakes.scriptClock->stepPerReading = 1; // a reading a block, as the headless runner counts
            // The start is ten blocks before the end of the first part, close enough for one frame
            // to cross it. The check that reached[0] is past firstPart makes sure that it did.
            fixture.engine->caret = CQuorvel::CCaret("main.vsc", static_cast<int>(firstPart) - 10);
            fixture.engine->update(16);
            reached[parsedWhole] = fixture.engine->caret.index;
        }
        EXPECT_LT(firstPart, wholeCount);
        EXPECT_GT(reached[0], static_cast<int>(firstPart));
        EXPECT_EQ(reached[0], reached[1]);
    }
    {
        // The file is loaded before its caller goes on the call stack, so one parse writes its errors at
        // the caller's depth; the rest is parsed a frame later, inside the call, one level deeper.
        SCOPED_TRACE("the rest's errors indented as at the call's load");
        CEngineFixture fixture;
        fixture.write("long.vsc", script);
        booted(fixture, "[s]\n");
        CQuorvel& engine = *fixture.engine;
        ASSERT_FALSE(engine.call("long.vsc", ""));
        ASSERT_EQ(engine.callStack.size(), 1u);
        // Stopped for the same reason as above, so that the frames parse the rest without the
        // caret asking for it. Four frames, at 16 to 64, are enough for this length.
        engine.caret.setStatus(CQuorvel::STATUS_STOP);
        for (uint32_t time = 16; time <= 64; time += 16)
            engine.update(time);
        ASSERT_EQ(engine.scripts["long.vsc"].size(), wholeCount);
        // One call is on the stack by now, which would indent a line by two blanks. The expected
        // text has none, since the load happened before the push.
        EXPECT_EQ(fixture.takeLog(), "long.vsc" + unclosed + "\n") << "as one parse at the call's load writes it";
    }
    {
        // The rest is parsed a few megabytes at a time, and the text behind the parse given back: the
        // sanitizer build reports any read of it.
        SCOPED_TRACE("a rest of several steps, its text given back behind the parse");
        // Twelve copies of the 400 KB story make about 4.8 MB, with a late before the first and
        // after each. The jump below has to go through all of it in one call, because the last
        // label wins.
        std::string longScript = "*late\n";
        for (int i = 0; i < 12; ++i)
            longScript += story + "*late\n";
        longScript += "[stop]\n[unclosed\n";
        currentCharset = CHARSET_UTF_8;
        CQuorvelParser longWhole(nullptr);
        currentCharset = savedCharset;
        longWhole.setSource(longScript.c_str());
        longWhole.parse();
        CEngineFixture fixture;
        booted(fixture, longScript);
        CQuorvel& engine = *fixture.engine;
        EXPECT_FALSE(engine.jump("", "late"));
        const CScriptBlockList& blocks = engine.scripts["main.vsc"];
        ASSERT_EQ(blocks.size(), longWhole.blocks.size());
        // The blocks are compared one at a time and the loop stops at the first difference, so a
        // wrong join between two steps is reported by its index.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            ASSERT_EQ(blocks[i], longWhole.blocks[i]) << "block " << i;
        EXPECT_EQ(engine.labels["main.vsc"], longWhole.labels);
        ASSERT_EQ(longWhole.errors.size(), 1u);
        EXPECT_NE(fixture.takeLog().find(longWhole.errors[0]), std::string::npos);
    }
    {
        SCOPED_TRACE("a [lua] block in the rest runs as the file loads");
        CEngineFixture fixture;
        // The load runs the block at once, so it has to parse the whole file straight away: count,
        // taken right after boot, already equals the full number of blocks. Compare the first
        // case, where it is less than half.
        const std::size_t count = booted(fixture, story + "[lua]\nlateLua = 7\n[/lua]\n");
        CQuorvelParser withLua(nullptr);
        const std::string text = story + "[lua]\nlateLua = 7\n[/lua]\n";
        withLua.setSource(text.c_str());
        withLua.parse();
        EXPECT_EQ(count, withLua.blocks.size());
        EXPECT_FALSE(fixture.engine->lua->doString("assert(lateLua == 7)")) << fixture.engine->lua->message;
    }
}

TEST(QuorvelFlow, JumpsCallsAndReturns)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[a]\n*here\n[b]\n");
    fixture.write("sub.vsc", "[c]\n*entry\n[d]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;

    // Index, queue and wait are given values of their own so that the return at the end can show
    // that the caller's whole caret comes back, not just its file and index.
    engine.caret.index = 1;
    engine.caret.queue.push_back(CScriptBlock("queued"));
    engine.setStatus(CQuorvel::STATUS_CLICK_WAIT);

    EXPECT_TRUE(engine.jump("", "nolabel"));
    EXPECT_EQ(engine.caret.index, 1) << "a missing label leaves the caret";
    EXPECT_EQ(engine.caret.queue.size(), 1u);

    // The two ways for a call to fail: the file does not exist, or it loads but lacks the label.
    // In both the frame and the scope have to be undone, or a later return would go to a call that
    // never happened.
    EXPECT_TRUE(engine.call("nofile.vsc", ""));
    EXPECT_TRUE(engine.call("sub", "nolabel"));
    EXPECT_TRUE(engine.callStack.empty()) << "a failed call pops what it pushed";
    EXPECT_TRUE(engine.variables->scopes.empty()) << "and opens no scope";

    ASSERT_FALSE(engine.call("sub", "entry"));
    EXPECT_EQ(engine.caret.file, "sub.vsc");
    // The caret was on block 1 of main.vsc as well, so the file name is what tells that it moved.
    // entry stands in front of [d], the second block of sub.vsc.
    EXPECT_EQ(engine.caret.index, 1);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_RUN) << "a jump ends the wait";
    EXPECT_TRUE(engine.caret.queue.empty());
    EXPECT_EQ(engine.variables->scopes.size(), 1u);

    // here exists in main.vsc, but the caret is in sub.vsc and the empty file name means that one,
    // so the jump fails. The next line finds entry the same way.
    EXPECT_TRUE(engine.jump("", "here")) << "labels belong to their file";
    ASSERT_FALSE(engine.jump("", "entry")) << "an empty file is the current file";
    EXPECT_EQ(engine.caret.file, "sub.vsc");

    // The return takes the frame off and closes its scope together. Jumps made inside the called
    // file do not matter, because the caller's caret was stored by the call.
    ASSERT_FALSE(engine.returnFromCall());
    EXPECT_EQ(engine.caret.file, "main.vsc");
    EXPECT_EQ(engine.caret.index, 1);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_CLICK_WAIT) << "the caller's wait comes back";
    EXPECT_EQ(engine.caret.queue.size(), 1u);
    EXPECT_TRUE(engine.variables->scopes.empty());
    EXPECT_TRUE(engine.returnFromCall()) << "nothing to return to";
}

TEST(QuorvelFlow, LeavingTheRightClickRoutineWritesTheGlobalData)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    fixture.write("rclick.vsc", "[a]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;

    ASSERT_FALSE(engine.call("rclick.vsc", ""));
    // The flag is set after the first call, so that call is the routine itself at depth 0. Only a
    // call made while the flag is on raises the depth, as the second one does to 1.
    engine.inRclick = true;
    engine.rclickDepth = 0;
    ASSERT_FALSE(engine.call("rclick.vsc", ""));
    EXPECT_EQ(engine.rclickDepth, 1);
    auto& saves = fixture.fakes.saveStore->saves;
    // Emptied so that the count below covers the two returns alone. The first brings the depth
    // from 1 back to 0 and writes nothing; the second, at 0, leaves the routine and saves once.
    saves.clear();
    ASSERT_FALSE(engine.returnFromCall());
    EXPECT_TRUE(engine.inRclick);
    EXPECT_TRUE(saves.empty()) << "an inner return stays in the routine";
    ASSERT_FALSE(engine.returnFromCall());
    EXPECT_FALSE(engine.inRclick);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].fileName, "");
    EXPECT_FALSE(saves[0].force) << "global data only when changed";
}

TEST(QuorvelExecute, EvaluatesOnceForEachDollar)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    auto& seen = recordTag(engine, "probe");
    // These two make the chain for $$b: the first evaluation reads b and gives the text a, and the
    // second reads the variable a and gives 5.
    engine.variables->setInt("a", 5);
    engine.variables->setString("b", "a");

    struct CCase {
        const char* value;
        const char* result;
        const char* why;
    };
    // The number of evaluations is the number of $ at the start. A value without one is passed on
    // as text, so 1+2 stays 1+2 while $1+2 becomes 3.
    const CCase cases[] = {
        { "$a", "5", "one $ reads the variable" },
        { "$$b", "5", "two read the variable named by the value" },
        { "$1+2", "3", "an expression" },
        { "$", "", "the empty expression" },
        { "1+2", "1+2", "no $: untouched" },
        { "a$", "a$", "only leading $ count" },
        { "$'text'", "text", "the single quote opens a text" },
    };
    for (const CCase& c : cases) {
        seen.clear();
        // Each case runs the tag through executeTag and reads what the recording handler received,
        // so the check sees the parameters as a real handler would.
        engine.executeTag(CScriptBlock("probe", CParamMap("v", c.value), 1), false);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].params.get("v"), c.result) << c.why;
    }

    // The trace shows the parameter as written and its result, and skips internal parameters, which
    // stay unevaluated while it is on.
    fixture.takeLog();
    seen.clear();
    engine.executeTag(CScriptBlock("probe", CParamMap { { "v", "$a" }, { "\x0Bi", "$a" } }, 2), false);
    EXPECT_EQ(fixture.takeLog(), "main.vsc(2): [probe v=\"$a\"(5)]\n");
    EXPECT_EQ(seen[0].params.get("\x0Bi"), "$a");
    // With the trace off the internal parameter is evaluated like the others and arrives as 5,
    // where the call above left it as $a.
    engine.debugMode = 0;
    engine.executeTag(CScriptBlock("probe", CParamMap("\x0Bi", "$a"), 2), false);
    // seen was not cleared between the two calls, so this block is the second entry.
    EXPECT_EQ(seen[1].params.get("\x0Bi"), "5");
}

TEST(QuorvelExecute, TraceFormsAndMaskedSecrets)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // The recording handlers take the place of the real ones, so running the two tags here writes
    // only their trace and has no other effect.
    recordTag(engine, "var");
    recordTag(engine, "unison");
    fixture.takeLog();

    // The negative line says that the block comes from Lua, so the place is its own file with the
    // sign dropped: script.lua(7).
    CScriptBlock fromLua("unison", CParamMap { { "id", "me" }, { "pass", "hunter2" } }, -7);
    fromLua.file = "script.lua";
    engine.executeTag(fromLua, false);
    // A parameter with a leading $ is traced twice, as written and with its result in parentheses,
    // so the value has to be masked in both. The name next to it stays readable.
    engine.executeTag(CScriptBlock("var", CParamMap { { "key", "$'k1'" }, { "name", "x" } }, 0), false);
    engine.executeTag(CScriptBlock("unison", CParamMap("pass", "p"), 3), true);
    EXPECT_EQ(fixture.takeLog(), "script.lua(7): [unison id=\"me\" pass=\"***\"]\n"
                                 "[var key=\"***\"(***) name=\"x\"]\n")
        << "a replay writes no trace";

    // An error line repeats the tag with its parameters, so the masking has to hold there as well
    // as in the trace.
    engine.error(1, &fromLua, "%s", "failed");
    EXPECT_EQ(fixture.takeLog(), "script.lua(7): [unison id=\"me\" pass=\"***\"] failed\n");
}

TEST(QuorvelExecute, MacrosOfTheLastAddedFileWinAndGetTheParameters)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    fixture.write("macro.vsc", "*greet\n[a]\n");
    fixture.write("more.vsc", "[b]\n*greet\n[c]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // macro.vsc is in the list from the reset, and adding more.vsc behind it gives two files with
    // the label greet. Files at the end of the list win, so a game can replace a macro by adding a
    // file.
    engine.macroFiles.push_back("more.vsc");
    engine.variables->setInt("n", 3);

    // No handler is bound for greet, so the name is looked up as a label in the macro files and
    // called. The parameters are evaluated first and become variables of the new scope: $n arrives
    // as 3.
    engine.executeTag(CScriptBlock("greet", CParamMap { { "who", "$n" }, { "x", "y" } }, 1), false);
    EXPECT_EQ(engine.caret.file, "more.vsc");
    // In more.vsc the label is at block 1, behind [b]; the greet of macro.vsc would give 0.
    EXPECT_EQ(engine.caret.index, 1);
    ASSERT_EQ(engine.callStack.size(), 1u);
    ASSERT_EQ(engine.variables->scopes.size(), 1u);
    EXPECT_EQ(engine.variables->getString("who"), "3") << "the evaluated value, as a local";
    EXPECT_EQ(engine.variables->getString("x"), "y");
}

TEST(QuorvelExecute, LuaTagFilterConsumesScriptBlocksOnly)
{
    CEngineFixture fixture;
    // The filter is a table with a function for each tag name. A result of 1 consumes the tag and
    // 0 lets it run; the entry for bad fails on purpose. The block only defines setup, so it has
    // to be called after boot.
    fixture.write("main.vsc", "[lua]\nfunction setup(engine) engine:setTagFilter({ probe = function(e, p) "
                              "return p.drop == '1' and 1 or 0 end, bad = function() error('x') end }) end\n[/lua]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    ASSERT_FALSE(engine.lua->callFunction("setup", {})) << engine.lua->message;
    auto& seen = recordTag(engine, "probe");
    auto& bad = recordTag(engine, "bad");

    engine.executeTag(CScriptBlock("probe", CParamMap("drop", "1"), 1), false);
    EXPECT_TRUE(seen.empty()) << "consumed";
    // The same tag with the same parameter, but a negative line marks it as run from Lua.
    // Filtering it again would let a filter that runs its own tag call itself without end.
    engine.executeTag(CScriptBlock("probe", CParamMap("drop", "1"), -1), false);
    EXPECT_EQ(seen.size(), 1u) << "a block made by Lua is not filtered again";
    engine.executeTag(CScriptBlock("probe", CParamMap("drop", "1"), 1), true);
    EXPECT_EQ(seen.size(), 2u) << "nor a replay";
    fixture.takeLog();
    // Lowered to 1 to keep the trace out; the filter's failure is written as an error and still
    // passes.
    engine.debugLevel = 1;
    engine.executeTag(CScriptBlock("bad", 1), false);
    EXPECT_EQ(bad.size(), 1u) << "a failing filter lets the tag run";
    EXPECT_NE(fixture.takeLog().find("[Lua] TagFilter bad: "), std::string::npos);
}

TEST(QuorvelHandlers, RunEventHandlerForms)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[a]\n[b]\n*there\n[c]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // The position and the wait that the handlers below are measured against: failed handlers have
    // to leave them as they are, and one that runs has to store them.
    engine.caret.index = 1;
    engine.setStatus(CQuorvel::STATUS_CLICK_WAIT);

    // The return value is true for failure. A block without a name counts as no handler and fails,
    // while a named one without parameters succeeds and does nothing.
    EXPECT_TRUE(engine.runEventHandler(CScriptBlock())) << "an empty handler";
    EXPECT_FALSE(engine.runEventHandler(CScriptBlock("h"))) << "nothing to do is no failure";
    EXPECT_EQ(engine.caret.index, 1);
    EXPECT_TRUE(engine.runEventHandler(CScriptBlock("h", CParamMap("label", "nowhere"), 0)));

    // A handler alone runs its tag in an empty frame that returns to the click wait.
    ASSERT_FALSE(engine.runEventHandler(CScriptBlock("h", CParamMap { { "handler", "probe" }, { "v", "1" } }, 0)));
    EXPECT_EQ(engine.caret.file, "");
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_RUN);
    ASSERT_EQ(engine.caret.queue.size(), 1u);
    EXPECT_EQ(engine.caret.queue[0].name, "probe");
    EXPECT_EQ(engine.caret.queue[0].params.get("v"), "1");
    ASSERT_EQ(engine.callStack.size(), 1u);
    EXPECT_EQ(engine.callStack.back().status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(engine.variables->scopes.size(), 1u);

    // A label without a file is looked up in the caret's file, which is empty inside this frame.
    // The block below names main.vsc and therefore works.
    EXPECT_TRUE(engine.runEventHandler(CScriptBlock("h", CParamMap("label", "there"), 0)))
        << "the empty frame has no current file";
    CParamMap callThere { { "file", "main.vsc" }, { "label", "there" }, { "call", "1" } };
    ASSERT_FALSE(engine.runEventHandler(CScriptBlock("h", callThere, 0)));
    EXPECT_EQ(engine.callStack.size(), 2u) << "call pushes";
    // After the call the caret is in main.vsc again, so the label can be given alone. call=0 moves
    // the caret within the present frame, which is why the stack stays at two.
    ASSERT_FALSE(engine.runEventHandler(CScriptBlock("h", CParamMap { { "label", "there" }, { "call", "0" } }, 0)));
    EXPECT_EQ(engine.callStack.size(), 2u) << "call=0 jumps";
    EXPECT_EQ(engine.caret.index, 2);
}

TEST(QuorvelHandlers, LayerEventsOnePerFrameAndQueuedInWaitingStates)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[a]\n*one\n[b]\n*two\n[c]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // The handler uses call=1 so that every run leaves a frame, which lets the size of the call
    // stack count the runs.
    CScriptBlock toOne("h", CParamMap { { "label", "one" }, { "call", "1" } }, 0);

    engine.onLayerEvent(CQuorvel::EVENT_CLICK, false, toOne);
    engine.onLayerEvent(CQuorvel::EVENT_CLICK, false, toOne);
    EXPECT_EQ(engine.callStack.size(), 1u) << "one click without penetration per frame";
    // The second argument marks a handler that lets the event through. Such a handler runs
    // although the frame's click is already taken, and the rollover below has a limit of its own.
    engine.onLayerEvent(CQuorvel::EVENT_CLICK, true, toOne);
    EXPECT_EQ(engine.callStack.size(), 2u) << "penetrating handlers all run";
    engine.onLayerEvent(CQuorvel::EVENT_ROLLOVER, false, toOne);
    EXPECT_EQ(engine.callStack.size(), 3u) << "rollovers count apart";

    // Cleared by hand in place of a new frame. Otherwise the click below would be turned away as
    // the frame's second one and never reach the queue.
    engine.clickTaken = false;
    // The click wait is set before the hidden state so that restorePreviousStatus has a status to
    // go back to.
    engine.setStatus(CQuorvel::STATUS_CLICK_WAIT);
    engine.setStatus(CQuorvel::STATUS_HIDE);
    engine.onLayerEvent(CQuorvel::EVENT_CLICK, false, CScriptBlock("h", CParamMap("label", "two"), 0));
    EXPECT_EQ(engine.pendingHandlers.size(), 1u) << "queued while hidden";
    EXPECT_EQ(engine.caret.index, 1);
    // Going back to the earlier status also runs what was queued: the pending jump to two takes
    // the caret from block 1 to block 2.
    engine.restorePreviousStatus();
    EXPECT_TRUE(engine.pendingHandlers.empty());
    EXPECT_EQ(engine.caret.index, 2) << "and run when the windows come back";

    engine.avoid = true;
    // Cleared again, so that it is avoid mode that stops this click and not the one-click rule.
    engine.clickTaken = false;
    engine.onLayerEvent(CQuorvel::EVENT_CLICK, false, toOne);
    EXPECT_EQ(engine.caret.index, 2) << "avoid mode ignores layer events";
}

// Memory that runs out while a script loads, or while its rest is parsed, is told in the log naming
// the file, and the program goes on: in a child whose address space may grow by 2 MB only.
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(QuorvelLoading, AScriptThatFindsNoMemoryIsToldByName)
{
    // A block for every four bytes: the blocks of the rest need many times the pages its text hands
    // to the slot pools as the parse passes it, and more runs than this suite's earlier tests leave
    // free (after tests that free millions of blocks, as the parser's limit tests do, they would fit).
    std::string story;
    // 6 MB at four bytes a line gives 1,572,864 [r] blocks in each of the two files.
    while (story.size() < (std::size_t(6) << 20))
        story += "[r]\n";
    CEngineFixture fixture;
    fixture.write("main.vsc", story + "*late\n[stop]\n");
    fixture.write("long.vsc", story);
    ASSERT_FALSE(fixture.boot());
    fixture.takeLog();
    // Read before the child starts, with memory still plentiful, so that the child can check that
    // nothing of the first part was lost.
    const std::size_t firstPart = fixture.engine->scripts["main.vsc"].size();
    ASSERT_GT(firstPart, 0u);
    // The child reports through its exit status, one number for each kind of failure, since a
    // failed gtest check inside it would not be recorded in this process. The numbers are
    // explained in the message at the end.
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(2) << 20, [&] {
        CQuorvel& engine = *fixture.engine;
        // No room for the text of the one, nor for the blocks of the other's rest.
        if (!engine.jump("long.vsc", "") || !engine.jump("main.vsc", "late"))
            return 2;
        // The blocks of the parts parsed whole stay; the file ends there.
        const std::size_t kept = engine.scripts["main.vsc"].size();
        // late is behind all the [r] blocks, so a file that was cut short must not know it.
        // Finding it would mean that the rest had fitted and the test had not reached the case it
        // is for.
        if (kept < firstPart || engine.labels["main.vsc"].count("late"))
            return 3;
        // Two different messages are expected: long.vsc could not be loaded at all, while main.vsc
        // could not be loaded to its end.
        const std::string log = fixture.takeLog();
        if (log.find("long.vsc: メモリが足りないため、スクリプトを読み込めません。") == std::string::npos
            || log.find("main.vsc: メモリが足りないため、スクリプトを最後まで読み込めません。") == std::string::npos) {
            std::fprintf(stderr, "%s\n", log.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: a line not logged; 2: a jump that could not be; 3: blocks or labels of the part cut short";
}
#endif

// A log filter may read or load long files while the rest of one waits: it parses them on, and may
// load another that then waits. Every parse error line is still offered to it, each file's in its
// order, and no file's rest is dropped. (Defined after the test of memory running out: the blocks it
// frees would leave that one's rest room in the pools.)
TEST(QuorvelLoading, ALogFilterThatReadsOrLoadsLongFilesMissesNoErrorLineAndDropsNoRest)
{
    // Lines of script that run nothing, from about at bytes of a file to about bytes more.
    auto bulk = [](std::size_t bytes) {
        std::string text;
        for (int i = 0; text.size() < bytes; ++i)
            text += "[var name=t.n data=" + std::to_string(i) + "]\n";
        return text;
    };
    auto lineAfter = [](const std::string& text) {
        // Gives the number, counted from 1, of the line that the next piece of text will start on:
        // two lines already there make it 3. It is right only if the text so far ends with a
        // newline.
        return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    };
    auto played = [](CEngineFixture& fixture) {
        // Runs 40 frames of 16 ms, 640 ms in all, which the cases below rely on to have each
        // file's rest parsed and its error lines offered.
        for (uint32_t time = 16; time <= 16 * 40; time += 16)
            fixture.engine->update(time);
    };
    const std::string notFound = "指定された場所は見つかりません。";
    {
        SCOPED_TRACE("the filter reads the running file at an error line of its first share");
        CEngineFixture fixture;
        // The filter passes lines that are not unmatched-tag errors. For the others it first asks
        // for the size of the current file, which forces the rest to be parsed in the middle of
        // writing an error, and only then notes the line. /if lines are dropped and /loop lines
        // let out.
        fixture.write("main.vsc", "[lua]\n"
                                  "seen = {}\n"
                                  "function watch(e)\n"
                                  "  e:setLogFilter(function(e, line)\n"
                                  "    if not line:find(\"に対応する\", 1, true) then return 0 end\n"
                                  "    e:getScriptSize(\"\")\n"
                                  "    seen[#seen + 1] = line\n"
                                  "    if line:find(\"/if \", 1, true) then return 1 end\n"
                                  "    return 0\n"
                                  "  end)\n"
                                  "end\n"
                                  "[/lua]\n"
                                  "[calllua function=watch]\n[jump file=long.vsc]\n");
        // The wait is far longer than the frames played, so the caret stays on the first block and
        // it is the frames and the filter that have the rest parsed.
        std::string text = "[wait time=100000]\n" + bulk(100 << 10);
        // first is the line of the early /if and first + 1 that of the /loop. The second /if lies
        // 600 KB further on, so its error is met in a later part of the parse than the other two.
        const int first = lineAfter(text);
        text += "[/if]\n[/loop]\n" + bulk(600 << 10);
        const int later = lineAfter(text);
        text += "[/if]\n" + bulk(100 << 10);
        fixture.write("long.vsc", text);
        ASSERT_FALSE(fixture.boot());
        played(fixture);
        const std::string log = fixture.takeLog();
        EXPECT_EQ(log.find("/if "), std::string::npos) << "every /if line dropped:\n" << log;
        EXPECT_NE(log.find("long.vsc(" + std::to_string(first + 1) + "): /loop"), std::string::npos);
        lua_State* L = fixture.engine->lua->getState();
        // The table is joined into one string in Lua, so a single global has to be fetched here.
        ASSERT_FALSE(fixture.engine->lua->doString("offered = table.concat(seen, '|')")) << fixture.engine->lua->message;
        lua_getglobal(L, "offered");
        // Copied into a std::string before the pop, because the pointer from lua_tostring is good
        // only while the value is on the stack.
        const std::string offered = lua_tostring(L, -1);
        lua_pop(L, 1);
        const std::size_t at[] = { offered.find("long.vsc(" + std::to_string(first) + ")"),
            offered.find("long.vsc(" + std::to_string(first + 1) + ")"),
            offered.find("long.vsc(" + std::to_string(later) + ")") };
        // find gives npos, the largest value, for a missing line. Rising positions with the last
        // one not npos therefore prove all three at once: present, and in the order of the file.
        EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] != std::string::npos)
            << "offered in the file's order: " << offered;
    }
    {
        SCOPED_TRACE("the filter calls a third long file while the first one's rest is finished");
        CEngineFixture fixture;
        // called is unset at first, so the filter makes its call once, at the first parse error of
        // a.vsc. The call loads c.vsc, whose own rest then has to wait while the rest of a.vsc is
        // still being finished.
        fixture.write("main.vsc", "[lua]\n"
                                  "function watch(e)\n"
                                  "  e:setLogFilter(function(e, line)\n"
                                  "    if not called and line:find(\"a.vsc(\", 1, true) and line:find(\"に対応する\", 1, true) then\n"
                                  "      called = true\n"
                                  "      e:tag{\"call\", file = \"c.vsc\"}\n"
                                  "    end\n"
                                  "    return 0\n"
                                  "  end)\n"
                                  "end\n"
                                  "[/lua]\n"
                                  "[calllua function=watch]\n[jump file=a.vsc]\n");
        // a.vsc leaves for b.vsc with its first block, before its rest is parsed, so the stray /if
        // some 100 KB in is reported only when that rest is finished.
        fixture.write("a.vsc", "[jump file=b.vsc]\n" + bulk(100 << 10) + "[/if]\n" + bulk(200 << 10));
        fixture.write("b.vsc", "[jump file=c.vsc label=late]\n" + bulk(300 << 10));
        // late and the assignment stand at the very end of c.vsc, behind 300 KB. If its waiting
        // rest were dropped, the jump from b.vsc would log that the place was not found and
        // t.reached would stay unset.
        const std::string c = "[stop]\n" + bulk(300 << 10) + "*late\n[var name=t.reached data=1]\n[stop]\n";
        fixture.write("c.vsc", c);
        ASSERT_FALSE(fixture.boot());
        played(fixture);
        const std::string log = fixture.takeLog();
        EXPECT_NE(log.find("a.vsc("), std::string::npos);
        EXPECT_EQ(log.find(notFound), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(fixture.vars().getString("t.reached"), "1");
        // A plain parse of the same text gives the number to compare with. The charset is left
        // alone here, since only the count of blocks is used.
        CQuorvelParser whole(nullptr);
        whole.setSource(c.c_str());
        whole.parse();
        EXPECT_EQ(fixture.engine->scripts["c.vsc"].size(), whole.blocks.size());
    }
    {
        SCOPED_TRACE("the filter reads a file whose rest is finished a batch of lines at a time");
        CEngineFixture fixture;
        // The filter handles the /if errors of a.vsc and drops them. At the first one it asks for
        // the size of the file, and it then checks that each line number is higher than the one
        // before. last is set below the function but before the filter first runs.
        fixture.write("main.vsc", "[lua]\n"
                                  "lines, inOrder = 0, true\n"
                                  "function watch(e)\n"
                                  "  e:setLogFilter(function(e, line)\n"
                                  "    local at = line:match(\"^a%.vsc%((%d+)%): /if\")\n"
                                  "    if not at then return 0 end\n"
                                  "    if not size then size = e:getScriptSize(\"a.vsc\") end\n"
                                  "    if tonumber(at) <= last then inOrder = false end\n"
                                  "    last, lines = tonumber(at), lines + 1\n"
                                  "    return 1\n"
                                  "  end)\n"
                                  "end\n"
                                  "last = 0\n"
                                  "[/lua]\n"
                                  "[calllua function=watch]\n[jump file=a.vsc]\n");
        std::string strays;
        // 600 error lines in a row, so that writing them goes over several batches and the
        // filter's read falls inside the first.
        for (int i = 0; i < 600; ++i)
            strays += "[/if]\n";
        const std::string a = "[jump file=b.vsc]\n" + bulk(100 << 10) + strays + bulk(200 << 10) + "[stop]\n";
        fixture.write("a.vsc", a);
        fixture.write("b.vsc", "[stop]\n" + bulk(300 << 10));
        ASSERT_FALSE(fixture.boot());
        played(fixture);
        CQuorvelParser whole(nullptr);
        whole.setSource(a.c_str());
        whole.parse();
        lua_State* L = fixture.engine->lua->getState();
        // Two results in one number: the count of lines if they came in order, otherwise -1. Only
        // 600 says that none was missing, repeated or out of place.
        ASSERT_FALSE(fixture.engine->lua->doString("ordered = inOrder and lines or -1")) << fixture.engine->lua->message;
        lua_getglobal(L, "size");
        lua_getglobal(L, "ordered");
        // size was pushed first and so lies at -2. It was taken at the first error line, and being
        // equal to a whole parse it shows that the read did not return a half-parsed file.
        EXPECT_EQ(lua_tointeger(L, -2), static_cast<lua_Integer>(whole.blocks.size())) << "read whole at its first line";
        EXPECT_EQ(lua_tointeger(L, -1), 600) << "every line offered, in the file's order";
        lua_pop(L, 2);
    }
}

// A long file whose every line is a parse error writes its lines as its parse goes, a batch at a
// time, rather than holding them all until its rest is parsed: in a child whose address space may
// grow by 24 MB, where the lines of its 1 MB would take about 45 MB. The caret needs the rest at once,
// as the first part makes no block. A log filter counts the lines, in the file's order, and drops them.
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(QuorvelLoading, AFileOfErrorLinesWritesThemAsItsParseGoes)
{
    std::string story;
    int lines = 0;
    // 1 MB at four bytes a line makes 262,144 lines, each of them a parse error.
    while (story.size() < (std::size_t(1) << 20)) {
        story += "a b\n";
        ++lines;
    }
    CEngineFixture fixture;
    fixture.write("main.vsc", "[lua]\n"
                              "count, inOrder = 0, true\n"
                              "function watch(e)\n"
                              "  e:setLogFilter(function(e, line)\n"
                              "    local at = line:match(\"^long%.vsc%((%d+)%)\")\n"
                              "    if not at or not line:find(\"ラインタグ\", 1, true) then return 0 end\n"
                              "    count = count + 1\n"
                              "    if tonumber(at) ~= count then inOrder = false end\n"
                              "    return 1\n"
                              "  end)\n"
                              "end\n"
                              "[/lua]\n"
                              "[calllua function=watch]\n[wait time=100000]\n");
    fixture.write("long.vsc", story + "[var name=t.done data=1]\n[stop]\n");
    ASSERT_FALSE(fixture.boot());
    // This frame runs main.vsc as far as its wait, which installs the filter before the child
    // starts. The log is then emptied, so the child inspects only what it wrote itself.
    fixture.engine->update(16);
    fixture.takeLog();
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(24) << 20, [&] {
        CQuorvel& engine = *fixture.engine;
        if (engine.jump("long.vsc", ""))
            return 2;
        // Nine frames, at 32 to 160, continue from the one run above.
        for (uint32_t time = 32; time <= 16 * 10; time += 16)
            engine.update(time);
        lua_State* L = engine.lua->getState();
        // The order flag becomes 1 or 0 so that both results can be read as integers. A failure of
        // this chunk has its own exit status, 4.
        if (engine.lua->doString("counted = count; ordered = inOrder and 1 or 0"))
            return 4;
        lua_getglobal(L, "counted");
        lua_getglobal(L, "ordered");
        const long long counted = lua_tointeger(L, -2);
        const bool ordered = lua_tointeger(L, -1) == 1;
        lua_pop(L, 2);
        const std::string log = fixture.takeLog();
        // t.done is set by the block behind all the error lines, so it proves that the file was
        // parsed and run to its end. The log must also be without the message about memory running
        // out.
        if (fixture.vars().getString("t.done") != "1" || log.find("メモリが足りない") != std::string::npos) {
            std::fprintf(stderr, "%s\n", log.substr(0, 2000).c_str());
            return 1;
        }
        if (counted != lines || !ordered) {
            std::fprintf(stderr, "%lld lines of %d offered, in order: %d\n", counted, lines, ordered);
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: the file cut short; 2: the jump failed; 3: lines missing or out of order";
}
#endif

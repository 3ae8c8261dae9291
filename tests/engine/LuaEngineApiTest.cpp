// The methods Lua calls on the engine object, run from Lua on an engine over the fakes.
#include "engine/LuaEngineApi.h"
#include "core/PackFile.h"
#include "core/QuorvelPackFile.h"
#include "lua/Lua.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PackWriter.h"
#include "tests/support/ThreadlessChild.h"

extern "C" {
#include "lua.h"
}

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorvel {
namespace {

// A booted engine whose Lua global E is the engine object, and whose [probe] tag keeps its blocks.
struct CLuaGame : CEngineFixture {
    // The script is written before boot() because booting needs main.vsc. The probe tag is
    // registered on the engine that boot() made, and its handler holds this, so the object must
    // stay where it was built. Boot messages are dropped at the end.
    explicit CLuaGame(const std::string& mainScript = "[s]\n")
    {
        // The pack caches belong to the process and not to the engine, so entries from an earlier
        // test could otherwise answer for files this one writes.
        clearPackCaches();
        write("main.vsc", mainScript);
        EXPECT_FALSE(boot());
        engine->tags["probe"] = [this](const CScriptBlock& block, bool) { probes.push_back(block); };
        EXPECT_FALSE(lua().doString("function grab(e) E = e end")) << lua().message;
        EXPECT_FALSE(lua().callFunction("grab", {})) << lua().message;
        takeLog();
    }
    // Magic paths are shared by the whole process too. Without this, an alias set in one test
    // would still redirect file names in the next.
    ~CLuaGame()
    {
        clearPackCaches();
        CQuorvelPackFile::clearMagicPaths();
    }
    CLua& lua() { return *engine->lua; }
    // Runs chunk; its failure is a test failure.
    void run(const std::string& chunk) { EXPECT_FALSE(lua().doString(chunk)) << lua().message << "\n" << chunk; }
    // Same method as a Lua print: the expression is turned into a string in the global _t and read
    // back from the stack. Numbers therefore compare as Lua writes them, such as "2.25" or "7".
    std::string text(const std::string& expression)
    {
        run("_t = tostring(" + expression + ")");
        lua_getglobal(lua().getState(), "_t");
        std::string value = lua_tostring(lua().getState(), -1);
        lua_pop(lua().getState(), 1);
        return value;
    }

    // Copies of the blocks in the order they ran, one for each run of the tag, so they can be
    // examined after the engine has moved on.
    std::vector<CScriptBlock> probes;
};

// A wrong type is no Lua error: the script goes on with nil and the log gets one line. The later
// rows pass the right type but name a file, layer, label or program that does not exist, and are
// answered in the same way.
TEST(LuaEngineApi, WrongArgumentTypesAnswerWithTheirLineAndNil)
{
    CLuaGame game;
    struct CRow {
        const char* call;
        const char* line;
    };
    // One row per method that takes an argument: a value of a type it does not take.
    const CRow rows[] = {
        { "include(1)", "includeの引数が不正です" },
        { "debug(1)", "debugの引数が不正です" },
        { "debug({ level = 'x' })", "debugの引数が不正です" },
        { "debug({ other = 1 })", "debugの引数が不正です" },
        { "debugSkip('x')", "debugSkipの引数が不正です" },
        { "setHttpResponse(1)", "setHttpResponseの引数が不正です" },
        { "convertEncoding('x')", "convertEncodingの引数が不正です" },
        { "convertEncoding({ to = 'latin1', source = 'a' })", "convertEncodingの引数が不正です" },
        { "file(1)", "fileの引数が不正です" },
        { "isFileExists({})", "isFileExistsの引数が不正です" },
        { "setMagicPath('x')", "setMagicPathの引数が不正です" },
        { "tag(1)", "tagの引数が不正です" },
        { "enqueueTag(true)", "tagの引数が不正です" },
        { "var(1)", "varの引数が不正です" },
        { "setTagFilter(print)", "setTagFilterの引数が不正です" },
        { "setEventFilter({})", "setEventFilterの引数が不正です" },
        { "setLogFilter('f')", "setLogFilterの引数が不正です" },
        { "setScriptStatus('1')", "setScriptStatusの引数が不正です" },
        { "setScriptStack(1)", "setScriptStackの引数が不正です" },
        { "getScriptSize(1)", "getScriptSizeの引数が不正です" },
        { "loadFromMemory(1)", "inMemoryLoadの引数が不正です" },
        { "restoreFontCache(1)", "restoreFontCacheの引数が不正です" },
        { "setEventHandler('x')", "setEventHandlerの引数が不正です" },
        { "bindSurface(1)", "bindSurfaceの引数が不正です" },
        { "bindSurfaceAsync(1)", "bindSurfaceAsyncの引数が不正です" },
        { "unbindSurface(1)", "unbindSurfaceの引数が不正です" },
        { "loadPngComments(1)", "loadPngCommentsの引数が不正です" },
        { "isPush('13')", "isPushの引数が不正です" },
        { "isDown('13')", "isDownの引数が不正です" },
        { "isDownEdge('13')", "isDownEdgeの引数が不正です" },
        { "isUpEdge('13')", "isUpEdgeの引数が不正です" },
        { "isDecide('13')", "isDecideの引数が不正です" },
        { "setUseMultiTouch(true)", "setUseMultiTouchの引数が不正です" },
        { "setUseTouchHold(1)", "setUseTouchHoldの引数が不正です" },
        { "setFlickSensitivity('1')", "setFlickSensitivityの引数が不正です" },
        { "overrideKey(13)", "overrideKeyの引数が不正です" },
        { "overrideKey({ key = 320 })", "overrideKeyの引数が不正です" },
        { "setUseGlobalCapture(1)", "setUseGlobalCaptureの引数が不正です" },
        { "initNis('1')", "initNisの引数が不正です" },
        { "callShellExecute('ls')", "callShellExecuteの引数が不正です" },
        { "callShellExecute({ file = 'no/such/program', block = true })",
            "callShellExecute: no/such/program could not be started (No such file or directory)" },
        { "writeClipboard(1)", "writeClipboardの引数が不正です" },
        { "enableLive2dLog(1)", "enableLive2dLogの引数が不正です" },
        { "createLive2dLayer('x')", "createLive2dLayerの引数が不正です" },
        { "getLive2dLayer('x')", "getLive2dLayerの引数が不正です" },
        { "callOeAPI(1)", "callOeAPIの引数が不正です" },
        { "file('missing.txt')", "指定されたファイルが見つかりません" },
        { "include('missing.lua')", "includeで対象のファイルが見つかりません" },
        { "getScriptSize('missing.vsc')", "getScriptSizeの引数が不正です。指定されたファイルは見つかりません" },
        { "loadPngComments('missing.png')", "loadPngCommentsで対象のファイルが見つかりません" },
        { "getLive2dLayer({ id = 'none' })", "指定されたレイヤーが見つかりません" },
        { "debugSkip({ label = 'nowhere' })",
            "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください" },
    };
    // r is set to 'unset' first, so a nil left over from the previous row cannot pass for this
    // row's answer. Taking the log also empties it, which is what allows the exact comparison for
    // every row.
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.call);
        game.run(std::string("r = 'unset'; r = E:") + row.call);
        EXPECT_EQ(game.text("r"), "nil");
        const std::string log = game.takeLog();
        EXPECT_EQ(log, std::string("Lua: ") + row.line + "\n") << "exactly the method's line";
    }
    // doString returns true on failure. These two calls do raise an error, unlike the rows above:
    // one has an argument too many, and the other uses a dot, so a plain table arrives in place of
    // the engine object.
    EXPECT_TRUE(game.lua().doString("E:random(1)")) << "a wrong count is the binding's Lua error";
    EXPECT_TRUE(game.lua().doString("E.random({})")) << "a method needs the engine object";
    EXPECT_EQ(game.text("E"), "Engine Object");
}

TEST(LuaEngineApi, TagArgumentsBecomeBlocks)
{
    CLuaGame game;
    // Numbers pass through a float and are then rounded down: 1.7 gives 1 and -1.5 gives -2.
    // 16777217 is 2^24 + 1, which a float cannot hold, so it arrives as 16777216.
    game.run("E:tag({ 'probe', time = 1.7, neg = -1.5, big = 16777217, flag = true, text = 'a', [2] = 'x' })\n"
             "E:tag('probe')");
    ASSERT_EQ(game.probes.size(), 2u);
    const CScriptBlock& block = game.probes[0];
    EXPECT_EQ(block.params.get("time"), "1");
    EXPECT_EQ(block.params.get("neg"), "-2") << "rounded down, not toward zero";
    EXPECT_EQ(block.params.get("big"), "16777216") << "through single precision";
    EXPECT_EQ(block.params.get("text"), "a");
    EXPECT_FALSE(block.params.contains("flag")) << "booleans are dropped";
    // The four are time, neg, big and text. The boolean and the entry at key 2 are left out, and
    // the tag's name at key 1 is no parameter either.
    EXPECT_EQ(block.params.size(), 4u);
    EXPECT_LT(block.line, 0) << "blocks made by Lua never reach the tag filter";
    EXPECT_TRUE(game.probes[1].params.empty());

    game.run("E:enqueueTag({ 'probe', n = 3 })");
    // tag() runs its block during the call, while enqueueTag() leaves it in the current position's
    // queue, where it is still waiting here.
    ASSERT_EQ(game.engine->caret.queue.size(), 1u);
    EXPECT_EQ(game.engine->caret.queue.back().params.get("n"), "3");
}

// Only the parser makes the internal jump: Lua may build neither the jump block nor its index, to
// run now or to queue, and hears the line the script text gets.
TEST(LuaEngineApi, TagsCannotForgeTheInternalJump)
{
    // Three blocks give a jump to index 0 a real target, so a jump that got through would have
    // somewhere to go. The index is noted before any tag is tried.
    CLuaGame game("[s]\n[s]\n[s]\n");
    const int index = game.engine->caret.index;
    // The doubled backslash lets Lua see \11, which it reads as a decimal escape for byte 11. The
    // C++ check further down writes the same byte as \x0B.
    game.run("E:tag({ '\\11goto', ['\\11index'] = '-3' })\n"
             "E:enqueueTag({ '\\11goto', ['\\11index'] = '0' })\n"
             "E:tag({ 'probe', ['\\11index'] = '0', n = 'kept' })");
    EXPECT_EQ(game.engine->caret.index, index) << "no jump was taken";
    EXPECT_TRUE(game.engine->caret.queue.empty()) << "nor queued";
    ASSERT_EQ(game.probes.size(), 1u) << "a tag with a forged parameter runs without it";
    EXPECT_EQ(game.probes[0].params.get("n"), "kept");
    EXPECT_FALSE(game.probes[0].params.contains("\x0Bindex"));
    const std::string log = game.takeLog();
    const std::string tagLine = "内部用のタグ名はスクリプトに書けません。無視されます。";
    // Both the tag that is run and the one that is queued must be reported, so the second search
    // starts just past the first hit.
    const size_t first = log.find(tagLine);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(tagLine, first + 1), std::string::npos) << "the queued one too: " << log;
    EXPECT_NE(log.find("内部用のパラメータ名はスクリプトに書けません。無視されます。"), std::string::npos) << log;
}

// A flow tag jumps to the index the parser compiled into it. One built by Lua, or from text, has none:
// it reports so and leaves the script where it is, instead of sending it back to the top of the file.
TEST(LuaEngineApi, FlowTagsWithoutTheirCompiledIndexLeaveThePositionAlone)
{
    const std::string noIndex = "分岐先がありません。このタグはスクリプトファイルの中でのみ使えます。";
    const std::string unknown = "未知のタグ、または未定義のマクロです。";
    // Each row makes the tag in one of two ways: from the Lua function f, which the script line
    // calls, or from the text of a [tag] line. For the latter the body is empty and f does
    // nothing.
    struct CRow {
        const char* body; // of the Lua function f
        const char* line; // the script's line between two probes
        std::string message;
    };
    // The opening tags are known to the engine and report that they have no target. Built outside
    // the parser, else, /if and /loop are answered as unknown tags instead.
    const CRow rows[] = {
        { "e:tag{ 'if', estimate = 0 }", "[calllua function=f]", noIndex },
        { "e:tag{ 'if', estimate = 1 }", "[calllua function=f]", noIndex },
        { "e:tag{ 'elseif', estimate = 0 }", "[calllua function=f]", noIndex },
        { "e:tag{ 'loop', estimate = 0 }", "[calllua function=f]", noIndex },
        { "e:enqueueTag{ 'if', estimate = 0 }", "[calllua function=f]", noIndex },
        { "e:tag('else')", "[calllua function=f]", unknown },
        { "e:tag('/if')", "[calllua function=f]", unknown },
        { "e:tag('/loop')", "[calllua function=f]", unknown },
        { "", "[tag data=\"if,estimate,0\"]", noIndex },
        { "", "[tag data=\"loop,estimate,0\"]", noIndex },
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(std::string(row.body) + row.line);
        // The two probes enclose the line under test, and [stop] ends the run with a status that
        // can be checked. A new engine for each row keeps one row's position and log out of the
        // next.
        CLuaGame game(std::string("[probe n=before]\n") + row.line + "\n[probe n=after]\n[stop]\n");
        game.run(std::string("function f(e) ") + row.body + " end");
        std::string ran;
        CQuorvel& engine = *game.engine;
        // A script sent back to its top would run for ever within the frame: it ends the program.
        engine.tags["probe"] = [&](const CScriptBlock& probe, bool) {
            // A good run collects "before after ", which is 13 characters. A script that kept
            // returning to its top would add the 7 characters of "before " each time and pass 100
            // on the fifteenth.
            ran += probe.params.get("n") + " ";
            if (ran.size() > 100)
                engine.setStatus(CQuorvel::STATUS_EXIT);
        };
        engine.update(16);
        // The exact comparison catches both a tag that skips the second probe and one that runs
        // the first again.
        EXPECT_EQ(ran, "before after ") << "the script ran on from the tag, once";
        EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_STOP);
        const std::string log = game.takeLog();
        EXPECT_NE(log.find(row.message), std::string::npos) << log;
    }
}

TEST(LuaEngineApi, MagicPathsAreSetAndRemoved)
{
    CLuaGame game;
    // The first entry is the alias and the second is the folder it stands for.
    game.run("E:setMagicPath({ 'voice', 'sound/voice' })");
    EXPECT_EQ(magicPaths.at("voice"), "sound/voice");
    game.run("E:setMagicPath({ 'voice', '' })");
    EXPECT_EQ(magicPaths.count("voice"), 0u) << "an empty folder removes the alias";
    // The alias is set again first, since the step before removed it and there would be nothing
    // left to take away.
    game.run("E:setMagicPath({ 'voice', 'v' }); E:setMagicPath({ 'voice' })");
    EXPECT_EQ(magicPaths.count("voice"), 0u) << "so does a missing one";
}

TEST(LuaEngineApi, ScriptStackInsideAMacro)
{
    // The blocks are numbered from 0: macroadd is 0, [m] is 1 and [s] is 2. While the macro runs,
    // the caller's frame already holds 2, the block after the call.
    CLuaGame game("[macroadd file=macro.vsc]\n[m]\n[s]\n");
    game.write("macro.vsc", "*m\n[calllua function=look]\n[return]\n");
    // The stack is kept in a global because the macro has returned by the time update() ends, and
    // its frame is then gone.
    game.run("function look(e) stack = e:getScriptStack() end");
    game.engine->update(16);
    EXPECT_EQ(game.text("#stack"), "2");
    EXPECT_EQ(game.text("stack[1].file"), "main.vsc") << "the caller's frame first";
    EXPECT_EQ(game.text("stack[1].index"), "2") << "it goes on after the macro";
    EXPECT_EQ(game.text("stack[2].file"), "macro.vsc");
    // Queues a tag from outside a frame, so it is still waiting when the stack is read. The
    // current position is the last entry, hence s[#s].
    game.run("E:enqueueTag('probe'); s = E:getScriptStack(); q = s[#s].reservedCommands");
    EXPECT_EQ(game.text("q[0].command"), "probe") << "the current position's queue counts from 0";
    EXPECT_EQ(game.text("q[1]"), "nil");
}

TEST(LuaEngineApi, ScriptBlocksAndSizes)
{
    CLuaGame game("[probe n=1]\n[s]\n");
    // Two blocks, [a] at index 0 and [b x=1] at index 1, so 1 is the last index that has an
    // answer.
    game.write("other.vsc", "[a]\n[b x=1]\n");
    EXPECT_EQ(game.text("E:getScriptSize('other.vsc')"), "2") << "loaded on demand";
    EXPECT_EQ(game.text("E:getScriptBlock({ file = 'other.vsc', index = 1 }).parameter.x"), "1");
    EXPECT_EQ(game.text("E:getScriptBlock({ index = 0 }).command"), "probe") << "the current file by default";
    // One step past each end: with two blocks the valid indexes are 0 and 1. A script can index
    // the result without a nil check, because the failure shows in the log and not in the type.
    for (const char* index : { "2", "-1" }) {
        SCOPED_TRACE(index);
        game.run(std::string("b = E:getScriptBlock({ file = 'other.vsc', index = ") + index + " })");
        EXPECT_EQ(game.text("type(b) == 'table' and next(b) == nil"), "true") << "an empty table, not nil";
        EXPECT_NE(game.takeLog().find("指定されたファイルまたはブロックは見つかりません"), std::string::npos);
    }
}

// A file long enough to be parsed in two parts, loaded by the very call that asks for it, is seen whole.
TEST(LuaEngineApi, ALongScriptLoadedByLuaIsSeenWhole)
{
    std::string text;
    // Whole lines are added until the text reaches 300 * 1024 = 307200 bytes. Each line carries
    // its own number counted from 1, so a block tells which line it came from.
    for (int line = 1; text.size() < (std::size_t(300) << 10); ++line)
        text += "[b n=" + std::to_string(line) + "]\n";
    // The number of lines is also the n of the last one. As block indexes start at 0, that block
    // is found at last - 1.
    const std::string last = std::to_string(std::count(text.begin(), text.end(), '\n'));
    // The first row leaves out the extension and still has to reach long.vsc. Both answers depend
    // on the end of the file, so a script of which only the first part was ready would give
    // smaller values or none.
    const struct {
        std::string expression;
        std::string value;
    } rows[] = {
        { "E:getScriptSize('long')", last },
        { "E:getScriptBlock({ file = 'long.vsc', index = " + last + " - 1 }).parameter.n", last },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        // The engine is made anew for each row so that the call under test does the loading
        // itself. With a shared engine the second row would find the file already there.
        CLuaGame game;
        game.write("long.vsc", text);
        EXPECT_EQ(game.text(row.expression), row.value);
    }
}

TEST(LuaEngineApi, AScriptPositionSetByLuaKeepsTheFrameSafe)
{
    struct CRow {
        const char* chunk;
        const char* why;
    };
    const CRow rows[] = {
        { "E:setScriptStack({ file = 'never.vsc', index = 3 })", "a file that is not loaded" },
        { "E:setScriptStack({ index = 99 })", "an index past the end" },
        { "E:setScriptStack({ index = -5 })", "a negative index" },
        { "E:setScriptStatus(99)", "a status outside the list" },
    };
    // There is no expectation on the outcome: the check is that two frames run to their end from a
    // position or status that makes no sense. The second frame matters because the first may leave
    // a state that only the next one acts on.
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.why);
        CLuaGame game("[probe]\n[s]\n");
        game.run(row.chunk);
        game.engine->update(16);
        game.engine->update(32);
    }
    CLuaGame game;
    // Two values are set one after the other because the status being replaced moves to
    // previousStatus: after 3 and then 7, the current one is 7 and the previous one is 3.
    game.run("E:setScriptStatus(3); E:setScriptStatus(7)");
    EXPECT_EQ(game.engine->caret.status, 7);
    EXPECT_EQ(game.engine->caret.previousStatus, 3);
    EXPECT_EQ(game.text("E:getScriptStatus()"), "7");
}

TEST(LuaEngineApi, KeyOverridesTakeTheirDefaults)
{
    CLuaGame game;
    game.run("E:overrideKey({ key = 13, status = 3 }); E:overrideKey({ status = 4 }); E:overrideKey({ key = 13 })");
    // A field that is left out arrives as -1, for the key as well as for the status. The pairs are
    // compared in the order of the calls.
    const std::vector<std::pair<int, int>> expected = { { 13, 3 }, { -1, 4 }, { 13, -1 } };
    EXPECT_EQ(game.fakes.input->overrides, expected);
}

TEST(LuaEngineApi, NumbersStayInTheirRanges)
{
    CLuaGame game;
    // Both ends of the range are allowed and the value must be whole. A failed assert in Lua makes
    // the chunk fail, which run() turns into a test failure.
    game.run("for i = 1, 2000 do local r = E:random(); assert(r >= 0 and r <= 65535 and r == math.floor(r)) end\n"
             "assert(E:now() >= 0 and E:getFrameNumber() >= 0)");
    // Lua gets the counter without its top bit, so the number stays within a positive signed
    // 32-bit range: 0xFFFFFFF0 becomes 0x7FFFFFF0, which is 2147483632.
    game.engine->frame = 0xFFFFFFF0u;
    EXPECT_EQ(game.text("E:getFrameNumber()"), std::to_string(0x7FFFFFF0));
}

TEST(LuaEngineApi, HooksAreSetAndAFailingOneIsCalledOnce)
{
    CLuaGame game;
    // tick counts before it fails, so calls shows how often it was entered. No function cw is
    // defined: setting a hook stores the name and does not need the function to exist.
    game.run("calls = 0\n"
             "function tick(e) calls = calls + 1; error('broken') end\n"
             "E:setEventHandler({ onEnterFrame = 'tick', onClickWait = 'cw', [1] = 'x' })");
    EXPECT_EQ(game.engine->hookClickWaitIn, "cw");
    // Two frames are needed: the first calls tick and drops the hook when it fails, and the second
    // shows that it is not called again.
    game.engine->update(16);
    game.engine->update(32);
    EXPECT_EQ(game.text("calls"), "1");
    const std::string log = game.takeLog();
    const size_t at = log.find("[Lua] onEnterFrame tick: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("broken", at), std::string::npos);
    // The first mention of onEnterFrame ends 18 characters after at, so a search from at + 20
    // finds only a further one.
    EXPECT_EQ(log.find("onEnterFrame", at + 20), std::string::npos) << "one line: " << log;
    EXPECT_EQ(game.engine->hookEnterFrame, "");
}

TEST(LuaEngineApi, LogLinesCarryTheirPositionAndALogFilterThatLogsDoesNotRecurse)
{
    CLuaGame game;
    // The debug call stands on the third line of this text, which is the number the log has to
    // show. Moving the lines changes the expected prefix.
    game.write("lib.lua", "local e = ...\n"
                          "function say(e)\n"
                          "  e:debug({ level = 2, data = 'from file' })\n"
                          "end\n");
    game.run("E:include('lib.lua')");
    ASSERT_FALSE(game.lua().callFunction("say", {})) << game.lua().message;
    EXPECT_EQ(game.takeLog(), "lib.lua(3): from file\n") << "the file's name and the caller's line";
    game.run("E:debug({ level = 5, data = 'too deep' })");
    EXPECT_EQ(game.takeLog(), "") << "above the debug level";
    // With raw set the line goes out as it is, without the position or the "Lua: " that otherwise
    // comes before it.
    game.run("E:debug({ data = 'bare', raw = true })");
    EXPECT_EQ(game.takeLog(), "bare\n");

    // The filter runs a tag and then fails. Its error is reported in the same log, so a filter
    // called for that line as well would fail again without end. That log() returns at all is part
    // of the test.
    game.run("E:setLogFilter(function(e, line) e:tag({ 'probe' }); error('no') end)");
    game.engine->log(1, "hello");
    const std::string log = game.takeLog();
    EXPECT_NE(log.find("hello\n"), std::string::npos) << "the line is still written";
    EXPECT_NE(log.find("[Lua] LogFilter: "), std::string::npos) << log;
}

TEST(LuaEngineApi, IncludeRunsTheFileOnDiskBeforeThePackedCopy)
{
    CLuaGame game;
    // The pack's path is set and its file written before the caches are cleared, so the next read
    // opens this archive and not a remembered absence of one.
    setPackFilePath("root.pfs");
    game.write("root.pfs", CPackWriter::build(6, { { "packed.lua", "function where(e) e:debug('packed') end" },
                                                  { "broken.lua", "error('packed fails')" } }));
    clearPackCaches();
    // where is defined in the loose file and in the packed one. Each include replaces the global,
    // so the call that follows shows which file has just run.
    game.write("loose.lua", "function where(e)\n  e:debug('loose')\nend");
    // The counter goes up before the error, so it counts the attempts and not the successes. This
    // file is not in the pack.
    game.write("half.lua", "runs = (runs or 0) + 1\nerror('half')");

    game.run("E:include('loose.lua')");
    ASSERT_FALSE(game.lua().callFunction("where", {})) << game.lua().message;
    EXPECT_EQ(game.takeLog(), "loose.lua(2): loose\n") << "a file on disk is named by its path";
    game.run("E:include('packed.lua')");
    ASSERT_FALSE(game.lua().callFunction("where", {})) << game.lua().message;
    EXPECT_EQ(game.takeLog(), "Lua: packed\n") << "an archived one by its plain name";

    // This file exists only in the pack, so it runs once and its error is written. Lua prints the
    // name as [string "..."] because the chunk was loaded from memory under a plain name.
    game.run("E:include('broken.lua')");
    EXPECT_EQ(game.takeLog(), "Lua: [string \"broken.lua\"]:1: packed fails\n");
    // The file system of the pack prefers loose files, so the second try reads the same file.
    game.run("E:include('half.lua')");
    EXPECT_EQ(game.text("runs"), "2") << "the failing file on disk ran, and was tried once more";
    EXPECT_EQ(game.takeLog(), "Lua: [string \"half.lua\"]:2: half\n") << "only the second failure is written";
}

TEST(LuaEngineApi, EncodingsConvertAndDetect)
{
    CLuaGame game;
    // Three characters of two bytes each make 6 in Shift-JIS, where UTF-8 would take 9. back
    // leaves out from, so the source encoding has to be worked out from the bytes alone.
    game.run("sjis = E:convertEncoding({ from = 'utf8', to = 'sjis', source = 'テスト' })\n"
             "back = E:convertEncoding({ to = 'utf8', source = sjis })\n"
             "euc = E:convertEncoding({ from = 'sjis', to = 'euc', source = sjis })");
    EXPECT_EQ(game.text("#sjis"), "6");
    EXPECT_EQ(game.text("back"), "テスト") << "the source encoding detected";
    EXPECT_EQ(game.text("E:convertEncoding({ to = 'utf8', source = euc })"), "テスト");
}

TEST(LuaEngineApi, SnapshotsRoundTripAndRefuseCutOnes)
{
    CLuaGame game;
    // The fake store hands out this text as the snapshot and records what it is asked to load. The
    // cut version "sta" does reach the store, whose refusal the method turns into its own line.
    game.fakes.saveStore->memorySnapshot = "state";
    game.run("snap = E:saveToMemory(); E:loadFromMemory(snap); E:loadFromMemory(snap:sub(1, 3))");
    const std::vector<std::string> loads = { "state", "sta" };
    EXPECT_EQ(game.fakes.saveStore->memoryLoads, loads);
    EXPECT_EQ(game.takeLog(), "Lua: inMemoryLoadの引数が不正です\n") << "only the refused one";
}

TEST(LuaEngineApi, ACutOrAlteredSnapshotLeavesTheEngineAsItWas)
{
    // The plain fixture is used because the services must be changed before the engine is built
    // from them. The engine is therefore made and reset by hand, and grab is defined here again.
    CEngineFixture game;
    game.write("main.vsc", "[s]\n");
    game.write("sub.vsc", "[s]\n[s]\n");
    CQuorvel::CServices services = game.fakes.services();
    services.makeSaveStore = nullptr; // the real save data
    game.engine = std::make_unique<CQuorvel>(services);
    ASSERT_FALSE(game.engine->reset(false));
    CQuorvel& engine = *game.engine;
    CLua& lua = *engine.lua;
    ASSERT_FALSE(lua.doString("function grab(e) E = e end"));
    ASSERT_FALSE(lua.callFunction("grab", {}));

    // The snapshot is taken in main.vsc with an empty call stack and auto mode allowed. File,
    // index, call stack and flag are then all changed, so even a partial restore would show in one
    // of them.
    engine.autoModeAllowed = true;
    ASSERT_FALSE(lua.doString("snap = E:saveToMemory()")) << lua.message;
    ASSERT_FALSE(engine.call("sub.vsc", ""));
    engine.caret.index = 1;
    engine.autoModeAllowed = false;
    game.takeLog();

    // Nine bad snapshots: empty, one byte, four cut at different lengths, one with its last byte
    // changed, one with a byte too many, and one of 12 bytes written by hand. The modulo keeps the
    // changed byte valid, as 255 becomes 0.
    ASSERT_FALSE(lua.doString("local n = #snap\n"
                              "local flipped = snap:sub(1, n - 1) .. string.char((snap:byte(n) + 1) % 256)\n"
                              "bad = { '', 'x', snap:sub(1, 11), snap:sub(1, 12), snap:sub(1, math.floor(n / 2)),"
                              " snap:sub(1, n - 1), flipped, snap .. 'x', 'QVMS\\255\\255\\255\\127\\0\\0\\0\\0' }"))
        << lua.message;
    ASSERT_FALSE(lua.doString("for _, s in ipairs(bad) do E:loadFromMemory(s) end")) << lua.message;
    std::string log = game.takeLog();
    // Counts the refusals, because finding the line once would not show that every one of the nine
    // was turned away.
    size_t lines = 0;
    for (size_t at = log.find("inMemoryLoadの引数が不正です"); at != std::string::npos;
         at = log.find("inMemoryLoadの引数が不正です", at + 1))
        ++lines;
    EXPECT_EQ(lines, 9u) << "each refused: " << log;
    EXPECT_EQ(engine.caret.file, "sub.vsc") << "nothing was reset";
    EXPECT_EQ(engine.caret.index, 1);
    EXPECT_EQ(engine.callStack.size(), 1u);

    // Loaded last and into the same engine, the untouched snapshot shows that the refusals came
    // from the damage and that they did not stop a later load from working.
    ASSERT_FALSE(lua.doString("E:loadFromMemory(snap)")) << lua.message;
    EXPECT_EQ(engine.caret.file, "main.vsc") << "the whole snapshot restores";
    EXPECT_TRUE(engine.callStack.empty());
    EXPECT_TRUE(engine.autoModeAllowed);
    EXPECT_EQ(game.takeLog().find("inMemoryLoad"), std::string::npos);
}

// A program that cannot be started is no program that ran and succeeded: under a process-count limit
// (a crowded account) the call answers nil and says why, where it answered 0 before.
TEST(LuaEngineApi, AProgramThatCannotStartAnswersNilAndSaysWhy)
{
    CLuaGame game;
    // Run without any limit first: /bin/false does start and ends with 1, so a number stands for a
    // program that ran and nil for one that did not.
    EXPECT_EQ(game.text("E:callShellExecute({ file = '/bin/false', block = true })"), "1") << "the exit status";
    game.takeLog();
    // The result is handed back as text, empty when all is well, because the helper that runs this
    // returns such a string for the expectation below.
    const auto check = [&game]() -> std::string {
        // Had it been started, /bin/true would answer 0. The limit must therefore give nil
        // together with the reason in the log.
        const std::string status = game.text("E:callShellExecute({ file = '/bin/true', block = true })");
        const std::string log = game.takeLog();
        if (status != "nil" || log != "Lua: callShellExecute: /bin/true could not be started (too many processes)\n")
            return "answered " + status + ", logged: " + log;
        return "";
    };
    EXPECT_EQ(test::failureWithoutThreads(check), "");
}

TEST(LuaEngineApi, ClipboardTouchAndTheOtherPlatformsMethods)
{
    CLuaGame game;
    game.run("E:writeClipboard('ab\\0cd')");
    EXPECT_EQ(game.fakes.platform->clipboard, "ab") << "up to the first NUL";
    // Touches keep their id as the key in the Lua table, so this one is found at [7] while the
    // count is still 1.
    game.fakes.input->touches[7] = TPoint<int>(10, 20);
    // Both coordinates are exact in binary, so 2.25 comes back as "2.25" with no rounding in the
    // text.
    game.fakes.input->cursor = TPoint<float>(1.5f, 2.25f);
    EXPECT_EQ(game.text("E:getTouchPoint()[7].y"), "20");
    EXPECT_EQ(game.text("E:getTouchCount()"), "1");
    EXPECT_EQ(game.text("E:getMousePoint().y"), "2.25");
    // A negative value is refused with false and no nil: the type is right and only the range is
    // wrong.
    EXPECT_EQ(game.text("E:initNis(-1)"), "false");
    EXPECT_EQ(game.text("E:initNis(0.5)"), "true") << "a stage without an upscale pass (the CPU renderer) answers true";
    EXPECT_EQ(game.text("E:isLoadingSurface(nil)"), "false");
    game.run("E:dumpMemoryStatus()");
    EXPECT_EQ(game.takeLog(), "Lua: dumpMemoryStatusはVitaのみをサポートします\n");
}

} // namespace
} // namespace quorvel

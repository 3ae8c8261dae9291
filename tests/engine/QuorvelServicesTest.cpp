// The engine's services: the log and its error lines, volumes, the glyph, fades, window reactions
// and text conversion.
#include "engine/Quorvel.h"

#include "lua/Lua.h"
#include "tests/support/EngineFixture.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

// The checks compare the whole log text, so they rely on takeLog emptying the log as it returns
// it; a line left undrained would show up in the next comparison.
TEST(QuorvelLog, GatesByModeAndLevelIndentsByCallDepthAndCutsLongMessages)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "*a\n[x]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    engine.debugLevel = 2;
    fixture.takeLog();

    // debugLevel is 2 here, so level 3 is dropped and level 2 still passes: the limit itself is
    // included.
    engine.log(3, "%s", "too detailed");
    engine.log(2, "n=%d", 5);
    EXPECT_EQ(fixture.takeLog(), "n=5\n");

    // Label a is block 0 of the current file, and each call pushes a frame although the caret
    // stays in that file. Two frames at two blanks each give the four blanks expected below.
    ASSERT_FALSE(engine.call("", "a"));
    ASSERT_FALSE(engine.call("", "a"));
    engine.log(1, "%s", "deep");
    EXPECT_EQ(fixture.takeLog(), "    deep\n") << "two blanks per call";

    // The text has to be longer than LOG_MESSAGE_LIMIT for the cut to show. The expected line puts
    // the four blanks and the newline around a full limit of x, so neither of them counts towards
    // it.
    std::string longText(20000, 'x');
    engine.log(1, "%s", longText.c_str());
    EXPECT_EQ(fixture.takeLog(), "    " + std::string(CQuorvel::LOG_MESSAGE_LIMIT, 'x') + "\n");

    engine.debugMode = 0;
    engine.log(1, "%s", "off");
    EXPECT_EQ(fixture.takeLog(), "");

    // Mode 2 keeps the text for the debug channel, bounded while no channel takes it.
    engine.debugMode = 2;
    // These lines have to add up to more than DEBUG_CHANNEL_LOG_LIMIT, or the bound would hold
    // without a cut. Each opens with four blanks, so text cut in the middle of a line would start
    // with an x or with fewer blanks.
    for (int i = 0; i < 200; ++i)
        engine.log(1, "%s", longText.c_str());
    EXPECT_LE(engine.debugChannelLog.size(), CQuorvel::DEBUG_CHANNEL_LOG_LIMIT);
    EXPECT_EQ(engine.debugChannelLog.substr(0, 5), "    x") << "cut at a line start";
}

TEST(QuorvelLog, ErrorLocations)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    fixture.takeLog();

    // The sign of line chooses the place. 12 is a line of the file the caret is in, giving
    // main.vsc(12) with block.file ignored; -5 belongs to the block's own file and is written
    // without its sign as lib.lua(5); 0, or -1 with an empty file name, gives no place.
    struct CCase {
        int line;
        const char* file;
        const char* expected;
    };
    const CCase cases[] = {
        { 12, "ignored.lua", "main.vsc(12): [t a=\"1\"] m\n" },
        { -5, "lib.lua", "lib.lua(5): [t a=\"1\"] m\n" },
        { -1, "", "[t a=\"1\"] m\n" },
        { 0, "", "[t a=\"1\"] m\n" },
    };
    for (const CCase& c : cases) {
        CScriptBlock block("t", CParamMap("a", "1"), c.line);
        block.file = c.file;
        engine.error(1, &block, "%s", "m");
        EXPECT_EQ(fixture.takeLog(), c.expected) << "line " << c.line;
    }
}

// A tag that Lua code runs is placed where that code stands: the script line inside a [lua] block (its
// chunk's lines counted from the line of [lua]), in its trace, its errors and [debugprint]. Code that no
// script holds names no place, rather than a line number nobody can find.
TEST(QuorvelLog, TagsRunFromLuaAreTracedAtTheScriptLineOfTheirCode)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[r]\n"
                              "[lua] function show(e)\n"
                              "  e:tag{\"debugprint\", level = \"1\", data = \"here\"}\n"
                              "  e:tag{\"jump\", label = \"nowhere\"}\n"
                              "end\n"
                              "[/lua]\n"
                              "[stop]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    fixture.takeLog();
    ASSERT_FALSE(engine.lua->callFunction("show", {})) << engine.lua->message;
    const std::string log = fixture.takeLog();
    // The trace and the error of the jump begin alike; the newline right after the bracket makes
    // the third text match the trace alone. data is expected before level although the Lua table
    // names level first.
    for (const char* line : { "main.vsc(3): [debugprint data=\"here\" level=\"1\"]\n", "main.vsc(3): here\n",
                              "main.vsc(4): [jump label=\"nowhere\"]\n",
                              "main.vsc(4): [jump label=\"nowhere\"] 指定された場所は見つかりません。\n" })
        EXPECT_NE(log.find(line), std::string::npos) << "no line " << line << "in\n" << log;

    ASSERT_FALSE(engine.lua->doString("function elsewhere(e) e:tag{\"debugprint\", level = \"1\", data = \"there\"} end"));
    ASSERT_FALSE(engine.lua->callFunction("elsewhere", {})) << engine.lua->message;
    EXPECT_EQ(fixture.takeLog(), "[debugprint data=\"there\" level=\"1\"]\nthere\n");
}

TEST(QuorvelLog, LogFilterDropsLinesAndAFailingFilterIsReportedOnce)
{
    CEngineFixture fixture;
    // Loading the block only defines the two functions; a filter is installed when callFunction
    // runs one of them with the engine as its argument. A filter's 1 drops the line, its 0 lets it
    // out.
    fixture.write("main.vsc", "[lua]\n"
                              "function quiet(engine) engine:setLogFilter(function(e, line) "
                              "return line:find('secret') and 1 or 0 end) end\n"
                              "function broken(engine) engine:setLogFilter(function() error('filter down') end) end\n"
                              "[/lua]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    fixture.takeLog();

    ASSERT_FALSE(engine.lua->callFunction("quiet", {}));
    engine.log(1, "%s", "a secret");
    engine.log(1, "%s", "plain");
    EXPECT_EQ(fixture.takeLog(), "plain\n");

    ASSERT_FALSE(engine.lua->callFunction("broken", {}));
    engine.log(1, "%s", "line");
    std::string log = fixture.takeLog();
    EXPECT_NE(log.find("[Lua] LogFilter: "), std::string::npos) << log;
    EXPECT_NE(log.find("filter down"), std::string::npos);
    EXPECT_NE(log.find("line\n"), std::string::npos) << "the line itself still goes out";
}

// A filter that runs a tag through the engine logs lines of its own (the tag's trace and its
// output); offered to the filter again, each would run the tag again without end.
TEST(QuorvelLog, LinesLoggedWhileTheFilterRunsAreNotFilteredAgain)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[lua]\n"
                              "calls = 0\n"
                              "function echo(engine) engine:setLogFilter(function(e, line) calls = calls + 1; "
                              "e:tag({ 'debugprint', level = '1', data = 'inner' }); "
                              "return line:find('inner') and 1 or 0 end) end\n"
                              "[/lua]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    engine.debugLevel = 9; // every tag's trace line too
    ASSERT_FALSE(engine.lua->callFunction("echo", {}));
    fixture.takeLog();

    // The filter answers 1 for a line holding inner, so its own tag's lines would be dropped if
    // they were offered to it; finding them in the log shows that they went round it. calls is
    // raised before the tag runs, so a nested run would be counted as well.
    engine.log(1, "%s", "outer");
    const std::string log = fixture.takeLog();
    EXPECT_NE(log.find("outer\n"), std::string::npos) << log;
    EXPECT_NE(log.find("inner\n"), std::string::npos) << "what the filter logs goes out, unfiltered: " << log;
    lua_State* L = engine.lua->getState();
    lua_getglobal(L, "calls");
    EXPECT_EQ(lua_tointeger(L, -1), 1) << "the filter saw the outer line only";
    lua_pop(L, 1);
}

TEST(QuorvelServices, Cp932RoundTrip)
{
    CEngineFixture fixture(CHARSET_SHIFT_JIS);
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    // The wave dash, and two characters whose second byte is the backslash.
    for (const std::string sjis : { "\x81\x60", "\x95\x5C", "\x83\x5C" }) {
        std::string utf8 = engine.toUtf8(sjis);
        // Without this check, a conversion that returned its input unchanged would pass the round
        // trip.
        EXPECT_NE(utf8, sjis);
        EXPECT_EQ(engine.fromUtf8(utf8), sjis);
    }
    EXPECT_EQ(engine.toUtf8("\x95\x5C"), "表");

    CEngineFixture utf8Fixture;
    utf8Fixture.write("main.vsc", "");
    ASSERT_FALSE(utf8Fixture.boot());
    EXPECT_EQ(utf8Fixture.engine->fromUtf8("表"), "表") << "unchanged in a UTF-8 game";
}

TEST(QuorvelServices, VolumesFollowTheVariablesAndStoppedChannelsAreDropped)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    auto& se = dynamic_cast<CFakeSoundManager&>(*engine.se);
    se.channels[1].playState = 1;
    se.channels[2].playState = 0;
    // Each entry maps an id to a channel number. voice plays, done has play state 0 and gone has
    // no channel in the fake, so one entry of the three survives. The id also names the gain
    // variable, s.segain.voice.
    engine.seChannels = { { "voice", 1 }, { "done", 2 }, { "gone", 3 } };
    fixture.vars().setInt("s.sevol", 300);
    fixture.vars().setInt("s.segain.voice", 500);

    engine.updateVolumes();
    EXPECT_EQ(se.masterVolume, 300);
    // The gain is handed over apart from the master volume: it stays 500 and is not scaled to 150
    // by the master's 300.
    EXPECT_EQ(se.channels[1].volumes[1], 500);
    EXPECT_EQ(engine.seChannels.size(), 1u);
    int changes = se.volumeChanges;
    engine.updateVolumes();
    EXPECT_EQ(se.volumeChanges, changes) << "an unchanged gain is not set again";
}

TEST(QuorvelServices, GlyphFollowsTheNextBlockAndFadesFinishFirst)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[x]\n[rp]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    auto& layers = fixture.fakes.stage->layers;
    layers["g"];
    layers["p"];
    // info is a reference, so the settings made further down reach the engine without being stored
    // back.
    CQuorvel::CGlyphInfo& info = engine.messageLayers[""].glyph();
    info.hasLayer = true;
    info.layer = "g";

    engine.showGlyph();
    EXPECT_TRUE(layers["g"].visible);
    engine.hideGlyph();
    EXPECT_FALSE(layers["g"].visible);

    engine.caret.index = 99;
    engine.showGlyph();
    EXPECT_EQ(engine.shownGlyph, "g") << "past the end of the file: no next block to look at";
    engine.hideGlyph();

    // Block 1 is [rp]. With no page-break layer set yet nothing is shown, rather than falling back
    // to g; once p is set it is shown, and homing attaches it at the offset.
    engine.caret.index = 1;
    engine.showGlyph();
    EXPECT_TRUE(engine.shownGlyph.empty()) << "before [rp] only the page-break glyph is shown";
    info.hasRpLayer = true;
    info.rpLayer = "p";
    info.homing = true;
    info.rpOffset = TPoint<int>(3, 4);
    engine.showGlyph();
    EXPECT_TRUE(layers["p"].glyphAttached);
    EXPECT_EQ(layers["p"].glyphOffset.x, 3);
    engine.hideGlyph();
    EXPECT_FALSE(layers["p"].glyphAttached);

    layers["f"].restoreAlpha = 200;
    engine.fadeInLayer("f");
    EXPECT_EQ(layers["f"].tweenTo, 200);
    EXPECT_EQ(layers["f"].tweenTime, 1000u);
    // No update runs between the two fades, so the fade-in has had no time to reach 200. The
    // fade-out can start there only because the running fade is first brought to its end value.
    engine.fadeOutLayer("f");
    EXPECT_EQ(layers["f"].tweenFrom, 200) << "the fade-in ends before the fade-out starts";
    EXPECT_EQ(layers["f"].tweenTo, 0);
    engine.fadeInLayer("missing");
    EXPECT_FALSE(fixture.fakes.stage->hasLayer("missing"));
}

TEST(QuorvelServices, WindowButtonAnswersADialogBeforeTheHandler)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "[a]\n*closing\n[b]\n");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    EXPECT_FALSE(engine.onWindowButton(0)) << "no handler: the window acts";

    engine.windowButtonHandler = CScriptBlock("h", CParamMap("label", "closing"), 0);
    engine.dialogVarName = "answer";
    engine.textFieldVarName = "text";
    // The 7 makes the 0 read back below a value that the press must have written, not one that was
    // there before.
    fixture.vars().setInt("answer", 7);
    engine.setStatus(CQuorvel::STATUS_DIALOG);
    // One press does two things: it closes the dialog with the answer 0 and an empty text, then
    // stores the button number and jumps to closing, which is block 1.
    EXPECT_TRUE(engine.onWindowButton(2));
    EXPECT_EQ(fixture.vars().getInt("answer"), 0);
    EXPECT_EQ(fixture.vars().getString("text"), "");
    EXPECT_EQ(fixture.fakes.platform->dialogsClosed, 1);
    EXPECT_EQ(fixture.vars().getInt("s.status.windowbutton"), 2);
    EXPECT_EQ(engine.caret.index, 1);
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_RUN);

    engine.avoid = true;
    engine.avoidButtonMode = 0;
    EXPECT_TRUE(engine.onWindowButton(0)) << "swallowed in avoid mode";
    // The handler is still set, so these two results show that avoid mode decides before it: mode
    // 0 reports the press as handled, mode 1 leaves it to the window.
    engine.avoidButtonMode = 1;
    EXPECT_FALSE(engine.onWindowButton(0));
}

TEST(QuorvelServices, DialogTextIsCutToItsLengthInCharacters)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    ASSERT_FALSE(fixture.boot());
    CQuorvel& engine = *fixture.engine;
    engine.textFieldVarName = "name";
    engine.textFieldMaxLength = 2;
    engine.setStatus(CQuorvel::STATUS_DIALOG);
    // Each of the three characters takes three bytes in UTF-8, so a limit of 2 counted in bytes
    // would cut into the first one.
    engine.onDialogResult(1, "日本語");
    EXPECT_EQ(fixture.vars().getString("name"), "日本");
    EXPECT_EQ(engine.caret.status, CQuorvel::STATUS_RUN);
}

TEST(QuorvelServices, SystemVariablesAtBoot)
{
    CEngineFixture fixture;
    fixture.write("main.vsc", "");
    CDynamicVariables::getInstance()->set("SaveDataPath", "/save");
    fixture.boot(true);
    // A value left from before the reset, so that its absence afterwards shows a removal. The
    // check uses find because a null result tells a missing variable from one that is 0.
    fixture.vars().setInt("s.iphonemodel", 1);
    ASSERT_FALSE(fixture.engine->reset(false));
    EXPECT_EQ(fixture.vars().getString("s.savepath"), "/save");
    EXPECT_EQ(fixture.vars().getInt("s.llp64"), 1);
    EXPECT_EQ(fixture.vars().getString("s.windowsversion"), "10.0");
    EXPECT_EQ(fixture.vars().find("s.iphonemodel"), nullptr);
    EXPECT_FALSE(fixture.vars().getString("s.copyright").empty());
}

TEST(QuorvelServices, RandomNumbersRepeatForASeedAndStayInRange)
{
    auto draw = [](uint32_t seed) {
        CEngineFixture fixture;
        fixture.boot(true);
        // The fixture supplies the fakes, and a second engine is built on them with the seed under
        // test. It is declared after the fixture, so it is destroyed first, while the fakes still
        // exist.
        CQuorvel::CServices services = fixture.fakes.services(seed);
        CQuorvel engine(std::move(services));
        std::vector<int> values;
        for (int i = 0; i < 1000; ++i)
            values.push_back(engine.nextRandom());
        return values;
    };
    std::vector<int> first = draw(7);
    EXPECT_EQ(first, draw(7));
    EXPECT_NE(first, draw(8));
    for (int value : first)
        ASSERT_TRUE(value >= 0 && value <= 65535) << value;
}

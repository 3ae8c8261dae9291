// The text output and font tags on a real message layer.
#include "tests/engine/TextStageFixture.h"

#include "core/QuorvelVariables.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Joins the copies without a separator; zero or negative times give the empty text.
std::string repeat(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Not ASCII, so the fixture's box glyphs make it a full 20 pixels wide and ten of them fill a
// 200-pixel line. It takes more than one byte, so byte counts must go through A.size().
const std::string A = "あ";

// Follows one print across three pages: each click clears the full page and feeds the remainder
// back in, and the tag after the text must wait until the remainder is used up.
TEST(TextTags, PrintThatOverflowsGoesOnOverPagesAfterClicks)
{
    CTextStageFixture f;
    // 45 characters: two full pages of 20 and 5 on the third.
    f.start(std::string(PAGE_STYLE) + repeat(A, 45) + "\n[after]\n");
    int after = 0;
    // start() only boots the script and nothing runs until the first frame, so a handler
    // registered here is in place before [after] is reached.
    f.engine->tags["after"] = [&](const CScriptBlock&, bool) { ++after; };

    f.frame(16);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.pageText(), repeat(A, 10) + "|" + repeat(A, 10));
    EXPECT_EQ(f.vars().getInt("s.overflowed"), 1);
    // takeRecordedPrints empties the list as it reads it, so each check sees the prints of one
    // page alone. Recording all 45 characters here would repeat the later pages' text.
    EXPECT_EQ(f.takeRecordedPrints(), std::vector<std::string> { repeat(A, 20) }) << "only what the page shows";
    EXPECT_NE(f.takeLog().find("メッセージレイヤーがあふれました。"), std::string::npos);

    f.frame(32, true);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT) << "the rest overflows again";
    EXPECT_EQ(f.pageText(), repeat(A, 10) + "|" + repeat(A, 10));
    EXPECT_EQ(f.takeRecordedPrints(), std::vector<std::string> { repeat(A, 20) });
    EXPECT_EQ(after, 0);

    // The last 5 characters fit, so no further click wait holds the script back and [after] runs
    // within this same frame.
    f.frame(48, true);
    EXPECT_EQ(f.pageText(), repeat(A, 5));
    EXPECT_EQ(f.takeRecordedPrints(), std::vector<std::string> { repeat(A, 5) });
    EXPECT_EQ(after, 1) << "the script goes on after the last page";
}

TEST(TextTags, AMegabyteLineMakesBoundedLogLinesOnEveryPage)
{
    CTextStageFixture f;
    // One script line of a megabyte; every page it fills reports the overflow at level 2 with the
    // block that holds the rest of the line.
    const int characters = (1 << 20) / int(A.size());
    // The line must outlast the loop: at three UTF-8 bytes a character it holds 349525 characters,
    // over 17000 pages of 20, so all three pages overflow.
    f.start(std::string(PAGE_STYLE) + "[debug level=2]\n" + repeat(A, characters) + "\n");
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // The first page needs no click. The frames at 32 and 48 click to leave the page before
        // them, and each has to overflow anew.
        f.frame(16 * (page + 1), page > 0);
        const std::string log = f.takeLog();
        // Two limits are allowed because the block's text and the message are cut separately; the
        // 1024 is room for the rest of what is logged.
        ASSERT_NE(log.find("メッセージレイヤーがあふれました。"), std::string::npos);
        // The block's text and the message are each held to the line limit.
        EXPECT_LT(log.size(), 2 * CQuorvel::LOG_MESSAGE_LIMIT + 1024);
        // The block's text is cut between characters: the run of them ends at the blank before the message.
        const size_t data = log.find("data=\"");
        ASSERT_NE(data, std::string::npos) << log.substr(0, 200);
        // Skips the six bytes of data=" to reach the first character of the value.
        size_t end = data + 6;
        // Steps by whole characters, so a value cut in the middle of one stops the loop at its
        // stray bytes rather than at the blank expected below.
        while (log.compare(end, A.size(), A) == 0)
            end += A.size();
        EXPECT_EQ(log[end], ' ') << "cut inside a character";
    }
}

// With overflow=1, the 5 of 25 characters that don't fit are discarded: there is no click wait and
// nothing is queued, yet s.overflowed is still set.
TEST(TextTags, OverflowSettingDropsTheRest)
{
    CTextStageFixture f;
    f.start(std::string("[fontdefault size=20 rubysize=0 width=200 height=40 overflow=1]\n[fontinit]\n") +
            repeat(A, 25) + "\n");
    f.frame(16);
    EXPECT_NE(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.pageText(), repeat(A, 10) + "|" + repeat(A, 10));
    EXPECT_EQ(f.vars().getInt("s.overflowed"), 1);
    EXPECT_TRUE(f.engine->caret.queue.empty());
}

TEST(TextTags, TextThatFitsNoEmptyPageIsDroppedInsteadOfWaitingForEver)
{
    CTextStageFixture f;
    f.alwaysFull = true;
    f.start(std::string(PAGE_STYLE) + "[stop]\n");
    // The stage made its first layers before the test asked for full ones.
    f.stage->selectMessageLayer("full", 1);
    // alwaysFull is read only when a layer is made, so a layer under a new name is needed. The
    // engine's current name is set to match the one selected on the stage.
    f.engine->messageLayers.currentName = "full";
    // This layer hands back the whole text as the rest, so a new page never makes it shorter.
    // Queuing a click and page break would repeat the same print without end.
    f.run("print", CParamMap("data", "abc"));
    EXPECT_TRUE(f.engine->caret.queue.empty()) << "no click wait and page break queued";
    std::string log = f.takeLog();
    EXPECT_NE(log.find("単体で一行に収まらないため無視されます。(abc)"), std::string::npos) << log;
}

TEST(TextTags, LineBreaksAndPageBreaks)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE) + "あい\n[rt]\n[rt omitblankline=1]\nうえ\n[stop]\n");
    f.frame(16);
    // The first rt ends the line and the second finds the new line empty, so it adds none. An
    // extra blank line would read as "あい||うえ".
    EXPECT_EQ(f.pageText(), "あい|うえ") << "omitblankline keeps the empty current line" << f.takeLog();
    f.run("rp");
    EXPECT_EQ(f.pageText(), "");
    // The page break must leave no rp block among the layer tags the fake save store has gathered.
    bool rpRecorded = false;
    for (const CScriptBlock& block : f.fakes.saveStore->layerTags)
        rpRecorded |= block.name == "rp";
    EXPECT_FALSE(rpRecorded);
}

// Runs the wait tag once per row and checks that exactly the named flag of the caret is set, or
// none where the row's wait is empty.
TEST(TextTags, WaitSetsUpOneKindOfWait)
{
    struct Case {
        CParamMap params;
        bool skipping;
        int status;
        const char* wait; // which flag of the caret is set
        const char* why;
    };
    const Case cases[] = {
        { { { "time", "1000" } }, false, CQuorvel::STATUS_WAIT, "time", "a timed wait" },
        { { { "input", "1" }, { "time", "1000" } }, false, CQuorvel::STATUS_CLICK_WAIT, "time", "a click wait with a deadline" },
        { { { "input", "2" }, { "time", "1000" } }, true, CQuorvel::STATUS_RUN, "", "nothing while skipping" },
        { { { "input", "2" }, { "time", "1000" } }, false, CQuorvel::STATUS_WAIT, "time", "waits when not skipping" },
        { { { "scenario", "1" } }, false, CQuorvel::STATUS_WAIT, "text", "until the text is shown" },
        { { { "scenario", "2" } }, false, CQuorvel::STATUS_WAIT, "clear", "until the page is cleared" },
        { { { "se", "3" } }, false, CQuorvel::STATUS_WAIT, "sound", "until the sound stops" },
        { { { "se", "9" } }, false, CQuorvel::STATUS_RUN, "", "a sound id never played" },
        { { { "video", "bg.movie" } }, false, CQuorvel::STATUS_WAIT, "video", "until the video stops" },
    };
    for (const Case& c : cases) {
        // A fresh fixture for each row keeps the flags and status of one wait from leaking into
        // the next.
        CTextStageFixture f;
        f.start(std::string(PAGE_STYLE));
        // The deadline is absolute: 5000 now plus time=1000 gives the 6000 checked below.
        f.engine->now = 5000;
        // Maps sound id 3 to channel 7, and the wait must hold the channel, not the id. Id 9 has
        // no entry, so that row goes straight on.
        f.engine->seChannels["3"] = 7;
        f.engine->commandSkip = c.skipping;
        // The tag is executed directly and no frame follows, so the caret is seen just as the tag
        // left it, before any wait could end.
        f.engine->executeTag(CScriptBlock(CInternedText("wait"), c.params, 1), false);
        const CQuorvel::CCaret& caret = f.engine->caret;
        std::string wait = c.wait;
        EXPECT_EQ(caret.status, c.status) << c.why;
        EXPECT_EQ(caret.waitTime, wait == "time") << c.why;
        EXPECT_EQ(caret.waitText, wait == "text") << c.why;
        EXPECT_EQ(caret.waitTextClear, wait == "clear") << c.why;
        EXPECT_EQ(caret.waitSound, wait == "sound") << c.why;
        EXPECT_EQ(caret.waitVideo, wait == "video") << c.why;
        if (wait == "time") {
            EXPECT_EQ(caret.deadline, 6000u) << c.why;
        }
        if (wait == "sound") {
            EXPECT_EQ(caret.waitSoundChannel, 7u) << c.why;
        }
        if (wait == "video") {
            EXPECT_EQ(caret.waitVideoLayer, "bg.movie") << c.why;
        }
    }
}

// Covers how the tag's text becomes tween entries: add appends to the list chosen by type, and
// init empties that list alone.
TEST(TextTags, ScetweenBuildsTheTweenLists)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE));
    f.run("scetween", { { "mode", "add" }, { "type", "in" }, { "param", "alpha" }, { "diff", "-255" }, { "time", "300" },
                        { "delay", "30" } });
    f.run("scetween", { { "mode", "add" }, { "type", "hide" }, { "param", "entirexscale" }, { "diff", "50" },
                        { "msec", "200" }, { "ease", "easeinout_bounce" }, { "randomdelay", "1" } });
    f.run("scetween", { { "mode", "add" }, { "type", "in" }, { "param", "wobble" }, { "ease", "linear" } });

    const auto& in = f.engine->messageLayers[""].tweens(CMessageLayerState::TEXT_IN);
    ASSERT_EQ(in.size(), 2u);
    // Alpha is given on a 255 scale and stored as a fraction, so -255 becomes -1.0.
    EXPECT_FLOAT_EQ(in[0].diff, -1.0f);
    EXPECT_EQ(in[0].param, CTextLayer::CTweenInfo::PARAM_ALPHA);
    EXPECT_EQ(in[0].time, 300);
    EXPECT_EQ(in[0].delay, 30);
    EXPECT_FALSE(in[0].outward);
    EXPECT_EQ(in[0].ease, 31) << "no ease given";
    // An unknown property is still appended, under its own number, rather than refused. Its
    // ease=linear gives the same 31 as leaving ease out.
    EXPECT_EQ(in[1].param, 6) << "an unknown property";
    EXPECT_EQ(in[1].ease, 31);

    const auto& hide = f.engine->messageLayers[""].tweens(CMessageLayerState::WINDOW_HIDE);
    ASSERT_EQ(hide.size(), 1u);
    // The entire prefix is split off into a flag, and the rest of the name, xscale, picks the
    // property.
    EXPECT_TRUE(hide[0].entire);
    EXPECT_EQ(hide[0].param, CTextLayer::CTweenInfo::PARAM_XSCALE);
    // Scales are percentages: a diff of 50 is stored as 0.5, unlike alpha's division by 255.
    EXPECT_FLOAT_EQ(hide[0].diff, 0.5f);
    EXPECT_EQ(hide[0].time, 200) << "msec stands in for time";
    EXPECT_EQ(hide[0].ease, 30);
    EXPECT_TRUE(hide[0].randomdelay);
    EXPECT_TRUE(hide[0].outward);

    f.run("scetween", { { "mode", "init" }, { "type", "in" } });
    EXPECT_TRUE(f.engine->messageLayers[""].tweens(CMessageLayerState::TEXT_IN).empty());
    EXPECT_EQ(f.engine->messageLayers[""].tweens(CMessageLayerState::WINDOW_HIDE).size(), 1u);
}

// Each font tag pushes a full style built on the one in force, and /font pops it. The entry set by
// fontinit stays at the bottom and can't be popped.
TEST(FontTags, TheFontStackRestoresEarlierStyles)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE));
    f.frame(16);
    CTextLayer& layer = f.layer();
    f.run("font", CParamMap("size", "30"));
    f.run("font", CParamMap("color", "FF0000"));
    EXPECT_EQ(layer.property.size, 30u);
    EXPECT_EQ(layer.property.color, 0xFF0000u);
    f.run("/font");
    // Only the colour entry is gone; size 30 belongs to the entry below it, so it still holds.
    EXPECT_EQ(layer.property.size, 30u);
    EXPECT_EQ(layer.property.color, 0xFFFFFFu);
    f.run("/font");
    EXPECT_EQ(layer.property.size, 20u) << "back to the fontinit style";
    f.takeLog();
    f.run("/font");
    EXPECT_NE(f.takeLog().find("対になるfontタグが見つかりません。"), std::string::npos);
    EXPECT_EQ(layer.property.size, 20u);

    // stack=0 changes the entry in force, so there is nothing to pop.
    f.run("font", { { "size", "26" }, { "stack", "0" } });
    EXPECT_EQ(layer.property.size, 26u);
    // The size stays 1 because the bottom entry itself was changed to 26. The next /font therefore
    // finds no partner, and only fontinit brings back 20.
    EXPECT_EQ(f.engine->messageLayers[""].fontStack().size(), 1u);
    EXPECT_EQ(f.engine->messageLayers[""].fontStack().back().property.size, 26u);
    f.run("/font");
    EXPECT_NE(f.takeLog().find("対になるfontタグが見つかりません。"), std::string::npos);

    f.run("fontinit");
    EXPECT_EQ(layer.property.size, 20u) << "fontinit goes back to the default";
}

TEST(FontTags, RubyLaysOutItsBaseAsOneUnit)
{
    CTextStageFixture f;
    // Ruby needs a nonzero rubysize, so PAGE_STYLE can't be used here; the page is also taller, at
    // 60.
    f.start("[fontdefault size=20 rubysize=10 width=200 height=60]\n[fontinit]\n");
    f.frame(16);
    f.run("ruby", CParamMap("text", "かんじ"));
    f.run("print", CParamMap("data", "漢"));
    // A second print inside the same ruby must join the first: both end up in one block, "漢字",
    // carrying the three ruby characters of かんじ.
    f.run("print", CParamMap("data", "字"));
    EXPECT_EQ(f.pageText(), "") << "text is only collected while the ruby is open";
    f.run("/ruby");
    ASSERT_EQ(f.layer().getLines().size(), 1u);
    const auto& blocks = f.layer().getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->text, "漢字");
    EXPECT_EQ(blocks[0]->rubyChars.size(), 3u);
    EXPECT_FALSE(f.engine->rubyOpen);

    f.takeLog();
    f.run("/ruby");
    EXPECT_NE(f.takeLog().find("対になるrubyタグが見つかりません。"), std::string::npos);
    f.run("ruby", CParamMap("text", "a"));
    // A nested ruby is refused with a log message and must not overwrite the open one's text,
    // which stays "a".
    f.run("ruby", CParamMap("text", "b"));
    EXPECT_NE(f.takeLog().find("rubyタグは二重にできません。"), std::string::npos);
    EXPECT_EQ(f.engine->rubyText, "a") << "the first ruby goes on";
}

TEST(FontTags, IndentPairsAndProhibitedCharactersShapeTheLayout)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE));
    f.frame(16);
    // An odd last character is ignored: only 「 opens an indent.
    f.run("indent", CParamMap("pair", "「」『"));
    // These are 14 full-width characters at ten a line, so the text wraps while the indent opened
    // by 「 is still in force; the closing 」 comes only on the second line.
    f.run("print", CParamMap("data", "「" + repeat(A, 12) + "」"));
    ASSERT_EQ(f.layer().getLines().size(), 2u);
    EXPECT_GT(f.layer().getLines()[1]->blocks.size(), 1u) << "the second line starts with an indent spacer";
    f.run("indentmodify", CParamMap("unindent", "-1"));
    EXPECT_EQ(f.layer().getIndentDepth(), 0);

    // A character prohibited at a line head is pulled back to the previous line.
    f.run("rp");
    f.run("prohibit", CParamMap("head", "い"));
    f.run("print", CParamMap("data", repeat(A, 10) + "い"));
    // An empty page would also differ from ten characters and pass the next check, so it is ruled
    // out first.
    ASSERT_FALSE(f.layer().getLines().empty());
    // Ten characters fill the line and would leave い at the head of the next. With no "|" in the
    // text, find gives npos and substr takes it all, so the check also holds for a single line.
    EXPECT_NE(f.pageText().substr(0, f.pageText().find('|')), repeat(A, 10)) << f.pageText();
}

} // namespace
} // namespace quorvel

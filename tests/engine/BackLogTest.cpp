// The backlog: pages filed by the page break, its limit, its font styles, its tween lists and its
// place in slot saves.
#include "text/BackLog.h"

#include "core/DynamicVariables.h"
#include "core/Memory.h"
#include "core/QuorvelVariables.h"
#include "core/Serializer.h"
#include "engine/SaveData.h"
#include "display/LayerSet.h"
#include "tests/engine/TextStageFixture.h"
#include "tests/support/FakePointerInput.h"
#include "text/LinkableTextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The text stage with the engine's own save data, saving into "save" under the game folder.
class CBackLogFixture : public CTextStageFixture {
public:
    // The path is set during construction, so it is in place before startReal builds the engine
    // and its save services.
    CBackLogFixture() { CDynamicVariables::getInstance()->set("SaveDataPath", (game.path() / "save").string()); }

    // Writes the script as main.vsc, builds an engine with the real save services and selects the
    // message layer "" on its foreground page. CQuorvel::reset returns false on success. A failed
    // assertion here leaves just this function, so a caller that must stop as well wraps the call
    // in ASSERT_NO_FATAL_FAILURE.
    void startReal(const std::string& script)
    {
        write("main.vsc", script);
        engine = std::make_unique<CQuorvel>(realSaveServices());
        ASSERT_FALSE(engine->reset(false));
        stage->selectMessageLayer("", 1);
    }
    // The page style set, the script stopped: tests then run tags one by one.
    void startStopped()
    {
        // The frame at 16 carries the script to its [stop], so tests that count time themselves
        // start from 16 and add to it.
        startReal(std::string(PAGE_STYLE) + "[stop]\n");
        frame(16);
    }
    // The cast is unchecked: it holds because startReal builds the engine with realSaveServices,
    // and must not be used on an engine built another way.
    CSaveData& data() { return static_cast<CSaveData&>(*engine->saveData); }
    // The name must already have a layer, since the pointer is dereferenced before the cast. A
    // layer of another type throws std::bad_cast.
    CTextLayer& textLayer(const std::string& name)
    {
        return dynamic_cast<CTextLayer&>(*stage->messageLayers[name].layer);
    }
    // A load puts a new history object into the engine, so call this again after a load instead of
    // keeping the reference.
    CBackLog& backLog() { return *engine->backLog; }
    // A page of text: its lines printed, then the page break.
    void page(const std::vector<std::string>& lines, CParamMap rpParams = {})
    {
        // The line break goes between lines and not after the last one: { "first", "page" } runs
        // print, rt, print and then rp.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                run("rt");
            run("print", CParamMap("data", lines[i]));
        }
        run("rp", std::move(rpParams));
    }
};

// The text of each filed page: its print blocks' data, joined by "|".
std::vector<std::string> pageTexts(const CBackLog& backLog)
{
    // The bar separates print blocks, not lines, because rt is skipped: two prints on one line
    // would also give "a|b". A page without print blocks still adds an empty string, so the result
    // keeps the index of the page.
    std::vector<std::string> texts;
    for (const auto& blocks : backLog.getPageBlockLists()) {
        std::string text;
        for (const CScriptBlock& block : blocks) {
            if (block.name != "print")
                continue;
            if (!text.empty())
                text += '|';
            text += block.params.get("data");
        }
        texts.push_back(text);
    }
    return texts;
}

// Names become plain strings, so a test can compare the whole tag sequence of a page in one
// expectation.
std::vector<std::string> names(const std::vector<CScriptBlock>& blocks)
{
    std::vector<std::string> result;
    for (const CScriptBlock& block : blocks)
        result.push_back(block.name.str());
    return result;
}

// The size goes through setFromTag, the same way a font tag's parameters are applied, and the
// other properties keep the values of a default CFontProperty.
CFontProperty style(int size)
{
    CFontProperty font;
    font.setFromTag(CParamMap("size", std::to_string(size)));
    return font;
}

// The order is front to back, so the last number is the style in force and the ones before it are
// those that closing tags return to.
std::vector<int> sizes(const std::deque<CFontProperty>& stack)
{
    std::vector<int> result;
    for (const CFontProperty& font : stack)
        result.push_back(static_cast<int>(font.property.size));
    return result;
}

// Builds a block by hand, so that addPage and the serializer can be tested without running a
// script.
CScriptBlock block(const char* name, CParamMap params = {})
{
    return CScriptBlock(CInternedText(name), std::move(params), 1);
}

// The script has four page breaks and files two pages: the second break carries backlog=0, and the
// third ends a page that holds no text. The pages left are "あい|うえ" and "お".
TEST(BackLog, PageBreaksFileTheFinishedPagesWithTheirText)
{
    CBackLogFixture f;
    f.startReal(std::string(PAGE_STYLE) + "あい\n[rt]\nうえ\n@\n[rp]\nか\n@\n[rp backlog=0]\n@\n[rp]\nお\n@\n[rp]\n"
                + "[stop]\n");
    // Five frames, at times 16 to 80, face four @ waits. The status check below fails if the
    // script has not reached [stop] by then, before the page count could mislead.
    for (uint32_t time = 16; time < 16 * 6; time += 16)
        f.frame(time, true);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << f.takeLog();
    ASSERT_EQ(f.backLog().getPageCount(), 2u) << f.takeLog();

    EXPECT_EQ(pageTexts(f.backLog()), (std::vector<std::string> { "あい|うえ", "お" }))
        << "a page without text and one broken with backlog=0 are not filed";
    // The block list holds the tags that shape the page as well as its text, so the page can be
    // laid out again from it.
    EXPECT_EQ(names(f.backLog().getPageBlockLists()[0]),
              (std::vector<std::string> { "fontinit", "print", "rt", "print" }));
    const CBackLog::CPage& first = f.backLog().getPages()[0];
    EXPECT_EQ(first.left, 0);
    // Outlines end on their last pixel: 40 pixels wide span 0 to 39.
    EXPECT_EQ(first.right, 39) << "two 20-pixel characters";
    EXPECT_EQ(first.bottom, 39) << "two 20-pixel lines";
    EXPECT_EQ(sizes(f.backLog().getPageFontStacks()[0]), std::vector<int> {}) << "no style was in force at the start";
    EXPECT_EQ(sizes(f.backLog().getPageFontStacks()[1]), std::vector<int> { 20 }) << "the style at the page break";

    // The page break starts the save data's next page.
    EXPECT_TRUE(f.data().messageLayerTags[""].empty());
    // The tags of the broken page are gone but its style is carried over: size 20 is what the next
    // page starts with.
    EXPECT_EQ(sizes(f.data().pageFontStacks[""]), std::vector<int> { 20 });
}

TEST(BackLog, TheBacklogParameterOverridesTheWriteSwitch)
{
    struct Case {
        bool write;
        const char* parameter; // null: absent
        bool filed;
    };
    // A parameter that is present wins over the switch, and just the exact text "0" turns filing
    // off. Both "" and "00" file the page, so a numeric conversion of the parameter would break
    // the last two rows.
    const Case cases[] = {
        { true, nullptr, true }, { false, nullptr, false }, { false, "1", true },
        { true, "0", false },    { false, "", true },       { false, "00", true },
    };
    for (const Case& c : cases) {
        // Each case gets its own fixture, so the page count starts at zero and a page filed by one
        // case cannot count in the next.
        CBackLogFixture f;
        f.startStopped();
        f.engine->backLogWrite = c.write;
        f.page({ "text" }, c.parameter ? CParamMap("backlog", c.parameter) : CParamMap());
        EXPECT_EQ(f.backLog().getPageCount(), c.filed ? 1u : 0u)
            << "write " << c.write << ", backlog=" << (c.parameter ? c.parameter : "(absent)");
        EXPECT_TRUE(f.data().messageLayerTags[""].empty()) << "the next page starts either way";
    }
}

// The 103 pages are p0 to p102. With p0 and p1 dropped, p2 to p102 remain, which makes MAX_PAGES
// 101.
TEST(BackLog, OnlyTheNewestPagesAreKept)
{
    CBackLogFixture f;
    f.startStopped();
    for (int i = 0; i < 103; ++i)
        f.page({ "p" + std::to_string(i) });
    std::vector<std::string> texts = pageTexts(f.backLog());
    ASSERT_EQ(texts.size(), CBackLog::MAX_PAGES);
    EXPECT_EQ(texts.front(), "p2") << "the two oldest went first";
    EXPECT_EQ(texts.back(), "p102");
    // Pages, font stacks and block lists are parallel and share one index, so dropping an old page
    // has to remove the front entry of all three.
    EXPECT_EQ(f.backLog().getPages().size(), f.backLog().getPageFontStacks().size());
    EXPECT_EQ(f.backLog().getPages().size(), f.backLog().getPageBlockLists().size());
}

TEST(BackLog, PagesKeepTheStylesTheirFontTagsNeedAndTheirAnnotation)
{
    // The newest style is at the back: 40 is in force when the page starts, and a closing tag
    // returns to 30.
    const std::deque<CFontProperty> stack = { style(10), style(20), style(30), style(40) };
    struct Case {
        std::vector<const char*> blocks;
        bool includeFonts;
        std::vector<int> keptStyles;
        std::vector<std::string> keptBlocks;
        const char* why;
    };
    // A page keeps the style in force at its start plus one for each closing tag that its own
    // openings do not match, up to the stack's size. Two unmatched closings keep 2 + 1 = 3 styles,
    // 20, 30 and 40. A font and its closing tag cancel out and keep 40 alone. Five closings would
    // need 6, so all 4 are kept.
    const Case cases[] = {
        { { "/font", "print", "/font" }, true, { 20, 30, 40 }, { "/font", "print", "/font" },
          "two closings of styles from before the page" },
        { { "font", "print", "/font" }, true, { 40 }, { "font", "print", "/font" },
          "a closing of the page's own style" },
        { { "fontinit", "font", "print", "/font", "/font" }, true, { 30, 40 },
          { "fontinit", "font", "print", "/font", "/font" }, "one more closing than opening" },
        { { "/font", "/font", "/font", "/font", "/font", "print" }, true, { 10, 20, 30, 40 },
          { "/font", "/font", "/font", "/font", "/font", "print" }, "no more styles than the stack holds" },
        { { "fontinit", "font", "print", "/font", "rt" }, false, {}, { "print", "rt" },
          "without fonts the page keeps neither styles nor font tags" },
    };
    for (const Case& c : cases) {
        // No engine is needed here: addPage works on the stack and blocks it is given, and the
        // page has no layer to take an outline from.
        CBackLog backLog(nullptr);
        std::vector<CScriptBlock> blocks;
        for (const char* name : c.blocks)
            blocks.push_back(block(name, std::string(name) == "print" ? CParamMap("data", "x") : CParamMap()));
        backLog.addPage(nullptr, stack, blocks, c.includeFonts, "");
        ASSERT_EQ(backLog.getPageCount(), 1u) << c.why;
        EXPECT_EQ(sizes(backLog.getPageFontStacks()[0]), c.keptStyles) << c.why;
        EXPECT_EQ(names(backLog.getPageBlockLists()[0]), c.keptBlocks) << c.why;
    }

    // The annotation reaches the page and every print block of its copy, also with no styles at all.
    CBackLogFixture f;
    f.startStopped();
    // The page break reads this variable when it files the page, so it has to be set before rp
    // runs, not before the text is printed.
    f.vars().setString("s.backlog.annotation", "chapter 2");
    f.run("print", CParamMap("data", "a"));
    f.run("rt");
    f.run("print", CParamMap("data", "b"));
    f.run("rp");
    ASSERT_EQ(f.backLog().getPageCount(), 1u);
    EXPECT_EQ(f.backLog().getPages()[0].annotation, "chapter 2");
    // An absent parameter reads as an empty string, so this loop also shows that the rt block was
    // given no annotation.
    for (const CScriptBlock& each : f.backLog().getPageBlockLists()[0])
        EXPECT_EQ(each.params.get("annotation"), each.name == "print" ? "chapter 2" : "") << each.name.str();
    EXPECT_EQ(f.data().getPageTags("").size(), 0u);
}

// The type name picks one of four lists by direction and by in or out. These lists belong to the
// backlog and not to a message layer, so changing the current layer between two adds must still
// fill the same list.
TEST(BackLog, ScetweenFillsTheBacklogListsWhateverTheMessageLayer)
{
    CBackLogFixture f;
    f.startStopped();
    struct Case {
        const char* type;
        bool up;
        bool out;
    };
    const Case cases[] = {
        { "backlog_down_in", false, false },
        { "backlog_down_out", false, true },
        { "backlog_up_in", true, false },
        { "backlog_up_out", true, true },
    };
    for (const Case& c : cases) {
        f.engine->messageLayers.currentName = "";
        f.run("scetween",
              { { "mode", "add" }, { "type", c.type }, { "param", "alpha" }, { "diff", "255" }, { "time", "100" } });
        f.engine->messageLayers.currentName = "other";
        f.run("scetween", { { "mode", "add" }, { "type", c.type }, { "param", "top" }, { "delay", "5" } });
        const CBackLog::TweenList& list = f.backLog().getTweenList(c.up, c.out);
        ASSERT_EQ(list.size(), 2u) << c.type << ": one list for all message layers";
        EXPECT_EQ(list[0].param, CTextLayer::CTweenInfo::PARAM_ALPHA) << c.type;
        // The tag gives alpha on a scale of 0 to 255 and the list stores it as a fraction: 255
        // becomes 1.0.
        EXPECT_FLOAT_EQ(list[0].diff, 1.0f) << c.type;
        EXPECT_EQ(list[1].delay, 5) << c.type;
        for (const auto& tween : list)
            EXPECT_EQ(tween.outward, c.out) << c.type;
    }
    EXPECT_TRUE(f.engine->messageLayers["other"].tweens(CMessageLayerState::TEXT_IN).empty())
        << "the message layer's own lists are untouched";

    // Init empties the one list its type names.
    f.run("scetween", { { "mode", "init" }, { "type", "backlog_up_in" } });
    // An unknown direction must add to no list, so the down-in and up-out lists checked below
    // still hold two tweens each.
    f.run("scetween", { { "mode", "add" }, { "type", "backlog_sideways" }, { "param", "alpha" } });
    EXPECT_TRUE(f.backLog().getTweenList(true, false).empty());
    EXPECT_EQ(f.backLog().getTweenList(false, false).size(), 2u);
    EXPECT_EQ(f.backLog().getTweenList(true, true).size(), 2u);
}

// The counts are asserted before any indexing, because the loops use the same index on both
// histories. A failed assertion ends this helper but not the test that called it.
void expectSameBackLog(const CBackLog& restored, const CBackLog& saved)
{
    ASSERT_EQ(restored.getPageCount(), saved.getPageCount());
    for (size_t i = 0; i < saved.getPageCount(); ++i) {
        const CBackLog::CPage& a = restored.getPages()[i];
        const CBackLog::CPage& b = saved.getPages()[i];
        EXPECT_EQ(a.right, b.right) << "page " << i;
        EXPECT_EQ(a.bottom, b.bottom) << "page " << i;
        EXPECT_EQ(a.annotation, b.annotation) << "page " << i;
        EXPECT_EQ(restored.getPageBlockLists()[i], saved.getPageBlockLists()[i]) << "page " << i;
        EXPECT_EQ(restored.getPageFontStacks()[i], saved.getPageFontStacks()[i]) << "page " << i;
    }
    for (bool up : { false, true }) {
        for (bool out : { false, true }) {
            // The casts serve to call getTweenList on const histories; the lists are read and not
            // changed.
            auto& a = const_cast<CBackLog&>(restored).getTweenList(up, out);
            auto& b = const_cast<CBackLog&>(saved).getTweenList(up, out);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].param, b[i].param);
                EXPECT_EQ(a[i].diff, b[i].diff);
                EXPECT_EQ(a[i].time, b[i].time);
                EXPECT_EQ(a[i].delay, b[i].delay);
                EXPECT_EQ(a[i].outward, b[i].outward);
            }
        }
    }
}

// Two slots are written from the same state, one with the history and one without. Loading the one
// without first empties the engine, so what the second load brings back can come from the slot
// alone.
TEST(BackLog, ASlotSavedWithTheBacklogRestoresIt)
{
    CBackLogFixture f;
    f.startStopped();
    f.page({ "first", "page" });
    // The font tag falls on the second page and the annotation is set after the first is filed, so
    // the two pages differ in styles, tags and annotation.
    f.run("font", CParamMap("size", "30"));
    f.vars().setString("s.backlog.annotation", "note");
    f.page({ "second" });
    f.run("scetween", { { "mode", "add" }, { "type", "backlog_down_in" }, { "param", "alpha" }, { "diff", "-255" } });
    f.run("scetween", { { "mode", "add" }, { "type", "backlog_up_out" }, { "param", "top" }, { "diff", "8" } });
    ASSERT_EQ(f.backLog().getPageCount(), 2u);
    // The second argument decides whether the history goes into the slot.
    f.data().save("with.dat", true, false);
    f.data().save("without.dat", false, false);
    // The restores make the history anew: the saved one stays as it was for the comparison.
    std::shared_ptr<CBackLog> saved = f.engine->backLog;

    // Like reset, load returns false on success.
    ASSERT_FALSE(f.data().load("without.dat"));
    EXPECT_EQ(f.engine->backLog->getPageCount(), 0u) << "a save without the history restores none";
    EXPECT_TRUE(f.engine->backLog->getTweenList(false, false).empty());
    // This page is filed into the history that the next load replaces. If the load added to that
    // history instead, the count would be 3 and not 2.
    f.page({ "after the load" });

    ASSERT_FALSE(f.data().load("with.dat"));
    expectSameBackLog(*f.engine->backLog, *saved);
    // The message that reports a refused record contains this word, so its absence shows that the
    // record was accepted.
    EXPECT_EQ(f.takeLog().find("バックログ"), std::string::npos);
}

// Text printed in play is what a slot keeps of the open page: after a fresh start and a load the page
// shows it again, while the page filed before it stays in the history.
TEST(BackLog, TheOpenPagePrintedInPlayComesBackAfterALoad)
{
    CBackLogFixture f;
    f.startStopped();
    f.page({ "first" });
    f.run("print", CParamMap("data", "ab"));
    f.run("rt");
    f.run("print", CParamMap("data", "cd"));
    f.data().save("slot.dat", true, false);

    // Resetting the layers and the engine removes the printed text and the filed page, so both can
    // come back just from the slot.
    f.stage->resetLayers();
    ASSERT_FALSE(f.engine->reset(true));
    ASSERT_FALSE(f.engine->saveData->load("slot.dat")) << f.takeLog();

    auto& layers = f.stage->messageLayers;
    ASSERT_TRUE(layers.count("") && layers[""].layer);
    std::string page;
    for (const auto& line : static_cast<CTextLayer&>(*layers[""].layer).getLines()) {
        page += page.empty() ? "" : "|";
        for (const auto& unit : line->blocks)
            page += unit->text;
    }
    EXPECT_EQ(page, "ab|cd");
    EXPECT_EQ(pageTexts(f.backLog()), std::vector<std::string> { "first" });
}

// A history record as a slot body holds it: field 31 of the root.
std::shared_ptr<CMemory> slotWithBackLog(const std::function<void(CSerializer&)>& writeFields)
{
    // Wraps the fields written by the callback in a root record as restoreSlot expects it, which
    // lets a test write a history record that CBackLog itself would not produce.
    CSerializer writer;
    // A nested record must not start where the root does.
    writer.write(int32_t { 0 }, 1);
    // Passing true opens a nested record, which needs the matching endWriteRecord below. The list
    // fields inside are opened with false and have no such end.
    writer.beginWriteField(31, true);
    writeFields(writer);
    writer.endWriteRecord();
    return writer.finish();
}

// Each case announces more than it holds, and the result must be an empty history with a logged
// message, not the part that could be read.
TEST(BackLog, ARecordCutShortIsRefusedWhole)
{
    const CFontProperty font;
    const CScriptBlock print = block("print", CParamMap("data", "x"));
    CBackLog::CPage page;
    page.annotation = "kept";
    struct Case {
        const char* why;
        std::function<void(CSerializer&)> write;
    };
    // Field 7 is a page count followed by the pages. Fields 1 and 2 start with the number of
    // lists, and each list has its own count before its styles or blocks. Field 5 is a tween count
    // followed by the tweens.
    const Case cases[] = {
        { "more pages than records",
          [&](CSerializer& w) {
              w.beginWriteField(7, false);
              w.writeValue(uint32_t { 3 });
              w.write(page, 0);
          } },
        { "a page count without its bytes", [](CSerializer& w) { w.beginWriteField(7, false); } },
        { "a style count past the styles",
          [&](CSerializer& w) {
              w.beginWriteField(1, false);
              w.writeValue(uint32_t { 1 });
              w.writeValue(uint32_t { 1000000 });
              w.write(font, 0);
          } },
        { "more block lists than counts",
          [&](CSerializer& w) {
              w.beginWriteField(2, false);
              w.writeValue(uint32_t { 0xFFFFFFFF });
              w.writeValue(uint32_t { 1 });
              w.write(print, 0);
          } },
        { "a tween count past the tweens",
          [&](CSerializer& w) {
              w.beginWriteField(5, false);
              w.writeValue(uint32_t { 2 });
          } },
    };
    for (const Case& c : cases) {
        CBackLogFixture f;
        f.startStopped();
        // With a page filed beforehand, a count of zero afterwards shows that a refused record
        // also drops the old history, not merely that nothing was added.
        f.page({ "before the load" });
        CSerializer reader;
        reader.beginReadCurrentLayout(slotWithBackLog(c.write));
        f.data().restoreSlot(reader);
        EXPECT_EQ(f.engine->backLog->getPageCount(), 0u) << c.why;
        const std::string log = f.takeLog();
        EXPECT_NE(log.find("セーブデータのバックログが壊れているため読み込みませんでした。"), std::string::npos)
            << c.why;
    }

    // Lists of unequal lengths keep the pages that all three describe.
    CBackLog backLog(nullptr);
    // The record holds 2 pages, 3 font stacks and 1 block list. The shortest list decides, so
    // min(2, 3, 1) = 1 page is kept and the other lists are cut to match.
    CSerializer reader;
    reader.beginReadCurrentLayout(slotWithBackLog([&](CSerializer& w) {
        w.beginWriteField(7, false);
        w.writeValue(uint32_t { 2 });
        w.write(page, 0);
        w.write(page, 0);
        w.beginWriteField(1, false);
        w.writeValue(uint32_t { 3 });
        for (int i = 0; i < 3; ++i) {
            w.writeValue(uint32_t { 1 });
            w.write(font, 0);
        }
        w.beginWriteField(2, false);
        w.writeValue(uint32_t { 1 });
        w.writeValue(uint32_t { 1 });
        w.write(print, 0);
    }));
    // The read position must be inside field 31 before CBackLog::read is called. Mind the return
    // values: beginReadField gives false on success, read gives true.
    ASSERT_FALSE(reader.beginReadField(31, true));
    EXPECT_TRUE(backLog.read(reader));
    ASSERT_EQ(backLog.getPageCount(), 1u);
    EXPECT_EQ(backLog.getPages()[0].annotation, "kept");
    EXPECT_EQ(backLog.getPageFontStacks().size(), 1u);
    EXPECT_EQ(backLog.getPageBlockLists().size(), 1u);
}


// The text of a text layer's page, lines separated by "|".
std::string textOf(const CTextLayer& layer)
{
    // Unlike pageTexts, this reads what a layer has laid out, so the bar here stands for a real
    // line. A layer without text gives an empty string, which tests use to see that it was
    // emptied.
    std::string text;
    for (const auto& line : layer.getLines()) {
        if (!text.empty())
            text += '|';
        for (const auto& b : line->blocks)
            text += b->text;
    }
    return text;
}

// Code 38 opens the backlog on the newest page and then steps to older ones, while 40 steps to
// newer ones and leaves after the newest.
TEST(BackLogView, TheBacklogKeyShowsPagesAndPagingWalksThem)
{
    CBackLogFixture f;
    f.startStopped();
    f.engine->backLogEnabled = true;
    uint32_t time = 16;
    auto key = [&](int code) {
        // The key is held in the set for exactly one frame. Left there, it would count again in
        // the next frame and page a second time.
        f.fakes.input->decided.insert(code);
        f.frame(time += 16);
        f.fakes.input->decided.erase(code);
    };
    key(38);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "nothing to show";

    f.page({ "あい" });
    f.page({ "う", "え" });
    const CTextLayer& shown = dynamic_cast<CTextLayer&>(*f.stage->messageLayers["backlog"].layer);
    key(38);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_BACKLOG);
    EXPECT_EQ(textOf(shown), "う|え");
    key(38);
    EXPECT_EQ(textOf(shown), "あい");
    key(38);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_BACKLOG) << "older at the oldest page stays";
    // displayedFirst is the index of the page shown, with 0 the oldest. It is -1 while the backlog
    // shows nothing.
    EXPECT_EQ(f.backLog().displayedFirst, 0);
    key(40);
    EXPECT_EQ(textOf(shown), "う|え");
    key(40);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "newer at the newest page leaves";
    EXPECT_EQ(f.backLog().displayedFirst, -1);
    EXPECT_EQ(textOf(shown), "");
}

// The backlog in a message layer that [backlog] made, hiding the story's layered message layer: a
// game started again from a save made after the first page opens it on the third page as the run
// that saved did, on the page before.
TEST(BackLogView, TheBacklogOpensAfterALoadAsBeforeTheSave)
{
    CBackLogFixture f;
    f.write("load.vsc", "[load file=\"a.dat\"]\n");
    const std::string game = std::string(PAGE_STYLE)
        + "[chgmsg id=m layered=1]\n[backlog allow=1 messagelayer=bl hide=m]\n"
          "\\Page one.@[rp][save file=\"a.dat\"]\\Page two.@[rp]\\Page three.@[rp]\n[stop]\n";
    // The order of the two boots matters: the first run writes a.dat after page one, and the
    // second starts from load.vsc, which loads it and continues with page two.
    for (const char* boot : { "main.vsc", "load.vsc" }) {
        SCOPED_TRACE(boot);
        // This destroys the old engine, unlike engine->reset, so the second run starts without
        // anything the first one held in it.
        f.engine.reset();
        CDynamicVariables::getInstance()->set("ini.Boot", boot);
        ASSERT_NO_FATAL_FAILURE(f.startReal(game));
        auto& layers = f.stage->messageLayers;
        uint32_t time = 16;
        // The loop stops while the script waits at the @ after "Page three.", before that page's
        // break, so the newest filed page is page two. The count check comes first because layer m
        // does not exist until chgmsg has run.
        for (int frame = 0; frame < 20 && !(layers.count("m") && textOf(f.textLayer("m")) == "Page three."); ++frame)
            f.frame(time += 16, true);
        ASSERT_EQ(textOf(f.textLayer("m")), "Page three.") << f.takeLog();

        f.fakes.input->decided.insert(38);
        f.frame(time += 16);
        f.fakes.input->decided.erase(38);
        EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_BACKLOG) << f.takeLog();
        ASSERT_TRUE(layers.count("bl"));
        EXPECT_FALSE(layers["bl"].attached);
        EXPECT_EQ(textOf(f.textLayer("bl")), "Page two.");
    }
}

// A [fontinit] on a page goes back to the game's default style in the backlog as on the page.
TEST(BackLogView, AStyleResetOnAPageShowsTheRestOfItInTheDefaultStyle)
{
    CBackLogFixture f;
    ASSERT_NO_FATAL_FAILURE(f.startReal("[backlog allow=1][fontdefault color=FFFFFF][fontinit]\n"
                                        "\\AAAA[font color=FF0000]BBBB[fontinit]CCCC@[rp]ZZZZ[stop]\n"));
    uint32_t time = 16;
    for (int frame = 0; frame < 40 && f.engine->caret.status != CQuorvel::STATUS_STOP; ++frame)
        f.frame(time += 16, true);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << f.takeLog();
    // The expected colour is taken from the engine's default font, so the test does not depend on
    // how a colour is stored.
    const uint32_t onThePage = f.engine->defaultFont.property.color;

    f.fakes.input->decided.insert(38);
    f.frame(time += 16);
    f.fakes.input->decided.erase(38);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_BACKLOG) << f.takeLog();
    // The layer's property keeps the style last applied, which is that of CCCC. If the reset were
    // ignored it would still be the red of BBBB.
    EXPECT_EQ(f.textLayer("backlog").property.color, onThePage) << "CCCC comes after the reset";
}

TEST(BackLogView, AVoiceLinkReplaysItsVoiceAndEnablesTheLinksAgain)
{
    CBackLogFixture f;
    f.startStopped();
    std::vector<std::string> played;
    // The handler replaces the real seplay tag and records just calls made as a replay, so no
    // sound is needed.
    f.engine->tags["seplay"] = [&](const CScriptBlock& voice, bool replay) {
        if (replay)
            played.push_back(voice.params.get("file"));
    };
    const std::vector<CScriptBlock> blocks = { block("voice", CParamMap("file", "v1.ogg")),
                                               block("print", CParamMap("data", "あい")), block("/voice") };
    // The voice and /voice blocks enclose the text, and entering the backlog turns the stretch
    // between them into one link.
    f.backLog().addPage(nullptr, { style(20) }, blocks, true, "");
    auto layer = std::make_shared<CLinkableTextLayer>(f.fontRenderer, f.renderer);
    std::weak_ptr<CLinkableTextLayer> watch = layer;
    ASSERT_FALSE(f.backLog().enter(layer));
    ASSERT_EQ(layer->getLinks().size(), 1u);

    CFakePointerInput pointer;
    // The point lies inside the first character, which is 20 pixels wide, and so on the link.
    pointer.moveTo(10, 10);
    for (int click = 0; click < 2; ++click) {
        pointer.press();
        // The layer sees the pointer when it is updated, so press and release each need an update
        // of their own. Without the first one the press would go unnoticed.
        layer->update(CMatrix2D(), 1.0f);
        pointer.release();
        layer->update(CMatrix2D(), 1.0f);
    }
    EXPECT_EQ(played, (std::vector<std::string> { "v1.ogg", "v1.ogg" })) << "the link reacts again after each click";

    // Leaving makes the backlog give up its hold on the layer, so after the test drops its own
    // pointer, one kept by the link's handler would be all that could keep the layer alive.
    f.backLog().leave();
    layer.reset();
    EXPECT_TRUE(watch.expired()) << "the voice link does not hold its own layer";
}

// The top runs from 0 at the oldest page down to 480 - 1020 = -540 at the newest. At -540 the view
// covers 540 to 1020 of the list, where page 2 lies at 680.
TEST(BackLogView, TheListViewShowsOnlyThePagesInViewAndClampsItsTop)
{
    CBackLogFixture f;
    f.startStopped();
    for (const char* text : { "あ", "い", "う" })
        f.page({ text, text });
    // Pages 40 high, 300 apart: offsets 0, 340 and 680 in a list 1020 high, on a 480-high screen.
    f.run("backloglayer", { { "set_margin_middle", "300" }, { "bind", "1" } });
    ASSERT_TRUE(f.stage->root->findLayer("backlog"));
    // Bound into the back page, as every layer tag builds it; the flip shows it.
    f.run("flip");
    f.frame(32);
    // Results come back through the script variables named in the tag. The offset asked for is
    // that of page 1: 40 for page 0 plus the margin of 300 gives 340.
    auto query = [&] {
        f.run("backloglayer", { { "get_displayed_page_min", "lo" }, { "get_displayed_page_max", "hi" },
                                { "get_scroll_max", "max" }, { "get_page_size", "n" }, { "page", "1" },
                                { "get_page_offset", "offset" } });
        return std::vector<int> { f.vars().getInt("lo"), f.vars().getInt("hi"), f.vars().getInt("max"),
                                  f.vars().getInt("n"), f.vars().getInt("offset") };
    };
    EXPECT_EQ(query(), (std::vector<int> { 2, 2, -540, 3, 340 })) << "the newest page at the bottom of the view";
    EXPECT_EQ(f.backLog().getTop(), -540);

    // The view now covers 100 to 580. Page 0 ends at 40 and page 2 starts at 680, so page 1 at 340
    // is the one in view. The layers follow in the next frame, not in setTop itself.
    f.backLog().setTop(-100);
    f.frame(48);
    EXPECT_EQ(query()[0], 1);
    EXPECT_EQ(query()[1], 1) << "page 1 alone is in view";
    EXPECT_TRUE(f.backLog().getPages()[1].layer);
    EXPECT_FALSE(f.backLog().getPages()[2].layer) << "pages out of view have no layer";

    // Both ends are clamped at once, without a frame in between.
    f.backLog().setTop(-5000);
    EXPECT_EQ(f.backLog().getTop(), -540);
    f.backLog().setTop(50);
    EXPECT_EQ(f.backLog().getTop(), 0);

    f.run("backloglayer", { { "clear", "0" } });
    EXPECT_EQ(f.backLog().getPageCount(), 3u) << "no clearing while pages are shown";
    f.run("backloglayer", { { "bind", "0" } });
    EXPECT_FALSE(f.stage->root->findLayer("backlog"));
    EXPECT_EQ(f.backLog().displayedFirst, -1);
    f.run("backloglayer", { { "clear", "0" } });
    EXPECT_EQ(f.backLog().getPageCount(), 0u) << "only the presence of clear counts";
}

TEST(BackLogView, AListTheScriptBindsIsDrawn)
{
    // The list lays its pages out in the frame after the flip that shows it; that frame has to
    // be drawn although no layer of the tree changed.
    CBackLogFixture f;
    f.startReal(std::string(PAGE_STYLE) + "ああ[rp]\n[backloglayer bind=1]\n[flip]\n[stop]\n");
    f.framesUntil(0, 200);
    ASSERT_EQ(f.backLog().displayedFirst, 0);
    // The point (10, 10) lies within the 20-pixel cell of the first character.
    const unsigned shown = f.pixel(10, 10);
    EXPECT_GE(std::min({ shown >> 16, (shown >> 8) & 0xFF, shown & 0xFF }), 0xF0u)
        << "the filed page's first character";
}

TEST(BackLogView, ListContentShorterThanTheViewDoesNotScroll)
{
    CBackLogFixture f;
    f.startStopped();
    f.page({ "あ" });
    f.run("backloglayer", { { "bind", "1" } });
    f.run("flip");
    f.frame(32);
    // A page 40 high in a view 480 high leaves nothing to scroll, so scrollMin is not negative.
    // The top must still be clamped to 0, or the short list could be pushed out of place.
    EXPECT_GE(f.backLog().scrollMin, 0);
    f.backLog().setTop(-10);
    EXPECT_EQ(f.backLog().getTop(), 0);
    EXPECT_EQ(f.backLog().displayedFirst, 0);
}

TEST(BackLogView, QueriesSkipPagesOutOfRangeAndWritebacklogSwitchesWriting)
{
    CBackLogFixture f;
    f.startStopped();
    // A value that no query would give by chance: if page 5 of an empty backlog wrote anything,
    // even 0, the 77 would be gone.
    f.vars().setInt("offset", 77);
    f.run("backloglayer", { { "page", "5" }, { "get_page_offset", "offset" } });
    EXPECT_EQ(f.vars().getInt("offset"), 77);
    f.run("backloglayer", { { "bind", "1" } });
    EXPECT_FALSE(f.stage->root->findLayer("backlog")) << "bind on an empty backlog does nothing";

    // Without a mode the tag turns writing off, and mode=1 turns it on again. The switch acts on
    // the breaks that follow, so the page broken in between is not filed later.
    f.run("writebacklog");
    EXPECT_FALSE(f.engine->backLogWrite);
    f.page({ "あ" });
    EXPECT_EQ(f.backLog().getPageCount(), 0u);
    f.run("writebacklog", { { "mode", "1" } });
    f.page({ "い" });
    EXPECT_EQ(f.backLog().getPageCount(), 1u);
}

} // namespace
} // namespace quorvel

// Links on the real stage, pointed at and clicked as a player would, and the tags that make them
// and switch message layers.
#include "tests/engine/TextStageFixture.h"

#include "core/QuorvelVariables.h"
#include "display/LayerSet.h"
#include "display/TweenRegistry.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePointerInput.h"
#include "tests/support/FakeWindowSystem.h"
#include "text/LinkableTextLayer.h"
#include "ui/TextField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using CLinkableOneChar = CLinkableTextLayer::CLinkableOneChar;

// On the page style, ASCII boxes are 10 x 20 from the top-left corner of the screen.
struct LinkStage : CTextStageFixture {
    LinkStage()
    {
        start(std::string(PAGE_STYLE) + "[stop]\n");
        frame(16);
    }
    CLinkableTextLayer& links() { return dynamic_cast<CLinkableTextLayer&>(layer()); }
    // One frame with the pointer at x, y, pressed or not.
    void pointAt(int x, int y, bool press = false)
    {
        pointer.moveTo(x, y);
        if (press)
            pointer.press();
        time += 16;
        frame(time);
        pointer.release();
    }
    // Characters of the page that light up or are lit, in order.
    static std::vector<CLinkableOneChar*> charsOf(const CTextLayer& text)
    {
        std::vector<CLinkableOneChar*> out;
        for (const auto& line : text.getLines())
            for (const auto& block : line->blocks)
                for (const auto& c : block->chars)
                    out.push_back(dynamic_cast<CLinkableOneChar*>(c.get()));
        return out;
    }

    CFakePointerInput pointer;
    uint32_t time = 16;
};

struct Counts {
    int click = 0, over = 0, out = 0;
};

void beginCounted(CLinkableTextLayer& layer, Counts& counts)
{
    layer.beginLink([&counts] { ++counts.click; }, [&counts] { ++counts.over; }, [&counts] { ++counts.out; });
}

TEST(Links, OneHoverLightsEveryCharacterOfTheLinkOnceAndFadesOut)
{
    LinkStage f;
    Counts first, second;
    beginCounted(f.links(), first);
    f.links().addTextAll("abc");
    beginCounted(f.links(), second);
    f.links().addTextAll("de");
    f.links().endLink();
    f.pointAt(300, 300);

    f.pointAt(15, 10); // over b
    auto chars = LinkStage::charsOf(f.layer());
    ASSERT_EQ(chars.size(), 5u);
    std::set<unsigned> pulses;
    for (int i = 0; i < 3; ++i)
        pulses.insert(chars[static_cast<size_t>(i)]->hoverTweenId);
    EXPECT_EQ(pulses.size(), 3u) << "a, b and c pulse, each with a tween of its own";
    EXPECT_EQ(pulses.count(0u), 0u);
    EXPECT_EQ(chars[3]->hoverTweenId, 0u) << "the other link stays dark";
    EXPECT_EQ(first.over, 1);

    f.pointAt(25, 10); // over c: the same link
    f.pointAt(5, 10); // over a
    EXPECT_EQ(first.over, 1) << "moving inside the link fires nothing";
    EXPECT_EQ(first.out, 0);

    f.pointAt(300, 300);
    EXPECT_EQ(first.out, 1);
    // The pulse ends at alpha 0 after at most one more pass.
    for (int i = 0; i < 80; ++i)
        f.pointAt(300, 300);
    for (int i = 0; i < 3; ++i) {
        CLinkableOneChar* c = chars[static_cast<size_t>(i)];
        EXPECT_EQ(findTween(c->hoverTweenId), nullptr);
        EXPECT_FLOAT_EQ(c->highlightLayer->getAlpha(), 0.0f);
    }
}

TEST(Links, AClickDisablesEveryLinkCallsOnceAndLinkresetEnablesThemAgain)
{
    LinkStage f;
    Counts first, second;
    beginCounted(f.links(), first);
    f.links().addTextAll("abc");
    beginCounted(f.links(), second);
    f.links().addTextAll("de");
    f.links().endLink();

    f.pointAt(35, 10, true); // d
    EXPECT_EQ(second.click, 1);
    f.pointAt(35, 10, true);
    f.pointAt(5, 10, true);
    EXPECT_EQ(second.click, 1) << "every link stops reacting after a click";
    EXPECT_EQ(first.click, 0);

    f.run("linkreset");
    f.pointAt(5, 10, true);
    EXPECT_EQ(first.click, 1);
    f.run("linkenable");
    f.run("linkdisable");
    f.pointAt(35, 10, true);
    EXPECT_EQ(second.click, 0 + 1) << "linkdisable leaves them off";
}

TEST(Links, ClearPageDropsTheLinksAndLaterTextIsPlain)
{
    LinkStage f;
    Counts counts;
    beginCounted(f.links(), counts);
    f.links().addTextAll("ab");
    f.links().clearPageNow();
    EXPECT_TRUE(f.links().getLinks().empty());
    EXPECT_FALSE(f.links().isLinkOpen());
    f.links().addTextAll("cd");
    for (CLinkableOneChar* c : LinkStage::charsOf(f.layer()))
        EXPECT_EQ(c->highlightLayer, nullptr);
    f.pointAt(5, 10, true);
    EXPECT_EQ(counts.click, 0);
}

TEST(Links, AnOpenLinkEndsWithTheFrameThatLaidItOut)
{
    LinkStage f;
    Counts counts;
    beginCounted(f.links(), counts);
    f.links().addTextAll("ab");
    f.pointAt(300, 300);
    f.links().addTextAll("cd");
    ASSERT_EQ(f.links().getLinks().size(), 1u);
    EXPECT_EQ(f.links().getLinks()[0]->chars.size(), 2u) << "a and b; cd joins no link";
}

// The faults of character lifetimes: characters placed again by a line break join once, and
// characters deleted with a block that did not fit leave their link.
TEST(Links, CharactersMovedOrDeletedByLayoutKeepTheLinkSound)
{
    LinkStage f;
    Counts counts;
    f.links().addTextAll("あいうえおかきくけ");
    beginCounted(f.links(), counts);
    // 「 may not end a line: the break carries it to the next line with い.
    f.links().addTextAll("「い");
    f.links().endLink();
    ASSERT_EQ(f.links().getLinks().size(), 1u);
    EXPECT_EQ(f.links().getLinks()[0]->chars.size(), 2u) << "placed twice, joined once";

    // The second line fills up; the last character finds no room and is deleted.
    f.links().addTextAll("こさしすせそたち");
    beginCounted(f.links(), counts);
    EXPECT_EQ(f.links().addTextAll("つ"), CTextLayer::ADD_PAGE_FULL);
    EXPECT_TRUE(f.links().getLinks().back()->chars.empty());
    f.pointAt(190, 30);
    f.pointAt(190, 30, true);
    EXPECT_EQ(counts.click, 0);
}

TEST(Links, ACloneOwnsLinksOverItsOwnCharactersAndOutlivesItsSource)
{
    LinkStage f;
    auto source = std::make_shared<CLinkableTextLayer>(f.fontRenderer, f.renderer);
    source->property = f.layer().property;
    Counts counts;
    beginCounted(*source, counts);
    source->addTextAll("abc");
    source->endLink();
    source->update(CMatrix2D(), 1.0f);

    auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(adoptLayer(source->clone(true)));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getLinks().size(), 1u);
    auto copies = LinkStage::charsOf(*copy);
    EXPECT_EQ(copy->getLinks()[0]->chars, copies) << "the copy's link names the copy's characters";
    EXPECT_EQ(source->getLinks().size(), 1u) << "the source keeps working links of its own";
    source.reset();

    f.pointer.moveTo(15, 10);
    f.pointer.press();
    copy->update(CMatrix2D(), 1.0f);
    f.pointer.release();
    EXPECT_EQ(counts.click, 1) << "the copy's highlight handlers set the copy's flags";
}

// ---- The tags ----

TEST(LinkTags, AChoiceMenuOfLinksJumpsToTheLabelClicked)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE) + "[link label=yes]Yes[/link][link label=no type=1 color=ff0000]No[/link][stop]\n"
            + "*yes\n[chose which=yes]\n[stop]\n*no\n[chose which=no]\n[stop]\n");
    std::vector<std::string> chosen;
    f.engine->tags["chose"] = [&](const CScriptBlock& block, bool) { chosen.push_back(block.params.get("which")); };
    CFakePointerInput pointer;
    f.frame(16);
    EXPECT_EQ(f.pageText(), "YesNo");
    auto& links = dynamic_cast<CLinkableTextLayer&>(f.layer());
    ASSERT_EQ(links.getLinks().size(), 2u);

    pointer.moveTo(35, 10); // the N of No, 30 to 40
    f.frame(32);
    auto* n = dynamic_cast<CLinkableOneChar*>(links.getLinks()[1]->chars[0]);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->hoverTweenId, 1u) << "a coloured link lights by its colours";
    pointer.press();
    f.frame(48);
    pointer.release();
    EXPECT_EQ(chosen, std::vector<std::string> { "no" });
    EXPECT_EQ(n->hoverTweenId, 0u) << "the chosen coloured link goes dark with the others";

    // The recorded link carries the file it was made in.
    bool recorded = false;
    for (const CScriptBlock& block : f.fakes.saveStore->layerTags)
        recorded |= block.name == "link" && block.params.get("file") == "main.vsc";
    EXPECT_TRUE(recorded);
}

// With the game's font a glyph's ink covers only part of its cell. A coloured link is hit over the
// cells a plain link is hit over, not only where its glyphs have ink, and once the pointer leaves, the
// screen shows the text as it was before the pointer came, for either kind.
TEST(LinkTags, EitherKindOfLinkIsHitOverItsCellsAndUnlitWhenThePointerLeaves)
{
    for (const char* type : { "0", "1" }) {
        SCOPED_TRACE(std::string("type=") + type);
        CStageFixture f(800, 600, CStageFixture::FONTS::GAME);
        f.write("main.vsc", std::string("[font left=40 top=40 width=720 height=520 size=24][link label=go type=") + type
                    + " color=FFD070]“Click this link.”[/link][stop]\n*go\n[went]\n[stop]\n");
        ASSERT_FALSE(f.boot());
        int went = 0;
        f.engine->tags["went"] = [&](const CScriptBlock&, bool) { ++went; };
        CFakePointerInput pointer;
        pointer.moveTo(700, 500);
        uint32_t time = 16;
        f.frame(time);

        auto text = [&] {
            std::vector<unsigned> pixels;
            for (int y = 40; y < 80; ++y)
                for (int x = 40; x < 400; ++x)
                    pixels.push_back(f.pixel(x, y));
            return pixels;
        };
        const std::vector<unsigned> unlit = text();
        // A point of the text's row above the ink of a lower-case letter: the top rows of the ink,
        // then the first column of the text's extent with no ink around that height.
        int inkTop = -1, inkLeft = -1, inkRight = -1;
        std::pair<int, int> onInk;
        for (int y = 40; y < 80; ++y)
            for (int x = 40; x < 400; ++x)
                if (f.pixel(x, y) != 0) {
                    if (inkTop < 0)
                        onInk = { x, y };
                    inkTop = inkTop < 0 ? y : inkTop;
                    inkLeft = inkLeft < 0 ? x : std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
        ASSERT_GE(inkTop, 0) << "the text is drawn";
        int x = -1;
        const int y = inkTop + 2;
        for (int column = inkLeft + 12; column < inkRight - 12 && x < 0; ++column) {
            bool clear = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    clear = clear && f.pixel(column + dx, y + dy) == 0;
            x = clear ? column : -1;
        }
        ASSERT_GE(x, 0) << "a point on the row off the ink";

        const std::pair<int, int> points[] = { onInk, { x, y } };
        for (const auto& [px, py] : points) {
            pointer.moveTo(px, py);
            for (int i = 0; i < 10; ++i)
                f.frame(time += 16);
            // A plain link's boxes pulse up from black; a coloured link's text turns orange.
            const std::vector<unsigned> shown = text();
            auto isOrange = [](unsigned pixel) { return (pixel >> 16) > 0xC0 && (pixel & 0xFF) < 0x90; };
            const bool orange = std::any_of(shown.begin(), shown.end(), isOrange);
            EXPECT_TRUE(shown != unlit && (orange || std::string(type) == "0"))
                << "the link lights at " << px << "," << py;

            pointer.moveTo(700, 500);
            for (int i = 0; i < 80; ++i)
                f.frame(time += 16);
            EXPECT_TRUE(text() == unlit) << "the text shows unlit again after " << px << "," << py;
        }

        // A click: onto the link, down and up, a frame each.
        auto clickOnTheLink = [&] {
            pointer.moveTo(x, y);
            f.frame(time += 16);
            pointer.press();
            f.frame(time += 16);
            pointer.release();
            f.frame(time += 16);
        };
        clickOnTheLink();
        EXPECT_EQ(went, 1) << "a click at " << x << "," << y << " runs the handler";

        // The click disables every link: the one clicked goes dark under the pointer, stays dark when
        // the pointer leaves and comes back, and lights again when [linkreset] finds the pointer on it.
        auto settle = [&] {
            for (int i = 0; i < 80; ++i)
                f.frame(time += 16);
        };
        settle();
        EXPECT_TRUE(text() == unlit) << "the link clicked is dark though the pointer rests on it";
        pointer.moveTo(700, 500);
        settle();
        pointer.moveTo(x, y);
        settle();
        EXPECT_TRUE(text() == unlit) << "a disabled link does not light";
        f.engine->executeTag(CScriptBlock(CInternedText("linkreset"), {}, 1), false);
        for (int i = 0; i < 10; ++i)
            f.frame(time += 16);
        EXPECT_TRUE(text() != unlit) << "[linkreset] lights the link the pointer rests on";
        pointer.moveTo(700, 500);
        settle();
        EXPECT_TRUE(text() == unlit) << "the link enabled again goes dark when the pointer leaves";
        clickOnTheLink();
        EXPECT_EQ(went, 2) << "and answers a click";
    }
}

// A link or a clickable layer whose label is not in the script says so as [jump] does, and the
// script stays where it was.
TEST(LinkTags, AClickOnAHandlerWhoseLabelIsMissingIsReported)
{
    struct Case {
        const char* why;
        const char* script;
        int x, y;
        const char* line;
    };
    const Case cases[] = {
        { "a link", "[link label=nowhere]Go[/link][stop]\n", 5, 10,
          "main.vsc(3): [link file=\"main.vsc\" label=\"nowhere\"] 指定された場所は見つかりません。" },
        { "a layer's click event", "[lyc id=b width=20 height=20 color=ffffff]\n[lyprop id=b left=300 top=300]\n"
          "[lyevent id=b type=click mode=init label=nowhere]\n[flip]\n[stop]\n", 310, 310,
          "main.vsc(5): [lyevent id=\"b\" label=\"nowhere\" mode=\"init\" type=\"click\"] 指定された場所は見つかりません。" },
        { "a layer's click handler", "[lyc id=b width=20 height=20 color=ffffff]\n[lyprop id=b left=300 top=300]\n"
          "[setonclick id=b label=nowhere]\n[flip]\n[stop]\n", 310, 310,
          "main.vsc(5): [setonclick file=\"main.vsc\" id=\"b\" label=\"nowhere\"] 指定された場所は見つかりません。" },
    };
    for (const Case& c : cases) {
        CTextStageFixture f;
        f.start(std::string(PAGE_STYLE) + c.script);
        CFakePointerInput pointer;
        f.frame(16);
        const int stopped = f.engine->caret.index;
        f.takeLog();
        pointer.moveTo(c.x, c.y);
        f.frame(32);
        pointer.press();
        f.frame(48);
        pointer.release();
        f.frame(64);
        const std::string log = f.takeLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.why << ": " << log;
        EXPECT_EQ(f.engine->caret.index, stopped) << c.why;
        EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << c.why;
    }
}

TEST(LinkTags, ChgmsgSwitchesLayersAndTheSlashTagReturns)
{
    CTextStageFixture f;
    f.start(std::string(PAGE_STYLE) + "[stop]\n");
    f.frame(16);
    auto* first = f.stage->currentMessageLayer.get();

    f.run("chgmsg", { { "id", "menu" }, { "layered", "1" } });
    EXPECT_EQ(f.engine->messageLayers.currentName, "menu");
    EXPECT_EQ(f.vars().getString("s.current_message_layer"), "menu");
    EXPECT_TRUE(f.stage->root->findLayer("menu")) << "layered puts it into the tree";
    EXPECT_EQ(f.engine->messageLayers["menu"].fontStack().size(), 1u) << "a new layer starts in the default style";

    f.run("/chgmsg");
    EXPECT_EQ(f.stage->currentMessageLayer.get(), first);
    EXPECT_EQ(f.vars().getString("s.current_message_layer"), "");
    EXPECT_TRUE(f.stage->root->findLayer("menu")) << "the other layer stays where it was";
    f.takeLog();

    f.run("/chgmsg");
    // The layer a game starts with has an empty name, which the line says in words.
    EXPECT_NE(f.takeLog().find("[/chgmsg] 対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは最初のメッセージレイヤーです。"),
              std::string::npos);

    f.run("chgmsg", { { "stack", "0" } });
    const std::string name = f.engine->messageLayers.currentName;
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(std::stoi(name), 65535);
    EXPECT_TRUE(f.engine->messageLayers.chgmsgStack.empty()) << "stack=0 saves nothing";
}

// layered= attaches whenever it is present, with any value but "0"; absent, the layer stays where it is.
TEST(LinkTags, ChgmsgLayeredPutsTheLayerIntoOrOutOfTheTree)
{
    struct Case {
        const char* why;
        const char* layered; // null: absent
        bool inTreeBefore;
        bool inTreeAfter;
    } cases[] = {
        { "1 attaches", "1", false, true },
        { "an empty value attaches", "", false, true },
        { "any other text attaches", "yes", false, true },
        { "0 detaches", "0", true, false },
        { "absent keeps an attached layer in the tree", nullptr, true, true },
        { "absent keeps a new layer out of the tree", nullptr, false, false },
    };
    for (const Case& c : cases) {
        CTextStageFixture f;
        f.start(std::string(PAGE_STYLE) + "[stop]\n");
        f.frame(16);
        if (c.inTreeBefore) {
            f.run("chgmsg", { { "id", "m" }, { "layered", "1" } });
            ASSERT_TRUE(f.stage->root->findLayer("m")) << c.why;
            f.run("/chgmsg");
        }
        CParamMap params { { "id", "m" } };
        if (c.layered)
            params.set("layered", c.layered);
        f.run("chgmsg", params);
        EXPECT_EQ(f.stage->root->findLayer("m") != nullptr, c.inTreeAfter) << c.why;
        EXPECT_EQ(f.engine->messageLayers.currentName, "m") << c.why;
    }
}

TEST(LinkTags, GlyphWithoutRplayerUsesTheSameLayerAtThePageBreak)
{
    CTextStageFixture f;
    f.start("[stop]\n");
    f.frame(16);
    f.run("glyph", { { "layer", "g" }, { "left", "4" }, { "top", "6" }, { "homing", "1" } });
    const auto& glyph = f.engine->messageLayers[""].glyph();
    EXPECT_TRUE(glyph.hasLayer && glyph.hasRpLayer && glyph.homing);
    EXPECT_EQ(glyph.rpLayer, "g");
    EXPECT_EQ(glyph.rpOffset.x, 4);
    EXPECT_EQ(glyph.rpOffset.y, 6);
    f.run("glyph", { { "rplayer", "r" }, { "rpleft", "9" } });
    EXPECT_FALSE(glyph.hasLayer);
    EXPECT_EQ(glyph.rpLayer, "r");
    EXPECT_EQ(glyph.rpOffset.x, 9);
    EXPECT_EQ(glyph.rpOffset.y, 6);
}

// A homing glyph whose layer holds the message layer itself (renamed into the glyph's group) stays
// where it is: riding at the end of that text, the layer would hold itself and never be freed.
TEST(LinkTags, AHomingGlyphThatHoldsItsOwnMessageLayerDoesNotRideOnIt)
{
    std::weak_ptr<CLayer> text;
    {
        CTextStageFixture f;
        f.start("[chgmsg id=m1 layered=1][glyph layer=a left=4 top=4 homing=1]\n[lyrename id=m1 to=a.k]\n"
                "かな\n[flip]@[stop]\n");
        f.frame(16);
        f.frame(32);
        ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
        text = f.stage->currentMessageLayer;
        ASSERT_FALSE(text.expired());
        EXPECT_TRUE(f.stage->root->findLayer("a.k")) << "the group stays in the tree";
    }
    EXPECT_TRUE(text.expired()) << "the message layer is freed with its stage";
}

TEST(LinkTags, ImeWaitsForTheEntryAndASecondEntryKeepsTheFirstPreviousStatus)
{
    CTextStageFixture f;
    f.start("[stop]\n");
    f.frame(16);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP);
    f.run("ime", { { "default", "abc" }, { "varname", "s.name" } });
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    EXPECT_EQ(f.fakes.platform->imeInitial, "abc");
    EXPECT_EQ(f.fakes.platform->imeLayer.get(), f.stage->currentMessageLayer.get()) << "drawn into the message layer";

    f.run("ime", { { "varname", "s.other" } });
    EXPECT_EQ(f.fakes.platform->imesClosed, 1) << "the running entry ends first";
    f.fakes.platform->imeOnChange("xyz");
    EXPECT_EQ(f.vars().getString("s.other"), "xyz");
    f.fakes.platform->imeOnFinish();
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "back to the status before the first entry";
}

// A 320 x 240 game in a 640 x 520 window (scale 2, 20 pixels of bar above and below), with a game
// window for the text field to sit on.
struct TextFieldStage : CStageFixture {
    TextFieldStage()
        : CStageFixture(320, 240, FONTS::BOXES, 640, 520)
    {
        setClock(&clock);
        clock.now = 5000;
        EXPECT_FALSE(game.create(0, 0, 640, 520, nullptr, "TextFieldStageGame", "", WS_OVERLAPPEDWINDOW, SW_SHOW,
                                 nullptr));
        write("main.vsc", "[stop]\n");
        EXPECT_FALSE(boot());
        frame(16);
    }
    ~TextFieldStage()
    {
        // The field lives in the engine and leaves through the window system.
        engine.reset();
        setClock(nullptr);
    }
    void run(const char* name, CParamMap params)
    {
        engine->executeTag(CScriptBlock(CInternedText(name), std::move(params), 1), false);
    }
    void type(std::u16string units)
    {
        for (char16_t unit : units)
            system.sendMessage(system.getFocus(), WM_CHAR, unit, 1);
    }
    size_t fieldOverlays() const
    {
        size_t count = 0;
        for (const auto& [id, overlay] : stage->overlays)
            count += id.find("textfield") != std::string::npos ? 1 : 0;
        return count;
    }

    CFakeClock clock;
    CFakeWindowSystem system;
    CScopedWindowSystem installed { system };
    CWindow game;
};

TEST(LinkTags, ImeFieldSitsAtTheScaledRectangleTakesTypedTextAndEndsOnEnter)
{
    TextFieldStage f;
    f.run("ime", { { "type", "field" }, { "left", "20" }, { "top", "30" }, { "width", "100" }, { "height", "12" },
                   { "default", "ab" }, { "varname", "s.name" } });
    ASSERT_NE(f.engine->textField, nullptr);
    const CTextField& field = *f.engine->textField;
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    EXPECT_EQ(f.fakes.platform->imesOpened, 0) << "no in-layer entry for a field";
    EXPECT_EQ((std::vector<int> { field.getX(), field.getY(), field.getWidth(), field.getHeight() }),
              (std::vector<int> { 40, 80, 200, 24 }))
        << "game rectangle times the scale, plus the bar above";
    EXPECT_EQ(f.system.getFocus(), field.getHwnd()) << "the field takes the keys";
    EXPECT_EQ(f.fieldOverlays(), 1u) << "drawn on the stage";

    f.type(u"c");
    EXPECT_EQ(f.vars().getString("s.name"), "ab") << "the field tells its text before each key";
    f.clock.now += 1001;
    f.type(u"\r");
    EXPECT_EQ(f.vars().getString("s.name"), "abc");
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "Enter ends the entry";
    f.frame(32);
    EXPECT_EQ(f.engine->textField, nullptr);
    EXPECT_EQ(f.fieldOverlays(), 0u) << "the finished field leaves the screen";
    EXPECT_EQ(f.system.getFocus(), f.game.getHwnd()) << "the keys go back to the game";
}

TEST(LinkTags, ANewImeEntryClosesARunningFieldAndAFieldWithoutAWindowDoesNotWait)
{
    TextFieldStage f;
    f.run("ime", { { "type", "field" }, { "width", "100" }, { "height", "12" }, { "varname", "s.a" } });
    ASSERT_NE(f.engine->textField, nullptr);
    f.run("ime", { { "varname", "s.b" } });
    EXPECT_EQ(f.engine->textField, nullptr) << "the field closes at once";
    EXPECT_EQ(f.fieldOverlays(), 0u);
    f.fakes.platform->imeOnFinish();
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "back to the status before the field";

    f.game.destroy();
    f.takeLog();
    f.run("ime", { { "type", "field" }, { "width", "100" }, { "height", "12" } });
    EXPECT_EQ(f.engine->textField, nullptr);
    EXPECT_NE(f.engine->caret.status, CQuorvel::STATUS_WAIT) << "nothing could end the wait";
    EXPECT_NE(f.takeLog().find("テキストフィールドを作れませんでした。"), std::string::npos);
}

} // namespace
} // namespace quorvel

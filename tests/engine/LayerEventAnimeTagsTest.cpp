// The event and handler tags, and frame animations, on a real stage.
#include "engine/tags/LayerTagHistory.h"
#include "platform/Clock.h"
#include "render/AnimationLayer.h"
#include "render/ISurface.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TagBlock.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Turns a history into strings of name, mode and type. A parameter the tag lacks comes out blank,
// so a plain lyc entry reads "lyc::". A null list gives the same empty vector as an empty one, so
// callers cannot tell the two apart.
std::vector<std::string> describe(const std::vector<CScriptBlock>* list)
{
    std::vector<std::string> out;
    if (list) {
        for (const CScriptBlock& block : *list)
            out.push_back(block.name.str() + ":" + block.params.get("mode") + ":" + block.params.get("type"));
    }
    return out;
}

TEST(LayerEventTags, EventHistoriesKeepOneEntryPerTypeAndReachDescendants)
{
    CDisplayStageFixture f;
    f.bootWith("[lyc id=g.a width=4 height=4 color=ffffff]\n[lyc id=g.b width=4 height=4 color=ffffff]\n");
    f.frame(10);
    auto run = [&](std::initializer_list<CParamMap::value_type> params) { f.engine->executeTag(tag("lyevent", params), false); };
    run({ { "id", "g.a" }, { "type", "click" }, { "mode", "init" }, { "label", "*one" } });
    // Same layer, type and mode as the line above, so this replaces the click entry: the list
    // keeps one click, now with label *two. The rollover that follows has another type and gets
    // its own entry.
    run({ { "id", "g.a" }, { "type", "click" }, { "mode", "init" }, { "label", "*two" } });
    run({ { "id", "g.a" }, { "type", "rollover" }, { "mode", "init" } });
    EXPECT_EQ(describe(f.history().find("g.a")), std::vector<std::string>({ "lyc::", "lyevent:init:click", "lyevent:init:rollover" }));
    EXPECT_EQ((*f.history().find("g.a"))[1].params.get("label"), "*two");
    // Slot 0 holds the click handler and slot 1 the rollover handler.
    EXPECT_TRUE(static_cast<bool>(f.layer("g.a")->getEventHandler(0)));
    // A reset takes the matching init entry out of the history and adds none of its own; the click
    // entry and its handler are left alone.
    run({ { "id", "g.a" }, { "type", "rollover" }, { "mode", "reset" } });
    EXPECT_EQ(describe(f.history().find("g.a")), std::vector<std::string>({ "lyc::", "lyevent:init:click" }));
    EXPECT_FALSE(static_cast<bool>(f.layer("g.a")->getEventHandler(1)));

    // No tag created g itself, yet the disable is kept under g and also reaches g.a and g.b.
    // Sending it twice must still leave one entry in each list.
    run({ { "id", "g" }, { "type", "click" }, { "mode", "disable" } });
    run({ { "id", "g" }, { "type", "click" }, { "mode", "disable" } });
    EXPECT_FALSE(f.layer("g.b")->isEventEnabled(0));
    EXPECT_EQ(describe(f.history().find("g")), std::vector<std::string>({ "lyevent:disable:click" }));
    EXPECT_EQ(describe(f.history().find("g.b")), std::vector<std::string>({ "lyc::", "lyevent:disable:click" }));
    // The entry handed down names the child, not g, so replaying the list of g.b addresses g.b
    // alone.
    EXPECT_EQ(f.history().find("g.b")->back().params.get("id"), "g.b");
    // Enable cancels the disable entries on g and its descendants without recording itself. The
    // init entry of g.a survives, since only the disable is undone.
    run({ { "id", "g" }, { "type", "click" }, { "mode", "enable" } });
    EXPECT_TRUE(f.layer("g.b")->isEventEnabled(0));
    EXPECT_EQ(describe(f.history().find("g")), std::vector<std::string>());
    EXPECT_EQ(describe(f.history().find("g.a")), std::vector<std::string>({ "lyc::", "lyevent:init:click" }));
    EXPECT_EQ(describe(f.history().find("g.b")), std::vector<std::string>({ "lyc::" }));

    run({ { "id", "g.a" }, { "type", "nosuch" }, { "mode", "init" } });
    run({ { "id", "nosuch" }, { "type", "click" }, { "mode", "init" } });
    EXPECT_EQ(f.takeLog().find("指定"), std::string::npos) << "no messages from lyevent";
}

TEST(LayerEventTags, SetonAndDelonFillAndEmptyTheirSlots)
{
    CDisplayStageFixture f;
    f.bootWith("[lyc id=a width=4 height=4 color=ffffff]\n[setonclick id=a label=*here]\n");
    f.frame(10);
    const auto* list = f.history().find("a");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->back().name.str(), "setonclick");
    EXPECT_EQ(list->back().params.get("file"), "main.vsc") << "a label alone is bound to the running file";
    EXPECT_TRUE(static_cast<bool>(f.layer("a")->getEventHandler(0)));

    auto run = [&](const char* name, std::initializer_list<CParamMap::value_type> params) {
        f.engine->executeTag(tag(name, params), false);
    };
    // Unlike a lyevent reset, this empties the slot but appends its own entry to the history. The
    // list is looked up afresh below rather than through the earlier pointer.
    run("delonclick", { { "id", "a" } });
    EXPECT_FALSE(static_cast<bool>(f.layer("a")->getEventHandler(0)));
    EXPECT_EQ(f.history().find("a")->back().name.str(), "delonclick") << "the removal replays after the binding";

    run("setonpush", { { "key", "32" }, { "label", "*space" } });
    // With keyrepeat=1 the key goes into the repeat map, without it into the plain one. The
    // delonpush below names only the key and still clears the repeat map.
    run("setonpush", { { "key", "33" }, { "keyrepeat", "1" }, { "label", "*page" } });
    EXPECT_EQ(f.engine->keyHandlers.count(32), 1u);
    EXPECT_EQ(f.engine->repeatKeyHandlers.count(33), 1u);
    run("delonpush", { { "key", "33" } });
    EXPECT_EQ(f.engine->repeatKeyHandlers.count(33), 0u);

    run("setonwindowbutton", { { "button", "0" }, { "label", "*close" } });
    // Without a button number the handler goes into the single general slot, beside the per-button
    // ones. A delonwindowbutton without a number clears that slot, which then has a blank name.
    run("setonwindowbutton", { { "label", "*any" } });
    EXPECT_EQ(f.engine->windowButtonHandlers[0].params.get("label"), "*close");
    EXPECT_EQ(f.engine->windowButtonHandler.params.get("label"), "*any");
    run("delonwindowbutton", {});
    EXPECT_TRUE(f.engine->windowButtonHandler.name.str().empty());

    run("setonhidein", { { "label", "*hide" } });
    run("setondirchg", { { "call", "1" }, { "label", "*turn" } });
    EXPECT_EQ(f.engine->hideInHandler.params.get("label"), "*hide");
    EXPECT_EQ(f.engine->screenDirectionHandler.params.get("label"), "*turn");
    run("delonhidein", {});
    EXPECT_TRUE(f.engine->hideInHandler.name.str().empty());
}

class AnimeTags : public ::testing::Test {
protected:
    void SetUp() override { setClock(&clock); }
    // The clock is a member of the fixture, so the global pointer to it must be dropped before the
    // fixture is destroyed.
    void TearDown() override { setClock(nullptr); }

    static void writeFrames(CDisplayStageFixture& g)
    {
        // Colours here are written with red in the top byte and alpha in the lowest, while the
        // pixel read back in shownAt has red in bits 16 to 23.
        g.writePicture("r.png", 64, 32, 0xff0000ff);
        g.writePicture("g.png", 64, 32, 0x00ff00ff);
        g.writePicture("b.png", 64, 32, 0x0000ffff);
    }
    // The colour on the screen at that clock time, as 'r', 'g' or 'b'.
    char shownAt(CDisplayStageFixture& g, uint32_t time)
    {
        // The time must be set before the frame is run, or the pixel would show the picture of the
        // previous time.
        clock.now = time;
        g.frame(time);
        const unsigned pixel = g.renderer->getPixel({ 5, 5 });
        return (pixel >> 16 & 0xff) > 128 ? 'r' : (pixel >> 8 & 0xff) > 128 ? 'g' : (pixel & 0xff) > 128 ? 'b' : '?';
    }

    CFakeClock clock;
};

TEST_F(AnimeTags, FramesFollowTheClockAndLoopOrStop)
{
    for (const char* loop : { "", " loop=0" }) {
        CDisplayStageFixture g;
        writeFrames(g);
        // The animation starts at 1000, so the sampled times are 0, 50, 150, 250 and 350 into it.
        clock.now = 1000;
        g.bootWith(std::string("[anime id=an mode=init file=r.png") + loop + "]\n"
                   "[anime id=an mode=add file=g.png time=100]\n[anime id=an mode=add file=b.png time=200]\n"
                   "[anime id=an mode=end time=300]\n[anime id=an mode=add file=g.png]\n[flip]\n");
        std::string seen;
        for (uint32_t time : { 1000u, 1050u, 1150u, 1250u, 1350u })
            seen += shownAt(g, time);
        // Red lasts until 100, green until 200, blue until the end at 300. At 350 a looping
        // animation has wrapped to 50 and shows red again; with loop=0 it stays on blue.
        EXPECT_EQ(seen, std::string(*loop ? "rrgbb" : "rrgbr")) << loop << g.takeLog();
        EXPECT_EQ(g.history().find("an")->size(), 5u) << "an add without time is still recorded";
    }
}

TEST_F(AnimeTags, ErrorsAndTheReplayOfAnAnimation)
{
    CDisplayStageFixture f;
    writeFrames(f);
    // Three tags must fail: pic is a plain picture layer and not an animation, jump is no known
    // mode, and none.png does not exist. That leaves init, one add and end to be recorded.
    f.bootWith("[lyc id=pic file=r.png]\n[anime id=pic mode=add file=g.png time=100]\n[anime id=an mode=init file=r.png]\n"
               "[anime id=an mode=add file=g.png time=100]\n[anime id=an mode=jump]\n[anime id=an mode=add file=none.png time=50]\n"
               "[anime id=an mode=end time=200]\n");
    f.frame(10);
    const std::string log = f.takeLog();
    // The log lists parameters in name order, not in the order the script wrote them.
    EXPECT_NE(log.find("[anime file=\"g.png\" id=\"pic\" mode=\"add\" time=\"100\"] 指定されたアニメーションが見つかりません。"), std::string::npos) << log;
    EXPECT_NE(log.find("[anime id=\"an\" mode=\"jump\"] modeパラメータが不正です。"), std::string::npos) << log;
    EXPECT_NE(log.find("mode=\"add\" time=\"50\"] 指定されたファイルは見つからないか、非対応形式です。"), std::string::npos) << log;
    // A copy, because the delete and the replay below run tags on the same layer while this list
    // is still needed.
    const std::vector<CScriptBlock> saved = *f.history().find("an");
    ASSERT_EQ(saved.size(), 3u) << "failed tags record nothing";
    auto frames = [&] {
        auto node = f.layer("an");
        return node ? dynamic_cast<CAnimationLayer*>(node->getBackLayer().get())->getFrames().size() : 0u;
    };
    // The end mark counts as a frame: red, green and end make three.
    EXPECT_EQ(frames(), 3u);
    f.engine->executeTag(tag("animedel", { { "id", "an" } }), true);
    EXPECT_EQ(frames(), 0u);
    // Order matters: an add needs the animation that init creates, as the failed add on pic shows.
    for (const CScriptBlock& block : saved)
        f.engine->executeTag(block, true);
    EXPECT_EQ(frames(), 3u) << "init, then add and end in their order";
}

} // namespace
} // namespace quorvel

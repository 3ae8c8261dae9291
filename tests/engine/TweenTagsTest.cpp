// [lytween], [lytweendel] and [tweenset] on a real stage, on the engine's frame clock.
#include "engine/tags/LayerTagHistory.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/TagBlock.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Each test gets a fresh stage with two layers, a and b, already built. Tags are run by hand
// between frames, so a test decides which frame a tween starts on and reads the layer at exact
// times.
class TweenTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.bootWith("[lyc id=a width=4 height=4 color=ffffff]\n[lyc id=b width=4 height=4 color=ffffff]\n");
        // The layers come from the script, so a frame has to run before a test can look them up.
        // It also sets the clock to 100, and later frame times count up from there.
        f.frame(100);
    }
    // The tag runs at once, outside the script, so its immediate effects can be checked before the
    // next frame. Tween time moves only with f.frame.
    void run(const CScriptBlock& block) { f.engine->executeTag(block, false); }
    float left(const char* id) { return f.layer(id)->getLeft(); }

    CDisplayStageFixture f;
};

// The tween's clock starts with the first frame after the tag, here 200. The delay of 500 ends at
// 700 and the 100 ms run ends at 800, so 750 is half way. The tag counts alpha from 0 to 255, the
// layer from 0 to 1.
TEST_F(TweenTags, TheLayerJumpsToTheStartValueEvenWithADelay)
{
    run(tag("lytween", { { "id", "a" }, { "param", "alpha" }, { "from", "0" }, { "to", "255" }, { "time", "100" },
                         { "delay", "500" } }));
    EXPECT_FLOAT_EQ(f.layer("a")->getAlpha(), 0);
    f.frame(200);
    f.frame(700);
    EXPECT_FLOAT_EQ(f.layer("a")->getAlpha(), 0) << "still waiting for its delay";
    f.frame(750);
    EXPECT_NEAR(f.layer("a")->getAlpha(), 0.5f, 0.01f) << "msec-less time read, linear";
    f.frame(800);
    EXPECT_FLOAT_EQ(f.layer("a")->getAlpha(), 1);
}

TEST_F(TweenTags, EasesLoopsAndTheValuesRecordedForARestore)
{
    struct Case {
        std::initializer_list<CParamMap::value_type> extra;
        float at150; // left at half of the first pass of a 0 -> 100 tween of 100 ms
        float at350;
        const char* recorded; // the lyprop value, or "lytween" when the tween is kept itself
    };
    // The tween starts at frame 101, so at 151 it is 50 ms in: linear gives 50, easein_quad gives
    // 0.5 * 0.5 * 100 = 25. At 351 it is 250 ms in: an endless tween is half way through its third
    // pass, while the finite ones rest at their end value. Only a finite tween has an end value to
    // record as lyprop.
    const Case cases[] = {
        { { { "ease", "bogus" } }, 50, 100, "100" },
        { { { "ease", "easein_quad" } }, 25, 100, "100" },
        { { { "yoyo", "1" } }, 50, 0, "0" },
        { { { "loop", "1" }, { "yoyo", "1" } }, 50, 100, "100" },
        { { { "loop", "-1" } }, 50, 50, "lytween" },
        { { { "yoyo", "-1" } }, 50, 50, "lytween" },
    };
    for (const Case& c : cases) {
        CDisplayStageFixture g;
        g.bootWith("[lyc id=a width=4 height=4 color=ffffff]\n");
        g.frame(100);
        CScriptBlock block = tag("lytween", { { "id", "a" }, { "param", "left" }, { "from", "0" }, { "to", "100" }, { "time", "100" } });
        for (const auto& [key, value] : c.extra)
            block.params.set(key, value);
        g.engine->executeTag(block, false);
        g.frame(101);
        g.frame(151);
        EXPECT_NEAR(g.layer("a")->getLeft(), c.at150, 0.5f) << block.toTagText();
        // The steps land exactly on 351, which is 250 ms after the start.
        for (uint32_t time = 161; time <= 351; time += 10)
            g.frame(time);
        EXPECT_NEAR(g.layer("a")->getLeft(), c.at350, 0.5f) << block.toTagText();
        // The newest entry is the last one, after the lyc tag that made the layer.
        const auto& list = *g.history().find("a");
        if (std::string(c.recorded) == "lytween") {
            EXPECT_EQ(list.back().name.str(), "lytween") << block.toTagText();
        } else {
            EXPECT_EQ(list.back().name.str(), "lyprop") << block.toTagText();
            EXPECT_EQ(list.back().params.get("left"), c.recorded) << block.toTagText();
        }
    }
}

TEST_F(TweenTags, ASetChangesNothingUntilItIsClosedAndThenPlaysInOrder)
{
    run(tag("tweenset", {}));
    run(tag("lytween", { { "id", "a" }, { "param", "left" }, { "from", "10" }, { "to", "20" }, { "time", "100" } }));
    run(tag("lytween", { { "id", "b" }, { "param", "left" }, { "from", "30" }, { "to", "40" }, { "time", "100" } }));
    // A lone lytween would have put the layer at its from value, 10, at once.
    EXPECT_EQ(left("a"), 0);
    f.frame(200);
    EXPECT_EQ(left("a"), 0) << "the queue waits for /tweenset";
    run(tag("/tweenset", {}));
    // Frame 300 starts the queue: a runs until 400 and b from 400 to 500, so 350 gives 15 for a
    // and 450 gives 35 for b.
    f.frame(300);
    f.frame(350);
    EXPECT_NEAR(left("a"), 15, 0.5f);
    EXPECT_EQ(left("b"), 0) << "b waits for a";
    for (uint32_t time = 360; time <= 450; time += 10)
        f.frame(time);
    EXPECT_EQ(left("a"), 20);
    EXPECT_NEAR(left("b"), 35, 0.5f);
    // The queue's id went to both layers: finishing one layer's tweens ends the whole queue.
    run(tag("lytweendel", { { "id", "b" } }));
    EXPECT_EQ(left("b"), 40);
}

TEST_F(TweenTags, ASyncTweenReleasesOnlyTheWaitItStarted)
{
    run(tag("lytween", { { "id", "a" }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "1000" }, { "sync", "1" } }));
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    // A handler moved the script on, which now waits for a click.
    f.engine->caret.status = CQuorvel::STATUS_CLICK_WAIT;
    // lytweendel takes the layer to the tween's end value, 10, rather than leaving it where it
    // was.
    run(tag("lytweendel", { { "id", "a" } }));
    EXPECT_EQ(left("a"), 10);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT) << "the old tween does not release a later wait";

    // Put back by hand, so that the next sync tween starts its own wait from a running script.
    f.engine->caret.status = CQuorvel::STATUS_RUN;
    run(tag("lytween", { { "id", "b" }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "1000" }, { "sync", "1" } }));
    run(tag("lytweendel", { { "id", "b" } }));
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_RUN) << "finishing early ends its own wait at once";
    EXPECT_EQ(f.history().find("b")->back().name.str(), "lyprop");
    // The two entries are the lyc that made the layer and the lyprop with the end value.
    EXPECT_EQ(f.history().find("b")->size(), 2u) << "lytweendel keeps the recorded end value";

    run(tag("tweenset", {}));
    CScriptBlock inSet = tag("lytween", { { "id", "a" }, { "param", "left" }, { "from", "0" }, { "to", "10" }, { "time", "10" }, { "sync", "1" } });
    // Set by hand because this block was not read from a script; the log check below looks for
    // this number.
    inSet.line = 7;
    run(inSet);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_RUN) << "sync inside a set does not wait";
    const std::string log = f.takeLog();
    EXPECT_NE(log.find(f.engine->caret.file + "(7): [lytween "), std::string::npos) << "the line says where the tag stands: " << log;
    EXPECT_NE(log.find("] sync inside tweenset is ignored"), std::string::npos) << log;
}

TEST_F(TweenTags, DeleteAndMissingTargets)
{
    run(tag("lytween", { { "id", "a" }, { "param", "top" }, { "from", "0" }, { "to", "5" }, { "time", "10" }, { "delete", "1" } }));
    run(tag("lytween", { { "id", "a" }, { "param", "colour" }, { "from", "0" }, { "to", "5" } }));
    run(tag("lytween", { { "id", "zz" }, { "param", "top" } }));
    EXPECT_NE(f.takeLog().find("[lytween id=\"zz\" param=\"top\"] 指定されたレイヤーが見つかりません。"), std::string::npos);
    // This tween has an end value, but a lyprop alone would bring the layer back on a load without
    // ever deleting it.
    EXPECT_EQ(f.history().find("a")->back().name.str(), "lytween") << "a deleting tween is kept as itself";
    // This frame starts the 10 ms tween and the next one is well past its end.
    f.frame(200);
    f.frame(300);
    EXPECT_EQ(f.layer("a"), nullptr) << "deleted at its end";
    // The history goes with the layer, or a load would build the deleted layer again.
    EXPECT_EQ(f.history().find("a"), nullptr);

    // A tween the script waits for deletes its layer too, before the script goes on.
    run(tag("lytween", { { "id", "b" }, { "param", "top" }, { "from", "0" }, { "to", "5" }, { "time", "10" },
                         { "delete", "1" }, { "sync", "1" } }));
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    // This has to stop the test on failure, since the lines below dereference the entry.
    ASSERT_NE(f.history().find("b"), nullptr);
    EXPECT_EQ(f.history().find("b")->back().name.str(), "lytween") << "kept as itself, to be deleted after a load";
    EXPECT_FALSE(f.history().find("b")->back().params.contains("sync")) << "a load does not wait for it again";
    f.frame(400);
    f.frame(500);
    EXPECT_EQ(f.layer("b"), nullptr) << "a sync tween's layer deleted at its end";
    EXPECT_EQ(f.history().find("b"), nullptr);
    EXPECT_NE(f.engine->caret.status, CQuorvel::STATUS_WAIT) << "the wait is over";
}

} // namespace
} // namespace quorvel

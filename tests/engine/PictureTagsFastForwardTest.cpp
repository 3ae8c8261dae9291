// The picture tags while a debug fast-forward runs to its target: layers come without pictures,
// transitions and flips are left out, nothing holds the script, and the histories still record
// what a restore at the target needs.
#include "render/AnimationLayer.h"
#include "render/ISurface.h"
#include "render/SurfaceManager.h"
#include "tests/engine/DisplayStageFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

// Stage and full-size pictures share these measures, so the one pixel in the middle tells which
// picture is on the screen.
constexpr int W = 64;
constexpr int H = 32;

// Gives the tag names recorded for a layer id in the order the history holds them, repeats
// included, so three anime tags come out as three names. An id without a history gives an empty
// list, which fails a comparison instead of crashing.
std::vector<std::string> tagNames(const CLayerTagHistory& history, const std::string& id)
{
    std::vector<std::string> names;
    if (const auto* list = history.find(id)) {
        for (const CScriptBlock& block : *list)
            names.push_back(block.name.str());
    }
    return names;
}

// Bits 16 to 23 of a pixel read back are red and the lowest byte is blue, while the colours given
// to writePicture have red in the top byte and alpha in the lowest: red.png is written as
// 0xff0000ff and reads here as about 255, blue.png as about 0. The callers compare with 250 and 5
// to leave room for rounding.
unsigned redAt(CDisplayStageFixture& f)
{
    return (f.renderer->getPixel({ W / 2, H / 2 }) >> 16) & 0xff;
}

// Boots script on the real stage with the engine's own save data, whose snapshot the fast-forward
// restores at its target; red.png and blue.png fill the stage.
void bootWithOwnSaveData(CDisplayStageFixture& f, const char* script)
{
    f.writePicture("red.png", W, H, 0xff0000ff);
    f.writePicture("blue.png", W, H, 0x0000ffff);
    f.write("main.vsc", script);
    CQuorvel::CServices services = f.fakes.services();
    services.stage = f.stage;
    // Without a factory for the fake store the engine uses its own save data, so the restore at
    // the target really rebuilds the layers instead of being counted.
    services.makeSaveStore = nullptr;
    f.engine = std::make_unique<CQuorvel>(services);
    // A failed assertion here returns from this helper alone, so each caller has to ask
    // HasFatalFailure() before it uses the engine.
    ASSERT_FALSE(f.engine->reset(false));
}

TEST(PictureTagsFastForward, LayersComeWithoutPicturesAndNothingHoldsTheScript)
{
    using Names = std::vector<std::string>;
    // Before runs at normal speed and ends waiting; the fast-forward then runs through the rest.
    struct Case {
        const char* name;
        const char* before;
        const char* script;
        // The log passed in begins at the fast-forward; what the boot and the first part wrote has
        // been taken out before. An ASSERT inside a check ends that check, and the loop goes on
        // with the case.
        std::function<void(CDisplayStageFixture&, const std::string& log)> check;
    };
    const char* const stop = "[stop]\n";
    const Case cases[] = {
        { "a missing picture still makes its layer", stop, "[lyc id=a file=missing.png]\n",
            [](CDisplayStageFixture& f, const std::string& log) {
                auto a = f.layer("a");
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->getSurface(), nullptr);
                EXPECT_EQ(log.find("見つからない"), std::string::npos) << log;
                EXPECT_EQ(tagNames(f.history(), "a"), Names({ "lyc" }));
            } },
        { "pictures and masks are not loaded", stop, "[lyc id=a file=blue.png mask=grey.png]\n",
            [](CDisplayStageFixture& f, const std::string&) {
                auto a = f.layer("a");
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->getSurface(), nullptr);
                EXPECT_EQ(a->getMaskSurface(), nullptr);
                // A layer could lack its picture although the file was loaded, so the surface
                // manager is asked as well.
                auto active = f.stage->surfaceManager->getActiveSurfaces();
                EXPECT_EQ(active.count("blue.png"), 0u);
                EXPECT_EQ(active.count("grey.png"), 0u);
            } },
        { "an animation is an empty layer and every anime tag is recorded", stop,
            "[anime id=m mode=init file=missing.png]\n[anime id=m mode=add file=missing.png time=100]\n"
            "[anime id=m mode=end time=200]\n[anime id=n mode=add file=missing.png time=100]\n",
            [](CDisplayStageFixture& f, const std::string& log) {
                auto m = f.layer("m");
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(dynamic_cast<CAnimationLayer*>(m->getBackLayer().get()), nullptr);
                // No init came for n, so its add has no layer to work on, yet the tag still goes
                // into the history under that id.
                EXPECT_EQ(f.layer("n"), nullptr) << "add and end make nothing";
                EXPECT_EQ(log.find("アニメーション"), std::string::npos) << log;
                EXPECT_EQ(tagNames(f.history(), "m"), Names({ "anime", "anime", "anime" }));
                EXPECT_EQ(tagNames(f.history(), "n"), Names({ "anime" }));
            } },
        { "transitions and flips are left out", stop,
            "[lydel id=bg]\n[trans type=1 time=1000]\n[trans type=2 time=1000 rule=missing.png]\n[flip]\n",
            [](CDisplayStageFixture& f, const std::string& log) {
                EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE);
                EXPECT_EQ(log.find("ルール画像"), std::string::npos) << "nothing is loaded, nothing reported: " << log;
                // The lydel took bg from the page being built. Had the flip or one of the
                // transitions been carried out, the red picture would be gone from the screen.
                EXPECT_GE(redAt(f), 250u) << "the screen still shows the page from before";
            } },
        { "a failing edit is recorded", stop, "[lyc id=a file=red.png]\n[lyedit id=a mode=negative]\n",
            [](CDisplayStageFixture& f, const std::string& log) {
                EXPECT_NE(log.find("[lyedit "), std::string::npos)
                    << "the edit of a layer without a picture fails: " << log;
                // The edit is recorded although it failed: at a restore the layer has its picture,
                // and the edit can then work.
                EXPECT_EQ(tagNames(f.history(), "a"), Names({ "lyc", "lyedit" }));
            } },
        { "a sync tween does not hold the script", stop,
            "[lytween id=bg param=left from=5 to=50 time=100000 sync=1]\n[lytween id=bg param=top from=0 to=9 "
            "time=100000 sync=1]\n",
            [](CDisplayStageFixture& f, const std::string&) {
                auto bg = f.layer("bg");
                ASSERT_NE(bg, nullptr);
                // Some 10 of the 100000 ms have passed, so left is still close to 5. A
                // fast-forward that finished the tween would have put it at 50.
                EXPECT_LT(bg->getBackLayer()->getLeft(), 50) << "the tween runs on after the fast-forward";
            } },
        { "a sync tween waited for before goes on", "[lytween id=bg param=left from=0 to=50 time=100000 sync=1]\n", "",
            [](CDisplayStageFixture&, const std::string&) {} },
        { "a transition running before is finished", "[lyc id=bg file=blue.png]\n[trans type=1 time=100000]\n", "",
            [](CDisplayStageFixture& f, const std::string&) {
                EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE);
                // Left to its own pace, a transition of 100000 ms would hardly have begun at this
                // frame and the middle would still be red.
                EXPECT_LE(redAt(f), 5u) << "the new page is on the screen";
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDisplayStageFixture f(W, H);
        f.writePicture("red.png", W, H, 0xff0000ff);
        f.writePicture("blue.png", W, H, 0x0000ffff);
        f.writePicture("grey.png", W, H, 0x80, true);
        // Each case starts with red.png flipped onto the screen, and the closing stop gives the
        // fast-forward an end to run to.
        f.bootWith(std::string("[lyc id=bg file=red.png]\n[flip]\n") + c.before + c.script + "[stop]\n");
        f.frame(10);
        ASSERT_NE(f.engine->caret.status, CQuorvel::STATUS_RUN) << f.takeLog();
        f.takeLog();
        // The target lies beyond these short scripts, so the run ends at the last stop, where the
        // engine sets it back to 0.
        f.engine->debugSkipTarget = 1000;
        // A stopped script has to be set running by hand. One held by a tween or a transition
        // keeps its status, because getting past that wait is what its case tests.
        if (f.engine->caret.status == CQuorvel::STATUS_STOP)
            f.engine->caret.status = CQuorvel::STATUS_RUN;
        f.frame(20);
        EXPECT_EQ(f.engine->debugSkipTarget, 0) << "the fast-forward ran to the last stop";
        EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP);
        // The caret stands behind the last block, so every tag of the case has been passed.
        EXPECT_EQ(static_cast<size_t>(f.engine->caret.index), f.engine->scripts["main.vsc"].size());
        EXPECT_EQ(f.fakes.saveStore->snapshots, 1) << "the game is restored at the target";
        c.check(f, f.takeLog());
        f.frame(30); // the empty layers draw
    }
}

// At its target the fast-forward restores the game from its own save data, whose histories now
// give the layers their pictures and the animation its frames.
TEST(PictureTagsFastForward, TheRestoreAtTheTargetBringsThePicturesBack)
{
    CDisplayStageFixture f(W, H);
    // The first stop splits the script: the frame at 10 ends there, and all the tags after it run
    // in the fast-forward.
    bootWithOwnSaveData(f,
        "[stop]\n[lyc id=a file=blue.png]\n[lyprop id=a left=3]\n"
        "[anime id=m mode=init file=red.png]\n[anime id=m mode=add file=blue.png time=100]\n"
        "[anime id=m mode=end time=200]\n[lyc id=bg file=red.png]\n[trans type=1 time=1000]\n[stop]\n");
    ASSERT_FALSE(HasFatalFailure());
    f.frame(10);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << f.takeLog();
    f.engine->debugSkipTarget = 1000;
    f.engine->caret.status = CQuorvel::STATUS_RUN;
    f.frame(20);
    EXPECT_EQ(f.engine->debugSkipTarget, 0);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << f.takeLog();

    auto a = f.layer("a");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->getSurface(), nullptr);
    // The lowest byte is blue; red.png would give 0 here.
    EXPECT_EQ(a->getSurface()->getPixel({ 1, 1 }) & 0xff, 0xffu) << "blue";
    EXPECT_FLOAT_EQ(a->getBackLayer()->getLeft(), 3);
    auto m = f.layer("m");
    ASSERT_NE(m, nullptr);
    // The same cast gives null while the restore is faked, as in the anime case above. Here the
    // recorded init, add and end tags have been run again.
    auto* animation = dynamic_cast<CAnimationLayer*>(m->getBackLayer().get());
    ASSERT_NE(animation, nullptr) << "the animation is built again";
    // One frame each from init with red.png, add with blue.png and end.
    EXPECT_EQ(animation->getFrames().size(), 3u) << "two pictures and the end";
    auto bg = f.layer("bg");
    ASSERT_NE(bg, nullptr);
    EXPECT_NE(bg->getSurface(), nullptr);
    EXPECT_EQ(f.stage->transitionKind, CStage::TRANSITION_NONE) << "the skipped transition does not start";
    f.frame(30);
    f.frame(40);
}

// The skip a Lua function asks for ends at its label: the tags after it run at their own pace and
// show what they make.
TEST(PictureTagsFastForward, ASkipToALabelEndsThereAndTheScriptRunsOnFromIt)
{
    CDisplayStageFixture f(W, H);
    // The 60000 ms wait and the red picture before the label are what the skip must run through;
    // the blue picture, the flip and the 1000 ms wait after it must run normally.
    bootWithOwnSaveData(f,
        "[lua]\nfunction skip(e) e:debugSkip{ label = \"scene2\" } end\n[/lua]\n[calllua function=skip]\n"
        "[wait time=60000]\n[lyc id=bg file=red.png]\n*scene2\n[lyc id=bg file=blue.png]\n[flip]\n"
        "[wait time=1000]\n[lyc id=bg file=red.png]\n[flip]\n[stop]\n");
    ASSERT_FALSE(HasFatalFailure());

    f.frame(16);
    EXPECT_EQ(f.engine->debugSkipTarget, 0) << f.takeLog();
    // The frame that skips runs nothing of the label's part; that begins with the next frame, at
    // 32.
    EXPECT_EQ(f.engine->caret.index, f.engine->labels["main.vsc"]["scene2"]) << "stopped before the label's block";
    f.frame(32);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT);
    EXPECT_LE(redAt(f), 5u) << "the label's picture is shown";
    // The wait began in the frame at 32 and lasts until 1032: at 1000 it has had 968 ms and still
    // holds, at 1100 it is over and the script runs on to the stop.
    f.frame(1000);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_WAIT) << "the wait after the label takes its time";
    f.frame(1100);
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP);
    // The second flip, after the wait, has put red.png back on the screen.
    EXPECT_GE(redAt(f), 250u);
}

} // namespace
} // namespace quorvel

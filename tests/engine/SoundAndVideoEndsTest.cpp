// The handlers bound to the end of a sound or a movie, the timed wait on a sound, and events that
// reach the engine on another thread than the script's.
#include "display/QuorvelLayer.h"
#include "engine/Quorvel.h"
#include "render/IVideoLayer.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TagBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The script stops at once; *done and *other each run one recorded tag and stop again.
const char SCRIPT[] = "[stop]\n*done\n[a]\n[stop]\n*other\n[b]\n[stop]\n";

// An engine on fakes with an effect channel "v" (3) and music channel 5 playing.
struct CEnds : CEngineFixture {
    // The script file has to exist before boot, which returns false on success. The channels are
    // filled in directly, without play tags, and the closing frame at tick 16 comes before a test
    // binds anything.
    CEnds()
    {
        write("main.vsc", SCRIPT);
        EXPECT_FALSE(boot());
        // These recorders replace the tags in the engine's table, so running *done shows up as "a
        // " and running *other as "b ".
        for (const char* name : { "a", "b" })
            engine->tags[name] = [this](const CScriptBlock& block, bool) { ran += block.name.str() + " "; };
        se().channels[3].playState = 1;
        engine->seChannels["v"] = 3;
        bgm().channels[5].playState = 2;
        engine->bgmChannel = 5;
        frame(16);
    }
    // Casting to a reference throws std::bad_cast if the engine holds another kind of manager, so
    // a wrong setup fails loudly.
    CFakeSoundManager& se() { return dynamic_cast<CFakeSoundManager&>(*engine->se); }
    CFakeSoundManager& bgm() { return dynamic_cast<CFakeSoundManager&>(*engine->bgm); }
    // The argument is the tick count itself, not a step; within a test the values rise.
    void frame(uint32_t time) { engine->update(time); }
    void run(const CScriptBlock& block) { engine->executeTag(block, false); }
    // What ran since the last call.
    std::string took()
    {
        // The swap hands out the record and leaves ran empty, so a later check sees new runs
        // alone.
        std::string out;
        out.swap(ran);
        return out;
    }

    std::string ran;
};

TEST(SoundFinishTags, TheHandlerOfTheChannelRunsOnceWhenItsSoundEnds)
{
    struct Case {
        const char* why;
        std::vector<CScriptBlock> tags;
        bool music; // the music channel ends, else the effect channel
        const char* ran;
    };
    const Case cases[] = {
        { "an effect's end jumps to its label", { tag("setonsoundfinish", { { "id", "v" }, { "label", "done" } }) }, false, "a " },
        { "a second binding replaces the first",
          { tag("setonsoundfinish", { { "id", "v" }, { "label", "done" } }),
            tag("setonsoundfinish", { { "id", "v" }, { "label", "other" } }) },
          false, "b " },
        { "a removed binding runs nothing",
          { tag("setonsoundfinish", { { "id", "v" }, { "label", "done" } }), tag("delonsoundfinish", { { "id", "v" } }) },
          false, "" },
        { "an id without a channel binds nothing", { tag("setonsoundfinish", { { "id", "w" }, { "label", "done" } }) }, false, "" },
        { "without id the music that plays now is bound", { tag("setonsoundfinish", { { "label", "done" } }) }, true, "a " },
        { "the effect's binding is not the music's", { tag("setonsoundfinish", { { "id", "v" }, { "label", "done" } }) }, true, "" },
        { "removing the music's binding", { tag("setonsoundfinish", { { "label", "done" } }), tag("delonsoundfinish", {}) }, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CEnds f;
        for (const CScriptBlock& block : c.tags)
            f.run(block);
        // The music changes after the binding: the binding stays with the channel that played.
        f.bgm().channels[6].playState = 2;
        // Channel 6 is now the current music, yet the music cases end channel 5. A handler looked
        // up by the current channel would be missed here.
        f.engine->bgmChannel = 6;
        f.takeLog();
        (c.music ? f.bgm() : f.se()).ending = { c.music ? 5u : 3u };
        // In the first case ending holds 3, the channel of "v". This one update reports the end,
        // jumps to *done and runs [a], which gives "a " before the script stops again.
        f.frame(32);
        EXPECT_EQ(f.took(), c.ran);
        f.frame(48);
        f.frame(64);
        EXPECT_EQ(f.took(), "") << "one end, one run";
        EXPECT_EQ(f.takeLog().find("まだ使えません"), std::string::npos) << "the tags are built and report nothing";
    }
}

TEST(SoundFinishTags, ALabelAloneIsBoundToTheFileThatRan)
{
    CEnds f;
    f.write("other.vsc", "*done\n[b]\n[stop]\n");
    f.run(tag("setonsoundfinish", { { "id", "v" }, { "label", "done" } }));
    std::string other = "other.vsc";
    // other.vsc has a *done of its own, followed by [b]. A "b " in the result would mean that the
    // label was looked up in the running file, or that the script went on before the end was
    // handled.
    ASSERT_FALSE(f.engine->jump(other, ""));
    f.se().ending = { 3 };
    f.frame(32);
    EXPECT_EQ(f.took(), "a ") << "*done of main.vsc, where the tag ran, not of the file running now";
}

TEST(SoundFinishTags, AnEndOnAnotherThreadWaitsForTheScriptThreadsNextFrame)
{
    CEnds f;
    f.run(tag("setonsoundfinish", { { "id", "v" }, { "label", "done" } }));
    // The fake reports the end straight from this thread. Joining before the checks makes the
    // result certain: nothing may have run yet, however the threads were scheduled.
    std::thread frameThread([&] { f.se().end(3); });
    frameThread.join();
    EXPECT_EQ(f.took(), "");
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP) << "the script did not move on the other thread";
    f.frame(32);
    EXPECT_EQ(f.took(), "a ");

    // A click that the other thread's display saw is decided here too, against this frame's flags.
    CScriptBlock handler = tag("setonclick", { { "file", "main.vsc" }, { "label", "other" } });
    std::thread clickThread([&] { f.engine->onLayerEvent(CQuorvel::EVENT_CLICK, false, handler); });
    clickThread.join();
    EXPECT_EQ(f.took(), "");
    f.frame(48);
    EXPECT_EQ(f.took(), "b ");

    // Handlers that waited for a transition which ends on the other thread run here too.
    f.engine->setStatus(CQuorvel::STATUS_TRANSITION);
    // This click comes on the script's own thread during a transition, so it goes to
    // pendingHandlers at once and waits there for the transition to end.
    f.engine->onLayerEvent(CQuorvel::EVENT_CLICK, true, handler);
    ASSERT_EQ(f.engine->pendingHandlers.size(), 1u);
    std::thread transitionThread([&] { f.engine->onTransitionFinished(); });
    transitionThread.join();
    EXPECT_EQ(f.took(), "");
    // The status is already back at the stop after the transition, although the waiting handler
    // runs only in the next frame.
    EXPECT_EQ(f.engine->caret.status, CQuorvel::STATUS_STOP);
    f.frame(56);
    EXPECT_EQ(f.took(), "b ");

    // A reset drops what waited.
    std::thread lateThread([&] { f.engine->onLayerEvent(CQuorvel::EVENT_CLICK, true, handler); });
    lateThread.join();
    // reset returns false on success. The click queued just before it would have run *other, so an
    // empty record after the next frame proves that the queue was emptied.
    ASSERT_FALSE(f.engine->reset(true));
    f.frame(64);
    EXPECT_EQ(f.took(), "");
}

TEST(WaitTag, ATimedWaitOnASoundCountsFromItsStart)
{
    struct Case {
        const char* why;
        uint32_t start;    // the channel's start tick; 0: not playing
        const char* time;  // the wait's time
        uint32_t at;       // when the wait tag runs
        uint32_t deadline; // 0: no wait
    };
    // The deadline is the sound's start plus the wait's time: 1000 + 500 gives 1500, although the
    // tag runs at 1200. In the last case 0xFFFFFF00 + 256 wraps to 0, which stands for no
    // deadline, so 1 is expected instead.
    const Case cases[] = {
        { "500 ms after the start, not after the tag", 1000, "500", 1200, 1500 },
        { "a deadline already past ends the wait in the next frame", 1000, "100", 1200, 1100 },
        { "a sound that has not started gives nothing to count from", 0, "500", 1200, 0 },
        { "a deadline that lands on 0 of the wrapping tick count, which means none", 0xFFFFFF00u, "256", 0xFFFFFF10u, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CEngineFixture f;
        f.write("main.vsc", std::string("[wait se=v time=") + c.time + "]\n[a]\n[stop]\n");
        ASSERT_FALSE(f.boot());
        std::string ran;
        f.engine->tags["a"] = [&](const CScriptBlock&, bool) { ran += "a"; };
        auto& se = dynamic_cast<CFakeSoundManager&>(*f.engine->se);
        se.channels[3].playState = c.start ? 1 : 0;
        // The channel and its id are in place before the first update, since the wait tag reads
        // them there.
        se.channels[3].startTime = c.start;
        f.engine->seChannels["v"] = 3;
        f.engine->update(c.at);
        if (c.deadline == 0) {
            // Without a deadline the script passes the wait and reaches [a] in the same update.
            EXPECT_EQ(ran, "a");
            continue;
        }
        EXPECT_EQ(f.engine->caret.deadline, c.deadline);
        uint32_t release = c.at + 16;
        // The signed difference keeps the order right across the wrap: 1 - 0xFFFFFF10 is 241, so
        // that deadline still lies ahead. For 1100 seen from 1200 it is -100, and the wait may end
        // in the next update, at 1216.
        if (static_cast<int32_t>(c.deadline - c.at) > 0) {
            f.engine->update(c.deadline);
            EXPECT_EQ(ran, "") << "still waiting at the deadline";
            // The wait ends once the tick count is past the deadline, not on it: 1500 still waits
            // and 1501 goes on.
            release = c.deadline + 1;
        }
        f.engine->update(release);
        EXPECT_EQ(ran, "a");
    }
}

// A movie that ends in the step its layer's drawing makes, when asked to.
class CEndingVideo : public IVideoLayer {
public:
    // Ends the movie once per request. Both flags change before the callback runs, so the callback
    // finds the movie stopped, and an update made from inside it would not end the movie a second
    // time.
    bool update() override
    {
        if (!endNow)
            return false;
        endNow = false;
        playing = false;
        // The callback is called through a copy, so it may set or clear finished while it runs. An
        // empty one is skipped.
        if (auto callback = finished)
            callback();
        return false;
    }
    bool isPlaying() override { return playing; }
    void setFinishedCallback(std::function<void()> callback) override { finished = std::move(callback); }

    bool endNow = false;
    bool playing = true;
    std::function<void()> finished;
};

TEST(VideoFinishTags, TheLayersMovieRunsItsHandlerAtItsEnd)
{
    struct Case {
        const char* why;
        std::vector<CScriptBlock> tags;
        const char* ran;
    };
    const Case cases[] = {
        { "the end jumps to the label", { tag("setonvideofinish", { { "id", "mv" }, { "label", "done" } }) }, "a " },
        { "a second binding replaces the first",
          { tag("setonvideofinish", { { "id", "mv" }, { "label", "done" } }),
            tag("setonvideofinish", { { "id", "mv" }, { "label", "other" } }) },
          "b " },
        { "a removed binding runs nothing",
          { tag("setonvideofinish", { { "id", "mv" }, { "label", "done" } }), tag("delonvideofinish", { { "id", "mv" } }) },
          "" },
        { "a layer without a movie binds nothing", { tag("setonvideofinish", { { "id", "still" }, { "label", "done" } }) }, "" },
        { "nor does a missing layer", { tag("setonvideofinish", { { "id", "none" }, { "label", "done" } }) }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CDisplayStageFixture f;
        f.bootWith(std::string("[lyc id=still width=4 height=4 color=ffffff]\n") + SCRIPT);
        std::string ran;
        for (const char* name : { "a", "b" })
            f.engine->tags[name] = [&](const CScriptBlock& block, bool) { ran += block.name.str() + " "; };
        auto video = std::make_shared<CEndingVideo>();
        auto picture = f.renderer->createLayer();
        // The movie's layer is put into the tree directly instead of through a tag, so the test
        // keeps hold of the video and can end it when it wants. The flip follows before the first
        // frame that has to draw it.
        f.stage->root->setChild("mv", std::make_shared<CQuorvelLayer>(f.renderer, nullptr, picture, video));
        f.stage->flip();
        f.frame(16);
        for (const CScriptBlock& block : c.tags)
            f.engine->executeTag(block, false);
        // Set after the tags have run, so the binding is in place, or removed again, by the time
        // the movie ends.
        video->endNow = true;
        f.frame(32); // the drawing steps the movie, which ends
        // The end arises while the frame before is being drawn, so a second frame gives the
        // handler its turn before the check.
        f.frame(48);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(f.takeLog().find("まだ使えません"), std::string::npos);
    }
}

} // namespace
} // namespace quorvel

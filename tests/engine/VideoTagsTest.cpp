// The movie tag: layer movies on the real stage with a player factory standing in for the movie
// players, and the full-window movie through the stage seam.
#include "core/File.h"
#include "core/QuorvelVariables.h"
#include "display/QuorvelLayer.h"
#include "render/ISurface.h"
#include "render/IVideoLayer.h"
#include "render/IVideoLayerFactory.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// A movie of 40 x 20 pixels that plays until a test ends it.
class CFakeMovie : public IVideoLayer {
public:
    // Stepped by the stage while it draws. A test sets endNow and the end takes effect on the next
    // step, so the finish callback arrives from inside a frame, as the engine would get it from a
    // player.
    bool update() override
    {
        ++updates;
        // The check on playing keeps the end to a single event: endNow stays set, but later steps
        // no longer call the callback.
        if (endNow && playing) {
            // Cleared before the callback runs, so code called from there already sees the movie
            // as ended.
            playing = false;
            // Calling an empty std::function throws, and a movie may have no callback set.
            if (finished)
                finished();
        }
        return true;
    }
    bool isPlaying() override { return playing; }
    void setFinishedCallback(std::function<void()> callback) override { finished = std::move(callback); }

    int updates = 0;
    bool playing = true;
    bool endNow = false;
    std::function<void()> finished;
};

// Opens any file whose name does not end as one of failures' (".bad", not a movie; ".stuck", a movie
// that cannot be played; ".nomem" and ".nothread", one without memory or a thread for it), and notes
// what it was given.
class CFakeMovieFactory : public IVideoLayerFactory {
public:
    std::shared_ptr<IVideoLayer> open(const std::shared_ptr<ISurface>& surface, std::unique_ptr<CFile> file, bool loop,
        std::optional<int> delayMargin, EMovieFailure& failure) override
    {
        // Noted before the outcome is decided, so that refused files appear in the list as well.
        opened.push_back(file->getName());
        this->loop = loop;
        margin = delayMargin;
        // Reset on each call, so a cause left by an earlier attempt cannot make this one fail.
        failure = EMovieFailure::NONE;
        for (const auto& [ending, cause] : failures) {
            if (file->getName().ends_with(ending))
                failure = cause;
        }
        if (failure != EMovieFailure::NONE)
            return nullptr;
        // The surface gets its size only when the movie opens. The 40 x 20 given here is what the
        // anchor check of 20 and 10 rests on.
        surface->create(40, 20, ISurface::FORMAT_RGB32, 0);
        // The factory keeps a share of the movie, so a test can end it or count its steps while
        // the layer owns it too.
        movie = std::make_shared<CFakeMovie>();
        return movie;
    }
    const std::pair<const char*, EMovieFailure> failures[4] = {
        { ".bad", EMovieFailure::NOT_A_MOVIE },
        { ".stuck", EMovieFailure::CANNOT_PLAY },
        { ".nomem", EMovieFailure::NO_MEMORY },
        { ".nothread", EMovieFailure::NO_THREAD },
    };
    std::vector<std::string> opened;
    bool loop = false;
    std::optional<int> margin;
    std::shared_ptr<CFakeMovie> movie;
};

struct CMovies : CDisplayStageFixture {
    // Boots with the factory given to the engine as the program gives it.
    void bootMovies(const std::string& script)
    {
        write("main.vsc", script);
        // Starts from the fakes and replaces two services: the real stage of the display fixture
        // and the movie factory. Both must be in place before the engine is constructed from them.
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        services.videoLayers = factory;
        engine = std::make_unique<CQuorvel>(std::move(services));
        // A failed ASSERT returns from the current function only, which is why this helper returns
        // void; the calling test itself goes on.
        ASSERT_FALSE(engine->reset(false));
    }
    std::shared_ptr<CFakeMovieFactory> factory = std::make_shared<CFakeMovieFactory>();
};

TEST(VideoTags, ALayerMovieIsLookedForAsNamedThenAsMjaThenAsOgv)
{
    struct Case {
        std::vector<const char*> files;
        const char* opened; // "" when none was found
    };
    // Each row takes away the name that won in the row before, so the next one in the order has to
    // be found. The last has only an ending that is not tried.
    const Case cases[] = {
        { { "movie", "movie.mja", "movie.ogv" }, "movie" },
        { { "movie.mja", "movie.ogv" }, "movie.mja" },
        { { "movie.ogv" }, "movie.ogv" },
        { { "movie.mpg" }, "" },
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so the files of one do not remain for the next.
        CMovies f;
        for (const char* name : c.files)
            f.write(name, "frames");
        f.bootMovies("[video id=m file=movie]\n[stop]\n");
        f.frame(10);
        const std::string log = f.takeLog();
        if (*c.opened) {
            // Exactly one open: once a name is found, the remaining candidates are not tried.
            ASSERT_EQ(f.factory->opened.size(), 1u) << c.opened;
            EXPECT_EQ(f.factory->opened[0], c.opened);
            EXPECT_TRUE(f.layer("m")) << c.opened;
        } else {
            // The search itself fails, so the factory is never asked and no layer is made.
            EXPECT_TRUE(f.factory->opened.empty());
            EXPECT_NE(log.find("指定されたファイルは見つかりません。"), std::string::npos) << log;
            EXPECT_FALSE(f.layer("m"));
        }
    }
}

TEST(VideoTags, ALayerMoviePlaysInANewCentredLayerAndIsRecordedAlone)
{
    CMovies f;
    f.write("clip.ogv", "frames");
    f.write("broken.bad", "frames");
    f.write("held.stuck", "frames");
    f.write("large.nomem", "frames");
    f.write("crowded.nothread", "frames");
    // An ordinary layer stands under the id first, then four movies fail on it and the fifth
    // opens. The script thus has to go on after each failure. The file is given as clip and found
    // as clip.ogv, and the finish handler is set only once the movie is there.
    f.bootMovies("[lyc id=m width=4 height=4 color=ff0000]\n"
                 "[lyprop id=m left=3]\n"
                 "[video id=m file=broken.bad]\n"
                 "[video id=m file=held.stuck]\n"
                 "[video id=m file=large.nomem]\n"
                 "[video id=m file=crowded.nothread]\n"
                 "[video id=m file=clip loop=1 delaymargin=120]\n"
                 "[setonvideofinish id=m label=ended]\n"
                 "[flip]\n"
                 "[stop]\n"
                 "*ended\n[ended]\n[stop]\n");
    int ended = 0;
    // Registers a tag for the script's ended label to call, so the test can count how often the
    // handler runs.
    f.engine->tags["ended"] = [&](const CScriptBlock&, bool) { ++ended; };
    f.frame(10);
    const std::string log = f.takeLog();
    EXPECT_NE(log.find("[video file=\"broken.bad\" id=\"m\"] 指定されたファイルは非対応形式です。"), std::string::npos);
    // The newline is part of the pattern: for this failure no cause in brackets may follow the
    // message.
    EXPECT_NE(log.find("[video file=\"held.stuck\" id=\"m\"] 再生に失敗しました。\n"), std::string::npos) << log;
    // The cause, where the player can act on it.
    EXPECT_NE(
        log.find("[video file=\"large.nomem\" id=\"m\"] 再生に失敗しました。(not enough memory)\n"), std::string::npos)
        << log;
    EXPECT_NE(
        log.find("[video file=\"crowded.nothread\" id=\"m\"] 再生に失敗しました。(too many processes: no thread to "
                 "decode on)\n"),
        std::string::npos)
        << log;
    ASSERT_EQ(f.factory->opened,
        std::vector<std::string>({ "broken.bad", "held.stuck", "large.nomem", "crowded.nothread", "clip.ogv" }));
    EXPECT_TRUE(f.factory->loop);
    EXPECT_EQ(f.factory->margin, 120);

    auto layer = f.layer("m");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->getVideo(), f.factory->movie);
    // Half of 40 and, below, half of 20. Values from the earlier 4 x 4 layer would give 2, so the
    // anchor comes from the movie.
    EXPECT_FLOAT_EQ(layer->getBackLayer()->getAnchorX(), 20.0f);
    EXPECT_FLOAT_EQ(layer->getBackLayer()->getAnchorY(), 10.0f);
    const auto* recorded = f.history().find("m");
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), 1u) << "the movie replaces what built the layer before";
    EXPECT_EQ((*recorded)[0].name, "video");

    EXPECT_GT(f.factory->movie->updates, 0) << "the player is stepped as the stage draws";
    EXPECT_TRUE(f.stage->isLayerVideoPlaying("m"));
    // Two frames follow. The end is noticed while one is drawn, and the count must still be one
    // after both.
    f.factory->movie->endNow = true;
    f.frame(26);
    f.frame(42);
    EXPECT_FALSE(f.stage->isLayerVideoPlaying("m"));
    EXPECT_EQ(ended, 1) << "the finish handler runs once";
}

TEST(VideoTags, AFullWindowMovieWaitsThroughTheStage)
{
    struct Case {
        const char* why;
        CParamMap params;
        bool fails;
        int skipMode; // after the tag
        const char* opened; // as the stage was asked, "" for nothing
    };
    // The opened text is file, volume and mode. Without parameters the mode is 0 and skipping is
    // 1; the second case overrides both. The third expects -1, the value set before the tag runs,
    // so a failed movie leaves the skip mode alone.
    const Case cases[] = {
        { "opened at the movie volume; skipped by the advance key unless told", CParamMap({ { "file", "ムービー.mpg" } }), false,
          1, "ムービー.mpg 700 0" },
        { "mode and skip as given", CParamMap({ { "file", "a.mpg" }, { "mode", "2" }, { "skip", "0" } }), false, 0,
          "a.mpg 700 2" },
        { "a movie that cannot play is reported and the script goes on", CParamMap({ { "file", "a.mpg" } }), true, -1,
          "a.mpg 700 0" },
    };
    for (const Case& c : cases) {
        CEngineFixture f;
        f.write("main.vsc", "[stop]\n");
        ASSERT_FALSE(f.boot());
        f.vars().setInt("s.videovol", 700);
        f.fakes.stage->videoFails = c.fails;
        f.engine->videoSkipMode = -1;
        f.takeLog();
        f.engine->executeTag(CScriptBlock("video", c.params, 0), false);
        // The attempt is noted even when the stage is told to fail, so the arguments can be
        // checked in all three cases.
        ASSERT_EQ(f.fakes.stage->openedVideos.size(), 1u) << c.why;
        EXPECT_EQ(f.fakes.stage->openedVideos[0], c.opened) << c.why;
        EXPECT_EQ(f.engine->videoSkipMode, c.skipMode) << c.why;
        // The script waits in STATUS_VIDEO exactly when the movie opened. Waiting after a failure
        // would leave it held by a movie that never ends.
        EXPECT_EQ(f.engine->caret.status == CQuorvel::STATUS_VIDEO, !c.fails) << c.why;
        EXPECT_EQ(f.takeLog().find("再生に失敗しました。") != std::string::npos, c.fails) << c.why;
    }

    // A debug fast-forward opens no full-window movie.
    CEngineFixture f;
    f.write("main.vsc", "[stop]\n");
    ASSERT_FALSE(f.boot());
    // A target of 1 is enough to put the engine into fast-forward before the tag runs.
    f.engine->debugSkipTarget = 1;
    f.engine->executeTag(CScriptBlock("video", CParamMap({ { "file", "a.mpg" } }), 0), false);
    EXPECT_TRUE(f.fakes.stage->openedVideos.empty());
}

} // namespace
} // namespace quorvel

#include "display/QuorvelLayer.h"
#include "movie/LayerMovie.h"
#include "movie/Video.h"
#include "tests/movie/MovieClips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/StageFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The stage's movie questions answered by the real players on the real stage.
TEST(StageMovie, LayerMovieAndFullWindowMovieOnTheRealStage)
{
    CFakeClock clock;
    clock.now = 3000;
    CScopedClock scoped(clock);
    CStageFixture fixture(160, 90);
    CStage& stage = *fixture.stage;

    auto surface = stage.renderer->createSurface();
    const std::string mja = buildMja(10, false, { { solidJpeg(8, 8, 255, 0, 0), "" }, { solidJpeg(8, 8, 0, 0, 255), "" } });
    auto movie = openLayerMovie(surface, memoryFile(mja), false);
    ASSERT_NE(movie, nullptr);
    auto layer = stage.renderer->createLayer();
    layer->setSurface(surface);
    stage.root->setChild("mv", std::make_shared<CQuorvelLayer>(stage.renderer, nullptr, layer, movie));
    stage.flip(); // the new node is on the back page until then
    EXPECT_TRUE(stage.isLayerVideoPlaying("mv"));
    EXPECT_FALSE(stage.isLayerVideoPlaying("other"));
    // Drawing steps the movie: the clock starts, then the last frame ends it.
    for (int frame = 0; frame < 3; ++frame) {
        stage.draw();
        clock.now += 200;
    }
    EXPECT_FALSE(stage.isLayerVideoPlaying("mv"));

    CTempFolder folder;
    const auto clip = folder.path() / "clip.avi";
    ASSERT_TRUE(makeClip(clip, "-f lavfi -i color=c=white:size=40x30:rate=10:duration=1 -c:v mjpeg"));
    EXPECT_FALSE(stage.isVideoOpen());
    ASSERT_FALSE(stage.video->open(clip.string(), 1000, 0));
    EXPECT_TRUE(stage.isVideoOpen());
    EXPECT_TRUE(stage.draw());
    stage.closeVideo();
    stage.closeVideo();
    EXPECT_FALSE(stage.isVideoOpen());
}

} // namespace
} // namespace quorvel

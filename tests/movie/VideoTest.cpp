#include "movie/Video.h"
#include "platform/SoundMixer.h"
#include "render/ISurface.h"
#include "tests/movie/MovieClips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorvel {
namespace {

TEST(Video, VolumeCurveInHundredthsOfDecibel)
{
    const std::pair<int, int> cases[] = { { 1500, 0 }, { 1000, 0 }, { 500, -602 }, { 100, -2000 }, { 10, -4000 },
                                          { 1, -6000 }, { 0, -10000 }, { -5, -10000 } };
    for (const auto& [volume, expected] : cases)
        EXPECT_EQ(CVideo::volumeToHundredthsOfDecibel(volume), expected) << volume;
}

TEST(Video, PictureIsLetterboxedIntoTheClientArea)
{
    const TRect<int> pillar = CVideo::fitPicture(640, 480, 1280, 720); // 4:3 in 16:9: bars left and right
    EXPECT_EQ(pillar.left, 160);
    EXPECT_EQ(pillar.top, 0);
    EXPECT_EQ(pillar.width, 960);
    EXPECT_EQ(pillar.height, 720);
    const TRect<int> letter = CVideo::fitPicture(1280, 720, 800, 600); // 16:9 in 4:3: bars above and below
    EXPECT_EQ(letter.left, 0);
    EXPECT_EQ(letter.top, 75);
    EXPECT_EQ(letter.width, 800);
    EXPECT_EQ(letter.height, 450);
}

TEST(Video, OnlyPlainFilesOfMovieContainersOpen)
{
    CTempFolder folder;
    const auto clip = folder.path() / "clip.mp4";
    ASSERT_TRUE(makeClip(clip, "-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 -c:v mpeg4"));
    const auto picture = folder.path() / "still.png";
    ASSERT_TRUE(makeClip(picture, "-f lavfi -i testsrc=size=32x24:rate=1 -frames:v 1"));
    folder.write("list.txt", "file 'clip.mp4'\n");
    const std::string names[] = {
        "concat:" + clip.string(), "pipe:0", "fd:0", "http://127.0.0.1:1/x.mp4", "file:" + clip.string(),
        folder.path().string(),                           // a folder
        (folder.path() / "missing.mp4").string(),         // nothing there
        picture.string(),                                 // a picture, not a movie container
        (folder.path() / "list.txt").string(),            // a concat list is no container either
    };
    CVideo video;
    for (const std::string& name : names) {
        EXPECT_TRUE(video.open(name, 1000, 0)) << name;
        EXPECT_FALSE(video.isOpen()) << name;
    }
    EXPECT_FALSE(video.open(clip.string(), 1000, 0));
    EXPECT_TRUE(video.isOpen());
}

TEST(Video, SoundTrackPlaysIntoTheMixerAtTheVideoVolume)
{
    CTempFolder folder;
    const auto silent = folder.path() / "silent.avi";
    ASSERT_TRUE(makeClip(silent, "-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 -c:v mjpeg"));
    const auto loud = folder.path() / "loud.avi";
    ASSERT_TRUE(makeClip(loud, "-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 -f lavfi "
                               "-i sine=frequency=440:duration=0.3 -c:v mjpeg -c:a pcm_s16le"));
    auto mixer = CSoundMixer::openManual();
    CVideo video;
    ASSERT_FALSE(video.open(silent.string(), 500, 1));
    EXPECT_FALSE(video.hasAudioSink());
    ASSERT_FALSE(video.open(loud.string(), 500, 2));
    EXPECT_TRUE(video.hasAudioSink());
    EXPECT_EQ(video.getSoundVolume(), -602);
    video.close();
    video.close();
    EXPECT_FALSE(video.hasAudioSink());
    CSoundMixer::shutdown();
}

// Runs under ThreadSanitizer too: the decode thread fills the queue while the window thread draws.
TEST(VideoThreads, PlaysEveryFrameLetterboxedAndEndsByItself)
{
    CTempFolder folder;
    const auto clip = folder.path() / "four3.mp4";
    // 40 x 30 is 4:3; a 160 x 90 screen is 16:9, so the picture is 120 wide at left 20.
    ASSERT_TRUE(makeClip(clip, "-f lavfi -i color=c=white:size=40x30:rate=10:duration=1 -c:v mpeg4 -q:v 2"));
    CFakeClock clock;
    clock.now = 7000;
    CScopedClock scoped(clock);
    auto renderer = std::make_shared<CFakeRenderer>(160, 90);
    CVideo video;
    ASSERT_FALSE(video.open(clip.string(), 1000, 0));
    int draws = 0;
    bool looked = false;
    // A bound on a decoder that never ends the movie, however slowly a loaded machine lets it run.
    while (video.isOpen() && draws < 20000) {
        video.draw(*renderer);
        // The fake time moves only once a frame has been shown, and each step leaves the decoder a
        // moment of real time, so frames are passed over only when the decoder really fell behind.
        if (video.getShownFrames() > 0)
            clock.now += 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++draws;
        if (!looked && video.getShownFrames() > 0) {
            looked = true;
            EXPECT_EQ(renderer->screen->getPixel({ 10, 45 }) & 0xFFFFFF, 0u);     // bar
            EXPECT_EQ(renderer->screen->getPixel({ 150, 45 }) & 0xFFFFFF, 0u);    // bar
            EXPECT_GT(renderer->screen->getPixel({ 80, 45 }) & 0xFF, 0xF0u);      // picture
            EXPECT_GT(renderer->screen->getPixel({ 22, 2 }) & 0xFF, 0xF0u);
        }
    }
    EXPECT_TRUE(looked);
    EXPECT_FALSE(video.isOpen());
    EXPECT_EQ(video.getShownFrames() + video.getDroppedFrames(), 10);
    video.close();
}

// Draws with the clock standing still until the movie has shown count frames, giving the decode
// thread real time to catch up (a minute at most); false when it never does.
bool drawUntilShown(CVideo& video, IGraphicsRenderer& renderer, int count)
{
    for (int polls = 0; polls < 60000; ++polls) {
        video.draw(renderer);
        if (video.getShownFrames() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The clock starts with the first picture on screen, at that picture's own time: a window thread
// slow to make the surface for it loses no frame, and a stream whose stamps begin late (MPEG-TS
// starts at 1.4 s) does not hold its first picture back.
TEST(VideoThreads, ClockStartsWithTheFirstPictureShown)
{
    CTempFolder folder;
    for (const char* name : { "from-zero.mp4", "from-later.ts" }) {
        SCOPED_TRACE(name);
        const auto clip = folder.path() / name;
        ASSERT_TRUE(makeClip(clip, "-f lavfi -i color=c=white:size=40x30:rate=10:duration=1 -c:v mpeg4 -q:v 2"));
        CFakeClock clock;
        clock.now = 5000;
        CScopedClock scoped(clock);
        auto renderer = std::make_shared<CFakeRenderer>(160, 90);
        renderer->onSurfaceMade = [&clock] { clock.now += 250; };
        CVideo video;
        ASSERT_FALSE(video.open(clip.string(), 1000, 0));
        // The loop draws on time: every frame of 100 ms gets draws while it is due.
        for (int frame = 1; frame <= 10; ++frame) {
            ASSERT_TRUE(drawUntilShown(video, *renderer, frame))
                << "frame " << frame << ", passed over " << video.getDroppedFrames();
            EXPECT_EQ(video.getShownFrames(), frame);
            clock.now += 100;
        }
        // The last picture has had its time; the decode thread only has to see the end of the file.
        for (int polls = 0; polls < 60000 && video.isOpen(); ++polls) {
            video.draw(*renderer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(video.isOpen());
        EXPECT_EQ(video.getShownFrames(), 10);
        EXPECT_EQ(video.getDroppedFrames(), 0);
    }
}

} // namespace
} // namespace quorvel

/*
 * Plays small generated MJA movies on a fake clock and checks which frame shows, when the end is
 * reported and how cut files, odd rates and unusable alpha pictures are handled. The file bytes
 * are built in memory and opened through Player, which joins the clock, the surface and the movie
 * and counts the endings. Where timing matters, the first update starts the movie's clock, and
 * each later step moves the fake time and then calls update. The picture is judged by the pixel at
 * (4, 4).
 */
#include "movie/LayerMovie.h"
#include "movie/Mja.h"
#include "render/Surface.h"
#include "tests/movie/MovieClips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MemoryFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvel {
namespace {

// Four 8 x 8 frames: red, green, blue, white.
std::vector<MjaFrame> fourFrames(bool alpha)
{
    const uint8_t colours[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
    std::vector<MjaFrame> frames;
    // The alpha levels are 10, 70, 130 and 190, far enough apart to tell the frames from each
    // other after JPEG loss.
    for (int i = 0; i < 4; ++i)
        frames.push_back({ solidJpeg(8, 8, colours[i][0], colours[i][1], colours[i][2]),
                           alpha ? greyJpeg(8, 8, static_cast<uint8_t>(60 * i + 10)) : "" });
    return frames;
}

// Member order matters: clock must exist before scoped takes it, and destruction runs backwards,
// so the movie goes while the fake clock is still there.
struct Player {
    CFakeClock clock;
    CScopedClock scoped { clock };
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
    CMja mja;
    int endings = 0;

    // Returns true on failure, as the movie's own open does. The callback holds this, so a Player
    // must stay where it was constructed.
    bool open(const std::string& bytes, bool loop)
    {
        mja.setFinishedCallback([this] { ++endings; });
        return mja.open(surface, memoryFile(bytes), loop);
    }
    // The shown colour as 0xRRGGBB, rounded to the nearest of the four.
    unsigned colour() { return surface->getPixel({ 4, 4 }) & 0xFFFFFF; }
};

TEST(Mja, TheClockChoosesTheFrameAndTheEndComesOnce)
{
    Player player;
    player.clock.now = 1000;
    ASSERT_FALSE(player.open(buildMja(10, false, fourFrames(false)), false));
    EXPECT_EQ(player.surface->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_FLOAT_EQ(player.mja.getFrameDuration(), 100.0f);
    EXPECT_EQ(player.mja.getShownFrame(), 0u);
    EXPECT_TRUE(player.mja.update()) << "starts the clock; the picture holds frame 0, not reported yet";
    // At 100 ms a frame, 250 ms falls in frame 2, so frame 1 is passed over without being shown.
    player.clock.now += 250;
    EXPECT_TRUE(player.mja.update());
    EXPECT_EQ(player.mja.getShownFrame(), 2u);
    EXPECT_GT(player.surface->getPixel({ 4, 4 }) & 0xFF, 0xF0u); // blue
    // Blackens the tested pixel, 4 bytes each and the fifth in its row. At 266 ms frame 2 is still
    // due, so the black survives unless the frame is decoded again.
    std::memset(player.surface->getRow(4) + 4 * 4, 0, 4);
    player.clock.now += 16;
    EXPECT_FALSE(player.mja.update()) << "still frame 2: nothing new";
    EXPECT_EQ(player.surface->getPixel({ 4, 4 }) & 0xFFFFFF, 0u) << "the frame shown is not decoded again";
    player.clock.now += 34; // 300 ms: the last frame
    EXPECT_TRUE(player.mja.update());
    EXPECT_EQ(player.mja.getShownFrame(), 3u);
    EXPECT_FALSE(player.mja.isPlaying());
    player.clock.now += 500;
    EXPECT_FALSE(player.mja.update());
    EXPECT_EQ(player.endings, 1);
}

TEST(Mja, ALoopingMovieShowsTheLastFrameAtTheWrapThenStartsAgain)
{
    Player player;
    player.clock.now = 1000;
    ASSERT_FALSE(player.open(buildMja(10, false, fourFrames(false)), true));
    player.mja.update();
    player.clock.now += 320;
    player.mja.update();
    EXPECT_EQ(player.mja.getShownFrame(), 3u);
    EXPECT_TRUE(player.mja.isPlaying());
    // Frame 1 rules out a plain 400 ms cycle, in which 440 ms would be 40 ms into the second round
    // and show frame 0.
    player.clock.now += 120;
    player.mja.update();
    EXPECT_EQ(player.mja.getShownFrame(), 1u);
    EXPECT_EQ(player.endings, 0);
}

TEST(Mja, AlphaFramesGiveTheSurfaceItsAlpha)
{
    Player player;
    player.clock.now = 1000;
    ASSERT_FALSE(player.open(buildMja(10, true, fourFrames(true)), false));
    EXPECT_EQ(player.surface->getFormat(), ISurface::FORMAT_ARGB32);
    // No update has run yet, so the 10 of frame 0 shows that opening already decodes the first
    // picture.
    EXPECT_NEAR(int(player.surface->getPixel({ 4, 4 }) >> 24), 10, 2);
    player.mja.update();
    player.clock.now += 100;
    player.mja.update();
    EXPECT_NEAR(int(player.surface->getPixel({ 4, 4 }) >> 24), 70, 2);
}

TEST(Mja, SizesAreCheckedAgainstTheFile)
{
    const std::string whole = buildMja(10, true, fourFrames(true));
    const std::string oneFrame = buildMja(10, true, { fourFrames(true)[0] });
    std::string hugeSize = buildMja(10, false, { { solidJpeg(8, 8, 1, 2, 3), "" } });
    // The bytes read little-endian as 0xFFFFFFF0, a size that would wrap round if added to the
    // file position in 32 bits.
    hugeSize += std::string("\xF0\xFF\xFF\xFF", 4) + "tail";
    struct Case {
        const char* what;
        std::string bytes;
        bool fails;
        size_t frames;
    };
    // A file with at least one whole frame opens and keeps the frames before the damage; with none
    // it fails. Cutting 5 bytes from the end damages only the fourth frame's alpha, which leaves
    // three. The short header needs its explicit length because the text contains a zero byte.
    const Case cases[] = {
        { "last frame cut", whole.substr(0, whole.size() - 5), false, 3 },
        { "last alpha size cut", oneFrame + whole.substr(oneFrame.size(), 6), false, 1 },
        { "a size past the end", hugeSize, false, 1 },
        { "header only", buildMja(10, false, {}), true, 0 },
        { "short header", std::string("MJA\x00\x0A", 5), true, 0 },
        { "wrong magic", "MJB" + whole.substr(3), true, 0 },
        { "empty", "", true, 0 },
    };
    for (const Case& c : cases) {
        Player player;
        EXPECT_EQ(player.open(c.bytes, false), c.fails) << c.what;
        EXPECT_EQ(player.mja.getFrames().size(), c.frames) << c.what;
        EXPECT_EQ(player.mja.isPlaying(), !c.fails) << c.what;
    }
}

TEST(Mja, OddFrameRates)
{
    // A negative rate: the first clocked update ends it.
    Player player;
    player.clock.now = 1000;
    ASSERT_FALSE(player.open(buildMja(-5, false, fourFrames(false)), false));
    player.mja.update();
    player.clock.now += 100000;
    player.mja.update();
    EXPECT_EQ(player.mja.getShownFrame(), 3u);
    EXPECT_FALSE(player.mja.isPlaying());
    EXPECT_EQ(player.endings, 1);

    // 0 frames a second would show frame 0 for ever: refused, by the Theora player too, so no movie
    // plays and a wait for it ends.
    Player still;
    EXPECT_TRUE(still.open(buildMja(0, false, fourFrames(false)), false));
    EXPECT_FALSE(still.mja.isPlaying());
    EXPECT_EQ(openLayerMovie(still.surface, memoryFile(buildMja(0, false, fourFrames(false))), false), nullptr);
}

// An alpha picture that cannot serve the frame (three components, another size) is ignored: the
// colour picture shows, opaque, instead of a transparent frame.
TEST(Mja, UnusableAlphaPicturesShowTheColourPicture)
{
    // Both pictures are dark, so using either as alpha would make the frame nearly transparent;
    // 0xFF can come only from ignoring them. The second is 16 wide, and the surface must still be
    // 8.
    for (const std::string& alpha : { solidJpeg(8, 8, 10, 20, 30), greyJpeg(16, 8, 10) }) {
        Player player;
        ASSERT_FALSE(player.open(buildMja(10, true, { { solidJpeg(8, 8, 255, 0, 0), alpha } }), false));
        EXPECT_EQ(player.surface->getWidth(), 8);
        const uint32_t pixel = player.surface->getPixel({ 4, 4 });
        EXPECT_EQ(pixel >> 24, 0xFFu);
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), 255, 6);
        EXPECT_NEAR(int(pixel & 0xFF), 0, 6);
    }
}

} // namespace
} // namespace quorvel

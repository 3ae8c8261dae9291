#include "movie/Theora.h"
#include "movie/LayerMovie.h"
#include "movie/Mja.h"
#include "movie/Video.h"
#include "render/Surface.h"
#include "tests/movie/MovieClips.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadlessChild.h"

#include "core/File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <string>
#include <utility>

namespace quorvel {
namespace {

std::shared_ptr<CFile> openFile(const std::filesystem::path& path)
{
    auto file = std::make_shared<CFile>();
    if (file->open(path.string().c_str()))
        return nullptr;
    return file;
}

// A clip of n frames at rate, size w x h, in the pixel format given, from ffmpeg's test pattern.
std::filesystem::path theoraClip(const CTempFolder& folder, const std::string& name, const std::string& rate,
    int frames, const std::string& size = "48x32", const std::string& pixelFormat = "yuv420p",
    const std::string& source = "testsrc")
{
    const std::filesystem::path path = folder.path() / name;
    const std::string arguments = "-f lavfi -i " + source + (source.find('=') == std::string::npos ? "=" : ":") + "size=" + size + ":rate=" + rate + " -frames:v "
        + std::to_string(frames) + " -pix_fmt " + pixelFormat + " -c:v libtheora -q:v 8";
    EXPECT_TRUE(makeClip(path, arguments)) << arguments;
    return path;
}

struct Player {
    CFakeClock clock;
    CScopedClock scoped { clock };
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
    CTheora theora;
    int endings = 0;

    bool open(const std::filesystem::path& path, bool loop)
    {
        theora.setFinishedCallback([this] { ++endings; });
        auto file = openFile(path);
        return !file || theora.open(surface, file, loop);
    }
};

TEST(Theora, EachPixelFormatConvertsAsTheReferenceDecoderSeesIt)
{
    CTempFolder folder;
    // 50 x 30 is no whole number of 16-pixel blocks: the surface has the picture size, not the coded one.
    for (const char* format : { "yuv420p", "yuv422p", "yuv444p" }) {
        const auto path = theoraClip(folder, std::string(format) + ".ogv", "10", 2, "50x30", format);
        int width = 0, height = 0;
        const std::vector<uint8_t> reference = referenceFirstFrame(path, width, height);
        ASSERT_EQ(reference.size(), size_t(50 * 30 * 3)) << format;
        Player player;
        ASSERT_FALSE(player.open(path, false)) << format;
        EXPECT_TRUE(player.theora.update()) << "the first frame is converted";
        ASSERT_EQ(player.surface->getWidth(), 50);
        ASSERT_EQ(player.surface->getHeight(), 30);
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* pixel = player.surface->getRow(y) + 4 * x;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(pixel[c]) - int(reference[size_t((y * width + x) * 3 + c)])));
                EXPECT_EQ(pixel[3], 255);
            }
        }
        // The integer tables round once more than the textbook formula.
        EXPECT_LE(worst, 1) << format;
    }
}

TEST(Theora, UpdatesBeforeTheNextFrameIsDueReportNothingNew)
{
    CTempFolder folder;
    Player player;
    player.clock.now = 1000;
    ASSERT_FALSE(player.open(theoraClip(folder, "still.ogv", "10", 5), false));
    EXPECT_TRUE(player.theora.update()) << "frame 0";
    player.theora.update(); // converts frame 1, asked for as the clock started
    for (int i = 0; i < 3; ++i) {
        player.clock.now += 10;
        EXPECT_FALSE(player.theora.update()) << "frame 2 is due at 200 ms";
    }
    bool converted = false;
    for (int i = 0; i < 3 && !converted; ++i) {
        player.clock.now += 100;
        converted = player.theora.update();
    }
    EXPECT_TRUE(converted) << "frame 2 came";
}

TEST(Theora, FrameDurationAndSkipLimitFollowTheRate)
{
    CTempFolder folder;
    struct Case {
        const char* rate;
        float duration;
        int skipLimit;
    };
    for (const Case& c : { Case { "30", 33.333f, 30 }, Case { "30000/1001", 33.367f, 30 }, Case { "25", 40.0f, 25 } }) {
        Player player;
        ASSERT_FALSE(player.open(theoraClip(folder, "rate.ogv", c.rate, 2), false));
        EXPECT_NEAR(player.theora.getFrameDuration(), c.duration, 0.001f) << c.rate;
        EXPECT_EQ(player.theora.getSkipLimit(), c.skipLimit) << c.rate;
    }
}

TEST(Theora, PlaysToTheEndOnceAndLoopsWhenAsked)
{
    CTempFolder folder;
    const auto path = theoraClip(folder, "ten.ogv", "10", 10);
    for (bool loop : { false, true }) {
        Player player;
        player.clock.now = 5000;
        ASSERT_FALSE(player.open(path, loop));
        EXPECT_TRUE(player.theora.isPlaying());
        int updates = 0;
        while (player.endings == 0 && updates < 40) {
            player.theora.update();
            player.clock.now += 100;
            ++updates;
        }
        if (loop) {
            EXPECT_TRUE(player.theora.isPlaying());
            EXPECT_GE(player.theora.getDecodedFrame(), 30);
            EXPECT_EQ(player.endings, 0);
        } else {
            EXPECT_FALSE(player.theora.isPlaying());
            EXPECT_EQ(updates, 11); // ten frames, then the update that finds the end and calls back
            for (int i = 0; i < 5; ++i)
                player.theora.update();
            EXPECT_EQ(player.endings, 1);
        }
    }
}

TEST(Theora, LatenessBeyondTheMarginSkipsFrames)
{
    CTempFolder folder;
    const auto path = theoraClip(folder, "skip.ogv", "25", 50);
    struct Case {
        int margin;
        int requestedAfter;
    };
    // 160 ms after the start (4 frames of 40 ms due, frame 1 asked for): 3 frames late is 120 ms.
    for (const Case& c : { Case { -1, 2 }, Case { 100, 5 }, Case { 200, 2 } }) {
        Player player;
        player.clock.now = 1000;
        player.theora.setDelayMargin(c.margin);
        ASSERT_FALSE(player.open(path, false));
        player.theora.update(); // starts the clock and asks for frame 1
        EXPECT_EQ(player.theora.getRequestedFrame(), 1);
        player.clock.now += 160;
        player.theora.update();
        EXPECT_EQ(player.theora.getRequestedFrame(), c.requestedAfter) << "margin " << c.margin;
    }
}

TEST(Theora, MaskNameKeepsTheExtension)
{
    EXPECT_EQ(CTheora::maskName("movie.ogv"), "movie_m.ogv");
    EXPECT_EQ(CTheora::maskName("dir.x\\movie"), "dir_m.x\\movie");
    EXPECT_EQ(CTheora::maskName("movie"), "movie_m.");
}

TEST(Theora, MaskGivesAlphaAndASmallerMaskIsRefused)
{
    CTempFolder folder;
    const auto path = theoraClip(folder, "masked.ogv", "10", 5);
    // A flat mid-grey mask: its luma is the alpha.
    const auto maskPath = theoraClip(folder, "masked_m.ogv", "10", 5, "48x32", "yuv420p", "color=c=0x808080");
    {
        Player player;
        ASSERT_FALSE(player.open(path, false));
        ASSERT_TRUE(player.theora.hasMask());
        player.theora.update();
        const unsigned alpha = player.surface->getPixel({ 20, 20 }) >> 24;
        EXPECT_NEAR(int(alpha), 128, 3);
    }
    std::filesystem::remove(maskPath);
    theoraClip(folder, "masked_m.ogv", "10", 5, "32x32", "yuv420p", "color=c=0x808080");
    Player player;
    ASSERT_FALSE(player.open(path, false));
    EXPECT_FALSE(player.theora.hasMask());
    player.theora.update();
    EXPECT_EQ(player.surface->getPixel({ 20, 20 }) >> 24, 255u);
}

TEST(Theora, BrokenStreamsFailTheOpenOrEndInsteadOfHanging)
{
    CTempFolder folder;
    const auto path = theoraClip(folder, "good.ogv", "10", 3);
    // No decodable frame in a looping movie: the window thread's update must come back.
    folder.write("headers.ogv", headerPagesOnly(path));
    Player looping;
    ASSERT_FALSE(looping.open(folder.path() / "headers.ogv", true));
    looping.theora.update();
    EXPECT_FALSE(looping.theora.isPlaying());
    EXPECT_EQ(looping.endings, 1);

    folder.write("rate0.ogv", withFrameRateNumerator(path, 0));
    folder.write("junk.ogv", std::string(10000, 'x'));
    folder.write("short.ogv", readFile(path).substr(0, 60));
    for (const char* name : { "rate0.ogv", "junk.ogv", "short.ogv" }) {
        Player player;
        EXPECT_TRUE(player.open(folder.path() / name, false)) << name;
        EXPECT_FALSE(player.theora.isPlaying()) << name;
    }
}

// A header may declare a coded frame far beyond its picture: the decoder would allocate its planes
// by the frame (16000 x 16000 took over a gigabyte and seconds before the first picture).
TEST(Theora, ACodedFrameLargerThanThePaddedPictureIsRefused)
{
    CTempFolder folder;
    const auto path = theoraClip(folder, "small.ogv", "10", 2); // 48 x 32: 3 x 2 macroblocks
    const struct {
        const char* why;
        uint16_t width, height;
        bool refused;
    } cases[] = {
        { "the frame the encoder wrote", 3, 2, false },
        { "as wide as an offset of 255 and the padding allow", 19, 2, false },
        { "one macroblock wider", 20, 2, true },
        { "taller than an offset of 255 and the padding allow", 3, 19, true },
        { "16000 x 16000", 1000, 1000, true },
        { "65535 x 65535 macroblocks", 65535, 65535, true },
    };
    const long peakBefore = test::peakResidentMegabytes();
    for (const auto& c : cases) {
        folder.write("edited.ogv", withFrameMacroblocks(path, c.width, c.height));
        Player player;
        EXPECT_EQ(player.open(folder.path() / "edited.ogv", false), c.refused) << c.why;
        EXPECT_EQ(player.theora.isPlaying(), !c.refused) << c.why;
    }
    EXPECT_LT(test::peakResidentMegabytes() - peakBefore, 100) << "refused before the decoder allocates";
}

TEST(Theora, AMovieWithASoundTrackPlaysItsPicture)
{
    CTempFolder folder;
    const auto path = folder.path() / "sound.ogv";
    // The sound stream's pages come in between the picture's.
    ASSERT_TRUE(makeClip(path, "-f lavfi -i sine=frequency=440:duration=1 -f lavfi -i testsrc=size=32x32:rate=10:duration=0.5 "
                               "-map 0:a -map 1:v -c:a libvorbis -c:v libtheora"));
    Player player;
    ASSERT_FALSE(player.open(path, false));
    player.theora.update();
    EXPECT_EQ(player.surface->getWidth(), 32);
}

TEST(LayerMovie, OpensMjaFirstThenTheoraFromTheStart)
{
    CTempFolder folder;
    const auto ogv = theoraClip(folder, "clip.ogv", "10", 2);
    folder.write("clip.mja", buildMja(10, false, { { solidJpeg(8, 8, 255, 0, 0), "" } }));
    folder.write("junk.bin", "MJA?");
    auto surface = std::make_shared<CSurface>();
    auto file = openFile(ogv);
    file->seek(100, SEEK_SET);
    const auto theora = openLayerMovie(surface, file, false);
    EXPECT_NE(dynamic_cast<CTheora*>(theora.get()), nullptr);
    const auto mja = openLayerMovie(surface, openFile(folder.path() / "clip.mja"), false);
    EXPECT_NE(dynamic_cast<CMja*>(mja.get()), nullptr);
    EMovieFailure failure = EMovieFailure::NONE;
    EXPECT_EQ(openLayerMovie(surface, openFile(folder.path() / "junk.bin"), false, &failure), nullptr);
    EXPECT_EQ(failure, EMovieFailure::NOT_A_MOVIE);
}

// Under a process-count limit no decoder thread can start: each kind of movie fails to open, told as
// a movie without a thread rather than a file that is none, and nothing is left playing.
TEST(MovieWithoutThreads, NoMovieOpens)
{
    CTempFolder folder;
    const auto plain = theoraClip(folder, "plain.ogv", "10", 3);
    const auto masked = theoraClip(folder, "masked.ogv", "10", 3);
    theoraClip(folder, "masked_m.ogv", "10", 3, "48x32", "yuv420p", "color=c=0x808080");
    // Raw pictures: a decoder that starts no threads of its own, so the player's thread is the one missing.
    const auto raw = folder.path() / "raw.avi";
    ASSERT_TRUE(makeClip(raw, "-f lavfi -i testsrc=size=32x24:rate=10:duration=0.3 -c:v rawvideo -pix_fmt bgr24"));
    const auto openInLayer = [](const std::filesystem::path& path) -> std::string {
        EMovieFailure failure = EMovieFailure::NONE;
        if (openLayerMovie(std::make_shared<CSurface>(), openFile(path), false, &failure))
            return "it plays";
        return failure == EMovieFailure::NO_THREAD ? "" : "told otherwise than as no thread";
    };
    const struct {
        const char* why;
        std::function<std::string()> open;
    } cases[] = {
        { "a layer movie", [&] { return openInLayer(plain); } },
        { "a layer movie with a mask", [&] { return openInLayer(masked); } },
        { "a movie over the window",
            [&]() -> std::string {
                CVideo video;
                EMovieFailure failure = EMovieFailure::NONE;
                if (!video.open(raw.string(), 1000, 0, &failure) || video.isOpen())
                    return "it plays";
                return failure == EMovieFailure::NO_THREAD ? "" : "told otherwise than as no thread";
            } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::failureWithoutThreads(c.open), "") << c.why;
}

// A movie whose pictures find no memory is told as such, not as a file that is no movie, and the
// program goes on: in a child whose address space may grow by 2 MB, short of the 4.9 MB of one picture.
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(LayerMovie, AMovieWithoutMemoryForItsPicturesCannotBePlayed)
{
    CTempFolder folder;
    const auto large = theoraClip(folder, "large.ogv", "10", 1, "1280x960");
    auto file = openFile(large);
    ASSERT_TRUE(file);
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(2) << 20, [&] {
        EMovieFailure failure = EMovieFailure::NONE;
        if (openLayerMovie(std::make_shared<CSurface>(), file, false, &failure))
            return 1;
        return failure == EMovieFailure::NO_MEMORY ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: it plays; 2: told otherwise than as no memory; 98: the shortage was thrown out";
}
#endif

// A decoder thread refused for want of room for its stack (`ulimit -v`, with no process-count limit)
// is memory that ran short, not too many processes: in a child whose address space may grow by half
// a thread's stack, room enough for a small movie's pictures but not for its thread.
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(LayerMovie, AThreadWithoutRoomForItsStackIsToldAsMemory)
{
    CTempFolder folder;
    const auto plain = theoraClip(folder, "plain.ogv", "10", 3);
    const auto masked = theoraClip(folder, "masked.ogv", "10", 3);
    theoraClip(folder, "masked_m.ogv", "10", 3, "48x32", "yuv420p", "color=c=0x808080");
    std::size_t stack = std::size_t(8) << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    const auto openInLayer = [&](const std::filesystem::path& path) {
        auto file = openFile(path);
        if (!file)
            return 3;
        test::takeKeptThreadStacks();
        EMovieFailure failure = EMovieFailure::NONE;
        if (openLayerMovie(std::make_shared<CSurface>(), file, false, &failure))
            return 1;
        return failure == EMovieFailure::NO_MEMORY ? 0 : 2;
    };
    for (const auto& [why, path] : { std::pair { "a layer movie", plain }, std::pair { "a layer movie with a mask", masked } })
        EXPECT_EQ(test::exitStatusWithAddressSpaceMargin(stack / 2, [&] { return openInLayer(path); }), 0)
            << why << " (1: it plays; 2: told otherwise than as no memory; 3: no file)";
}
#endif

// Runs under ThreadSanitizer too: a masked movie (two decoder threads) closed while both wait,
// and one destroyed mid-play.
TEST(TheoraThreads, MaskedMovieClosesAndDiesWhileDecoding)
{
    CTempFolder folder;
    const auto path = theoraClip(folder, "t.ogv", "30", 30);
    theoraClip(folder, "t_m.ogv", "30", 30, "48x32", "yuv420p", "color=c=0x404040");
    for (int round = 0; round < 3; ++round) {
        Player player;
        ASSERT_FALSE(player.open(path, round == 1));
        ASSERT_TRUE(player.theora.hasMask());
        for (int i = 0; i < 5 + round * 7; ++i) {
            player.theora.update();
            player.clock.now += 33;
        }
        if (round == 0)
            player.theora.close();
    }
}

} // namespace
} // namespace quorvel

// Playing 1280 x 720 movies as the program does. The layer movie runs on a clock moved one frame
// per update, so the process CPU time measured is all decoding and conversion, and is told per
// second of movie (the share of one core the movie takes when it plays in real time). The
// full-window video plays in real time through the CPU renderer at a 60 Hz frame loop, and the
// frames it passed over because the next one was already due are counted, beside the times the
// loop itself stalled for longer than a movie frame (a frame due in such a stall may pass before
// any draw could show it, whatever the player does).
// The clips are made once per run by ffmpeg in a scratch folder.
#include "core/File.h"
#include "movie/Theora.h"
#include "movie/Video.h"
#include "platform/MemoryFramePresenter.h"
#include "platform/SoundMixer.h"
#include "render/GdiRenderer.h"
#include "tests/movie/MovieClips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace quorvel {
namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int FRAMES_PER_SECOND = 30;

CTempFolder& scratch()
{
    static CTempFolder folder;
    return folder;
}

// Two seconds of moving test pattern, played looping.
const std::filesystem::path& theoraClip()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path clip = scratch().path() / "layer.ogv";
        const bool made = makeClip(clip, "-f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 60 -pix_fmt yuv420p "
                                         "-c:v libtheora -q:v 7");
        return made ? clip : std::filesystem::path();
    }();
    return path;
}

// A clip of the given length with a sound track, as a game's opening movie would have.
std::filesystem::path videoClip(int seconds)
{
    const std::filesystem::path clip = scratch().path() / ("full" + std::to_string(seconds) + ".mp4");
    if (std::filesystem::exists(clip))
        return clip;
    const std::string length = std::to_string(seconds);
    const bool made = makeClip(clip, "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=" + length
                                         + " -f lavfi -i sine=frequency=440:duration=" + length
                                         + " -c:v mpeg4 -q:v 4 -c:a aac");
    return made ? clip : std::filesystem::path();
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::shared_ptr<CGdiRenderer> cpuRenderer()
{
    auto renderer = std::make_shared<CGdiRenderer>([](void*) { return std::make_unique<CMemoryFramePresenter>(WIDTH, HEIGHT); });
    renderer->initialize(nullptr);
    return renderer;
}

// One iteration is one frame of movie time: the clock moves a frame and update converts the
// frame the decoder thread made for it.
void BM_TheoraLayerMovie720p30(benchmark::State& state)
{
    const std::filesystem::path& clip = theoraClip();
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the Theora clip");
        return;
    }
    CFakeClock clock;
    clock.now = 1000;
    CScopedClock scoped(clock);
    auto renderer = cpuRenderer();
    std::shared_ptr<ISurface> surface = renderer->createSurface();
    auto file = std::make_shared<CFile>();
    CTheora theora;
    if (file->open(clip.string().c_str()) || theora.open(surface, file, true)) {
        state.SkipWithError("the Theora clip did not open");
        return;
    }
    theora.update(); // the first frame, before the measured time
    int64_t frames = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        ++frames;
        clock.now = 1000 + uint32_t(frames * 1000 / FRAMES_PER_SECOND);
        theora.update();
    }
    const double cpuSeconds = processCpuSeconds() - cpuBefore;
    const double movieSeconds = double(frames) / FRAMES_PER_SECOND;
    theora.close();
    if (surface->getWidth() != WIDTH || surface->getHeight() != HEIGHT) {
        state.SkipWithError("the layer surface does not have the movie's size");
        return;
    }
    // Share of one core while playing in real time; the aim is at most 0.25.
    state.counters["core_share"] = cpuSeconds / movieSeconds;
    state.counters["cpu_ms_per_movie_s"] = 1000.0 * cpuSeconds / movieSeconds;
}
BENCHMARK(BM_TheoraLayerMovie720p30)->Iterations(10 * FRAMES_PER_SECOND)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Plays the whole clip (the argument is its length in seconds) as the window thread would: draw
// the due frame, present, wait for the next 60 Hz tick.
void BM_FullWindowVideo720p30(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    const std::filesystem::path clip = videoClip(seconds);
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the video clip");
        return;
    }
    auto renderer = cpuRenderer();
    int shown = 0, dropped = 0, loopStalls = 0;
    std::chrono::steady_clock::duration longestStall {};
    const auto movieFrame = std::chrono::microseconds(1000000 / FRAMES_PER_SECOND);
    for (auto _ : state) {
        CVideo video;
        if (video.open(clip.string(), 1000, CVideo::RENDERER_VMR9)) {
            state.SkipWithError("the video clip did not open");
            break;
        }
        const auto tick = std::chrono::microseconds(1000000 / 60);
        const auto start = std::chrono::steady_clock::now();
        // A guard against a movie that never ends: its length and five seconds more.
        const auto limit = start + std::chrono::seconds(seconds + 5);
        auto next = start;
        std::chrono::steady_clock::time_point lastDraw;
        loopStalls = 0;
        longestStall = {};
        while (video.isOpen() && std::chrono::steady_clock::now() < limit) {
            const auto now = std::chrono::steady_clock::now();
            const int shownBefore = video.getShownFrames();
            if (shownBefore > 0 && now - lastDraw > movieFrame) {
                ++loopStalls;
                longestStall = std::max(longestStall, now - lastDraw);
            }
            lastDraw = now;
            renderer->beginFrame();
            video.draw(*renderer);
            // The movie's clock starts as the draw that shows its first picture ends.
            if (shownBefore == 0 && video.getShownFrames() > 0)
                lastDraw = std::chrono::steady_clock::now();
            renderer->present();
            next += tick;
            std::this_thread::sleep_until(next);
        }
        shown = video.getShownFrames();
        dropped = video.getDroppedFrames();
        video.close();
    }
    CSoundMixer::shutdown();
    state.counters["frames"] = seconds * FRAMES_PER_SECOND;
    state.counters["shown"] = shown;
    // The aim is none that the loop's stalls do not explain.
    state.counters["dropped"] = dropped;
    state.counters["loop_stalls"] = loopStalls;
    // A stall over two movie frames can take two frames with it.
    state.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli>(longestStall).count();
}
BENCHMARK(BM_FullWindowVideo720p30)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel

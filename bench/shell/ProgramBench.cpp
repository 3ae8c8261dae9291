// Whole-program runs of the real quorvel program on generated game folders. The program is watched
// from outside by a preloaded probe (FrameProbe.c) that times every presented frame, so nothing in
// the program exists for the benchmarks:
//
// - ProgramDemoStart: the demo game (games/demo, put together as tools/run-demo.sh does) from the
//   start of the process to its first presented frame (the iteration time; the CPU time the
//   program spent until then, which a busy machine disturbs less), the resident memory at that
//   frame, and the resident and proportional memory on the demo's first page (sampled PAGE_DELAY
//   after the first frame, when the fade-in is over and the page waits for a click). With video:1
//   the demo first plays a full-window movie of INTRO_TIME, so the first frame is the movie's and
//   the page's memory is sampled INTRO_TIME later: what a played video leaves behind.
// - ProgramStartAB/script:N: this program against a baseline build, to the first presented frame of a
//   one-page game (a 1280 x 720 background, a message window and a page of text; script:0) and of
//   the same page at the head of a 10,000-line script (script:1): the process CPU time until that frame, with the
//   baseline's beside it. The baseline is the release build folder (or the program) that the
//   environment variable QUORVEL_BASELINE_BUILD names; both programs start from one game folder,
//   in turn and in alternating order, so that the machine's load falls on both alike. Without the
//   variable only this program is measured.
// - ProgramLongScriptAB/mb:N: the page of ProgramStartAB at the head of an N MB script (its story
//   repeated), which jumps to the script's end at once: the process CPU time to the frame presented
//   there, once the whole script is shown and parsed, and the peak resident memory; beside the
//   baseline program's as ProgramStartAB has it.
// - ProgramSprites/N: N sprites of 64 x 64 over a 1280 x 720 background, each moving 100 px to
//   and fro over 2 s and fading between alpha 0.3 and 1.0 over 1 s, for 8 s.
// - ProgramSpritesCpu: one sprite of ProgramSprites at the paced 60 frames a second: the CPU time the
//   program takes per second of wall time over IDLE_TIME, and the frames it presents per second.
//   A renderer that draws only what changed presents only the frames in which the sprite moved
//   by a pixel or faded by a step, so the uncapped rate above counts fewer frames than it draws.
// - ProgramSpritesBusy/N: the same sprites, moving and fading fast enough that every frame differs
//   from the last: the uncapped rate of frames drawn and presented.
// - ProgramRuleTransition: one full-screen rule transition of 8 s at 1280 x 720. Its step moves
//   about 48 times a second; a renderer that draws only what changed presents only those frames,
//   so the uncapped rate then counts the step's moves, not what a frame costs (bench_rule_wipe_frame
//   times a frame of it).
// - ProgramRuleTransitionCpu: the same transition (9 s) at the paced 60 frames a second, measured
//   as ProgramSpritesCpu.
// - ProgramIdle: the demo on its first page, waiting for a click while its small looping movie
//   plays: the CPU time the program takes per second of wall time over IDLE_TIME (its process CPU
//   clock, all threads), and the frames it presents per second meanwhile.
// - ProgramStill: the same on a still page (a background and a sprite, nothing moving): an idle
//   program should neither draw nor spin.
//
// The frame-rate runs turn the frame pacer off through the program's own switch (QUORVEL_UNPACED=1),
// so "fps" is the uncapped rate: presented frames over the time between the first and the last. A
// run the program does not confirm as unpaced, or a busy game held to about 60 frames a second, is an
// error, never a figure. The renderer argument picks the CPU renderer ("fsr" on the command line, the program's
// own switch), the GL renderer on whatever GL there is (LIBGL_ALWAYS_SOFTWARE=1: the program then
// takes Mesa's software rasterizer too), or the program's default choice (GL on a graphics device,
// else the CPU renderer).
//
// Without a display the start-up runs use SDL's offscreen driver; the 1280 x 720 games need a
// screen larger than that driver's, so they run under xvfb-run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr auto PAGE_DELAY = std::chrono::milliseconds(2000);
constexpr auto INTRO_TIME = std::chrono::milliseconds(1000);
constexpr auto IDLE_TIME = std::chrono::seconds(5);
constexpr auto RUN_LIMIT = std::chrono::seconds(60);
const char* const BIG_SCREEN = "-screen 0 1920x1080x24";

enum Renderer { CPU = 0, DEFAULT = 1, GL = 2 };

const char* rendererName(int renderer)
{
    return renderer == CPU ? "cpu" : renderer == GL ? "gl" : "default";
}

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool hasDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// In a forked child: becomes the command, or ends with 127 when it cannot be started.
[[noreturn]] void execute(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Runs a command to its end; true on success.
bool run(const std::vector<std::string>& command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execute(command);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A temporary game folder holding a copy of the program; removed with the object.
class CGameFolder {
public:
    CGameFolder()
    {
        char name[] = "/tmp/quorvel-bench-XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~CGameFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    CGameFolder(const CGameFolder&) = delete;
    CGameFolder& operator=(const CGameFolder&) = delete;

    bool addProgram()
    {
        std::error_code error;
        fs::copy_file(QUORVEL_PROGRAM, path / "quorvel", error);
#ifdef QUORVEL_VIDEO_MODULE
        // The full-window movie's decoder, loaded from the program's folder when a movie opens.
        if (!error)
            fs::copy_file(QUORVEL_VIDEO_MODULE, path / "libquorvelvideo.so", error);
#endif
        return !error;
    }
    std::string program() const { return (path / "quorvel").string(); }
    std::string probeLog() const { return (path / "probe.log").string(); }
    std::string errorsLog() const { return (path / "errors.log").string(); }

    fs::path path;
};

bool makeDemo(CGameFolder& game)
{
    std::error_code error;
    fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "games/demo", game.path, fs::copy_options::recursive, error);
    if (error || !run({ "python3", QUORVEL_SOURCE_DIR "/tools/make_demo_images.py", game.path.string() })
        || !run({ "python3", QUORVEL_SOURCE_DIR "/tools/make_demo_sounds.py", game.path.string() }))
        return false;
    // The day scene's small looping movie, as tools/run-demo.sh makes it; without ffmpeg there is none.
    run({ "ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i",
          "testsrc=size=160x120:rate=15:duration=2", "-c:v", "libtheora", "-q:v", "6",
          (game.path / "demo_movie.ogv").string() });
    return game.addProgram();
}

// Puts a full-window movie of INTRO_TIME before the demo's first page.
bool addIntroMovie(CGameFolder& game)
{
    const fs::path script = game.path / "main.vsc";
    std::string text;
    {
        std::ifstream in(script, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.empty())
        return false;
    std::ofstream(script, std::ios::binary) << "[video file=\"intro.avi\"]\n" << text;
    const std::string duration = std::to_string(std::chrono::duration<double>(INTRO_TIME).count());
    return run({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=320x240:rate=25:duration=" + duration, "-f", "lavfi", "-i",
                 "sine=frequency=440:duration=" + duration, "-c:v", "mjpeg", "-c:a", "pcm_s16le",
                 (game.path / "intro.avi").string() });
}

bool makeBenchGame(CGameFolder& game, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { "python3", QUORVEL_SOURCE_DIR "/tools/make_bench_games.py" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command) && game.addProgram();
}

// Starts the program with the probe; a virtual screen of its own when asked and there is no display.
// Unpaced, the pacer is off and the program's error output goes to the folder's errors file, where it
// confirms that.
pid_t launch(const CGameFolder& game, int renderer, bool unpaced, bool bigScreen)
{
    std::vector<std::string> command;
    if (bigScreen && !hasDisplay())
        command = { "xvfb-run", "-a", "-s", BIG_SCREEN };
    // env sets the probe for the program alone, not for a virtual screen's own processes.
    command.insert(command.end(), { "env", "LD_PRELOAD=" QUORVEL_FRAME_PROBE, "QUORVEL_PROBE_LOG=" + game.probeLog() });
    if (unpaced)
        command.push_back("QUORVEL_UNPACED=1");
    if (renderer == GL)
        command.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    command.push_back(game.program());
    if (renderer == CPU)
        command.push_back("-fsr");
    const pid_t pid = fork();
    if (pid == 0) {
        if (!bigScreen && !hasDisplay())
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const int null = open("/dev/null", O_WRONLY);
        if (unpaced)
            unlink(game.errorsLog().c_str());
        const int errors = unpaced ? open(game.errorsLog().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600) : -1;
        dup2(null, STDOUT_FILENO);
        dup2(errors >= 0 ? errors : null, STDERR_FILENO);
        execute(command);
    }
    return pid;
}

// Waits for the process to end by itself, killing it after the limit; true when it ended with 0.
bool finish(pid_t pid, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct ProbeLog {
    long long firstNs = 0;
    long firstResidentKb = 0;
    long long firstCpuNs = 0; // CPU time of all the program's threads up to its first frame
    std::vector<long long> frames;
    long long lastCpuNs = 0; // up to its last frame
    long peakResidentKb = 0; // at its end
};

ProbeLog readProbeLog(const std::string& path)
{
    ProbeLog log;
    std::ifstream in(path);
    std::string kind;
    while (in >> kind) {
        if (kind == "first") {
            in >> log.firstNs >> log.firstResidentKb >> log.firstCpuNs;
        } else if (kind == "last") {
            long long ns = 0;
            in >> ns >> log.lastCpuNs >> log.peakResidentKb;
        } else if (kind == "frame") {
            long long ns = 0;
            in >> ns;
            log.frames.push_back(ns);
        } else {
            std::string rest;
            std::getline(in, rest);
        }
    }
    return log;
}

// The probe log once the program has presented its first frame (within 20 s of start); a program
// that presented none by then is killed and an empty log comes back.
ProbeLog waitForFirstFrame(const CGameFolder& game, pid_t pid, long long start)
{
    ProbeLog log;
    while (log.firstNs == 0 && monotonicNs() - start < 20'000'000'000LL) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        log = readProbeLog(game.probeLog());
    }
    if (log.firstNs == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return log;
}

// A "Name: value kB" field of a /proc file of the process, in kilobytes; 0 when absent.
long procKilobytes(pid_t pid, const char* file, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size(), field) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ProgramDemoStart(benchmark::State& state)
{
    const int renderer = static_cast<int>(state.range(0));
    const bool intro = state.range(1) != 0;
    state.SetLabel(std::string(rendererName(renderer)) + (intro ? ", after a full-window movie" : ""));
    CGameFolder game;
    if (game.path.empty() || !makeDemo(game) || (intro && !addIntroMovie(game))) {
        state.SkipWithError("the demo's game folder could not be made");
        return;
    }
    std::vector<double> firstFrameMs, firstFrameCpuMs, firstFrameRss, pageRss, pagePss;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(game.probeLog(), ignored);
        fs::remove_all(game.path / "save", ignored);
        const long long start = monotonicNs();
        const pid_t pid = launch(game, renderer, false, false);
        const ProbeLog log = waitForFirstFrame(game, pid, start);
        if (log.firstNs == 0) {
            state.SkipWithError("the demo presented no frame");
            break;
        }
        state.SetIterationTime(static_cast<double>(log.firstNs - start) / 1e9);
        firstFrameMs.push_back(static_cast<double>(log.firstNs - start) / 1e6);
        firstFrameCpuMs.push_back(static_cast<double>(log.firstCpuNs) / 1e6);
        firstFrameRss.push_back(static_cast<double>(log.firstResidentKb) / 1024.0);
        std::this_thread::sleep_for(intro ? PAGE_DELAY + INTRO_TIME : PAGE_DELAY);
        pageRss.push_back(static_cast<double>(procKilobytes(pid, "status", "VmRSS:")) / 1024.0);
        pagePss.push_back(static_cast<double>(procKilobytes(pid, "smaps_rollup", "Pss:")) / 1024.0);
        // The window closes as a player's would: the demo saves and ends by itself.
        kill(pid, SIGTERM);
        if (!finish(pid, std::chrono::seconds(20))) {
            state.SkipWithError("the demo did not end cleanly");
            break;
        }
    }
    state.counters["first_frame_ms_median"] = median(firstFrameMs);
    state.counters["cpu_to_first_frame_ms"] = median(firstFrameCpuMs);
    state.counters["rss_first_frame_MB"] = median(firstFrameRss);
    state.counters["rss_first_page_MB"] = median(pageRss);
    state.counters["pss_first_page_MB"] = median(pagePss);
}
BENCHMARK(ProgramDemoStart)
    ->ArgNames({ "renderer", "video" })
    ->Args({ CPU, 0 })
    ->Args({ GL, 0 })
    ->Args({ DEFAULT, 0 })
    ->Args({ CPU, 1 })
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The baseline program QUORVEL_BASELINE_BUILD names: a build folder's program, or a program file;
// empty when the variable is not set.
std::string baselineProgram()
{
    const char* named = std::getenv("QUORVEL_BASELINE_BUILD");
    if (!named || !*named)
        return std::string();
    std::error_code ignored;
    return fs::is_directory(named, ignored) ? (fs::path(named) / "shell/quorvel").string() : std::string(named);
}

// Starts a program of the game folder with the probe, on a screen large enough for 1280 x 720.
pid_t launchToFirstFrame(const CGameFolder& game, const std::string& program)
{
    std::vector<std::string> command;
    if (!hasDisplay())
        command = { "xvfb-run", "-a", "-s", BIG_SCREEN };
    command.insert(command.end(), { "env", "LD_PRELOAD=" QUORVEL_FRAME_PROBE, "QUORVEL_PROBE_LOG=" + game.probeLog(), program });
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execute(command);
    }
    return pid;
}

// The process CPU time of one start of program to its first presented frame, in ms; the wall time
// to that frame in wallMs. Negative when the program presented nothing or did not end cleanly.
double startToFirstFrame(const CGameFolder& game, const std::string& program, double& wallMs)
{
    std::error_code ignored;
    fs::remove(game.probeLog(), ignored);
    const long long start = monotonicNs();
    const pid_t pid = launchToFirstFrame(game, program);
    const ProbeLog log = waitForFirstFrame(game, pid, start);
    if (log.firstNs == 0)
        return -1;
    // The page shows for half a second; then the game ends by itself (and so does a virtual screen).
    if (!finish(pid, std::chrono::seconds(20)))
        return -1;
    wallMs = static_cast<double>(log.firstNs - start) / 1e6;
    return static_cast<double>(log.firstCpuNs) / 1e6;
}

// The figures of one program's runs in an A/B benchmark: two per run, the first the run's time in ms.
struct CRunFigures {
    std::vector<double> first, second;
};

// Runs the game with the program and, where QUORVEL_BASELINE_BUILD names one, with a copy of the
// baseline program in the game folder, the two in turn each round. The order alternates, so neither
// program always runs just after the other's teardown. run gives one run's two figures, or false to
// skip the benchmark with the message of the program that failed. Returns the figures of the program
// and of the baseline (empty without one); after a skip, what was gathered so far.
std::pair<CRunFigures, CRunFigures> alternateWithBaseline(
    benchmark::State& state, const CGameFolder& game, const std::string& baseline,
    const std::function<bool(const std::string& program, double& first, double& second)>& run,
    const char* programFailed, const char* baselineFailed)
{
    std::pair<CRunFigures, CRunFigures> figures;
    std::error_code error;
    if (!baseline.empty() && !fs::copy_file(baseline, game.path / "quorvel-baseline", error)) {
        state.SkipWithError("the baseline program could not be copied");
        return figures;
    }
    const std::string programs[2] = { game.program(), (game.path / "quorvel-baseline").string() };
    CRunFigures* const of[2] = { &figures.first, &figures.second };
    const int kinds = baseline.empty() ? 1 : 2;
    int round = 0;
    for (auto _ : state) {
        double iterationMs = 0;
        for (int i = 0; i < kinds; ++i) {
            const int which = (i + round) % kinds;
            double first = 0, second = 0;
            if (!run(programs[which], first, second)) {
                state.SkipWithError(which == 0 ? programFailed : baselineFailed);
                return figures;
            }
            of[which]->first.push_back(first);
            of[which]->second.push_back(second);
            if (which == 0)
                iterationMs = first;
        }
        ++round;
        state.SetIterationTime(iterationMs / 1e3);
    }
    return figures;
}

void ProgramStartAB(benchmark::State& state)
{
    const bool longScript = state.range(0) != 0;
    const std::string baseline = baselineProgram();
    state.SetLabel(std::string(longScript ? "a page after a 10,000-line script" : "a one-page game")
                   + (baseline.empty() ? "" : ", against " + baseline));
    CGameFolder game;
    std::vector<std::string> arguments { "page", game.path.string() };
    if (longScript)
        arguments.push_back("10000");
    if (game.path.empty() || !makeBenchGame(game, arguments)) {
        state.SkipWithError("the game folder could not be made");
        return;
    }
    // The CPU time to the first frame, then its wall time.
    const auto [program, before] = alternateWithBaseline(
        state, game, baseline,
        [&](const std::string& which, double& cpu, double& wall) {
            cpu = startToFirstFrame(game, which, wall);
            return cpu >= 0;
        },
        "the program presented no frame or did not end cleanly",
        "the baseline presented no frame or did not end cleanly");
    if (state.error_occurred())
        return;
    state.counters["cpu_to_first_frame_ms"] = median(program.first);
    state.counters["first_frame_ms"] = median(program.second);
    if (!before.first.empty()) {
        const double beforeCpu = median(before.first);
        state.counters["baseline_cpu_to_first_frame_ms"] = beforeCpu;
        state.counters["baseline_first_frame_ms"] = median(before.second);
        state.counters["cpu_change_percent"]
            = beforeCpu > 0 ? 100.0 * (median(program.first) - beforeCpu) / beforeCpu : 0;
    }
}
BENCHMARK(ProgramStartAB)->ArgName("script")->Arg(0)->Arg(1)->Iterations(15)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One run of program on game to its end: the process CPU time to its last presented frame in ms, and
// its peak resident memory in MB. False when it presented nothing or did not end cleanly.
bool runToLastFrame(const CGameFolder& game, const std::string& program, double& cpuMs, double& peakMb)
{
    std::error_code ignored;
    fs::remove(game.probeLog(), ignored);
    const pid_t pid = launchToFirstFrame(game, program);
    if (pid <= 0 || !finish(pid, RUN_LIMIT))
        return false;
    const ProbeLog log = readProbeLog(game.probeLog());
    cpuMs = static_cast<double>(log.lastCpuNs) / 1e6;
    peakMb = static_cast<double>(log.peakResidentKb) / 1024;
    return log.lastCpuNs > 0;
}

// The page of ProgramStartAB, then MB megabytes of its story (its blocks repeated), then a label
// the page jumps to, which dims the window and ends the game: the last frame comes once the whole
// script is shown and parsed. The CPU time to that frame and the peak resident memory, median of
// the rounds, with the baseline program of QUORVEL_BASELINE_BUILD beside them, the two in turn.
void ProgramLongScriptAB(benchmark::State& state)
{
    const std::string baseline = baselineProgram();
    state.SetLabel(std::to_string(state.range(0)) + " MB script" + (baseline.empty() ? "" : ", against " + baseline));
    CGameFolder game;
    if (game.path.empty() || !makeBenchGame(game, { "long", game.path.string(), std::to_string(state.range(0)) })) {
        state.SkipWithError("the game folder could not be made");
        return;
    }
    // The CPU time to the last frame, then the peak resident memory.
    const auto [program, before] = alternateWithBaseline(
        state, game, baseline,
        [&](const std::string& which, double& cpu, double& peak) { return runToLastFrame(game, which, cpu, peak); },
        "the program did not run to its end", "the baseline did not run to its end");
    if (state.error_occurred())
        return;
    state.counters["cpu_to_whole_parse_ms"] = median(program.first);
    state.counters["peak_resident_mb"] = median(program.second);
    if (!before.first.empty()) {
        state.counters["baseline_cpu_to_whole_parse_ms"] = median(before.first);
        state.counters["baseline_peak_resident_mb"] = median(before.second);
    }
}
BENCHMARK(ProgramLongScriptAB)->ArgName("mb")->Arg(1)->Arg(20)->Iterations(9)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Whether the program said that its pacer was off (see launch).
bool confirmedUnpaced(const CGameFolder& game)
{
    std::ifstream errors(game.errorsLog());
    std::string line;
    while (std::getline(errors, line))
        if (line.find("the frame pacer is off") != std::string::npos)
            return true;
    return false;
}

// Above this a run was not held to the pacer's 60 frames a second.
constexpr double PACED_RATE_LIMIT = 62.0;

// One run of a frame-rate game: its uncapped frames a second between the first and last frame.
// everyFrameDiffers: the game changes the picture in every frame, so its uncapped rate must be far
// above the pacer's.
void runFrameRate(benchmark::State& state, const std::vector<std::string>& gameArguments, int renderer,
                  bool everyFrameDiffers = false)
{
    state.SetLabel(rendererName(renderer));
    CGameFolder game;
    std::vector<std::string> arguments = gameArguments;
    arguments.insert(arguments.begin() + 1, game.path.string());
    if (game.path.empty() || !makeBenchGame(game, arguments)) {
        state.SkipWithError("the game folder could not be made");
        return;
    }
    for (auto _ : state) {
        const pid_t pid = launch(game, renderer, true, true);
        if (!finish(pid, RUN_LIMIT)) {
            state.SkipWithError("the program failed or did not end in time");
            break;
        }
        const ProbeLog log = readProbeLog(game.probeLog());
        if (log.frames.size() < 2) {
            state.SkipWithError("no frames were presented");
            break;
        }
        const double seconds = static_cast<double>(log.frames.back() - log.frames.front()) / 1e9;
        const double fps = static_cast<double>(log.frames.size() - 1) / seconds;
        if (!confirmedUnpaced(game)) {
            state.SkipWithError("PACED: the program did not confirm QUORVEL_UNPACED=1, so this is no uncapped rate");
            break;
        }
        if (everyFrameDiffers && fps <= PACED_RATE_LIMIT) {
            state.SkipWithError("PACED: every frame differs, yet the rate is held to the pacer's 60 a second");
            break;
        }
        long long longest = 0;
        for (size_t i = 1; i < log.frames.size(); ++i)
            longest = std::max(longest, log.frames[i] - log.frames[i - 1]);
        state.SetIterationTime(seconds);
        state.counters["fps"] = fps;
        state.counters["frames"] = static_cast<double>(log.frames.size());
        state.counters["longest_frame_ms"] = static_cast<double>(longest) / 1e6;
    }
}

void ProgramSprites(benchmark::State& state)
{
    runFrameRate(state, { "sprites", std::to_string(state.range(0)), "8" }, static_cast<int>(state.range(1)));
}
BENCHMARK(ProgramSprites)
    ->ArgNames({ "sprites", "renderer" })
    ->ArgsProduct({ { 1, 50, 200, 1000 }, { CPU, GL } })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void ProgramSpritesBusy(benchmark::State& state)
{
    runFrameRate(state, { "busy", std::to_string(state.range(0)), "8" }, static_cast<int>(state.range(1)), true);
}
BENCHMARK(ProgramSpritesBusy)
    ->ArgNames({ "sprites", "renderer" })
    ->ArgsProduct({ { 1, 50 }, { CPU, GL } })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void ProgramRuleTransition(benchmark::State& state)
{
    runFrameRate(state, { "rule", "8" }, static_cast<int>(state.range(0)));
}
BENCHMARK(ProgramRuleTransition)->ArgName("renderer")->Arg(CPU)->Arg(GL)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

// The program of the game folder while it runs (a grandchild under xvfb-run); -1 when not found.
pid_t findProgram(const CGameFolder& game)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == fs::path(game.program()))
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// The CPU time of a running process so far, in nanoseconds (all its threads); -1 when unknown.
long long processCpuNs(pid_t pid)
{
    clockid_t clock;
    timespec used;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<long long>(used.tv_sec) * 1000000000LL + used.tv_nsec;
}

// A stretch of a run: its monotonic start and end, and the program's CPU clock at both.
struct SWindow {
    long long start = 0;
    long long end = 0;
    long long cpuStart = -1;
    long long cpuEnd = -1;
};

// Watches a running program for IDLE_TIME.
SWindow watchFor(pid_t program)
{
    SWindow window;
    window.start = monotonicNs();
    window.cpuStart = processCpuNs(program);
    std::this_thread::sleep_for(IDLE_TIME);
    window.cpuEnd = processCpuNs(program);
    window.end = monotonicNs();
    return window;
}

// Records a stretch as an iteration: its length, the CPU share of a core the program took, and the
// frames it presented per second meanwhile.
void recordWindow(benchmark::State& state, const CGameFolder& game, const SWindow& window,
                  std::vector<double>& cpuPercent, std::vector<double>& framesPerSecond)
{
    const double seconds = static_cast<double>(window.end - window.start) / 1e9;
    const ProbeLog frames = readProbeLog(game.probeLog());
    const auto shown = std::count_if(frames.frames.begin(), frames.frames.end(),
                                     [&](long long ns) { return ns >= window.start && ns < window.end; });
    state.SetIterationTime(seconds);
    cpuPercent.push_back(100.0 * static_cast<double>(window.cpuEnd - window.cpuStart) / 1e9 / seconds);
    framesPerSecond.push_back(static_cast<double>(shown) / seconds);
}

void reportMedians(benchmark::State& state, const std::vector<double>& cpuPercent, const std::vector<double>& framesPerSecond)
{
    state.counters["cpu_percent_of_a_core_median"] = median(cpuPercent);
    state.counters["frames_per_second_median"] = median(framesPerSecond);
}

// The CPU time and presented frames a second of a game resting on a page; demo picks the demo's
// first page, else the still bench game.
void runIdle(benchmark::State& state, bool demo)
{
    const int renderer = static_cast<int>(state.range(0));
    state.SetLabel(rendererName(renderer));
    CGameFolder game;
    if (game.path.empty()
        || !(demo ? makeDemo(game) : makeBenchGame(game, { "still", game.path.string(), "10" }))) {
        state.SkipWithError("the game folder could not be made");
        return;
    }
    std::vector<double> cpuPercent, framesPerSecond;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(game.probeLog(), ignored);
        fs::remove_all(game.path / "save", ignored);
        const pid_t pid = launch(game, renderer, false, false);
        const long long start = monotonicNs();
        const ProbeLog log = waitForFirstFrame(game, pid, start);
        if (log.firstNs == 0) {
            state.SkipWithError("the demo presented no frame");
            break;
        }
        // The fade-in is over and the page waits for a click.
        std::this_thread::sleep_for(PAGE_DELAY);
        const SWindow window = watchFor(pid);
        // The demo ends as a player's window would close; the still game ends by itself.
        if (demo)
            kill(pid, SIGTERM);
        if (!finish(pid, demo ? std::chrono::seconds(20) : RUN_LIMIT) || window.cpuStart < 0 || window.cpuEnd < 0) {
            state.SkipWithError("the demo did not run or end cleanly");
            break;
        }
        recordWindow(state, game, window, cpuPercent, framesPerSecond);
    }
    reportMedians(state, cpuPercent, framesPerSecond);
}

void ProgramIdle(benchmark::State& state)
{
    runIdle(state, true);
}
BENCHMARK(ProgramIdle)->ArgName("renderer")->Arg(CPU)->Arg(GL)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kSecond);

// One paced run of a frame-rate game: the CPU time it takes per second of wall time over IDLE_TIME,
// from PAGE_DELAY after its first frame, and the frames it presents per second meanwhile.
void runPacedCpu(benchmark::State& state, const std::vector<std::string>& gameArguments, int renderer)
{
    state.SetLabel(rendererName(renderer));
    CGameFolder game;
    std::vector<std::string> arguments = gameArguments;
    arguments.insert(arguments.begin() + 1, game.path.string());
    if (game.path.empty() || !makeBenchGame(game, arguments)) {
        state.SkipWithError("the game folder could not be made");
        return;
    }
    std::vector<double> cpuPercent, framesPerSecond;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(game.probeLog(), ignored);
        const pid_t pid = launch(game, renderer, false, true);
        const long long start = monotonicNs();
        const ProbeLog log = waitForFirstFrame(game, pid, start);
        if (log.firstNs == 0) {
            state.SkipWithError("the game presented no frame");
            break;
        }
        std::this_thread::sleep_for(PAGE_DELAY);
        const pid_t program = findProgram(game);
        const SWindow window = watchFor(program);
        if (!finish(pid, RUN_LIMIT) || program < 0 || window.cpuStart < 0 || window.cpuEnd < 0) {
            state.SkipWithError("the game did not run or end cleanly");
            break;
        }
        recordWindow(state, game, window, cpuPercent, framesPerSecond);
    }
    reportMedians(state, cpuPercent, framesPerSecond);
}

void ProgramSpritesCpu(benchmark::State& state)
{
    runPacedCpu(state, { "sprites", "1", "9" }, static_cast<int>(state.range(0)));
}
BENCHMARK(ProgramSpritesCpu)->ArgName("renderer")->Arg(CPU)->Arg(GL)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kSecond);

void ProgramRuleTransitionCpu(benchmark::State& state)
{
    runPacedCpu(state, { "rule", "9" }, static_cast<int>(state.range(0)));
}
BENCHMARK(ProgramRuleTransitionCpu)->ArgName("renderer")->Arg(CPU)->Arg(GL)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kSecond);

void ProgramStill(benchmark::State& state)
{
    runIdle(state, false);
}
BENCHMARK(ProgramStill)->ArgName("renderer")->Arg(CPU)->Arg(GL)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kSecond);

// ProgramRuleWipes: eight rule transitions of 1 s (soft edge 64) in a row between two 1280 x 720
// backgrounds, at the paced 60 frames a second (make_bench_games.py wipes): the program's CPU time
// per presented frame over the wipes, and its share of a core meanwhile. The stretch measured runs
// from the rest before the first wipe to just after its last frame, so each wipe's start (the rule
// read, the copy of the back page) counts as well as its frames.
//
// QUORVEL_BASELINE_BUILD=<another build of quorvel> (see baselineProgram) runs that program too, on a
// copy of the same game, each iteration running the two in turn (the order alternating), and reports
// its figures as baseline_* beside the ratio of the medians: an A/B comparison under the same load.

// One measured run of the wipes: the program's CPU time over the stretch, its length, and the frames
// presented in it.
struct SWipesRun {
    bool ok = false;
    double cpuMs = 0;
    double seconds = 0;
    long frames = 0;
};

// A program's CPU clock read as it runs, until it ends.
struct SCpuSample {
    long long at = 0;
    long long cpuNs = 0;
};

SWipesRun runWipesOnce(const CGameFolder& game, int renderer)
{
    SWipesRun result;
    std::error_code ignored;
    fs::remove(game.probeLog(), ignored);
    const pid_t pid = launch(game, renderer, false, true);
    const long long start = monotonicNs();
    const ProbeLog first = waitForFirstFrame(game, pid, start);
    if (first.firstNs == 0)
        return result;
    const pid_t program = findProgram(game);
    std::vector<SCpuSample> samples;
    for (long long cpu; program > 0 && (cpu = processCpuNs(program)) >= 0;) {
        samples.push_back({ monotonicNs(), cpu });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finish(pid, RUN_LIMIT) || samples.size() < 2)
        return result;
    const ProbeLog log = readProbeLog(game.probeLog());
    // The wipes' frames: after the half second of rest that follows the first frame.
    const auto wipesStart = std::find_if(log.frames.begin(), log.frames.end(),
                                         [&](long long ns) { return ns > log.firstNs + 200'000'000LL; });
    if (wipesStart == log.frames.end())
        return result;
    const long long from = *wipesStart - 50'000'000LL, to = log.frames.back() + 20'000'000LL;
    // The last sample before the stretch and the first after it.
    auto begin = std::find_if(samples.begin(), samples.end(), [&](const SCpuSample& s) { return s.at > from; });
    auto end = std::find_if(samples.begin(), samples.end(), [&](const SCpuSample& s) { return s.at >= to; });
    if (begin == samples.begin() || end == samples.end())
        return result;
    --begin;
    result.frames = std::count_if(log.frames.begin(), log.frames.end(),
                                  [&](long long ns) { return ns > begin->at && ns <= end->at; });
    result.cpuMs = static_cast<double>(end->cpuNs - begin->cpuNs) / 1e6;
    result.seconds = static_cast<double>(end->at - begin->at) / 1e9;
    result.ok = result.frames > 0;
    return result;
}

// A second folder with the same game files as the first and another program.
bool copyGameWithProgram(const CGameFolder& from, CGameFolder& to, const std::string& program)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(from.path, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "quorvel" || name == "probe.log" || name == "libquorvelvideo.so")
            continue;
        fs::copy(entry.path(), to.path / name, fs::copy_options::recursive, error);
        if (error)
            return false;
    }
    fs::copy_file(program, to.path / "quorvel", error);
    return !error;
}

void ProgramRuleWipes(benchmark::State& state)
{
    const int renderer = static_cast<int>(state.range(0));
    const std::string baselineProgram = ::baselineProgram();
    const bool ab = !baselineProgram.empty();
    state.SetLabel(std::string(rendererName(renderer)) + (ab ? ", baseline " + baselineProgram : ""));
    CGameFolder game, baseline;
    if (game.path.empty() || !makeBenchGame(game, { "wipes", game.path.string(), "8" })
        || (ab && (baseline.path.empty() || !copyGameWithProgram(game, baseline, baselineProgram)))) {
        state.SkipWithError("the game folders could not be made");
        return;
    }
    // The game's files as a player's copy has them, written long before it runs: a program may
    // trust a file written a moment ago less.
    for (const CGameFolder* folder : { &game, &baseline }) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder->path, error))
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1), error);
    }
    std::vector<double> msPerFrame, percent, frames, baseMsPerFrame, basePercent;
    int iteration = 0;
    for (auto _ : state) {
        SWipesRun runs[2];
        // The order alternates, so that neither program always runs after the other.
        for (int turn = 0; turn < (ab ? 2 : 1); ++turn) {
            const bool isBaseline = ab && (turn + iteration) % 2 == 1;
            runs[isBaseline ? 1 : 0] = runWipesOnce(isBaseline ? baseline : game, renderer);
        }
        ++iteration;
        if (!runs[0].ok || (ab && !runs[1].ok)) {
            state.SkipWithError("a program did not run, present its frames or end cleanly");
            break;
        }
        state.SetIterationTime(runs[0].seconds);
        msPerFrame.push_back(runs[0].cpuMs / static_cast<double>(runs[0].frames));
        percent.push_back(runs[0].cpuMs / 10.0 / runs[0].seconds);
        frames.push_back(static_cast<double>(runs[0].frames));
        if (ab) {
            baseMsPerFrame.push_back(runs[1].cpuMs / static_cast<double>(runs[1].frames));
            basePercent.push_back(runs[1].cpuMs / 10.0 / runs[1].seconds);
        }
    }
    state.counters["cpu_ms_per_frame_median"] = median(msPerFrame);
    state.counters["cpu_percent_of_a_core_median"] = median(percent);
    state.counters["frames_median"] = median(frames);
    if (ab) {
        state.counters["baseline_cpu_ms_per_frame_median"] = median(baseMsPerFrame);
        state.counters["baseline_cpu_percent_of_a_core_median"] = median(basePercent);
        if (median(baseMsPerFrame) > 0)
            state.counters["ratio_to_baseline"] = median(msPerFrame) / median(baseMsPerFrame);
    }
}
BENCHMARK(ProgramRuleWipes)->ArgName("renderer")->Arg(CPU)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

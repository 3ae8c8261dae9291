// The whole program on a small game whose script ends at once: the time from the start to the
// exit after the first frame (an upper bound of the time to the first presented frame) and the
// peak resident memory of the run. Without a display the offscreen video driver stands in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::filesystem::path makeGame()
{
    char name[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(name))
        return {};
    std::filesystem::path folder = name;
    std::filesystem::copy_file(QUORVEL_PROGRAM, folder / "quorvel");
    std::ofstream(folder / "system.ini") << "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=UTF-8\n";
    std::ofstream(folder / "main.vsc") << "[marker]\n";
    return folder;
}

void ProgramStartToExit(benchmark::State& state)
{
    const std::filesystem::path game = makeGame();
    if (game.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string program = (game / "quorvel").string();
    long peakKilobytes = 0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
        peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
    std::filesystem::remove_all(game);
}
BENCHMARK(ProgramStartToExit)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

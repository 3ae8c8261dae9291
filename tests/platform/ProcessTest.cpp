// Work run in a forked child: what it returns comes back whole, and every way the child can go
// wrong comes back as an outcome instead of taking the test process down. Processes let go of are
// reaped.
#include "platform/Process.h"
#include "tests/support/ThreadlessChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

TEST(RunIsolated, EachWayTheChildEndsIsReported)
{
    using EOutcome = TIsolatedRun::EOutcome;
    struct Case {
        const char* why;
        std::function<std::string()> work;
        TIsolatedLimits limits;
        EOutcome outcome;
        int signal; // -1: any (a sanitizer turns a fault into an exit of its own)
        std::string output;
    };
    const std::string big(200000, 'x');
    // Generous for every case that ends by itself: under a sanitizer a crashing child first writes
    // its symbolised report, which can take seconds on a busy machine.
    constexpr uint32_t ENDS_BY_ITSELF_MS = 60000;
    constexpr uint32_t SHORT_MS = 500;
    const TIsolatedLimits endsByItself { ENDS_BY_ITSELF_MS, ENDS_BY_ITSELF_MS, 16 };
    const TIsolatedLimits littleWork { SHORT_MS, ENDS_BY_ITSELF_MS, 16 };
    const TIsolatedLimits shortWait { ENDS_BY_ITSELF_MS, SHORT_MS, 16 };
    const Case cases[] = {
        { "a result comes back whole, past a pipe's buffer", [&] { return big; }, { ENDS_BY_ITSELF_MS, ENDS_BY_ITSELF_MS, big.size() }, EOutcome::Finished, 0, big },
        { "an empty result is a result", [] { return std::string(); }, endsByItself, EOutcome::Finished, 0, "" },
        { "a crash", []() -> std::string { std::raise(SIGSEGV); return "never"; }, endsByItself, EOutcome::Crashed, -1, "" },
        { "an abort", []() -> std::string { std::abort(); }, endsByItself, EOutcome::Crashed, SIGABRT, "" },
        { "an exception leaves the child without a result", []() -> std::string { throw 1; }, endsByItself, EOutcome::Crashed, 0, "" },
        { "an exit from inside the work", []() -> std::string { _exit(0); }, endsByItself, EOutcome::Crashed, 0, "" },
        { "a result past the limit", [&] { return big; }, { ENDS_BY_ITSELF_MS, ENDS_BY_ITSELF_MS, 1000 }, EOutcome::Oversized, 0, "" },
        { "work that never ends", []() -> std::string { volatile unsigned spins = 0; for (;;) { spins = spins + 1; } }, littleWork, EOutcome::OverWorked, 0, "" },
        // Time on the clock is not work: a child the machine gives little time to is not cut short.
        { "a wait longer than the work allowed", [] { usleep(2 * SHORT_MS * 1000); return std::string("late"); }, littleWork, EOutcome::Finished, 0, "late" },
        { "a wait that never ends", []() -> std::string { for (;;) pause(); }, shortWait, EOutcome::TimedOut, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TIsolatedRun run = runIsolated(c.work, c.limits);
        EXPECT_EQ(run.outcome, c.outcome);
        if (c.signal >= 0) {
            EXPECT_EQ(run.signal, c.signal);
        }
        EXPECT_EQ(run.output, c.output);
    }
}

// Under a process-count limit no thread can wait for a process let go of: the release goes on, and a
// later release reaps it once it has ended, so it does not stay a zombie holding one of the places.
TEST(ReleaseProcess, WithoutAThreadToWaitTheProcessIsReapedByALaterRelease)
{
    int running = 0;
    int ended = 0;
    int input[2] = { -1, -1 };
    // Started before the cap, which forbids new processes too: cat lives until its input closes.
    const auto prepare = [&]() -> std::string {
        const int ownInput = ::dup(0);
        if (ownInput < 0 || ::pipe(input) != 0 || ::dup2(input[0], 0) < 0)
            return "no pipe";
        const bool failed = spawnProcess({ "cat" }, false, running) || spawnProcess({ "true" }, true, ended);
        ::dup2(ownInput, 0);
        ::close(ownInput);
        ::close(input[0]);
        return failed ? "cannot start the processes" : "";
    };
    const auto check = [&]() -> std::string {
        if (releaseProcess(running) != kStillActive)
            return "the running process was not let go of";
        ::close(input[1]);
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(running), &info, WEXITED | WNOWAIT) != 0
            || ::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT) != 0)
            return "the processes did not end";
        if (releaseProcess(ended) != 0)
            return "the ended process's exit code is lost";
        if (::waitpid(running, nullptr, WNOHANG) != -1 || errno != ECHILD)
            return "the process let go of first was not reaped";
        return "";
    };
    EXPECT_EQ(test::failureWithoutThreads(check, prepare), "");
}

// With room for one process only, a process let go of takes the room its waiting thread would need;
// once it has ended, the next start reaps it and starts in its place.
TEST(ReleaseProcess, AnEndedProcessLetGoOfMakesRoomForTheNextStart)
{
    const auto check = []() -> std::string {
        int first = 0;
        if (spawnProcess({ "sleep", "0.2" }, true, first))
            return "the first start failed";
        if (releaseProcess(first) != kStillActive)
            return "the first process was not let go of while it ran";
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT) != 0)
            return "the first process did not end";
        int second = 0;
        if (spawnProcess({ "false" }, true, second))
            return "the second start failed";
        if (waitProcess(second) != 1)
            return "the second process's exit code is lost";
        return "";
    };
    EXPECT_EQ(test::failureWithRoomForProcesses(1, check), "");
}

} // namespace
} // namespace quorvel

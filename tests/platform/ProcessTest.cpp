// Work run in a forked child: what it returns comes back whole, and every way the child can go
// wrong comes back as an outcome instead of taking the test process down.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace quorvel {
namespace {

TEST(RunIsolated, EachWayTheChildEndsIsReported)
{
    using EOutcome = TIsolatedRun::EOutcome;
    struct Case {
        const char* why;
        std::function<std::string()> work;
        size_t limit;
        EOutcome outcome;
        int signal; // -1: any (a sanitizer turns a fault into an exit of its own)
        std::string output;
    };
    const std::string big(200000, 'x');
    // Generous for every case that ends by itself: under a sanitizer a crashing child first writes
    // its symbolised report, which can take seconds on a busy machine.
    constexpr uint32_t ENDS_BY_ITSELF_MS = 60000;
    constexpr uint32_t HANGS_MS = 500;
    const Case cases[] = {
        { "a result comes back whole, past a pipe's buffer", [&] { return big; }, big.size(), EOutcome::Finished, 0, big },
        { "an empty result is a result", [] { return std::string(); }, 16, EOutcome::Finished, 0, "" },
        { "a crash", []() -> std::string { std::raise(SIGSEGV); return "never"; }, 16, EOutcome::Crashed, -1, "" },
        { "an abort", []() -> std::string { std::abort(); }, 16, EOutcome::Crashed, SIGABRT, "" },
        { "an exception leaves the child without a result", []() -> std::string { throw 1; }, 16, EOutcome::Crashed, 0, "" },
        { "an exit from inside the work", []() -> std::string { _exit(0); }, 16, EOutcome::Crashed, 0, "" },
        { "a result past the limit", [&] { return big; }, 1000, EOutcome::Oversized, 0, "" },
        { "work that never ends", []() -> std::string { for (;;) pause(); }, 16, EOutcome::TimedOut, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const uint32_t limit = c.outcome == EOutcome::TimedOut ? HANGS_MS : ENDS_BY_ITSELF_MS;
        const TIsolatedRun run = runIsolated(c.work, limit, c.limit);
        EXPECT_EQ(run.outcome, c.outcome);
        if (c.signal >= 0) {
            EXPECT_EQ(run.signal, c.signal);
        }
        EXPECT_EQ(run.output, c.output);
    }
}

} // namespace
} // namespace quorvel

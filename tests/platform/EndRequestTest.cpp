// The request to end the program that SIGTERM, SIGINT and SIGHUP make. It stays set for the rest of
// the process, so each case runs in a process of its own.
#include "platform/EndRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace quorvel;

namespace {

// Each signal is seen on every thread, and wakes a sleep on a thread other than the one it was
// delivered to (raise delivers to the caller).
TEST(EndRequestTest, EachEndSignalWakesASleepOnAnotherThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(number));
        EXPECT_EXIT(
            {
                watchEndSignals();
                const bool before = isEndRequested();
                bool woke = false;
                const auto start = std::chrono::steady_clock::now();
                // A minute asked for: one that runs out before the request is served fails the case.
                std::thread sleeper([&] { woke = sleepUnlessEndRequested(60000); });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                raise(number);
                sleeper.join();
                const bool early = std::chrono::steady_clock::now() - start < std::chrono::seconds(30);
                _exit(!before && woke && early && isEndRequested() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A hang-up that nohup ignores stays ignored; the others still end the program.
TEST(EndRequestTest, AnIgnoredHangUpStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            watchEndSignals();
            raise(SIGHUP);
            const bool hungUp = sleepUnlessEndRequested(50) || isEndRequested();
            raise(SIGTERM);
            _exit(!hungUp && isEndRequested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

#include "platform/EndRequest.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Read and written from handlers, so lock-free.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> endRequested { false };
std::atomic<bool> endForced { false };

// Written once by the first handler and never read empty again, so a poll on the reading end wakes
// at the request and returns at once after it, on whichever thread the signal was delivered to.
std::atomic<int> wakeReader { -1 };
std::atomic<int> wakeWriter { -1 };

const int END_SIGNALS[] = { SIGTERM, SIGINT, SIGHUP };

std::mutex watchMutex;
int watchers = 0;
bool installed[sizeof END_SIGNALS / sizeof END_SIGNALS[0]] = {};

// Async-signal-safe: atomics and write only.
void markEndRequested()
{
    const int saved = errno;
    const int writer = wakeWriter.load();
    if (!endRequested.exchange(true) && writer >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(writer, &byte, 1);
    }
    errno = saved;
}

void onEndSignal(int)
{
    endForced = true;
    markEndRequested();
}

} // namespace

void watchEndSignals()
{
    std::lock_guard lock(watchMutex);
    if (watchers++ > 0)
        return;
    int ends[2];
    if (wakeReader.load() < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeReader = ends[0];
        wakeWriter = ends[1];
    }
    for (size_t i = 0; i < std::size(END_SIGNALS); ++i) {
        struct sigaction current {};
        if (sigaction(END_SIGNALS[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler {};
        handler.sa_handler = onEndSignal;
        sigemptyset(&handler.sa_mask);
        // Calls under way on other threads go on; the waits that must notice poll the pipe.
        handler.sa_flags = SA_RESTART;
        installed[i] = sigaction(END_SIGNALS[i], &handler, nullptr) == 0;
    }
}

void stopWatchingEndSignals()
{
    std::lock_guard lock(watchMutex);
    if (watchers == 0 || --watchers > 0)
        return;
    for (size_t i = 0; i < std::size(END_SIGNALS); ++i)
        if (installed[i]) {
            std::signal(END_SIGNALS[i], SIG_DFL);
            installed[i] = false;
        }
}

bool isEndRequested()
{
    return endRequested.load();
}

void requestEnd()
{
    markEndRequested();
}

bool isEndForced()
{
    return endForced.load();
}

void resetEndRequest()
{
    endForced = false;
    endRequested = false;
    // The byte of the last request would wake every later sleep at once.
    if (const int reader = wakeReader.load(); reader >= 0) {
        char bytes[16];
        while (read(reader, bytes, sizeof bytes) > 0)
            ;
    }
}

bool sleepUnlessEndRequested(uint32_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Without the pipe (never watched, or no descriptor left) poll only sleeps.
    pollfd wake { wakeReader.load(), POLLIN, 0 };
    while (!isEndRequested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        if (poll(&wake, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0 && errno != EINTR)
            return isEndRequested();
    }
    return true;
}

} // namespace quorvel

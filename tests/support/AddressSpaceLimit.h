// Runs a test's body in a forked child whose address space may grow by a margin only, to see what
// memory that cannot be had does. The limit is the child's address space when it starts plus the
// margin, so it holds under AddressSanitizer too: its shadow and its heap lie in space it reserved
// at its start, and only fresh mappings (the large blocks the engine maps itself, the sanitizer's
// large heap blocks) grow the address space. The ThreadSanitizer build, which runs the threaded tests
// a second time, sets none: QUORVEL_ADDRESS_SPACE_LIMITS is defined where one is set.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__SANITIZE_THREAD__)
#define QUORVEL_ADDRESS_SPACE_LIMITS 1
#endif

namespace quorvel::test {

// The process's address space now, from the kernel, without the heap (which may have no room left).
inline std::size_t addressSpaceBytes()
{
    char text[64] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && ::read(fd, text, sizeof text - 1) > 0;
    if (fd >= 0)
        ::close(fd);
    return read ? std::strtoull(text, nullptr, 10) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Takes every thread stack the process keeps from threads that have ended, so that the next thread
// needs fresh room in the address space, as in a program that has not run threads before: threads that
// never end are started until one cannot be, under a soft limit of the address space as it is now
// and a megabyte (a thread's own state, short of any stack), then put back. For a forked child only:
// the threads stay until it ends.
inline void takeKeptThreadStacks()
{
    static std::mutex parking;
    static std::condition_variable never;
    rlimit was {};
    ::getrlimit(RLIMIT_AS, &was);
    const std::size_t used = addressSpaceBytes();
    const rlimit now { used + (std::size_t(1) << 20), was.rlim_max };
    if (used == 0 || ::setrlimit(RLIMIT_AS, &now) != 0)
        return;
    for (int i = 0; i < 256; ++i) {
        try {
            std::thread([] {
                std::unique_lock<std::mutex> hold(parking);
                never.wait(hold, [] { return false; });
            }).detach();
        } catch (const std::exception&) {
            break;
        }
    }
    ::setrlimit(RLIMIT_AS, &was);
}

// The exit status of a child that runs body (which returns the status) with room for margin bytes
// more in its address space; -1 when the child did not exit, 99 when the limit could not be set, 98
// when body threw (what it threw is on the error output).
template <class Body>
int exitStatusWithAddressSpaceMargin(std::size_t margin, Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const std::size_t now = addressSpaceBytes();
        const rlimit limit { now + margin, now + margin };
        if (now == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(99);
        try {
            _exit(body());
        } catch (const std::exception& thrown) {
            std::fprintf(stderr, "the child threw: %s\n", thrown.what());
            _exit(98);
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace quorvel::test

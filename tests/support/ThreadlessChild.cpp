/*
 * Forks a child, lowers its process limit, runs the check there and brings the answer back as text
 * through a pipe. The work happens in a child because the limit and the change of user cannot be
 * taken back once made. In the child the order is fixed: prepare with the old rights, then the
 * change of user, then the cap, then check. The parent reads until the pipe closes, and only then
 * collects the exit status to tell an answer from a crash.
 */
#include "tests/support/ThreadlessChild.h"

#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

bool threadStarts()
{
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Caps the process count at this user's count now plus room. The count is where a thread first
// starts as the cap is raised one by one: the user may have processes besides this one.
bool capProcessCount(int room)
{
    // With 3 tasks running, caps 0 to 3 fail and 4 lets a thread start, so the count is cap - 1 =
    // 3; room 2 then sets the limit to 5. Trials leave the hard limit alone, or the soft one could
    // not be raised again. A start at cap 0 means the limit does not bind, and is a failure.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
        return false;
    for (rlim_t cap = 0; cap < 1000000 && (limit.rlim_max == RLIM_INFINITY || cap <= limit.rlim_max); ++cap) {
        const rlimit trial { cap, limit.rlim_max };
        if (::setrlimit(RLIMIT_NPROC, &trial) != 0)
            return false;
        if (threadStarts()) {
            const rlimit capped { cap - 1 + static_cast<rlim_t>(room), cap - 1 + static_cast<rlim_t>(room) };
            return cap > 0 && ::setrlimit(RLIMIT_NPROC, &capped) == 0;
        }
    }
    return false;
}

std::string runCapped(
    const std::function<std::string()>& check, const std::function<std::string()>& prepare, int room)
{
    if (prepare) {
        if (std::string failure = prepare(); !failure.empty())
            return failure;
    }
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::geteuid() == 0 && (::setgid(THREADLESS_USER) != 0 || ::setuid(THREADLESS_USER) != 0))
        return "cannot become another user";
    if (room > 0) {
        if (!capProcessCount(room))
            return "cannot cap the process count";
        return check();
    }
    const rlimit none { 0, 0 };
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        return "cannot cap the process count";
    if (threadStarts())
        return "a thread still starts";
    return check();
}

} // namespace

std::string failureWithoutThreads(
    const std::function<std::string()>& check, const std::function<std::string()>& prepare)
{
    return failureWithRoomForProcesses(0, check, prepare);
}

std::string failureWithRoomForProcesses(
    int room, const std::function<std::string()>& check, const std::function<std::string()>& prepare)
{
    int report[2];
    // Close-on-exec keeps programs started by check from holding the write end open, which would
    // leave the parent reading after the child has ended.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return "no child";
    }
    if (child == 0) {
        ::close(report[0]);
        std::string failure;
        try {
            failure = runCapped(check, prepare, room);
        } catch (const std::exception& thrown) {
            failure = std::string("thrown: ") + thrown.what();
        }
        (void)!::write(report[1], failure.data(), failure.size());
        _exit(failure.empty() ? 0 : 1);
    }
    ::close(report[1]);
    std::string failure;
    char buffer[512];
    // Reading comes before waitpid, since a child with more text than the pipe holds blocks until
    // someone reads.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        failure.append(buffer, static_cast<size_t>(got));
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return "the child was lost";
    }
    if (WIFSIGNALED(status))
        return failure + " (the child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    // A bad exit without text, as when check itself calls exit(3), must not pass for success.
    if (failure.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        return "the child failed untold";
    return failure;
}

} // namespace quorvel::test

#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel {

namespace {

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 0;
}

// Writes all of bytes, going on after interruptions and short writes. False when the pipe broke.
bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int64_t monotonicMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child's side of runIsolated: the result's length as 8 bytes, then the result. The length lets the
// parent tell a whole result from one cut short, even when it cannot learn how the child ended.
[[noreturn]] void runIsolatedChild(int fd, const std::function<std::string()>& work)
{
    // A fault ends the child at once by its signal: a handler inherited from the parent (a crash
    // reporter, a sanitizer's report) would only spend the parent's time limit.
    for (int fault : { SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal(fault, SIG_DFL);
    int code = 0;
    try {
        const std::string result = work();
        uint64_t size = result.size();
        unsigned char header[8];
        for (int i = 0; i < 8; ++i)
            header[i] = static_cast<unsigned char>(size >> (8 * i));
        if (!writeAll(fd, reinterpret_cast<const char*>(header), sizeof header)
            || !writeAll(fd, result.data(), result.size()))
            code = 2;
    } catch (...) {
        code = 3;
    }
    _exit(code);
}

} // namespace

namespace {

// Processes let go of while no thread could be started to wait for them: each start and each release
// reaps those that have ended since, so under a process-count limit they do not hold places as zombies.
std::mutex unreapedLock;
std::vector<int> unreaped;

void reapEndedProcesses()
{
    std::lock_guard<std::mutex> guard(unreapedLock);
    std::erase_if(unreaped, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

} // namespace

bool spawnProcess(const std::vector<std::string>& argv, bool quiet, int& pid)
{
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return true;
    }
    // A process let go of that has ended still holds its place under a process-count limit until
    // it is reaped: without this the limit would refuse every later start.
    reapEndedProcesses();
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
        errno = error;
        return true;
    }
    if (const int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        errno = error;
        return true;
    }
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Sockets, the display connection and files of the engine stay with the engine.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Ignored signals (the engine ignores SIGPIPE) and the blocked mask would pass to the child.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const bool searchPath = argv[0].find('/') == std::string::npos;
    const int error = searchPath ? posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ)
                                 : posix_spawn(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return true;
    }
    pid = child;
    return false;
}

int waitProcess(int pid)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid)
            return exitCodeOf(status);
        if (errno != EINTR)
            return 0; // already reaped elsewhere: nothing left to report
    }
}

int releaseProcess(int pid)
{
    reapEndedProcesses();
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid)
        return exitCodeOf(status);
    if (ended < 0)
        return 0;
    try {
        std::thread([pid] { waitProcess(pid); }).detach();
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> guard(unreapedLock);
        unreaped.push_back(pid);
    }
    return kStillActive;
}

TIsolatedRun runIsolated(const std::function<std::string()>& work, const TIsolatedLimits& limits)
{
    TIsolatedRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (child == 0) {
        close(fds[0]);
        runIsolatedChild(fds[1], work);
    }
    close(fds[1]);

    // Read until the child closes its end, a limit is passed or the result is too big. The clock is the
    // system's own: a clock a test installs may stand still. The child has one thread, so its processor
    // time grows no faster than the clock, and a wait as long as the work it has left never oversleeps.
    const int64_t deadline = monotonicMilliseconds() + limits.waitMilliseconds;
    clockid_t childWorkClock {};
    const bool workClockRead = clock_getcpuclockid(child, &childWorkClock) == 0;
    std::string received;
    const size_t limit = limits.outputBytes > SIZE_MAX - 8 ? SIZE_MAX : limits.outputBytes + 8;
    bool killed = false;
    for (;;) {
        int64_t left = deadline - monotonicMilliseconds();
        if (left <= 0) {
            run.outcome = TIsolatedRun::EOutcome::TimedOut;
            killed = true;
            break;
        }
        timespec worked {};
        if (workClockRead && clock_gettime(childWorkClock, &worked) == 0) {
            const int64_t workLeft = static_cast<int64_t>(limits.workMilliseconds)
                - (static_cast<int64_t>(worked.tv_sec) * 1000 + worked.tv_nsec / 1000000);
            if (workLeft <= 0) {
                run.outcome = TIsolatedRun::EOutcome::OverWorked;
                killed = true;
                break;
            }
            left = std::min(left, workLeft);
        }
        pollfd wait { fds[0], POLLIN, 0 };
        const int ready = poll(&wait, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        if (got == 0)
            break;
        if (received.size() + static_cast<size_t>(got) > limit) {
            run.outcome = TIsolatedRun::EOutcome::Oversized;
            killed = true;
            break;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (killed)
        kill(child, SIGKILL);

    int status = 0;
    pid_t ended = 0;
    do
        ended = waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    if (killed)
        return run;
    if (ended == child && WIFSIGNALED(status))
        run.signal = WTERMSIG(status);

    // A whole result is its 8-byte length and exactly that many bytes, from a child that ended well (or
    // one the system reaped for us, when SIGCHLD is ignored and its status is gone).
    bool whole = received.size() >= 8;
    uint64_t size = 0;
    for (int i = 0; whole && i < 8; ++i)
        size |= static_cast<uint64_t>(static_cast<unsigned char>(received[static_cast<size_t>(i)])) << (8 * i);
    whole = whole && size == received.size() - 8;
    const bool endedWell = ended == child ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : ended < 0 && errno == ECHILD;
    if (!whole || !endedWell) {
        run.outcome = TIsolatedRun::EOutcome::Crashed;
        return run;
    }
    run.outcome = TIsolatedRun::EOutcome::Finished;
    run.output = received.substr(8);
    return run;
}

bool isProgramFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char magic[4] = {};
    ssize_t got = pread(fd, magic, sizeof magic, 0);
    close(fd);
    return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

bool openWithDesktop(const std::string& target)
{
    if (target.empty() || target[0] == '-') {
        errno = EINVAL;
        return true;
    }
    int pid = 0;
    if (spawnProcess({ "xdg-open", target }, false, pid))
        return true;
    releaseProcess(pid);
    return false;
}

} // namespace quorvel

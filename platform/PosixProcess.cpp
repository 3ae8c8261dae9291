#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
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

} // namespace

bool spawnProcess(const std::vector<std::string>& argv, bool quiet, int& pid)
{
    if (argv.empty() || argv[0].empty())
        return true;
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return true;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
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
    if (error != 0)
        return true;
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
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid)
        return exitCodeOf(status);
    if (ended < 0)
        return 0;
    std::thread([pid] { waitProcess(pid); }).detach();
    return kStillActive;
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
    if (target.empty() || target[0] == '-')
        return true;
    int pid = 0;
    if (spawnProcess({ "xdg-open", target }, false, pid))
        return true;
    releaseProcess(pid);
    return false;
}

} // namespace quorvel

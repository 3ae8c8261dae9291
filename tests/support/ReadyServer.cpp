#include "tests/support/ReadyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace quorvel {

std::string startReadyServer(std::vector<std::string> argv, int timeoutMs, int& pid)
{
    pid = 0;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return {};
    // Keep the write end clear of the number it takes in the server: a dup2 onto itself would keep
    // its close-on-exec flag and the server would lose it.
    const int writeEnd = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
    close(ready[1]);
    if (writeEnd < 0) {
        close(ready[0]);
        return {};
    }
    std::vector<char*> args;
    for (std::string& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, SERVER_READY_FD);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writeEnd);
    std::string line;
    if (error == 0) {
        pid = child;
        pollfd wait { ready[0], POLLIN, 0 };
        char c = 0;
        while (poll(&wait, 1, timeoutMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            line += c;
    }
    close(ready[0]);
    return line;
}

} // namespace quorvel

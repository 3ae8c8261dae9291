#include "tests/support/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvel {

CVirtualDisplay::CVirtualDisplay(int width, int height, const std::string& framebufferFolder)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    // Keep the write end clear of the number it takes in the server.
    const int writeEnd = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
    close(ready[1]);
    ready[1] = writeEnd;
    if (writeEnd < 0) {
        close(ready[0]);
        return;
    }
    // The server writes the display number it took to this descriptor once it accepts clients.
    constexpr int kReadyFd = 3;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv { "Xvfb", "-displayfd", std::to_string(kReadyFd), "-screen", "0", screen,
                                    "-nolisten", "tcp", "-noreset" };
    if (!framebufferFolder.empty()) {
        argv.push_back("-fbdir");
        argv.push_back(framebufferFolder);
    }
    std::vector<char*> args;
    for (std::string& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawnp(&child, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (error == 0) {
        pid = child;
        std::string number;
        pollfd wait { ready[0], POLLIN, 0 };
        char c = 0;
        // A bound on a server that hangs; a busy machine starts one in seconds.
        while (poll(&wait, 1, 60000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        if (!number.empty())
            display = ":" + number;
    }
    close(ready[0]);
}

void CVirtualDisplay::stop()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
}

CVirtualDisplay::~CVirtualDisplay()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

} // namespace quorvel

/*
 * Starts an Xvfb process, keeps its id and display name, and ends and reaps it in stop() or the
 * destructor.
 */
#include "tests/support/VirtualDisplay.h"

#include "tests/support/ReadyServer.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quorvel {

CVirtualDisplay::CVirtualDisplay(int width, int height, const std::string& framebufferFolder)
{
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv { "Xvfb", "-displayfd", std::to_string(SERVER_READY_FD), "-screen", "0", screen,
                                    "-nolisten", "tcp", "-noreset" };
    if (!framebufferFolder.empty()) {
        argv.push_back("-fbdir");
        argv.push_back(framebufferFolder);
    }
    // The server names the display number once it accepts clients; a busy machine starts one in seconds.
    const std::string number = startReadyServer(argv, 60000, pid);
    if (!number.empty())
        display = ":" + number;
}

void CVirtualDisplay::stop()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // Zero keeps the destructor from signalling an id that, once reaped, may belong to another
        // process. The name stays set, so clients can still be pointed at the dead display.
        pid = 0;
    }
}

CVirtualDisplay::~CVirtualDisplay()
{
    if (pid > 0) {
        // Unlike SIGKILL, SIGTERM lets the server remove its lock file and socket before it goes.
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

} // namespace quorvel

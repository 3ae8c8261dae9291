// A real browser reads the debug server's pages from a running game: headless Chromium dumps the
// page it loaded while the test runs the game's frames.
#include "core/QuorvelVariables.h"
#include "net/ServerSocket.h"
#include "tests/engine/DisplayStageFixture.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. The browser is started with the test's own
// environment.
extern char** environ;

using namespace quorvel;

namespace {

const char CHROMIUM[] = "/usr/bin/chromium";
// Rounds of one frame and a wait of at most POLL_MS for the browser's output: 60 seconds at most.
constexpr int ROUNDS = 12000;
constexpr int POLL_MS = 5;

// Runs Chromium on url while frame() runs the game; the page as the browser's DOM, "" on failure.
std::string dumpPage(const std::string& url, const std::string& profile, const std::function<void()>& frame)
{
    int out[2];
    // Both ends close when the browser starts, so it keeps just the copy made for its standard
    // output, which does not inherit the flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::vector<std::string> args = { CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                                            "--no-first-run", "--user-data-dir=" + profile, "--dump-dom", url };
    // The pointers lead into the strings of args, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The null pointer marks the end of the argument list.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, CHROMIUM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, read would never report the end of the output.
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        return "";
    }
    std::string page;
    bool ended = false;
    // The server answers from the game's frames, so a blocking read here would leave the browser
    // waiting for a page and the test for the browser.
    for (int round = 0; round < ROUNDS && !ended; ++round) {
        frame();
        pollfd entry { out[0], POLLIN, 0 };
        // A closed pipe wakes poll as well; read then returns 0 and the loop ends. A timeout just
        // leads to the next frame.
        if (poll(&entry, 1, POLL_MS) > 0) {
            char buffer[4096];
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0)
                page.append(buffer, static_cast<size_t>(got));
            else
                ended = true;
        }
    }
    close(out[0]);
    // A browser still running after the last round would make waitpid block. The wait is needed in
    // both cases, to reap the process.
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return page;
}

} // namespace

TEST(DebugServerBrowser, ReadsTheVariablesAndTheTraceOfARunningGame)
{
    if (!std::filesystem::exists(CHROMIUM))
        GTEST_SKIP() << "scripts/setup-deps installs chromium";
    const uint16_t port = CLoopbackClient::freePort();
    CDisplayStageFixture game;
    game.write("sub.vsc", "[var name=t.inside data=sub]\n[stop]\n[var name=t.never data=1]\n");
    game.bootWith("[debug mode=1 level=3 server=" + std::to_string(port) + "]\n"
                  "[var name=t.greeting data=hello]\n[call file=sub.vsc]\n[var name=t.back data=1]\n");
    uint32_t time = 0;
    auto frame = [&] { game.frame(time += 16); };
    // The first frame runs the tag that makes the server, the second starts it listening.
    frame();
    frame();
    ASSERT_TRUE(game.engine->debugServer && game.engine->debugServer->isListening());

    CTempFolder profile;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string variables = dumpPage(base + "/var", profile.path().string(), frame);
    EXPECT_NE(variables.find("\"t.greeting\": \"hello\""), std::string::npos) << variables;
    EXPECT_NE(variables.find("\"t.inside\": \"sub\""), std::string::npos) << variables;
    // The profile can be used again because dumpPage has waited for the first browser to end.
    const std::string trace = dumpPage(base + "/trace", profile.path().string(), frame);
    EXPECT_NE(trace.find("sub.vsc(3): \nmain.vsc(4): \n"), std::string::npos) << trace;
}

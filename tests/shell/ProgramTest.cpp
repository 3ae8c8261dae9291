// The real program on game folders of its own: start-up, the loop, the teardown and the exit codes.
// Each run copies the program into the folder, since the game folder is the program's own.
#include "platform/SingleInstance.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {

class CProgramRun {
public:
    // Starts the program of the folder with its output going to files in the folder.
    explicit CProgramRun(const CTempFolder& game_)
        : game(game_)
    {
        pid = fork();
        if (pid == 0) {
            const std::string out = (game.path() / "stdout.txt").string();
            const std::string err = (game.path() / "stderr.txt").string();
            int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (outFile < 0 || errFile < 0)
                _exit(126);
            dup2(outFile, 1);
            dup2(errFile, 2);
            // The dummy video driver draws into plain memory; the offscreen one loads the GL
            // libraries and unloads them at exit, which leaves their own allocations to the leak
            // checker of sanitized builds without a module to blame.
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            const std::string program = (game.path() / "quorvel").string();
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CProgramRun()
    {
        if (pid > 0 && !exitCode) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // The exit code, or nothing when the program is still running after the time.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!exitCode) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > end)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exitCode;
    }
    std::string output() const { return game.read("stdout.txt"); }
    std::string errors() const { return game.read("stderr.txt"); }

private:
    const CTempFolder& game;
    pid_t pid = -1;
    std::optional<int> exitCode;
};

// Sanitized builds start slowly.
constexpr std::chrono::seconds kStartLimit(60);

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
    {
        std::filesystem::copy_file(QUORVEL_PROGRAM, game.path() / "quorvel");
        std::filesystem::permissions(game.path() / "quorvel", std::filesystem::perms::owner_all);
    }
    void writeIni(const std::string& extraLines)
    {
        game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n"
                                     + extraLines);
    }
    CTempFolder game;
};

TEST_F(ProgramTest, RunsTheStartScriptToItsEndAndExitsWithZero)
{
    writeIni("SAVEPATH=save\n");
    game.write("main.vsc", "[marker]\n");
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0) << run.errors();
    EXPECT_NE(run.output().find("[marker]"), std::string::npos) << "the log shows the script ran: " << run.output();
    EXPECT_TRUE(std::filesystem::is_directory(game.path() / "save")) << "the save folder is made at start-up";
    EXPECT_FALSE(std::filesystem::exists(game.path() / "save" / "dummy"));
}

TEST_F(ProgramTest, StartupFailuresShowTheirTextAndEndWithOne)
{
    struct Case {
        const char* name;
        const char* ini;
        bool script;
        const char* text;
    };
    const Case cases[] = {
        { "no start-up script", "BOOT=missing.vsc\n", true,
          "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " },
        { "no window for a zero width", "WIDTH=0\n", true, "ウィンドウの生成に失敗しました。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.ini);
        if (c.script)
            game.write("main.vsc", "[marker]\n");
        CProgramRun run(game);
        EXPECT_EQ(run.wait(kStartLimit), 1);
        EXPECT_NE(run.errors().find(c.text), std::string::npos) << run.errors();
    }
}

TEST_F(ProgramTest, ScreenSaverWithoutASwitchShowsItsTitleAndEnds)
{
    writeIni("SCREEN_SAVER=1\nSCREEN_SAVER_TITLE=Demo saver\n");
    game.write("main.vsc", "[marker]\n");
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0);
    EXPECT_NE(run.errors().find("Demo saver"), std::string::npos) << run.errors();
    EXPECT_EQ(run.output().find("marker"), std::string::npos) << "no window, no script";
}

TEST_F(ProgramTest, ASecondInstanceEndsSilently)
{
    // This test process holds the name, as a first copy of the game would; the name is of this
    // run only, so that tests running at the same time never meet.
    std::ostringstream name;
    name << "quorvel-test-" << getpid() << "-" << game.path().filename().string();
    ASSERT_EQ(claimSingleInstance(name.str()), InstanceClaim::Acquired);
    writeIni("PREVENT_MULTIPLE_PROCESS=" + name.str() + "\n");
    game.write("main.vsc", "[marker]\n");
    CProgramRun run(game);
    EXPECT_EQ(run.wait(kStartLimit), 0);
    EXPECT_EQ(run.output(), "") << "no window, no script";
    EXPECT_EQ(run.errors(), "");
}

} // namespace

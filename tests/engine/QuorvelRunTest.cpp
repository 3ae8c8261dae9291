// The headless runner: a game folder in, the trace and the variables out.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace quorvel;

namespace {

std::string runAll(const std::vector<std::string>& argv)
{
    CChildProcess child;
    EXPECT_FALSE(child.start(argv, {}));
    std::string out;
    for (std::string line = child.readLine(); !line.empty(); line = child.readLine())
        out += line + "\n";
    return out;
}

} // namespace

TEST(QuorvelRun, PrintsTheTraceAndTheVariables)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nBOOT=start\nCHARSET=utf-8\n");
    game.write("start.vsc", "[lua]\nx = 1\n[/lua]\n[nosuch a=$s.sevol]\n[lyc id=bg]\n");
    std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    EXPECT_NE(out.find("start.vsc(4): [nosuch a=\"$s.sevol\"(1000)]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("start.vsc(4): [nosuch a=\"1000\"] 未知のタグ、または未定義のマクロです。\n"), std::string::npos) << out;
    EXPECT_NE(out.find("start.vsc(5): [lyc id=\"bg\"] このタグはまだ使えません。\n"), std::string::npos) << out;
    EXPECT_NE(out.find("# 1 frames, status 14, start.vsc at 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ns.sevol=1000\n"), std::string::npos) << out;
}

TEST(QuorvelRun, KeepsTheGlobalAndSystemFilesBetweenRuns)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nBOOT=start\nCHARSET=utf-8\n");
    game.write("start.vsc", "[nosuch]\n");
    runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    // The end of the script saves the global and system data into the game folder.
    EXPECT_TRUE(std::filesystem::exists(game.path() / "saveg.dat"));
    EXPECT_TRUE(std::filesystem::exists(game.path() / "system.dat"));
    std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    EXPECT_EQ(out.find("セーブデータ"), std::string::npos) << "both files read back: " << out;
    EXPECT_NE(out.find("# 1 frames, status 14"), std::string::npos) << out;
}

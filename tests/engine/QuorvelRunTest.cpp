// The headless runner: a game folder in, the trace, the variables and the last frame out.
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PngWriter.h"
#include "tests/support/MemoryFile.h"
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
    EXPECT_NE(out.find("start.vsc(5): [lyc id=\"bg\"] 指定されたファイルは見つからないか、非対応形式です。\n"),
              std::string::npos)
        << "the layer tags act on the real stage: " << out;
    EXPECT_NE(out.find("# 1 frames, status 14, start.vsc at 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ns.sevol=1000\n"), std::string::npos) << out;
}

TEST(QuorvelRun, SoundsLoadFromTheGameAndAWaitForOneGoesOn)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    game.write("tone.wav", "any bytes: nothing is decoded");
    game.write("main.vsc", "[seplay id=a file=tone.wav]\n[wait se=a]\n[splay file=missing.ogg]\n[exit]\n");
    std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=30" });
    EXPECT_EQ(out.find("main.vsc(1): [seplay file=\"tone.wav\" id=\"a\"] 指定された"), std::string::npos) << out;
    EXPECT_NE(out.find("main.vsc(3): [splay file=\"missing.ogg\"] 指定されたファイルは見つからないか、非対応形式です。\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find(", status 14, main.vsc"), std::string::npos) << "the wait for the sound ended: " << out;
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

TEST(QuorvelRun, SavesGoToTheProgramsSaveFolderForARelativeOrAbsoluteGamePath)
{
    for (const bool relative : { true, false }) {
        SCOPED_TRACE(relative ? "a game path relative to the working folder" : "an absolute game path");
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\nSAVEPATH=save\n");
        game.write("main.vsc", "[save file=x.dat]\n[exit]\n");
        const std::string folder = relative ? game.path().filename().string() : game.path().string();
        // Started from the folder above the game's, as an author runs it.
        const std::string out = runAll({ "/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\" frames=5",
                                         game.path().parent_path().string(), QUORVEL_RUN_PATH, folder });
        const std::filesystem::path saves = game.path() / "save";
        EXPECT_NE(out.find("\ns.savepath=" + saves.string() + "\n"), std::string::npos) << out;
        for (const char* file : { "x.dat", "saveg.dat", "system.dat" })
            EXPECT_TRUE(std::filesystem::exists(saves / file)) << file << "\n" << out;
        EXPECT_FALSE(std::filesystem::exists(game.path() / "x.dat")) << "SAVEPATH is not ignored";
        EXPECT_FALSE(std::filesystem::exists(game.path() / game.path().filename()))
            << "the relative game path is not joined twice";
    }
}

TEST(QuorvelRun, DrawsTheGameOnTheStageAndWritesTheLastFrame)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nBOOT=start\nCHARSET=utf-8\nWIDTH=64\nHEIGHT=32\n");
    game.write("red.png", CPngWriter::solid(64, 32, 0xff0000ff));
    game.write("green.png", CPngWriter::solid(64, 32, 0x00ff00ff));
    // A layer, a tween that moves it off the screen, then a fade to a green page.
    game.write("start.vsc", "[lyc id=bg file=red.png]\n[flip]\n[lyc id=fg file=green.png]\n"
                            "[lytween id=bg param=left from=0 to=64 time=50 sync=1]\n[trans type=1 time=200]\n[stop]\n");
    const std::filesystem::path shot = game.path() / "last.png";
    std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=40", "png=" + shot.string() });
    EXPECT_NE(out.find("# 40 frames, status 3"), std::string::npos) << "the script ran to its stop: " << out;
    ASSERT_TRUE(std::filesystem::exists(shot)) << out;

    auto frame = std::make_shared<CSurface>();
    CPng png;
    ASSERT_FALSE(png.load(frame, std::make_shared<CMemoryFile>(game.read("last.png"))));
    ASSERT_EQ(frame->getWidth(), 64);
    ASSERT_EQ(frame->getHeight(), 32);
    const unsigned pixel = frame->getPixel({ 32, 16 });
    EXPECT_GE((pixel >> 8) & 0xFF, 254u) << "the fade ended on the green page";
    EXPECT_EQ(pixel & 0xFF00FF, 0u) << "nothing of the red layer the tween moved away";
}

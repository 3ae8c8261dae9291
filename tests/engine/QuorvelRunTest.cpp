// The headless runner: a game folder in, the trace, the variables and the last frame out.
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PngWriter.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace quorvel;

namespace {

std::string runAll(const std::vector<std::string>& argv)
{
    CChildProcess child;
    EXPECT_FALSE(child.start(argv, {}));
    return child.readToEnd();
}

// The same, with the runner's exit status as a last line "# exit N".
std::string runWithStatus(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), { "/bin/sh", "-c", "\"$0\" \"$@\"; echo \"# exit $?\"" });
    return runAll(argv);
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

// The runner looks a sound up as the program does, the extensions it may leave out included, and
// reads it with the program's loaders; a wait for a sound that played goes on.
TEST(QuorvelRun, SoundsLoadAsInTheProgramAndAWaitForOneGoesOn)
{
    const std::string wave = CWaveWriter::build({}, CWaveWriter::sine16(441, 2, 44100, 440.0));
    const char* const missing = "指定されたファイルは見つからないか、非対応形式です。";
    struct Case {
        const char* why;
        const char* file; // the game's file
        const char* bytes;
        const char* tag;
        bool loads;
    } cases[] = {
        { "the name as written", "tone.wav", nullptr, "[seplay id=a file=tone.wav]\n[wait se=a]", true },
        { "a name without its extension", "bgm_theme.wav", nullptr, "[splay file=bgm_theme]", true },
        { "a file that opens but no loader reads", "noise.wav", "any bytes", "[seplay id=a file=noise.wav]", false },
        { "no such file", "other.wav", nullptr, "[splay file=missing.ogg]", false },
    };
    for (const Case& c : cases) {
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
        game.write(c.file, c.bytes ? std::string(c.bytes) : wave);
        game.write("main.vsc", std::string(c.tag) + "\n[exit]\n");
        std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=30" });
        EXPECT_EQ(out.find(missing) == std::string::npos, c.loads) << c.why << ": " << out;
        EXPECT_NE(out.find(", status 14, main.vsc"), std::string::npos) << c.why << ": the script ran to its end: " << out;
    }
}

// A run keeps time by its frames of 16 ms: a wait for a sound lasts the sound's length, a fade-out its
// time, a wait for a time of a sound that time from the sound's start, whatever the machine's speed.
TEST(QuorvelRun, AWaitForASoundLastsItsLengthInFrames)
{
    const std::string second = CWaveWriter::build({}, CWaveWriter::sine16(44100, 2, 44100, 440.0));
    struct Case {
        const char* why;
        const char* script;
        int frames; // the run's length: the sound's time rounded up to frames of 16 ms, and the frame that exits
    } cases[] = {
        { "a sound played once", "[seplay id=a file=tone.wav]\n[wait se=a]\n[exit]", 64 },
        { "a sound faded out", "[seplay id=a file=tone.wav loop=1]\n[sefadeout id=a time=500]\n[wait se=a]\n[exit]", 33 },
        // Counted from the play as the program counts it, not skipped for a start time never set.
        { "300 ms of a sound's play", "[seplay id=a file=tone.wav]\n[wait se=a time=300]\n[exit]", 20 },
    };
    for (const Case& c : cases) {
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
        game.write("tone.wav", second);
        game.write("main.vsc", c.script);
        const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=300" });
        EXPECT_NE(out.find("# " + std::to_string(c.frames) + " frames, status 14"), std::string::npos) << c.why << ": " << out;
    }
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
    std::string out = runWithStatus({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    EXPECT_EQ(out.find("セーブデータ"), std::string::npos) << "both files read back: " << out;
    EXPECT_NE(out.find("# 1 frames, status 14"), std::string::npos) << out;
    EXPECT_NE(out.find("\n# exit 0\n"), std::string::npos) << out;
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

// A bitmap-only font (BDF, 1-bit glyphs of 32 pixels) shipped under a .ttf name: at size 24 the text
// draws in its 32-pixel strike. "A" is its top-left 16 x 16 quarter and, on its last row, every
// second pixel; a 1-bit row read as a row of bytes draws something else, past the glyph's pixels.
TEST(QuorvelRun, DrawsTextInABitmapFont)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nBOOT=start\nCHARSET=utf-8\nWIDTH=160\nHEIGHT=80\n");
    std::ifstream font(QUORVEL_MONO32_FONT, std::ios::binary);
    game.write("mono32.ttf", std::string(std::istreambuf_iterator<char>(font), std::istreambuf_iterator<char>()));
    game.write("start.vsc", "[lyc id=bg width=160 height=80 color=204060]\n"
                            "[font left=8 top=8 width=144 height=64 size=24]\n[flip]\n"
                            "[font face=\"mono32.ttf\" size=24]AA\n[stop]\n");
    const std::filesystem::path shot = game.path() / "last.png";
    std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=60", "png=" + shot.string() });
    ASSERT_TRUE(std::filesystem::exists(shot)) << out;
    auto frame = std::make_shared<CSurface>();
    CPng png;
    ASSERT_FALSE(png.load(frame, std::make_shared<CMemoryFile>(game.read("last.png"))));

    auto ink = [&](int x, int y) { return (frame->getPixel({ x, y }) & 0xFFFFFF) != 0x204060; };
    int left = frame->getWidth(), top = frame->getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < frame->getHeight(); ++y)
        for (int x = 0; x < frame->getWidth(); ++x)
            if (ink(x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn: " << out;
    EXPECT_EQ(right - left + 1, 64) << "two glyphs of the 32-pixel strike";
    EXPECT_EQ(bottom - top + 1, 32);
    EXPECT_GE(left, 8);
    EXPECT_GE(top, 8);
    for (int glyph : { 0, 32 }) {
        const int x = left + glyph;
        const unsigned quarter = frame->getPixel({ x + 8, top + 8 });
        for (int shift : { 0, 8, 16 })
            EXPECT_GE((quarter >> shift) & 0xFF, 0xFEu) << "the quarter is the text's white, glyph at " << glyph;
        EXPECT_FALSE(ink(x + 24, top + 8)) << glyph;
        EXPECT_FALSE(ink(x + 8, top + 24)) << glyph;
        for (int column = 0; column < 32; ++column)
            EXPECT_EQ(ink(x + column, top + 31), column % 2 == 1) << "last row, glyph at " << glyph << ", column " << column;
    }
}

// A download that fails keeps every save, and every name beside it: a link or a hard link at
// "u.dat.part" is the player's own. The body goes to a file of the download's own, and only a whole,
// successful one takes the name.
TEST(QuorvelRun, AFailedUnisonDownloadLeavesEverySaveAsItWas)
{
    const struct {
        const char* why;
        std::string reply;
        bool hardLink;
    } cases[] = {
        { "an error page", CLoopbackHttpServer::response(500, "error page"), false },
        { "an error page, hard link", CLoopbackHttpServer::response(500, "error page"), true },
        { "a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart", false },
        { "a body cut short, hard link", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CLoopbackHttpServer server;
        server.addReply(CLoopbackHttpServer::response(200, "OK,99999999999"));
        server.addReply(c.reply, true);
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\nSAVEPATH=save\n");
        game.write("main.vsc",
                   "[unison file=u.dat server=\"" + server.url("/sync") + "\" appname=a id=i pass=p]\n[exit]\n");
        game.write("save/slot.dat", "slot bytes");
        const std::filesystem::path save = game.path() / "save";
        if (c.hardLink)
            std::filesystem::create_hard_link(save / "slot.dat", save / "u.dat.part");
        else
            std::filesystem::create_symlink("slot.dat", save / "u.dat.part");
        const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
        EXPECT_EQ(server.requests().size(), 2u) << out;
        EXPECT_NE(out.find("\ns.result=サーバとの通信中に問題が発生しました\n"), std::string::npos) << out;
        EXPECT_EQ(game.read("save/slot.dat"), "slot bytes");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(save / "u.dat")));
        EXPECT_EQ(std::filesystem::is_symlink(save / "u.dat.part"), !c.hardLink);
        EXPECT_EQ(game.read("save/u.dat.part"), "slot bytes") << "the name beside it stays as it was";
        for (const auto& entry : std::filesystem::directory_iterator(save))
            EXPECT_NE(entry.path().filename().string().rfind(".quorvel-", 0), 0u)
                << entry.path() << ": nothing of it is left";
    }
}

// A temporary file left by a write that never ended (a crash) is removed by the next run's first
// write into its folder; the player's own names beside the saves stay.
TEST(QuorvelRun, ATemporaryFileLeftByACrashIsRemovedByTheNextRun)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\nSAVEPATH=save\n");
    game.write("main.vsc", "[save file=slot.dat]\n[exit]\n");
    const std::string left = "save/.quorvel-3f0a9c2b7d1e4a56.tmp";
    const std::vector<std::string> players = { "save/slot.dat.tmp", "save/slot.dat.part", "save/.quorvel-notes.tmp" };
    game.write(left, "half a save");
    for (const std::string& name : players)
        game.write(name, "the player's own");
    // An hour old: the crash was not a moment ago.
    const std::string oldTime = "@" + std::to_string(std::time(nullptr) - 3600);
    runAll({ "/usr/bin/touch", "-h", "-d", oldTime, (game.path() / left).string() });
    for (const std::string& name : players)
        runAll({ "/usr/bin/touch", "-h", "-d", oldTime, (game.path() / name).string() });
    const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    EXPECT_TRUE(std::filesystem::is_regular_file(game.path() / "save" / "slot.dat")) << out;
    EXPECT_FALSE(std::filesystem::exists(game.path() / left)) << out;
    for (const std::string& name : players)
        EXPECT_EQ(game.read(name), "the player's own") << name;
}

// A copy onto itself, by its name or through a link to it, reads the old file whole.
TEST(QuorvelRun, ACopyOntoItselfLosesNothing)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    game.write("main.vsc", "[file command=copy src=data.txt dst=data.txt]\n"
                           "[file command=copy src=data.txt dst=link.txt]\n[exit]\n");
    game.write("data.txt", "data bytes");
    std::filesystem::create_symlink("data.txt", game.path() / "link.txt");
    const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    EXPECT_EQ(game.read("data.txt"), "data bytes") << out;
    EXPECT_EQ(game.read("link.txt"), "data bytes");
    EXPECT_FALSE(std::filesystem::is_symlink(game.path() / "link.txt")) << "the link is replaced by the copy";
    EXPECT_EQ(out.find("書き込み先ファイルが作成できません。"), std::string::npos) << out;
}

// A save that fails is told as the program tells it, the log line and the box, also when the game
// ends in the frame that saved.
TEST(QuorvelRun, AFailedSaveIsToldAsTheProgramTellsIt)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\nSAVEPATH=save\n");
    // One byte longer than a name may be.
    const std::string name = std::string(252, 'n') + ".dat";
    game.write("main.vsc", "[save file=" + name + "]\n[exit]\n");
    const std::string out = runWithStatus({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    EXPECT_NE(out.find("\n# exit 2\n"), std::string::npos) << "the program's status for a lost save: " << out;
    // The log's line with the system's reason, not the box's text that begins the same.
    const std::string line = "\n" + name + ": セーブデータを書き込めませんでした。(File name too long)\n";
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "told once: " << out;
    EXPECT_NE(out.find("# message box セーブエラー: " + name + ": セーブデータを書き込めませんでした。"), std::string::npos)
        << out;
}

// A server that answers after a second: the run waits for it on the wall clock, as the program does.
// Frames that took no time would spend a request's 30 s limit in the moment it takes to spin
// 1,875 of them, and fail it (-3) however idle the machine.
TEST(QuorvelRun, ARequestToASlowServerIsAnsweredAsInTheProgram)
{
    for (const char* tag : { "httpget", "httppost" }) {
        SCOPED_TRACE(tag);
        CLoopbackHttpServer server;
        CLoopbackHttpServer::CReply late;
        late.bytes = CLoopbackHttpServer::response(200, "late");
        late.delayMs = 1000;
        server.addReply(late);
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
        game.write("main.vsc", std::string("[") + tag + " url=\"" + server.url("/") +
                                   "\" key0=k value0=v varname_code=t.code varname_data=t.data]\n[exit]\n");
        const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5000" });
        EXPECT_NE(out.find("\nt.code=200\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nt.data=late\n"), std::string::npos) << out;
    }
}

// What a frame runs of the script is counted in blocks, not timed, so a run comes out the same on a
// loaded machine as on an idle one: here a Lua function that keeps the processor for 0.2 s (more than
// the program's 0.1 s of script a frame) stands for a slow machine. A script that never waits still
// lets each frame end.
TEST(QuorvelRun, AFrameRunsTheSameBlocksOnAnIdleAndALoadedMachine)
{
    const struct {
        const char* why;
        std::string script;
        const char* end;
    } cases[] = {
        { "idle", "[lua]\nfunction work() end\n[/lua]\n[calllua function=work]\n[exit]\n", "# 1 frames, status 14" },
        { "loaded",
          "[lua]\nfunction work()\nlocal t = os.clock() + 0.2\nwhile os.clock() < t do end\nend\n[/lua]\n"
          "[calllua function=work]\n[exit]\n",
          "# 1 frames, status 14" },
        { "a loop of jumps", "*top\n[jump label=top]\n", "# 3 frames, status 0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
        game.write("main.vsc", c.script);
        const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=3", "level=1" });
        EXPECT_NE(out.find(c.end), std::string::npos) << out;
    }
}

// The sound report says what plays: no music ever played reads as stopped, however often it was
// asked about and whatever gain a fade gave it.
TEST(QuorvelRun, TheSoundReportSaysNothingPlaysWhenNothingWasPlayed)
{
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    game.write("main.vsc", "[var system=get_sound_info name=t.first]\n[var system=get_sound_info name=t.again]\n"
                           "[sfade gain=800]\n[var system=get_sound_info name=t.faded]\n[exit]\n");
    const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=5" });
    for (const char* report : { "t.first", "t.again", "t.faded" })
        EXPECT_NE(out.find(std::string("\n") + report + ".playing=0\n"), std::string::npos) << report << "\n" << out;
}

// The runner shows no full-window movie: the tag says so in the log and the script goes on, also
// where the program's video module would play it.
TEST(QuorvelRun, AFullWindowMovieIsLoggedAsNotPlayed)
{
    const std::filesystem::path movie = std::filesystem::path(QUORVEL_DOCS_GAME) / "demo_movie.ogv";
    if (!std::filesystem::exists(movie))
        GTEST_SKIP() << "no ffmpeg made the demo movie";
    CTempFolder game;
    game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    game.write("main.vsc", "[video file=demo_movie.ogv]\n[var name=t.after data=1]\n[exit]\n");
    std::filesystem::copy_file(movie, game.path() / "demo_movie.ogv");
    // The runner beside the video module, as a game folder holds the program.
    std::filesystem::copy_file(QUORVEL_VIDEO_MODULE, game.path() / "libquorvelvideo.so");
    std::filesystem::create_hard_link(QUORVEL_RUN_PATH, game.path() / "quorvel-run");
    const std::string out = runAll({ (game.path() / "quorvel-run").string(), game.path().string(), "frames=5" });
    EXPECT_NE(out.find("main.vsc(1): [video file=\"demo_movie.ogv\"] 再生に失敗しました。\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nt.after=1\n"), std::string::npos) << out;
}


// A drag holds the button down while the pointer moves, and lets it go elsewhere: a slider's knob
// follows it, and it ends no click wait, where a click at the same place ends the wait and moves no knob.
TEST(QuorvelRun, ADragMovesASlidersKnobAndEndsNoClickWait)
{
    struct CCase {
        const char* input;
        const char* value; // of the slider's variable
        bool waitEnded;
    };
    const CCase cases[] = {
        // The pointer holds the 8-pixel knob by its middle: 20 puts the knob at 16 of the track's 32.
        { "drag=10,4,4,20,4", "16", false },
        { "click=10,20,4", "0", true },
    };
    for (const CCase& c : cases) {
        CTempFolder game;
        game.write("system.ini", "[WINDOWS]\nCHARSET=utf-8\nWIDTH=64\nHEIGHT=32\n");
        game.write("track.png", CPngWriter::solid(40, 8, 0x203040ff));
        game.write("knob.png", CPngWriter::solid(8, 8, 0xe0e0e0ff));
        game.write("main.vsc", "[var name=t.value data=0]\n"
                               "[slider id=s x=0 y=0 width=40 background_path=track controller_path=knob var_min=0 "
                               "var_max=32 var_name=t.value]\n[@]\n[var name=t.ended data=1]\n[stop]\n");
        const std::string out = runAll({ QUORVEL_RUN_PATH, game.path().string(), "frames=20", c.input });
        EXPECT_NE(out.find(std::string("\nt.value=") + c.value + "\n"), std::string::npos) << c.input << "\n" << out;
        EXPECT_EQ(out.find("\nt.ended=1\n") != std::string::npos, c.waitEnded) << c.input << "\n" << out;
    }
}

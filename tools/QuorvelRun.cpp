// quorvel-run: boots the engine in a game folder without a window: the real stage draws with the
// CPU renderer into a window in memory, message layers use the game's fonts, the save data is the
// engine's own; there is no sound (a sound loads where the program would load it, and one played
// once lasts its length, silently), no full-window movie plays (the tag logs that it did not), and
// the only input is the clicks, drags, key presses, pointer moves and close requests given on the command
// line.
// It runs a number of frames
// of 16 ms, on a clock that moves 16 ms a frame (each lasting 16 ms of wall time too while a server
// or a debugging tool is awaited), prints the trace of executed tags and, at the end, every variable,
// and can write the last frame as PNG.
//
//   quorvel-run GAME_FOLDER [frames=N] [settle=MAX] [boot=FILE] [level=L] [seed=S] [png=FILE]
//               [click=FRAME,X,Y]... [drag=FRAME,X,Y,X2,Y2]... [key=FRAME,CODE]... [move=FRAME,X,Y]...
//               [close=FRAME]...
//               [hash=EVERY] [sounds=1] [pictures=1] [layers=1]
//
// hash= prints "# frame F HASH" for every EVERY-th frame (F = EVERY - 1, 2 * EVERY - 1, ...) and for the
// last one: F counted from 0, HASH 16 hex digits of the frame's colours, so that a run can be compared
// with an earlier one frame by frame. sounds=1 prints "# sound F CALL" for each call the engine made on
// its sounds in frame F (load, play, stop, volume, pan, with their arguments). pictures=1 prints, at the
// end, "# picture NAME USES" for each picture the engine holds loaded, with the count of its users (the
// layers showing it, the scripts' binds), so that what a game keeps loaded can be compared too.
// layers=1 prints, at the end, "# layer PATH alpha=A visible=V" for each node of the layer tree, in the
// order of their dotted paths, so that a layer left behind shows even when nothing of it is seen.
//
// click= moves the pointer to game pixel X,Y in the frame before FRAME (counted from 0), presses the
// left button in FRAME and releases it in the next, as a player's quick click; drag= does the same at X,Y
// but moves the pointer to X2,Y2 in the next frame with the button still down and releases it in the one
// after, over another place, so that it is no click (a slider's knob follows it); key= presses the key of
// that virtual-key code in FRAME and releases it in the next; move= moves the pointer to X,Y in FRAME
// without a click; close= asks the window to close in FRAME, as the close button or Alt+F4 does: a
// [setonwindowbutton] handler takes it, else the game ends as the program's does, with its exit save.
//
// settle=MAX runs on past the N frames, to MAX frames at most, while the script is busy (it runs, waits
// for a time, a sound, a transition, a movie, a download), so that a run ends once the game has come to
// rest: stopped, waiting for the player (a click, hidden windows, the backlog, a dialog), or ended.
//
// Defaults: 60 frames, the BOOT key of system.ini (else "main.vsc"), log level 3 (the trace),
// seed 1. The exit code is 1 when the boot script cannot be loaded or the picture cannot be
// written, else 2 when a save file's latest write failed, as the program's, else 0.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/QuorvelVariables.h"
#include "display/QuorvelLayer.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "engine/Quorvel.h"
#include "engine/ScriptBlockClock.h"
#include "movie/LayerMovieFactory.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FolderWall.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/ILayer.h"
#include "render/Png.h"
#include "render/PointerInput.h"
#include "render/SurfaceManager.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"
#include "shell/SystemIni.h"
#include "shell/input/KeyOverrides.h"
#include "shell/sound/SoundLoaders.h"
#include "stage/GameMessageLayers.h"
#include "stage/Stage.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

const uint32_t FRAME_MILLISECONDS = 16;

// The run's clock: every part of the engine that reads the time (animations, movies, sound fades, the
// date a script asks for) sees the frame's time, so that a run comes out the same however fast the
// machine draws and whenever it runs. A sleep moves it on by the time slept, so that nothing waiting on
// it can hang.
class CFrameClock final : public IClock {
public:
    explicit CFrameClock(IClock& system_) : system(system_) { }
    uint32_t milliseconds() override { return now.load(); }
    // The calendar starts at 2026-01-01 00:00:00 UTC when the run starts.
    int64_t unixSeconds() override { return 1767225600 + now.load() / 1000; }
    void sleep(uint32_t milliseconds) override
    {
        system.sleep(milliseconds);
        now += milliseconds;
    }
    void setFrame(int frame) { now = static_cast<uint32_t>(frame + 1) * FRAME_MILLISECONDS; }

private:
    IClock& system;
    std::atomic<uint32_t> now { 0 };
};

// The log and message boxes go to the standard output.
class CPrintingPlatform final : public IEnginePlatform {
public:
    void setTitle(const std::string& title) override { std::printf("# title: %s\n", title.c_str()); }
    bool isFullscreen() override { return false; }
    void toggleFullscreen() override { }
    // The runner draws into memory: there is no window to minimize.
    bool isMinimized() override { return false; }
    void setMinimized(bool) override { }
    void showCursor(bool) override { }
    void messageBox(const std::string& caption, const std::string& text) override
    {
        std::printf("# message box %s: %s\n", caption.c_str(), text.c_str());
    }
    void closeDialog() override { }
    void closeIme() override { }
    // Nothing types here: an entry opened by a script waits until the run ends.
    void openIme(std::shared_ptr<CTextLayer>, const std::string&, std::function<void(const std::string&)>,
                 std::function<void()>) override
    {
    }
    void writeConsole(const std::string& text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    // The runner has no desktop to share text with.
    void writeClipboard(const std::string&) override { }
    // Each frame is drawn into memory once it is over: no one watches the screen while a tag holds.
    void showScreenNow() override { }
};

bool option(const std::string& argument, const char* name, std::string& value)
{
    std::string prefix = std::string(name) + "=";
    if (argument.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: quorvel-run GAME_FOLDER [frames=N] [settle=MAX] [boot=FILE] [level=L] [seed=S] "
                         "[png=FILE] [click=FRAME,X,Y]... [drag=FRAME,X,Y,X2,Y2]... [key=FRAME,CODE]... "
                         "[move=FRAME,X,Y]... [close=FRAME]... "
                         "[hash=EVERY] [sounds=1] [pictures=1] [layers=1]\n");
    return 2;
}

// A click, a drag, a key press, a pointer move or a close request of the command line.
struct CPlayerAction {
    enum KIND { CLICK, KEY, MOVE, CLOSE, DRAG };
    int frame = 0;
    KIND kind = CLICK;
    int key = 0; // KEY: the virtual-key code
    int x = 0, y = 0; // CLICK, MOVE, DRAG: the game pixel (of the press)
    int x2 = 0, y2 = 0; // DRAG: the game pixel of the release
};

// Reads "N,N" or "N,N,N" of whole numbers; false when the text is anything else.
bool readNumbers(const std::string& text, std::vector<int>& numbers)
{
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string piece = text.substr(at, comma - at);
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (piece.empty() || piece.size() > 9 || !std::all_of(piece.begin(), piece.end(), digit))
            return false;
        numbers.push_back(std::atoi(piece.c_str()));
        at = comma + 1;
    }
    return true;
}

// The runner's input: the clicks and key presses of the command line, and the key overrides Lua
// writes, which hold until the next frame's input is read, as in the program.
class CRunnerInput final : public IEngineInput {
public:
    explicit CRunnerInput(std::vector<CPlayerAction> actions_) : actions(std::move(actions_)) { }

    // Before the engine's update of each frame, counted from 0. The pointer moves in the frame
    // before a click, so the layer under it sees the pointer come over it before the button goes
    // down, as with a real mouse.
    void beginFrame(int frame_)
    {
        frame = frame_;
        forgotten = false;
        for (const CPlayerAction& action : actions) {
            const bool pressed = action.kind == CPlayerAction::CLICK || action.kind == CPlayerAction::DRAG;
            if ((pressed && action.frame - 1 == frame) || (action.kind == CPlayerAction::MOVE && action.frame == frame))
                cursor = TPoint<float>(static_cast<float>(action.x), static_cast<float>(action.y));
            if (action.kind == CPlayerAction::DRAG && action.frame + 1 == frame)
                cursor = TPoint<float>(static_cast<float>(action.x2), static_cast<float>(action.y2));
        }
    }
    // Whether the player asks the window to close in this frame.
    bool closeRequested() const
    {
        return std::any_of(actions.begin(), actions.end(), [this](const CPlayerAction& action) {
            return action.kind == CPlayerAction::CLOSE && action.frame == frame;
        });
    }

    void update(uint32_t) override { overrides.clear(); }
    // A key decides as it goes down; a button as it comes up over where it went down.
    bool isDecide(int key) override { return answer(key, CKeyOverrides::QUERY_DECIDE, 1, 0); }
    bool isPush(int key) override { return answer(key, CKeyOverrides::QUERY_PUSH, 0, 0); }
    bool isHeld(int key) override { return answer(key, CKeyOverrides::QUERY_DOWN, 0, 0); }
    bool isDownEdge(int key) override { return answer(key, CKeyOverrides::QUERY_DOWN_EDGE, 0, 0); }
    bool isUpEdge(int key) override { return answer(key, CKeyOverrides::QUERY_UP_EDGE, 1, 1); }
    void reset() override { forgotten = true; }
    void setLongPressEnabled(bool) override { }
    bool isTouchAvailable() override { return false; }
    TPoint<float> getCursorPoint() override { return cursor; }
    int getTouchCount() override { return 0; }
    std::map<int, TPoint<int>> getTouchPoints() override { return {}; }
    void setMaxTouchCount(int) override { }
    void setFlickThreshold(int) override { }
    bool overrideKey(int key, int status) override { return overrides.set(key, status); }
    // The runner has no window behind it: every query is answered.
    void setUseGlobalCapture(bool) override { }
    void setCursorPos(int x, int y) override { cursor = TPoint<float>(static_cast<float>(x), static_cast<float>(y)); }

    TPoint<float> cursor;

private:
    // Lua's override of the key, else whether the frame is that many frames after a click's or a key's
    // press.
    bool answer(int key, CKeyOverrides::QUERY query, int afterClick, int afterKey)
    {
        if (const std::optional<bool> overridden = overrides.answer(key, query))
            return *overridden;
        if (forgotten)
            return false;
        for (const CPlayerAction& action : actions) {
            if (action.kind == CPlayerAction::DRAG && key == 1 && dragAnswer(action, query))
                return true;
            const bool click = action.kind == CPlayerAction::CLICK;
            if (!click && action.kind != CPlayerAction::KEY)
                continue;
            if ((click ? 1 : action.key) == key && frame == action.frame + (click ? afterClick : afterKey))
                return true;
        }
        return false;
    }

    // A drag holds the button down for two frames and lets it go in the third, away from where it went
    // down: it is never decided.
    bool dragAnswer(const CPlayerAction& drag, CKeyOverrides::QUERY query) const
    {
        switch (query) {
        case CKeyOverrides::QUERY_DOWN: return frame == drag.frame || frame == drag.frame + 1;
        case CKeyOverrides::QUERY_PUSH:
        case CKeyOverrides::QUERY_DOWN_EDGE: return frame == drag.frame;
        case CKeyOverrides::QUERY_UP_EDGE: return frame == drag.frame + 2;
        default: return false;
        }
    }

    std::vector<CPlayerAction> actions;
    CKeyOverrides overrides;
    int frame = -1;
    bool forgotten = false;
};

// What the layers ask of the pointer, answered by the runner's input.
class CRunnerPointer final : public IPointerInput {
public:
    explicit CRunnerPointer(CRunnerInput& input_) : input(input_) { setPointerInput(this); }
    ~CRunnerPointer() override { setPointerInput(nullptr); }
    CRunnerPointer(const CRunnerPointer&) = delete;
    CRunnerPointer& operator=(const CRunnerPointer&) = delete;

    bool isDown(int key) override { return input.isHeld(key); }
    bool isDownEdge(int key) override { return input.isDownEdge(key); }
    bool isDecide(int key) override { return input.isDecide(key); }
    const TPoint<float>& getCursorPoint() override
    {
        point = input.cursor;
        return point;
    }
    // The window in memory is the game's size: a client pixel is a game pixel.
    const TPoint<int>& getCursorPixel() override
    {
        pixel = TPoint<int>(static_cast<int>(input.cursor.x), static_cast<int>(input.cursor.y));
        return pixel;
    }

private:
    CRunnerInput& input;
    TPoint<float> point;
    TPoint<int> pixel;
};

// The CPU renderer presenting into a window in memory of the game's size.
std::shared_ptr<IGraphicsRenderer> makeHeadlessRenderer(std::shared_ptr<CGdiRenderer>& made)
{
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    const int width = settings.getInt("ini.Width");
    const int height = settings.getInt("ini.Height");
    auto renderer = std::make_shared<CGdiRenderer>(
        [width, height](void*) { return std::make_unique<CMemoryFramePresenter>(width, height); });
    if (renderer->initialize(nullptr))
        return nullptr;
    made = renderer;
    return renderer;
}

bool writePng(const std::shared_ptr<ISurface>& frame, const std::string& name)
{
    CPng png;
    // The encoder grows the block when it is too small.
    CPng::OutputBuffer buffer;
    buffer.data = new uint8_t[65536];
    buffer.capacity = 65536;
    if (png.save(frame, buffer, -1)) {
        delete[] buffer.data;
        return true;
    }
    // Through the door as every file the engine writes: a picture that cannot be written whole leaves
    // the old one, and a link at the name is replaced, not written through.
    const std::filesystem::path path(name);
    const CFolderWall folder(path.parent_path().string());
    const bool failed = writeNativeFileAtomically(folder, path.filename().string(), buffer.data, buffer.size);
    delete[] buffer.data;
    return failed;
}

// Whether the script is busy on its own (running, or waiting for a time, a sound, a transition, a movie,
// a download or a load), rather than at rest: stopped, waiting for the player, or ended.
bool scriptBusy(const CQuorvel& engine)
{
    switch (engine.caret.status) {
    case CQuorvel::STATUS_RUN:
    case CQuorvel::STATUS_TRANSITION:
    case CQuorvel::STATUS_WAIT:
    case CQuorvel::STATUS_VIDEO:
    case CQuorvel::STATUS_HTTP:
    case CQuorvel::STATUS_LOADING:
        return true;
    default:
        return false;
    }
}

// FNV-1a over the frame's pixels as words, alpha left out: the window's alpha is nothing the player sees.
unsigned long long frameHash(ISurface& frame)
{
    frame.beginCpuAccess();
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int y = 0; y < frame.getHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(frame.getRow(y));
        for (int x = 0; x < frame.getWidth(); ++x) {
            hash ^= row[x] & 0xFFFFFFu;
            hash *= 0x100000001b3ull;
        }
    }
    return static_cast<unsigned long long>(hash);
}

int runGame(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // Absolute, as the program's own folder is: the game's names and the save folder are joined to
    // it, so a relative one would be joined twice.
    std::filesystem::path gamePath = std::filesystem::absolute(argv[1]).lexically_normal();
    if (!gamePath.has_filename())
        gamePath = gamePath.parent_path();
    const std::string folder = gamePath.string();
    int frames = 60;
    int settleFrames = 0;
    int level = 3;
    unsigned seed = 1;
    int hashEvery = 0;
    bool printSounds = false;
    bool printPictures = false;
    bool printLayers = false;
    std::string boot;
    std::string pngName;
    std::vector<CPlayerAction> actions;
    for (int i = 2; i < argc; ++i) {
        std::string value;
        if (option(argv[i], "frames", value))
            frames = std::atoi(value.c_str());
        else if (option(argv[i], "settle", value))
            settleFrames = std::atoi(value.c_str());
        else if (option(argv[i], "boot", value))
            boot = value;
        else if (option(argv[i], "level", value))
            level = std::atoi(value.c_str());
        else if (option(argv[i], "seed", value))
            seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option(argv[i], "png", value))
            pngName = value;
        else if (option(argv[i], "hash", value))
            hashEvery = std::max(0, std::atoi(value.c_str()));
        else if (option(argv[i], "sounds", value))
            printSounds = value == "1";
        else if (option(argv[i], "pictures", value))
            printPictures = value == "1";
        else if (option(argv[i], "layers", value))
            printLayers = value == "1";
        else if (option(argv[i], "click", value)) {
            std::vector<int> numbers;
            if (!readNumbers(value, numbers) || numbers.size() != 3)
                return usage();
            actions.push_back({ numbers[0], CPlayerAction::CLICK, 0, numbers[1], numbers[2] });
        } else if (option(argv[i], "drag", value)) {
            std::vector<int> numbers;
            if (!readNumbers(value, numbers) || numbers.size() != 5)
                return usage();
            actions.push_back(
                { numbers[0], CPlayerAction::DRAG, 0, numbers[1], numbers[2], numbers[3], numbers[4] });
        } else if (option(argv[i], "key", value)) {
            std::vector<int> numbers;
            if (!readNumbers(value, numbers) || numbers.size() != 2 || numbers[1] < 1 || numbers[1] > 319)
                return usage();
            actions.push_back({ numbers[0], CPlayerAction::KEY, numbers[1], 0, 0 });
        } else if (option(argv[i], "move", value)) {
            std::vector<int> numbers;
            if (!readNumbers(value, numbers) || numbers.size() != 3)
                return usage();
            actions.push_back({ numbers[0], CPlayerAction::MOVE, 0, numbers[1], numbers[2] });
        } else if (option(argv[i], "close", value)) {
            std::vector<int> numbers;
            if (!readNumbers(value, numbers) || numbers.size() != 1)
                return usage();
            actions.push_back({ numbers[0], CPlayerAction::CLOSE, 0, 0, 0 });
        } else
            return usage();
    }

    // The calendar is read in UTC, so that a run shows the same date and hour on every machine.
    setenv("TZ", "UTC0", 1);
    tzset();
    // A picture asked for by a relative name lands where the runner was started.
    if (!pngName.empty() && pngName[0] != '/')
        pngName = (std::filesystem::current_path() / pngName).string();
    // The start-up folder: the game's names are relative to it.
    CFile::setCurrentDirectory(folder, currentCharset);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->set("GameDataPath", folder);
    // system.ini as the program reads it: its keys, with their defaults, and the charset.
    loadSystemIni();
    if (boot.empty())
        boot = settings->getString("ini.Boot");
    // The engine's own save data, where the program keeps it (SAVEPATH, else the game folder): a run
    // writes "saveg.dat" and "system.dat" there, and the next run reads them.
    std::string savePathProblem;
    settings->set("SaveDataPath", prepareSaveFolder(folder, currentCharset, savePathProblem));
    if (!savePathProblem.empty()) {
        std::printf("# %s\n", savePathProblem.c_str());
        return 1;
    }
    settings->set("ini.Boot", boot);
    settings->set("ini.DebugMode", 1);
    settings->set("ini.DebugLevel", level);
    settings->set("ini.ForceSoftwareRender", true);

    std::shared_ptr<CGdiRenderer> renderer;
    CStage::Services stageServices;
    stageServices.makeRenderer = [&renderer](void*, bool) { return makeHeadlessRenderer(renderer); };
    stageServices.makeMessageLayer = gameMessageLayerMaker();
    auto stage = std::make_shared<CStage>(nullptr, std::move(stageServices));
    if (!renderer) {
        std::printf("# the game's screen size cannot be drawn\n");
        return 1;
    }
    // No window shows it: a full-window [video] is logged as not played and the script goes on.
    stage->refuseFullWindowMovies();

    CQuorvel::CServices services;
    services.platform = std::make_shared<CPrintingPlatform>();
    auto input = std::make_shared<CRunnerInput>(actions);
    services.input = input;
    CRunnerPointer pointer(*input);
    services.stage = stage;
    // No sound is heard: a sound loads where the program's loaders read it, by the same names, and
    // one played once lasts its length in frames, so a wait for it waits as long as in the program.
    auto sound = std::make_shared<CFakeSoundPlayerFactory>();
    auto loaders = CSoundLoaders::forGameSounds(stage->fileFactory);
    sound->readable = [loaders](const std::string& file) {
        std::shared_ptr<ISound> decoder;
        return !loaders->loadFile(decoder, file.c_str());
    };
    sound->pollMilliseconds = FRAME_MILLISECONDS; // the engine polls its sounds once a frame
    sound->lengthOf = [loaders](const std::string& file) -> uint32_t {
        std::shared_ptr<ISound> decoder;
        if (loaders->loadFile(decoder, file.c_str()) || !decoder)
            return 0;
        const uint64_t bytesPerSecond =
            uint64_t(decoder->getSampleRate()) * decoder->getChannels() * (decoder->getBitsPerSample() / 8);
        return bytesPerSecond == 0 ? 0 : static_cast<uint32_t>(uint64_t(decoder->getLength()) * 1000 / bytesPerSecond);
    };
    services.soundPlayerFactory = sound;
    services.videoLayers = std::make_shared<CLayerMovieFactory>();
    services.randomSeed = seed;
    IClock& systemClock = currentClock();
    services.scriptClock = std::make_shared<CScriptBlockClock>();
    // Static: it stays installed while the stage and its loading thread go away after the engine.
    static CFrameClock frameClock(systemClock);
    setClock(&frameClock);
    auto engine = std::make_unique<CQuorvel>(std::move(services));
    if (engine->reset(false)) {
        std::printf("# cannot load the boot script %s\n", boot.c_str());
        return 1;
    }

    int frame = 0;
    int hashedFrame = -1;
    auto printHash = [&renderer](int drawn) { std::printf("# frame %d %016llx\n", drawn, frameHash(*renderer)); };
    int backgroundWaitLeft = 5000; // milliseconds
    for (; (frame < frames || (frame < settleFrames && scriptBusy(*engine))) &&
           engine->caret.status != CQuorvel::STATUS_EXIT;
         ++frame) {
        // Pictures asked for in the background load on the wall clock, while a frame here takes next to
        // no time: a frame waits for them, so that a run comes out the same on a busy machine (5 s in all
        // at most, so that a load that never ends cannot hold the run).
        while (backgroundWaitLeft > 0 && stage->surfaceManager && stage->surfaceManager->isLoading()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --backgroundWaitLeft;
        }
        const auto frameStarted = std::chrono::steady_clock::now();
        input->beginFrame(frame);
        frameClock.setFrame(frame);
        // The close button, between two frames as the window's message: a handler takes it, else the
        // game ends as the program's does, saving as it would on the way out.
        if (input->closeRequested() && !engine->onWindowButton(0)) {
            engine->returnToInterruptedTag();
            engine->variables->setInt("s.status.fullscreenatexit", 0);
            engine->saveData->save(engine->autosaveMode != 0 ? "autosave.dat" : "", true, true);
            break;
        }
        engine->update(static_cast<uint32_t>(frame + 1) * FRAME_MILLISECONDS);
        stage->draw();
        // A server's answer or a debugging tool's request comes on the wall clock, while the time
        // limits of a request count frames: as long as one is awaited, a frame lasts its 16 ms, so a
        // limit of 30 s is not spent in the moment it takes to spin 1,875 frames.
        if (engine->isWaitingForOutside())
            std::this_thread::sleep_until(frameStarted + std::chrono::milliseconds(FRAME_MILLISECONDS));
        if (printSounds)
            for (const std::shared_ptr<CFakeSoundManager>& manager : sound->made) {
                const std::string calls = manager->takeCalls();
                for (size_t at = 0, end; at < calls.size(); at = end + 1) {
                    end = calls.find('\n', at);
                    std::printf("# sound %d %s\n", frame, calls.substr(at, end - at).c_str());
                }
            }
        if (hashEvery > 0 && (frame + 1) % hashEvery == 0) {
            printHash(frame);
            hashedFrame = frame;
        }
    }
    if (hashEvery > 0 && frame > 0 && hashedFrame != frame - 1)
        printHash(frame - 1);
    // The saves still on their way land before the run ends, and one that failed is told as the
    // program tells it: the log line and the box.
    const bool saveLost = engine->saveData->reportFailedSaves(true);
    if (printPictures && stage->surfaceManager) {
        std::vector<std::pair<std::string, int>> held;
        for (const auto& [name, surface] : stage->surfaceManager->getActiveSurfaces())
            held.emplace_back(name, stage->surfaceManager->getUseCount(surface.get()));
        std::sort(held.begin(), held.end());
        for (const auto& [name, uses] : held)
            std::printf("# picture %s %d\n", name.c_str(), uses);
    }
    if (printLayers && stage->root) {
        CQuorvelLayer::LayerLookup nodes;
        stage->root->collectAllChildren(nodes);
        std::vector<std::pair<std::string, std::shared_ptr<ILayer>>> tree;
        for (const auto& [path, node] : nodes)
            tree.emplace_back(path, node->getBackLayer());
        std::sort(tree.begin(), tree.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [path, layer] : tree)
            std::printf("# layer %s alpha=%d visible=%d\n", path.c_str(),
                        layer ? static_cast<int>(layer->getAlpha() * 255.0f + 0.5f) : -1,
                        layer && layer->isVisible() ? 1 : 0);
    }
    std::printf("# %d frames, status %d, %s at %d\n", frame, engine->caret.status, engine->caret.file.c_str(),
                engine->caret.index);

    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : engine->variables->values)
        if (name != "s.copyright")
            values.emplace_back(name, value.getString());
    std::sort(values.begin(), values.end());
    for (const auto& [name, value] : values)
        std::printf("%s=%s\n", name.c_str(), value.c_str());
    if (!pngName.empty() && writePng(renderer, pngName)) {
        std::printf("# cannot write %s\n", pngName.c_str());
        return 1;
    }
    return saveLost ? CMainWindow::EXIT_SAVE_LOST : 0;
}

} // namespace

// Memory that runs out anywhere in the run is told as the program tells it, never an abort.
int main(int argc, char** argv)
{
    try {
        return runGame(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "quorvel-run: %s\n", CMainWindow::OUT_OF_MEMORY_TEXT);
        return CMainWindow::EXIT_OUT_OF_MEMORY;
    }
}

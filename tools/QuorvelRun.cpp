// quorvel-run: boots the engine in a game folder without a window: the real stage draws with the
// CPU renderer into a window in memory, message layers use the game's fonts, the save data is the
// engine's own; there is no input and no sound (a sound loads where the program would load it, and
// one played once ends at the next frame). It runs a number of frames of 16 ms, prints the trace of executed
// tags and, at the end, every variable, and can write the last frame as PNG.
//
//   quorvel-run GAME_FOLDER [frames=N] [boot=FILE] [level=L] [seed=S] [png=FILE]
//
// Defaults: 60 frames, the BOOT key of system.ini (else "main.vsc"), log level 3 (the trace),
// seed 1. The exit code is 1 when the boot script cannot be loaded or the picture cannot be
// written, else 0.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/QuorvelVariables.h"
#include "engine/IEnginePlatform.h"
#include "engine/Quorvel.h"
#include "movie/LayerMovieFactory.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/Png.h"
#include "shell/Startup.h"
#include "shell/SystemIni.h"
#include "shell/sound/SoundLoaders.h"
#include "stage/GameMessageLayers.h"
#include "stage/Stage.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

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
    std::fprintf(stderr, "usage: quorvel-run GAME_FOLDER [frames=N] [boot=FILE] [level=L] [seed=S] [png=FILE]\n");
    return 2;
}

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
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer.data), buffer.size);
    delete[] buffer.data;
    return !out.good();
}

} // namespace

int main(int argc, char** argv)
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
    int level = 3;
    unsigned seed = 1;
    std::string boot;
    std::string pngName;
    for (int i = 2; i < argc; ++i) {
        std::string value;
        if (option(argv[i], "frames", value))
            frames = std::atoi(value.c_str());
        else if (option(argv[i], "boot", value))
            boot = value;
        else if (option(argv[i], "level", value))
            level = std::atoi(value.c_str());
        else if (option(argv[i], "seed", value))
            seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option(argv[i], "png", value))
            pngName = value;
        else
            return usage();
    }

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

    CQuorvel::CServices services;
    services.platform = std::make_shared<CPrintingPlatform>();
    services.input = std::make_shared<CFakeEngineInput>();
    services.stage = stage;
    // No sound is heard: a sound loads where the program's loaders read it, by the same names, and
    // one played once ends at the next frame, so scripts that wait for sounds go on.
    auto sound = std::make_shared<CFakeSoundPlayerFactory>();
    sound->readable = [loaders = CSoundLoaders::forGameSounds(stage->fileFactory)](const std::string& file) {
        std::shared_ptr<ISound> decoder;
        return !loaders->loadFile(decoder, file.c_str());
    };
    sound->oneShotsEndAtOnce = true;
    services.soundPlayerFactory = sound;
    services.videoLayers = std::make_shared<CLayerMovieFactory>();
    services.randomSeed = seed;
    auto engine = std::make_unique<CQuorvel>(std::move(services));
    if (engine->reset(false)) {
        std::printf("# cannot load the boot script %s\n", boot.c_str());
        return 1;
    }

    int frame = 0;
    for (; frame < frames && engine->caret.status != CQuorvel::STATUS_EXIT; ++frame) {
        engine->update(static_cast<uint32_t>(frame + 1) * 16);
        stage->draw();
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
    return 0;
}

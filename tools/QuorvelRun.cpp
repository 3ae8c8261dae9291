// quorvel-run: boots the engine in a game folder with the seams of the tests (no window, no sound,
// no display) and its real save data, runs a number of frames of 16 ms and prints the trace of
// executed tags and, at the end, every variable.
//
//   quorvel-run GAME_FOLDER [frames=N] [boot=FILE] [level=L] [seed=S]
//
// Defaults: 60 frames, the BOOT key of system.ini (else "main.vsc"), log level 3 (the trace),
// seed 1. The exit code is 1 when the boot script cannot be loaded, else 0.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/Ini.h"
#include "core/QuorvelVariables.h"
#include "engine/EnginePlatform.h"
#include "engine/Quorvel.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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
    void showCursor(bool) override { }
    void messageBox(const std::string& caption, const std::string& text) override
    {
        std::printf("# message box %s: %s\n", caption.c_str(), text.c_str());
    }
    void closeDialog() override { }
    void closeIme() override { }
    void writeConsole(const std::string& text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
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
    std::fprintf(stderr, "usage: quorvel-run GAME_FOLDER [frames=N] [boot=FILE] [level=L] [seed=S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string folder = argv[1];
    int frames = 60;
    int level = 3;
    unsigned seed = 1;
    std::string boot;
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
        else
            return usage();
    }

    // The start-up folder: the game's names are relative to it.
    CFile::setCurrentDirectory(folder, currentCharset);
    std::ifstream iniFile("system.ini", std::ios::binary);
    std::string iniText((std::istreambuf_iterator<char>(iniFile)), std::istreambuf_iterator<char>());
    CIni ini;
    ini.parse(iniText.c_str());
    std::string charsetName = ini.getWindowsValue("CHARSET", "SHIFT_JIS");
    std::transform(charsetName.begin(), charsetName.end(), charsetName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    currentCharset = charsetName == "UTF-8" ? CHARSET_UTF_8 : CHARSET_SHIFT_JIS;
    if (boot.empty())
        boot = ini.getWindowsValue("BOOT", "main.vsc");

    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->set("GameDataPath", folder);
    // The engine's own save data, in the game folder as the program keeps it when system.ini names
    // no save folder: a run writes "saveg.dat" and "system.dat" there, and the next run reads them.
    settings->set("SaveDataPath", folder);
    settings->set("ini.Boot", boot);
    settings->set("ini.DebugMode", 1);
    settings->set("ini.DebugLevel", level);

    CQuorvel::CServices services;
    services.platform = std::make_shared<CPrintingPlatform>();
    services.input = std::make_shared<CFakeEngineInput>();
    services.stage = std::make_shared<CFakeEngineStage>();
    services.soundPlayerFactory = std::make_shared<CFakeSoundPlayerFactory>();
    services.randomSeed = seed;
    auto engine = std::make_unique<CQuorvel>(std::move(services));
    if (engine->reset(false)) {
        std::printf("# cannot load the boot script %s\n", boot.c_str());
        return 1;
    }

    int frame = 0;
    for (; frame < frames && engine->caret.status != CQuorvel::STATUS_EXIT; ++frame)
        engine->update(static_cast<uint32_t>(frame + 1) * 16);
    std::printf("# %d frames, status %d, %s at %d\n", frame, engine->caret.status, engine->caret.file.c_str(),
                engine->caret.index);

    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : engine->variables->values)
        if (name != "s.copyright")
            values.emplace_back(name, value.getString());
    std::sort(values.begin(), values.end());
    for (const auto& [name, value] : values)
        std::printf("%s=%s\n", name.c_str(), value.c_str());
    return 0;
}

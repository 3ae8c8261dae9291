// A game's scripts come from its folder or archive, and a long one is parsed in parts, a share a frame
// after the first: any bytes, made long, run through the engine's frames without a crash, a hang or a
// leak. The input is a flags byte and the boot script, and after a zero byte a second script (long1.vsc)
// the first may call or jump into. Each script is repeated past the size where its parse is put off, so
// that its errors, labels, ifs and loops lie in every share of its rest. The engine runs on fakes with
// the headless runner's block-counting clock, with a click every other frame.
//
// The scripts can make no [lua] block (the input's "lua" is spelt "lva", and an escape before l, u or a
// is dropped), so that no fuzzed Lua runs, and tags that reach outside the process do nothing.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "engine/Quorvel.h"
#include "engine/ScriptBlockClock.h"
#include "tests/support/FakeEngineServices.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>

namespace {

using namespace quorvel;

constexpr size_t LONG_SCRIPT = size_t(256) << 10;

std::filesystem::path gameFolder;

// A folder of the process's own, where the scripts are written and the engine runs; removed at exit.
// The process's own folder is the current one again after each input, as seed paths are relative to it.
class CInGameFolder {
public:
    CInGameFolder()
        : before(std::filesystem::current_path())
    {
        if (gameFolder.empty()) {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-long-script-XXXXXX";
            if (!mkdtemp(pattern.data()))
                std::abort();
            gameFolder = pattern;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(gameFolder, ignored);
            });
            CDynamicVariables* settings = CDynamicVariables::getInstance();
            settings->set("ini.Boot", "main.vsc");
            settings->set("ini.DebugMode", 1);
            settings->set("ini.DebugLevel", 3);
        }
        std::filesystem::current_path(gameFolder);
    }
    ~CInGameFolder() { std::filesystem::current_path(before); }
    CInGameFolder(const CInGameFolder&) = delete;
    CInGameFolder& operator=(const CInGameFolder&) = delete;

private:
    std::filesystem::path before;
};

// The script with no way to a [lua] block, repeated to size bytes (nothing when it is empty).
std::string longScript(std::string text, size_t size)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && (next == 'l' || next == 'u' || next == 'a'))
            continue;
        plain += text[i];
    }
    for (size_t at = plain.find("lua"); at != std::string::npos; at = plain.find("lua", at))
        plain[at + 1] = 'v';
    if (plain.empty())
        return plain;
    if (plain.back() != '\n')
        plain += '\n';
    std::string script;
    while (script.size() < size)
        script += plain;
    // A repeat may join "l" and "ua" again.
    for (size_t at = script.find("lua"); at != std::string::npos; at = script.find("lua", at))
        script[at + 1] = 'v';
    return script;
}

void writeFile(const char* name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const CInGameFolder inGameFolder;
    const uint8_t flags = data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t zero = input.find('\0');
    // One, two or three shares of 256 KiB after the first part.
    const size_t length = LONG_SCRIPT + (flags >> 1 & 3) * (size_t(200) << 10);
    writeFile("main.vsc", longScript(input.substr(0, zero), length));
    const std::string second = zero == std::string::npos ? std::string() : longScript(input.substr(zero + 1), length);
    if (second.empty())
        std::remove("long1.vsc");
    else
        writeFile("long1.vsc", second);

    currentCharset = flags & 1 ? CHARSET_SHIFT_JIS : CHARSET_UTF_8;
    CFakeEngineServices fakes;
    CQuorvel::CServices services = fakes.services();
    services.scriptClock = std::make_shared<CScriptBlockClock>();
    auto engine = std::make_unique<CQuorvel>(std::move(services));
    for (const char* outside : { "calllua", "callnative", "httpget", "httppost", "openbrowser" })
        engine->tags[outside] = [](const CScriptBlock&, bool) {};
    if (!engine->reset(false)) {
        const int frames = 4 + (flags >> 3);
        for (int frame = 0; frame < frames && engine->caret.status != CQuorvel::STATUS_EXIT; ++frame) {
            fakes.input->decided.clear();
            if (frame % 2)
                fakes.input->decided.insert(1);
            engine->update(static_cast<uint32_t>(frame + 1) * 16);
        }
    }
    engine.reset();
    return 0;
}

// A game folder and an engine on fakes, for tests of the engine object. The folder is the current
// one while the fixture lives; the log goes to the fake console.
#pragma once

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "tests/support/FakeEngineServices.h"
#include "tests/support/TempFolder.h"

#include <memory>
#include <string>

namespace quorvel {

class CEngineFixture {
public:
    explicit CEngineFixture(int charset = CHARSET_UTF_8) : savedCharset(currentCharset)
    {
        currentCharset = charset;
        game.enter();
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        settings->set("ini.Boot", "main.vsc");
        settings->set("ini.DebugMode", 1);
        settings->set("ini.DebugLevel", 3);
    }
    ~CEngineFixture()
    {
        engine.reset();
        CDynamicVariables::releaseInstance();
        currentCharset = savedCharset;
    }
    CEngineFixture(const CEngineFixture&) = delete;
    CEngineFixture& operator=(const CEngineFixture&) = delete;

    void write(const std::string& name, const std::string& text) { game.write(name, text); }

    // Makes the engine and boots it; true when the boot script is missing.
    bool boot(bool makeOnly = false)
    {
        engine = std::make_unique<CQuorvel>(fakes.services());
        return makeOnly ? false : engine->reset(false);
    }

    // The console so far, emptied.
    std::string takeLog()
    {
        std::string text;
        text.swap(fakes.platform->console);
        return text;
    }

    CQuorvelVariables& vars() { return *engine->variables; }

    CTempFolder game;
    CFakeEngineServices fakes;
    std::unique_ptr<CQuorvel> engine;

private:
    int savedCharset;
};

} // namespace quorvel

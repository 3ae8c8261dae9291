// Construction, boot and reset, and destruction of the engine object.
#include "engine/Quorvel.h"

#include "ui/TextField.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "display/LayerSet.h"
#include "display/TweenRegistry.h"
#include "engine/DeferredScriptParse.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/LuaEngineApi.h"
#include "engine/SaveData.h"
#include "engine/ISoundManager.h"
#include "lua/Lua.h"
#include "net/ProcessCommunication.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"
#include "text/BackLog.h"
#include "text/FontState.h"
#include "text/LinkableTextLayer.h"
#include "ui/Dialog.h"

#include <ctime>

namespace quorvel {

CQuorvel::CQuorvel(CServices services)
    : platform(std::move(services.platform))
    , input(std::move(services.input))
    , stage(std::move(services.stage))
    , variables(std::make_shared<CQuorvelVariables>())
    , random(services.randomSeed ? *services.randomSeed : static_cast<uint32_t>(std::time(nullptr)))
    , charset(currentCharset)
    , soundPlayerFactory(std::move(services.soundPlayerFactory))
    , makeSaveStore(std::move(services.makeSaveStore))
    , scriptClock(std::move(services.scriptClock))
{
    videoLayers = std::move(services.videoLayers);
    keyConfig = std::make_shared<CQuorvelKeyConfig>();
    saveData = makeSaveStore ? makeSaveStore(*this) : std::make_shared<CSaveData>(*this);
    luaApi = std::make_unique<CLuaEngineApi>(*this);
    lua = std::make_shared<CLua>(charset, luaApi.get());
    luaApi->install(*lua);
    // One dialog for the engine's whole life, opened again by every [dialog].
    dialog = std::make_shared<CDialog>();
    backLog = std::make_shared<CBackLog>(this);
    // Through the engine: a restored slot gives the engine a new history.
    if (CStage* display = getDisplayStage())
        display->backlogView = { [this](const std::shared_ptr<CLinkableTextLayer>& layer) { return backLog->enter(layer); },
                                 [this](bool older, bool newer) { return backLog->scroll(older, newer); },
                                 [this] { backLog->leave(); } };
    registerTags();
    variables->charset = charset;
    variables->addQuoteChar('\'');
    bgm = soundPlayerFactory->createManager();
    se = soundPlayerFactory->createManager();
    // What keeps the fonts from drawing text goes to the log, which an author reads.
    CFontState::instance().problemLog = [this](const std::string& line) { log(1, "%s", line.c_str()); };
}

CQuorvel::~CQuorvel()
{
    // The debugging tool learns that the game has ended; a message still unanswered keeps this one
    // queued, and it goes with the channel.
    if (debugChannel) {
        static const char EXIT_MESSAGE[] = "EXIT";
        debugChannel->send(EXIT_MESSAGE, sizeof EXIT_MESSAGE);
        debugChannel.reset();
    }
    // The debug server's actors run Lua and read the engine: no request is served past this point.
    debugServer.reset();
    debugActorFactory.reset();
    // Closing the state runs the finalizers of Lua objects, which may still call engine methods:
    // it goes before the rest, while everything they reach is whole.
    lua.reset();
    deferredParse.reset();
    scripts.clear();
    // Tweens whose end actions call back into this engine must never run after it.
    clearTweens();
    // The field draws on the stage: it goes while the stage is whole, a finished one too.
    textField.reset();
    deferredCalls.clear();
    CFontState::instance().problemLog = nullptr;
    if (CStage* display = getDisplayStage())
        display->backlogView = {};
    // The remaining members go in reverse order: the sound managers before the stage, the stage
    // after the tag table, the input last.
}

bool CQuorvel::reset(bool keepSystemData)
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    std::string bootFile = settings->getString("ini.Boot");
    scriptLoadCause = nullptr;

    hideGlyph();
    setAutoMode(false, false);
    input->setLongPressEnabled(false);
    autoModeAllowed = false;
    skipAllowed = true;

    keyConfig = std::make_shared<CQuorvelKeyConfig>();
    deferredCalls.clear();
    {
        std::lock_guard<std::mutex> lock(foreignEventMutex);
        foreignEvents.clear();
    }

    macroFiles = { "macro.vsc" };
    readTracking = true;
    currentBlockRead = false;

    // A request of the old script must not finish into the new one.
    cancelHttp();
    caret = CCaret(bootFile, 0);
    callStack.clear();
    pendingHandlers.clear();
    rclickRequested = hideRequested = backLogRequested = rclickEnabled = false;
    rclickFile = "rclick.vsc";
    inRclick = false;
    rclickDepth = 0;
    autosaveMode = 0;
    debugSkipTarget = 0;
    debugSkipFile.clear();

    debugMode = settings->getInt("ini.DebugMode");
    debugLevel = settings->getInt("ini.DebugLevel");

    autoModeStopByClick = autoModeStopByStop = true;
    syncSeNames.clear();
    avoidFile.clear();
    // Every message layer's icons, glyph, tweens and fonts, the current layer and the [chgmsg] stack.
    messageLayers.clear();
    rubyOpen = false;
    rubyBase.clear();
    rubyText.clear();
    hideEnabled = false;
    hideLayers.clear();
    backLogLayerId = "backlog";
    backLogWrite = backLogIncludeFont = true;
    backLogEnabled = false;
    backLogHideLayers.clear();

    if (transitionTween != 0)
        stage->finishTween(transitionTween);
    transitionTween = 0;
    tweenSetLayers.clear();
    tweenSetBuilding.reset();
    syncTweenToken = 0;
    runningTweenEnds.clear();
    hidingMessageLayer.clear();
    cursorHideDelay = 0;
    lastMouseMove = 0;
    platform->showCursor(true);

    keyHandlers.clear();
    repeatKeyHandlers.clear();
    for (CScriptBlock* handler : { &autoModeInHandler, &autoModeOutHandler, &commandSkipInHandler,
                                   &commandSkipOutHandler, &controlSkipInHandler, &controlSkipOutHandler,
                                   &hideInHandler, &hideOutHandler, &backLogInHandler, &backLogOutHandler,
                                   &screenDirectionHandler })
        *handler = CScriptBlock();

    bgmChannel = bgmFadeChannel = 0;
    seChannels.clear();
    bgm = soundPlayerFactory->createManager();
    se = soundPlayerFactory->createManager();
    for (std::string* hook : { &hookEnterFrame, &hookClickWaitIn, &hookClickWaitOut, &hookSave, &hookLoad,
                               &hookInputEvent, &hookDebugSkipOut })
        hook->clear();

    stage->resetLayers();
    resetTextTags();
    // Pages of the list view are copies of the message layer as the game starts.
    backLog->leave();
    if (CStage* display = getDisplayStage())
        if (auto layer = std::dynamic_pointer_cast<CLinkableTextLayer>(display->currentMessageLayer))
            backLog->prototype = std::dynamic_pointer_cast<CLinkableTextLayer>(adoptLayer(layer->clone(true)));

    if (!keepSystemData) {
        // Defaults first, so that what system.dat holds wins.
        for (const char* name : { "s.bgmvol", "s.sevol", "s.videovol", "s.automodewait" })
            variables->setInt(name, 1000);
        saveData->load("saveg.dat");
        saveData->load("system.dat");
        initSystemVariables();
    }
    updateVolumes();
    saveData->clearHistories();

    return loadScript(caret.file);
}

} // namespace quorvel

// The frame: the per-frame steps, the mode keys and the status loop that runs the script until it
// waits.
#include "engine/Quorvel.h"

#include "core/QuorvelVariables.h"
#include "display/TweenRegistry.h"
#include "engine/DeferredScriptParse.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "lua/Lua.h"
#include "net/ProcessCommunication.h"
#include "platform/Clock.h"
#include "platform/EndRequest.h"
#include "stage/IEngineStage.h"

namespace quorvel {

namespace {

const int KEY_F5 = 116;

const char* const RELOAD_CAPTION = "デバッグ";
const char* const RELOAD_TEXT = "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                                "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                                "異常な動作になることがあります。";

} // namespace

void CQuorvel::update(uint32_t time)
{
    ++frame;
    now = time;
    clickServedByLayer = false;
    // A long script's rest is parsed once the first frame that ran it is out, a share each frame:
    // a scenario of many megabytes would hold up a frame for a good part of a second.
    if (deferredParse && deferredParse->framesToWait-- <= 0)
        parseDeferredPart(DEFERRED_PARSE_FRAME_BYTES);
    stage->updateTweens(now);
    if (caret.status != STATUS_DIALOG)
        input->update(now);
    stage->update();
    clickTaken = rolloverTaken = false;
    bgm->updatePlayers();
    se->updatePlayers();
    saveData->reportFailedSaves(false);
    // Once the program is asked to end, the script stays where it is until the exit save: no event,
    // hook, debugger request or block of it runs any more.
    if (isEndRequested())
        return;
    updateDebugChannel();
    pollDebugServer();
    // Ends and clicks that the frame thread of a modal loop saw.
    runForeignEvents();

    // Taken out first: a call that defers another leaves it for the next frame.
    std::vector<std::function<void()>> calls;
    calls.swap(deferredCalls);
    for (auto& deferred : calls)
        deferred();
    calls.clear();

    if (!hookEnterFrame.empty() && callLuaHook(*lua, hookEnterFrame)) {
        log(1, "[Lua] onEnterFrame %s: %s", hookEnterFrame.c_str(), lua->message.c_str());
        hookEnterFrame.clear();
    }
    updateVolumes();

    // The difference of two wrapping tick counts is right across the wrap.
    if (cursorHideDelay != 0 && lastMouseMove != 0 && now - lastMouseMove >= cursorHideDelay) {
        platform->showCursor(false);
        lastMouseMove = 0;
    }

    if (handleModeKeys())
        return;
    runStatusLoop();
}

void CQuorvel::showScreenBeforeHold()
{
    // A fast-forward shows no frame before its target, and a program that ends runs no more tags.
    if (debugSkipTarget == 0 && !isEndRequested())
        platform->showScreenNow();
}

void CQuorvel::updateDebugChannel()
{
    if (debugMode != 2 || !debugChannel)
        return;
    // The channel's results are not used: a closed channel or a silent tool costs the game nothing.
    if (!debugChannelLog.empty()) {
        debugChannel->send(debugChannelLog.c_str(), static_cast<uint32_t>(debugChannelLog.size() + 1));
        debugChannelLog.clear();
    }
    debugChannel->poll();
}

bool CQuorvel::handleModeKeys()
{
    if (autoMode && isRoleTriggered(autoModeStopByClick ? KEY_ROLE_AUTOMODE_OFF_BY_CLICK
                                                                           : KEY_ROLE_AUTOMODE_OFF)) {
        setAutoMode(false, false);
        return true;
    }
    if (commandSkip && isRoleTriggered(KEY_ROLE_COMMANDSKIP_OFF)) {
        setCommandSkip(false, false);
        return true;
    }
    bool held = keyConfig->isControlSkipHeld(*input);
    if (held != controlSkip)
        setControlSkip(held);
    if (!avoidFile.empty()) {
        // While the cover is up the script does not move.
        if (avoid) {
            if (isRoleTriggered(KEY_ROLE_AVOID_OFF))
                setAvoid(false);
            return true;
        }
        if (isRoleTriggered(KEY_ROLE_AVOID_ON)) {
            setAvoid(true);
            return true;
        }
    }
    return false;
}

bool CQuorvel::isRoleTriggered(int role)
{
    return keyConfig->isRoleTriggered(*input, role, clickServedByLayer);
}

bool CQuorvel::isKeyDecided(int key)
{
    return !(clickServedByLayer && CKeyConfig::isPointerKey(key)) && input->isDecide(key);
}

bool CQuorvel::isKeyPushed(int key)
{
    return !(clickServedByLayer && CKeyConfig::isPointerKey(key)) && input->isPush(key);
}

bool CQuorvel::deadlinePassed() const
{
    // Compared by difference, so a deadline across the wrap of the tick count still comes.
    return caret.deadline != 0 && static_cast<int32_t>(now - caret.deadline) > 0;
}

void CQuorvel::runStatusLoop()
{
    bool stop = false;
    // A debug fast-forward does not end the frame on a wait; a pass that changes nothing would then
    // repeat for ever (hide, backlog, video, HTTP, dialog), so such a pass ends the frame too.
    struct CPlace {
        int status;
        int index;
        std::string file;
        size_t queued;
        size_t depth;
        bool operator==(const CPlace&) const = default;
    };
    CPlace last { -1, 0, {}, 0, 0 };
    IClock& clock = scriptClock ? *scriptClock : currentClock();
    const uint32_t started = clock.milliseconds();
    for (;;) {
        if (stop) {
            if (debugSkipTarget == 0)
                return;
            CPlace place { caret.status, caret.index, caret.file, caret.queue.size(), callStack.size() };
            if (place == last)
                return;
            last = std::move(place);
        }
        // A script that runs on without waiting (a loop of jumps) continues where it is next frame;
        // one whose tag the end of the program cut short (a request or a decode given up) stops there.
        if (clock.milliseconds() - started >= SCRIPT_FRAME_BUDGET_MS || isEndRequested())
            return;
        // A loaded game shows its screen before its script goes on: the tag it runs first may hold the
        // window thread (Lua code, a save exchange), and until then the window would stay empty.
        if (loadedScreenOwed) {
            loadedScreenOwed = false;
            loadedScreenDue = true;
            return;
        }
        if (!luaBlocksOwed.empty())
            runOwedLuaBlocks();
        switch (caret.status) {
        case STATUS_RUN: {
            // The fast-forward ends before its target's block runs: from there the script runs as usual.
            if (debugSkipTarget != 0 && debugSkipReached()) {
                finishDebugSkip();
                return;
            }
            if (!caret.queue.empty()) {
                CScriptBlock block = std::move(caret.queue.front());
                caret.queue.pop_front();
                executeTag(std::move(block), false);
            } else {
                // The caret at the end of a file's first part: the rest is parsed, and the step goes on
                // as one parse has it, within the same reading of the frame's clock. Only where the
                // parse's log lines ran script that left the caret otherwise is the step taken again.
                if (finishParseBeyond(caret.file, caret.index) && (caret.status != STATUS_RUN || !caret.queue.empty()))
                    continue;
                auto file = scripts.find(caret.file);
                if (caret.file.empty() || file == scripts.end() || caret.index < 0
                    || static_cast<size_t>(caret.index) >= file->second.size()) {
                    if (!returnFromCall())
                        continue;
                    // The outermost script ended: the program ends.
                    if (caret.status != STATUS_LOADING)
                        setStatus(STATUS_EXIT);
                    input->setLongPressEnabled(false);
                    return;
                }
                const CScriptBlock& next = file->second[static_cast<size_t>(caret.index)];
                if (readTracking && next.name != "alreadyread") {
                    auto& marks = readMarks[caret.file];
                    if (marks.count(caret.index)) {
                        if (!currentBlockRead) {
                            variables->setInt("s.status.alreadyread", 1);
                            currentBlockRead = true;
                        }
                    } else {
                        if (!skipUnread) {
                            setCommandSkip(false, false);
                            // The skip's end handler may have moved the script elsewhere.
                            if (caret.file.empty())
                                continue;
                        }
                        readMarks[caret.file].insert(caret.index);
                        if (currentBlockRead) {
                            variables->setInt("s.status.alreadyread", 0);
                            currentBlockRead = false;
                        }
                    }
                }
                auto again = scripts.find(caret.file);
                if (again == scripts.end() || caret.index < 0
                    || static_cast<size_t>(caret.index) >= again->second.size())
                    continue;
                CScriptBlock block = again->second[static_cast<size_t>(caret.index)];
                ++caret.index;
                executeTag(std::move(block), false);
            }
            if (caret.status == STATUS_EXIT)
                return;
            if (caret.status != STATUS_RUN)
                stop = true;
            break;
        }
        case STATUS_CLICK_WAIT:
        case STATUS_STOP:
        case STATUS_WAIT:
            switch (passWaiting()) {
            case PASS::END_FRAME:
                return;
            case PASS::STOP:
                stop = true;
                break;
            case PASS::NEXT:
                break;
            }
            break;
        case STATUS_TRANSITION:
            if (isRoleTriggered(KEY_ROLE_ADVANCE) || isSkipping()) {
                // Finishing the tween runs its own end (flip and restore); the rest is done here only
                // when that did not happen.
                stage->finishTween(transitionTween);
                if (caret.status == STATUS_TRANSITION) {
                    flipScreen();
                    restorePreviousStatus();
                }
                variables->setInt("s.clickskip", 1);
            }
            stop = true;
            break;
        case STATUS_HIDE:
            if (isRoleTriggered(KEY_ROLE_SHOW)) {
                restorePreviousStatus();
                stage->setDragSuspended(false);
                for (const std::string& path : hideLayers)
                    fadeInLayer(path);
                stage->setLinksEnabled(true);
                stage->startWindowTweens(windowTweens(true));
            }
            stop = true;
            break;
        case STATUS_BACKLOG: {
            bool leave = isRoleTriggered(KEY_ROLE_BACKLOG_LEAVE);
            if (!leave) {
                bool older = isRoleTriggered(KEY_ROLE_BACKLOG_SCROLL_1);
                bool newer = isRoleTriggered(KEY_ROLE_BACKLOG_SCROLL_2);
                leave = (older || newer) && stage->scrollBacklog(older, newer);
            }
            if (leave) {
                leaveHideOrBacklog(true);
                stage->leaveBacklog();
            }
            stop = true;
            break;
        }
        case STATUS_VIDEO:
            if (!stage->isVideoOpen()) {
                restorePreviousStatus();
            } else if ((videoSkipMode == 1
                        && (isRoleTriggered(KEY_ROLE_ADVANCE) || isSkipping()))
                       || (videoSkipMode == 2 && isRoleTriggered(KEY_ROLE_MENU))) {
                stage->closeVideo();
                restorePreviousStatus();
                variables->setInt("s.clickskip", 1);
            }
            stop = true;
            break;
        case STATUS_HTTP:
            updateHttp();
            stop = true;
            break;
        case STATUS_EXIT:
            return;
        default:
            // The dialog, the reserved values, loading, and anything a script set out of range.
            if (caret.status < STATUS_RUN || caret.status > STATUS_EXIT)
                return;
            stop = true;
            break;
        }
    }
}

bool CQuorvel::debugSkipReached() const
{
    return caret.status == STATUS_STOP || (caret.file == debugSkipFile && debugSkipTarget <= caret.index);
}

void CQuorvel::finishDebugSkip()
{
    debugSkipTarget = 0;
    debugSkipFile.clear();
    saveData->reloadSnapshot();
    if (!hookDebugSkipOut.empty() && callLuaHook(*lua, hookDebugSkipOut)) {
        log(1, "[Lua] luaOnDebugSkipOut %s: %s", hookDebugSkipOut.c_str(), lua->message.c_str());
        hookDebugSkipOut.clear();
    }
}

CQuorvel::PASS CQuorvel::passWaiting()
{
    // The right-click routine, hiding and the backlog, opened by their keys (withKeys) or at the
    // request of [exec]; empty when none of them is served in this pass.
    auto serveMenus = [this](bool withKeys) -> std::optional<PASS> {
        if (!inRclick) {
            if ((withKeys && rclickEnabled && isRoleTriggered(KEY_ROLE_MENU)) || rclickRequested) {
                rclickRequested = false;
                if (caret.file != rclickFile && !call(rclickFile, "")) {
                    inRclick = true;
                    rclickDepth = 0;
                    return PASS::NEXT;
                }
            }
        } else if ((withKeys && isRoleTriggered(KEY_ROLE_MENU_LEAVE)) || rclickRequested) {
            rclickRequested = false;
            while (rclickDepth != 0 && !returnFromCall()) {
            }
            jump(rclickFile, "leave");
            return PASS::NEXT;
        }

        if (!inRclick && ((withKeys && hideEnabled && isRoleTriggered(KEY_ROLE_HIDE)) || hideRequested)) {
            hideRequested = false;
            enterHideOrBacklog(false);
            return PASS::STOP;
        }
        if (!inRclick
            && ((withKeys && backLogEnabled && isRoleTriggered(KEY_ROLE_BACKLOG)) || backLogRequested)) {
            backLogRequested = false;
            if (stage->enterBacklog(backLogLayerId))
                enterHideOrBacklog(true);
            return PASS::STOP;
        }
        return std::nullopt;
    };

    if (debugSkipTarget != 0) {
        if (debugSkipReached()) {
            finishDebugSkip();
            return PASS::END_FRAME;
        }
        if (caret.status == STATUS_WAIT) {
            setStatus(STATUS_RUN);
            return PASS::NEXT;
        }
    } else if (caret.status == STATUS_WAIT) {
        // Keys, handlers and menus wait for the end of a wait, except what [exec] asked for: its
        // wait exists to serve the request before the script goes on.
        if (rclickRequested || hideRequested || backLogRequested) {
            if (std::optional<PASS> served = serveMenus(false))
                return *served;
        }
        return passWaits();
    }

    for (const auto& [key, handler] : keyHandlers)
        if (isKeyDecided(key) && !runEventHandler(handler))
            return PASS::END_FRAME;
    for (const auto& [key, handler] : repeatKeyHandlers)
        if (isKeyPushed(key) && !runEventHandler(handler))
            return PASS::END_FRAME;

    if (screenDirection != previousScreenDirection) {
        variables->setInt("s.status.screendirection", screenDirection);
        variables->setInt("s.status.screendirectionprevious", previousScreenDirection);
        previousScreenDirection = screenDirection;
        if (!runEventHandler(screenDirectionHandler))
            return PASS::NEXT;
    }

    if (std::optional<PASS> served = serveMenus(true))
        return *served;

    if (isRoleTriggered(KEY_ROLE_AUTOMODE_ON)) {
        setAutoMode(true, false);
        return PASS::STOP;
    }
    if (isRoleTriggered(KEY_ROLE_COMMANDSKIP_ON)) {
        setCommandSkip(true, false);
        return PASS::STOP;
    }
    if (debugMode != 0 && input->isDecide(KEY_F5))
        debugReload();
    return passWaits();
}

CQuorvel::PASS CQuorvel::passWaits()
{
    // A sync tween cancelled with its layer never runs its end: its wait ends once it is gone.
    if (syncTweenToken != 0 && caret.isWaitingForAnEvent() && !findTween(syncTweenId)) {
        syncTweenToken = 0;
        caret.setStatus(STATUS_RUN);
        return PASS::NEXT;
    }
    if (caret.status == STATUS_CLICK_WAIT) {
        if (isRoleTriggered(KEY_ROLE_ADVANCE) || isSkipping()) {
            if (stage->areTextTweensDone()) {
                if (caret.hasWaitCondition())
                    variables->setInt("s.clickskip", 1);
                setStatus(STATUS_RUN);
                return PASS::NEXT;
            }
            // The first click completes the text; the next one advances.
            stage->finishTextTweens();
            variables->setInt("s.clickskip", 1);
        }
        if (!caret.hasWaitCondition() && stage->areTextTweensDone()) {
            showGlyph();
            if (caret.deadline == 0 && autoMode) {
                caret.deadline = now + static_cast<uint32_t>(variables->getInt("s.automodewait"));
                // 0 means no deadline.
                if (caret.deadline == 0)
                    caret.deadline = 1;
            }
        }
    }
    if (deadlinePassed()) {
        bool soundHolds = false;
        if (autoMode) {
            for (const std::string& name : syncSeNames) {
                auto channel = seChannels.find(name);
                if (channel != seChannels.end() && se->getPlayState(channel->second) == 1)
                    soundHolds = true;
            }
        }
        if (!soundHolds) {
            setStatus(STATUS_RUN);
            return PASS::NEXT;
        }
    }
    if (caret.waitText) {
        if (stage->areTextTweensDone()) {
            setStatus(STATUS_RUN);
            return PASS::NEXT;
        }
    } else if (caret.waitTextClear) {
        if (stage->areClearTweensDone()) {
            setStatus(STATUS_RUN);
            return PASS::NEXT;
        }
    } else if (caret.waitSound) {
        if (se->getPlayState(caret.waitSoundChannel) == 0) {
            setStatus(STATUS_RUN);
            return PASS::NEXT;
        }
    } else if (caret.waitVideo) {
        if (!stage->hasLayer(caret.waitVideoLayer) || !stage->isLayerVideoPlaying(caret.waitVideoLayer)) {
            setStatus(STATUS_RUN);
            return PASS::NEXT;
        }
    }
    return PASS::STOP;
}

void CQuorvel::enterHideOrBacklog(bool backlog)
{
    setStatus(backlog ? STATUS_BACKLOG : STATUS_HIDE);
    stage->setDragSuspended(true);
    for (const std::string& path : backlog ? backLogHideLayers : hideLayers)
        fadeOutLayer(path);
    stage->setLinksEnabled(false);
    stage->startWindowTweens(windowTweens(false));
    hideGlyph();
    if (backlog) {
        const CIconInfo* icon = messageLayers.currentIcon(CMessageLayerState::BACK_LOG_ICON);
        if (icon && icon->enabled && !icon->layer.empty())
            fadeInLayer(icon->layer);
    }
}

void CQuorvel::debugReload(bool showDialog)
{
    deferredParse.reset(); // the files are read again, each from its start
    scripts.clear();
    for (CCaret& saved : callStack)
        if (!saved.file.empty())
            loadScript(saved.file);
    if (!caret.file.empty())
        loadScript(caret.file);
    if (showDialog)
        platform->messageBox(RELOAD_CAPTION, RELOAD_TEXT);
}

} // namespace quorvel

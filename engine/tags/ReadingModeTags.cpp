// The tags that configure the reading modes (automatic mode, skipping, read marks, hiding the
// windows, the backlog) and trigger them as the player's keys would.
#include "core/Charset.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/Quorvel.h"
#include "engine/tags/TagParams.h"
#include "stage/Stage.h"
#include "text/BackLog.h"

#include <set>
#include <string>
#include <vector>

namespace quorvel {

namespace {

// Flags read without a presence test are true when absent ("" is not "0").
const CTagParam AUTOMODE_PARAMS[] = {
    { "layer", nullptr },       // indicator layer of the current message layer; absent disables it
    { "stopbyclick", nullptr }, // automatic mode ends by the click role instead of its own key
    { "stopbystop", nullptr },  // [stop] ends automatic mode
    { "syncse", nullptr },      // effect channels whose playing holds the advance back
    { "allow", "" },
};
const CTagParam SKIP_PARAMS[] = { { "allow", "" }, { "unread", nullptr } };
const CTagParam ALREADYREAD_PARAMS[] = { { "mode", "" } };
const CTagParam HIDE_PARAMS[] = { { "allow", "" }, { "window", nullptr } };
const CTagParam BACKLOG_PARAMS[] = {
    { "allow", "" },
    { "includefont", nullptr },
    { "messagelayer", nullptr }, // the message layer that shows the backlog
    { "layer", nullptr },        // indicator layer of the current message layer; absent disables it
    { "hide", nullptr },         // layers faded out while the backlog is shown
    { "clear", nullptr },
};
const CTagParam EXEC_PARAMS[] = { { "command", "" }, { "mode", nullptr } };

std::vector<std::string> splitList(const std::string& text, int charset)
{
    std::vector<std::string> pieces;
    splitStringPlain(text.c_str(), pieces, ",", charset);
    return pieces;
}

std::set<std::string> splitSet(const std::string& text, int charset)
{
    std::vector<std::string> pieces = splitList(text, charset);
    return std::set<std::string>(pieces.begin(), pieces.end());
}

void setIcon(CQuorvel::CIconInfo& icon, const CTagParams& params)
{
    icon.enabled = params.has("layer");
    if (icon.enabled)
        icon.layer = params.text("layer");
}

} // namespace

void CQuorvel::tagAutomode(const CScriptBlock& block, bool)
{
    CTagParams params(block, AUTOMODE_PARAMS);
    setIcon(messageLayers.current().icon(CMessageLayerState::AUTO_MODE_ICON), params);
    if (params.has("stopbyclick"))
        autoModeStopByClick = params.flag("stopbyclick");
    if (params.has("stopbystop"))
        autoModeStopByStop = params.flag("stopbystop");
    if (params.has("syncse"))
        syncSeNames = splitList(params.text("syncse"), charset);
    if (params.text("allow") == "0") {
        setAutoMode(false, false);
        input->setLongPressEnabled(false);
        autoModeAllowed = false;
    } else {
        autoModeAllowed = true;
    }
}

void CQuorvel::tagSkip(const CScriptBlock& block, bool)
{
    CTagParams params(block, SKIP_PARAMS);
    if (params.text("allow") == "0") {
        setCommandSkip(false, false);
        setControlSkip(false);
        skipAllowed = false;
    } else {
        skipAllowed = true;
    }
    if (params.has("unread"))
        skipUnread = params.flag("unread");
}

void CQuorvel::tagAlreadyread(const CScriptBlock& block, bool)
{
    readTracking = CTagParams(block, ALREADYREAD_PARAMS).flag("mode");
}

void CQuorvel::tagHide(const CScriptBlock& block, bool)
{
    CTagParams params(block, HIDE_PARAMS);
    hideEnabled = params.flag("allow");
    if (params.has("window"))
        hideLayers = splitSet(params.text("window"), charset);
}

void CQuorvel::tagBacklog(const CScriptBlock& block, bool)
{
    CTagParams params(block, BACKLOG_PARAMS);
    backLogEnabled = params.flag("allow");
    if (params.has("includefont"))
        backLogIncludeFont = params.flag("includefont");
    if (params.has("messagelayer")) {
        backLogLayerId = params.text("messagelayer");
        // Made now, so that the backlog has its layer; the current message layer stays current.
        CStage* display = getDisplayStage();
        if (display && !display->messageLayers.contains(backLogLayerId)) {
            display->selectMessageLayer(backLogLayerId, 0);
            display->selectMessageLayer(messageLayers.currentName, 0);
        }
    }
    setIcon(messageLayers.current().icon(CMessageLayerState::BACK_LOG_ICON), params);
    if (params.has("hide"))
        backLogHideLayers = splitSet(params.text("hide"), charset);
    if (params.has("clear") && params.flag("clear") && backLog)
        backLog->clear();
}

void CQuorvel::tagExec(const CScriptBlock& block, bool)
{
    CTagParams params(block, EXEC_PARAMS);
    const std::string command = params.text("command");
    bool* request = command == "rclick"    ? &rclickRequested
                    : command == "hide"    ? &hideRequested
                    : command == "backlog" ? &backLogRequested
                                           : nullptr;
    if (request) {
        *request = true;
        // A wait that has already ended: the next frame serves the request from it, and the script
        // goes on after this tag when the menu, the hidden windows or the backlog give it back.
        setStatus(STATUS_WAIT);
        caret.deadline = now != 0 ? now : 1;
    } else if (command == "automode") {
        setAutoMode(params.has("mode") ? params.flag("mode") : true, true);
    } else if (command == "skip") {
        setCommandSkip(params.has("mode") ? params.flag("mode") : !commandSkip, true);
    } else if (command == "fullscreen") {
        switchFullscreen(false);
    } else if (command == "minimize") {
        platform->setMinimized(!platform->isMinimized());
    }
}

} // namespace quorvel

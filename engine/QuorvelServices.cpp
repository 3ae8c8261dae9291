// The engine's smaller services: system variables, volumes, the log, the click-wait glyph, fades,
// the callbacks of transitions, dialogs and text entry, window reactions and text conversion.
#include "engine/Quorvel.h"
#include "ui/TextField.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "core/SystemServices.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "lua/Lua.h"
#include "platform/SystemPaths.h"
#include "platform/Window.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"

#include <algorithm>
#include <cstdio>

namespace quorvel {

namespace {

// The notice scripts read as "s.copyright".
const char* const COPYRIGHT_NOTICE =
    "Quorvel scenario engine.\n"
    "This program uses Lua 5.1 (MIT licence, Copyright (C) 1994-2012 Lua.org, PUC-Rio), luabind (MIT licence), "
    "LuaSocket (MIT licence), zlib (zlib licence), libpng (PNG Reference Library licence), libjpeg-turbo (IJG and "
    "BSD licences), libogg, libvorbis and libtheora (BSD licence, Xiph.Org Foundation), FreeType (FreeType "
    "licence), SDL2 (zlib licence), Boost (Boost Software Licence 1.0) and FFmpeg (LGPL 2.1).\n";

// Variables of other platforms' builds, which a save made there may have left behind.
const char* const FOREIGN_SYSTEM_VARIABLES[] = {
    "s.lp64", "s.iphonemodel", "s.iphoneversion", "s.iphonelanguage", "s.iphone64", "s.androidmodel",
    "s.androidversion", "s.versioncode", "s.versionname", "s.status.screendirection",
    "s.status.screendirectionprevious", "s.status.statusbar", "s.enterbuttonassign", "s.macosmodel",
    "s.macosversion",
};

const uint32_t FADE_MILLISECONDS = 1000;

} // namespace

void CQuorvel::initSystemVariables()
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    variables->setInt("s.engineversion", 0);
    variables->setString("s.builddate", "");
    variables->setInt("s.minimumsupportversion", 1103);
    variables->setInt("s.savedataversion", 1003);
    variables->setString("s.datapath", settings->getString("GameDataPath"));
    variables->setString("s.savepath", settings->getString("SaveDataPath"));
    variables->setString("s.copyright", COPYRIGHT_NOTICE);
    for (const char* name : { "s.status.automode", "s.status.commandskip", "s.status.controlskip",
                              "s.status.alreadyread", "s.status.avoid" })
        variables->setInt(name, 0);
    int major = 0;
    int minor = 0;
    getOSVersion(major, minor);
    variables->setString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    variables->setInt("s.windowstouch", input->isTouchAvailable() ? 1 : 0);
    variables->setInt("s.status.windowbutton", 0);
    // The software renderer reports 0: it has no feature level of its own.
    variables->setInt("s.windowsfeaturelevel", stage->getFeatureLevel());
    variables->setInt("s.llp64", 1);
    for (const char* name : FOREIGN_SYSTEM_VARIABLES)
        variables->erase(name);
    previousScreenDirection = screenDirection;
}

void CQuorvel::updateVolumes()
{
    bgm->setMasterVolume(variables->getInt("s.bgmvol"));
    se->setMasterVolume(variables->getInt("s.sevol"));
    forgetEndedEffects();
    for (const auto& [name, channel] : seChannels) {
        std::string gainName = "s.segain." + name;
        if (variables->find(gainName)) {
            int gain = variables->getInt(gainName);
            if (gain != se->getVolume(channel, 1))
                se->setVolume(channel, 1, gain, 0);
        }
    }
}

void CQuorvel::forgetEndedEffects()
{
    std::erase_if(seChannels, [&](const auto& entry) {
        return !se->hasChannel(entry.second) || se->getPlayState(entry.second) == 0;
    });
}

std::string CQuorvel::localFormat(const char* format) const
{
    return charset == CHARSET_SHIFT_JIS ? utf8ToSjis(format) : std::string(format);
}

void CQuorvel::log(int level, const char* format, ...)
{
    if (debugMode == 0 || level > debugLevel)
        return;
    va_list args;
    va_start(args, format);
    writeLogLine(callStack.size(), std::string(), format, args);
    va_end(args);
}

void CQuorvel::logAtDepth(size_t callDepth, int level, const char* format, ...)
{
    if (debugMode == 0 || level > debugLevel)
        return;
    va_list args;
    va_start(args, format);
    writeLogLine(callDepth, std::string(), format, args);
    va_end(args);
}

void CQuorvel::error(int level, const CScriptBlock* block, const char* format, ...)
{
    if (debugMode == 0 || level > debugLevel)
        return;
    std::string prefix;
    if (block) {
        prefix = logPlace(*block);
        prefix += toLogText(*block, LOG_MESSAGE_LIMIT, charset);
        prefix += ' ';
    }
    va_list args;
    va_start(args, format);
    writeLogLine(callStack.size(), prefix, format, args);
    va_end(args);
}

std::string CQuorvel::logPlace(const CScriptBlock& block) const
{
    if (block.line > 0)
        return caret.file + "(" + std::to_string(block.line) + "): ";
    // Made by Lua: where that code stands, when it is known (else the block has line -1, no file).
    if (block.line < 0 && !block.file.empty())
        return block.file.str() + "(" + std::to_string(-static_cast<long long>(block.line)) + "): ";
    return std::string();
}

void CQuorvel::writeLogLine(size_t callDepth, const std::string& prefix, const char* format, va_list args)
{
    std::string line(std::min(callDepth, LOG_INDENT_DEPTH_LIMIT) * 2, ' ');
    line += prefix;
    // The formats are literals checked by the compiler at every call; only their Japanese text
    // changes with the character set, never a conversion.
    std::string converted = localFormat(format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(logBuffer, sizeof logBuffer, converted.c_str(), args);
#pragma GCC diagnostic pop
    line += logBuffer;

    // Lines logged while the filter runs (what it does through the engine, a tag's trace line, the
    // report of its own failure) go out unfiltered: offered to the filter again, each would log
    // another one, without end.
    // No filter once the engine's destructor has closed the Lua state.
    bool dropped = false;
    if (!inLogFilter && lua) {
        int result = 0;
        inLogFilter = true;
        const bool failed = lua->callLogFilter(line, result);
        if (failed && !lua->wasCutShort())
            log(1, "[Lua] LogFilter: %s", lua->message.c_str());
        inLogFilter = false;
        dropped = !failed && result != 0;
    }
    if (!dropped) {
        line += '\n';
        debugOutput(line);
    }
    // Parse error lines met while the filter read a file waited for it to return: now they follow.
    if (!parseErrorLines.empty())
        writeParseErrors();
}

void CQuorvel::debugOutput(const std::string& text)
{
    if (debugMode == 1) {
        platform->writeConsole(charset == CHARSET_SHIFT_JIS ? sjisToUtf8(text) : text);
    } else if (debugMode == 2) {
        debugChannelLog += text;
        // Nothing takes the text while no channel is open: keep the newest lines only.
        if (debugChannelLog.size() > DEBUG_CHANNEL_LOG_LIMIT) {
            size_t cut = debugChannelLog.size() - DEBUG_CHANNEL_LOG_LIMIT;
            size_t lineStart = debugChannelLog.find('\n', cut);
            debugChannelLog.erase(0, lineStart == std::string::npos ? cut : lineStart + 1);
        }
    }
}

std::string CQuorvel::toLogText(const CScriptBlock& block, size_t limit, int charset)
{
    // Pieces are appended only while the text is within the limit, so a block holding a long line
    // costs no more than the limit on every page that reports it.
    std::string text;
    auto append = [&](std::string_view piece) {
        if (text.size() <= limit)
            text.append(piece.substr(0, limit + 1 - text.size()));
    };
    append("[");
    append(block.name.str());
    for (const auto& [key, value] : block.params) {
        append(" ");
        append(key);
        append("=\"");
        bool secret = key == "pass" || (key == "key" && block.name == "var");
        append(secret ? std::string_view("***") : std::string_view(value));
        append("\"");
    }
    append("]");
    if (text.size() > limit) {
        size_t end = 0;
        while (end < text.size()) {
            const size_t next = end + charLengthAt(text.data() + end, text.size() - end, charset);
            if (next > limit)
                break;
            end = next;
        }
        text.resize(end);
    }
    return text;
}

void CQuorvel::showGlyph()
{
    if (!shownGlyph.empty())
        return;
    const CGlyphInfo& info = messageLayers.current().glyph();
    // The wait before a page break shows the page-break glyph; queued blocks are not looked at.
    const CScriptBlock* next = blockAt(caret.file, caret.index);
    std::string path;
    TPoint<int> offset;
    if (next && next->name == "rp") {
        if (!info.hasRpLayer || info.rpLayer.empty())
            return;
        path = info.rpLayer;
        offset = info.rpOffset;
    } else {
        if (!info.hasLayer || info.layer.empty())
            return;
        path = info.layer;
        offset = info.offset;
    }
    shownGlyph = path;
    if (!stage->hasLayer(path))
        return;
    if (info.homing)
        stage->attachGlyph(path, offset);
    else
        stage->setLayerVisible(path, true);
}

void CQuorvel::hideGlyph()
{
    if (shownGlyph.empty())
        return;
    if (messageLayers.current().glyph().homing)
        stage->detachGlyph(shownGlyph);
    else if (stage->hasLayer(shownGlyph))
        stage->setLayerVisible(shownGlyph, false);
    shownGlyph.clear();
}

void CQuorvel::fadeInLayer(const std::string& path)
{
    if (!stage->hasLayer(path))
        return;
    stage->finishLayerTweens(path);
    stage->setLayerAlpha(path, 0);
    stage->setLayerVisible(path, true);
    stage->tweenLayerAlpha(path, 0, stage->getLayerRestoreAlpha(path), FADE_MILLISECONDS);
}

void CQuorvel::fadeOutLayer(const std::string& path)
{
    if (!stage->hasLayer(path))
        return;
    // A fade-in still running ends first, so the fade-out starts from its end value.
    stage->finishLayerTweens(path);
    stage->tweenLayerAlpha(path, stage->getLayerAlpha(path), 0, FADE_MILLISECONDS);
}

void CQuorvel::flipScreen()
{
    stage->flip();
    saveData->changeReachesScreen({ CShownScreen::CChange::FLIPPED });
}

void CQuorvel::onTransitionFinished()
{
    flipScreen();
    restorePreviousStatus();
}

void CQuorvel::onDialogResult(int button, const std::string& utf8Text)
{
    if (!dialogVarName.empty())
        variables->setInt(dialogVarName, button);
    if (!textFieldVarName.empty()) {
        std::string text = fromUtf8(utf8Text);
        if (textFieldMaxLength != 0)
            text = substring(text, 0, textFieldMaxLength, charset);
        variables->setString(textFieldVarName, text);
    }
    input->reset();
    restorePreviousStatus();
}

void CQuorvel::onImeInput(const std::string& varName, const std::string& utf8Text)
{
    variables->setString(varName, fromUtf8(utf8Text));
}

void CQuorvel::onImeFinished()
{
    // The entry calls this from its own callback: it is closed at the next frame.
    auto target = platform;
    deferredCalls.emplace_back([target] { target->closeIme(); });
    std::shared_ptr<CTextField> finishedField(textField.release());
    deferredCalls.emplace_back([finishedField] { });
    restorePreviousStatus();
}

void CQuorvel::leaveHideOrBacklog(bool backlog)
{
    restorePreviousStatus();
    stage->setDragSuspended(false);
    for (const std::string& path : backlog ? backLogHideLayers : hideLayers)
        fadeInLayer(path);
    stage->setLinksEnabled(true);
    stage->startWindowTweens(windowTweens(true));
    if (backlog) {
        const CIconInfo* icon = messageLayers.currentIcon(CMessageLayerState::BACK_LOG_ICON);
        if (icon && icon->enabled && !icon->layer.empty())
            fadeOutLayer(icon->layer);
    }
}

bool CQuorvel::takesWindowButton(int button) const
{
    auto entry = windowButtonHandlers.find(button);
    const CScriptBlock& handler = entry != windowButtonHandlers.end() ? entry->second : windowButtonHandler;
    return !handler.name.empty() && !(avoid && avoidButtonMode == 1);
}

bool CQuorvel::onWindowButton(int button)
{
    if (!takesWindowButton(button))
        return false;
    auto entry = windowButtonHandlers.find(button);
    CScriptBlock handler = entry != windowButtonHandlers.end() ? entry->second : windowButtonHandler;

    if (avoid) {
        if (avoidButtonMode == 0)
            return true;
        if (avoidButtonMode == 2)
            setAvoid(false);
    }

    switch (caret.status) {
    case STATUS_HIDE:
        leaveHideOrBacklog(false);
        break;
    case STATUS_BACKLOG:
        leaveHideOrBacklog(true);
        stage->leaveBacklog();
        break;
    case STATUS_VIDEO:
        stage->closeVideo();
        restorePreviousStatus();
        break;
    case STATUS_HTTP:
        // The request would otherwise run on with nothing polling it, and refuse every later one.
        cancelHttp();
        restorePreviousStatus();
        break;
    case STATUS_DIALOG:
        // The dialog closes first and drops its callback, so the result is given once.
        if (dialog)
            dialog->destroy();
        onDialogResult(0, "");
        platform->closeDialog();
        break;
    default:
        if (stage->isTransitionRunning()) {
            // Finishing the tween runs its own end (flip and restore); only a transition that is
            // still running after that is ended here, so nothing is restored twice.
            stage->finishTween(transitionTween);
            if (stage->isTransitionRunning()) {
                flipScreen();
                restorePreviousStatus();
            }
        }
        break;
    }
    variables->setInt("s.status.windowbutton", button);
    return !runEventHandler(handler);
}

void CQuorvel::onWindowResized()
{
    if (stage->isSoftwareRenderer())
        return;
    stage->resizeBuffers();
    placeTextField("");
}

void CQuorvel::switchFullscreen(bool fromMaximize)
{
    if (stage->isSoftwareRenderer())
        return;
    if (!(fromMaximize && variables->getInt("s.enablemaximizedwindow") != 0))
        platform->toggleFullscreen();
    onWindowResized();
}

std::string CQuorvel::fromUtf8(const std::string& text) const
{
    return charset == CHARSET_SHIFT_JIS ? utf8ToSjis(text) : text;
}

std::string CQuorvel::toUtf8(const std::string& text) const
{
    return charset == CHARSET_SHIFT_JIS ? sjisToUtf8(text) : text;
}

void CQuorvel::recordLayerTag(const CScriptBlock& block)
{
    saveData->recordLayerTag(block);
    // A message layer's node shows the layer itself, so what is set on the node (by a property or
    // a tween's end) is the layer's: it stays with the layer out of the tree, and in order with what
    // its "~NAME" set.
    CStage* display = getDisplayStage();
    const std::string id = block.params.get("id");
    if (!display || id.empty())
        return;
    const auto message = display->messageLayers.find(id);
    if (message == display->messageLayers.end() || !message->second.attached)
        return;
    const auto node = std::dynamic_pointer_cast<CQuorvelLayer>(display->root->findLayer(id));
    if (!node || node->getBackLayer().get() != message->second.layer.get())
        return;
    CScriptBlock onLayer = block;
    onLayer.params.set("id", "~" + id);
    saveData->recordLayerTag(onLayer);
}

bool CQuorvel::callLuaHook(CLua& luaState, const std::string& functionName)
{
    // A hook the end of the program stopped did not fail: it is neither reported nor given up.
    return luaState.callFunction(functionName, {}) && !luaState.wasCutShort();
}

int CQuorvel::nextRandom()
{
    return randomRange(random);
}

} // namespace quorvel

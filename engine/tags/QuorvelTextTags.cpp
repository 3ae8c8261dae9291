// The tags that put scenario text into the current message layer and pace it: print, the click wait,
// wait, line and page breaks, the window show and hide effects and the tween lists they use.
#include "engine/Quorvel.h"

#include "core/FloatText.h"
#include "core/QuorvelVariables.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "engine/tags/TagParams.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"
#include "text/BackLog.h"
#include "text/LinkableTextLayer.h"

#include <cstdio>
#include <initializer_list>
#include <sstream>

namespace quorvel {

namespace {

// The key that marks a page tag written while a [sceout] hid the page; no script writes a key that
// begins with 0x0B.
constexpr const char WHILE_HIDING[] = "\x0B" "hiding";

const char TOO_WIDE_MESSAGE[] = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";
const char OVERFLOW_MESSAGE[] = "メッセージレイヤーがあふれました。(%s)";

const CTagParam PRINT_PARAMS[] = {
    { "data", "" }, // the text to lay out
};
const CTagParam WAIT_PARAMS[] = {
    { "input", "0" }, // 1: a click wait; 2: nothing while skipping
    { "se", nullptr }, // sound-effect id to wait for
    { "time", "0" }, // ms; with se, counted from the sound's start
    { "video", nullptr }, // layer path whose video is waited for
    { "scenario", "0" }, // 1: until the text is shown; 2: until the page is cleared
};
const CTagParam RT_PARAMS[] = {
    { "omitblankline", "0" }, // no empty line
};
const CTagParam RP_PARAMS[] = {
    { "backlog", nullptr }, // file the page in the backlog; absent: as [backloglayer write] says
};
const CTagParam SCETWEEN_PARAMS[] = {
    { "mode", "" }, // "init" or "add"
    { "type", "" }, // which list
    { "param", "" }, // the animated property
    { "ease", "" }, // easing name
    { "diff", "0" }, // offset of the property
    { "time", nullptr }, // ms
    { "msec", nullptr }, // ms when time is absent
    { "delay", "0" }, // ms per order step
    { "randomdelay", "0" }, // shuffled order
};

const char* const EASE_CURVES[] = { "quad", "cubic", "quart", "quint", "expo", "circ", "sine", "back", "elastic", "bounce" };
const char* const TWEEN_PARAMS[] = { "left", "top", "alpha", "xscale", "yscale", "rotate" };
constexpr int TWEEN_PARAM_NONE = 6;
constexpr int EASE_LINEAR = 31;

// A deadline milliseconds after from, on the wrapping tick count; 0 would mean "no deadline", so a
// sum that lands on it waits one millisecond more.
uint32_t waitDeadline(uint32_t from, int32_t milliseconds)
{
    const uint32_t deadline = from + static_cast<uint32_t>(milliseconds);
    return deadline == 0 ? 1 : deadline;
}

int easeNumber(const std::string& name)
{
    if (name == "none")
        return 0;
    for (int k = 0; k < 10; ++k) {
        std::string curve = EASE_CURVES[k];
        if (name == "easein_" + curve)
            return 3 * k + 1;
        if (name == "easeout_" + curve)
            return 3 * k + 2;
        if (name == "easeinout_" + curve)
            return 3 * k + 3;
    }
    return EASE_LINEAR;
}

} // namespace

// ---- Shared by the text and font tags. ----

CStage* CQuorvel::getDisplayStage()
{
    if (displayStage)
        return displayStage;
    return dynamic_cast<CStage*>(stage.get());
}

void CQuorvel::replayVoice(const CScriptBlock& voice)
{
    auto handler = tags.find("seplay");
    if (handler != tags.end())
        handler->second(voice, true);
}

CLinkableTextLayer* CQuorvel::currentMessageLayer()
{
    CStage* display = getDisplayStage();
    return display ? dynamic_cast<CLinkableTextLayer*>(display->currentMessageLayer.get()) : nullptr;
}

bool CQuorvel::getGameArea(TRect<float>& area, CMatrix2D& screen)
{
    CStage* display = getDisplayStage();
    if (!display)
        return false;
    area = TRect<float>(0, 0, static_cast<float>(display->getWidth()), static_cast<float>(display->getHeight()));
    screen = display->stageMatrix;
    return true;
}

CTextLayer* CQuorvel::currentTextLayer()
{
    CStage* display = getDisplayStage();
    return display ? dynamic_cast<CTextLayer*>(display->currentMessageLayer.get()) : nullptr;
}

void CQuorvel::recordPageTag(const CScriptBlock& block, bool replay)
{
    if (replay)
        return;
    // A link that a frame's layout ended is ended here in the page's tags: their replay has no
    // frames, and the text after it would join the link.
    CLinkableTextLayer* layer = currentLinkLayer();
    CScriptBlock linkEnd(CInternedText("/link"));
    CScriptBlock recorded = block;
    if (hidingMessageLayer == messageLayers.currentName && !stage->areTextTweensDone()) {
        linkEnd.params.set(WHILE_HIDING, "1");
        recorded.params.set(WHILE_HIDING, "1");
    } else {
        hidingMessageLayer.clear();
    }
    if (layer && layer->takeLinkEndedUnasked())
        saveData->recordPageTag(messageLayers.currentName, linkEnd);
    saveData->recordPageTag(messageLayers.currentName, recorded);
}

bool CQuorvel::recordedWhileHiding(const CScriptBlock& record)
{
    return record.params.contains(WHILE_HIDING);
}

int CQuorvel::currentOverflow()
{
    const auto& fonts = messageLayers.current().fontStack();
    return fonts.empty() ? 0 : fonts.back().overflow;
}

bool CQuorvel::queueOverflow(const std::vector<CScriptBlock>& retry, const std::string& rest)
{
    error(2, &retry.back(), OVERFLOW_MESSAGE, rest.c_str());
    variables->setInt("s.overflowed", 1);
    if (currentOverflow() != 0)
        return false;
    caret.queue.emplace_back(CInternedText("@"), 0);
    caret.queue.emplace_back(CInternedText("rp"), 0);
    for (const CScriptBlock& block : retry)
        caret.queue.push_back(block);
    return true;
}

void CQuorvel::startShowingText(bool skippable)
{
    CTextLayer* layer = currentTextLayer();
    if (!layer)
        return;
    const TweenList& tweens = messageLayers.current().tweens(CMessageLayerState::TEXT_IN);
    layer->startTextTweens(skippable && isSkipping() ? noTweens : tweens, true);
}

void CQuorvel::resetTextTags()
{
    // Called by reset, once every message layer's state is gone.
    defaultFont = CFontProperty();
    messageLayers[""].fontStack().push_back(defaultFont);
    messageLayers["backlog"].fontStack().push_back(defaultFont);
}

void CQuorvel::registerTextTags()
{
    auto bind = [this](const char* name, void (CQuorvel::*handler)(const CScriptBlock&, bool)) {
        tags[name] = [this, handler](const CScriptBlock& block, bool replay) { (this->*handler)(block, replay); };
    };
    bind("print", &CQuorvel::tagPrint);
    bind("@", &CQuorvel::tagClickWait);
    bind("wait", &CQuorvel::tagWait);
    bind("rt", &CQuorvel::tagRt);
    bind("rp", &CQuorvel::tagRp);
    bind("scein", &CQuorvel::tagScein);
    bind("sceout", &CQuorvel::tagSceout);
    bind("scetween", &CQuorvel::tagScetween);
    bind("fontdefault", &CQuorvel::tagFontdefault);
    bind("fontinit", &CQuorvel::tagFontinit);
    bind("font", &CQuorvel::tagFont);
    bind("/font", &CQuorvel::tagEndFont);
    bind("prohibit", &CQuorvel::tagProhibit);
    bind("indent", &CQuorvel::tagIndent);
    bind("indentmodify", &CQuorvel::tagIndentmodify);
    bind("wordparts", &CQuorvel::tagWordparts);
    bind("ruby", &CQuorvel::tagRuby);
    bind("/ruby", &CQuorvel::tagEndRuby);
    bind("\x0Bgoto", &CQuorvel::tagInternalGoto);
    bind("tag", &CQuorvel::tagTag);
    bind("stop", &CQuorvel::tagStop);
    bind("jump", &CQuorvel::tagJump);
    bind("call", &CQuorvel::tagCall);
    bind("return", &CQuorvel::tagReturn);
    bind("exit", &CQuorvel::tagExit);
    bind("calllua", &CQuorvel::tagCalllua);
    bind("callnative", &CQuorvel::tagCallnative);
    bind("debug", &CQuorvel::tagDebug);
    bind("debugprint", &CQuorvel::tagDebugprint);
    bind("debugreload", &CQuorvel::tagDebugreload);
    for (const char* name : { "if", "elseif", "loop" })
        bind(name, &CQuorvel::tagIf);
    bind("file", &CQuorvel::tagFile);
    bind("macroadd", &CQuorvel::tagMacroadd);
    bind("macrodel", &CQuorvel::tagMacrodel);
}

// ---- The tags. ----

void CQuorvel::tagPrint(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, PRINT_PARAMS);
    std::string data = params.text("data");
    if (rubyOpen) {
        // Laid out with its ruby at [/ruby].
        rubyBase += data;
        recordPageTag(block, replay);
        return;
    }
    CTextLayer* layer = currentTextLayer();
    if (debugSkipTarget != 0 || !layer) {
        recordPageTag(block, replay);
        return;
    }
    const bool pageWasEmpty = layer->isPageFresh();
    const char* rest = nullptr;
    int result = layer->addText(data.c_str(), &rest);
    if (result != CTextLayer::ADD_TOO_WIDE && result != CTextLayer::ADD_PAGE_FULL) {
        recordPageTag(block, replay);
        return;
    }
    std::string restText = rest ? rest : "";
    size_t shown = data.size() - restText.size();
    // The page records only the text it shows.
    auto recordShown = [&] {
        if (replay || shown == 0)
            return;
        CScriptBlock laidOut = block;
        laidOut.params.set("data", data.substr(0, shown));
        recordPageTag(laidOut, false);
    };
    // Nothing placed on an empty page would fail the same way on every fresh page: a click wait
    // and page break for ever. It is dropped like a unit too wide for a line.
    if (result == CTextLayer::ADD_TOO_WIDE || (pageWasEmpty && shown == 0)) {
        error(2, &block, TOO_WIDE_MESSAGE, restText.c_str());
        // The units before the dropped one stay on the page, and so in its tags.
        recordShown();
        return;
    }
    CScriptBlock retry = block;
    retry.params.set("data", restText);
    queueOverflow({ retry }, restText);
    recordShown();
}

void CQuorvel::tagClickWait(const CScriptBlock&, bool)
{
    startShowingText(true);
    setStatus(STATUS_CLICK_WAIT);
}

void CQuorvel::tagWait(const CScriptBlock& block, bool)
{
    CTagParams params(block, WAIT_PARAMS);
    int inputMode = params.number("input");
    if (inputMode == 2 && isSkipping())
        return;
    if (params.has("se")) {
        auto channel = seChannels.find(params.text("se"));
        if (channel == seChannels.end())
            return;
        if (params.has("time")) {
            // Counted from the sound's start; a sound that has not started (or has stopped) gives
            // nothing to count from.
            const uint32_t start = se->getStartTime(channel->second);
            if (start == 0)
                return;
            caret.waitTime = true;
            caret.deadline = waitDeadline(start, params.number("time"));
        } else {
            caret.waitSound = true;
            caret.waitSoundName = channel->first;
            caret.waitSoundChannel = channel->second;
        }
    } else if (params.has("video")) {
        caret.waitVideo = true;
        caret.waitVideoLayer = params.text("video");
    } else if (params.number("scenario") == 1) {
        caret.waitText = true;
        startShowingText(false);
    } else if (params.number("scenario") == 2) {
        caret.waitTextClear = true;
    } else {
        caret.waitTime = true;
        caret.deadline = waitDeadline(now, params.number("time"));
        startShowingText(true);
    }
    setStatus(inputMode == 1 ? STATUS_CLICK_WAIT : STATUS_WAIT);
}

void CQuorvel::tagRt(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, RT_PARAMS);
    if (CTextLayer* layer = currentTextLayer())
        layer->newLine(params.flag("omitblankline"));
    recordPageTag(block, replay);
}

void CQuorvel::tagRp(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, RP_PARAMS);
    CTextLayer* layer = currentTextLayer();
    if (!replay) {
        if (params.has("backlog") ? params.flag("backlog") : backLogWrite)
            backLog->addPage(layer, saveData->getPageFontStack(messageLayers.currentName),
                             saveData->getPageTags(messageLayers.currentName), backLogIncludeFont,
                             variables->getString("s.backlog.annotation"));
        saveData->startPage(messageLayers.currentName, messageLayers.current().fontStack());
    }
    if (!layer)
        return;
    if (isSkipping())
        layer->clearPageNow();
    else
        layer->clearPage(messageLayers.current().tweens(CMessageLayerState::TEXT_OUT));
}

const CQuorvel::TweenList& CQuorvel::windowTweens(bool show) const
{
    const CMessageLayerState* state = messageLayers.find(messageLayers.currentName);
    const TweenList* list = state ? state->findTweens(show ? CMessageLayerState::WINDOW_SHOW
                                                           : CMessageLayerState::WINDOW_HIDE)
                                  : nullptr;
    return list ? *list : noTweens;
}

namespace {

// The key of a window effect's record that holds its tweens; no script writes a key that begins
// with 0x0B.
constexpr const char EFFECT_TWEENS[] = "\x0B" "tweens";

// A window effect's record with the tweens it runs with, "param,entire,ease,diff,time,delay,
// randomdelay,yoyo,outward" each, separated by ";".
CScriptBlock windowEffectRecord(const CScriptBlock& block, const CQuorvel::TweenList& tweens)
{
    std::string text;
    char one[160];
    for (const CTextLayer::CTweenInfo& info : tweens) {
        std::snprintf(one, sizeof one, "%s%d,%d,%d,%.9g,%d,%d,%d,%d,%d", text.empty() ? "" : ";", info.param,
                      info.entire ? 1 : 0, info.ease, static_cast<double>(info.diff), info.time, info.delay,
                      info.randomdelay ? 1 : 0, info.yoyo, info.outward ? 1 : 0);
        text += one;
    }
    CScriptBlock record = block;
    record.params.set(EFFECT_TWEENS, text);
    return record;
}

} // namespace

CQuorvel::TweenList CQuorvel::recordedWindowTweens(const CScriptBlock& record) const
{
    const auto found = record.params.find(EFFECT_TWEENS);
    if (found == record.params.end())
        return windowTweens(record.name == "scein");
    TweenList tweens;
    std::stringstream list { std::string(found->second) };
    for (std::string one; std::getline(list, one, ';');) {
        CTextLayer::CTweenInfo info;
        int entire = 0, randomdelay = 0, outward = 0;
        double diff = 0;
        if (std::sscanf(one.c_str(), "%d,%d,%d,%lf,%d,%d,%d,%d,%d", &info.param, &entire, &info.ease, &diff, &info.time,
                        &info.delay, &randomdelay, &info.yoyo, &outward)
            != 9)
            continue;
        info.entire = entire != 0;
        info.diff = static_cast<float>(diff);
        info.randomdelay = randomdelay != 0;
        info.outward = outward != 0;
        tweens.push_back(info);
    }
    return tweens;
}

void CQuorvel::tagScein(const CScriptBlock& block, bool replay)
{
    stage->startWindowTweens(windowTweens(true));
    recordPageTag(windowEffectRecord(block, windowTweens(true)), replay);
}

void CQuorvel::tagSceout(const CScriptBlock& block, bool replay)
{
    stage->startWindowTweens(windowTweens(false));
    hidingMessageLayer.clear();
    recordPageTag(windowEffectRecord(block, windowTweens(false)), replay);
    if (!replay)
        hidingMessageLayer = messageLayers.currentName;
}

void CQuorvel::tagScetween(const CScriptBlock& block, bool)
{
    CTagParams params(block, SCETWEEN_PARAMS);
    std::string mode = params.text("mode");
    std::string type = params.text("type");
    TweenList* list = nullptr;
    if (type == "in")
        list = &messageLayers.current().tweens(CMessageLayerState::TEXT_IN);
    else if (type == "out")
        list = &messageLayers.current().tweens(CMessageLayerState::TEXT_OUT);
    else if (type == "show")
        list = &messageLayers.current().tweens(CMessageLayerState::WINDOW_SHOW);
    else if (type == "hide")
        list = &messageLayers.current().tweens(CMessageLayerState::WINDOW_HIDE);
    else if (type.compare(0, 8, "backlog_") == 0) {
        // The backlog's lists belong to no message layer.
        const std::string direction = type.substr(8);
        if (direction == "down_in" || direction == "down_out" || direction == "up_in" || direction == "up_out")
            list = &backLog->getTweenList(direction.compare(0, 3, "up_") == 0, direction.ends_with("_out"));
    }
    if (!list)
        return;
    if (mode == "init") {
        list->clear();
        return;
    }
    if (mode != "add")
        return;

    CTextLayer::CTweenInfo info;
    std::string param = params.text("param");
    info.param = TWEEN_PARAM_NONE;
    info.entire = false;
    for (int i = 0; i < TWEEN_PARAM_NONE; ++i) {
        if (param == TWEEN_PARAMS[i] || param == std::string("entire") + TWEEN_PARAMS[i]) {
            info.param = i;
            info.entire = param.size() > 6 && param.compare(0, 6, "entire") == 0;
        }
    }
    info.ease = easeNumber(params.text("ease"));
    float diff = static_cast<float>(parseFloatText(params.text("diff").c_str()));
    if (info.param == CTextLayer::CTweenInfo::PARAM_ALPHA)
        diff /= 255.0f;
    else if (info.param == CTextLayer::CTweenInfo::PARAM_XSCALE || info.param == CTextLayer::CTweenInfo::PARAM_YSCALE)
        diff /= 100.0f;
    info.diff = diff;
    info.delay = params.number("delay");
    info.time = params.number(!params.has("time") && params.has("msec") ? "msec" : "time");
    info.randomdelay = params.flag("randomdelay");
    info.yoyo = 0;
    info.outward = !(type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in");
    list->push_back(info);
}

} // namespace quorvel

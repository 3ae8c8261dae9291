// Tag execution, event handlers, layer events and the status changes they rely on.
#include "engine/Quorvel.h"

#include "core/QuorvelVariables.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/ISaveStore.h"
#include "lua/Lua.h"

#include <utility>

namespace quorvel {

namespace {

const char INTERNAL_MARK = '\x0B';
// As [jump] and [call] say it: a handler's place is chosen by the script just as theirs is.
const char NOT_FOUND_MESSAGE[] = "指定された場所は見つかりません。";

CLua::Params paramsOf(const CScriptBlock& block)
{
    CLua::Params params;
    for (const auto& [key, value] : block.params)
        params.emplace(key, value);
    return params;
}

bool isSecret(const CScriptBlock& block, std::string_view key)
{
    return key == "pass" || (key == "key" && block.name == "var");
}

} // namespace

bool CQuorvel::isSkipping() const
{
    return (skipAllowed && (commandSkip || controlSkip)) || debugSkipTarget != 0;
}

void CQuorvel::executeTag(CScriptBlock block, bool replay)
{
    if (block.name.empty())
        return;
    bool trace = debugMode != 0 && !replay && block.name[0] != INTERNAL_MARK;

    std::string attributes;
    std::vector<std::pair<std::string, std::string>> evaluated;
    for (const auto& [key, value] : block.params) {
        // Internal parameters are neither shown nor evaluated in a traced block.
        if (trace && !key.empty() && key[0] == INTERNAL_MARK)
            continue;
        size_t dollars = value.find_first_not_of('$');
        if (dollars == std::string_view::npos)
            dollars = value.size();
        bool secret = trace && isSecret(block, key);
        if (trace) {
            attributes += ' ';
            attributes += key;
            attributes += "=\"";
            attributes += secret ? "***" : std::string(value);
            attributes += '"';
        }
        if (dollars == 0)
            continue;
        // Each "$" is one more round of evaluation: "$$name" reads the variable named by name's value.
        std::string result(value.substr(dollars));
        for (size_t round = 0; round < dollars; ++round)
            result = variables->evaluate(result.c_str());
        if (trace) {
            attributes += '(';
            attributes += secret ? "***" : result;
            attributes += ')';
        }
        evaluated.emplace_back(std::string(key), std::move(result));
    }
    // The map is rebuilt by each change, so the changes wait until the walk is over.
    for (const auto& [key, value] : evaluated)
        block.params.set(key, value);

    if (trace)
        log(3, "%s[%s%s]", logPlace(block).c_str(), block.name.c_str(), attributes.c_str());

    // Blocks made by Lua code (negative lines) were offered to the filter by whoever made them.
    if (!replay && block.line >= 0) {
        int result = 0;
        const CLuaHeldTag before = holdTagForLua(block);
        const bool failed = lua->callTagFilter(block.name, paramsOf(block), result);
        releaseTagAfterLua(before, block, failed);
        // A filter the end stopped decided nothing: the tag waits for the load.
        if (failed && lua->wasCutShort())
            return;
        if (failed)
            log(1, "[Lua] TagFilter %s: %s", block.name.c_str(), lua->message.c_str());
        else if (result != 0)
            return;
    }

    auto handler = tags.find(block.name);
    if (handler != tags.end()) {
        handler->second(block, replay);
        return;
    }

    // A macro of the file added last wins.
    if (callDepthReached(block))
        return;
    for (size_t i = macroFiles.size(); i-- > 0;) {
        std::string file = macroFiles[i];
        if (call(file, block.name))
            continue;
        CQuorvelVariables* scope = variables->getTopScope();
        for (const auto& [key, value] : block.params)
            scope->setString(std::string(key), std::string(value));
        return;
    }
    error(1, &block, "未知のタグ、または未定義のマクロです。");
}

bool CQuorvel::runEventHandler(const CScriptBlock& handlerRef)
{
    // A copy: the handler may live in a queue or a layer that the jump below replaces.
    CScriptBlock handler = handlerRef;
    if (handler.name.empty())
        return true;

    int result = 0;
    if (lua->callEventFilter(handler.name, paramsOf(handler), result)) {
        // Stopped by the end of the program: the event is not served.
        if (lua->wasCutShort())
            return true;
        log(1, "[Lua] EventFilter %s: %s", handler.name.c_str(), lua->message.c_str());
    } else if (result != 0)
        return result == 2;

    bool hasHandler = handler.params.contains("handler");
    if (!handler.params.contains("file") && !handler.params.contains("label")) {
        if (!hasHandler)
            return false;
        if (callDepthReached(handler))
            return true;
        enterHandlerFrame();
    } else {
        std::string file = handler.params.get("file");
        std::string label = handler.params.get("label");
        bool calls = handler.params.contains("call") && handler.params.get("call") != "0";
        if (calls && callDepthReached(handler))
            return true;
        if (calls ? call(file, label) : jump(file, label)) {
            error(1, &handler, NOT_FOUND_MESSAGE);
            return true;
        }
    }
    if (hasHandler)
        caret.queue.emplace_back(CInternedText(handler.params.get("handler")), handler.params, 0);
    return false;
}

void CQuorvel::onLayerEvent(int eventType, bool penetration, CScriptBlock handler)
{
    if (std::this_thread::get_id() != scriptThread) {
        // The frame thread may not touch the script's state: the whole event, avoid mode and
        // the per-frame click flags included, is decided on the script's thread.
        std::lock_guard<std::mutex> lock(foreignEventMutex);
        foreignEvents.push_back({ eventType, penetration, std::move(handler) });
        return;
    }
    if (avoid)
        return;
    if (!penetration) {
        if (eventType == EVENT_CLICK) {
            if (clickTaken)
                return;
            clickTaken = true;
        } else if (eventType == EVENT_ROLLOVER) {
            if (rolloverTaken)
                return;
            rolloverTaken = true;
        }
    }
    switch (caret.status) {
    case STATUS_RUN:
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
    case STATUS_WAIT:
        // A click on a button is the button's: the wait it came in goes on as the handler leaves it,
        // rather than also ending on the same click. A penetrating handler lets the click through, and
        // one that a Lua filter refused or whose place is missing leaves it to the page.
        if (!runEventHandler(handler) && eventType == EVENT_CLICK && !penetration)
            clickServedByLayer = true;
        break;
    default:
        pendingHandlers.push_back(std::move(handler));
        break;
    }
}

void CQuorvel::runForeignEvents()
{
    std::vector<CForeignEvent> events;
    {
        std::lock_guard<std::mutex> lock(foreignEventMutex);
        events.swap(foreignEvents);
    }
    for (CForeignEvent& event : events)
        onLayerEvent(event.eventType, event.penetration, std::move(event.handler));
}

void CQuorvel::setStatus(STATUS value)
{
    if (caret.status == STATUS_LOADING)
        return;
    int old = caret.status;
    caret.setStatus(value);
    input->setLongPressEnabled(autoModeAllowed && value == STATUS_CLICK_WAIT);

    auto autosavePoint = [this] {
        if (!isSkipping())
            saveData->save(autosaveMode == 2 ? "autosave.dat" : "", false, false);
    };
    switch (value) {
    case STATUS_RUN:
        if (old == STATUS_CLICK_WAIT && !hookClickWaitOut.empty() && callLuaHook(*lua, hookClickWaitOut)) {
            log(1, "[Lua] onClickWaitOut %s: %s", hookClickWaitOut.c_str(), lua->message.c_str());
            hookClickWaitOut.clear();
        }
        caret.clearWait();
        hideGlyph();
        break;
    case STATUS_CLICK_WAIT:
        if (!hookClickWaitIn.empty() && callLuaHook(*lua, hookClickWaitIn)) {
            log(1, "[Lua] onClickWaitIn %s: %s", hookClickWaitIn.c_str(), lua->message.c_str());
            hookClickWaitIn.clear();
        }
        autosavePoint();
        break;
    case STATUS_STOP:
        autosavePoint();
        break;
    case STATUS_HIDE:
        runEventHandler(hideInHandler);
        break;
    case STATUS_BACKLOG:
        runEventHandler(backLogInHandler);
        break;
    case STATUS_EXIT:
        variables->setInt("s.status.fullscreenatexit", platform->isFullscreen() ? 1 : 0);
        saveData->save("", false, true);
        break;
    default:
        break;
    }
}

void CQuorvel::restorePreviousStatus()
{
    int left = caret.status;
    caret.status = caret.previousStatus;
    input->setLongPressEnabled(autoModeAllowed && caret.status == STATUS_CLICK_WAIT);

    // Taken out first: a handler that queues another (it may change the status again) leaves it
    // for the next return instead of growing the list being walked.
    std::deque<CScriptBlock> pending;
    pending.swap(pendingHandlers);
    if (std::this_thread::get_id() != scriptThread) {
        // A transition that ended on the frame thread of a modal loop: what waited for it runs on
        // the script's thread, in the same order.
        std::lock_guard<std::mutex> lock(foreignEventMutex);
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            foreignEvents.push_back({ EVENT_CLICK, true, std::move(*it) });
    } else {
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            runEventHandler(*it);
    }

    if (left == STATUS_HIDE)
        runEventHandler(hideOutHandler);
    else if (left == STATUS_BACKLOG)
        runEventHandler(backLogOutHandler);
}

} // namespace quorvel

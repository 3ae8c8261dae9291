// The tags that move the script position, build and run a tag from text, call out to Lua or a
// native library, and drive the debugging aids.
#include "engine/Quorvel.h"

#include "core/Charset.h"
#include "core/NativeCall.h"
#include "core/QuorvelVariables.h"
#include "engine/tags/TagParams.h"
#include "lua/Lua.h"
#include "net/ProcessCommunication.h"

#include <vector>

namespace quorvel {

namespace {

const char BAD_PARAMS_MESSAGE[] = "パラメータが不正です。";
const char NOT_FOUND_MESSAGE[] = "指定された場所は見つかりません。";
const char INTERNAL_TAG_MESSAGE[] = "内部用のタグ名はスクリプトに書けません。無視されます。";
const char INTERNAL_PARAM_MESSAGE[] = "内部用のパラメータ名はスクリプトに書けません。無視されます。";
const char NO_COMPILED_INDEX_MESSAGE[] = "分岐先がありません。このタグはスクリプトファイルの中でのみ使えます。";

const CTagParam GOTO_PARAMS[] = {
    { "\x0Bindex", "0" }, // block index to continue at
};
const CTagParam TAG_PARAMS[] = {
    { "data", "" }, // tag name, then key and value pairs, comma separated
};
const CTagParam JUMP_PARAMS[] = {
    { "file", "" }, // script file; the current one when empty
    { "label", "" }, // label in it; the start of the file when empty
};
const CTagParam CALLLUA_PARAMS[] = {
    { "function", "" }, // dotted name of a Lua function
};
const CTagParam CALLNATIVE_PARAMS[] = {
    { "module", "" }, // library file name
    { "method", "" }, // exported function name
    { "param", "" }, // text given to the function
    { "result", "" }, // variable that receives the returned text
};
const CTagParam DEBUG_PARAMS[] = {
    { "mode", nullptr }, // 0 off, 1 console, 2 debug channel
    { "level", nullptr }, // log level
    { "server", nullptr }, // port of the debug server
    { "server_root", "" }, // folder the debug server serves
};
const CTagParam DEBUGPRINT_PARAMS[] = {
    { "level", "0" }, // log level of the line
    { "data", "" }, // text of the line
};
const CTagParam DEBUGRELOAD_PARAMS[] = {
    { "dialog", "1" }, // show the confirmation box
};

} // namespace

bool CQuorvel::lacksCompiledIndex(const CScriptBlock& block)
{
    if (block.params.contains("\x0Bindex"))
        return false;
    error(1, &block, NO_COMPILED_INDEX_MESSAGE);
    return true;
}

void CQuorvel::tagInternalGoto(const CScriptBlock& block, bool)
{
    if (lacksCompiledIndex(block))
        return;
    caret.index = CTagParams(block, GOTO_PARAMS).number("\x0Bindex");
}

void CQuorvel::tagTag(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, TAG_PARAMS);
    std::vector<std::string> parts;
    splitString(params.text("data").c_str(), parts, ",", "\\", charset);
    if (parts.size() % 2 == 0) {
        error(1, &block, BAD_PARAMS_MESSAGE);
        return;
    }
    std::vector<CParamMap::value_type> pairs;
    for (size_t i = 1; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    CParamMap map;
    map.assign(pairs);
    // The built tag stands where [tag] does: its trace and error lines name that place.
    CScriptBlock built(CInternedText(parts[0]), std::move(map), block.line);
    built.file = block.file;
    if (refuseInternalNames(built, block))
        return;
    executeTag(std::move(built), replay);
}

bool CQuorvel::refuseInternalNames(CScriptBlock& built, const CScriptBlock& reported)
{
    auto internal = [](std::string_view name) { return !name.empty() && name[0] == '\x0B'; };
    if (internal(built.name.str())) {
        error(1, &reported, INTERNAL_TAG_MESSAGE);
        return true;
    }
    std::vector<std::string> forged;
    for (const auto& [key, value] : built.params)
        if (internal(key))
            forged.emplace_back(key);
    for (const std::string& key : forged)
        built.params.erase(key);
    if (!forged.empty())
        error(1, &reported, INTERNAL_PARAM_MESSAGE);
    return false;
}

void CQuorvel::tagStop(const CScriptBlock&, bool)
{
    startShowingText(true);
    setStatus(STATUS_STOP);
    if (autoModeStopByStop)
        setAutoMode(false, false);
}

void CQuorvel::tagJump(const CScriptBlock& block, bool)
{
    CTagParams params(block, JUMP_PARAMS);
    // The [lua] blocks of a file loaded for the jump run before the script moves there: an exit save
    // made from inside them (the display gone meanwhile) makes the load jump again.
    const CLuaHeldTag before = holdTagForLua(block);
    const bool failed = jump(params.text("file"), params.text("label"));
    luaHeldTag = before;
    if (failed)
        error(1, &block, NOT_FOUND_MESSAGE);
}

void CQuorvel::tagCall(const CScriptBlock& block, bool)
{
    if (callDepthReached(block))
        return;
    CTagParams params(block, JUMP_PARAMS);
    // As for [jump]: the load calls again.
    const CLuaHeldTag before = holdTagForLua(block);
    const bool failed = call(params.text("file"), params.text("label"));
    luaHeldTag = before;
    if (failed)
        error(1, &block, NOT_FOUND_MESSAGE);
}

void CQuorvel::tagReturn(const CScriptBlock&, bool)
{
    // A return at the top level ends the program.
    if (returnFromCall())
        setStatus(STATUS_EXIT);
}

void CQuorvel::tagExit(const CScriptBlock&, bool)
{
    setStatus(STATUS_EXIT);
}

void CQuorvel::tagCalllua(const CScriptBlock& block, bool)
{
    CTagParams params(block, CALLLUA_PARAMS);
    CLua::Params all;
    for (const auto& [key, value] : block.params)
        all.emplace(key, value);
    // The function may run for long, and the window thread with it.
    showScreenBeforeHold();
    const CLuaHeldTag before = holdTagForLua(block);
    const bool failed = lua->callFunction(params.text("function"), all);
    releaseTagAfterLua(before, block, failed);
    if (failed && !lua->wasCutShort())
        error(1, &block, "%s", lua->message.c_str());
}

void CQuorvel::tagCallnative(const CScriptBlock& block, bool)
{
    CTagParams params(block, CALLNATIVE_PARAMS);
    NativeCallFailure failure = NativeCallFailure::None;
    std::string result = callNative(params.text("module"), params.text("method"), params.text("param"), &failure);
    // The other failures show as the empty result; a refused name is a script fault worth a line.
    if (failure == NativeCallFailure::RefusedName)
        error(1, &block, "モジュール名 \"%s\" は使えません。プログラムのフォルダーにあるモジュールの名前だけを指定できます。",
              params.text("module").c_str());
    variables->setString(params.text("result"), result);
}

void CQuorvel::tagDebug(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, DEBUG_PARAMS);
    if (params.has("mode"))
        debugMode = params.number("mode");
    if (params.has("level"))
        debugLevel = params.number("level");
    if (debugMode == 2 && !debugChannel)
        debugChannel = std::make_shared<CProcessCommunication>(DEBUG_CHANNEL_NAME, 0);
    if (params.has("server")) {
        // Ports below 1024 are the system's, those above 49151 the ephemeral range: a number outside
        // changes nothing, and a server already running stays.
        const uint16_t port = static_cast<uint16_t>(params.number("server"));
        if (port >= 1024 && port <= 49151)
            startDebugServer(port, params.text("server_root"));
    }
}

void CQuorvel::tagDebugprint(const CScriptBlock& block, bool)
{
    CTagParams params(block, DEBUGPRINT_PARAMS);
    log(params.number("level"), "%s%s", logPlace(block).c_str(), params.text("data").c_str());
}

void CQuorvel::tagDebugreload(const CScriptBlock& block, bool)
{
    CTagParams params(block, DEBUGRELOAD_PARAMS);
    debugReload(params.flag("dialog"));
}

} // namespace quorvel

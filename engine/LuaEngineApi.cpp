// The engine object's methods for scripts, flow, files, text and filters, and the conversions
// between Lua tables and blocks.
#include "engine/LuaEngineApi.h"

#include "core/File.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "engine/LuaApiCall.h"
#include "engine/ISaveStore.h"
#include "live2d/Live2dLog.h"
#include "live2d/Live2dModelClass.h"
#include "platform/CharsetConverter.h"
#include "platform/Clock.h"
#include "platform/EncodingDetector.h"
#include "stage/Stage.h"
#include "text/GlyphCacheFile.h"

#include <luabind/luabind.hpp>

#include <cmath>
#include <mutex>

namespace quorvel {

namespace {

const char* const NOT_FOUND_FILE = "指定されたファイルが見つかりません";

// The whole of a file opened through the pack file system; false when it does not open.
bool readPackFile(const std::string& name, std::string& data)
{
    // open, like CFile::open, loadScript and loadFromMemory, answers true on failure, so a true
    // result means there is nothing to read.
    CQuorvelPackFile file;
    if (file.open(name.c_str()))
        return false;
    data.assign(file.getSize(), '\0');
    // The buffer is sized from getSize, then cut to what read returns: 100 bytes expected and 60
    // read give a string of 60, without zero padding.
    data.resize(file.read(data.data(), data.size()));
    return true;
}

// The whole of a script file's blocks, loading it when it is not loaded yet; null when it cannot be.
CScriptBlockList* scriptBlocks(CQuorvel& engine, std::string name)
{
    // An empty name stands for the script the caret is in. name is a copy, so changes made to it
    // here stay out of the caller's string.
    if (name.empty())
        name = engine.caret.file;
    // Names the file as it is stored, with or without the extension, when it is loaded already.
    if (engine.loadScript(name))
        return nullptr;
    return engine.wholeScript(name);
}

// The comparison is exact and case-sensitive: "sjis" matches, "SJIS" does not. On false, encoding
// is left untouched, so the caller must assign it before use.
bool encodingByName(const std::string& name, TextEncoding& encoding)
{
    static const std::pair<const char*, TextEncoding> NAMES[] = {
        { "utf8", TextEncoding::UTF_8 },
        { "euc", TextEncoding::EUC_JP },
        { "jis", TextEncoding::ISO_2022_JP },
        { "sjis", TextEncoding::CP932 },
    };
    for (const auto& [text, value] : NAMES) {
        if (name == text) {
            encoding = value;
            return true;
        }
    }
    return false;
}

// Leaves one table on the stack. firstQueueIndex is the key of the first queued block: with two
// blocks, 1 gives keys 1 and 2, while 0 gives keys 0 and 1, of which Lua's ipairs visits only the
// second.
void pushStatusTable(lua_State* L, const CQuorvel::CCaret& caret, int firstQueueIndex)
{
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, caret.file.data(), caret.file.size());
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, caret.index);
    lua_setfield(L, -2, "index");
    lua_createtable(L, static_cast<int>(caret.queue.size()), 0);
    int at = firstQueueIndex;
    for (const CScriptBlock& block : caret.queue) {
        CLuaEngineApi::scriptBlockToTable(L, block);
        lua_rawseti(L, -2, at++);
    }
    lua_setfield(L, -2, "reservedCommands");
}

} // namespace

// registerMethods gets this list together with the CLuaEngineApi pointer, which CLuaApiCall reads
// back from upvalue 1. Each function builds its CLuaApiCall before any other local: the
// constructor can raise a Lua error, which leaves by longjmp when Lua is built as C and would skip
// destructors. The null pair ends the list.
const luaL_Reg CLuaEngineApi::scriptMethods[] = {
    { "include", include },
    { "debug", debug },
    { "debugSkip", debugSkip },
    { "setHttpResponse", setHttpResponse },
    { "getFrameNumber", getFrameNumber },
    { "now", now },
    { "random", random },
    { "convertEncoding", convertEncoding },
    { "file", file },
    { "isFileExists", isFileExists },
    { "setMagicPath", setMagicPath },
    { "tag", tag },
    { "enqueueTag", enqueueTag },
    { "var", var },
    { "setTagFilter", setTagFilter },
    { "setEventFilter", setEventFilter },
    { "setLogFilter", setLogFilter },
    { "getScriptStatus", getScriptStatus },
    { "setScriptStatus", setScriptStatus },
    { "getScriptWaitReason", getScriptWaitReason },
    { "getScriptStack", getScriptStack },
    { "setScriptStack", setScriptStack },
    { "getScriptBlock", getScriptBlock },
    { "getScriptSize", getScriptSize },
    { "saveToMemory", saveToMemory },
    { "loadFromMemory", loadFromMemory },
    { "restoreFontCache", restoreFontCache },
    { "setEventHandler", setEventHandler },
    { nullptr, nullptr },
};

// Keeps only a reference, so the engine must outlive this object.
CLuaEngineApi::CLuaEngineApi(CQuorvel& engine_)
    : engine(engine_)
{
}

CLuaEngineApi::~CLuaEngineApi()
{
    setLive2dLogHandler(nullptr);
}

// Both lists carry this object's address, so it must stay alive and in place as long as scripts on
// that state can call the methods. luabind::open has to prepare the state before any class is
// registered through luabind.
void CLuaEngineApi::install(CLua& lua)
{
    lua.registerMethods(scriptMethods, this);
    lua.registerMethods(deviceMethods, this);
    luabind::open(lua.getState());
    registerLive2dClass(lua.getState());
}

// With debugging off no level passes. Otherwise debugLevel is the highest level let through: at 1,
// levels 0 and 1 pass and 2 does not.
bool CLuaEngineApi::acceptsLogLevel(int level)
{
    return engine.debugMode != 0 && level <= engine.debugLevel;
}

// Counts the callers' positions only; the current one is kept in caret, so the depth is 0 outside
// any call.
size_t CLuaEngineApi::logDepth()
{
    return engine.callStack.size();
}

void CLuaEngineApi::debugOutput(const std::string& line)
{
    engine.debugOutput(line);
}

// index must be an absolute stack position, like the 2 the methods pass: values are pushed before
// index is used again, and a negative one would then point elsewhere. The block is reset first, so
// a false result leaves it as newly made. The stack ends at its old height.
bool CLuaEngineApi::tableToScriptBlock(lua_State* L, int index, CScriptBlock& block)
{
    block = CScriptBlock();
    if (lua_type(L, index) == LUA_TSTRING) {
        block.name = std::string(lua_tostring(L, index));
    } else if (lua_type(L, index) == LUA_TTABLE) {
        // The name is read without metamethods, and a missing or non-string entry at 1 leaves it
        // empty. The loop below passes over key 1, since only string keys become parameters.
        lua_rawgeti(L, index, 1);
        if (lua_type(L, -1) == LUA_TSTRING)
            block.name = std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            // The key's type is tested before lua_tostring, which would turn a number key into a
            // string in place and confuse lua_next.
            if (lua_type(L, -2) == LUA_TSTRING) {
                std::string key = lua_tostring(L, -2);
                if (lua_type(L, -1) == LUA_TSTRING) {
                    size_t size = 0;
                    // Taken with its length, so a zero byte inside the value survives. Values
                    // other than strings and numbers are left out of the block.
                    const char* text = lua_tolstring(L, -1, &size);
                    block.params.set(key, std::string_view(text, size));
                } else if (lua_type(L, -1) == LUA_TNUMBER) {
                    // Numbers pass through single precision and are rounded down, as scripts have
                    // always seen them: integers above 2^24 change on the way.
                    float single = static_cast<float>(lua_tonumber(L, -1));
                    // floor goes before toInt, which by itself drops the fraction toward zero:
                    // -1.5 becomes "-2", where toInt alone would give -1.
                    block.params.set(key, std::to_string(CLuaApiCall::toInt(std::floor(single))));
                }
            }
            lua_pop(L, 1);
        }
    } else {
        return false;
    }
    // With debugging on, a block carries where the Lua code that made it stands, for the log: a Lua
    // file and the caller's line in it, or the script file and line of the caller in a [lua] block.
    // The line is negative like that of every block Lua makes, which keeps it away from the tag filter.
    block.line = -1;
    lua_Debug ar;
    // Level 0 is the C function Lua called, level 1 the function that called it. currentline is -1
    // where no line is known, which the last test keeps out.
    if (engine.debugMode != 0 && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.source
        && ar.currentline > 0) {
        std::string file;
        int line = 0;
        if (ar.source[0] == '@') {
            block.file = std::string(ar.source + 1);
            block.line = -ar.currentline;
        } else if (engine.lua->scriptPlace(ar.source, ar.currentline, file, line) && line > 0) {
            block.file = file;
            block.line = -line;
        }
    }
    return true;
}

// Differs in shape from what tableToScriptBlock reads: the name goes under command instead of at
// 1, and the parameters into a table of their own, so passing the result to tag does not give the
// same block. One table is left on the stack.
void CLuaEngineApi::scriptBlockToTable(lua_State* L, const CScriptBlock& block)
{
    lua_createtable(L, 0, 3);
    const std::string& name = block.name.str();
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "command");
    lua_pushinteger(L, block.line);
    lua_setfield(L, -2, "line");
    lua_createtable(L, 0, static_cast<int>(block.params.size()));
    for (const auto& [key, value] : block.params) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "parameter");
}

// Runs a Lua file, the loose copy first and the packed one second. An error in the packed copy
// goes to the log and is not raised in the calling script, which runs on.
int CLuaEngineApi::include(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("include", 0);
    const std::string name = call.string(2);

    // The loose file first; a failure there is not reported, the packed copy gets its turn.
    CFile loose;
    loose.setCharset(call.engine.charset);
    if (!loose.open(name.c_str())) {
        // This open only asks whether the file is there; luaL_loadfile opens it again by its
        // native path.
        loose.close();
        const std::string path = CFile::toNativeName(name, call.engine.charset);
        if (luaL_loadfile(L, path.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0)
            return 0;
        // A failed load or a failed run leaves one error value. It is dropped so that the stack is
        // back to the arguments when the packed copy is tried.
        lua_pop(L, 1);
    }

    std::string data;
    if (!readPackFile(name, data))
        return call.fail("includeで対象のファイルが見つかりません", 0);
    // The second half runs the chunk only if it compiled, and either failure leaves one error
    // value for the lines below to log and pop.
    if (luaL_loadbuffer(L, data.data(), data.size(), name.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        // An error value without text of its own is written as Lua would show it.
        std::string error = lua_type(L, -1) == LUA_TSTRING ? call.string(-1) : std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
        lua_pop(L, 1);
        call.lua.writeLog(L, 1, error, false);
    }
    return 0;
}

// With debugging off the call ends before the argument is looked at, so even a bad one is not
// logged. A string is written at level 0; a table's missing entries count as level 0, an empty
// line and raw off.
int CLuaEngineApi::debug(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (call.engine.debugMode == 0)
        return 0;
    if (call.isString(2)) {
        call.lua.writeLog(L, 0, call.string(2), false);
        return 0;
    }
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("debug", 0);
    int level = 0;
    std::string data;
    bool raw = false;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        const int type = lua_type(L, -1);
        if (call.keyIs("level") && type == LUA_TNUMBER) {
            level = call.integer(-1);
        } else if (call.keyIs("data") && type == LUA_TSTRING) {
            data = call.string(-1);
        } else if (call.keyIs("raw") && type == LUA_TBOOLEAN) {
            raw = lua_toboolean(L, -1) != 0;
        } else {
            // One unknown key or wrong type refuses the whole call before anything is written.
            // Value and key both go, since the walk ends here.
            lua_pop(L, 2);
            return call.bad("debug", 0);
        }
        // Only the value is popped, because lua_next needs the key to find the next entry. The
        // table loops of the other methods rely on the same rule.
        lua_pop(L, 1);
    }
    call.lua.writeLog(L, level, data, raw);
    return 0;
}

// Finds a block number in the current script and stores it with the file's name. index is tried
// first, then line, then label; a line search that fails goes on to the label, and the failure is
// logged only when none of them gives a target.
int CLuaEngineApi::debugSkip(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("debugSkip", 0);
    // -1 means not given, so a script that passes -1 is treated as if it had left the entry out.
    int index = -1;
    int line = -1;
    std::string label;
    bool hasLabel = false;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (call.keyIs("index") && call.isNumber(-1))
            index = call.integer(-1);
        else if (call.keyIs("line") && call.isNumber(-1))
            line = call.integer(-1);
        else if (call.keyIs("label") && call.isString(-1)) {
            label = call.string(-1);
            hasLabel = true;
        }
        lua_pop(L, 1);
    }
    CQuorvel& engine = call.engine;
    // index is taken as given and counts blocks from 0, like the i found below.
    if (index != -1) {
        engine.debugSkipTarget = index;
        engine.debugSkipFile = engine.caret.file;
        return 0;
    }
    if (line != -1) {
        if (const CScriptBlockList* file = engine.wholeScript(engine.caret.file)) {
            int i = 0;
            for (const CScriptBlock& block : *file) {
                if (block.line == line) {
                    engine.debugSkipTarget = i;
                    engine.debugSkipFile = engine.caret.file;
                    return 0;
                }
                ++i;
            }
        }
    }
    if (hasLabel) {
        if (const std::unordered_map<std::string, int>* fileLabels = engine.wholeLabels(engine.caret.file)) {
            auto found = fileLabels->find(label);
            if (found != fileLabels->end()) {
                engine.debugSkipTarget = found->second;
                engine.debugSkipFile = engine.caret.file;
                return 0;
            }
        }
    }
    return call.fail("debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください", 0);
}

int CLuaEngineApi::setHttpResponse(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("setHttpResponse", 0);
    call.lua.message = call.string(2);
    return 0;
}

int CLuaEngineApi::getFrameNumber(lua_State* L)
{
    CLuaApiCall call(L, 0);
    // Only the low 31 bits go out, so the number is not negative: after 2147483647 it starts again
    // at 0.
    lua_pushinteger(L, static_cast<lua_Integer>(call.engine.frame & 0x7FFFFFFFu));
    return 1;
}

int CLuaEngineApi::now(lua_State* L)
{
    CLuaApiCall call(L, 0);
    // Masked like the frame number, so the value wraps to 0 every 2^31 milliseconds, a little
    // under 25 days, and can then be smaller than an earlier one.
    lua_pushinteger(L, static_cast<lua_Integer>(currentClock().milliseconds() & 0x7FFFFFFFu));
    return 1;
}

int CLuaEngineApi::random(lua_State* L)
{
    CLuaApiCall call(L, 0);
    lua_pushinteger(L, call.engine.nextRandom());
    return 1;
}

// to is required and must be one of the four names in encodingByName. Entries with a value that is
// not a string are passed over, so a number under to counts as missing.
int CLuaEngineApi::convertEncoding(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("convertEncoding", 1);
    std::string from, to, source;
    bool hasTo = false;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (call.isString(-1)) {
            if (call.keyIs("from"))
                from = call.string(-1);
            else if (call.keyIs("to")) {
                to = call.string(-1);
                hasTo = true;
            } else if (call.keyIs("source"))
                source = call.string(-1);
        }
        lua_pop(L, 1);
    }
    TextEncoding target;
    if (!hasTo || !encodingByName(to, target))
        return call.bad("convertEncoding", 1);
    TextEncoding origin;
    // A missing or unknown from is no error: the origin is then detected from the bytes of source.
    if (!encodingByName(from, origin))
        origin = detectTextEncoding(source.data(), source.size());
    std::string result;
    // Text already in the target encoding is passed on byte for byte. The call below needs its
    // namespace, because the static method of the same name hides the function.
    if (origin == target)
        result = source;
    else
        quorvel::convertEncoding(origin, target, source.data(), source.size(), result);
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

int CLuaEngineApi::file(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("file", 1);
    std::string data;
    if (!readPackFile(call.string(2), data))
        return call.fail(NOT_FOUND_FILE, 1);
    // The bytes go to Lua unconverted and with their length, so binary files with zero bytes
    // arrive whole.
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int CLuaEngineApi::isFileExists(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("isFileExists", 1);
    CQuorvelPackFile probe;
    // The probe opens through the pack file system, as file() does, so both look in the same
    // places.
    lua_pushboolean(L, !probe.open(call.string(2).c_str()));
    return 1;
}

// Takes the alias at 1 and the folder at 2. With a folder the alias is set, without one it is
// removed, and without an alias nothing happens.
int CLuaEngineApi::setMagicPath(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("setMagicPath", 0);
    std::string alias, folder;
    bool hasAlias = false;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        // isNumber and isString test the actual type, not what Lua could convert, so a key "1" is
        // not position 1 and a number is not accepted as a folder.
        if (call.isNumber(-2) && call.isString(-1)) {
            const double key = lua_tonumber(L, -2);
            if (key == 1) {
                alias = call.string(-1);
                hasAlias = true;
            } else if (key == 2) {
                folder = call.string(-1);
            }
        }
        lua_pop(L, 1);
    }
    if (!hasAlias)
        return 0;
    if (!folder.empty()) {
        CQuorvelPackFile::setMagicPath(alias, folder);
    } else {
        // This branch changes magicPaths directly, so it has to hold packMutex itself.
        std::lock_guard lock(packMutex);
        magicPaths.erase(alias);
    }
    return 0;
}

// Hands the block to executeTag during the call, where enqueueTag only stores it for later.
int CLuaEngineApi::tag(lua_State* L)
{
    CLuaApiCall call(L, 1);
    CScriptBlock block;
    if (!call.api.tableToScriptBlock(L, 2, block))
        return call.bad("tag", 0);
    // A refused tag ends the call with no result, which to the Lua caller looks the same as one
    // that was carried out.
    if (call.engine.refuseInternalNames(block, block))
        return 0;
    call.engine.executeTag(std::move(block), false);
    return 0;
}

int CLuaEngineApi::enqueueTag(lua_State* L)
{
    CLuaApiCall call(L, 1);
    CScriptBlock block;
    if (!call.api.tableToScriptBlock(L, 2, block))
        return call.bad("tag", 0);
    if (call.engine.refuseInternalNames(block, block))
        return 0;
    // Added behind the blocks already waiting in the current caret's queue, so the order of the
    // calls is kept.
    call.engine.caret.queue.push_back(std::move(block));
    return 0;
}

int CLuaEngineApi::var(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("var", 1);
    // The expression goes in as a C string and so ends at its first zero byte; the value comes
    // back with its full length.
    const std::string value = call.engine.variables->evaluate(call.string(2).c_str());
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

// The tag filter is a table, while the event and log filters are functions. All three methods test
// the type before replaceFilter, so a bad argument leaves the filter in use alone.
int CLuaEngineApi::setTagFilter(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("setTagFilter", 0);
    call.lua.replaceFilter(CLua::FILTER_TAG, L, 2);
    return 0;
}

int CLuaEngineApi::setEventFilter(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TFUNCTION)
        return call.bad("setEventFilter", 0);
    call.lua.replaceFilter(CLua::FILTER_EVENT, L, 2);
    return 0;
}

int CLuaEngineApi::setLogFilter(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TFUNCTION)
        return call.bad("setLogFilter", 0);
    call.lua.replaceFilter(CLua::FILTER_LOG, L, 2);
    return 0;
}

int CLuaEngineApi::getScriptStatus(lua_State* L)
{
    CLuaApiCall call(L, 0);
    lua_pushinteger(L, call.engine.caret.status);
    return 1;
}

int CLuaEngineApi::setScriptStatus(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isNumber(2))
        return call.bad("setScriptStatus", 0);
    // Directly: no hooks, no autosave. The status loop stops the frame at a value it does not know.
    call.engine.caret.previousStatus = call.engine.caret.status;
    // The old status has to be saved before this line; the other way round, previousStatus would
    // just repeat the new value.
    call.engine.caret.status = call.integer(2);
    return 0;
}

// Answers a table with one entry for each of these waits that is set, several if they overlap, and
// an empty table when none is. time is the stored deadline, not the time left.
int CLuaEngineApi::getScriptWaitReason(lua_State* L)
{
    CLuaApiCall call(L, 0);
    const CQuorvel::CCaret& caret = call.engine.caret;
    lua_newtable(L);
    if (caret.waitTime) {
        lua_pushnumber(L, caret.deadline);
        lua_setfield(L, -2, "time");
    }
    if (caret.waitText) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "textTween");
    }
    if (caret.waitTextClear) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "textClearTween");
    }
    if (caret.waitSound) {
        lua_pushlstring(L, caret.waitSoundName.data(), caret.waitSoundName.size());
        lua_setfield(L, -2, "sound");
    }
    if (caret.waitVideo) {
        lua_pushlstring(L, caret.waitVideoLayer.data(), caret.waitVideoLayer.size());
        lua_setfield(L, -2, "video");
    }
    return 1;
}

// Lists the callers in callStack order and the current position last: two callers stand at 1 and 2
// and the current position at 3, hence the size of one more than callStack.
int CLuaEngineApi::getScriptStack(lua_State* L)
{
    CLuaApiCall call(L, 0);
    const CQuorvel& engine = call.engine;
    lua_createtable(L, static_cast<int>(engine.callStack.size() + 1), 0);
    int at = 1;
    for (const CQuorvel::CCaret& frame : engine.callStack) {
        pushStatusTable(L, frame, 1);
        lua_rawseti(L, -2, at++);
    }
    // The current position's queue counts from 0, unlike the callers'.
    pushStatusTable(L, engine.caret, 0);
    lua_rawseti(L, -2, at);
    return 1;
}

// Changes the current position only: file and index of the caret are overwritten, while callStack
// and the queue stay. An entry that is left out or of another type keeps its old value.
int CLuaEngineApi::setScriptStack(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("setScriptStack", 0);
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (call.keyIs("file") && call.isString(-1))
            call.engine.caret.file = call.string(-1);
        else if (call.keyIs("index") && call.isNumber(-1))
            call.engine.caret.index = call.integer(-1);
        lua_pop(L, 1);
    }
    return 0;
}

// Answers a table even on failure, then an empty one, so a script can index the result without
// testing for nil.
int CLuaEngineApi::getScriptBlock(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE) {
        // With 0 results bad logs its line without pushing nil, which leaves the empty table as
        // the one answer.
        call.bad("getScriptBlock", 0);
        lua_newtable(L);
        return 1;
    }
    std::string name;
    int index = 0;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (call.keyIs("file") && call.isString(-1))
            name = call.string(-1);
        else if (call.keyIs("index") && call.isNumber(-1))
            index = call.integer(-1);
        lua_pop(L, 1);
    }
    CScriptBlockList* blocks = scriptBlocks(call.engine, name);
    // index counts from 0, so a script of 3 blocks accepts 0 to 2. The null test comes first
    // because size() needs a list.
    if (!blocks || index < 0 || static_cast<size_t>(index) >= blocks->size()) {
        call.fail("getScriptBlockの引数が不正です。指定されたファイルまたはブロックは見つかりません", 0);
        lua_newtable(L);
        return 1;
    }
    scriptBlockToTable(L, (*blocks)[static_cast<size_t>(index)]);
    return 1;
}

// Through scriptBlocks an empty name asks for the current script, and a script not loaded yet is
// loaded. One that cannot be loaded gives nil, not 0.
int CLuaEngineApi::getScriptSize(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("getScriptSize", 1);
    CScriptBlockList* blocks = scriptBlocks(call.engine, call.string(2));
    if (!blocks)
        return call.fail("getScriptSizeの引数が不正です。指定されたファイルは見つかりません", 1);
    lua_pushinteger(L, static_cast<lua_Integer>(blocks->size()));
    return 1;
}

int CLuaEngineApi::saveToMemory(lua_State* L)
{
    CLuaApiCall call(L, 0);
    const std::string snapshot = call.engine.saveData->saveToMemory();
    // Pushed with its length, and loadFromMemory reads its argument the same way, so zero bytes
    // would survive the trip through Lua.
    lua_pushlstring(L, snapshot.data(), snapshot.size());
    return 1;
}

int CLuaEngineApi::loadFromMemory(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("inMemoryLoad", 0);
    // A cut or foreign string is refused before anything changes.
    if (call.engine.saveData->loadFromMemory(call.string(2)))
        return call.bad("inMemoryLoad", 0);
    return 0;
}

int CLuaEngineApi::restoreFontCache(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("restoreFontCache", 0);
    // A missing set leaves the cache to fill as text is drawn; damaged files are logged and skipped.
    CStage* stage = call.engine.getDisplayStage();
    // Without a display stage or one of the three parts used below, nothing is restored and no
    // line is logged.
    if (!stage || !stage->fileFactory || !stage->getRenderer() || !stage->imageLoaders)
        return 0;
    // The callback copies this pointer, so it holds no reference to the local call.
    CLua* lua = &call.lua;
    quorvel::restoreFontCache(call.string(2), *stage->fileFactory, *stage->getRenderer(), *stage->imageLoaders,
                              [lua, L](const std::string& line) { lua->logMessage(L, 1, line.c_str()); });
    return 0;
}

int CLuaEngineApi::setEventHandler(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("setEventHandler", 0);
    CQuorvel& engine = call.engine;
    // Handlers are kept as strings in the engine's own fields. onClickWait and onClickWaitIn share
    // one field: if a table gives both, the one lua_next reaches last stays, and Lua does not
    // define that order.
    const std::pair<const char*, std::string*> HOOKS[] = {
        { "onEnterFrame", &engine.hookEnterFrame },
        { "onClickWait", &engine.hookClickWaitIn },
        { "onClickWaitIn", &engine.hookClickWaitIn },
        { "onClickWaitOut", &engine.hookClickWaitOut },
        { "onSave", &engine.hookSave },
        { "onLoad", &engine.hookLoad },
        { "onInputEvent", &engine.hookInputEvent },
        { "onDebugSkipOut", &engine.hookDebugSkipOut },
    };
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        // Hooks the table does not mention keep their value, as do those given anything but a
        // string, such as a function.
        if (call.isString(-2) && call.isString(-1)) {
            for (const auto& [key, hook] : HOOKS)
                if (call.keyIs(key))
                    *hook = call.string(-1);
        }
        lua_pop(L, 1);
    }
    return 0;
}

} // namespace quorvel

// Script loading (text through the parser, or the precompiled form), jumps, calls and returns.
#include "engine/Quorvel.h"

#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "engine/AsbReader.h"
#include "engine/DeferredScriptParse.h"
#include "engine/IEngineInput.h"
#include "engine/QuorvelParser.h"
#include "engine/ISaveStore.h"
#include "lua/Lua.h"
#include "platform/BulkMemory.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace quorvel {

namespace {

// A script this long is parsed in two parts: the first FIRST_PARSE_BYTES (on to where no if or
// loop is open), and the rest after the first frame. A scenario file of a few hundred lines is
// parsed whole, as a short one costs little and a game's first frame may run far into it.
constexpr size_t DEFERRED_PARSE_MIN_BYTES = size_t(256) << 10;
constexpr size_t FIRST_PARSE_BYTES = size_t(64) << 10;

// A parse stops for its error lines once this many wait, and writes them before it goes on: a file
// whose every line is an error holds no more of them than this.
constexpr size_t PARSE_ERROR_BATCH = 256;

const char* const SCRIPT_OUT_OF_MEMORY = "メモリが足りないため、スクリプトを読み込めません。";
const char* const SCRIPT_REST_OUT_OF_MEMORY = "メモリが足りないため、スクリプトを最後まで読み込めません。";

} // namespace

bool CQuorvel::loadScript(std::string& name)
{
    if (scripts.count(name))
        return false;
    std::string withExtension = name + ".vsc";
    if (scripts.count(withExtension)) {
        name = withExtension;
        return false;
    }
    // A [lua] block may ask for its own file while the file loads; it does not load it again.
    if (loadingFiles.count(name) || loadingFiles.count(withExtension))
        return true;

    CQuorvelPackFile file;
    std::string opened = name;
    if (file.open(opened.c_str())) {
        opened = withExtension;
        if (file.open(opened.c_str()))
            return true;
    }
    loadingFiles.insert(opened);
    CScriptBlockList blocks;
    std::unordered_map<std::string, int> fileLabels;
    std::unique_ptr<CQuorvelParser> rest;
    CBulkMemory text;
    bool failed = false;
    try {
        // The text is wanted only until it is parsed: it is read into memory of its own rather than
        // the heap, whose fresh pages would each cost a fault for a moment's use.
        const size_t size = file.getSize();
        text = CBulkMemory::shortLived(size + 1);
        char* bytes = reinterpret_cast<char*>(text.data());
        const size_t length = file.read(bytes, size);
        bytes[length] = '\0'; // the parser reads up to a terminating zero
        failed = parseScript(opened, std::string_view(bytes, length), blocks, fileLabels, rest);
    } catch (const std::bad_alloc&) {
        blocks.clear();
        rest.reset();
        log(1, "%s: %s", opened.c_str(), SCRIPT_OUT_OF_MEMORY);
        scriptLoadCause = SCRIPT_OUT_OF_MEMORY;
        failed = true;
    }
    if (!failed)
        runLuaBlocks(opened, blocks);
    loadingFiles.erase(opened);
    if (failed)
        return true;

    auto stored = scripts.find(opened);
    if (stored != scripts.end()) {
        // Their parsers would go on onto the blocks replaced here.
        if (deferredParse && deferredParse->getFile() == opened)
            deferredParse.reset();
        for (CDeferredScriptParse* finishing : finishingParses)
            if (finishing->getFile() == opened)
                finishing->abandon();
    }
    scripts[opened] = std::move(blocks);
    labels[opened] = std::move(fileLabels);
    name = opened;
    if (rest) {
        // One file at a time waits for the rest of its parse: the one that waited is parsed to its end.
        // This one waits before that one's error lines go out, as they may run a log filter that loads
        // or reads files: whatever it loads waits in turn, and nothing it reads is cut short.
        std::unique_ptr<CDeferredScriptParse> waiting = std::move(deferredParse);
        deferredParse
            = std::make_unique<CDeferredScriptParse>(opened, std::move(text), std::move(rest), callStack.size());
        if (waiting)
            finishWaitingParse(*waiting);
    }
    return false;
}

void CQuorvel::finishWaitingParse(CDeferredScriptParse& waiting)
{
    // Its lines go out a batch at a time; a filter that reads the file meanwhile parses it to its end
    // there and then (finishParseOf).
    finishingParses.push_back(&waiting);
    struct CFinished {
        std::vector<CDeferredScriptParse*>& list;
        ~CFinished() { list.pop_back(); }
    } finished { finishingParses };
    size_t left = static_cast<size_t>(-1);
    while (!parseRest(waiting, left))
        writeParseErrors();
    writeParseErrors();
}

void CQuorvel::finishDeferredParse() { parseDeferredPart(static_cast<size_t>(-1)); }

void CQuorvel::parseDeferredPart(size_t bytes)
{
    if (!deferredParse)
        return;
    // A batch of error lines at a time. The file is handed back before they go out: a log filter that
    // reads it parses on from there, and one that loads another long file finishes it and puts that
    // one in its place, where this parse stops.
    const CDeferredScriptParse* const parsing = deferredParse.get();
    const std::string file = parsing->getFile();
    size_t left = bytes;
    do {
        std::unique_ptr<CDeferredScriptParse> deferred = std::move(deferredParse);
        if (!parseRest(*deferred, left))
            deferredParse = std::move(deferred);
        writeParseErrors();
    } while (left > 0 && deferredParse.get() == parsing && deferredParse->getFile() == file);
}

bool CQuorvel::parseRest(CDeferredScriptParse& deferred, size_t& bytes)
{
    const std::string& file = deferred.getFile();
    std::vector<std::string> errors;
    CScriptBlockList& blocks = scripts[file];
    std::unordered_map<std::string, int>& fileLabels = labels[file];
    const size_t parsed = blocks.size();
    bool done = false;
    try {
        done = deferred.parseMore(bytes, blocks, fileLabels, errors);
    } catch (const std::bad_alloc&) {
        // The file ends where the part before ended, with no if or loop open: the blocks of the
        // part cut short may wait for jumps it never filled.
        // Nothing is allocated here: there is no memory.
        // The parse has let its text and its waiting lines go.
        blocks.truncate(parsed);
        std::erase_if(fileLabels, [parsed](const auto& label) { return label.second >= static_cast<int>(parsed); });
        errors.clear();
        parseErrorLines.push_back({ callStack.size(), file + ": " + localFormat(SCRIPT_REST_OUT_OF_MEMORY) });
        return true;
    }
    queueParseErrors(deferred.getCallDepth(), file, errors);
    return done;
}

void CQuorvel::queueParseErrors(size_t callDepth, const std::string& file, const std::vector<std::string>& errors)
{
    for (const std::string& message : errors)
        parseErrorLines.push_back({ callDepth, file + message });
}

void CQuorvel::writeParseErrors()
{
    // Under the log filter the lines wait: written when it returns, each is offered to it.
    if (writingParseErrors || inLogFilter)
        return;
    struct CWriting {
        bool& flag;
        explicit CWriting(bool& flag_)
            : flag(flag_)
        {
            flag = true;
        }
        ~CWriting() { flag = false; }
        CWriting(const CWriting&) = delete;
        CWriting& operator=(const CWriting&) = delete;
    } writing(writingParseErrors);
    // A line's filter may parse more of a file: its lines join the queue behind the ones waiting.
    while (!parseErrorLines.empty()) {
        const CParseErrorLine line = std::move(parseErrorLines.front());
        parseErrorLines.pop_front();
        logAtDepth(line.callDepth, 1, "%s", line.text.c_str());
    }
}

void CQuorvel::finishParseOf(const std::string& file)
{
    if (deferredParse && deferredParse->getFile() == file) {
        finishDeferredParse();
        return;
    }
    // A file that waited, parsed to its end while its lines go out to a log filter that reads it: its
    // lines wait behind those, for the filter to return.
    for (CDeferredScriptParse* finishing : finishingParses) {
        if (finishing->getFile() == file) {
            size_t left = static_cast<size_t>(-1);
            while (!parseRest(*finishing, left)) {
            }
            return;
        }
    }
}

bool CQuorvel::finishParseBeyond(const std::string& file, int index)
{
    const bool waits = (deferredParse && deferredParse->getFile() == file)
        || std::any_of(finishingParses.begin(), finishingParses.end(),
                       [&file](const CDeferredScriptParse* finishing) {
                           return finishing->getFile() == file && !finishing->isParsed();
                       });
    if (!waits)
        return false;
    auto blocks = scripts.find(file);
    if (blocks != scripts.end() && index >= 0 && static_cast<size_t>(index) < blocks->second.size())
        return false;
    finishParseOf(file);
    return true;
}

// Each looks the file up after the parse: the parse's log lines may run a log filter, and so script.
CScriptBlockList* CQuorvel::wholeScript(const std::string& file)
{
    finishParseOf(file);
    auto found = scripts.find(file);
    return found == scripts.end() ? nullptr : &found->second;
}

const std::unordered_map<std::string, int>* CQuorvel::wholeLabels(const std::string& file)
{
    finishParseOf(file);
    auto found = labels.find(file);
    return found == labels.end() ? nullptr : &found->second;
}

const CScriptBlock* CQuorvel::blockAt(const std::string& file, int index)
{
    finishParseBeyond(file, index);
    auto found = scripts.find(file);
    if (found == scripts.end() || index < 0 || static_cast<size_t>(index) >= found->second.size())
        return nullptr;
    return &found->second[static_cast<size_t>(index)];
}

bool CQuorvel::parseScript(const std::string& name, std::string_view data, CScriptBlockList& blocks,
                           std::unordered_map<std::string, int>& fileLabels, std::unique_ptr<CQuorvelParser>& rest)
{
    if (CAsbReader::isPrecompiled(data.data(), data.size())) {
        size_t truncatedAt = 0;
        if (CAsbReader::read(data.data(), data.size(), blocks, fileLabels, truncatedAt)) {
            log(1, "%s: コンパイル済みスクリプトが途中で切れています。(%zu バイト目のレコード)", name.c_str(),
                truncatedAt);
            return true;
        }
        return false;
    }

    auto parser = std::make_unique<CQuorvelParser>();
    // A zero follows the text: the parser reads up to it.
    parser->setSource(data.data());
    // The first frame of a long script needs the story's start, not the thousands of lines after
    // it: these are parsed once that frame is out. Only where they cannot hold a [lua] block, whose
    // code runs as its file loads.
    const bool inOnePart = data.size() < DEFERRED_PARSE_MIN_BYTES || parseLongScriptsWhole;
    parser->pauseAtErrors(PARSE_ERROR_BATCH);
    bool whole = parseLoading(name, *parser, inOnePart ? data.size() : FIRST_PARSE_BYTES);
    if (!whole && parser->restMayHoldLua())
        whole = parseLoading(name, *parser, data.size());
    blocks.swap(parser->blocks);
    fileLabels = std::move(parser->labels);
    if (!whole)
        rest = std::move(parser);
    return false;
}

bool CQuorvel::parseLoading(const std::string& name, CQuorvelParser& parser, size_t bytes)
{
    const char* const start = parser.position();
    for (;;) {
        const size_t parsed = static_cast<size_t>(parser.position() - start);
        const bool whole = parser.parseSome(bytes - std::min(bytes, parsed));
        const bool paused = parser.pausedAtErrors();
        queueParseErrors(callStack.size(), name, parser.errors);
        parser.errors.clear();
        writeParseErrors();
        if (whole || !paused || static_cast<size_t>(parser.position() - start) >= bytes)
            return whole;
    }
}

void CQuorvel::runLuaBlocks(const std::string& name, CScriptBlockList& blocks)
{
    // Interned, so each of the file's blocks is told apart by an address instead of its text.
    static const CInternedText luaName = "lua";
    bool shown = false;
    for (CScriptBlock& block : blocks) {
        if (block.name != luaName)
            continue;
        // The block stands on the line of [/lua]; its code begins right after [lua].
        COwedLuaChunk chunk { name, block.params.get("script"), 0, block.line };
        chunk.firstLine = block.line - static_cast<int>(std::count(chunk.code.begin(), chunk.code.end(), '\n'));
        block.params.set("script", "");
        if (luaBlocksDeferred) {
            luaBlocksOwed.push_back(std::move(chunk));
            continue;
        }
        // The file's code may hold the window thread (a [jump] or a [call] waits for it).
        if (!std::exchange(shown, true))
            showScreenBeforeHold();
        runLuaChunk(chunk);
    }
}

void CQuorvel::runLuaChunk(const COwedLuaChunk& chunk)
{
    if (lua->doScriptChunk(chunk.code, chunk.file, chunk.firstLine) && !lua->wasCutShort())
        log(1, "%s(%d): [Lua] %s", chunk.file.c_str(), chunk.line, lua->message.c_str());
}

void CQuorvel::runOwedLuaBlocks()
{
    // Taken out first: the code may load other files.
    const std::vector<COwedLuaChunk> chunks = std::move(luaBlocksOwed);
    luaBlocksOwed.clear();
    for (const COwedLuaChunk& chunk : chunks)
        runLuaChunk(chunk);
}

bool CQuorvel::jump(std::string file, const std::string& label)
{
    if (file.empty())
        file = caret.file;
    if (loadScript(file))
        return true;
    int index = 0;
    if (!label.empty()) {
        // A later label of the same name wins: the whole file is looked at.
        const std::unordered_map<std::string, int>* fileLabels = wholeLabels(file);
        if (!fileLabels)
            return true;
        auto found = fileLabels->find(label);
        if (found == fileLabels->end())
            return true;
        index = found->second;
    }
    // A fresh caret: a jump ends any wait and drops blocks still queued at the old position.
    caret = CCaret(file, index);
    hideGlyph();
    return false;
}

bool CQuorvel::call(const std::string& file, const std::string& label)
{
    // The caller goes on the stack once the jump is made: a save made while the new file's [lua]
    // blocks run (the exit save, the display gone) holds the caller's position, not a frame too many.
    CCaret caller = caret;
    if (jump(file, label))
        return true;
    callStack.push_back(std::move(caller));
    if (inRclick)
        ++rclickDepth;
    variables->scopes.push_back(std::make_unique<CQuorvelVariables>());
    return false;
}

bool CQuorvel::callDepthReached(const CScriptBlock& block)
{
    if (callStack.size() < CALL_DEPTH_LIMIT)
        return false;
    error(1, &block, "呼び出しの入れ子が深すぎます（%d 段まで）。", static_cast<int>(CALL_DEPTH_LIMIT));
    return true;
}

void CQuorvel::enterHandlerFrame()
{
    callStack.push_back(caret);
    caret = CCaret();
    hideGlyph();
    if (inRclick)
        ++rclickDepth;
    variables->scopes.push_back(std::make_unique<CQuorvelVariables>());
}

void CQuorvel::returnToInterruptedTag()
{
    // A finite sync tween the script waits for ends here, as it would have: what its end does (a
    // layer it deletes) is in the save, and the load goes on after the tag from the screen it leads
    // to rather than playing a tween that no longer holds the script.
    if (syncTweenToken != 0 && caret.isWaitingForAnEvent()) {
        const auto* tween = dynamic_cast<const TTween<float>*>(findTween(syncTweenId));
        if (tween && !tween->finished && tween->repeatCount != -1 && tween->yoyoCount != -1)
            finishTween(syncTweenId);
    }
    auto file = scripts.find(caret.file);
    if (file == scripts.end() || caret.index < 1 || static_cast<size_t>(caret.index) > file->second.size())
        return;
    // The block before the position is the tag that holds the script only when the status is the one
    // that tag leaves: a tag run from Lua or [tag] leaves the position after the calling block.
    const std::string_view tag = file->second[static_cast<size_t>(caret.index) - 1].name.str();
    bool interrupted = false;
    switch (caret.status) {
    case STATUS_DIALOG:
        interrupted = tag == "dialog";
        break;
    case STATUS_HTTP:
        interrupted = tag == "httpget" || tag == "httppost";
        break;
    case STATUS_VIDEO:
        // Nothing of a full-window movie is saved: the load plays it again rather than skip it.
        interrupted = tag == "video";
        break;
    case STATUS_WAIT:
    case STATUS_CLICK_WAIT: // [wait input=1] with a time or a condition
        interrupted = (tag == "wait" && caret.hasWaitCondition()) || (tag == "ime" && textEntryOpen);
        break;
    case STATUS_RUN:
        interrupted = (tag == "unison" && exchangeUnfinished)
            || (!luaHeldTag.name.empty() && tag == luaHeldTag.name
                && file->second[static_cast<size_t>(caret.index) - 1].line == luaHeldTag.line);
        break;
    default:
        break;
    }
    if (!interrupted)
        return;
    --caret.index;
    caret.status = caret.previousStatus = STATUS_RUN;
    caret.clearWait();
}

CQuorvel::CLuaHeldTag CQuorvel::holdTagForLua(const CScriptBlock& block)
{
    CLuaHeldTag before = std::move(luaHeldTag);
    luaHeldTag = { std::string(block.name.str()), block.line };
    return before;
}

void CQuorvel::releaseTagAfterLua(const CLuaHeldTag& before, const CScriptBlock& block, bool luaFailed)
{
    // A tag run from the Lua stopped with it is not the one the load must run again: this one is.
    if (luaFailed && lua->wasCutShort())
        luaHeldTag = { std::string(block.name.str()), block.line };
    else
        luaHeldTag = before;
}

bool CQuorvel::returnFromCall()
{
    if (callStack.empty())
        return true;
    caret = std::move(callStack.back());
    callStack.pop_back();
    // The copy kept while the caret waited on the stack is stale now that it moves on again.
    caret.block = CScriptBlock();
    input->setLongPressEnabled(autoModeAllowed && caret.status == STATUS_CLICK_WAIT);
    if (inRclick) {
        if (rclickDepth > 0) {
            --rclickDepth;
        } else {
            inRclick = false;
            saveData->save("", false, false);
        }
    }
    if (!variables->scopes.empty())
        variables->scopes.pop_back();
    return false;
}

} // namespace quorvel

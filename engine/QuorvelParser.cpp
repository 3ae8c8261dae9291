#include "engine/QuorvelParser.h"

#include "core/Charset.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/PackFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace quorvel {

namespace {

// The parser's messages, held in UTF-8; message() gives the Shift_JIS form to Shift_JIS scripts.
const char* const ELSEIF_WITHOUT_IF = "elseif に対応する if が見つかりません。";
const char* const ELSEIF_AFTER_ELSE = "else の次に elseif がきています。";
const char* const ELSE_WITHOUT_IF = "else に対応する if が見つかりません。";
const char* const ELSE_AFTER_ELSE = "else の次に else がきています。";
const char* const ENDIF_WITHOUT_IF = "/if に対応する if が見つかりません。";
const char* const ENDLOOP_WITHOUT_LOOP = "/loop に対応する loop が見つかりません。";
// An if or loop still open when the file ends.
const char* const IF_NOT_CLOSED = "if に対応する /if が見つかりません。";
const char* const LOOP_NOT_CLOSED = "loop に対応する /loop が見つかりません。";
// A quoted value or block comment still open when the file ends, written between its two markers.
const char* const MARKER_NOT_CLOSED = " に対応する ";
const char* const MARKER_NOT_CLOSED_END = " が見つかりません。";
const char* const LINE_TAG_WITHOUT_TAG_INI =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
const char* const LINE_TAG_NOT_CONFIGURED = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの"
                                            "設定が見つからないか、不足しているため、無視されます。";
const char* const SCPSUPPORT_BAD_MODE = "&scpsupport modeパラメータが不正です。";
const char* const UNKNOWN_DIRECTIVE_BEFORE = "未知のプリプロセッサ ";
const char* const UNKNOWN_DIRECTIVE_AFTER = " が見つかりました。無視されます。";
// A directive's "key= word=value": the blanks after "=" leave nothing empty, the word is the value.
// Written between the key, the value taken and the key again.
const char* const VALUE_AFTER_BLANKS_BEFORE = " の値は \"";
const char* const VALUE_AFTER_BLANKS_MIDDLE = "\" になります。空の値は ";
const char* const VALUE_AFTER_BLANKS_END = "=\"\" と書いてください。";
// A name that begins with the internal mark, written in the script: only the parser makes those.
const char* const INTERNAL_TAG_NAME = "内部用のタグ名はスクリプトに書けません。無視されます。";
const char* const INTERNAL_PARAM_NAME = "内部用のパラメータ名はスクリプトに書けません。無視されます。";
// A file past the parser's limits: the rest of it is not read.
const char* const TOO_MANY_ENTRIES = "スクリプトから作られるブロックが多すぎるため、ここで解析を中止します。";
const char* const TOO_MUCH_INSERTED = "自動挿入されるテキストが多すぎるため、ここで解析を中止します。";

const std::string LUA_END = "[/lua]";
// Made once: most blocks are text and click waits.
const CInternedText PRINT_NAME = "print";
const CInternedText CLICK_WAIT_NAME = "@";
// The first byte of the names of the parser's own jump blocks and their target parameter.
const char INTERNAL_MARK = '\x0B';

bool isInternalName(std::string_view name)
{
    return !name.empty() && name[0] == INTERNAL_MARK;
}

bool hasInternalKey(const CParamMap& params)
{
    if (params.empty())
        return false;
    for (const auto& entry : params) {
        if (isInternalName(entry.first))
            return true;
        // Keys stand in byte order: past one that begins above the mark, none begins with it.
        if (!entry.first.empty()
            && static_cast<unsigned char>(entry.first[0]) > static_cast<unsigned char>(INTERNAL_MARK))
            return false;
    }
    return false;
}

// Tag names are a few bytes: compared in place, as a call to memcmp would cost more.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The entry of a table of recently met names that a name takes: a hash of its length and end bytes.
template <typename Recent>
auto& recentSlot(Recent& recent, std::string_view name)
{
    const std::size_t hash = name.empty() ? 0
        : name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 + static_cast<unsigned char>(name.back());
    return recent[hash % recent.size()];
}

// if, elseif, else, /if, loop and /loop: compiled into jumps, never blocks of their own name alone.
bool isFlowName(std::string_view name)
{
    return name == "if" || name == "elseif" || name == "else" || name == "/if" || name == "loop" || name == "/loop";
}

} // namespace

const std::string CQuorvelParser::GOTO_NAME = std::string("\x0B") + "goto";
const std::string CQuorvelParser::INDEX_KEY = std::string("\x0B") + "index";

CQuorvelParser::CQuorvelParser()
{
    setupTables();
    CPackFile file;
    loadTagIni(file);
}

CQuorvelParser::CQuorvelParser(const char* tagIniText)
{
    setupTables();
    loadTagIni(tagIniText);
}

CQuorvelParser::~CQuorvelParser() = default;

void CQuorvelParser::setupTables()
{
    commandChars = { '@' };
    linePrefixes = { '*' };
    tagBrackets = { { '[', ']' } };
    lineComments = { "//", ";" };
    blockComments = { { "/*", "*/" } };
    bareLineTags = true;
    escapeChar = '\\';
    charset = currentCharset;
}

void CQuorvelParser::loadTagIni(const char* text)
{
    if (!text) {
        tagIni.reset();
        return;
    }
    tagIni = std::make_shared<CIni>();
    tagIni->parse(text);
}

void CQuorvelParser::loadTagIni(CFile& file)
{
    if (file.open("tag.ini")) {
        tagIni.reset();
        return;
    }
    // The whole file and a terminating NUL; a short read keeps what arrived.
    std::string text(file.getSize(), '\0');
    text.resize(file.read(text.data(), text.size()));
    file.close();
    loadTagIni(text.c_str());
}

void CQuorvelParser::parse()
{
    if (inserting)
        CScriptParser::parse();
    else
        parseSome(static_cast<std::size_t>(sourceEnd - current));
}

bool CQuorvelParser::parseSome(std::size_t bytes)
{
    buildClasses();
    pauseWanted = pausedAtErrors();
    const auto left = static_cast<std::size_t>(sourceEnd - current);
    parseUntil(bytes < left ? current + bytes : sourceEnd);
    if (!stopped && !atEnd())
        return false;
    closeOpenFlow();
    return true;
}

bool CQuorvelParser::restMayHoldLua() const
{
    const auto mayName = [this](std::string_view text) {
        if (text.find("lua") != std::string_view::npos)
            return true;
        for (std::size_t i = text.find(escapeChar); i != std::string_view::npos; i = text.find(escapeChar, i + 1)) {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next == 'l' || next == 'u' || next == 'a')
                return true;
        }
        return false;
    };
    if (mayName(std::string_view(current, static_cast<std::size_t>(sourceEnd - current))) || mayName(blankLineText)
        || mayName(lineHeadText) || mayName(lineEndText))
        return true;
    for (const auto& [lastChar, text] : lineEndCommands)
        if (mayName(text))
            return true;
    return false;
}

void CQuorvelParser::parseText()
{
    textStart = current;
    CScriptParser::parseText();
}

std::string CQuorvelParser::message(const char* utf8) const
{
    return charset == CHARSET_SHIFT_JIS ? utf8ToSjis(utf8) : std::string(utf8);
}

void CQuorvelParser::addError(int errorLine, const std::string& text)
{
    std::string entry = "(";
    entry += std::to_string(errorLine);
    entry += "): ";
    entry += text;
    errors.push_back(std::move(entry));
    ++errorEntries;
    if (pausedAtErrors())
        pauseWanted = true;
}

inline bool CQuorvelParser::roomFor(std::size_t entries)
{
    if (stopped)
        return false;
    if (blocks.size() + errorEntries + entries <= MAX_ENTRIES)
        return true;
    stopParsing(TOO_MANY_ENTRIES);
    return false;
}

void CQuorvelParser::stopParsing(const char* utf8Message)
{
    addError(line, message(utf8Message));
    stopped = true;
}

void CQuorvelParser::appendBlock(const CInternedText& name, CParamMap&& params, int blockLine)
{
    blocks.emplace_back(name, std::move(params), blockLine);
}

const CInternedText& CQuorvelParser::internedName(std::string_view name)
{
    auto& recent = recentSlot(recentTagNames, name);
    if (recent && sameName(recent->first, name))
        return recent->second;
    // A script names a few dozen tags thousands of times: the shared table and its lock are asked
    // once for each name.
    std::string key(name);
    auto found = tagNames.find(key);
    if (found == tagNames.end())
        found = tagNames.emplace(key, CInternedText(name)).first;
    recent = &*found;
    return found->second;
}

void CQuorvelParser::appendJump(int target)
{
    if (target < 0)
        appendBlock(GOTO_NAME, CParamMap(), 0); // its target is filled in when the construct closes
    else
        appendBlock(GOTO_NAME, CParamMap(INDEX_KEY, std::to_string(target)), 0);
}

void CQuorvelParser::setIndex(int blockIndex, int target)
{
    blocks[static_cast<std::size_t>(blockIndex)].params.set(INDEX_KEY, std::to_string(target));
}

void CQuorvelParser::onCommandChar(char c)
{
    if (!roomFor(1))
        return;
    if (c == '@')
        appendBlock(CLICK_WAIT_NAME, CParamMap(), line); // no temporary name to count and release
    else
        appendBlock(CInternedText(std::string_view(&c, 1)), CParamMap(), line);
}

void CQuorvelParser::onText(std::string_view text)
{
    std::size_t spaces = text.find_first_not_of(' ');
    if (spaces == std::string_view::npos)
        spaces = text.size();
    std::size_t removed = spaces;
    if (spaces > 0) {
        // "   \ x" keeps the escaped space: only the spaces before the backslash go.
        const char* p = textStart;
        std::size_t sourceSpaces = 0;
        while (p < sourceEnd && *p == ' ') {
            ++p;
            ++sourceSpaces;
        }
        if (sourceEnd - p >= 2 && p[0] == escapeChar && p[1] == ' ' && sourceSpaces < removed)
            removed = sourceSpaces;
        if (removed == text.size())
            return; // nothing but spaces
    }
    if (!roomFor(1))
        return;
    appendBlock(PRINT_NAME, CParamMap("data", text.substr(removed)), line);
}

void CQuorvelParser::onLineHead()
{
    if (!lineHeadText.empty())
        parseInserted(lineHeadText);
}

void CQuorvelParser::onLineEnd(std::string_view lastChar)
{
    auto entry = lineEndCommands.find(lastChar);
    if (entry == lineEndCommands.end())
        entry = lineEndCommands.find(std::string_view());
    if (entry != lineEndCommands.end())
        parseInserted(entry->second);
    if (!lineEndText.empty())
        parseInserted(lineEndText);
}

void CQuorvelParser::onBlankLine()
{
    if (!blankLineText.empty())
        parseInserted(blankLineText);
}

void CQuorvelParser::onUnclosed(const std::string& open, const std::string& close, int openLine)
{
    if (!roomFor(1))
        return;
    addError(openLine, open + message(MARKER_NOT_CLOSED) + close + message(MARKER_NOT_CLOSED_END));
}

void CQuorvelParser::onValueAfterBlanks(std::string_view name, std::string_view key, std::string_view value)
{
    // A directive runs as the file is parsed and is never traced: the author would not see what it
    // took. A tag's values show in its trace line.
    if (name.empty() || name[0] != '&' || key.empty() || !roomFor(1))
        return;
    // The error list is UTF-8 unless the script is Shift_JIS, so EUC-JP text is converted.
    auto shown = [&](std::string_view text) {
        return charset == CHARSET_EUC_JP ? convertCharset(text, CHARSET_EUC_JP, CHARSET_UTF_8) : std::string(text);
    };
    addError(line, shown(name) + " " + shown(key) + message(VALUE_AFTER_BLANKS_BEFORE) + shown(value) +
                       message(VALUE_AFTER_BLANKS_MIDDLE) + shown(key) + message(VALUE_AFTER_BLANKS_END));
}

void CQuorvelParser::parseInserted(std::string text)
{
    if (inserting || stopped)
        return; // an inserted text triggers no further insertions
    if (text.size() > MAX_INSERTED_BYTES - insertedBytes) {
        stopParsing(TOO_MUCH_INSERTED);
        return;
    }
    insertedBytes += text.size();
    const char* savedBegin = sourceBegin;
    const char* savedCurrent = current;
    const char* savedEnd = sourceEnd;
    const char* savedTextStart = textStart;
    int savedAtLineStart = atLineStart;
    sourceBegin = text.c_str();
    current = sourceBegin;
    sourceEnd = sourceBegin + std::strlen(sourceBegin);
    atLineStart = 1;
    inserting = true;
    // The line counter runs on: blocks made here carry the line of the insertion point.
    parse();
    sourceBegin = savedBegin;
    current = savedCurrent;
    sourceEnd = savedEnd;
    textStart = savedTextStart;
    atLineStart = savedAtLineStart;
    inserting = false;
}

void CQuorvelParser::onLineTag(char prefix, std::string& name, std::vector<std::string>& fields)
{
    if (prefix == '*') {
        // A label names the next block; a later label of the same name wins.
        labels[name] = static_cast<int>(blocks.size());
        return;
    }
    // The lexer has consumed the line feed already; the tag and its messages belong to its own line.
    lineTagDelta = line - lineTagLine;
    line = lineTagLine;
    struct CRestoreLine {
        CQuorvelParser& parser;
        ~CRestoreLine()
        {
            parser.line += parser.lineTagDelta;
            parser.lineTagDelta = 0;
        }
    } restore { *this };

    if (!roomFor(1))
        return;
    if (!fields.empty() && !tagIni) {
        addError(line, message(LINE_TAG_WITHOUT_TAG_INI));
        return;
    }
    std::vector<std::string> keys(fields.size());
    std::vector<CParamMap::value_type> pairs;
    pairs.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        keys[i] = tagIni->getValue(name.c_str(), std::to_string(i).c_str());
        if (keys[i].empty()) {
            addError(line, message(LINE_TAG_NOT_CONFIGURED));
            return;
        }
        pairs.emplace_back(keys[i], fields[i]);
    }
    CParamMap params;
    params.assign(pairs);
    auto bracket = tagBrackets.begin();
    onTag(bracket->first, bracket->second, name, params);
}

void CQuorvelParser::onTag(char, char, std::string_view name, CParamMap& params)
{
    // At most an error entry for a forged name and two blocks (an elseif's jump and itself).
    if (!roomFor(3))
        return;
    // Tested here first: nearly every tag is free of them, and passes without a call.
    if ((isInternalName(name) || (!params.empty() && hasInternalKey(params))) && refuseInternalNames(name, params))
        return;
    // A name met before is an ordinary tag's, as no directive, flow tag or [lua] is interned: most
    // tags of a script end here.
    const auto* recent = recentSlot(recentTagNames, name);
    if (recent && sameName(recent->first, name)) {
        appendBlock(recent->second, std::move(params), line);
        return;
    }
    if (!name.empty() && name[0] == '&') {
        onDirective(name, params);
    } else if (isFlowName(name)) {
        compileFlow(name, params);
    } else if (name == "lua") {
        captureLua(name, params);
    } else {
        appendBlock(internedName(name), std::move(params), line);
    }
}

bool CQuorvelParser::refuseInternalNames(std::string_view name, CParamMap& params)
{
    // A jump block or a block index written in the script would move the caret anywhere in the file,
    // past the flow the parser compiled; the tag goes, or only the forged parameters go.
    if (isInternalName(name)) {
        addError(line, message(INTERNAL_TAG_NAME));
        return true;
    }
    if (!hasInternalKey(params))
        return false;
    std::vector<std::string> forged;
    for (const auto& entry : params) {
        if (isInternalName(entry.first))
            forged.emplace_back(entry.first);
    }
    for (const std::string& key : forged)
        params.erase(key);
    addError(line, message(INTERNAL_PARAM_NAME));
    return false;
}

void CQuorvelParser::compileFlow(std::string_view name, CParamMap& params)
{
    int count = static_cast<int>(blocks.size());
    if (name == "if") {
        ifStack.push_back(count);
        ifEndJumps.emplace_back();
        ifLines.push_back(line);
        appendBlock(CInternedText(name), std::move(params), line);
    } else if (name == "elseif") {
        if (ifStack.empty()) {
            addError(line, message(ELSEIF_WITHOUT_IF));
        } else if (ifStack.back() < 0) {
            addError(line, message(ELSEIF_AFTER_ELSE));
        } else {
            // The branch before ends with a jump past /if; a false condition above lands on this elseif.
            ifEndJumps.back().push_back(count);
            appendJump(-1);
            setIndex(ifStack.back(), count + 1);
            ifStack.back() = count + 1;
            appendBlock(CInternedText(name), std::move(params), line);
        }
    } else if (name == "else") {
        if (ifStack.empty()) {
            addError(line, message(ELSE_WITHOUT_IF));
        } else if (ifStack.back() < 0) {
            addError(line, message(ELSE_AFTER_ELSE));
        } else {
            ifEndJumps.back().push_back(count);
            appendJump(-1);
            setIndex(ifStack.back(), count + 1);
            ifStack.back() = -1; // the else branch has no condition to skip
        }
    } else if (name == "/if") {
        if (ifStack.empty()) {
            addError(line, message(ENDIF_WITHOUT_IF));
        } else {
            if (ifStack.back() >= 0)
                setIndex(ifStack.back(), count);
            for (int jump : ifEndJumps.back())
                setIndex(jump, count);
            ifStack.pop_back();
            ifEndJumps.pop_back();
            ifLines.pop_back();
        }
    } else if (name == "loop") {
        loopStack.push_back(count);
        loopLines.push_back(line);
        appendBlock(CInternedText(name), std::move(params), line);
    } else if (name == "/loop") {
        if (loopStack.empty()) {
            addError(line, message(ENDLOOP_WITHOUT_LOOP));
        } else {
            appendJump(loopStack.back());
            setIndex(loopStack.back(), count + 1);
            loopStack.pop_back();
            loopLines.pop_back();
        }
    }
}

void CQuorvelParser::closeOpenFlow()
{
    int count = static_cast<int>(blocks.size());
    for (std::size_t i = 0; i < ifStack.size(); ++i) {
        if (ifStack[i] >= 0)
            setIndex(ifStack[i], count);
        for (int jump : ifEndJumps[i])
            setIndex(jump, count);
        addError(ifLines[i], message(IF_NOT_CLOSED));
    }
    for (std::size_t i = 0; i < loopStack.size(); ++i) {
        setIndex(loopStack[i], count);
        addError(loopLines[i], message(LOOP_NOT_CLOSED));
    }
    ifStack.clear();
    ifEndJumps.clear();
    ifLines.clear();
    loopStack.clear();
    loopLines.clear();
}

void CQuorvelParser::captureLua(std::string_view name, CParamMap& params)
{
    // The body is kept byte for byte: brackets, "@", comments and escapes belong to the Lua code.
    // Its block has the line of [/lua], counted from where the lexer really is.
    line += lineTagDelta;
    lineTagDelta = 0;
    const char* body = current;
    while (!atEnd() && !startsWith(LUA_END))
        consumeChar();
    if (atEnd()) {
        params.erase("script");
    } else {
        params.set("script", std::string_view(body, static_cast<std::size_t>(current - body)));
        current += LUA_END.size();
        atLineStart = 0;
    }
    appendBlock(CInternedText(name), std::move(params), line);
}

void CQuorvelParser::onDirective(std::string_view name, CParamMap& params)
{
    if (name == "&linetag") {
        bool allow = parseSigned32(params.get("allow").c_str(), 10) != 0;
        std::string prefix = params.get("prefix");
        if (allow && !prefix.empty()) {
            linePrefixes.insert(prefix[0]); // labels stay
            bareLineTags = false;
        } else {
            linePrefixes = { '*' };
            bareLineTags = allow;
        }
    } else if (name == "&scpsupport") {
        if (params.empty()) {
            lineEndCommands.clear();
            return;
        }
        std::string mode = params.get("mode");
        if (mode == "init") {
            lineEndCommands.clear();
        } else if (mode == "add" || mode == "addsp") {
            std::string command = params.get("command");
            std::string& entry = lineEndCommands[params.get("char")];
            if (!command.empty() && command[0] == '@') {
                entry += '@';
            } else {
                entry += '[';
                entry += command;
                entry += ']';
            }
        } else {
            addError(line, message(SCPSUPPORT_BAD_MODE));
        }
    } else if (name == "&autoinsert") {
        std::string target = params.get("target");
        if (target == "blankline")
            blankLineText = params.get("command");
        else if (target == "linehead")
            lineHeadText = params.get("command");
        else if (target == "lineend")
            lineEndText = params.get("command");
    } else {
        // The error list is UTF-8 unless the script is Shift_JIS, so an EUC-JP name is converted too.
        std::string shown
            = charset == CHARSET_EUC_JP ? convertCharset(name, CHARSET_EUC_JP, CHARSET_UTF_8) : std::string(name);
        addError(line, message(UNKNOWN_DIRECTIVE_BEFORE) + shown + message(UNKNOWN_DIRECTIVE_AFTER));
    }
}

} // namespace quorvel

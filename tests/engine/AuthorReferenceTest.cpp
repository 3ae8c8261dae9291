// The author's references, docs/tags.md and docs/lua.md, held to what the engine really binds, and their
// runnable examples run in the headless runner.
//
// How the references are read:
// - docs/tags.md: every "### " heading that begins with a backtick names tags: it holds only backticked
//   names separated by ", " (`font`, `/font`). The heading "### Handler events: `seton*` and `delon*`" is
//   followed by a table whose rows begin with a backticked suffix; each row names seton<suffix> and
//   delon<suffix>. Tags whose names begin with a control character are internal and not documented.
// - docs/lua.md: every "### " heading that begins with "`e:" is the entry of the engine method named
//   after "e:" (### `e:tag(tag)`), and no other heading begins so. Under "## Hooks", every "### "
//   heading that begins with a backtick is a hook name, the key e:setEventHandler takes.
// - In both, in docs/howto.md and in the README (its first game), a block fenced "```vsc runnable" is a
//   whole main.vsc: it runs in a game folder of the demo's pictures, sounds and movie and the rule picture
//   the how-to's rule.py draws, with the system.ini given in a block "```ini" right under the line
//   "<!-- example: system.ini -->" before it (the README's first game), else one of an 800x600 game, at
//   the log level of that system.ini, else the one its outcome names ("at log level 2"), else 1, for 600
//   frames and on until the game comes to rest, and once more at level 3 for the trace when the outcome
//   names trace lines. A block "```vsc" right under a line "<!-- example: NAME -->" is one more file
//   of the next runnable example's game (a right-click routine). A runnable block right under the line
//   "<!-- example: in the first game -->" is a piece of the README's first game: it runs as that game's
//   main.vsc up to its [flip], followed by the block in place of the game's pages, with its system.ini.
//   The paragraph right under the block begins "Outcome: " and holds clauses separated by "; " (a full
//   stop may end it): "a click at X,Y" (and " on WHAT"), "a drag from X,Y to X,Y" (and " on WHAT"),
//   "a press of key CODE" (and " (NAME)"), "the pointer moves to X,Y" (and words after it) and "a press
//   of the close button" are the player's, in their order, each a second after the one before it, or " after N ms" when the clause ends so;
//   "`NAME` reads `VALUE`" and "`NAME` is not set" hold for the variables at the end; "the screen at X,Y
//   shows `PICTURE`" (that picture's pixel at X,Y) and "the screen at X,Y is `RRGGBB`" for the last frame;
//   "the log has `TEXT`" and "the trace has `TEXT`" for a line holding TEXT; "the run stops after N
//   frames" for a run of that length, whose last frame the screen clauses see. Every line of the log must
//   hold the text of a "the log has" clause. A line quoted with its place ("main.vsc(13): [exit]") must
//   have run from that line. Each paragraph after it that begins "Or: " is one
//   more run of the example, with clauses of the same kinds: another branch of a choice, a link, a key.
// - Each run of an example is also held to its record, docs/tags.runs for docs/tags.md: the hash of
//   every tenth frame, the calls on the sounds, the log lines, the files it wrote, the pictures it holds
//   and the layer tree at the end, and the variables it changes; the record file keeps the rule picture's
//   hash, and an example's record its system.ini. Some examples are also run broken, by the changes of
//   EXAMPLE_BREAKS that their records do not see, and must then fail their outcome.
#include "engine/Quorvel.h"
#include "engine/QuorvelKeyConfig.h"
#include "engine/SaveFileFormat.h"
#include "lua/Lua.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/PngWriter.h"
#include "tests/support/TempFolder.h"

extern "C" {
#include "lua.h"
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

const std::string TAGS_REFERENCE = "tags.md";
const std::string LUA_REFERENCE = "lua.md";
const std::string HOWTO = "howto.md";
// The README's first game, run as the examples are, with its record beside theirs.
const std::string README = "../README.md";

// A reference's lines; empty when it cannot be read.
std::vector<std::string> referenceLines(const std::string& name)
{
    std::ifstream in(std::filesystem::path(QUORVEL_DOCS) / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool isReferenceFence(const std::string& line)
{
    return line.rfind("```", 0) == 0;
}

// A name as a reference gives it, with its line (counted from 1) for the messages, and the anchor its
// entry is linked by.
struct CReferenceName {
    std::string name;
    size_t line;
    std::string anchor;
};

// The id of the first `<a id="..."></a>` in a line; empty when it has none.
std::string anchorIn(const std::string& line)
{
    const std::string OPEN = "<a id=\"";
    const size_t open = line.find(OPEN);
    if (open == std::string::npos)
        return "";
    const size_t start = open + OPEN.size();
    const size_t close = line.find("\"></a>", start);
    return close == std::string::npos ? "" : line.substr(start, close - start);
}

// The anchor of the heading at lines[at]: the line just before it is that anchor alone.
std::string anchorBefore(const std::vector<std::string>& lines, size_t at)
{
    if (at == 0)
        return "";
    const std::string id = anchorIn(lines[at - 1]);
    return lines[at - 1] == "<a id=\"" + id + "\"></a>" ? id : "";
}

// The backticked names of a heading's text, which must hold nothing else than names separated by ", ";
// false when it does not.
bool backtickedNames(const std::string& text, std::vector<std::string>& names)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t close = text.find('`', at + 1);
        if (text[at] != '`' || close == std::string::npos || close == at + 1)
            return false;
        names.push_back(text.substr(at + 1, close - at - 1));
        at = close + 1;
        if (at < text.size()) {
            if (text.compare(at, 2, ", ") != 0)
                return false;
            at += 2;
        }
    }
    return !names.empty();
}

// Every tag name docs/tags.md documents; its format faults go to faults.
std::vector<CReferenceName> documentedTags(const std::vector<std::string>& lines, std::vector<std::string>& faults)
{
    const std::string HANDLER_EVENTS = "### Handler events: `seton*` and `delon*`";
    std::vector<CReferenceName> found;
    bool inCode = false;
    bool inHandlerEvents = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (isReferenceFence(line))
            inCode = !inCode;
        if (inCode)
            continue;
        if (line.rfind("#", 0) == 0)
            inHandlerEvents = line == HANDLER_EVENTS;
        if (inHandlerEvents && line.rfind("|", 0) == 0) {
            const size_t start = line.find_first_not_of(" ", 1);
            if (start == std::string::npos || line[start] != '`')
                continue; // the table's head and its rule
            const size_t close = line.find('`', start + 1);
            const std::string suffix = line.substr(start + 1, close == std::string::npos ? 0 : close - start - 1);
            if (suffix.empty()) {
                faults.push_back("line " + std::to_string(i + 1) + ": a handler event row without a suffix");
                continue;
            }
            found.push_back({ "seton" + suffix, i + 1, anchorIn(line) });
            found.push_back({ "delon" + suffix, i + 1, anchorIn(line) });
            continue;
        }
        if (line.rfind("### `", 0) != 0)
            continue;
        std::vector<std::string> names;
        if (!backtickedNames(line.substr(4), names))
            faults.push_back("line " + std::to_string(i + 1) + ": a tag heading holds only backticked names: " + line);
        for (const std::string& name : names)
            found.push_back({ name, i + 1, anchorBefore(lines, i) });
    }
    return found;
}

// The engine methods docs/lua.md documents: the name after "### `e:".
std::vector<CReferenceName> documentedMethods(const std::vector<std::string>& lines)
{
    const std::string ENTRY = "### `e:";
    std::vector<CReferenceName> found;
    bool inCode = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isReferenceFence(lines[i]))
            inCode = !inCode;
        if (inCode || lines[i].rfind(ENTRY, 0) != 0)
            continue;
        const std::string rest = lines[i].substr(ENTRY.size());
        size_t end = 0;
        while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_'))
            ++end;
        found.push_back({ rest.substr(0, end), i + 1, anchorBefore(lines, i) });
    }
    return found;
}

// The hook names docs/lua.md documents under "## Hooks".
std::vector<CReferenceName> documentedHooks(const std::vector<std::string>& lines)
{
    std::vector<CReferenceName> found;
    bool inCode = false;
    bool inHooks = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (isReferenceFence(line))
            inCode = !inCode;
        if (inCode)
            continue;
        if (line.rfind("## ", 0) == 0)
            inHooks = line == "## Hooks";
        if (!inHooks || line.rfind("### `", 0) != 0)
            continue;
        const size_t close = line.find('`', 5);
        found.push_back({ line.substr(5, close == std::string::npos ? 0 : close - 5), i + 1, anchorBefore(lines, i) });
    }
    return found;
}

std::string listedReferenceNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "\n  " + name;
    return text;
}

// The names of one side missing on the other, both ways, as a test failure.
void expectSameNames(const std::set<std::string>& bound, const std::vector<CReferenceName>& documented,
                     const std::string& reference, const char* what)
{
    std::set<std::string> documentedNames;
    std::vector<std::string> unbound;
    for (const CReferenceName& entry : documented) {
        documentedNames.insert(entry.name);
        if (!bound.count(entry.name))
            unbound.push_back(entry.name + " (docs/" + reference + ":" + std::to_string(entry.line) + ")");
    }
    std::vector<std::string> undocumented;
    for (const std::string& name : bound)
        if (!documentedNames.count(name))
            undocumented.push_back(name);
    EXPECT_TRUE(undocumented.empty()) << what << " without an entry in docs/" << reference << ":" << listedReferenceNames(undocumented);
    EXPECT_TRUE(unbound.empty()) << "entries of docs/" << reference << " that name no " << what << ":" << listedReferenceNames(unbound);
}

} // namespace

TEST(AuthorReference, EveryBoundTagHasAnEntryAndEveryEntryABoundTag)
{
    const std::vector<std::string> lines = referenceLines(TAGS_REFERENCE);
    ASSERT_FALSE(lines.empty()) << "docs/" << TAGS_REFERENCE << " cannot be read";
    std::vector<std::string> faults;
    const std::vector<CReferenceName> documented = documentedTags(lines, faults);
    EXPECT_TRUE(faults.empty()) << "docs/" << TAGS_REFERENCE << ":" << listedReferenceNames(faults);

    CEngineFixture game;
    game.boot(true);
    std::set<std::string> bound;
    for (const auto& [name, handler] : game.engine->tags) {
        const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
        if (first >= 0x20 && first != 0x7F)
            bound.insert(name);
    }
    ASSERT_FALSE(bound.empty());
    expectSameNames(bound, documented, TAGS_REFERENCE, "bound tags");
}

TEST(AuthorReference, EveryEngineMethodHasAnEntryAndEveryEntryAMethod)
{
    const std::vector<std::string> lines = referenceLines(LUA_REFERENCE);
    ASSERT_FALSE(lines.empty()) << "docs/" << LUA_REFERENCE << " cannot be read";

    // The methods as Lua finds them: the table behind the engine object's __index.
    CEngineFixture game;
    game.boot(true);
    lua_State* L = game.engine->lua->getState();
    const int top = lua_gettop(L);
    game.engine->lua->pushEngine(L);
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__index");
    ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
    std::set<std::string> registered;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION)
            registered.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    ASSERT_FALSE(registered.empty());
    expectSameNames(registered, documentedMethods(lines), LUA_REFERENCE, "engine methods");
}

// Each documented hook name, given to e:setEventHandler, sets one of the engine's hooks, and every hook
// the engine keeps is reached by a documented name.
TEST(AuthorReference, EveryDocumentedHookNameSetsAHookAndEveryHookHasOne)
{
    const std::vector<std::string> lines = referenceLines(LUA_REFERENCE);
    ASSERT_FALSE(lines.empty()) << "docs/" << LUA_REFERENCE << " cannot be read";
    const std::vector<CReferenceName> hooks = documentedHooks(lines);
    ASSERT_FALSE(hooks.empty()) << "docs/" << LUA_REFERENCE << " has no hook under \"## Hooks\"";

    CEngineFixture game;
    game.boot(true);
    CQuorvel& engine = *game.engine;
    const std::map<std::string*, const char*> fields = {
        { &engine.hookEnterFrame, "hookEnterFrame" },   { &engine.hookClickWaitIn, "hookClickWaitIn" },
        { &engine.hookClickWaitOut, "hookClickWaitOut" }, { &engine.hookSave, "hookSave" },
        { &engine.hookLoad, "hookLoad" },               { &engine.hookInputEvent, "hookInputEvent" },
        { &engine.hookDebugSkipOut, "hookDebugSkipOut" },
    };
    CLua& lua = *engine.lua;
    ASSERT_FALSE(lua.doString("function referenceSetHook(e, p) e:setEventHandler{ [p.name] = p.value } end"))
        << lua.message;
    std::set<std::string*> reached;
    for (const CReferenceName& hook : hooks) {
        SCOPED_TRACE("docs/" + LUA_REFERENCE + ":" + std::to_string(hook.line) + " " + hook.name);
        ASSERT_FALSE(lua.callFunction("referenceSetHook", { { "name", hook.name }, { "value", "probe" } })) << lua.message;
        std::vector<std::string*> set;
        for (const auto& [field, fieldName] : fields)
            if (*field == "probe")
                set.push_back(field);
        EXPECT_EQ(set.size(), 1u) << "the name sets no hook, or several";
        for (std::string* field : set) {
            reached.insert(field);
            field->clear();
        }
    }
    for (const auto& [field, fieldName] : fields)
        EXPECT_TRUE(reached.count(field)) << fieldName << " is reached by no hook name of docs/" << LUA_REFERENCE;
}

// How the references are linked:
// - Every "## " and "### " heading has its anchor on the line just before it, alone: <a id="ID"></a>. A row
//   of the handler events table carries the anchor of its seton and delon tags. Links within tags.md and
//   lua.md use these anchors only; links into the README use the ids a GitHub-style renderer gives its
//   headings.
// - "## Contents" links every heading that is not an entry of a tag, a method or a hook, in order; the
//   index ("## Index of tags", "## Index of methods and hooks") links every tag, method (`e:NAME`) and hook
//   name once, to its entry, in alphabetical order.
// - "## Index of log lines" is a table, a row a line: the line in backticks, its gloss, and links to the
//   entries that quote it, the rows in the order of their bytes. Every backticked text holding kana or
//   kanji in an entry is a log line (or a text the engine puts into a variable) and has its row.

namespace {

// The text under one heading, up to the next one.
struct CReferenceSection {
    std::string heading; // "### `lyc`"; empty for the text before the first heading
    std::string anchor;
    size_t line = 0;
    std::vector<std::string> lines; // outside code blocks, trimmed
    std::string text;               // those lines joined by spaces, as Markdown joins a paragraph
};

struct CReferenceLink {
    std::string target;
    size_t line;
};

// One reference read once: its sections, anchors and links.
struct CReferenceWalk {
    std::vector<CReferenceSection> sections;
    std::set<std::string> anchors;
    std::vector<CReferenceLink> links;
    std::vector<std::string> faults;

    const CReferenceSection* section(const std::string& heading) const
    {
        for (const CReferenceSection& candidate : sections)
            if (candidate.heading == heading)
                return &candidate;
        return nullptr;
    }
};

std::string trimmed(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

CReferenceWalk walkReference(const std::vector<std::string>& lines)
{
    CReferenceWalk walk;
    walk.sections.emplace_back();
    bool inCode = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (isReferenceFence(line))
            inCode = !inCode;
        if (inCode || isReferenceFence(line))
            continue;
        const std::string where = "line " + std::to_string(i + 1);
        if (line.rfind("#", 0) == 0) {
            CReferenceSection section;
            section.heading = line;
            section.line = i + 1;
            section.anchor = anchorBefore(lines, i);
            if (section.anchor.empty() && line.rfind("# ", 0) != 0)
                walk.faults.push_back(where + ": no anchor on the line before " + line);
            walk.sections.push_back(section);
            continue;
        }
        for (size_t at = line.find("<a id=\""); at != std::string::npos; at = line.find("<a id=\"", at + 1)) {
            const std::string id = anchorIn(line.substr(at));
            if (id.empty() || !walk.anchors.insert(id).second)
                walk.faults.push_back(where + ": an empty or repeated anchor \"" + id + "\"");
        }
        for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 1)) {
            const size_t close = line.find(')', at);
            walk.links.push_back({ line.substr(at + 2, close == std::string::npos ? 0 : close - at - 2), i + 1 });
        }
        CReferenceSection& section = walk.sections.back();
        section.lines.push_back(trimmed(line));
        section.text += (section.text.empty() ? "" : " ") + section.lines.back();
    }
    return walk;
}

// The backticked texts of a section's text.
std::vector<std::string> backtickedTexts(const std::string& text)
{
    std::vector<std::string> texts;
    for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos)
            break;
        texts.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return texts;
}

// The backticked texts of a section that may be log lines. An example's outcome line quotes values too
// (`t.part` reads `本語`): of it, only what the log or the trace has counts.
std::vector<std::string> quotedLogTexts(const CReferenceSection& section)
{
    std::vector<std::string> texts;
    std::string prose;
    for (const std::string& line : section.lines) {
        if (line.rfind("Outcome:", 0) != 0) {
            prose += line + " ";
            continue;
        }
        for (const char* clause : { "the log has `", "the trace has `" })
            for (size_t at = line.find(clause); at != std::string::npos; at = line.find(clause, at + 1)) {
                const size_t open = at + std::char_traits<char>::length(clause);
                const size_t close = line.find('`', open);
                if (close != std::string::npos)
                    texts.push_back(line.substr(open, close - open));
            }
    }
    for (std::string& text : backtickedTexts(prose))
        texts.push_back(std::move(text));
    return texts;
}

// Whether a UTF-8 text holds a kana or a kanji: the engine's messages are Japanese, the other
// backticked texts of the references (prohibited characters, brackets) hold at most punctuation.
bool holdsKanaOrKanji(const std::string& text)
{
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xF0) != 0xE0)
            continue;
        const unsigned codePoint = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        if ((codePoint >= 0x3041 && codePoint <= 0x30FA) || (codePoint >= 0x4E00 && codePoint <= 0x9FFF))
            return true;
    }
    return false;
}

// The links "[`NAME`](#ID)" of a text, as NAME and ID.
std::vector<std::pair<std::string, std::string>> namedLinks(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> links;
    for (size_t open = text.find("[`"); open != std::string::npos; open = text.find("[`", open + 1)) {
        const size_t middle = text.find("`](#", open + 2);
        const size_t close = middle == std::string::npos ? middle : text.find(')', middle);
        if (close == std::string::npos)
            break;
        links.emplace_back(text.substr(open + 2, middle - open - 2), text.substr(middle + 4, close - middle - 4));
    }
    return links;
}

// The ids of the links "(#ID)" of a text.
std::vector<std::string> localLinks(const std::string& text)
{
    std::vector<std::string> ids;
    for (size_t open = text.find("](#"); open != std::string::npos; open = text.find("](#", open + 1)) {
        const size_t close = text.find(')', open);
        if (close != std::string::npos)
            ids.push_back(text.substr(open + 3, close - open - 3));
    }
    return ids;
}

// The ids a GitHub-style renderer gives a document's headings: lower case, spaces to hyphens, other ASCII
// punctuation dropped, a repeated id numbered.
std::set<std::string> headingIds(const std::vector<std::string>& lines)
{
    std::set<std::string> ids;
    std::map<std::string, int> seen;
    bool inCode = false;
    for (const std::string& line : lines) {
        if (isReferenceFence(line))
            inCode = !inCode;
        if (inCode || line.rfind("#", 0) != 0)
            continue;
        std::string id;
        for (const char c : line.substr(line.find_first_not_of('#'))) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_')
                id += static_cast<char>(std::tolower(byte));
            else if (c == ' ')
                id += '-';
        }
        if (!id.empty() && id[0] == '-')
            id.erase(0, 1);
        const int count = seen[id]++;
        ids.insert(count == 0 ? id : id + "-" + std::to_string(count));
    }
    return ids;
}

// The order of the index: case ignored, and a closing tag's slash and a method's "e:" left out.
std::string indexKey(const std::string& name)
{
    std::string key = name.rfind("e:", 0) == 0 ? name.substr(2) : name.rfind('/', 0) == 0 ? name.substr(1) : name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key + " " + name;
}

struct CReferenceUnderTest {
    std::string name;
    std::string indexHeading;
    std::vector<CReferenceName> entries; // the tags, or the methods (as e:NAME) and hooks
};

std::vector<CReferenceUnderTest> referencesUnderTest()
{
    std::vector<std::string> faults;
    CReferenceUnderTest tags{ TAGS_REFERENCE, "## Index of tags", documentedTags(referenceLines(TAGS_REFERENCE), faults) };
    CReferenceUnderTest lua{ LUA_REFERENCE, "## Index of methods and hooks", {} };
    const std::vector<std::string> luaLines = referenceLines(LUA_REFERENCE);
    for (CReferenceName method : documentedMethods(luaLines)) {
        method.name = "e:" + method.name;
        lua.entries.push_back(method);
    }
    for (const CReferenceName& hook : documentedHooks(luaLines))
        lua.entries.push_back(hook);
    return { tags, lua };
}

} // namespace

// Each heading has an anchor; the contents reach every heading that is not an entry, the index every
// tag, method and hook, once, in order, at the anchor of its entry.
TEST(AuthorReference, TheContentsAndTheIndexReachEveryHeadingAndEntry)
{
    for (const CReferenceUnderTest& reference : referencesUnderTest()) {
        SCOPED_TRACE("docs/" + reference.name);
        const std::vector<std::string> lines = referenceLines(reference.name);
        ASSERT_FALSE(lines.empty()) << "it cannot be read";
        const CReferenceWalk walk = walkReference(lines);
        EXPECT_TRUE(walk.faults.empty()) << listedReferenceNames(walk.faults);

        std::map<std::string, std::string> entryAnchors;
        std::set<std::string> entryAnchorSet;
        for (const CReferenceName& entry : reference.entries) {
            EXPECT_FALSE(entry.anchor.empty()) << "line " << entry.line << ": " << entry.name << " has no anchor";
            entryAnchors[entry.name] = entry.anchor;
            entryAnchorSet.insert(entry.anchor);
        }

        const CReferenceSection* index = walk.section(reference.indexHeading);
        ASSERT_NE(index, nullptr) << "no \"" << reference.indexHeading << "\"";
        std::vector<std::string> indexFaults;
        std::set<std::string> indexed;
        std::string previousKey;
        for (const auto& [name, anchor] : namedLinks(index->text)) {
            if (!indexed.insert(name).second)
                indexFaults.push_back(name + " is listed twice");
            const auto entry = entryAnchors.find(name);
            if (entry == entryAnchors.end())
                indexFaults.push_back(name + " has no entry");
            else if (entry->second != anchor)
                indexFaults.push_back(name + " links #" + anchor + ", its entry is #" + entry->second);
            if (indexKey(name) < previousKey)
                indexFaults.push_back(name + " is out of alphabetical order");
            previousKey = indexKey(name);
        }
        for (const auto& [name, anchor] : entryAnchors)
            if (!indexed.count(name))
                indexFaults.push_back(name + " is missing");
        EXPECT_TRUE(indexFaults.empty()) << reference.indexHeading << ":" << listedReferenceNames(indexFaults);

        const CReferenceSection* contents = walk.section("## Contents");
        ASSERT_NE(contents, nullptr) << "no \"## Contents\"";
        std::vector<std::string> expected;
        for (const CReferenceSection& section : walk.sections)
            if (!section.anchor.empty() && section.anchor != contents->anchor && !entryAnchorSet.count(section.anchor))
                expected.push_back(section.anchor);
        EXPECT_EQ(localLinks(contents->text), expected) << "the contents link other headings, or in another order";
    }
}

// Every link of the references and of the how-to (its task index above all) leads somewhere: an anchor of
// tags.md, lua.md or howto.md, a heading of the README.
TEST(AuthorReference, EveryLinkOfTheReferencesResolves)
{
    const std::filesystem::path docs(QUORVEL_DOCS);
    std::map<std::string, CReferenceWalk> walks;
    for (const std::string& name : { TAGS_REFERENCE, LUA_REFERENCE, HOWTO }) {
        const std::vector<std::string> lines = referenceLines(name);
        ASSERT_FALSE(lines.empty()) << "docs/" << name << " cannot be read";
        walks[name] = walkReference(lines);
    }
    // Files without anchors of their own are linked by their headings' ids.
    std::map<std::filesystem::path, std::set<std::string>> headingIdsOf;
    for (const auto& [name, walk] : walks) {
        std::vector<std::string> faults;
        for (const CReferenceLink& link : walk.links) {
            const size_t hash = link.target.find('#');
            const std::string file = link.target.substr(0, hash);
            const std::string id = hash == std::string::npos ? "" : link.target.substr(hash + 1);
            const std::string where = "docs/" + name + ":" + std::to_string(link.line) + " (" + link.target + ")";
            if (file.find("://") != std::string::npos)
                continue;
            const std::filesystem::path path = std::filesystem::weakly_canonical(docs / (file.empty() ? name : file));
            if (!std::filesystem::exists(path)) {
                faults.push_back(where + ": no such file");
                continue;
            }
            if (hash == std::string::npos)
                continue;
            const auto walked = walks.find(path.filename().string());
            if (walked != walks.end() && path.parent_path() == std::filesystem::weakly_canonical(docs)) {
                if (!walked->second.anchors.count(id))
                    faults.push_back(where + ": no such anchor");
                continue;
            }
            if (!headingIdsOf.count(path)) {
                std::ifstream in(path);
                std::vector<std::string> lines;
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                headingIdsOf[path] = headingIds(lines);
            }
            if (!headingIdsOf[path].count(id))
                faults.push_back(where + ": no such heading");
        }
        EXPECT_FALSE(walk.links.empty()) << "docs/" << name << " has no link";
        EXPECT_TRUE(faults.empty()) << listedReferenceNames(faults);
    }
}

namespace {

// A text the program logs, as its source writes it, with where it stands.
struct CProgramLogText {
    std::string text; // escapes decoded; printf conversions kept
    std::string where;
};

// The string literals of a C++ source outside comments, adjacent ones joined as the compiler joins them,
// each with the code before it on its statement.
struct CSourceLiteral {
    std::string text;
    std::string before;
    size_t line;
};

std::vector<CSourceLiteral> sourceLiterals(const std::string& source)
{
    std::vector<CSourceLiteral> literals;
    std::string statement; // the code since the last ";", "{" or "}", literals left out
    size_t line = 1;
    bool joining = false; // the last thing outside blanks and comments was a literal
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n')
            ++line;
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
            --i;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            if (end == std::string::npos)
                break;
            line += static_cast<size_t>(std::count(source.begin() + i, source.begin() + end, '\n'));
            i = end + 1;
            continue;
        }
        if (c == '\'') { // a character literal, such as '"'
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\')
                    ++i;
            joining = false;
            continue;
        }
        if (c == '"') {
            std::string text;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] != '\\' || i + 1 >= source.size()) {
                    text += source[i];
                    continue;
                }
                const char escaped = source[++i];
                text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
            if (joining)
                literals.back().text += text;
            else
                literals.push_back({ text, statement, line });
            joining = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            // One blank stands for a run of them, so that words stay apart ("else log(").
            if (!statement.empty() && statement.back() != ' ')
                statement += ' ';
            continue;
        }
        joining = false;
        if (c == ';' || c == '{' || c == '}')
            statement.clear();
        else
            statement += c;
    }
    return literals;
}

// The program's folders, as the top CMakeLists.txt stacks them.
std::vector<std::string> programFolders(const std::filesystem::path& sourceRoot)
{
    std::ifstream in(sourceRoot / "CMakeLists.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::regex LAYERS("set\\(QUORVEL_LAYERS\\s+([^)]*)\\)");
    std::smatch found;
    std::vector<std::string> folders;
    if (std::regex_search(text, found, LAYERS)) {
        std::istringstream names(found[1].str());
        for (std::string name; names >> name;)
            folders.push_back(name);
    }
    return folders;
}

// The program's log lines: every literal holding Japanese text in the program's sources (the messages,
// kept as constants, handed up to the engine or written where they are logged), and the English format
// of every log call that has words of its own, in every folder: any of them may log. The box of a failed
// save is written to the log without a window, so its lines are indexed too. A text the program shows
// in a message box only (the boxes of a reload and of the start-up), a font's family name and a single
// character (the line-breaking tables) are no log lines.
std::vector<CProgramLogText> programLogTexts(const std::filesystem::path& sourceRoot)
{
    static const char* const NOT_LOGGED[] = {
        "デバッグ", "読み込み済みのスクリプトを全て破棄し",                                 // the scripts reloaded
        "デスクトップ解像度が不足", // the box of a desktop too small for the window
        // Said only by an engine made without a stage, as unit tests make it; the program always has one.
        "このタグはまだ使えません。",
        "ＭＳ ", // the families games name, mapped to installed ones
    };
    // The start-up's boxes, shown before the engine and its log exist.
    static const char* const BOXES_ONLY[] = { "shell/Main.cpp", "shell/Startup.cpp" };
    static const std::regex LOG_CALL("\\b(error|log|live2dLog)\\([^()]*$");
    static const std::regex CONVERSION("%[-+ #0-9.]*[hlzjt]*[diouxXfgcsp]");
    std::vector<CProgramLogText> texts;
    const std::vector<std::string> folders = programFolders(sourceRoot);
    EXPECT_TRUE(std::find(folders.begin(), folders.end(), "engine") != folders.end())
        << "the folders are not found in CMakeLists.txt";
    for (const std::string& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceRoot / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            const std::string relative = std::filesystem::relative(entry.path(), sourceRoot).string();
            if (std::find(std::begin(BOXES_ONLY), std::end(BOXES_ONLY), relative) != std::end(BOXES_ONLY))
                continue;
            std::ifstream in(entry.path());
            const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const CSourceLiteral& literal : sourceLiterals(source)) {
                const bool notLogged = std::any_of(std::begin(NOT_LOGGED), std::end(NOT_LOGGED),
                                                 [&](const char* box) { return literal.text.rfind(box, 0) == 0; });
                const std::string words = std::regex_replace(literal.text, CONVERSION, "");
                const bool formatWithWords = std::regex_search(literal.before, LOG_CALL) &&
                                             std::any_of(words.begin(), words.end(), [](char c) {
                                                 return std::isalpha(static_cast<unsigned char>(c));
                                             });
                const bool oneCharacter = std::count_if(literal.text.begin(), literal.text.end(), [](char c) {
                                              return (static_cast<unsigned char>(c) & 0xC0) != 0x80; // UTF-8 lead bytes
                                          }) == 1;
                if (!notLogged && !oneCharacter && (holdsKanaOrKanji(literal.text) || formatWithWords))
                    texts.push_back({ literal.text, relative + ":" + std::to_string(literal.line) });
            }
        }
    }
    return texts;
}

std::string escapedForRegex(char c)
{
    return std::strchr("\\^$.|?*+()[]{}", c) && c != '\0' ? std::string("\\") + c : std::string(1, c);
}

// A text of the program as a pattern that finds it in a row: its printf conversions stand for what the
// row puts in their place (NAME, N), and what stands before its first word (a location such as "%s(%d): ")
// and after its first line is left out, as a row gives the part of a log line to look up.
std::regex programTextPattern(const std::string& text)
{
    static const std::regex CONVERSION("%[-+ #0-9.]*[hlzjt]*[diouxXfgcsp]");
    std::string marked = std::regex_replace(text.substr(0, text.find('\n')), CONVERSION, "\x01");
    size_t first = 0;
    while (first < marked.size() && static_cast<unsigned char>(marked[first]) < 0x80 &&
           !std::isalpha(static_cast<unsigned char>(marked[first])))
        ++first;
    std::string pattern;
    for (const char c : marked.substr(first))
        pattern += c == '\x01' ? std::string(".+") : escapedForRegex(c);
    return std::regex(pattern);
}

// A row as a pattern that matches the end of the first line of a program's text: its words in capitals
// (NAME, MESSAGE) stand for whatever the program puts there, a name of its own included
// (`NAMEの引数が不正です` holds `setEyeBlinkの引数が不正です`).
std::regex rowPattern(const std::string& row)
{
    auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string pattern;
    for (size_t i = 0; i < row.size();) {
        size_t end = i;
        while (end < row.size() && std::isupper(static_cast<unsigned char>(row[end])))
            ++end;
        const bool capitalWord = end > i && (i == 0 || !isWordByte(row[i - 1])) &&
                                 (end == row.size() || !isWordByte(row[end]));
        if (capitalWord) {
            pattern += ".+";
            i = end;
        } else {
            pattern += escapedForRegex(row[i++]);
        }
    }
    return std::regex(pattern + "$");
}

} // namespace

// The README's keys table says which keys play each role: held to the roles the program gives its keys by
// default. A row's cell "what it does" is read by the phrases of KEY_TABLE_PHRASES, each naming a role;
// the keys of that role that the table can name must be the row's keys, the ones the phrase names, or
// every key of the table ("any key of this table").
TEST(AuthorReference, TheReadmeKeysTableHoldsTheProgramsKeyRoles)
{
    const std::vector<std::string> lines = referenceLines(README);
    ASSERT_FALSE(lines.empty()) << "the README cannot be read";
    const std::map<std::string, int> KEY_NAMES = {
        { "left click", 1 }, { "right click", 2 }, { "Enter", 13 },  { "Shift", 16 },     { "Ctrl", 17 },
        { "Escape", 27 },    { "Space", 32 },      { "Up", 38 },     { "Down", 40 },      { "A", 65 },
        { "wheel up", CKeyConfig::WHEEL_UP_KEY },  { "wheel down", CKeyConfig::WHEEL_DOWN_KEY },
    };
    const char* const ROW = nullptr;    // the keys of the phrase's row
    const char* const TABLE = "\x01"; // every key the table names
    struct CPhrase {
        const char* text;
        int role;
        const char* keys;
    };
    const CPhrase KEY_TABLE_PHRASES[] = {
        { "go on after a click wait", CKeyRoles::KEY_ROLE_ADVANCE, ROW },
        { "the right-click routine", CKeyRoles::KEY_ROLE_MENU, ROW },
        { "leave the backlog", CKeyRoles::KEY_ROLE_BACKLOG_LEAVE, ROW },
        { "hide the message windows", CKeyRoles::KEY_ROLE_HIDE, ROW },
        { "shows them again", CKeyRoles::KEY_ROLE_SHOW, TABLE },
        { "open the backlog", CKeyRoles::KEY_ROLE_BACKLOG, ROW },
        { "the older page", CKeyRoles::KEY_ROLE_BACKLOG_SCROLL_1, ROW },
        { "Down and wheel down the newer one", CKeyRoles::KEY_ROLE_BACKLOG_SCROLL_2, "Down, wheel down" },
        { "automatic mode (", CKeyRoles::KEY_ROLE_AUTOMODE_ON, ROW },
        { "ends it", CKeyRoles::KEY_ROLE_AUTOMODE_OFF_BY_CLICK, TABLE },
        { "skip: ", CKeyRoles::KEY_ROLE_COMMANDSKIP_ON, ROW },
        { "until a click or any key of this table", CKeyRoles::KEY_ROLE_COMMANDSKIP_OFF, TABLE },
        { "skip while it is held", CKeyRoles::KEY_ROLE_CONTROLSKIP, ROW },
    };
    std::vector<std::string> faults;
    auto keysOf = [&](const std::string& cell, const std::string& where) {
        std::set<int> keys;
        std::string rest = std::regex_replace(cell, std::regex(" and "), ", ");
        for (size_t at = 0; at <= rest.size();) {
            const size_t end = std::min(rest.find(", ", at), rest.size());
            const std::string name = trimmed(rest.substr(at, end - at));
            const auto known = KEY_NAMES.find(name);
            if (known == KEY_NAMES.end())
                faults.push_back(where + ": a key the test does not know: \"" + name + "\"");
            else
                keys.insert(known->second);
            at = end + 2;
        }
        return keys;
    };
    // The rows under "### Keys", up to the next heading.
    std::vector<std::pair<std::set<int>, std::string>> rows;
    std::set<int> tableKeys;
    bool inKeys = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("#", 0) == 0)
            inKeys = lines[i] == "### Keys";
        if (!inKeys || lines[i].rfind("| ", 0) != 0 || lines[i] == "| key | what it does |")
            continue;
        const size_t middle = lines[i].find(" | ");
        if (middle == std::string::npos)
            continue;
        const std::string where = "README.md:" + std::to_string(i + 1);
        rows.emplace_back(keysOf(lines[i].substr(2, middle - 2), where), lines[i].substr(middle + 3));
        tableKeys.insert(rows.back().first.begin(), rows.back().first.end());
    }
    ASSERT_FALSE(rows.empty()) << "the README has no table under \"### Keys\"";
    tableKeys.insert(40); // Down, named within the backlog's row

    const CQuorvelKeyConfig program;
    std::vector<bool> rowRead(rows.size(), false);
    for (const CPhrase& phrase : KEY_TABLE_PHRASES) {
        size_t found = 0;
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].second.find(phrase.text) == std::string::npos)
                continue;
            ++found;
            rowRead[row] = true;
            const std::set<int> said = phrase.keys == ROW     ? rows[row].first
                                       : phrase.keys == TABLE ? tableKeys
                                                              : keysOf(phrase.keys, phrase.text);
            std::set<int> played; // of the keys the table can name
            const auto roleKeys = program.getRoleKeys().find(phrase.role);
            if (roleKeys != program.getRoleKeys().end())
                for (int key : roleKeys->second)
                    if (std::any_of(KEY_NAMES.begin(), KEY_NAMES.end(), [key](const auto& name) { return name.second == key; }))
                        played.insert(key);
            if (program.hasWheelUp(phrase.role))
                played.insert(CKeyConfig::WHEEL_UP_KEY);
            if (program.hasWheelDown(phrase.role))
                played.insert(CKeyConfig::WHEEL_DOWN_KEY);
            if (played != said) {
                std::string names;
                for (const auto& [name, key] : KEY_NAMES)
                    if (played.count(key))
                        names += (names.empty() ? "" : ", ") + name;
                faults.push_back("the row \"" + rows[row].second.substr(0, 40) + "...\" says \"" + phrase.text +
                                 "\" for other keys than the program's role " + std::to_string(phrase.role) + ": " +
                                 names);
            }
        }
        if (found != 1)
            faults.push_back("\"" + std::string(phrase.text) + "\" stands in " + std::to_string(found) +
                             " rows of the keys table, not one: the test reads each role from one row");
    }
    for (size_t row = 0; row < rows.size(); ++row)
        if (!rowRead[row])
            faults.push_back("a row whose role the test cannot read: " + rows[row].second.substr(0, 60));
    EXPECT_TRUE(faults.empty()) << listedReferenceNames(faults);
}

namespace {

// The numbers written in a text, in digits (full-width ones too, as the Japanese lines write them), a
// thousands comma left out.
std::set<std::string> figuresOf(const std::string& text)
{
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        // U+FF10 to U+FF19, the full-width digits.
        if (text.compare(i, 2, "\xEF\xBC") == 0 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99) {
            digits += static_cast<char>('0' + (static_cast<unsigned char>(text[i + 2]) - 0x90));
            i += 2;
        } else if (text[i] == ',' && i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                   i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            continue;
        } else {
            digits += std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] : ' ';
        }
    }
    std::set<std::string> figures;
    std::istringstream words(digits);
    for (std::string figure; words >> figure;)
        figures.insert(figure);
    return figures;
}

} // namespace

// The log-line index and the entries agree both ways: every Japanese line an entry quotes has its row,
// linked to that entry; every row is quoted by each entry it links to; the rows are in byte order, so a
// line pasted from the log is found. And every line the program's source logs has its row in one of the
// two indexes, so a line new in the program cannot go unexplained.
TEST(AuthorReference, TheLogLineIndexAndTheEntriesAgree)
{
    std::vector<std::string> everyRow;
    for (const std::string& name : { TAGS_REFERENCE, LUA_REFERENCE }) {
        SCOPED_TRACE("docs/" + name);
        const std::vector<std::string> lines = referenceLines(name);
        ASSERT_FALSE(lines.empty()) << "it cannot be read";
        const CReferenceWalk walk = walkReference(lines);
        const CReferenceSection* index = walk.section("## Index of log lines");
        ASSERT_NE(index, nullptr) << "no \"## Index of log lines\"";

        std::map<std::string, std::set<std::string>> quotedBy; // section anchor -> its backticked texts
        for (const CReferenceSection& section : walk.sections)
            for (const std::string& text : backtickedTexts(section.text))
                quotedBy[section.anchor].insert(text);

        std::vector<std::string> faults;
        std::map<std::string, std::set<std::string>> rows; // line -> the anchors of its entries
        std::string previous;
        for (const std::string& row : index->lines) {
            if (row.rfind("| `", 0) != 0)
                continue;
            const size_t close = row.find('`', 3);
            const size_t lastCell = row.rfind(" | ");
            if (close == std::string::npos || lastCell == std::string::npos || lastCell < close) {
                faults.push_back("a row that is not `line` | gloss | entries: " + row);
                continue;
            }
            const std::string line = row.substr(3, close - 3);
            everyRow.push_back(line);
            // A gloss of a Japanese line says the line's figures as the line does: "up to 1000" for
            // "1000 段まで". (An English line is its own gloss.)
            const std::set<std::string> lineFigures = figuresOf(line);
            for (const std::string& figure : figuresOf(row.substr(close + 1, lastCell - close - 1)))
                if (holdsKanaOrKanji(line) && !lineFigures.count(figure))
                    faults.push_back(line + ": its gloss says " + figure + ", a figure the line does not have");
            if (!rows.empty() && line <= previous)
                faults.push_back(line + ": out of byte order, or listed twice");
            previous = line;
            const std::vector<std::string> entries = localLinks(row.substr(lastCell));
            if (entries.empty())
                faults.push_back(line + ": links no entry");
            for (const std::string& anchor : entries) {
                rows[line].insert(anchor);
                if (!quotedBy[anchor].count(line))
                    faults.push_back(line + ": #" + anchor + " does not quote it");
            }
        }
        for (const CReferenceSection& section : walk.sections) {
            if (section.anchor == "contents" || section.anchor.rfind("index-of-", 0) == 0)
                continue;
            for (const std::string& text : quotedLogTexts(section))
                if (holdsKanaOrKanji(text) && !rows[text].count(section.anchor))
                    faults.push_back("line " + std::to_string(section.line) + " " + section.heading + " quotes " + text +
                                     ", which has no row linked to it");
        }
        EXPECT_FALSE(rows.empty()) << "the index has no row";
        EXPECT_TRUE(faults.empty()) << listedReferenceNames(faults);
    }

    const std::vector<CProgramLogText> texts = programLogTexts(std::filesystem::path(QUORVEL_DOCS).parent_path());
    ASSERT_FALSE(texts.empty()) << "no log line found in the program's source";
    std::vector<std::regex> rowPatterns;
    for (const std::string& row : everyRow)
        rowPatterns.push_back(rowPattern(row));
    std::vector<std::string> unindexed;
    for (const CProgramLogText& text : texts) {
        const std::regex pattern = programTextPattern(text.text);
        const std::string firstLine = text.text.substr(0, text.text.find('\n'));
        bool indexed = false;
        for (size_t i = 0; i < everyRow.size() && !indexed; ++i)
            indexed = std::regex_search(everyRow[i], pattern) || std::regex_search(firstLine, rowPatterns[i]);
        if (!indexed)
            unindexed.push_back(text.where + ": " + text.text);
    }
    EXPECT_TRUE(unindexed.empty()) << "log lines of the program that neither index of log lines holds:"
                                   << listedReferenceNames(unindexed);
}

namespace {

// What an example's outcome paragraph, or one of its "Or: " paragraphs, says: the player's clicks and
// key presses, in order, and what must hold at the end of that run.
struct CExampleOutcome {
    struct CAction {
        enum KIND { CLICK, KEY, MOVE, CLOSE, DRAG };
        KIND kind = CLICK;
        int key = 0;        // KEY: its code
        int x = 0, y = 0;   // CLICK, MOVE, DRAG: the game pixel (where a drag starts)
        int after = 0;      // frames after the action before it (or the run's start); 0: a second
        int x2 = 0, y2 = 0; // DRAG: where it ends
    };
    struct CPixel {
        int x = 0, y = 0;
        std::string picture; // a picture of the game whose pixel at x, y the screen shows
        unsigned colour = 0; // else this RRGGBB
    };
    std::vector<CAction> actions;
    std::vector<std::pair<std::string, std::string>> variables; // a name, and its value; "\n": not set
    std::vector<CPixel> pixels;
    std::vector<std::string> logTexts;
    std::vector<std::string> traceTexts;
    int frames = 0; // of the run, when the outcome names them: its last frame is the one the screen clauses see;
                    // 0: the run goes on until the game comes to rest
};

// The input of a run as its record writes it: "none", or "click 400,404; key 32; move 10,10 +18; close;
// drag 10,10 90,10" in
// their order, "+F" for an action F frames after the one before it rather than a second.
std::string inputText(const std::vector<CExampleOutcome::CAction>& actions)
{
    std::string text;
    for (const CExampleOutcome::CAction& action : actions) {
        const std::string place = std::to_string(action.x) + "," + std::to_string(action.y);
        text += text.empty() ? "" : "; ";
        switch (action.kind) {
        case CExampleOutcome::CAction::CLICK: text += "click " + place; break;
        case CExampleOutcome::CAction::KEY: text += "key " + std::to_string(action.key); break;
        case CExampleOutcome::CAction::MOVE: text += "move " + place; break;
        case CExampleOutcome::CAction::CLOSE: text += "close"; break;
        case CExampleOutcome::CAction::DRAG:
            text += "drag " + place + " " + std::to_string(action.x2) + "," + std::to_string(action.y2);
            break;
        }
        if (action.after != 0)
            text += " +" + std::to_string(action.after);
    }
    return text.empty() ? "none" : text;
}

// inputText read back; false when the text is no such input.
bool readInput(const std::string& text, std::vector<CExampleOutcome::CAction>& actions)
{
    if (text == "none")
        return true;
    static const std::regex ACTION(
        "(click (\\d+),(\\d+)|key (\\d+)|move (\\d+),(\\d+)|close|drag (\\d+),(\\d+) (\\d+),(\\d+))( \\+(\\d+))?(; |$)");
    size_t at = 0;
    std::smatch m;
    while (at < text.size()) {
        const std::string rest = text.substr(at);
        if (!std::regex_search(rest, m, ACTION, std::regex_constants::match_continuous))
            return false;
        CExampleOutcome::CAction action;
        if (m[4].matched) {
            action.kind = CExampleOutcome::CAction::KEY;
            action.key = std::stoi(m[4]);
        } else if (m[2].matched) {
            action.x = std::stoi(m[2]);
            action.y = std::stoi(m[3]);
        } else if (m[5].matched) {
            action.kind = CExampleOutcome::CAction::MOVE;
            action.x = std::stoi(m[5]);
            action.y = std::stoi(m[6]);
        } else if (m[7].matched) {
            action.kind = CExampleOutcome::CAction::DRAG;
            action.x = std::stoi(m[7]);
            action.y = std::stoi(m[8]);
            action.x2 = std::stoi(m[9]);
            action.y2 = std::stoi(m[10]);
        } else {
            action.kind = CExampleOutcome::CAction::CLOSE;
        }
        if (m[12].matched)
            action.after = std::stoi(m[12]);
        actions.push_back(action);
        at += static_cast<size_t>(m.length(0));
    }
    return true;
}

struct CRunnableExample {
    std::string where;     // "docs/lua.md:144 (### `e:tag(tag)`)"
    std::string reference; // "lua.md"
    std::string heading;   // "### `e:tag(tag)`"
    std::string name;      // the heading, with " (2)" for the second example under it, and so on
    std::string script;
    // The system.ini the reference gives the example (a block "```ini" under the line
    // "<!-- example: system.ini -->" before it); empty: the examples' own game's.
    std::string systemIni;
    std::map<std::string, std::string> files; // more files of its game, by name: a right-click routine
    // The log level it runs at: DEBUG_LEVEL of its system.ini, else the one its outcome names ("at log
    // level 2"), else 1, the level of the README's first game, which an author starts from.
    int level = 1;
    std::vector<CExampleOutcome> branches; // the "Outcome: " paragraph's run, then each "Or: " paragraph's
    std::vector<std::string> faults;       // of the outcome's text
};
// The clauses of an outcome's text, split at the semicolons outside backticks.
std::vector<std::string> outcomeClauses(const std::string& text)
{
    std::vector<std::string> clauses;
    std::string clause;
    bool quoted = false;
    for (char c : text) {
        if (c == '`')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            clauses.push_back(clause);
            clause.clear();
            continue;
        }
        clause += c;
    }
    clauses.push_back(clause);
    for (std::string& each : clauses) {
        const size_t first = each.find_first_not_of(' ');
        const size_t last = each.find_last_not_of(' ');
        each = first == std::string::npos ? std::string() : each.substr(first, last - first + 1);
    }
    return clauses;
}

// Reads "Outcome: CLAUSE; CLAUSE; ..." (the final full stop left out) into outcome; the clauses it
// cannot read go to faults.
void readOutcome(std::string text, CExampleOutcome& outcome, int& level, std::vector<std::string>& faults)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    static const std::regex CLICK("a click at (\\d+),(\\d+)(?: on .+)?");
    static const std::regex DRAG("a drag from (\\d+),(\\d+) to (\\d+),(\\d+)(?: on .+)?");
    static const std::regex KEY("a press of key (\\d+)(?: \\(.+\\))?");
    static const std::regex MOVE("the pointer moves to (\\d+),(\\d+)(?: .+)?");
    static const std::regex CLOSE("a press of the close button");
    static const std::regex AFTER("(.+) after (\\d+) ms");
    static const std::regex READS("`([^`]+)` reads `([^`]*)`");
    static const std::regex UNSET("`([^`]+)` is not set");
    static const std::regex SHOWS("the screen at (\\d+),(\\d+) shows `([^`]+)`");
    static const std::regex COLOUR("the screen at (\\d+),(\\d+) is `([0-9A-F]{6})`");
    static const std::regex LOG("the log has `([^`]+)`");
    static const std::regex TRACE("the trace has `([^`]+)`");
    static const std::regex FRAMES("the run stops after (\\d+) frames");
    static const std::regex LEVEL("at log level ([0-3])");
    using CAction = CExampleOutcome::CAction;
    for (std::string clause : outcomeClauses(text)) {
        std::smatch m;
        // An action that does not come a second after the one before it says when it comes.
        int after = 0;
        if (std::regex_match(clause, m, AFTER) && m[2].length() <= 6) {
            after = std::max(1, std::stoi(m[2]) / 16);
            clause = m[1];
        }
        if (std::regex_match(clause, m, CLICK))
            outcome.actions.push_back({ CAction::CLICK, 0, std::stoi(m[1]), std::stoi(m[2]), after });
        else if (std::regex_match(clause, m, DRAG))
            outcome.actions.push_back({ CAction::DRAG, 0, std::stoi(m[1]), std::stoi(m[2]), after, std::stoi(m[3]),
                                        std::stoi(m[4]) });
        else if (std::regex_match(clause, m, KEY))
            outcome.actions.push_back({ CAction::KEY, std::stoi(m[1]), 0, 0, after });
        else if (std::regex_match(clause, m, MOVE))
            outcome.actions.push_back({ CAction::MOVE, 0, std::stoi(m[1]), std::stoi(m[2]), after });
        else if (std::regex_match(clause, m, CLOSE))
            outcome.actions.push_back({ CAction::CLOSE, 0, 0, 0, after });
        else if (after != 0)
            faults.push_back("a time given to a clause that is no action: \"" + clause + "\"");
        else if (std::regex_match(clause, m, READS))
            outcome.variables.emplace_back(m[1], m[2]);
        else if (std::regex_match(clause, m, UNSET))
            outcome.variables.emplace_back(m[1], "\n");
        else if (std::regex_match(clause, m, SHOWS))
            outcome.pixels.push_back({ std::stoi(m[1]), std::stoi(m[2]), m[3], 0 });
        else if (std::regex_match(clause, m, COLOUR))
            outcome.pixels.push_back(
                { std::stoi(m[1]), std::stoi(m[2]), "", static_cast<unsigned>(std::stoul(m[3], nullptr, 16)) });
        else if (std::regex_match(clause, m, LOG))
            outcome.logTexts.push_back(m[1]);
        else if (std::regex_match(clause, m, TRACE))
            outcome.traceTexts.push_back(m[1]);
        else if (std::regex_match(clause, m, FRAMES) && m[1].length() <= 4)
            outcome.frames = std::stoi(m[1]);
        else if (std::regex_match(clause, m, LEVEL))
            level = std::stoi(m[1]);
        else
            faults.push_back("an outcome clause the test cannot read: \"" + clause + "\"");
    }
}

// The README's first game, whose main.vsc up to its [flip] is put around a how-to that runs in it.
struct CFirstGame {
    std::string head; // the lines of its main.vsc up to its [flip]; empty: none found
    std::string systemIni;
};

std::vector<CRunnableExample> runnableExamples(const std::string& reference, const std::vector<std::string>& lines,
                                               const CFirstGame& firstGame)
{
    const std::string OUTCOME = "Outcome: ";
    const std::string OTHER_BRANCH = "Or: ";
    std::vector<CRunnableExample> examples;
    static const std::regex GIVEN_FILE("<!-- example: ([^ ]+) -->");
    const std::string IN_FIRST_GAME = "<!-- example: in the first game -->";
    std::string heading;
    std::map<std::string, int> underHeading;
    std::string systemIni;                     // given to the next runnable example
    std::map<std::string, std::string> files; // likewise
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("#", 0) == 0)
            heading = lines[i];
        if (!isReferenceFence(lines[i]))
            continue;
        const bool runnable = lines[i] == "```vsc runnable";
        const std::string before = i > 0 ? lines[i - 1] : "";
        std::smatch given;
        const bool named = std::regex_match(before, given, GIVEN_FILE);
        const bool givenIni = named && given[1] == "system.ini" && lines[i] == "```ini";
        const bool givenFile = named && !runnable && given[1] != "system.ini" && lines[i] == "```vsc";
        const bool inFirstGame = runnable && before == IN_FIRST_GAME;
        const size_t start = i;
        std::string script;
        for (++i; i < lines.size() && !isReferenceFence(lines[i]); ++i)
            script += lines[i] + "\n";
        if (givenIni)
            systemIni = script;
        if (givenFile)
            files[given[1]] = script;
        if (!runnable)
            continue;
        CRunnableExample example;
        example.where = "docs/" + reference + ":" + std::to_string(start + 1) + " (" + heading + ")";
        example.reference = reference;
        example.heading = heading;
        const int count = ++underHeading[heading];
        example.name = heading + (count == 1 ? "" : " (" + std::to_string(count) + ")");
        example.script = script;
        example.systemIni = systemIni;
        example.files = std::move(files);
        systemIni.clear();
        files.clear();
        if (inFirstGame) {
            if (firstGame.head.empty())
                example.faults.push_back("the README has no first game ending its scene with [flip] to run it in");
            example.script = firstGame.head + script;
            example.systemIni = firstGame.systemIni;
        }
        // The outcome is the paragraph right under the block; each paragraph after it that begins "Or: "
        // is another run, with input of its own.
        const std::string* prefix = &OUTCOME;
        size_t next = i + 1;
        for (; next < lines.size() && lines[next].rfind(*prefix, 0) == 0; ++next) {
            std::string text = lines[next].substr(prefix->size());
            for (++next; next < lines.size() && !lines[next].empty(); ++next)
                text += " " + lines[next];
            example.branches.emplace_back();
            readOutcome(text, example.branches.back(), example.level, example.faults);
            prefix = &OTHER_BRANCH;
        }
        if (example.branches.empty())
            example.faults.push_back("no line \"" + OUTCOME + "...\" right under the block");
        // A run written after other text would never run.
        for (; next < lines.size() && !isReferenceFence(lines[next]) && lines[next].rfind("#", 0) != 0; ++next)
            if (lines[next].rfind(OTHER_BRANCH, 0) == 0 && lines[next - 1].empty())
                example.faults.push_back("the paragraph \"" + OTHER_BRANCH + "...\" at line " + std::to_string(next + 1) +
                                         " does not follow the outcome or another \"" + OTHER_BRANCH +
                                         "\" paragraph, so it does not run");
        // A game's own system.ini says the level, as it does for the player's log.
        if (!example.systemIni.empty()) {
            static const std::regex DEBUG_LEVEL("(^|\n)DEBUG_LEVEL=([^\n]*)");
            std::smatch m;
            example.level = std::regex_search(example.systemIni, m, DEBUG_LEVEL) ? std::atoi(m[2].str().c_str()) : 0;
        }
        examples.push_back(std::move(example));
    }
    return examples;
}

CFirstGame firstGame()
{
    CFirstGame game;
    const std::string FLIP = "\n[flip]\n";
    for (const CRunnableExample& example : runnableExamples(README, referenceLines(README), game)) {
        const size_t flip = example.script.find(FLIP);
        if (example.heading != "### A first game" || flip == std::string::npos)
            continue;
        game.head = example.script.substr(0, flip + FLIP.size());
        game.systemIni = example.systemIni;
    }
    return game;
}

// The game folder of the examples, as their author knows it: the demo's files, and the rule picture the
// how-to's rule.py draws (made by running it, see rulePicture).
const char* const EXAMPLE_GAME_FILES[] = { "bg_day.png",       "bg_evening.png",  "chara.png",     "slider_track.png",
                                           "slider_knob.png",  "bgm_theme.wav",   "voice_hello.wav", "demo_movie.ogv" };
const char* const RULE_PICTURE = "rule.png";

// The player's actions come one a second, from the first second on, unless the outcome says when.
const int FRAMES_BETWEEN_ACTIONS = 60;
// A run's record keeps the hash of every tenth frame, a sixth of a second, of a run of ten seconds at least
// (long enough for the examples' effects to end), and on until the game comes to rest, a minute at most.
const int FRAMES_BETWEEN_HASHES = 10;
const int RECORDED_FRAMES = 600;
const int SETTLE_FRAMES = 3600;

// The how-to's Python block that begins "# rule.py", run once in a folder of its own: the rule picture of
// the examples' game, so that the program an author copies is the one whose picture the examples use.
// Empty when the block is missing or did not write the picture; else the picture's path.
std::filesystem::path rulePicture()
{
    static CTempFolder folder;
    static const std::filesystem::path made = [] {
        const std::vector<std::string> lines = referenceLines(HOWTO);
        std::string program;
        for (size_t i = 0; i + 1 < lines.size() && program.empty(); ++i)
            if (lines[i] == "```python" && lines[i + 1].rfind("# rule.py", 0) == 0)
                for (size_t line = i + 1; line < lines.size() && !isReferenceFence(lines[line]); ++line)
                    program += lines[line] + "\n";
        if (program.empty())
            return std::filesystem::path();
        folder.write("rule.py", program);
        CChildProcess python;
        const std::string run = "cd \"$0\" && exec \"$1\" rule.py";
        if (python.start({ "/bin/sh", "-c", run, folder.path().string(), QUORVEL_PYTHON }, {}))
            return std::filesystem::path();
        // Its end: it prints nothing, and its output closes as it exits.
        for (std::string line = python.readLine(60000); !line.empty(); line = python.readLine(60000)) {
        }
        const std::filesystem::path picture = folder.path() / RULE_PICTURE;
        return std::filesystem::exists(picture) ? picture : std::filesystem::path();
    }();
    return made;
}

// The game folder of one run. Its name has the same length on every machine and in every run, and a
// save file keeps it (the s. variables hold the save folder's path): a save written by the same script is
// then the same once the name's random part is put back to the template's.
class CExampleGameFolder {
public:
    static constexpr const char* TEMPLATE = "/tmp/quorvel-example-XXXXXX";
    CExampleGameFolder()
    {
        std::string name = TEMPLATE;
        if (::mkdtemp(name.data()))
            root = name;
    }
    ~CExampleGameFolder()
    {
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }
    CExampleGameFolder(const CExampleGameFolder&) = delete;
    CExampleGameFolder& operator=(const CExampleGameFolder&) = delete;

    const std::filesystem::path& path() const { return root; }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(root / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path root;
};

// 64-bit FNV-1a of a file's bytes, as 16 hex digits: what a record keeps of a file an example writes.
std::string fileHash(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A line of the trace: a tag as it runs, "main.vsc(12): [lyc file="bg_day" id="bg"]", indented two
// spaces a call; an error line has its message after the tag.
bool isTraceLine(const std::string& line)
{
    static const std::regex TAG(" *([^ (]*\\(\\d+\\): )?\\[[^\\]].*\\]");
    return std::regex_match(line, TAG);
}

std::shared_ptr<CSurface> decodedPng(const std::string& bytes)
{
    auto surface = std::make_shared<CSurface>();
    if (bytes.empty() || CPng().load(surface, std::make_shared<CMemoryFile>(bytes)))
        return nullptr;
    return surface;
}

std::string hexColour(unsigned colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFF);
    return text;
}

// Within 2 a channel: a turned or scaled picture is resampled.
bool sameColour(unsigned a, unsigned b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (difference < -2 || difference > 2)
            return false;
    }
    return true;
}

// What a run printed: the log with the trace apart, the hashes of its frames, the calls on its sounds,
// and the variables at its end.
struct CRunOutput {
    std::vector<std::string> trace;
    std::vector<std::string> log;
    std::vector<std::pair<int, std::string>> frames; // a frame, counted from 0, and its hash
    std::vector<std::string> sounds;                 // "FRAME CALL"
    std::vector<std::string> pictures;               // "NAME USES" of each picture held loaded at the end
    std::vector<std::string> layers;                 // "PATH alpha=A visible=V" of each node of the layer tree at the end
    std::map<std::string, std::string> variables;
    std::vector<std::string> files; // "NAME SIZE HASH" of each file the run wrote, by name below the game folder
    std::string status; // the engine's at the end: running, waiting, hidden, ...
    std::string fault;  // the runner did not start or did not end
};

// One run of a script in the headless runner, in a game folder of its own, at a log level, with the
// player's input; png: the last frame is written to last.png.
struct CExampleRun {
    CExampleRun(const std::string& script, const std::string& systemIni, const std::map<std::string, std::string>& files,
                const std::vector<CExampleOutcome::CAction>& actions, int frames, int level, bool png = false)
    {
        for (const auto& [name, text] : files) {
            game.write(name, text);
            given.insert(name);
        }
        for (const char* name : EXAMPLE_GAME_FILES)
            std::filesystem::copy_file(std::filesystem::path(QUORVEL_DOCS_GAME) / name, game.path() / name);
        if (!rulePicture().empty())
            std::filesystem::copy_file(rulePicture(), game.path() / RULE_PICTURE);
        game.write("system.ini", !systemIni.empty() ? systemIni
                                                    : "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=UTF-8\nDEBUG_MODE=1\n"
                                                      "DEBUG_LEVEL=1\nSAVEPATH=save\n");
        game.write("main.vsc", script);
        // Given no length, a run lasts its ten seconds and goes on until the game comes to rest.
        std::vector<std::string> argv = { QUORVEL_RUN_PATH, game.path().string(),
                                          "frames=" + std::to_string(frames > 0 ? frames : RECORDED_FRAMES),
                                          "level=" + std::to_string(level),
                                          "hash=" + std::to_string(FRAMES_BETWEEN_HASHES), "sounds=1", "pictures=1",
                                          "layers=1" };
        if (frames == 0)
            argv.push_back("settle=" + std::to_string(SETTLE_FRAMES));
        if (png)
            argv.push_back("png=" + (game.path() / "last.png").string());
        int frame = 0;
        for (const CExampleOutcome::CAction& action : actions) {
            frame += action.after != 0 ? action.after : FRAMES_BETWEEN_ACTIONS;
            const std::string place = std::to_string(action.x) + "," + std::to_string(action.y);
            switch (action.kind) {
            case CExampleOutcome::CAction::CLICK: argv.push_back("click=" + std::to_string(frame) + "," + place); break;
            case CExampleOutcome::CAction::KEY:
                argv.push_back("key=" + std::to_string(frame) + "," + std::to_string(action.key));
                break;
            case CExampleOutcome::CAction::MOVE: argv.push_back("move=" + std::to_string(frame) + "," + place); break;
            case CExampleOutcome::CAction::CLOSE: argv.push_back("close=" + std::to_string(frame)); break;
            case CExampleOutcome::CAction::DRAG:
                argv.push_back("drag=" + std::to_string(frame) + "," + place + "," + std::to_string(action.x2) + "," +
                               std::to_string(action.y2));
                break;
            }
        }
        started = !runner.start(argv, {});
    }

    CRunOutput read()
    {
        CRunOutput output;
        if (!started) {
            output.fault = "\n  the runner did not start";
            return output;
        }
        // The lines before the run's summary are the log, with the trace, the frames' hashes, the sound
        // calls, and the runner's own notes ("# ..."), of which only a window title is not a fault. Hang
        // bound: a run takes well under a second.
        static const std::regex FRAME("# frame (\\d+) ([0-9a-f]{16})");
        static const std::regex SUMMARY("# \\d+ frames, status (\\d+), .*");
        bool ended = false;
        for (std::string line = runner.readLine(120000); !line.empty(); line = runner.readLine(120000)) {
            std::smatch m;
            if (std::regex_match(line, m, SUMMARY)) {
                output.status = m[1];
                ended = true;
                break;
            }
            if (std::regex_match(line, m, FRAME))
                output.frames.emplace_back(std::stoi(m[1]), m[2]);
            else if (line.rfind("# sound ", 0) == 0)
                output.sounds.push_back(line.substr(8));
            else if (line.rfind("# picture ", 0) == 0)
                output.pictures.push_back(line.substr(10));
            else if (line.rfind("# layer ", 0) == 0)
                output.layers.push_back(line.substr(8));
            else if (line.rfind("# title: ", 0) != 0)
                (isTraceLine(line) ? output.trace : output.log).push_back(line);
        }
        if (!ended)
            output.fault = "\n  no end of the run";
        for (std::string line = runner.readLine(120000); !line.empty(); line = runner.readLine(120000)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                output.variables[line.substr(0, equals)] = withoutGameFolder(line.substr(equals + 1));
        }
        for (std::string& line : output.log)
            line = withoutGameFolder(line);
        for (std::string& line : output.pictures)
            line = withoutGameFolder(line);
        output.files = writtenFiles();
        return output;
    }

    // The files of the game folder that the run wrote (saves, pictures, copies), in the order of their names.
    std::vector<std::string> writtenFiles() const
    {
        std::set<std::string> given = this->given;
        given.insert({ "main.vsc", "system.ini", "last.png", RULE_PICTURE });
        given.insert(std::begin(EXAMPLE_GAME_FILES), std::end(EXAMPLE_GAME_FILES));
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game.path())) {
            std::string name = std::filesystem::relative(entry.path(), game.path()).generic_string();
            if (!entry.is_regular_file() || given.count(name))
                continue;
            // A save file by its body, the game folder's name in it put back to the template's: its
            // compressed bytes would differ with the name's random part.
            std::string bytes = game.read(name);
            SaveFileFormat::Contents save;
            std::string why;
            if (!SaveFileFormat::decode(bytes.data(), bytes.size(), save, why)) {
                bytes.assign(save.body.begin(), save.body.end());
                const std::string folder = game.path().string();
                for (size_t at = bytes.find(folder); at != std::string::npos; at = bytes.find(folder, at + 1))
                    bytes.replace(at, folder.size(), CExampleGameFolder::TEMPLATE);
                name += " (body)";
            }
            files.push_back(name + " " + std::to_string(bytes.size()) + " " + fileHash(bytes));
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // The game folder is a new one each run: a text that names it names GAME instead.
    std::string withoutGameFolder(std::string text) const
    {
        const std::string folder = game.path().string();
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 4))
            text.replace(at, folder.size(), "GAME");
        return text;
    }

    CExampleGameFolder game;
    std::set<std::string> given; // the example's own files beside main.vsc
    CChildProcess runner;
    bool started = false;
};

// What one run of an example showed and set, as the record keeps it.
struct CRunRecord {
    std::string input; // inputText of its actions
    // The frames whose hash differs from the one before, the first and the last frame of the run
    // among them: the screen is the same in between.
    std::vector<std::pair<int, std::string>> frames;
    // "status S" of the engine at the end, "sound FRAME CALL", "log LINE", "file NAME SIZE HASH" for each file
    // it wrote, "picture NAME USES" for each picture held loaded at the end, "layer PATH alpha=A visible=V"
    // for each node of the layer tree at the end, "var NAME=VALUE" for each
    // variable the run leaves otherwise than a script that does nothing, "unset NAME" for one it takes away.
    std::vector<std::string> lines;
};

// A run's output as its record. A log line's script line number is left out: a comment or a blank line
// added above it changes nothing that runs.
CRunRecord recordOf(const std::vector<CExampleOutcome::CAction>& actions, const CRunOutput& output,
                    const std::map<std::string, std::string>& untouched)
{
    static const std::regex LINE_NUMBER("(\\.vsc)\\(\\d+\\)");
    CRunRecord record;
    record.input = inputText(actions);
    for (const auto& [frame, hash] : output.frames)
        if (record.frames.empty() || record.frames.back().second != hash)
            record.frames.emplace_back(frame, hash);
    if (!output.frames.empty() && record.frames.back().first != output.frames.back().first)
        record.frames.push_back(output.frames.back());
    record.lines.push_back("status " + output.status);
    // A volume set at once to the value the sound has already (1000 when loaded) changes nothing the
    // player hears: a script that writes out a default, as gain=1000, runs as one that leaves it out.
    static const std::regex LOADED("\\d+ load .* = (\\d+)");
    static const std::regex VOLUME("\\d+ volume (\\d+) (\\d+) (-?\\d+) 0");
    std::map<std::pair<std::string, std::string>, std::string> volumes; // channel, key -> volume
    for (const std::string& call : output.sounds) {
        std::smatch m;
        if (std::regex_match(call, m, LOADED)) {
            volumes[{ m[1], "0" }] = volumes[{ m[1], "1" }] = "1000";
        } else if (std::regex_match(call, m, VOLUME)) {
            std::string& volume = volumes[{ m[1], m[2] }];
            if (volume == m[3].str())
                continue;
            volume = m[3];
        }
        record.lines.push_back("sound " + call);
    }
    for (const std::string& line : output.log)
        record.lines.push_back("log " + std::regex_replace(line, LINE_NUMBER, "$1(#)"));
    for (const std::string& file : output.files)
        record.lines.push_back("file " + file);
    for (const std::string& picture : output.pictures)
        record.lines.push_back("picture " + picture);
    for (const std::string& layer : output.layers)
        record.lines.push_back("layer " + layer);
    for (const auto& [name, value] : output.variables) {
        const auto before = untouched.find(name);
        if (before == untouched.end() || before->second != value)
            record.lines.push_back("var " + name + "=" + value);
    }
    for (const auto& [name, value] : untouched)
        if (!output.variables.count(name))
            record.lines.push_back("unset " + name);
    return record;
}

// An example's record: its script as it was recorded, and each of its runs.
struct CExampleRecord {
    std::string name;
    std::string script;
    std::string systemIni; // the example's own, when the reference gives it one
    std::map<std::string, std::string> files;
    std::vector<CRunRecord> runs;
    std::string text;    // its lines as read, for its sum
    bool edited = false; // its sum does not match its lines: someone changed the record itself
};

// The record of a reference's examples, docs/tags.runs for docs/tags.md, in the examples' order.
std::filesystem::path recordPath(const std::string& reference)
{
    return std::filesystem::path(QUORVEL_DOCS) / (std::filesystem::path(reference).stem().string() + ".runs");
}

// The hash of the rule picture the examples' game holds, as a record keeps it: a record drawn with another
// rule picture differs by that picture, not by the engine. Empty without the picture.
std::string rulePictureHash()
{
    std::ifstream in(rulePicture(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.empty() ? "" : fileHash(bytes);
}

std::string recordText(const std::string& reference, const std::vector<CExampleRecord>& examples)
{
    std::string text = "# What each runnable example of docs/" + reference +
                       " shows and sets, run by run: the input; the hash of every\n"
                       "# tenth frame where it changes, and of the last; the engine's status at the end; the calls on "
                       "the\n# sounds by frame; the log lines; the files it wrote (a save file by its body); the "
                       "pictures held\n# and the layer tree at the end; the variables that differ from a run of an empty script. Written "
                       "by the author\n# reference test with QUORVEL_RECORD_EXAMPLES=1 (see README), compared with "
                       "every other run. Each\n# example ends with the sum of its lines, so that a record changed by "
                       "hand is told from an\n# engine that changed. The rule picture's hash: the examples' "
                       "rule.png, drawn by docs/howto.md's rule.py.\nrule " +
                       rulePictureHash() + "\n";
    for (const CExampleRecord& example : examples) {
        std::string lines = "example " + example.name + "\n";
        auto quote = [&lines](const std::string& quoted, const std::string& mark) {
            for (size_t at = 0; at < quoted.size();) {
                const size_t end = quoted.find('\n', at);
                const std::string line = quoted.substr(at, end - at);
                lines += (line.empty() ? mark : mark + " " + line) + "\n";
                at = end == std::string::npos ? quoted.size() : end + 1;
            }
        };
        quote(example.systemIni, "ini|");
        quote(example.script, "|");
        for (const auto& [name, content] : example.files)
            quote(content, name + "|");
        for (const CRunRecord& run : example.runs) {
            lines += "run " + run.input + "\n";
            for (const auto& [frame, hash] : run.frames)
                lines += "frame " + std::to_string(frame) + " " + hash + "\n";
            for (const std::string& line : run.lines)
                lines += line + "\n";
        }
        text += "\n" + lines + "sum " + fileHash(lines) + "\n";
    }
    return text;
}

// A record file read back; an example it does not hold is not found; faults: what it cannot read.
std::map<std::string, CExampleRecord> readRecords(const std::filesystem::path& path, std::string& ruleHash,
                                                  std::vector<std::string>& faults)
{
    std::map<std::string, CExampleRecord> examples;
    std::ifstream in(path);
    CExampleRecord* example = nullptr;
    static const std::regex FRAME("frame (\\d+) ([0-9a-f]{16})");
    static const std::regex GIVEN_FILE("^([^ |]+)\\|");
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch m;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("example ", 0) == 0) {
            example = &examples[line.substr(8)];
            example->name = line.substr(8);
            example->edited = true; // until its sum is read
        } else if (example && line.rfind("sum ", 0) == 0) {
            example->edited = line.substr(4) != fileHash(example->text);
            continue;
        } else if (!example && line.rfind("rule ", 0) == 0) {
            ruleHash = line.substr(5);
        } else if (!example) {
            faults.push_back(path.filename().string() + ":" + std::to_string(number) + ": a line before any example");
        } else if (line[0] == '|') {
            example->script += line.substr(line.size() > 1 ? 2 : 1) + "\n";
        } else if (line.rfind("ini|", 0) == 0) {
            example->systemIni += line.substr(line.size() > 4 ? 5 : 4) + "\n";
        } else if (example->runs.empty() && std::regex_search(line, m, GIVEN_FILE)) {
            example->files[m[1]] += m.suffix().str().substr(m.suffix().length() > 0 ? 1 : 0) + "\n";
        } else if (line.rfind("run ", 0) == 0) {
            example->runs.push_back({ line.substr(4), {}, {} });
        } else if (example->runs.empty()) {
            faults.push_back(path.filename().string() + ":" + std::to_string(number) + ": a line before any run");
        } else if (std::regex_match(line, m, FRAME)) {
            example->runs.back().frames.emplace_back(std::stoi(m[1]), m[2]);
        } else {
            example->runs.back().lines.push_back(line);
        }
        if (example)
            example->text += line + "\n";
    }
    return examples;
}

// The hash a record gives a frame: that of the last recorded frame at or before it; empty after the run.
std::string hashAt(const std::vector<std::pair<int, std::string>>& frames, int frame)
{
    if (frames.empty() || frame > frames.back().first)
        return "";
    std::string hash;
    for (const auto& [at, each] : frames)
        if (at <= frame)
            hash = each;
    return hash;
}

// The first frame where two records' screens differ, or the runs' lengths do; -1 when none does.
int firstDifferentFrame(const CRunRecord& recorded, const CRunRecord& now)
{
    std::set<int> frames;
    for (const auto& [frame, hash] : recorded.frames)
        frames.insert(frame);
    for (const auto& [frame, hash] : now.frames)
        frames.insert(frame);
    for (const int frame : frames)
        if (hashAt(recorded.frames, frame) != hashAt(now.frames, frame))
            return frame;
    return -1;
}

// The lines of one side missing on the other, in their order, as "  recorded: LINE" and "  now: LINE".
std::string differentLines(const std::vector<std::string>& recorded, const std::vector<std::string>& now)
{
    std::string text;
    auto missing = [&text](const std::vector<std::string>& from, const std::vector<std::string>& in, const char* side) {
        std::multiset<std::string> left(in.begin(), in.end());
        for (const std::string& line : from) {
            const auto found = left.find(line);
            if (found != left.end())
                left.erase(found);
            else
                text += std::string("\n    ") + side + line;
        }
    };
    missing(recorded, now, "recorded, not now: ");
    missing(now, recorded, "now, not recorded: ");
    if (text.empty() && recorded != now)
        text = "\n    the same lines in another order";
    return text;
}

// A picture of two frames side by side, the recorded one on the left, a grey bar between them, written
// as PNG; false when either cannot be read or the picture cannot be written.
bool writeSideBySide(const std::string& recordedPng, const std::string& nowPng, const std::filesystem::path& path)
{
    const std::shared_ptr<CSurface> left = decodedPng(recordedPng);
    const std::shared_ptr<CSurface> right = decodedPng(nowPng);
    if (!left || !right)
        return false;
    const int GAP = 8;
    CPngWriter::Image image;
    image.width = left->getWidth() + GAP + right->getWidth();
    image.height = std::max(left->getHeight(), right->getHeight());
    image.colorType = 2;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            unsigned colour = 0x808080;
            if (x < left->getWidth() && y < left->getHeight())
                colour = left->getPixel({ x, y });
            else if (x >= left->getWidth() + GAP && y < right->getHeight())
                colour = right->getPixel({ x - left->getWidth() - GAP, y });
            for (int shift : { 16, 8, 0 })
                image.rows.push_back(static_cast<uint8_t>(colour >> shift));
        }
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = CPngWriter::encode(image);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Where the side-by-side picture of a run's first different frame goes: a name made of the example's.
std::filesystem::path sideBySidePath(const CRunnableExample& example, size_t run, int frame)
{
    std::string name = std::filesystem::path(example.reference).stem().string() + "-";
    for (const char c : example.name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (name.back() != '-')
            name += '-';
    }
    return std::filesystem::path(QUORVEL_EXAMPLE_DIFFERENCES) /
           (name + "run" + std::to_string(run + 1) + "-frame" + std::to_string(frame) + ".png");
}

// How a run differs from its record, empty when it does not: the input, the first frame whose screen
// differs with a picture of both, and the lines of the log, the sounds and the variables.
std::string recordDifference(const CRunnableExample& example, size_t run, const CExampleRecord& recorded,
                             const CRunRecord& now, bool ruleChanged)
{
    if (run >= recorded.runs.size())
        return "\n  run " + std::to_string(run + 1) + " (input " + now.input + ") has no record";
    const CRunRecord& then = recorded.runs[run];
    std::string faults;
    const std::string which = "\n  run " + std::to_string(run + 1) + " (input " + now.input + "): ";
    if (then.input != now.input)
        faults += which + "the input was " + then.input;
    const int frame = firstDifferentFrame(then, now);
    if (frame >= 0) {
        const std::string thenHash = hashAt(then.frames, frame);
        const std::string nowHash = hashAt(now.frames, frame);
        faults += which + "frame " + std::to_string(frame) + " (" + std::to_string((frame + 1) * 16) + " ms) " +
                  (nowHash.empty() ? "is past the run's end, recorded " + thenHash
                   : thenHash.empty() ? "is " + nowHash + ", past the recorded run's end"
                                      : "is " + nowHash + ", recorded " + thenHash);
        std::vector<CExampleOutcome::CAction> nowActions;
        std::vector<CExampleOutcome::CAction> thenActions;
        readInput(now.input, nowActions);
        if (!nowHash.empty() && !thenHash.empty() && readInput(then.input, thenActions)) {
            // Both frames drawn again: the script as it is, and as the record keeps it.
            CExampleRun nowRun(example.script, example.systemIni, example.files, nowActions, frame + 1, example.level,
                               true);
            CExampleRun thenRun(recorded.script, recorded.systemIni, recorded.files, thenActions, frame + 1,
                                example.level, true);
            const CRunOutput thenOutput = thenRun.read();
            nowRun.read();
            const std::filesystem::path path = sideBySidePath(example, run, frame);
            if (writeSideBySide(thenRun.game.read("last.png"), nowRun.game.read("last.png"), path))
                faults += "\n    side by side, recorded | now: " + path.string();
            if (thenOutput.frames.empty() || thenOutput.frames.back().second != thenHash)
                faults += ruleChanged ? "\n    the recorded script draws that frame otherwise today too: the rule "
                                        "picture changed (rule.py), not only the example"
                                      : "\n    the recorded script draws that frame otherwise today too: the engine "
                                        "changed, not only the example";
            if (recorded.systemIni != example.systemIni)
                faults += "\n    the example's system.ini differs from the recorded one";
            if (recorded.files != example.files)
                faults += "\n    the example's other files differ from the recorded ones";
        }
    }
    const std::string lines = differentLines(then.lines, now.lines);
    if (!lines.empty())
        faults += which + "its log, sounds, files, pictures or variables differ:" + lines;
    return faults;
}

// An example's run checked against its outcome: run at level 2, where every line of the log is an error
// or a warning, and, when the outcome names lines of the trace, once more at level 3.
struct CExampleCheck {
    CExampleCheck(const CRunnableExample& example_, size_t branch)
        : example(example_)
        , outcome(example_.branches.at(branch))
        , run(example_.script, example_.systemIni, example_.files, outcome.actions, outcome.frames, example_.level,
              !outcome.pixels.empty())
    {
        if (!outcome.traceTexts.empty())
            traced = std::make_unique<CExampleRun>(example_.script, example_.systemIni, example_.files, outcome.actions,
                                                   outcome.frames, 3);
        // The record sees the whole run, until the game comes to rest, also of an outcome that looks at a
        // frame before that.
        if (outcome.frames != 0)
            recorded = std::make_unique<CExampleRun>(example_.script, example_.systemIni, example_.files,
                                                     outcome.actions, 0, example_.level);
    }

    // Empty when the runs ended as the outcome says, with no log line it does not name; else what went
    // wrong. output: the run's at the example's level.
    std::string fault()
    {
        std::string faults;
        for (const std::string& fault : example.faults)
            faults += "\n  " + fault;
        output = run.read();
        faults += output.fault;
        for (const std::string& line : output.log)
            if (!std::any_of(outcome.logTexts.begin(), outcome.logTexts.end(),
                             [&](const std::string& text) { return line.find(text) != std::string::npos; }))
                faults += "\n  a log line the outcome does not name: " + line;
        for (const std::string& text : outcome.logTexts)
            faults += missingLine(output.log, text, "log");
        for (const auto& [name, value] : outcome.variables) {
            const auto found = output.variables.find(name);
            if (value == "\n" && found != output.variables.end())
                faults += "\n  `" + name + "` reads `" + found->second + "`, yet should not be set";
            else if (value != "\n" && found == output.variables.end())
                faults += "\n  `" + name + "` is not set, yet should read `" + value + "`";
            else if (value != "\n" && found->second != value)
                faults += "\n  `" + name + "` reads `" + found->second + "`, not `" + value + "`";
        }
        if (!outcome.pixels.empty())
            faults += screenFault();
        recordedOutput = recorded ? recorded->read() : output;
        if (recorded)
            faults += recordedOutput.fault;
        if (traced) {
            const CRunOutput tracedOutput = traced->read();
            faults += tracedOutput.fault;
            for (const std::string& text : outcome.traceTexts)
                faults += missingLine(tracedOutput.trace, text, "trace");
            if (!faults.empty()) {
                faults += "\n  the trace:";
                for (const std::string& line : tracedOutput.trace)
                    faults += "\n    " + line;
            }
        }
        return faults;
    }
    // Empty when a line holds text; else the fault. A text placed at a line of the script
    // ("main.vsc(13): [exit]") is looked for by what ran too: found at another line, the fault says so,
    // for lines that moved are told from a script that runs otherwise.
    static std::string missingLine(const std::vector<std::string>& lines, const std::string& text, const char* kind)
    {
        auto holds = [&lines](const std::string& part) {
            for (const std::string& line : lines)
                if (line.find(part) != std::string::npos)
                    return &line;
            return static_cast<const std::string*>(nullptr);
        };
        if (holds(text))
            return "";
        static const std::regex PLACED("(main\\.vsc)\\((\\d+)\\): (.+)");
        static const std::regex PLACE("main\\.vsc\\((\\d+)\\): ");
        std::smatch m;
        std::smatch at;
        if (std::regex_match(text, m, PLACED))
            for (const std::string& line : lines) {
                const size_t rest = line.find("): " + m[3].str());
                if (rest == std::string::npos || rest + 3 + m[3].length() != line.size())
                    continue;
                const std::string head = line.substr(0, rest + 3);
                if (std::regex_search(head, at, PLACE) && at.suffix().length() == 0)
                    return "\n  `" + text + "` did not run from line " + m[2].str() + "; that tag ran from line " +
                           at[1].str() + ": where the lines above moved (a line added or taken away), give the "
                           "clause the tag's new line; else the script runs otherwise than its outcome says";
            }
        return std::string("\n  no ") + kind + " line has `" + text + "`";
    }
    std::string screenFault() const
    {
        const std::shared_ptr<CSurface> frame = decodedPng(run.game.read("last.png"));
        if (!frame)
            return "\n  the runner wrote no last frame";
        std::string faults;
        // The clauses' numbers are never negative.
        auto inside = [](const CSurface& surface, int x, int y) {
            return x < surface.getWidth() && y < surface.getHeight();
        };
        for (const CExampleOutcome::CPixel& pixel : outcome.pixels) {
            unsigned wanted = pixel.colour;
            if (!inside(*frame, pixel.x, pixel.y)) {
                faults += "\n  " + std::to_string(pixel.x) + "," + std::to_string(pixel.y) + " is off the screen";
                continue;
            }
            if (!pixel.picture.empty()) {
                const std::shared_ptr<CSurface> picture = decodedPng(run.game.read(pixel.picture + ".png"));
                if (!picture || !inside(*picture, pixel.x, pixel.y)) {
                    faults += "\n  the game has no picture " + pixel.picture + " holding that point";
                    continue;
                }
                wanted = picture->getPixel({ pixel.x, pixel.y });
            }
            const unsigned shown = frame->getPixel({ pixel.x, pixel.y });
            if (!sameColour(shown, wanted))
                faults += "\n  the screen at " + std::to_string(pixel.x) + "," + std::to_string(pixel.y) + " is " +
                          hexColour(shown) + ", not " + hexColour(wanted) +
                          (pixel.picture.empty() ? "" : " (" + pixel.picture + ")");
        }
        return faults;
    }

    const CRunnableExample& example;
    const CExampleOutcome& outcome;
    CExampleRun run;
    std::unique_ptr<CExampleRun> traced;
    std::unique_ptr<CExampleRun> recorded;
    CRunOutput output;         // of run
    CRunOutput recordedOutput; // of the whole run: run's, or recorded's
};

} // namespace


// A runnable example is also run broken where its record would not see the change, for what only the
// trace shows: the change must make its outcome fail.

namespace {

// A change to one example's script, and the fault its broken copy must show.
struct CExampleBreak {
    const char* reference; // "tags.md"
    const char* heading;   // the whole heading the example stands under
    const char* from;      // a text the script holds once
    const char* to;        // the text put in its place
    const char* fault;     // a text of the broken copy's fault: the clause that catches the change
    const char* why;       // what the change takes away
};

const CExampleBreak EXAMPLE_BREAKS[] = {
    // clang-format off
    // The menu Escape calls returns at once: only the trace tells the call from no call.
    { "tags.md", "### Handler events: `seton*` and `delon*`", "[setonpush key=27 label=menu call=1]\n", "", "main.vsc(29): [return]", "Escape calls nothing" },
    // clang-format on
};

// An example to run, with the break it was made by (none: the example as the document gives it).
struct CExampleToRun {
    CRunnableExample example;
    const CExampleBreak* broken = nullptr;
};

// The examples as given, each followed by its broken copies. A row whose example is gone, or whose text
// the example no longer holds once, goes to faults as the edit of the example it is.
std::vector<CExampleToRun> examplesWithBrokenCopies(const std::vector<CRunnableExample>& examples,
                                                    std::vector<std::string>& faults)
{
    std::vector<CExampleToRun> runs;
    std::vector<int> uses(std::size(EXAMPLE_BREAKS), 0);
    for (const CRunnableExample& example : examples) {
        runs.push_back({ example, nullptr });
        for (size_t row = 0; row < std::size(EXAMPLE_BREAKS); ++row) {
            const CExampleBreak& change = EXAMPLE_BREAKS[row];
            if (example.reference != change.reference || example.heading != change.heading)
                continue;
            ++uses[row];
            const size_t at = example.script.find(change.from);
            if (at == std::string::npos || example.script.find(change.from, at + 1) != std::string::npos) {
                std::string from = change.from;
                if (!from.empty() && from.back() == '\n')
                    from.pop_back();
                faults.push_back(example.where + ": the example was edited: its script no longer holds the text `" +
                                 from + "` once, which EXAMPLE_BREAKS changes to show \"" +
                                 change.why + "\"; give the row the example's new text");
                continue;
            }
            CExampleToRun copy{ example, &change };
            copy.example.script.replace(at, std::string(change.from).size(), change.to);
            copy.example.where += ", broken (" + std::string(change.why) + ")";
            runs.push_back(std::move(copy));
        }
    }
    for (size_t row = 0; row < std::size(EXAMPLE_BREAKS); ++row)
        if (uses[row] != 1)
            faults.push_back("docs/" + std::string(EXAMPLE_BREAKS[row].reference) + " was edited: " +
                             std::to_string(uses[row]) + " runnable examples stand under " +
                             EXAMPLE_BREAKS[row].heading + ", where EXAMPLE_BREAKS breaks one to show \"" +
                             EXAMPLE_BREAKS[row].why + "\"; give the row the example's new heading");
    return runs;
}

// One run to check: a branch of an example, as given or broken.
struct CRunToCheck {
    size_t example; // in the list of examples to run
    size_t branch;
};

// The records of one reference's examples as they run now, in their order, written to its record file or
// compared with it.
void checkRecords(const std::string& reference, const std::vector<CExampleToRun>& runs,
                  const std::vector<std::vector<CRunRecord>>& recordsNow, bool recording)
{
    std::vector<CExampleRecord> now;
    std::vector<const CRunnableExample*> examples;
    for (size_t i = 0; i < runs.size(); ++i)
        if (!runs[i].broken && runs[i].example.reference == reference) {
            now.push_back({ runs[i].example.name, runs[i].example.script, runs[i].example.systemIni,
                            runs[i].example.files, recordsNow[i], "", false });
            examples.push_back(&runs[i].example);
        }
    const std::filesystem::path path = recordPath(reference);
    if (recording) {
        std::ofstream out(path, std::ios::binary);
        out << recordText(reference, now);
        EXPECT_TRUE(out.good()) << path << " cannot be written";
        std::printf("wrote the record of docs/%s's runnable examples to %s\n", reference.c_str(), path.c_str());
        return;
    }
    std::vector<std::string> faults;
    std::string recordedRule;
    const std::map<std::string, CExampleRecord> recorded = readRecords(path, recordedRule, faults);
    const bool ruleChanged = recordedRule != rulePictureHash();
    if (ruleChanged)
        faults.push_back(path.filename().string() + ": the rule picture changed: docs/" + HOWTO +
                         "'s rule.py draws another rule.png than the one the records were made with");
    std::set<std::string> seen;
    for (size_t i = 0; i < now.size(); ++i) {
        const CRunnableExample& example = *examples[i];
        seen.insert(example.name);
        const auto record = recorded.find(example.name);
        if (record == recorded.end()) {
            faults.push_back(example.where + ": no record");
            continue;
        }
        // Compared with a record someone edited, a run would seem to say that the engine changed.
        if (record->second.edited) {
            faults.push_back(path.filename().string() + ": the record of " + example.name +
                             " was changed by hand (its lines no longer match their sum): the record differs, "
                             "not the example's run; write the records anew");
            continue;
        }
        std::string differences;
        for (size_t run = 0; run < now[i].runs.size(); ++run)
            differences += recordDifference(example, run, record->second, now[i].runs[run], ruleChanged);
        for (size_t run = now[i].runs.size(); run < record->second.runs.size(); ++run)
            differences += "\n  run " + std::to_string(run + 1) + " (input " + record->second.runs[run].input +
                           ") is recorded, yet the example has no such run";
        if (!differences.empty())
            faults.push_back(example.where + " runs otherwise than its record:" + differences);
    }
    for (const auto& [name, record] : recorded)
        if (!seen.count(name))
            faults.push_back(path.filename().string() + " records an example docs/" + reference +
                             " does not have: " + name);
    EXPECT_TRUE(faults.empty()) << listedReferenceNames(faults) << "\n(When the change is meant, write the records "
                                << "anew: QUORVEL_RECORD_EXAMPLES=1, and review their difference.)";
}

} // namespace

// Every runnable example runs as its record says, frame by frame, sound by sound, to its log lines and
// variables, in each of its runs, and ends as its outcome paragraphs say.
TEST(AuthorReference, EveryRunnableExampleRunsAsRecordedAndEndsAsItsOutcomeSays)
{
    for (const char* name : EXAMPLE_GAME_FILES)
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(QUORVEL_DOCS_GAME) / name))
            << QUORVEL_DOCS_GAME << " lacks " << name << " (the build makes it; the movie needs ffmpeg)";
    ASSERT_FALSE(rulePicture().empty()) << "docs/" << HOWTO << " has no Python block beginning \"# rule.py\", or "
                                        << QUORVEL_PYTHON << " did not write " << RULE_PICTURE << " when it ran";
    std::vector<CRunnableExample> examples;
    const CFirstGame first = firstGame();
    for (const std::string& reference : { TAGS_REFERENCE, LUA_REFERENCE, HOWTO, README }) {
        const std::vector<std::string> lines = referenceLines(reference);
        EXPECT_FALSE(lines.empty()) << "docs/" << reference << " cannot be read";
        for (CRunnableExample& example : runnableExamples(reference, lines, first))
            examples.push_back(std::move(example));
    }
    ASSERT_FALSE(examples.empty());
    std::vector<std::string> breakFaults;
    const std::vector<CExampleToRun> runs = examplesWithBrokenCopies(examples, breakFaults);
    EXPECT_TRUE(breakFaults.empty()) << listedReferenceNames(breakFaults);
    const char* record = std::getenv("QUORVEL_RECORD_EXAMPLES");
    const bool recording = record && *record && std::string(record) != "0";

    // The variables of a game that does nothing: a record keeps those an example changes.
    CExampleRun emptyRun("", "", {}, {}, 1, 2);
    const std::map<std::string, std::string> untouched = emptyRun.read().variables;

    std::vector<CRunToCheck> checks;
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t branch = 0; branch < runs[i].example.branches.size(); ++branch)
            checks.push_back({ i, branch });
    std::vector<std::vector<CRunRecord>> recordsNow(runs.size());
    std::vector<std::string> brokenFaults(runs.size());
    // A few runs at a time, each one or two runs of a whole engine drawing on the CPU.
    const size_t RUNS_AT_ONCE = 3;
    std::deque<std::unique_ptr<CExampleCheck>> running;
    std::deque<const CRunToCheck*> runningChecks;
    size_t next = 0;
    while (next < checks.size() || !running.empty()) {
        while (next < checks.size() && running.size() < RUNS_AT_ONCE) {
            running.push_back(std::make_unique<CExampleCheck>(runs[checks[next].example].example, checks[next].branch));
            runningChecks.push_back(&checks[next++]);
        }
        CExampleCheck& check = *running.front();
        const std::string fault = check.fault();
        const CExampleToRun& run = runs[runningChecks.front()->example];
        if (!run.broken) {
            EXPECT_TRUE(fault.empty()) << run.example.where << ", input " << inputText(check.outcome.actions) << ":"
                                       << fault;
            recordsNow[runningChecks.front()->example].push_back(
                recordOf(check.outcome.actions, check.recordedOutput, untouched));
        } else {
            brokenFaults[runningChecks.front()->example] += fault;
        }
        running.pop_front();
        runningChecks.pop_front();
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].broken)
            continue;
        EXPECT_NE(brokenFaults[i].find(runs[i].broken->fault), std::string::npos)
            << runs[i].example.where << ": the outcome should fail with \"" << runs[i].broken->fault << "\", yet "
            << (brokenFaults[i].empty() ? std::string("it holds") : "it fails with:" + brokenFaults[i]);
    }
    for (const std::string& reference : { TAGS_REFERENCE, LUA_REFERENCE, HOWTO, README })
        checkRecords(reference, runs, recordsNow, recording);
}

} // namespace quorvel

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
// - In both and in docs/howto.md, a block fenced "```vsc runnable" is a whole main.vsc: it runs in a
//   game folder of the demo's pictures, sounds and movie and a rule picture, 600 frames at log level 2
//   (errors and warnings), and once more at level 3 for the trace when the outcome names trace lines.
//   The paragraph right under the block begins "Outcome: " and holds clauses separated by "; " (a full
//   stop may end it): "a click at X,Y" (and " on WHAT") and "a press of key CODE" (and " (NAME)") are
//   the player's, one a second from the first second on, in their order; "`NAME` reads `VALUE`" and
//   "`NAME` is not set" hold for the variables at the end; "the screen at X,Y shows `PICTURE`" (that
//   picture's pixel at X,Y) and "the screen at X,Y is `RRGGBB`" for the last frame; "the log has
//   `TEXT`" and "the trace has `TEXT`" for a line holding TEXT. Every line of the level-2 log must hold
//   the text of a "the log has" clause.
#include "engine/Quorvel.h"
#include "lua/Lua.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"

extern "C" {
#include "lua.h"
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

const std::string TAGS_REFERENCE = "tags.md";
const std::string LUA_REFERENCE = "lua.md";
const std::string HOWTO = "howto.md";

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

// A name as a reference gives it, with its line (counted from 1) for the messages.
struct CReferenceName {
    std::string name;
    size_t line;
};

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
            found.push_back({ "seton" + suffix, i + 1 });
            found.push_back({ "delon" + suffix, i + 1 });
            continue;
        }
        if (line.rfind("### `", 0) != 0)
            continue;
        std::vector<std::string> names;
        if (!backtickedNames(line.substr(4), names))
            faults.push_back("line " + std::to_string(i + 1) + ": a tag heading holds only backticked names: " + line);
        for (const std::string& name : names)
            found.push_back({ name, i + 1 });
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
        found.push_back({ rest.substr(0, end), i + 1 });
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
        found.push_back({ line.substr(5, close == std::string::npos ? 0 : close - 5), i + 1 });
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

namespace {

// What an example's outcome line says: the player's clicks and key presses, in order, and what must
// hold at the end of the run.
struct CExampleOutcome {
    struct CAction {
        int key = 0; // 0: a left click
        int x = 0, y = 0;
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
};

struct CRunnableExample {
    std::string where; // "docs/lua.md:144 (### `e:tag(tag)`)"
    std::string script;
    CExampleOutcome outcome;
    std::vector<std::string> faults; // of the outcome's text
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
void readOutcome(std::string text, CExampleOutcome& outcome, std::vector<std::string>& faults)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    static const std::regex CLICK("a click at (\\d+),(\\d+)(?: on .+)?");
    static const std::regex KEY("a press of key (\\d+)(?: \\(.+\\))?");
    static const std::regex READS("`([^`]+)` reads `([^`]*)`");
    static const std::regex UNSET("`([^`]+)` is not set");
    static const std::regex SHOWS("the screen at (\\d+),(\\d+) shows `([^`]+)`");
    static const std::regex COLOUR("the screen at (\\d+),(\\d+) is `([0-9A-F]{6})`");
    static const std::regex LOG("the log has `([^`]+)`");
    static const std::regex TRACE("the trace has `([^`]+)`");
    for (const std::string& clause : outcomeClauses(text)) {
        std::smatch m;
        if (std::regex_match(clause, m, CLICK))
            outcome.actions.push_back({ 0, std::stoi(m[1]), std::stoi(m[2]) });
        else if (std::regex_match(clause, m, KEY))
            outcome.actions.push_back({ std::stoi(m[1]), 0, 0 });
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
        else
            faults.push_back("an outcome clause the test cannot read: \"" + clause + "\"");
    }
}

std::vector<CRunnableExample> runnableExamples(const std::string& reference, const std::vector<std::string>& lines)
{
    const std::string OUTCOME = "Outcome: ";
    std::vector<CRunnableExample> examples;
    std::string heading;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("#", 0) == 0)
            heading = lines[i];
        if (!isReferenceFence(lines[i]))
            continue;
        const bool runnable = lines[i] == "```vsc runnable";
        const size_t start = i;
        std::string script;
        for (++i; i < lines.size() && !isReferenceFence(lines[i]); ++i)
            script += lines[i] + "\n";
        if (!runnable)
            continue;
        CRunnableExample example;
        example.where = "docs/" + reference + ":" + std::to_string(start + 1) + " (" + heading + ")";
        example.script = script;
        // The outcome is the paragraph right under the block.
        if (i + 1 < lines.size() && lines[i + 1].rfind(OUTCOME, 0) == 0) {
            std::string text = lines[i + 1].substr(OUTCOME.size());
            for (size_t next = i + 2; next < lines.size() && !lines[next].empty(); ++next)
                text += " " + lines[next];
            readOutcome(text, example.outcome, example.faults);
        } else {
            example.faults.push_back("no line \"" + OUTCOME + "...\" right under the block");
        }
        examples.push_back(std::move(example));
    }
    return examples;
}

// The game folder of the examples, as DOCS-FORMAT's author knows it: the demo's files and a rule picture.
const char* const EXAMPLE_GAME_FILES[] = { "bg_day.png",    "bg_evening.png",  "chara.png",     "rule.png",
                                           "bgm_theme.wav", "voice_hello.wav", "demo_movie.ogv" };

// The player's actions come one a second, from the first second on.
const int FRAMES_BETWEEN_ACTIONS = 60;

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

// What a run printed: the log with the trace apart, and the variables at its end.
struct CRunOutput {
    std::vector<std::string> trace;
    std::vector<std::string> log;
    std::map<std::string, std::string> variables;
    std::string fault; // the runner did not start or did not end
};

// One run of an example in the headless runner, in a game folder of its own, at a log level.
struct CExampleRun {
    CExampleRun(const CRunnableExample& example, int level)
    {
        for (const char* name : EXAMPLE_GAME_FILES)
            std::filesystem::copy_file(std::filesystem::path(QUORVEL_DOCS_GAME) / name, game.path() / name);
        game.write("system.ini", "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n"
                                 "SAVEPATH=save\n");
        game.write("main.vsc", example.script);
        std::vector<std::string> argv = { QUORVEL_RUN_PATH, game.path().string(), "frames=600",
                                          "level=" + std::to_string(level),
                                          "png=" + (game.path() / "last.png").string() };
        int frame = 0;
        for (const CExampleOutcome::CAction& action : example.outcome.actions) {
            frame += FRAMES_BETWEEN_ACTIONS;
            if (action.key != 0)
                argv.push_back("key=" + std::to_string(frame) + "," + std::to_string(action.key));
            else
                argv.push_back("click=" + std::to_string(frame) + "," + std::to_string(action.x) + "," +
                               std::to_string(action.y));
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
        // The lines before the run's summary are the log, with the trace, and the runner's own notes
        // ("# ..."), of which only a window title is not a fault. Hang bound: a run takes well under a
        // second.
        bool ended = false;
        for (std::string line = runner.readLine(120000); !line.empty(); line = runner.readLine(120000)) {
            if (line.rfind("# ", 0) == 0 && line.find(" frames, status ") != std::string::npos) {
                ended = true;
                break;
            }
            if (line.rfind("# title: ", 0) != 0)
                (isTraceLine(line) ? output.trace : output.log).push_back(line);
        }
        if (!ended)
            output.fault = "\n  no end of the run";
        for (std::string line = runner.readLine(120000); !line.empty(); line = runner.readLine(120000)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                output.variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return output;
    }

    CTempFolder game;
    CChildProcess runner;
    bool started = false;
};

// An example checked against its outcome: run at level 2, where every line of the log is an error or a
// warning, and, when the outcome names lines of the trace, once more at level 3.
struct CExampleCheck {
    explicit CExampleCheck(const CRunnableExample& example_)
        : example(example_)
        , run(example_, 2)
    {
        if (!example.outcome.traceTexts.empty())
            traced = std::make_unique<CExampleRun>(example_, 3);
    }

    // Empty when the runs ended as the outcome says, with no log line it does not name; else what went
    // wrong.
    std::string fault()
    {
        std::string faults;
        for (const std::string& fault : example.faults)
            faults += "\n  " + fault;
        const CExampleOutcome& outcome = example.outcome;
        const CRunOutput output = run.read();
        faults += output.fault;
        auto holds = [](const std::vector<std::string>& lines, const std::string& text) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        for (const std::string& line : output.log)
            if (!std::any_of(outcome.logTexts.begin(), outcome.logTexts.end(),
                             [&](const std::string& text) { return line.find(text) != std::string::npos; }))
                faults += "\n  a log line the outcome does not name: " + line;
        for (const std::string& text : outcome.logTexts)
            if (!holds(output.log, text))
                faults += "\n  no log line has `" + text + "`";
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
        if (traced) {
            const CRunOutput tracedOutput = traced->read();
            faults += tracedOutput.fault;
            for (const std::string& text : outcome.traceTexts)
                if (!holds(tracedOutput.trace, text))
                    faults += "\n  no trace line has `" + text + "`";
            if (!faults.empty()) {
                faults += "\n  the trace:";
                for (const std::string& line : tracedOutput.trace)
                    faults += "\n    " + line;
            }
        }
        return faults;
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
        for (const CExampleOutcome::CPixel& pixel : example.outcome.pixels) {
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
    CExampleRun run;
    std::unique_ptr<CExampleRun> traced;
};

} // namespace

TEST(AuthorReference, EveryRunnableExampleEndsAsItsOutcomeSays)
{
    for (const char* name : EXAMPLE_GAME_FILES)
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(QUORVEL_DOCS_GAME) / name))
            << QUORVEL_DOCS_GAME << " lacks " << name << " (the build makes it; the movie needs ffmpeg)";
    std::vector<CRunnableExample> examples;
    for (const std::string& reference : { TAGS_REFERENCE, LUA_REFERENCE, HOWTO }) {
        const std::vector<std::string> lines = referenceLines(reference);
        EXPECT_FALSE(lines.empty()) << "docs/" << reference << " cannot be read";
        for (CRunnableExample& example : runnableExamples(reference, lines))
            examples.push_back(std::move(example));
    }
    ASSERT_FALSE(examples.empty());

    // A few examples at a time, each one or two runs of a whole engine drawing on the CPU.
    const size_t RUNS_AT_ONCE = 3;
    std::deque<std::unique_ptr<CExampleCheck>> running;
    size_t next = 0;
    while (next < examples.size() || !running.empty()) {
        while (next < examples.size() && running.size() < RUNS_AT_ONCE)
            running.push_back(std::make_unique<CExampleCheck>(examples[next++]));
        const std::string fault = running.front()->fault();
        EXPECT_TRUE(fault.empty()) << running.front()->example.where << ":" << fault;
        running.pop_front();
    }
}

} // namespace quorvel

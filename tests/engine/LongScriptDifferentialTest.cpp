// A long script parsed in parts runs as the same script parsed whole: generated long games are played
// frame by frame on the real stage with the CPU renderer, as the headless runner plays them (16 ms
// frames, a block-counting script clock, clicks), once as the program loads them and once with every
// file parsed in one part at its load. The frames, the variables and the log must agree; only a parse
// error line of a file's rest may come later, when its share is parsed, in the same order and at the
// same depth. A game that differs is cut down to the fewest pieces that still differ and printed.
//
// QUORVEL_LONGDIFF_GAMES sets how many games each seed makes (default 10); QUORVEL_LONGDIFF_SEED runs
// that seed alone instead of the default ones.
#include "core/Charset.h"
#include "core/PackFile.h"
#include "engine/QuorvelParser.h"
#include "engine/SaveData.h"
#include "engine/ScriptBlockClock.h"
#include "tests/engine/LongGameGenerator.h"
#include "tests/support/DeltaDebugging.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PackWriter.h"
#include "tests/support/StageFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {

namespace {

constexpr int WIDTH = 160;
constexpr int HEIGHT = 96;

struct Outcome {
    std::vector<uint64_t> frames; // a hash of each frame's colours
    std::string variables;
    std::vector<std::string> log;
    std::string problem;
};

int environmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

class CLongGamePlayer : public CStageFixture {
public:
    CLongGamePlayer()
        : CStageFixture(WIDTH, HEIGHT)
    {
        CDynamicVariables::getInstance()->set("SaveDataPath", saves.path().string());
        setClock(&frameClock);
    }
    ~CLongGamePlayer()
    {
        engine.reset();
        setClock(nullptr);
        clearPackCaches();
    }
    CLongGamePlayer(const CLongGamePlayer&) = delete;
    CLongGamePlayer& operator=(const CLongGamePlayer&) = delete;

    // Empty when the game runs alike parsed in parts and whole, else what differs.
    std::string difference(const CLongGameGenerator::CGame& game)
    {
        currentCharset = game.shiftJis ? CHARSET_SHIFT_JIS : CHARSET_UTF_8;
        writeGame(game);
        const Outcome inParts = play(game, false);
        const Outcome whole = play(game, true);
        variables = inParts.variables;
        log = inParts.log;
        return compare(inParts, whole, parseErrorLines(game));
    }

    // The variables at the end of the last game played in parts, and its log.
    std::string variables;
    std::vector<std::string> log;

    // The fewest pieces of the long files that still differ (delta debugging over the pieces).
    CLongGameGenerator::CGame shrink(const CLongGameGenerator::CGame& game)
    {
        // The pieces of the long files may go; the boot file's only where it is the one file.
        auto cut = [&](size_t f) { return f > 0 || game.files.size() == 1; };
        std::vector<std::pair<size_t, size_t>> pieces; // file, piece
        for (size_t f = 0; f < game.files.size(); ++f)
            if (cut(f))
                for (size_t p = 0; p < game.files[f].pieces.size(); ++p)
                    pieces.emplace_back(f, p);
        auto made = [&](const std::vector<std::pair<size_t, size_t>>& kept) {
            CLongGameGenerator::CGame smaller = game;
            for (size_t f = 0; f < smaller.files.size(); ++f)
                if (cut(f))
                    smaller.files[f].pieces.clear();
            for (const auto& [f, p] : kept)
                smaller.files[f].pieces.push_back(game.files[f].pieces[p]);
            return smaller;
        };
        auto differs
            = [&](const std::vector<std::pair<size_t, size_t>>& kept) { return !difference(made(kept)).empty(); };
        pieces = test::fewestFailingPieces(std::move(pieces), differs);
        return made(pieces);
    }

private:
    void writeGame(const CLongGameGenerator::CGame& played)
    {
        for (const char* name : { "main.vsc", "long0.vsc", "long1.vsc", "root.pfs" })
            std::filesystem::remove(game.path() / name);
        CPackWriter::Entries packed;
        for (const auto& file : played.files) {
            if (file.packed)
                packed.emplace_back(file.name, played.bytesOf(file));
            else
                write(file.name, played.bytesOf(file));
        }
        if (!packed.empty())
            write("root.pfs", CPackWriter::build(6, packed));
        clearPackCaches();
    }

    // Each parse error line the game's files make, as the log writes it (UTF-8), without its indent.
    std::set<std::string> parseErrorLines(const CLongGameGenerator::CGame& game)
    {
        std::set<std::string> lines;
        for (const auto& file : game.files) {
            const std::string bytes = game.bytesOf(file);
            CQuorvelParser parser;
            parser.setSource(bytes.c_str());
            parser.parse();
            for (const std::string& message : parser.errors)
                lines.insert(game.shiftJis ? sjisToUtf8(file.name + message) : file.name + message);
        }
        return lines;
    }

    Outcome play(const CLongGameGenerator::CGame& game, bool whole)
    {
        Outcome outcome;
        for (const auto& file : std::filesystem::directory_iterator(saves.path()))
            std::filesystem::remove_all(file.path());
        remakeStage();
        fakes.sound = std::make_shared<CFakeSoundPlayerFactory>();
        fakes.platform->console.clear();
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        services.makeSaveStore = nullptr; // the engine's own save data: [save] and [load] work on files
        services.scriptClock = std::make_shared<CScriptBlockClock>();
        engine = std::make_unique<CQuorvel>(std::move(services));
        engine->parseLongScriptsWhole = whole;
        if (engine->reset(false)) {
            outcome.problem = "main.vsc did not load";
            return outcome;
        }
        size_t longest = 0;
        for (const auto& file : game.files)
            longest = std::max(longest, game.bytesOf(file).size());
        // Once the script rests, the frames that the rest's shares still need.
        int settle = static_cast<int>(longest / CQuorvel::DEFERRED_PARSE_FRAME_BYTES) + 3;
        for (int i = 0; i < game.maxFrames && settle > 0; ++i) {
            const uint32_t time = static_cast<uint32_t>(i + 1) * 16;
            frameClock.now = time;
            frame(time, i % game.clickEvery == game.clickEvery - 1);
            outcome.frames.push_back(frameHash());
            const int status = engine->caret.status;
            if (status == CQuorvel::STATUS_EXIT)
                break;
            if (status == CQuorvel::STATUS_STOP)
                --settle;
        }
        static_cast<CSaveData&>(*engine->saveData).flush();
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& [name, value] : engine->variables->values)
            values.emplace_back(name, value.getString());
        std::sort(values.begin(), values.end());
        for (const auto& [name, value] : values)
            outcome.variables += name + "=" + value + "\n";
        engine.reset();
        std::istringstream log(fakes.platform->console);
        for (std::string line; std::getline(log, line);)
            outcome.log.push_back(line);
        return outcome;
    }

    // FNV-1a over the frame's colours, as the headless runner's hash= prints it.
    uint64_t frameHash()
    {
        renderer->beginCpuAccess();
        uint64_t hash = 0xcbf29ce484222325ull;
        for (int y = 0; y < renderer->getHeight(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(renderer->getRow(y));
            for (int x = 0; x < renderer->getWidth(); ++x) {
                hash ^= row[x] & 0xFFFFFFu;
                hash *= 0x100000001b3ull;
            }
        }
        return hash;
    }

    static std::string compare(const Outcome& inParts, const Outcome& whole, const std::set<std::string>& parseErrors)
    {
        if (!inParts.problem.empty() || !whole.problem.empty())
            return inParts.problem + whole.problem;
        std::string differences;
        if (inParts.frames != whole.frames) {
            size_t at = 0;
            while (at < inParts.frames.size() && at < whole.frames.size() && inParts.frames[at] == whole.frames[at])
                ++at;
            differences += "the frames differ from frame " + std::to_string(at) + " on ("
                + std::to_string(inParts.frames.size()) + " frames in parts, " + std::to_string(whole.frames.size())
                + " whole)\n";
        }
        if (inParts.variables != whole.variables)
            differences += "the variables differ:\nin parts:\n" + inParts.variables + "whole:\n" + whole.variables;
        // The parse error lines of each file, and all the other lines, each in their own order: the
        // errors of a rest come when it is parsed, after what ran meanwhile (another file's load too).
        using Lines = std::vector<std::string>;
        auto split = [&](const Lines& log, std::map<std::string, Lines>& errors, Lines& others) {
            for (const std::string& line : log) {
                const size_t text = line.find_first_not_of(' ');
                if (text != std::string::npos && parseErrors.count(line.substr(text)))
                    errors[line.substr(text, line.find('(', text) - text)].push_back(line);
                else
                    others.push_back(line);
            }
        };
        std::map<std::string, Lines> partsErrors, wholeErrors;
        Lines partsOthers, wholeOthers;
        split(inParts.log, partsErrors, partsOthers);
        split(whole.log, wholeErrors, wholeOthers);
        for (const auto& [file, lines] : wholeErrors)
            differences += firstDifference("parse error lines of " + file, partsErrors[file], lines);
        for (const auto& [file, lines] : partsErrors)
            if (!wholeErrors.count(file))
                differences += firstDifference("parse error lines of " + file, lines, {});
        differences += firstDifference("log lines", partsOthers, wholeOthers);
        return differences;
    }

    static std::string firstDifference(
        const std::string& what, const std::vector<std::string>& inParts, const std::vector<std::string>& whole)
    {
        if (inParts == whole)
            return "";
        size_t at = 0;
        while (at < inParts.size() && at < whole.size() && inParts[at] == whole[at])
            ++at;
        auto around = [at](const std::vector<std::string>& lines) {
            std::string text;
            for (size_t i = at > 2 ? at - 2 : 0; i < std::min(lines.size(), at + 3); ++i)
                text += (i == at ? "> " : "  ") + lines[i] + "\n";
            return text;
        };
        return "the " + what + " differ at line " + std::to_string(at) + " (" + std::to_string(inParts.size())
            + " in parts, " + std::to_string(whole.size()) + " whole):\nin parts:\n" + around(inParts) + "whole:\n"
            + around(whole);
    }

    CTempFolder saves { std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                  : std::filesystem::temp_directory_path() };
    CFakeClock frameClock;
};

// Checks the game, and prints it cut down when it differs.
void expectAlike(CLongGamePlayer& player, const CLongGameGenerator::CGame& game, const std::string& name)
{
    const std::string difference = player.difference(game);
    if (difference.empty())
        return;
    const CLongGameGenerator::CGame smallest = player.shrink(game);
    ADD_FAILURE() << name << " runs otherwise in parts than whole:\n"
                  << difference << "cut down to:\n"
                  << smallest.describe() << "which differs so:\n"
                  << player.difference(smallest);
}

} // namespace

// The forms that brought the program down: an error in a share of the rest that is not its last one.
TEST(LongScriptDifferential, ErrorsInAShareBeforeTheLastRunAsInOnePart)
{
    struct Row {
        const char* form;
        const char* error;
        // A line the log holds, from the share's parse.
        const char* told = nullptr;
        // Booted from a short file whose log filter reads the running file at each parse error line
        // and drops the lines of a stray [/if]; the error comes once more in the last share.
        bool filter = false;
    };
    const Row rows[] = {
        { "a stray [/if]", "[/if]\n" },
        { "a text line read as a line tag", "Hello there.\n" },
        { "a tag over lines left open before a line of text that holds a tag",
          "[var name=f.open\n  data=1\n“Hello.”[rt]\n",
          "[ に対応する ] が見つかりません。" },
        { "errors in two shares, a log filter reading the running file", "[/if]\n[/loop]\n[/if]\n", nullptr, true },
    };
    CLongGamePlayer player;
    for (const Row& row : rows) {
        CLongGameGenerator::CPiece head = CLongGameGenerator::varLines(70 << 10, 0);
        CLongGameGenerator::CPiece tail = CLongGameGenerator::varLines((330 << 10) - head.text.size(), 3000);
        CLongGameGenerator::CGame game = CLongGameGenerator::singleFile(
            { { "[wait time=1000]\n", "" }, head, { row.error, "" }, tail, { "[stop]\n", "" } });
        if (row.filter) {
            game.files[0].name = "long0.vsc";
            game.files[0].pieces.insert(game.files[0].pieces.end() - 1, { row.error, "" });
            CLongGameGenerator::CFile boot;
            boot.name = "main.vsc";
            boot.pieces.push_back({ "[lua]\n"
                                    "function watch(e)\n"
                                    "  e:setLogFilter(function(e, line)\n"
                                    "    if not line:find(\".vsc(\", 1, true) or line:find(\"[\", 1, true) then return 0 end\n"
                                    "    e:getScriptSize(\"\")\n"
                                    "    if line:find(\"/if \", 1, true) then return 1 end\n"
                                    "    return 0\n"
                                    "  end)\n"
                                    "end\n"
                                    "[/lua]\n"
                                    "[calllua function=watch]\n[jump file=long0.vsc]\n",
                "" });
            game.files.insert(game.files.begin(), std::move(boot));
        }
        game.maxFrames = 120;
        expectAlike(player, game, row.form);
        const size_t lastAt = tail.text.rfind("data=") + 5;
        const std::string last = tail.text.substr(lastAt, tail.text.find(']', lastAt) - lastAt);
        EXPECT_NE(player.variables.find("f.n=" + last + "\n"), std::string::npos)
            << row.form << ": the game runs to its end";
        if (row.told) {
            EXPECT_EQ(std::count_if(player.log.begin(), player.log.end(),
                          [&](const std::string& line) { return line.find(row.told) != std::string::npos; }),
                1)
                << row.form;
        }
    }
}

TEST(LongScriptDifferential, GeneratedLongGamesRunAsInOnePart)
{
    const int games = environmentNumber("QUORVEL_LONGDIFF_GAMES", 10);
    std::vector<uint32_t> seeds = { 1, 2 };
    if (const int seed = environmentNumber("QUORVEL_LONGDIFF_SEED", 0); seed > 0)
        seeds = { static_cast<uint32_t>(seed) };
    CLongGamePlayer player;
    std::map<std::string, int> met;
    for (const uint32_t seed : seeds) {
        CLongGameGenerator generator(seed);
        for (int i = 0; i < games; ++i) {
            const CLongGameGenerator::CGame game = generator.next();
            for (const std::string& kind : game.kinds)
                ++met[kind];
            expectAlike(player, game, "game " + std::to_string(i) + " of seed " + std::to_string(seed));
        }
    }
    std::string tally;
    for (const auto& [kind, count] : met)
        tally += "  " + kind + ": " + std::to_string(count) + "\n";
    std::printf("games met:\n%s", tally.c_str());
}

} // namespace quorvel

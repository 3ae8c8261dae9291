/*
 * Builds repeatable random script games for comparing a parse in parts with a parse of the whole.
 * next() settles the traits of a game first, since the boot file and the long files read them, and
 * then writes the files as lists of pieces. A long file keeps its running offset, so that filler
 * can crowd parse errors round the places where the parse is cut. All choices are draws from one
 * number stream: a draw added, dropped or moved changes what the same seed makes from there on.
 * Pieces stay UTF-8 with bare line feeds until CGame::bytesOf turns a file into its final bytes.
 */
#include "tests/engine/LongGameGenerator.h"

#include "core/Charset.h"
#include "engine/Quorvel.h"

#include <algorithm>

namespace quorvel {

namespace {

// Where a long file's parse is cut: its first part is about 64 KiB, each later share about 256 KiB.
constexpr size_t FIRST_PART = size_t(64) << 10;
// The engine's own constant, so the edges move with it. FIRST_PART and LONG_FILE are written out
// here and have to be kept in step by hand.
constexpr size_t SHARE = CQuorvel::DEFERRED_PARSE_FRAME_BYTES;
// Read only for the tally of shares in longFile; a shorter file is written in just the same way.
constexpr size_t LONG_FILE = size_t(256) << 10;
// Within this many bytes of an edge, the filler holds errors thickly.
constexpr size_t NEAR_EDGE = 384;

// True from 384 bytes before an edge up to 383 after it: round the first edge, 65536, that is
// 65152 to 65919.
bool nearEdge(size_t at)
{
    // Answers for the offsets before the first window, where the unsigned subtraction below would
    // wrap.
    if (at + NEAR_EDGE < FIRST_PART)
        return false;
    // Shifted by NEAR_EDGE, so that a window starts at 0 of each share: 65152 gives 0, 65536 gives
    // 384, and 65920 gives 768, just outside.
    const size_t past = (at + NEAR_EDGE - FIRST_PART) % SHARE;
    return past < 2 * NEAR_EDGE;
}

// The edges the bytes [at, at + bytes) cross or come near.
bool spansEdge(size_t at, size_t bytes)
{
    // Both bounds are widened by NEAR_EDGE, so an offset for which nearEdge holds cannot lie in a
    // range this function turns down.
    for (size_t edge = FIRST_PART; edge < at + bytes + NEAR_EDGE; edge += SHARE)
        if (edge + NEAR_EDGE >= at)
            return true;
    return false;
}

// The Lua that the boot file opens with. Results reach the compared variables through [var] tags,
// with key telling the files apart, and "or" puts -1, none or 0 where a value is nil. The filter
// counts a line before it decides to drop it, so dropped lines count too. tonumber matters for
// probe.at, because in Lua a number never equals a string.
const char* const MAIN_LUA = "[lua]\n"
                             "probe = {}\n"
                             "lines = 0\n"
                             "function probe.size(e, p)\n"
                             "  e:tag{\"var\", name = \"f.size_\" .. p.key, data = e:getScriptSize(p.file) or -1}\n"
                             "end\n"
                             "function probe.block(e, p)\n"
                             "  local b = e:getScriptBlock{file = p.file, index = tonumber(e:var(\"f.bi\")) or 0}\n"
                             "  e:tag{\"var\", name = \"f.block_\" .. p.key,\n"
                             "        data = (b.command or \"none\") .. \":\" .. tostring(b.line or 0)}\n"
                             "end\n"
                             "-- Counts the lines of tags (a parse error line has no bracket, so it counts the same\n"
                             "-- whenever it comes) and drops the ones of a marked text. At a parse error line it\n"
                             "-- reads the running file, which parses on its rest if that waits, and it drops the\n"
                             "-- lines of a stray [/if], wherever their share is parsed.\n"
                             "function probe.filter(e)\n"
                             "  e:setLogFilter(function(e, line)\n"
                             "    if line:find(\"[\", 1, true) then lines = lines + 1 end\n"
                             "    if line:find(\"dropme\", 1, true) then return 1 end\n"
                             "    if line:find(\".vsc(\", 1, true) and not line:find(\"[\", 1, true) then\n"
                             "      e:getScriptSize(\"\")\n"
                             "      if line:find(\"/if \", 1, true) then return 1 end\n"
                             "    end\n"
                             "    return 0\n"
                             "  end)\n"
                             "end\n"
                             "function probe.count(e) e:tag{\"var\", name = \"f.lines\", data = lines} end\n"
                             "-- In one frame, looks a label of the file that runs up, and reads its size.\n"
                             "function probe.frame(e)\n"
                             "  if e:getFrameNumber() == probe.at then\n"
                             "    e:debugSkip{label = \"nowhere\"}\n"
                             "    e:tag{\"var\", name = \"f.size_here\", data = e:getScriptSize(\"\") or -1}\n"
                             "  end\n"
                             "end\n"
                             "function probe.hook(e, p)\n"
                             "  probe.at = tonumber(p.at)\n"
                             "  e:setEventHandler{onEnterFrame = \"probe.frame\"}\n"
                             "end\n"
                             "[/lua]\n";

} // namespace

CLongGameGenerator::CLongGameGenerator(uint32_t seed)
    : random(0x9E3779B97F4A7C15ull ^ seed)
{
    // Steps the state once and throws the value away, so the first draw that counts comes from a
    // mixed state.
    number(0, 1);
}

// Both ends are included. high must not be below low: number(0, -1) would take a remainder by
// zero.
int CLongGameGenerator::number(int low, int high)
{
    // A linear congruential step, wrapping at 64 bits. The low bits of such a generator repeat
    // after short periods, so the result uses the top 31, which also fit an int. No standard
    // distribution is used, as those may differ between libraries.
    random = random * 6364136223846793005ull + 1442695040888963407ull;
    return low + static_cast<int>((random >> 33) % static_cast<uint64_t>(high - low + 1));
}

// chance(30) holds for the draws 0 to 29. It uses up one draw whatever the outcome, but none where
// a && before it has already failed.
bool CLongGameGenerator::chance(int percent)
{
    return number(0, 99) < percent;
}

// Whole lines only, so the text may pass bytes by less than one line: varLines(50, 0) makes three
// lines of 22 bytes, 66 in all, and bytes = 0 makes none. The data rises by one per line, so the
// last value of f.n tells how far the script ran.
CLongGameGenerator::CPiece CLongGameGenerator::varLines(size_t bytes, int first)
{
    CPiece piece;
    for (int n = first; piece.text.size() < bytes; ++n)
        piece.text += "[var name=f.n data=" + std::to_string(n) + "]\n";
    piece.summary = "[var name=f.n data=N] lines from N=" + std::to_string(first) + ", "
        + std::to_string(piece.text.size()) + " bytes";
    return piece;
}

// Uses main.vsc because that is the name the engine boots from. Charset, line ends, clicks and
// frame limit keep the defaults of CGame and CFile.
CLongGameGenerator::CGame CLongGameGenerator::singleFile(std::vector<CPiece> pieces)
{
    CGame game;
    CFile file;
    file.name = "main.vsc";
    file.pieces = std::move(pieces);
    game.files.push_back(std::move(file));
    return game;
}

CLongGameGenerator::CGame CLongGameGenerator::next()
{
    CGame game;
    // Reset per game, not per file: the x labels count on from the first long file into the
    // second, so none of them occurs twice.
    labelCount = 0;
    game.shiftJis = chance(30);
    // From here to secondFilePacked the traits are drawn that mainFile, longFile and action read,
    // so this has to come before the first file is written.
    game.kinds.insert(game.shiftJis ? "Shift_JIS" : "UTF-8");
    secondFile = chance(75);
    functionCount = secondFile ? number(2, 5) : 0;
    secondFilePacked = secondFile && chance(30);
    game.clickEvery = number(2, 5);
    // In KiB, 45% of the draws give 270 to 450, 30% give 450 to 1200, 20% give 1200 to 2500 and 5%
    // give 2500 to 4000. Even the smallest lies above LONG_FILE.
    auto size = [this] {
        const int kind = number(0, 99);
        if (kind < 45)
            return static_cast<size_t>(number(270, 450)) << 10;
        if (kind < 75)
            return static_cast<size_t>(number(450, 1200)) << 10;
        if (kind < 95)
            return static_cast<size_t>(number(1200, 2500)) << 10;
        return static_cast<size_t>(number(2500, 4000)) << 10;
    };
    const bool logFilter = chance(40);
    game.files.push_back(mainFile(game, logFilter));
    const size_t firstSize = size();
    game.files.push_back(longFile(game, "long0.vsc", firstSize, true, false));
    if (secondFile) {
        // One second file in five stays at 20 to 200 KiB, below LONG_FILE, so a long file also
        // meets a short one.
        const size_t secondSize = chance(20) ? static_cast<size_t>(number(20, 200)) << 10 : size();
        game.files.push_back(longFile(game, "long1.vsc", secondSize, false, chance(50)));
        game.files.back().packed = secondFilePacked;
        if (secondFilePacked)
            game.kinds.insert("a long file in a pack archive");
        game.kinds.insert("two long files");
    }
    for (const CFile& file : game.files) {
        if (file.crlf)
            game.kinds.insert("CR LF");
        if (file.bom)
            game.kinds.insert("byte order mark");
    }
    return game;
}

CLongGameGenerator::CFile CLongGameGenerator::mainFile(CGame& game, bool logFilter)
{
    CFile file;
    file.name = "main.vsc";
    std::string text = MAIN_LUA;
    // The if sets the g counters only while g.init is not 1. When the boot file runs again after a
    // [reset] with g.init kept, g.resets keeps its 1 and no second reset follows.
    text += "[fontdefault size=10 rubysize=0 width=140 height=40]\n[fontinit]\n"
            "[if estimate=\"$g.init != 1\"]\n[var name=g.init data=1]\n[var name=g.resets data=0]\n"
            "[var name=g.loads data=0]\n[/if]\n[var name=f.steps data=0]\n";
    // Installed before the jump below, so that the filter already sees the log lines that come
    // with the first long file.
    if (logFilter) {
        text += "[calllua function=probe.filter]\n";
        game.kinds.insert("log filter");
    }
    if (chance(40)) {
        text += "[calllua function=probe.hook at=" + std::to_string(number(1, 8)) + "]\n";
        game.kinds.insert("Lua looks labels up");
    }
    // The story leaves the boot file here. The labels behind the jump are reached only by [call
    // file=main.vsc label=...], and each of their parts ends in [return].
    text += "[jump file=long0.vsc]\n"
            "*sizes\n[calllua function=probe.size file=long0.vsc key=a]\n";
    if (secondFile)
        text += "[calllua function=probe.size file=long1.vsc key=b]\n";
    text += "[return]\n*blocks\n[calllua function=probe.block file=long0.vsc key=a]\n";
    if (secondFile)
        text += "[calllua function=probe.block file=long1.vsc key=b]\n";
    text += "[return]\n*count\n[calllua function=probe.count]\n[return]\n";
    file.pieces.push_back({ text, "" });
    return file;
}

// Returns a text without its line end, which the caller adds. The Latin lines open with a
// backslash, unlike the bare Hello that action counts as a line tag. 表 and ソ have a backslash byte
// as their second byte in Shift_JIS, which catches a parser that reads bytes instead of
// characters.
std::string CLongGameGenerator::storyText()
{
    static const char* const TEXTS[] = { "\\Story goes on.", "あいうえお、かきくけこ。", "“Quoted,” she said.",
        "表示のソースを見る。", "\\dropme, a line the filter drops.", "漢字[ruby text=\"かん\"]感[/ruby]じ",
        "\\Ten words of a line go here to fill it." };
    return TEXTS[number(0, static_cast<int>(std::size(TEXTS)) - 1)];
}

std::string CLongGameGenerator::action(CGame& game, const std::string& file, bool mayLeave)
{
    // Cases 13 and up, which call the other long file, use macros, load or reset, are drawn only
    // with mayLeave, so the functions of the second file cannot reach them.
    switch (number(0, mayLeave ? 17 : 12)) {
    case 0:
        // Multiples of 16 ms, the frame step of the player: 1 to 6 frames.
        return "[wait time=" + std::to_string(number(1, 6) * 16) + "]\n";
    case 1:
    case 2: {
        static const char* const ENDS[] = { "@\n", "[rt]\n", "[rp]\n", "\n", "@[rp]\n" };
        game.kinds.insert("text");
        return storyText() + ENDS[number(0, 4)];
    }
    case 3: {
        const int id = number(0, 3);
        // Six hex digits and the closing zero take 7 of the 8 bytes.
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(number(0, 0xFFFFFF)));
        // Only four ids, so later draws hit layers that exist already. At the largest offsets, 150
        // and 90, the 12 by 8 layer still shows in part on the 160 by 96 stage.
        return "[lyc id=b" + std::to_string(id) + " file=none width=12 height=8 color=" + colour + "][lyprop id=b"
            + std::to_string(id) + " left=" + std::to_string(number(0, 150)) + " top=" + std::to_string(number(0, 90))
            + "][flip]\n";
    }
    case 4:
        return "[var name=f.steps data=$f.steps+1]\n";
    case 5:
        game.kinds.insert("Lua reads sizes");
        return "[call file=main.vsc label=sizes]\n";
    case 6:
        game.kinds.insert("Lua reads blocks");
        // Half of the indices stay low, where even a short file is likely to have a block; the
        // others reach deep into the rest or past its end.
        return "[var name=f.bi data=" + std::to_string(chance(50) ? number(0, 3000) : number(0, 200000))
            + "][call file=main.vsc label=blocks]\n";
    case 7:
        return "[call file=main.vsc label=count]\n";
    case 8:
        game.kinds.insert("a label met twice");
        // Each long file holds at least one *dup, and longFile gives each its section's number, so
        // f.dup tells which of them was taken.
        return "[call label=dup]\n";
    case 9:
        game.kinds.insert("line tags");
        return chance(50) ? "Hello\n" : "flip\n";
    case 10:
        // No file written here has this label, so the search finds no match however much of the
        // file it reads.
        return "[jump label=nowhere]\n";
    case 11:
        game.kinds.insert("loops");
        return "[var name=f.i data=0][loop estimate=\"$f.i < 3\"][var name=f.i data=$f.i+1][/loop]\n";
    case 12:
        game.kinds.insert("save");
        return "[save file=s" + std::to_string(number(0, 1)) + ".dat]\n";
    case 13:
    case 14:
        // Without a second file functionCount is 0, and the draw of a function below would have an
        // empty range.
        if (!secondFile || file != "long0.vsc")
            return "[wait time=16]\n";
        game.kinds.insert("calls into the other long file");
        if (chance(30)) {
            game.kinds.insert("a call while its rest waits");
            // Without a label the call enters at the top of the file and runs its start, which
            // longFile closes with a [return].
            return "[call file=long1.vsc]\n";
        }
        return "[call file=long1.vsc label=fn" + std::to_string(number(0, functionCount - 1)) + "]\n";
    case 15:
        game.kinds.insert("macros");
        return "[mac" + std::to_string(number(0, 1)) + " v=" + std::to_string(number(0, 99)) + "]\n";
    case 16:
        game.kinds.insert("load");
        // g.loads is raised before [load], because the script goes on elsewhere from there. The
        // pass that follows then finds the test false instead of loading over and over.
        return "[save file=l.dat][wait time=16][if estimate=\"$g.loads == 0\"][var name=g.loads data=1]"
               "[load file=l.dat][/if]\n";
    default:
        game.kinds.insert("reset");
        return "[if estimate=\"$g.resets == 0\"][var name=g.resets data=1][reset][/if]\n";
    }
}

std::string CLongGameGenerator::parseError(CGame& game)
{
    game.kinds.insert("parse errors");
    switch (number(0, 5)) {
    case 0:
        return "[/if]\n";
    case 1:
        return "[/loop]\n";
    case 2:
        return "[else]\n";
    case 3:
        return "[elseif estimate=1]\n";
    case 4:
        game.kinds.insert("line tags");
        return "Hello there, world\n";
    default:
        return "[&scpsupport mode=add char= command=rt]\n";
    }
}

// at is the offset in the file where the piece will start. The piece ends with the first whole
// entry that reaches bytes, so it may run a little over. With executed set it holds only comments
// and parse errors, so running through it sets no variable and shows no story text.
CLongGameGenerator::CPiece CLongGameGenerator::filler(CGame& game, size_t at, size_t bytes, bool executed)
{
    CPiece piece;
    int errors = 0;
    std::string& text = piece.text;
    // A shortcut only: where no edge is near the piece, nearEdge would fail for each line and no
    // draw would be made either way.
    const bool atEdge = spansEdge(at, bytes);
    while (text.size() < bytes) {
        const size_t here = at + text.size();
        if (atEdge && nearEdge(here) && chance(25)) {
            text += parseError(game);
            ++errors;
            game.kinds.insert("errors at a share's edge");
            continue;
        }
        // In thousandths: 8 parse errors, 4 block comments, 2 labels, 486 line comments, 350
        // variables and 150 story lines. With executed set, all from 12 up become line comments.
        const int kind = number(0, 999);
        if (kind < 8) {
            text += parseError(game);
            ++errors;
        } else if (kind < 12) {
            text += "/* a comment\n   of two lines */\n";
        } else if (kind < 14 && !executed) {
            text += "*x" + std::to_string(labelCount++) + "\n";
        } else if (kind < 500 || executed) {
            text += kind % 2 ? "; the story's notes, kept in the script\n" : "// notes, kept in the script too\n";
        } else if (kind < 850) {
            // f.z is set nowhere else, so its presence among the variables means that a part meant
            // to be skipped has run.
            text += "[var name=f.z data=" + std::to_string(kind) + "]\n";
        } else {
            text += storyText() + "\n";
        }
    }
    game.kinds.insert("comments");
    piece.summary = std::to_string(text.size()) + " bytes of " + (executed ? "comments" : "script never run") + " with "
        + std::to_string(errors) + " parse errors";
    return piece;
}

CLongGameGenerator::CFile CLongGameGenerator::longFile(
    CGame& game, const std::string& name, size_t size, bool boot, bool macroFile)
{
    CFile file;
    file.name = name;
    file.crlf = chance(25);
    file.bom = !game.shiftJis && chance(25);
    size_t at = 0;
    // Everything goes into the file through this lambda, which keeps at equal to the length so
    // far; a piece pushed past it would shift the edges filler aims at.
    auto add = [&](CPiece piece) {
        at += piece.text.size();
        file.pieces.push_back(std::move(piece));
    };
    auto addText = [&](const std::string& text) { add({ text, "" }); };
    if (size >= LONG_FILE) {
        // Rounds up: with shares of 256 KiB, a size of 450 KiB leaves 386 KiB after the first part
        // and so counts as two. The planned size is used; the finished file may be longer.
        const size_t shares = (size - FIRST_PART + SHARE - 1) / SHARE;
        game.kinds.insert(shares <= 1 ? "the rest in one share"
                : shares == 2         ? "the rest in two shares"
                                      : "the rest in many shares");
    }

    // The start runs while the rest waits for its shares: nothing here looks a label of the file up.
    std::string start;
    if (boot && secondFile && chance(60))
        start += "[macroadd file=long1.vsc]\n";
    const int starting = boot ? number(1, 6) : number(0, 3);
    for (int i = 0; i < starting; ++i)
        start += action(game, name, boot);
    addText(start);
    if (boot && chance(25)) {
        game.kinds.insert("the caret runs past the first part");
        add(varLines(static_cast<size_t>(number(20, 90)) << 10, 0));
    } else if (boot && chance(25)) {
        // Its glyph looks at what follows the wait.
        game.kinds.insert("a click wait at the first part's end");
        // The start is far shorter than 64 KiB, so the subtraction cannot wrap. As varLines may
        // run over by part of a line, the wait begins between 48 bytes before the edge and a
        // little after it.
        add(varLines(FIRST_PART - at - static_cast<size_t>(number(0, 48)), 0));
        addText("\\Wait here.@\n");
    }
    // The sections, run in an order of their own: each jumps to the next by its label.
    const int sections = boot ? number(3, 7) : functionCount;
    // order[i] is the section that runs i-th, and nextOf[k] the one to run after section k, or -1
    // for the last. With order 2, 0, 1 the start jumps to S2, nextOf[2] is 0, nextOf[0] is 1 and
    // nextOf[1] is -1. The second file's sections are functions that return, so its order goes
    // unused.
    std::vector<int> order(static_cast<size_t>(sections));
    for (int i = 0; i < sections; ++i)
        order[static_cast<size_t>(i)] = i;
    if (boot)
        for (int i = sections - 1; i > 0; --i)
            std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(number(0, i))]);
    std::vector<int> nextOf(static_cast<size_t>(sections), -1);
    for (int i = 0; i + 1 < sections; ++i)
        nextOf[static_cast<size_t>(order[static_cast<size_t>(i)])] = order[static_cast<size_t>(i + 1)];
    addText(boot ? "[jump label=S" + std::to_string(order[0]) + "]\n" : "[return]\n");

    // Shares out what the start has left of size. If the start has used it all, the sections get
    // no bulk, only their heads and bodies.
    const size_t perSection = size > at ? (size - at) / static_cast<size_t>(std::max(sections, 1)) : 0;
    for (int k = 0; k < sections; ++k) {
        const size_t sectionEnd = at + perSection;
        const std::string label = boot ? "S" + std::to_string(k) : "fn" + std::to_string(k);
        // Stores the step count on entry and then raises it, so the variables at the end show
        // which sections ran and in what order.
        std::string head
            = "*" + label + "\n[var name=f." + label + " data=$f.steps][var name=f.steps data=$f.steps+1]\n";
        const int acts = number(1, 4);
        for (int i = 0; i < acts; ++i)
            head += action(game, name, boot);
        // An if or a loop whose body runs over the edges of shares.
        const int spanning = number(0, 3);
        if (spanning == 1) {
            game.kinds.insert("an if over shares");
            addText(head + "[if estimate=\"$f.steps % 2 == 0\"]\n");
            // May be as long as 300 KiB and pass sectionEnd. The bulk loop below then does not
            // run, and the file grows beyond size.
            add(filler(game, at, static_cast<size_t>(number(16, 300)) << 10, true));
            addText("[elseif estimate=\"$f.steps % 3 == 0\"]\n" + action(game, name, boot) + "[else]\n"
                + action(game, name, boot) + "[/if]\n");
        } else if (spanning == 2) {
            game.kinds.insert("a loop over shares");
            addText(head + "[var name=f.i data=0][loop estimate=\"$f.i < 2\"][var name=f.i data=$f.i+1]\n");
            // No action may go in this body: its own little loop also counts in f.i and leaves it
            // at 3, which would end this one before its second turn.
            add(filler(game, at, static_cast<size_t>(number(16, 300)) << 10, true));
            addText("[/loop]\n");
        } else {
            addText(head);
        }
        // The last section in running order stops the script, which lets the player finish before
        // its frame limit.
        if (!boot)
            addText("[return]\n");
        else if (nextOf[static_cast<size_t>(k)] >= 0)
            addText("[jump label=S" + std::to_string(nextOf[static_cast<size_t>(k)]) + "]\n");
        else
            addText("[call file=main.vsc label=count]\n[stop]\n");
        // What lies behind the jump is never run: the bulk, in pieces of at most 64 KiB.
        bool dup = chance(60) || k == 0;
        while (at < sectionEnd) {
            if (dup && chance(30)) {
                addText("*dup\n[var name=f.dup data=" + std::to_string(k) + "]\n[return]\n");
                dup = false;
            }
            // Separate pieces let the shrinking drop the bulk bit by bit. at is below sectionEnd
            // here, so at least one byte is asked for and the loop moves on.
            add(filler(game, at, std::min(sectionEnd - at, size_t(64) << 10), false));
        }
        // Catches the *dup that the loop did not place, by chance or because it never ran.
        if (dup)
            addText("*dup\n[var name=f.dup data=" + std::to_string(k) + "]\n[return]\n");
    }
    // The targets of the tags mac0 and mac1 that action writes; $v is the value given as v, so
    // [mac0 v=7] leaves 7 in f.mac0.
    if (macroFile)
        for (int m = 0; m < 2; ++m)
            addText("*mac" + std::to_string(m) + "\n[var name=f.mac" + std::to_string(m) + " data=$v]\n[return]\n");
    if (chance(8)) {
        game.kinds.insert("a [lua] block in a long file");
        addText("[lua]\nfunction inner(e) e:tag{\"var\", name = \"f.inner\", data = 1} end\n[/lua]\n");
    }
    // Has to come last, as anything after it would belong to the open if.
    if (chance(10)) {
        game.kinds.insert("an if left open at the end");
        addText("[if estimate=0]\n; never closed\n");
    }
    return file;
}

// Converts anew on each call and leaves the pieces alone. The result can differ in length from the
// offsets used while writing, which count UTF-8 with bare line feeds.
std::string CLongGameGenerator::CGame::bytesOf(const CFile& file) const
{
    std::string text;
    for (const CPiece& piece : file.pieces)
        text += piece.text;
    if (file.crlf) {
        std::string crlf;
        // Room for one added byte per 16, a guess that only saves reallocations; shorter lines
        // still work.
        crlf.reserve(text.size() + text.size() / 16);
        for (const char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        text.swap(crlf);
    }
    // Returns before the byte order mark is looked at, so bom has no effect on a Shift_JIS game.
    if (shiftJis)
        return utf8ToSjis(text);
    return file.bom ? "\xEF\xBB\xBF" + text : text;
}

// The text stays UTF-8 even for a Shift_JIS game, while the sizes are those of the converted
// bytes. Pieces without a summary are printed in full, so a game that has been cut down can be
// read as a script.
std::string CLongGameGenerator::CGame::describe() const
{
    std::string text = shiftJis ? "Shift_JIS" : "UTF-8";
    text += ", a click every " + std::to_string(clickEvery) + " frames\n";
    for (const CFile& file : files) {
        text += "== " + file.name + " (" + std::to_string(bytesOf(file).size()) + " bytes"
            + (file.crlf ? ", CR LF" : "") + (file.bom ? ", BOM" : "") + (file.packed ? ", in root.pfs" : "") + ")\n";
        for (const CPiece& piece : file.pieces)
            text += piece.summary.empty() ? piece.text : "<" + piece.summary + ">\n";
    }
    return text;
}

} // namespace quorvel

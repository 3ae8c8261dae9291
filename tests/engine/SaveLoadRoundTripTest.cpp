// Save and load as a round trip: a script builds a scene on the real stage (CPU renderer), saves and
// stops, or saves from a click wait through a key's handler; a fresh stage and engine load that save.
// The last frames must be the same pixel for pixel (and the backlog's view, when the script opens
// it), and so must the variables, among them the sound report taken after the save, and the
// backlog's pages. A script that saves a first time on its way is also loaded from that save, played
// on to its own save, and that save loaded again. Fixed rows hold scenes that once came back wrong;
// generated scripts look for new ones, and a differing script is shrunk to the fewest pieces that
// still differ before it is printed.
//
// QUORVEL_ROUNDTRIP_CASES (scripts a seed, default 100), QUORVEL_ROUNDTRIP_SEED (one seed in place of
// seeds 1 to 3) and QUORVEL_ROUNDTRIP_FAMILIES (a comma list of picture, message, text, time; default
// all) set the generated run, for longer runs by hand.
#include "engine/SaveData.h"
#include "tests/engine/RoundTripScriptGenerator.h"
#include "tests/support/DeltaDebugging.h"
#include "tests/support/PngWriter.h"
#include "tests/support/StageFixture.h"
#include "tests/support/TempFolder.h"
#include "text/BackLog.h"
#include "text/TextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

using CGeneratedScript = CRoundTripScriptGenerator::CScript;

// Every script is a story in message layer m1, placed in the layer tree, and ends the same way.
const char SCRIPT_HEAD[] = "[chgmsg id=m1 layered=1][font left=10 top=150 width=300 height=80 size=16]\n";
// Taken after the save, so that the loaded game reports what it plays.
const char SOUND_REPORT[] = "[var name=t.sound system=get_sound_info]";
// The key whose handler saves from the first click wait.
constexpr int SAVE_KEY = 83;
// The backlog's key.
constexpr int BACKLOG_KEY = 38;

// A frame runs until the script stops or this many frames pass (the longest generated script waits
// well under a tenth of it).
constexpr int MAX_FRAMES = 1000;
// Frames after the stop, so that effects still running (text coming in, tweens, a save's replayed
// tweens) end before the frames are compared. Text still coming in or going takes more, as long as
// it runs: a long page with a delay per character outlasts them.
constexpr int SETTLE_FRAMES = 40;

std::string joinScript(const CGeneratedScript& script)
{
    std::string text = script.withoutHead ? "" : SCRIPT_HEAD;
    if (script.backlogShown)
        text += "[backlog allow=1]\n";
    if (script.savedInClickWait)
        text += "[setonpush key=" + std::to_string(SAVE_KEY) + " label=save_game call=1]\n";
    for (size_t i = 0; i < script.pieces.size(); ++i)
        text += (i == 0 ? "" : "\n") + script.pieces[i];
    if (!script.savedInClickWait)
        return text + "\n[flip][save file=s.dat]" + SOUND_REPORT + "[stop]\n";
    // The handler marks the save, so that the round trip stops at the click wait it returns to.
    return text + "\n[flip][var name=f.last data=1]@[stop]\n*save_game\n[var name=f.saved data=1][save file=s.dat]" + SOUND_REPORT
        + "[return]\n";
}

bool savesOnItsWay(const CGeneratedScript& script)
{
    return std::any_of(script.pieces.begin(), script.pieces.end(), [](const std::string& piece) {
        return piece == CRoundTripScriptGenerator::CHAIN_SAVE || piece == CRoundTripScriptGenerator::CHAIN_SAVE_BEHIND_SCREEN;
    });
}

// Pictures with edges and corners of their own, so that a move, a turn or a reversal shows.
std::string patternPicture(int width, int height, bool alpha, uint32_t seed)
{
    CPngWriter::Image image;
    image.width = width;
    image.height = height;
    image.colorType = alpha ? 6 : 2;
    const int channels = alpha ? 4 : 3;
    image.rows.resize(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &image.rows[(static_cast<size_t>(y) * width + x) * channels];
            pixel[0] = static_cast<uint8_t>(x * 255 / width);
            pixel[1] = static_cast<uint8_t>(y * 255 / height);
            pixel[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? seed : 255 - seed);
            if (alpha) {
                // A figure: opaque inside an ellipse, clear around it.
                const double dx = (x - width / 2.0) / (width / 2.0);
                const double dy = (y - height / 2.0) / (height / 2.0);
                pixel[3] = dx * dx + dy * dy <= 1.0 ? 255 : 0;
            }
        }
    }
    return CPngWriter::encode(image);
}

std::string rulePicture(int width, int height)
{
    CPngWriter::Image image;
    image.width = width;
    image.height = height;
    image.colorType = 0;
    image.rows.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.rows[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 255 / (width - 1));
    return CPngWriter::encode(image);
}

// What the player has before them once the script stopped.
struct Outcome {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> backlogFrame;
    std::string variables;
    std::string backlog;
    std::string problem; // why there is no outcome
    bool exited = false; // the program ended before the script did: no frame was taken
};

std::string describeBlock(const CScriptBlock& block)
{
    std::vector<std::pair<std::string, std::string>> params;
    for (const auto& [key, value] : block.params)
        params.emplace_back(key, value);
    std::sort(params.begin(), params.end());
    std::string text = "[" + block.name.str();
    for (const auto& [key, value] : params)
        text += " " + key + "=" + value;
    return text + "]";
}

// One game folder with the pictures; each round trip makes its stages and engines afresh.
class CRoundTrip : public CStageFixture {
public:
    CRoundTrip() : CStageFixture(WIDTH, HEIGHT)
    {
        write("bg_day.png", patternPicture(WIDTH, HEIGHT, false, 40));
        write("bg_evening.png", patternPicture(WIDTH, HEIGHT, false, 200));
        write("chara.png", patternPicture(90, 160, true, 120));
        write("rule.png", rulePicture(WIDTH, HEIGHT));
        write("load.vsc", "[load file=s.dat]\n");
        write("loadchain.vsc", "[load file=c.dat]\n");
        saveFolder = saves.path();
        CDynamicVariables::getInstance()->set("SaveDataPath", saveFolder.string());
    }

    // Empty when the loaded game is the one saved, else what differs.
    std::string difference(const CGeneratedScript& script)
    {
        for (const auto& file : std::filesystem::directory_iterator(saveFolder))
            std::filesystem::remove_all(file.path());
        write("main.vsc", joinScript(script));
        const Outcome saved = play("main.vsc", script);
        if (!saved.problem.empty())
            return "the saving run: " + saved.problem;
        if (script.exitSaveFrames > 0)
            return exitSaveDifference(script, saved);
        std::string differences = compare(saved, play("load.vsc", script), "the loading run");
        if (!differences.empty() || !savesOnItsWay(script))
            return differences;
        // Loaded from the first save, the game plays on to the second and saves it again.
        differences = compare(saved, play("loadchain.vsc", script), "the run loaded from the first save");
        if (!differences.empty())
            return differences;
        return compare(saved, play("load.vsc", script), "the loading run after the run loaded from the first save");
    }

    // The fewest pieces that still differ (delta debugging over the piece list).
    CGeneratedScript shrink(CGeneratedScript script)
    {
        std::vector<std::string>& pieces = script.pieces;
        auto differs = [&](const std::vector<std::string>& rest) {
            CGeneratedScript smaller = script;
            smaller.pieces = rest;
            return !difference(smaller).empty();
        };
        pieces = test::fewestFailingPieces(std::move(pieces), differs);
        if (pieces.size() == 1 && differs({}))
            pieces.clear();
        return script;
    }

private:
    // How a run ends: at the script's stop (or the click wait after its handler saved), or with the
    // program's exit save, in the wait after the exit mark or some frames after a load.
    enum class END { AT_ITS_STOP, IN_ITS_WAIT, AFTER_THE_LOAD };

    // A game that plays on to its end shows what the game ended in a wait and loaded from its exit save
    // shows once it played on to that end; so does one ended again after that load, and loaded again.
    std::string exitSaveDifference(const CGeneratedScript& script, const Outcome& played)
    {
        Outcome ended = play("main.vsc", script, END::IN_ITS_WAIT);
        if (!ended.problem.empty())
            return "the run ended in its wait: " + ended.problem;
        std::string differences = compare(played, play("load.vsc", script), "the run loaded from the exit save");
        if (!differences.empty() || !ended.exited)
            return differences;
        ended = play("load.vsc", script, END::AFTER_THE_LOAD);
        if (!ended.problem.empty())
            return "the loaded run ended again: " + ended.problem;
        return compare(played, play("load.vsc", script), "the run loaded from the second exit save");
    }

    static std::string compare(const Outcome& saved, const Outcome& loaded, const std::string& run)
    {
        if (!loaded.problem.empty())
            return run + ": " + loaded.problem;
        std::string differences;
        if (saved.frame != loaded.frame)
            differences += "the frames differ: " + describeFrames(saved.frame, loaded.frame) + "\n";
        if (saved.backlogFrame != loaded.backlogFrame)
            differences += "the backlog's views differ: " + describeFrames(saved.backlogFrame, loaded.backlogFrame) + "\n";
        if (saved.variables != loaded.variables)
            differences += "the variables differ:\nsaved:\n" + saved.variables + "loaded:\n" + loaded.variables;
        if (saved.backlog != loaded.backlog)
            differences += "the backlog differs:\nsaved:\n" + saved.backlog + "loaded:\n" + loaded.backlog;
        return differences.empty() ? "" : run + ": " + differences;
    }

    // Plays until the script stops, or until it waits for a click again after its handler saved, or
    // until the program ends as end says.
    Outcome play(const std::string& bootFile, const CGeneratedScript& script, END end = END::AT_ITS_STOP)
    {
        Outcome outcome;
        remakeStage();
        CDynamicVariables::getInstance()->set("ini.Boot", bootFile);
        // Fresh players too, as a fresh start of the program has.
        fakes.sound = std::make_shared<CFakeSoundPlayerFactory>();
        CQuorvel::CServices services = fakes.services();
        services.stage = stage;
        services.makeSaveStore = nullptr; // the engine's own save data, files and all
        engine = std::make_unique<CQuorvel>(std::move(services));
        if (engine->reset(false)) {
            outcome.problem = "the script " + bootFile + " did not load";
            return outcome;
        }
        auto done = [&] {
            return engine->caret.status == CQuorvel::STATUS_STOP
                || (engine->caret.status == CQuorvel::STATUS_CLICK_WAIT && engine->variables->find("f.saved"));
        };
        uint32_t time = 0;
        int frames = 0;
        int framesWaited = 0;
        for (; frames < MAX_FRAMES && !done(); ++frames) {
            const int status = engine->caret.status;
            if (end == END::IN_ITS_WAIT && engine->variables->find("f.ending")
                && (status == CQuorvel::STATUS_WAIT || status == CQuorvel::STATUS_TRANSITION))
                ++framesWaited;
            if ((end == END::IN_ITS_WAIT && framesWaited == script.exitSaveFrames)
                || (end == END::AFTER_THE_LOAD && frames == script.exitSaveFrames)) {
                // As the program ends: the exit save, and no frame more.
                engine->returnToInterruptedTag();
                engine->saveData->save("s.dat", true, true);
                static_cast<CSaveData&>(*engine->saveData).flush();
                outcome.exited = true;
                return outcome;
            }
            // A page that overflows waits for a click, which the player gives (Enter), or saves there.
            fakes.input->decided.clear();
            const bool saveHere = script.savedInClickWait
                && (script.atTheFirstClickWait || engine->variables->find("f.last"));
            if (engine->caret.status == CQuorvel::STATUS_CLICK_WAIT)
                fakes.input->decided.insert(saveHere ? SAVE_KEY : 13);
            frame(time += 16);
        }
        fakes.input->decided.clear();
        if (!done()) {
            outcome.problem = "the script did not reach its end in " + std::to_string(MAX_FRAMES) + " frames";
            return outcome;
        }
        settle(time);
        static_cast<CSaveData&>(*engine->saveData).flush();

        outcome.frame.resize(static_cast<size_t>(WIDTH) * HEIGHT * 4);
        if (presenter->readBack(outcome.frame.data(), WIDTH * 4, WIDTH, HEIGHT))
            outcome.problem = "no frame was shown";
        std::vector<std::pair<std::string, std::string>> values;
        // The read marks are the game's, not the slot's: a page read before the save reads as read
        // after the load.
        for (const auto& [name, value] : engine->variables->values)
            if (name != "s.status.alreadyread")
                values.emplace_back(name, value.getString());
        std::sort(values.begin(), values.end());
        for (const auto& [name, value] : values)
            outcome.variables += name + "=" + value + "\n";
        for (const auto& page : engine->backLog->getPageBlockLists()) {
            for (const CScriptBlock& block : page)
                outcome.backlog += describeBlock(block);
            outcome.backlog += "\n";
        }
        if (script.backlogShown) {
            fakes.input->decided.insert(BACKLOG_KEY);
            frame(time += 16);
            fakes.input->decided.clear();
            settle(time);
            outcome.backlogFrame.resize(outcome.frame.size());
            presenter->readBack(outcome.backlogFrame.data(), WIDTH * 4, WIDTH, HEIGHT);
        }
        return outcome;
    }

    // SETTLE_FRAMES, and on while a message layer's text still comes in or goes: a page the script
    // left for another layer may still be hiding, and a save keeps the end of its effect.
    void settle(uint32_t& time)
    {
        auto textAtRest = [&] {
            for (const auto& [name, entry] : stage->messageLayers) {
                for (const std::shared_ptr<CLayer>& layer : { entry.layer, entry.replaced.lock() }) {
                    const auto* text = dynamic_cast<const CTextLayer*>(layer.get());
                    if (text && (!text->areTextTweensDone() || !text->areClearTweensDone()))
                        return false;
                }
            }
            return stage->areTextTweensDone() && stage->areClearTweensDone();
        };
        for (int i = 0; i < SETTLE_FRAMES || (i < MAX_FRAMES && !textAtRest()); ++i)
            frame(time += 16);
    }

    static std::string describeFrames(const std::vector<uint8_t>& saved, const std::vector<uint8_t>& loaded)
    {
        int count = 0;
        int left = WIDTH, top = HEIGHT, right = -1, bottom = -1;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                const size_t at = (static_cast<size_t>(y) * WIDTH + x) * 4;
                if (std::equal(&saved[at], &saved[at] + 3, &loaded[at]))
                    continue;
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
        std::ostringstream text;
        text << count << " pixels in " << left << "," << top << " to " << right << "," << bottom;
        return text.str();
    }

    // Every save is written through the write door, which syncs each file and its folder: on a disk
    // shared with busy builds that is most of a round trip's time, in memory next to none.
    CTempFolder saves { std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                   : std::filesystem::temp_directory_path() };
    std::filesystem::path saveFolder;
};

int environmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// Scenes that came back other than saved. Every script lies between SCRIPT_HEAD and SCRIPT_TAIL.
struct FixedCase {
    const char* why;
    std::vector<std::string> pieces;
    bool savedInClickWait = false;
    bool backlogShown = false;
    bool atTheFirstClickWait = false;
    bool withoutHead = false;
    int exitSaveFrames = 0;

    CGeneratedScript script() const
    {
        return { pieces, savedInClickWait, backlogShown, atTheFirstClickWait, withoutHead, exitSaveFrames };
    }
};

const std::string EXIT_SYNC = CRoundTripScriptGenerator::EXIT_MARK;

const std::vector<FixedCase> FIXED_CASES = {
    // Picture layers.
    { "a deleted parent takes its child's history with it",
      { "[lyc id=a width=75 height=110 color=FFA6AE3E]", "[lyc id=a.k file=bg_day]", "[lydel id=a]" } },
    { "a renamed parent takes its child's history with it",
      { "[lyc id=b file=bg_day]", "[lyc id=b.k width=142 height=52 color=FFFB66CD]", "[lyrename id=b to=a]" } },
    { "a scene of parents and children built, shown and torn down",
      { "[lyc id=bg file=bg_day]", "[lyc id=bg.chara file=chara]", "[lyprop id=bg.chara left=100 top=40]",
        "[lyc id=bg.chara.face width=20 height=20 color=FF0000]", "[flip]", "[wait time=100]", "[lydel id=bg.chara]",
        "[lyc id=bg2 file=bg_evening]", "[lyprop id=bg2 alpha=128]", "[lydel id=bg]", "[trans type=1 time=200]" } },
    { "a layer moved below its own path keeps its child's history",
      { "[lyc id=a.k file=chara]", "[lyrename id=a to=a.k]" } },
    { "properties set on the layer without a name", { "[lyc width=198 height=114 color=8B9B0F]",
                                                      "[lyprop xscale=83 alpha=85 rotate=171]" } },
    // Message layers.
    { "a message layer renamed onto its own name", { "[lyrename id=m1 to=m1]", "かきくけこ" } },
    { "a message layer placed in the tree over a picture layer",
      { "[lyc id=m3 width=110 height=151 color=FFA615ED]", "[chgmsg id=m3 layered=1]" } },
    { "a message layer of a picture layer's name made out of the tree",
      { "[lyc id=m2 file=chara]", "[chgmsg id=m2 layered=0]" } },
    { "a group renamed onto a message layer, before and after its node was deleted",
      { "[lyc id=b.k file=bg_evening]", "[lyrename id=b to=m1]", "[lydel id=m1]", "[lyc id=a.k.z file=chara]",
        "[lyrename id=a to=m1]" } },
    { "a message layer deleted after its text stays deleted", { "かきくけこ", "[lydel id=m1]" } },
    { "a message layer deleted before its text keeps only the text written after",
      { "[lydel id=m1]", "テキスト" } },
    { "a message layer renamed to a free name, its old name made again",
      { "[lyrename id=m1 to=d]", "かきくけこ", "[chgmsg id=m1 layered=0]" } },
    { "a message layer renamed onto a picture layer", { "[lyc id=a file=chara]", "[lyrename id=m1 to=a]" } },
    { "a picture layer and a message layer renamed onto one name in turn",
      { "[lyc id=a file=bg_day]", "[lyrename id=a to=m3]", "[lyrename id=m1 to=m3]" } },
    { "a title in its own message layer, deleted before the story",
      { "[chgmsg id=title layered=1]", "[font left=40 top=40 width=240 height=40 size=24]", "タイトル", "[flip]",
        "[wait time=100]", "[lydel id=title]", "[chgmsg id=m1]", "[lyc id=bg file=bg_day]", "物語の始まり。" } },
    { "a speaker's name plate moved between lines",
      { "[lyc id=bg file=bg_evening]", "[chgmsg id=name layered=1]",
        "[font left=10 top=120 width=100 height=24 size=16]", "ハナ", "[chgmsg id=m1]", "一行目。", "[rp]",
        "[chgmsg id=name]", "[rp]", "[lyprop id=~name left=150 top=-100]", "ユキ", "[chgmsg id=m1]", "二行目。" } },
    { "a tween set on a message layer by its ~ name, then the layer renamed",
      { "[lytween id=~m1 param=alpha from=50 to=49 time=198]", "[wait time=230]", "テキスト", "[lyrename id=m1 to=d]" } },
    { "the current message layer, in the tree, replaced by a rename: the next text goes to the layer renamed onto it",
      { "[chgmsg id=m3 layered=1]", "[font left=98 top=50 width=200 height=60 size=10]", "[lyrename id=m1 to=m3]",
        "[link label=there]リンク[/link]" } },
    { "the current message layer, out of the tree, replaced by a rename: the next text goes to the layer renamed onto it",
      { "[chgmsg id=m3]", "[lyrename id=m1 to=m3]", "[ruby text=かな]漢字[/ruby]" } },
    { "a message layer moved by its ~ name, then renamed",
      { "[lyprop id=~m1 left=106 top=23]", "[lyrename id=m1 to=d]", "[ruby text=かんじ]漢[wait time=50]字[/ruby]" } },
    // Text: a page keeps the style each of its parts was written in.
    { "text written before a wait keeps its place after a later font",
      { "はじめの文。", "[wait time=300]", "[font left=40 top=160 color=FF4040]" } },
    { "text written before a transition keeps its place after a later font",
      { "はじめの文。", "[trans type=1 time=300]", "[font left=40 top=160 color=FF4040]" } },
    { "text written before a tween keeps its place after a later font",
      { "[lyc id=a width=20 height=20 color=FFFFFF]", "はじめの文。",
        "[lytween id=a param=left from=0 to=100 time=300 sync=1]", "[font left=40 top=160 color=FF4040]" } },
    { "a font reset after a link", { "[font size=24]", "[link label=there]リンク[/link]", "[fontinit]", "かきくけこ" } },
    { "a finished sync tween that deletes its layer before the wait ends",
      { "[lyc id=b file=chara]", "[lytween id=b param=xscale from=16 to=133 time=260 delete=1 sync=1]",
        "[lytween id=b param=xscale from=9 to=151 time=232]", "[wait time=264]" } },
    { "a font popped after a link",
      { "[font color=FF4040]", "[link label=there]リンク[/link]", "[/font]", "かきくけこ" } },
    // Saved while the tweens run: each goes on after the [lyprop] and ends where it would.
    { "a property set while a tween of it runs",
      { "[lyc id=a width=40 height=40 color=FF0000]", "[flip]", "[lytween id=a param=left from=200 to=150 time=200]",
        "[lyprop id=a left=20 top=30]" } },
    { "a message layer's property set while a tween of it runs",
      { "かきくけこ", "[lytween id=~m1 param=top from=0 to=40 time=200]", "[lyprop id=~m1 top=90]" } },
    { "a renamed layer's property set while a tween of it runs",
      { "[lyc id=b file=chara]", "[lytween id=b param=alpha from=0 to=200 time=200]", "[lyrename id=b to=c]",
        "[lyprop id=c alpha=40 left=60]" } },
    { "a property set after its tween was ended by [lytweendel]",
      { "[lyc id=a width=40 height=40 color=FF0000]", "[lytween id=a param=left from=200 to=150 time=200]",
        "[lytweendel id=a]", "[lyprop id=a left=20]" } },
    // What is set on a message layer's node belongs to the layer, in and out of the tree.
    { "a message layer made translucent through its node, then taken out of the tree",
      { "[lyprop id=m1 alpha=128]", "テキスト", "[chgmsg id=m1 layered=0]" } },
    { "a message layer turned and scaled through its node, then taken out of the tree",
      { "[lyprop id=m1 rotate=30 xscale=150 yscale=70]", "テキスト", "[chgmsg id=m1 layered=0]" } },
    { "a message layer moved by a tween of its node, then taken out of the tree",
      { "テキスト", "[lytween id=m1 param=left from=60 to=189 time=100]", "[wait time=132]", "[chgmsg id=m1 layered=0]" } },
    { "a message layer hidden through its node, then taken out of the tree",
      { "[lyprop id=m1 visible=0]", "[chgmsg id=m1 layered=0]", "文章です" } },
    { "a window hidden by its ~ name and shown again through its node",
      { "文章です", "[lyprop id=~m1 visible=0]", "[lyprop id=m1 visible=1]" } },
    { "a message layer turned and moved by tweens that end deleting, then its style reset",
      { "テキスト", "[lytween id=~m1 param=rotate from=176 to=43 time=7 delete=1]", "[wait time=300]",
        "[lytween id=~m1 param=left from=118 to=189 time=24 delete=1]", "[wait time=300]", "[fontinit]" } },
    { "a message layer's node faded by a tween that deletes it, then placed in the tree again",
      { "[lytween id=m1 param=alpha from=200 to=100 time=100 delete=1][wait time=132]", "[chgmsg id=m1 layered=1]",
        "かきくけこ" } },
    { "a window moved partly off the screen's left edge after its text was shown",
      { "“Hello.”", "[trans type=1 time=25]", "[lyprop id=~m1 left=-26 top=9 alpha=61]" } },
    { "a message layer moved after a tween of it that asked to delete it ended",
      { "[lytween id=~m1 param=left from=186 to=6 time=104 delete=1]", "[wait time=136]", "[link label=there]リンク[/link]",
        "[lyprop id=~m1 left=14 top=-22]" } },
    // The text's and the window's tween lists.
    { "text written after the window's hide effect",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=100]", "[sceout]", "[wait time=400]",
        "ページの終わり。" } },
    { "text written after a hide effect that moves the whole page",
      { "[scetween mode=add type=hide param=entiretop diff=-40 time=100]", "[sceout]", "[wait time=400]",
        "ページの終わり。" } },
    { "a hide list changed after the window's hide effect ran",
      { "あいう", "[sceout][wait time=400]", "[scetween mode=add type=hide param=top diff=47 time=87]" } },
    { "a show list that moves characters, never started",
      { "[scetween mode=add type=show param=left diff=-40 time=92]", "かきくけこ" } },
    { "characters tweened in from just beyond the screen's left edge",
      { "[scetween mode=add type=in param=left diff=-11 time=51 ease=easein_cubic]", "かきくけこ" } },
    { "an in list with an easing, saved from a click wait",
      { "[scetween mode=add type=in param=top diff=-12 time=200 ease=easeout_quad]", "かきくけこ" }, true },
    { "two tweens of one property in an in list",
      { "[scetween mode=add type=in param=left diff=-40 time=200 delay=30]",
        "[scetween mode=add type=in param=left diff=-40 time=200 delay=30]", "「あいう」「あいう」", "[wait time=1500]" } },
    { "two turning tweens in a show list",
      { "[scetween mode=add type=show param=rotate diff=90 time=100]",
        "[scetween mode=add type=show param=rotate diff=45 time=150]", "かきくけこ", "[scein]", "[wait time=400]" } },
    { "text written before a style change keeps its place at an overflow's click wait",
      { "[chgmsg id=m2]", "漢字", "[rt]", "[rt]", "[font left=119 top=174 width=200 height=80 size=16 color=C0B538]",
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも" },
      true, false, true },
    // A layer's picture turned, scaled or cut at the screen's edge shows where it is, however it got there.
    { "a message layer's window moved over the left edge after a screen change",
      { "“Hello.”", "[trans type=1 time=25]", "[lyprop id=~m1 left=-26 top=9 alpha=61]" } },
    { "a message layer turned by a tween after the screen changed, then moved over the left edge",
      { "はじめの文。", "[flip]", "[lytween id=~m1 param=rotate from=65 to=20 time=46 delete=1][wait time=78]",
        "[lyprop id=~m1 left=-27 top=-16]" } },
    { "a turned message layer given more text after a rule wipe",
      { "[lytween id=m1 param=rotate from=308 to=327 time=111 sync=1]", "[link label=there]リンク[/link]",
        "[trans type=2 time=219 rule=rule vague=127]", "“Hello.”" } },
    { "a window moved on a turned and mirrored screen after a fade",
      { "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも", "[lyprop id=! rotate=61 reversey=1 top=58]",
        "[trans type=1 time=287]", "[lyprop id=~m1 left=56 top=109]" } },
    // Sound and the backlog.
    { "a looping effect stopped before the save", { "[seplay id=e1 file=voice_hello loop=1]", "[sestop id=e1]" } },
    { "the backlog after a style reset on its page",
      { "[fontdefault left=10 top=20 width=300 height=100 size=24 color=FFFFFF]", "[fontinit]",
        "「AAAA[font color=FF0000]BBBB[fontinit]CCCC」@[rp]", "「ZZZZ」" },
      false, true },
    // Saved between a change and the [flip] or [trans] that shows it: the load shows the screen the
    // player saw, and the next screen change shows what was prepared behind it.
    { "a layer moved after the screen changed",
      { "[lyc id=a width=40 height=40 color=FFFF0000]", "[flip]", "[lyprop id=a left=20 top=30]",
        "[save file=s.dat][stop]" } },
    { "a layer moved after the screen changed, then shown",
      { "[lyc id=a width=40 height=40 color=FFFF0000]", "[flip]", "[lyprop id=a left=20 top=30]",
        "[save file=s.dat][flip][stop]" } },
    { "an evening background prepared behind the day",
      { "[lyc id=bg file=bg_day]", "[flip]", "[lyc id=bg file=bg_evening]", "[wait time=100]",
        "[save file=s.dat][stop]" } },
    { "an evening background prepared behind the day, then faded in",
      { "[lyc id=bg file=bg_day]", "[flip]", "[lyc id=bg file=bg_evening]", "[wait time=100]",
        "[save file=s.dat][trans type=1 time=200][stop]" } },
    { "a message layer placed in the tree behind the screen, with its text",
      { "[lyc id=bg file=bg_day]", "[flip]", "[lyc id=bg file=bg_evening]", "[chgmsg id=m2 layered=1]",
        "[font left=20 top=20 width=200 height=60 size=16]", "かきくけこ", "[save file=s.dat][stop]" } },
    { "a message layer placed in the tree behind the screen, with its text, then shown",
      { "[lyc id=bg file=bg_day]", "[flip]", "[lyc id=bg file=bg_evening]", "[chgmsg id=m2 layered=1]",
        "[font left=20 top=20 width=200 height=60 size=16]", "かきくけこ", "[save file=s.dat][trans type=0][stop]" } },
    { "a message layer's window moved after the screen changed shows at once",
      { "かきくけこ", "[flip]", "[lyprop id=m1 left=40 top=-60]", "[lyprop id=~m1 alpha=128]",
        "[save file=s.dat][stop]" } },
    { "a message layer made translucent after the screen changed, then taken out of the tree",
      { "[ruby text=かな]漢字[/ruby]", "[flip]", "[lyprop id=m1 alpha=134][chgmsg id=m1 layered=0]",
        "[save file=s.dat][stop]" } },
    { "a message layer turned after the screen changed, then deleted behind it",
      { "[flip]", "[lyprop id=m1 rotate=192]", "はじめの文。", "[lydel id=m1]", "[save file=s.dat][stop]" } },
    { "a tween after the screen changed moves the shown layer too",
      { "[lyc id=a width=40 height=40 color=FFFF0000]", "[flip]", "[lytween id=a param=left from=0 to=100 time=100]",
        "[wait time=150]", "[lyprop id=a top=50]", "[lyc id=b file=chara]", "[save file=s.dat][stop]" } },
    { "a message layer placed in the tree again behind the screen, saved in a chain",
      { "[link label=there]リンク[/link]", "[flip][save file=c.dat]", "[chgmsg id=m1 layered=1]",
        "[save file=s.dat][stop]" } },
    // Loaded from a save made behind the screen, the game saves again before the flip: that save holds
    // the screen the player sees, as the first did.
    { "a message layer renamed onto another one the screen shows, saved in a chain before the flip",
      { "あいう", "[chgmsg id=m2 layered=1][font left=20 top=20 width=200 height=60 size=16]かきくけこ", "[flip]",
        "[lyrename id=m1 to=m2]", "[save file=c.dat]", "[save file=s.dat][stop]" } },
    { "a shown page placed in the tree again and written to, saved in a chain before the flip",
      { "最初のページ。", "[flip]", "[chgmsg id=m1 layered=1]つづき。", "[save file=c.dat]", "[save file=s.dat][stop]" } },
    { "a message layer placed in the tree again behind the screen, then scaled by its ~ name",
      { "かきくけこ", "[flip]", "[chgmsg id=m1 layered=1]", "[lyprop id=~m1 yscale=85 xscale=141]",
        "[save file=s.dat][stop]" } },
    { "a message layer placed in the tree again behind the screen, then given text",
      { "[flip]", "[chgmsg id=m1 layered=1]かきくけこ", "[save file=s.dat][stop]" } },
    { "a message layer placed in the tree again behind the screen, then given a new font and text",
      { "[flip]", "[chgmsg id=m1 layered=1][font left=27 top=154 width=200 height=60 size=12]", "あいう",
        "[save file=s.dat][stop]" } },
    { "a message layer placed in the tree again after a rule wipe, then given a new font and text",
      { "[trans type=2 time=168 rule=rule vague=128]",
        "[chgmsg id=m1 layered=1][font left=127 top=148 width=200 height=60 size=18]あいう", "[save file=s.dat][stop]" } },
    { "a message layer with text placed in the tree again behind the screen, then given the same text",
      { "[chgmsg id=m3 layered=1]あいう", "[flip]", "[chgmsg id=m3 layered=1]あいう", "[save file=s.dat][stop]" } },
    { "a message layer made translucent after the screen changed, then taken out of the tree behind it",
      { "かきくけこ", "[flip]", "[lyprop id=m1 alpha=178]", "[chgmsg id=m1 layered=0]", "[save file=s.dat][stop]" } },
    { "a translucent message layer taken out of the tree behind the screen",
      { "かきくけこ", "[lyprop id=m1 alpha=178]", "[flip]", "[chgmsg id=m1 layered=0]", "[save file=s.dat][stop]" } },
    { "a message layer with a link renamed behind the screen",
      { "[link label=there]リンク[/link]", "[flip]", "[lyrename id=m1 to=b]", "[save file=s.dat][stop]" } },
    { "a message layer with a full line renamed behind the screen",
      { "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも", "[flip]", "[lyrename id=m1 to=b]",
        "[save file=s.dat][stop]" } },
    { "a message layer renamed below a layer behind the screen after more text",
      { "[flip]", "[ruby text=かな]漢字[/ruby]", "[lyrename id=m1 to=a.k.z]", "[save file=s.dat][stop]" } },
    { "a message layer renamed below a group behind the screen, the group then deleted by its tween",
      { "[flip]", "[ruby text=かな]漢字[/ruby]", "[lyrename id=m1 to=a.k.z]",
        "[lytween id=a.k param=yscale from=183 to=18 time=120 delete=1][wait time=152]", "[save file=s.dat][stop]" } },
    { "a message layer renamed behind the screen, then written to",
      { "[flip]", "[lyrename id=m1 to=a.k]", "[link label=there type=1 color=2A751A]リ[font color=E22501]ンク[/font][/link]",
        "[save file=s.dat][stop]" } },
    { "a layer renamed and deleted behind the screen",
      { "[lyc id=a file=chara]", "[lyc id=a.k width=20 height=20 color=FF00FF00]", "[lyc id=c file=bg_day]", "[flip]",
        "[lyrename id=a to=b]", "[lydel id=c]", "[lyc id=c.k width=30 height=30 color=FF0000FF]",
        "[save file=s.dat][flip][stop]" } },
    // Changes that reach the screen without a flip: the end of a tween that deletes its layer, a hide
    // effect still running, a layer placed in the tree again. The load shows them as the player saw them.
    { "a character faded out by a tween that deletes it, saved while the text goes on",
      { "[lyc id=bg file=bg_day]", "[lyc id=chara file=chara]", "[flip]",
        "[lytween id=chara param=alpha from=255 to=0 time=300 delete=1]", "[wait time=500]", "[save file=s.dat][stop]" } },
    { "a layer moved by a tween that deletes it, after a flip",
      { "[lyc id=a width=80 height=60 color=FFFF0000]", "[flip]",
        "[lytween id=a param=left from=0 to=100 time=100 delete=1]", "[wait time=300]", "[save file=s.dat][stop]" } },
    { "a layer moved by a tween that deletes it, after a fade",
      { "[lyc id=a width=80 height=60 color=FFFF0000]", "[trans type=1 time=100]",
        "[lytween id=a param=left from=0 to=100 time=100 delete=1]", "[wait time=300]", "[save file=s.dat][stop]" } },
    { "text written while the window's hide effect fades the page out",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=232 delay=0]", "かきくけこ", "[sceout]",
        "[wait time=88]", "テキスト" } },
    { "text written while the window's hide effect moves the page away",
      { "[scetween mode=add type=hide param=left diff=-40 time=232 delay=0]", "かきくけこ", "[sceout]",
        "[wait time=88]", "テキスト" } },
    { "a new line written while the window's hide effect fades the page out",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=232 delay=0]", "かきくけこ", "[sceout]",
        "[wait time=88]", "[rt]", "テキスト" } },
    { "text written while the window's hide effect fades the page out, saved from a click wait",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=232 delay=0]", "かきくけこ", "[sceout]",
        "[wait time=88]", "テキスト" },
      true },
    { "text in another message layer between a running hide effect and more text",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=288]", "文章です", "[sceout]",
        "[chgmsg id=m2 layered=0]かきくけこ[/chgmsg]", "ページの終わり。" } },
    { "text in another message layer between a running hide effect that moves the page and more text",
      { "[scetween mode=add type=hide param=entireleft diff=-40 time=288]", "文章です", "[sceout]",
        "[chgmsg id=m2 layered=0]かきくけこ[/chgmsg]", "ページの終わり。" } },
    { "text in another message layer between a running hide effect and more text, saved from a click wait",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=288]", "文章です", "[sceout]",
        "[chgmsg id=m2 layered=0]かきくけこ[/chgmsg]", "ページの終わり。" },
      true },
    { "text written when a hide effect with a delay per character has hidden some characters and not others",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=100 delay=30]", "かきくけこ", "[sceout]",
        "[wait time=150]", "テキスト" } },
    { "text written when a hide effect with a shuffled delay per block has moved some blocks and not others",
      { "[scetween mode=add type=hide param=entiretop diff=30 time=100 delay=30 randomdelay=1]", "かきくけこ",
        "[sceout]", "[wait time=150]", "テキスト" } },
    { "a page hidden character by character, then taken out of the tree and written to",
      { "テキストテキスト[wait time=1103]", "[scetween mode=add type=hide param=entirealpha diff=-255 time=224 delay=30]",
        "[chgmsg id=m1]「あいう」「あいう」", "[sceout][wait time=552]", "[chgmsg id=m1 layered=0]文章です文章です",
        "[save file=s.dat][stop]" } },
    { "a shown page hidden character by character, placed in the tree again and written to",
      { "[flip]", "[scetween mode=add type=hide param=alpha diff=-255 time=65 delay=33]かきくけこ“Hello.”[sceout]"
        "[wait time=126][chgmsg id=m1 layered=1]テキスト",
        "[save file=s.dat][flip][stop]" } },
    { "a shown page moved while it hides, placed in the tree again after another layer's flip and written to in a new style",
      { "[scetween mode=add type=hide param=left diff=-56 time=101 delay=24]あいう“Hello.”[sceout][wait time=313]"
        "[chgmsg id=m2 layered=1]はじめの文。",
        "[flip]", "[chgmsg id=m1 layered=1][font left=193 top=74 width=200 height=60 size=10]テキスト",
        "[save file=s.dat][trans type=2 time=100 rule=rule vague=20][stop]" } },
    { "text written long after a hide effect ended",
      { "[scetween mode=add type=hide param=alpha diff=-255 time=100]", "かきくけこ", "[sceout]", "[wait time=400]",
        "テキスト" } },
    { "text coming in by whole blocks, split by a wait and a new text area",
      { "[scetween mode=add type=in param=entiretop diff=42 time=97 delay=6]", "リン", "[wait time=50]", "ク",
        "[font left=92 top=99 width=200 height=60 size=18]", "はじめの文。" } },
    { "text coming in split by a wait and a new text area, then a page whose characters come in longer than the "
      "frames after the stop",
      { "[scetween mode=add type=in param=left diff=60 time=86 delay=27]リン[wait time=26]ク"
        "[font left=33 top=111 width=200 height=60 size=17]はじめの文。",
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも" } },
    { "a shown page placed in the tree again, then a new page begun",
      { "[lyc id=bg file=bg_day]", "最初のページ。", "[flip]", "[chgmsg id=m1 layered=1]", "[rp]",
        "[save file=s.dat][stop]" } },
    { "a full line placed in the tree again and moved by a new font",
      { "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも", "[flip]",
        "[chgmsg id=m1 layered=1][font left=27 top=154 width=200 height=60 size=12]あいう", "[save file=s.dat][stop]" } },
    { "two renames behind the screen, the second onto another message layer",
      { "“Hello.”", "[chgmsg id=m3 layered=1]“Hello.”", "[lyrename id=m1 to=a.k.z]", "[lyrename id=a to=m3]",
        "[save file=s.dat][stop]" } },
    { "two renames behind the screen into a group the first one makes",
      { "“Hello.”", "[flip]", "[chgmsg id=m3 layered=1]", "[lyrename id=m1 to=a.k]", "[lyrename id=a to=m3]" } },
    { "a message layer renamed into a group the rename makes, the group renamed onto another message layer, "
      "saved before the transition that shows it",
      { "[chgmsg id=m2 layered=1][font left=138 top=54 width=200 height=60 size=12]かきくけこ",
        "[lyrename id=m2 to=d.k][lyrename id=d to=m1]", "[save file=s.dat][trans type=1 time=100][stop]" } },
    { "a message layer renamed into a group that took another message layer's name, the group renamed on behind "
      "the screen",
      { "[link label=there type=1 color=2C3B5E]リンク[/link]",
        "[chgmsg id=m2 layered=1][font left=104 top=4 width=200 height=60 size=15]あいう",
        "[lyrename id=m1 to=a.k][lyrename id=a to=m2]", "[flip]", "[lyrename id=m2 to=m1]", "[save file=s.dat][stop]" } },
    { "a message layer renamed into a group that took another message layer's name, that layer then taken out of "
      "the tree with the group",
      { "[chgmsg id=m3 layered=1][font left=37 top=110 width=200 height=60 size=21]はじめの文。",
        "[lyrename id=m3 to=d.k][lyrename id=d to=m1]",
        "[chgmsg id=m1 layered=0][font left=24 top=156 width=200 height=60 size=14]", "[save file=s.dat][flip][stop]" } },
    { "a picture layer renamed onto a message layer placed in the tree",
      { "[chgmsg id=m3 layered=1]あいう", "[lyc id=a file=chara]", "[lyrename id=a to=m3]" } },
    { "a group renamed onto the current message layer, shown by a rule wipe",
      { "[lyc id=a.k width=43 height=12 color=348966]", "[lyrename id=a to=m1]",
        "[save file=s.dat][trans type=2 time=100 rule=rule vague=20][stop]" } },
    { "a shown page placed in the tree again, written to and renamed",
      { "[lyc id=bg file=bg_day]", "最初のページ。", "[flip]", "[chgmsg id=m1 layered=1]つづき。", "[lyrename id=m1 to=m2]",
        "[save file=s.dat][stop]" } },
    { "a moved message layer renamed below a group before the first flip, then made anew under its old name",
      { "[lyprop id=~m1 left=-1 top=48 alpha=79]", "[lyrename id=m1 to=a.k]", "[chgmsg id=m1 layered=1]テキスト",
        "[save file=s.dat][flip][stop]" } },
    { "a shown page placed in the tree again, turned and taken out again",
      { "[flip]", "[ruby text=かな]漢字[/ruby]", "[chgmsg id=m1 layered=1]テキスト", "[lyprop id=m1 rotate=174]",
        "[chgmsg id=m1 layered=0]", "[save file=s.dat][stop]" } },
    { "a message layer renamed onto a picture layer the screen shows, then shown by a fade",
      { "[lyc id=a width=192 height=12 color=FF4BBE79]", "[ruby text=かな]漢字[/ruby]", "[flip]", "[lyrename id=m1 to=a]",
        "[save file=s.dat][trans type=1 time=100][stop]" } },
    { "a page begun on a layer placed in the tree again, after its window was moved through its node and its ~ name",
      { "[lytween id=m1 param=top from=90 to=76 time=165 sync=1]", "[lyprop id=~m1 left=65 top=90]", "[flip]",
        "[chgmsg id=m1 layered=1][rp]“Hello.”", "[save file=s.dat][flip][stop]" } },
    { "a page begun on a layer placed in the tree again, after the style was reset on the page before",
      { "[rp]", "[link label=there type=1 color=3A007E]リ[font color=DF2AF2]ンク[/font][/link]", "[flip]", "[fontinit]",
        "[chgmsg id=m1 layered=1][rp]テキスト", "[save file=s.dat][stop]" } },
    { "a message layer renamed onto another one the screen shows",
      { "あいう", "[chgmsg id=m3 layered=1][font left=20 top=20 width=200 height=60 size=16]あいう", "[flip]",
        "[lyrename id=m1 to=m3]", "[save file=s.dat][stop]" } },
    { "a message layer renamed onto the one the screen shows, which was placed in the tree again and given a new page",
      { "あいう", "[chgmsg id=m3 layered=1][font left=20 top=20 width=200 height=60 size=16]あいう",
        "[lyprop id=~m3 alpha=120]", "[flip]", "[chgmsg id=m3 layered=1][rp]えお", "[lyrename id=m1 to=m3]",
        "[save file=s.dat][stop]" } },
    { "text coming in, the window moved by a tween, then taken out of the tree before the text is in",
      { "[scetween mode=add type=in param=left diff=-40 time=200 delay=30]",
        "[scetween mode=add type=in param=left diff=-40 time=200 delay=30]", "[ruby text=かな]漢字[/ruby]",
        "[lytween id=~m1 param=left from=40 to=120 time=100][wait time=132]", "[chgmsg id=m1 layered=0]" } },
    { "a shown page placed in the tree again twice, a new page begun each time",
      { "[flip]", "[link label=there]リンク[/link]", "[chgmsg id=m1 layered=1][rp]かきくけこ",
        "[chgmsg id=m1 layered=1][rp]かきくけこ", "[save file=s.dat][stop]" } },
    // A group outlives the layers that made it: saved in a chain, it comes back for what is set on it later.
    { "a message layer renamed into a group whose tween ended before its child was deleted, saved in a chain",
      { "[lyrename id=m1 to=a.k]", "[lytween id=a param=yscale from=173 to=45 time=72][wait time=104]", "[lydel id=a.k]",
        "[flip][save file=c.dat]", "[lyc id=a.k width=159 height=103 color=C0B4E6]" } },
    { "a group made by its grandchild, which was then deleted, saved in a chain",
      { "[lyc id=a.k.z width=67 height=153 color=FF63C19C]", "[lydel id=a.k.z]", "[flip][save file=c.dat]",
        "[lyprop id=a alpha=131]", "[lyc id=a.k.z file=chara]" } },
    { "a story written without a [chgmsg], whose variables name no message layer",
      { "[lyc id=bg file=bg_day]", "かきくけこ" }, false, false, false, true },
    // Saved before the first [flip] or [trans] since the start or a [reset]: the screen shows nothing yet.
    { "a scene prepared before the first screen change",
      { "[lyc id=bg file=bg_day]", "[lyc id=a width=40 height=40 color=FFFF0000]", "[lyprop id=a left=20 top=30]",
        "[lyprop id=~m1 alpha=128]", "かきくけこ", "[save file=s.dat][stop]" } },
    { "a scene prepared before the first screen change, then faded in",
      { "[lyc id=bg file=bg_day]", "[lyc id=a width=40 height=40 color=FFFF0000]", "[lyprop id=a left=20 top=30]",
        "[lyprop id=~m1 alpha=128]", "かきくけこ", "[save file=s.dat][trans type=1 time=200][stop]" } },
    { "a scene prepared after a [reset], before its first screen change",
      { "[if estimate=$g.restarted]", "[jump label=restarted]", "[/if]", "[lyc id=bg file=bg_evening]", "[flip]",
        "[var name=g.restarted data=1]", "[reset]", "*restarted", "[lyc id=bg file=bg_day]", "かきくけこ",
        "[save file=s.dat][stop]" } },
    { "a scene prepared after a [reset], before its first screen change, then shown",
      { "[if estimate=$g.restarted]", "[jump label=restarted]", "[/if]", "[lyc id=bg file=bg_evening]", "[flip]",
        "[var name=g.restarted data=1]", "[reset]", "*restarted", "[lyc id=bg file=bg_day]", "かきくけこ",
        "[save file=s.dat][flip][stop]" } },
    // Ended by the program in the wait of a tag (its exit save loaded): the load shows the screen the
    // tag leads to and the script goes on after it.
    { "a sync tween that deletes its layer, cut short, its end value left on the screen",
      { "[lyc id=a width=80 height=60 color=FFFF0000]", "[flip]",
        EXIT_SYNC + "[lytween id=a param=left from=0 to=200 time=2000 delete=1 sync=1]", "[save file=s.dat][stop]" },
      false, false, false, false, 40 },
    { "a sync tween that deletes its layer, cut short, then the screen changed",
      { "[lyc id=a width=80 height=60 color=FFFF0000]", "[flip]",
        EXIT_SYNC + "[lytween id=a param=alpha from=255 to=60 time=2000 delete=1 sync=1]" },
      false, false, false, false, 40 },
    { "a sync tween that deletes a group, cut short in its delay",
      { "[lyc id=a.k width=80 height=60 color=FFFF0000]", "[lyc id=b file=chara]", "[flip]",
        EXIT_SYNC + "[lytween id=a param=top from=0 to=120 time=300 delay=500 delete=1 sync=1]", "[lyprop id=b left=30]",
        "[save file=s.dat][stop]" },
      false, false, false, false, 10 },
    { "a sync tween that deletes a layer made behind the screen, cut short",
      { "[lyc id=a width=80 height=60 color=FFFF0000]",
        EXIT_SYNC + "[lytween id=a param=xscale from=100 to=180 time=900 delete=1 sync=1]", "[save file=s.dat][stop]" },
      false, false, false, false, 20 },
    { "a sync tween, cut short",
      { "[lyc id=a width=80 height=60 color=FFFF0000]", "[flip]",
        EXIT_SYNC + "[lytween id=a param=rotate from=0 to=90 time=2000 sync=1]", "[save file=s.dat][stop]" },
      false, false, false, false, 40 },
    { "a fade cut short",
      { "[lyc id=a width=80 height=60 color=FFFF0000]", EXIT_SYNC + "[trans type=1 time=2000]",
        "[lyc id=b file=chara]", "[save file=s.dat][stop]" },
      false, false, false, false, 40 },
    { "text coming in, cut short",
      { EXIT_SYNC + "[scetween mode=add type=in param=alpha diff=-255 time=200 delay=30]はじめの文。[wait scenario=1]",
        "[save file=s.dat][stop]" },
      false, false, false, false, 5 },
    { "a page going out, cut short",
      { "[scetween mode=add type=out param=left diff=-40 time=600]かきくけこ",
        EXIT_SYNC + "[rp][wait scenario=2]", "テキスト", "[save file=s.dat][stop]" },
      false, false, false, false, 10 },
    { "a tween that deletes its layer, replayed by a load and ended before the next exit save",
      { EXIT_SYNC + "[lyprop id=a alpha=81][lytween id=b param=left from=66 to=82 time=391 delete=1 sync=1]",
        "[lyc id=b file=bg_evening]", "[lytween id=b param=left from=79 to=59 time=100 delete=1][wait time=132]" },
      false, false, false, false, 5 },
};

TEST(SaveLoadRoundTrip, FixedScenesComeBackAsSaved)
{
    CRoundTrip trip;
    for (const FixedCase& c : FIXED_CASES) {
        const std::string difference = trip.difference(c.script());
        EXPECT_EQ(difference, "") << c.why << "\n" << joinScript(c.script());
    }
}

// Differences the generator still finds that are a state a save does not record (README, "What it
// does not do"): a case is counted as one only when taking that state out of the saved scene makes the
// two runs agree; any other difference fails.
struct UnrecordedState {
    const char* what;
    // The shrunk script with the state taken out just before the save, or nothing when it has none.
    std::optional<CGeneratedScript> (*without)(const CGeneratedScript& script);
};

const UnrecordedState UNRECORDED_STATES[] = {
    { "a layer named by [glyph] and shown outside a click wait comes back hidden",
      [](const CGeneratedScript& script) -> std::optional<CGeneratedScript> {
          // The layer the last [glyph] named, hidden before the save: a glyph fault of any other kind
          // still differs.
          static const std::string tag = "[glyph layer=";
          const std::vector<std::string>& pieces = script.pieces;
          for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
              const size_t at = piece->rfind(tag);
              if (at == std::string::npos)
                  continue;
              const size_t start = at + tag.size();
              CGeneratedScript hidden = script;
              hidden.pieces.push_back("[lyprop id=" + piece->substr(start, piece->find_first_of(" ]", start) - start)
                               + " visible=0]");
              return hidden;
          }
          return std::nullopt;
      } },
};

const UnrecordedState* unrecordedState(CRoundTrip& trip, const CGeneratedScript& script)
{
    for (const UnrecordedState& state : UNRECORDED_STATES) {
        const auto without = state.without(script);
        if (without && trip.difference(*without).empty())
            return &state;
    }
    return nullptr;
}

TEST(SaveLoadRoundTrip, GeneratedScriptsComeBackAsSaved)
{
    const int cases = environmentNumber("QUORVEL_ROUNDTRIP_CASES", 100);
    std::vector<uint32_t> seeds = { 1, 2, 3 };
    if (const int seed = environmentNumber("QUORVEL_ROUNDTRIP_SEED", 0); seed > 0)
        seeds = { static_cast<uint32_t>(seed) };
    const char* familyNames = std::getenv("QUORVEL_ROUNDTRIP_FAMILIES");
    CRoundTrip trip;
    for (const uint32_t seed : seeds) {
        CRoundTripScriptGenerator generator(seed,
                                            CRoundTripScriptGenerator::parseFamilies(familyNames ? familyNames : ""));
        // The first few faults are printed, the rest only counted.
        constexpr int SHRUNK_AT_MOST = 5;
        int differing = 0;
        int unrecorded = 0;
        for (int i = 0; i < cases; ++i) {
            const CGeneratedScript generated = generator.next();
            const std::string difference = trip.difference(generated);
            if (difference.empty())
                continue;
            // Every difference is shrunk, so that its shape tells a state a save does not record from a fault.
            const CGeneratedScript smallest = trip.shrink(generated);
            const std::string script = joinScript(smallest);
            if (const UnrecordedState* known = unrecordedState(trip, smallest)) {
                ++unrecorded;
                std::printf("case %d of seed %u differs in a state a save does not record (%s); shrunk to\n%s", i,
                            seed, known->what, script.c_str());
                continue;
            }
            if (++differing > SHRUNK_AT_MOST)
                continue;
            ADD_FAILURE() << "case " << i << " of seed " << seed << " differs; shrunk to\n"
                          << script << trip.difference(smallest);
        }
        EXPECT_EQ(differing, 0) << "of " << cases << " scripts of seed " << seed;
        if (unrecorded > 0)
            std::printf("%d of %d scripts of seed %u differ in a state a save does not record\n", unrecorded, cases,
                        seed);
    }
}

} // namespace
} // namespace quorvel

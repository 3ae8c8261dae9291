// The music, sound-effect and voice tags on the call-recording sound managers: the calls each makes,
// the errors, and the records from which a restored slot starts the looping sounds again.
#include "core/DynamicVariables.h"
#include "engine/Quorvel.h"
#include "engine/SaveData.h"
#include "engine/tags/SoundRecords.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TagBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The engine's message that the file was not found or has an unsupported format. The tests search
// the log for it as a part of the text.
const char NOT_LOADED[] = "指定されたファイルは見つからないか、非対応形式です。";

// An engine on fakes whose script does nothing but stop, so the sound calls in a test come from
// the tags it runs itself. The constructor writes the script first because boot needs it.
struct CSoundFixture : CEngineFixture {
    CSoundFixture()
    {
        write("main.vsc", "[stop]\n");
        EXPECT_FALSE(boot());
    }
    CFakeSoundManager& bgm() { return dynamic_cast<CFakeSoundManager&>(*engine->bgm); }
    CFakeSoundManager& se() { return dynamic_cast<CFakeSoundManager&>(*engine->se); }
    // The records live in the fake save store, not in the sound managers, so a test can compare
    // what was played with what would be restarted.
    CSoundRecords& records() { return fakes.saveStore->sounds; }
    // With replay set, the tags run the way a restore runs recorded ones: they may play, but they
    // must leave the records alone.
    void run(const std::vector<CScriptBlock>& blocks, bool replay = false)
    {
        for (const CScriptBlock& block : blocks)
            engine->executeTag(block, replay);
    }
};

TEST(SoundTags, MusicTagsCallTheMusicManagerAndKeepTheRestartRecord)
{
    struct Case {
        const char* why;
        std::vector<CScriptBlock> setup;
        std::vector<CScriptBlock> tags;
        // The music manager's calls made by tags (not by setup).
        const char* calls;
        // This flag decides about a restart, not the block beside it. Clearing the record leaves
        // the block's old contents, which is why some cases expect false together with the file
        // "a".
        bool recorded; // a restore starts the music again
        const char* recordedFile; // the recorded block's file
        bool error;
    };
    // The calls read as: stop channel time, load file buffer = channel, volume channel slot gain
    // time, pan channel pan time, play channel time mode. Loads hand out channels 1, 2, 3, and 0
    // stands for none, so "stop 0 0" had nothing to stop. A plain start stops two channels, the
    // current one and one still fading out from a cross-fade. A cross-fade first ends the older
    // fade, then loads, and only then fades the current music: with b on 2 and a fading on 1,
    // starting c gives stop 1, load c as 3, stop 2, play 3.
    const Case cases[] = {
        { "music loops unless told otherwise, and is recorded", {}, { tag("splay", { { "file", "a" } }) },
          "stop 0 0\nstop 0 0\nload a 0 = 1\nplay 1 0 loop\n", true, "a", false },
        { "gain and pan are set before it plays; time fades it in",
          {},
          { tag("sfadein", { { "file", "a" }, { "gain", "500" }, { "pan", "-300" }, { "time", "800" }, { "buffer", "40" } }) },
          "stop 0 0\nstop 0 0\nload a 40 = 1\nvolume 1 0 500 0\npan 1 -300 0\nplay 1 800 loop\n", true, "a", false },
        { "loop 0 plays once and clears the record of the music before",
          { tag("splay", { { "file", "a" } }) },
          { tag("splay", { { "file", "b" }, { "loop", "0" } }) },
          "stop 1 0\nstop 0 0\nload b 0 = 2\nplay 2 0 once\n", false, "a", false },
        { "a file that cannot be loaded stops the old music and drops its record",
          { tag("splay", { { "file", "a" } }) },
          { tag("splay", { { "file", "missing" } }) },
          "stop 1 0\nstop 0 0\nload missing 0 = 0\n", false, "a", true },
        { "a cross-fade fades the old music out and the new one in over the same time",
          { tag("splay", { { "file", "a" } }) },
          { tag("sxfade", { { "file", "b" }, { "time", "500" } }) },
          "stop 0 0\nload b 0 = 2\nstop 1 500\nplay 2 500 loop\n", true, "b", false },
        { "a cross-fade to a missing file still fades the old music out, and the record goes",
          { tag("splay", { { "file", "a" } }) },
          { tag("sxfade", { { "file", "missing" }, { "time", "500" } }) },
          "stop 0 0\nload missing 0 = 0\nstop 1 500\n", false, "a", true },
        { "a second cross-fade ends the first one's fade-out at once",
          { tag("splay", { { "file", "a" } }), tag("sxfade", { { "file", "b" }, { "time", "500" } }) },
          { tag("sxfade", { { "file", "c" }, { "time", "300" } }) },
          "stop 1 0\nload c 0 = 3\nstop 2 300\nplay 3 300 loop\n", true, "c", false },
        { "a fade-out stops the music over its time and clears the record",
          { tag("splay", { { "file", "a" } }) },
          { tag("sfadeout", { { "time", "700" } }) },
          "stop 1 700\n", false, "a", false },
        { "sfade without gain fades to 0; span pans over time",
          { tag("splay", { { "file", "a" } }) },
          { tag("sfade", { { "time", "200" } }), tag("span", { { "pan", "50" }, { "time", "100" } }) },
          "volume 1 0 0 200\npan 1 50 100\n", true, "a", false },
    };
    for (const Case& c : cases) {
        CSoundFixture f;
        f.run(c.setup);
        // Drops the calls and the log of the setup, so the expected text holds the calls of the
        // tested tags alone. Channel numbers still go on from the setup: b loads as 2 after a took
        // 1.
        f.bgm().takeCalls();
        f.takeLog();
        f.bgm().missing.insert("missing");
        f.run(c.tags);
        EXPECT_EQ(f.bgm().takeCalls(), c.calls) << c.why;
        EXPECT_EQ(f.records().musicPlaying, c.recorded) << c.why;
        EXPECT_EQ(f.records().music.params.get("file"), c.recordedFile) << c.why;
        EXPECT_EQ(f.takeLog().find(NOT_LOADED) != std::string::npos, c.error) << c.why;
        // Music tags must not reach the effect manager.
        EXPECT_EQ(f.se().takeCalls(), "") << c.why;
    }
}

TEST(SoundTags, MusicChangesAreRecordedAsWrittenAndReplayRecordsNothing)
{
    CSoundFixture f;
    // The later tags change the block that splay recorded, so one replayed splay brings back the
    // latest gain and pan.
    f.run({ tag("splay", { { "file", "a" }, { "gain", "900" } }), tag("sfade", { { "time", "10" } }),
            tag("span", { { "pan", "-20" } }) });
    // The fade call itself goes to gain 0, while the record takes the parameter as the tag gave
    // it, here absent. The 900 of splay is gone either way.
    EXPECT_EQ(f.records().music.params.get("gain"), "") << "no gain is recorded as the empty text";
    EXPECT_EQ(f.records().music.params.get("pan"), "-20");

    // A restore replays the record: the music plays again and the record stays as it was.
    f.records().music.params.set("file", "kept");
    // Outside a replay either tag would clear musicPlaying, and the first would record "b" as the
    // file. The marker "kept" shows that neither touched the record.
    f.run({ tag("splay", { { "file", "b" }, { "loop", "0" } }), tag("sfadeout", {}) }, true);
    EXPECT_TRUE(f.records().musicPlaying);
    EXPECT_EQ(f.records().music.params.get("file"), "kept");

    // A debug fast-forward plays nothing but keeps the record, so its end restores the music.
    f.bgm().takeCalls();
    // A target other than 0 turns the fast-forward on, and setting it back to 0 turns it off. In
    // between, splay makes no call but still replaces the file in the record.
    f.engine->debugSkipTarget = 1;
    f.run({ tag("splay", { { "file", "c" } }) });
    f.engine->debugSkipTarget = 0;
    EXPECT_EQ(f.bgm().takeCalls(), "");
    EXPECT_EQ(f.records().music.params.get("file"), "c");
}

TEST(SoundTags, EffectTagsUseTheChannelOfTheirIdAndRecordOnlyLoopingEffects)
{
    struct Case {
        const char* why;
        std::vector<CScriptBlock> setup;
        std::vector<CScriptBlock> tags;
        const char* calls;
        // The record of id "a": absent, an empty block (nothing to restart), or the file of its block.
        const char* record;
        bool error;
        // Has a default, so only the two cases about skipping need to name it.
        bool skipping = false;
    };
    // Markers for two states that a file name cannot express: no entry for the id, and an entry
    // that restarts nothing.
    const char* const NONE = "(none)";
    const char* const EMPTY = "(empty)";
    // An effect first stops the channel its id had and then loads the new file. With x on channel
    // 1, starting y gives stop 1, load y as 2, play 2. As the stop comes first, a failed load or a
    // skipped start leaves the id silent, and its record is erased with it. A start that plays
    // once leaves an empty record instead.
    const Case cases[] = {
        { "an effect plays once and leaves an empty record", {}, { tag("seplay", { { "id", "a" }, { "file", "x" } }) },
          "load x 0 = 1\nplay 1 0 once\n", EMPTY, false },
        { "a looping effect is recorded; gain, pan and time as for music",
          {},
          { tag("sefadein", { { "id", "a" }, { "file", "x" }, { "loop", "1" }, { "gain", "250" }, { "pan", "9" }, { "time", "30" } }) },
          "load x 0 = 1\nvolume 1 0 250 0\npan 1 9 0\nplay 1 30 loop\n", "x", false },
        { "starting an id again stops its old channel at once",
          { tag("seplay", { { "id", "a" }, { "file", "x" }, { "loop", "1" } }) },
          { tag("seplay", { { "id", "a" }, { "file", "y" } }) },
          "stop 1 0\nload y 0 = 2\nplay 2 0 once\n", EMPTY, false },
        { "a file that cannot be loaded stops the old channel and drops its record",
          { tag("seplay", { { "id", "a" }, { "file", "x" }, { "loop", "1" } }) },
          { tag("seplay", { { "id", "a" }, { "file", "missing" } }) },
          "stop 1 0\nload missing 0 = 0\n", NONE, true },
        { "a skippable effect is not started while skipping; the old one of its id stops all the same",
          { tag("seplay", { { "id", "a" }, { "file", "x" }, { "loop", "1" } }) },
          { tag("seplay", { { "id", "a" }, { "file", "y" }, { "skippable", "1" } }) },
          "stop 1 0\n", NONE, false, true },
        { "skippable 0 plays while skipping",
          {},
          { tag("seplay", { { "id", "a" }, { "file", "y" }, { "skippable", "0" } }) },
          "load y 0 = 1\nplay 1 0 once\n", EMPTY, false, true },
        { "a stop fades the channel over its time and erases the record",
          { tag("seplay", { { "id", "a" }, { "file", "x" }, { "loop", "1" } }) },
          { tag("sestop", { { "id", "a" }, { "time", "60" } }) },
          "stop 1 60\n", NONE, false },
        { "fades and pans of an id never played call nothing; sefade leaves a block with its gain",
          {},
          { tag("sefade", { { "id", "a" }, { "gain", "10" } }), tag("sepan", { { "id", "b" }, { "pan", "3" } }),
            tag("sefadeout", { { "id", "c" } }) },
          "", EMPTY, false },
        { "fades and pans of a playing id reach its channel and its record",
          { tag("seplay", { { "id", "a" }, { "file", "x" }, { "loop", "1" } }) },
          { tag("sefade", { { "id", "a" }, { "gain", "10" }, { "time", "5" } }), tag("sepan", { { "id", "a" }, { "pan", "-3" } }) },
          "volume 1 0 10 5\npan 1 -3 0\n", "x", false },
    };
    for (const Case& c : cases) {
        CSoundFixture f;
        f.run(c.setup);
        f.se().takeCalls();
        f.takeLog();
        // Set after the setup, so the looping effect there really starts and has a channel to
        // stop.
        f.engine->commandSkip = c.skipping;
        f.se().missing.insert("missing");
        f.run(c.tags);
        EXPECT_EQ(f.se().takeCalls(), c.calls) << c.why;
        // Looked up with find, because the index operator would insert an entry and a missing
        // record could no longer be told from an empty one.
        auto record = f.records().effects.find("a");
        // Turns the record into one text: no entry gives NONE, an entry with neither name nor file
        // gives EMPTY, and otherwise the file counts. A looping effect with file x therefore gives
        // "x".
        const std::string got = record == f.records().effects.end() ? NONE
            : record->second.name.empty() && record->second.params.get("file").empty() ? EMPTY
                                                                                        : record->second.params.get("file");
        EXPECT_EQ(got, c.record) << c.why;
        EXPECT_EQ(f.takeLog().find(NOT_LOADED) != std::string::npos, c.error) << c.why;
        EXPECT_EQ(f.bgm().takeCalls(), "") << c.why;
    }

    // The fade of an id never played records its gain alone, so the record restarts nothing.
    CSoundFixture f;
    f.run({ tag("sefade", { { "id", "quiet" }, { "gain", "10" } }) });
    // The count is asserted first, since the index operator below would create the entry it is
    // meant to check.
    ASSERT_EQ(f.records().effects.count("quiet"), 1u);
    EXPECT_TRUE(f.records().effects["quiet"].name.empty());
    EXPECT_EQ(f.records().effects["quiet"].params.get("gain"), "10");
}

TEST(SoundTags, TheScriptsGainOfAnIdIsAppliedWhenItStarts)
{
    CSoundFixture f;
    // The id is the last part of the variable's name, so the gain applies to "rain" and not to
    // "door". It goes to slot 1 of the channel, apart from slot 0 which a tag's own gain uses, and
    // is set before the sound plays. "door" has no such variable and makes no volume call.
    f.vars().setInt("s.segain.rain", 300);
    f.run({ tag("seplay", { { "id", "rain" }, { "file", "x" } }), tag("seplay", { { "id", "door" }, { "file", "y" } }) });
    EXPECT_EQ(f.se().takeCalls(), "load x 0 = 1\nvolume 1 1 300 0\nplay 1 0 once\nload y 0 = 2\nplay 2 0 once\n");
}

TEST(SoundTags, VoicesPlayAsEffectsAndJoinThePageButAreNotReplayed)
{
    CSoundFixture f;
    // The page's tags are stored under the name of the current message layer, so the name has to
    // be set before the voice runs.
    f.engine->messageLayers.currentName = "msg";
    const CScriptBlock voice = tag("voice", { { "id", "v" }, { "file", "line1" } });
    const CScriptBlock end = tag("/voice", {});
    f.run({ voice, end });
    EXPECT_EQ(f.se().takeCalls(), "load line1 0 = 1\nplay 1 0 once\n");
    // Asserted before the entries are indexed, since reading past the end of the list would be
    // undefined.
    ASSERT_EQ(f.fakes.saveStore->pageTags["msg"].size(), 2u);
    EXPECT_EQ(f.fakes.saveStore->pageTags["msg"][0], voice) << "the backlog finds the voice with its page";
    EXPECT_EQ(f.fakes.saveStore->pageTags["msg"][1].name, "/voice");

    // A restored page replays its voice tags: they play nothing and record nothing.
    f.run({ tag("voice", { { "id", "v" }, { "file", "line2" }, { "loop", "1" } }), end }, true);
    // The replayed voice has another file and loop=1. Had it been treated as a new one, there
    // would be a load call, two more page tags and a named record for "v".
    EXPECT_EQ(f.se().takeCalls(), "");
    EXPECT_EQ(f.fakes.saveStore->pageTags["msg"].size(), 2u);
    EXPECT_EQ(f.records().effects["v"].name, "") << "the one-shot voice's record stays empty";
}

// The real save data: a slot written and loaded again starts the looping music and effects, and
// nothing that played once, was stopped, or failed to start.
TEST(SoundTags, ARestoredSlotRestartsOnlyTheLoopingSounds)
{
    struct Case {
        const char* why;
        std::vector<CScriptBlock> tags;
        const char* music; // calls of the music manager after the load
        const char* effects;
    };
    // The first case shows the records at work: span changed the recorded splay, so the restart
    // sets gain 800 and pan -10 before a single play call. The other two expect no calls, as their
    // records were cleared by a failed load, by loop 0 or by a stop.
    const Case cases[] = {
        { "looping music and a looping effect start again; a one-shot effect and a voice do not",
          { tag("splay", { { "file", "bgm" }, { "gain", "800" } }), tag("span", { { "pan", "-10" } }),
            tag("seplay", { { "id", "rain" }, { "file", "rain" }, { "loop", "1" } }),
            tag("seplay", { { "id", "door" }, { "file", "door" } }),
            tag("voice", { { "id", "v" }, { "file", "line" } }) },
          "stop 0 0\nstop 0 0\nload bgm 0 = 1\nvolume 1 0 800 0\npan 1 -10 0\nplay 1 0 loop\n",
          "load rain 0 = 1\nplay 1 0 loop\n" },
        { "music that failed to load is not started again",
          { tag("splay", { { "file", "bgm" } }), tag("splay", { { "file", "missing" } }),
            tag("seplay", { { "id", "rain" }, { "file", "rain" }, { "loop", "1" } }),
            tag("seplay", { { "id", "rain" }, { "file", "missing" } }) },
          "", "" },
        { "music played once and a stopped effect are not started again",
          { tag("splay", { { "file", "bgm" }, { "loop", "0" } }),
            tag("seplay", { { "id", "rain" }, { "file", "rain" }, { "loop", "1" } }), tag("sestop", { { "id", "rain" } }) },
          "", "" },
    };
    for (const Case& c : cases) {
        CEngineFixture f;
        CDynamicVariables::getInstance()->set("SaveDataPath", (f.game.path() / "save").string());
        f.write("main.vsc", "[stop]\n");
        // The engine is built here by hand instead of through boot, because its services have to
        // be changed before it is constructed. The save path is set earlier for the same reason.
        CQuorvel::CServices services = f.fakes.services();
        // With no maker for the fake store the engine uses its real save data, reached below as
        // saveData, and the slot is written to and read from the folder set above.
        services.makeSaveStore = nullptr;
        f.engine = std::make_unique<CQuorvel>(services);
        ASSERT_FALSE(f.engine->reset(false));
        // Looks the manager up through the engine at every use instead of keeping a reference.
        // After the load the call lists hold the restart alone and channels count from 1 again,
        // although the tags before it made calls of their own.
        auto manager = [&](bool music) -> CFakeSoundManager& {
            return dynamic_cast<CFakeSoundManager&>(*(music ? f.engine->bgm : f.engine->se));
        };
        // Marked before the tags run, so the failed loads happen while the records are being made,
        // not during the restore.
        manager(true).missing.insert("missing");
        manager(false).missing.insert("missing");
        for (const CScriptBlock& block : c.tags)
            f.engine->executeTag(block, false);
        f.engine->saveData->save("slot.dat", false, true);
        // load returns false on success. It runs in the same engine that saved, and the calls
        // checked below are the ones it caused.
        ASSERT_FALSE(f.engine->saveData->load("slot.dat")) << c.why;
        EXPECT_EQ(manager(true).takeCalls(), c.music) << c.why;
        EXPECT_EQ(manager(false).takeCalls(), c.effects) << c.why;
        EXPECT_EQ(f.takeLog().find("再実行できない"), std::string::npos) << c.why << ": nothing recorded is refused";
    }
}

} // namespace
} // namespace quorvel

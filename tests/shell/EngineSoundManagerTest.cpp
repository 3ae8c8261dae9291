// The engine's sound seam on the real managers and players: the frame's poll, start ticks and the
// calls at the end of a sound.
#include "shell/sound/EngineSoundManager.h"

#include "core/QuorvelVariables.h"
#include "tests/shell/SoundTestBench.h"
#include "tests/support/EngineFixture.h"

namespace quorvel {
namespace {

// A real player that counts the frame's polls.
class CCountingPlayer : public CSoundPlayer {
public:
    CCountingPlayer() : CSoundPlayer(nullptr) { }
    void update() override
    {
        ++updates;
        CSoundPlayer::update();
    }
    int updates = 0;
};

class CCountingFactory : public ISoundPlayerFactory {
public:
    std::shared_ptr<ISoundPlayer> createPlayer() override
    {
        auto player = std::make_shared<CCountingPlayer>();
        made.push_back(player);
        return player;
    }
    std::vector<std::shared_ptr<CCountingPlayer>> made;
};

class EngineSoundManagerTest : public SoundTestBench {
protected:
    void SetUp() override
    {
        SoundTestBench::SetUp();
        shortSound = writeWave("short.wav", 2400); // 50 ms
        longSound = writeWave("long.wav", 96000);  // 2 s
        music = std::make_shared<CEngineSoundManager>(std::make_shared<CSoundManager>(factory, loaders));
        effects = std::make_shared<CEngineSoundManager>(std::make_shared<CSoundManager>(factory, loaders));
    }
    void TearDown() override
    {
        music.reset();
        effects.reset();
        factory->made.clear();
        SoundTestBench::TearDown();
    }

    // One engine frame: 10 ms of output, then the music's poll and the effects' poll.
    void frame()
    {
        clock.now += 10;
        soundFader().update(clock.now);
        mixer->mix(480);
        music->updatePlayers();
        effects->updatePlayers();
    }

    std::shared_ptr<CCountingFactory> factory = std::make_shared<CCountingFactory>();
    std::string shortSound;
    std::string longSound;
    std::shared_ptr<CEngineSoundManager> music;
    std::shared_ptr<CEngineSoundManager> effects;
};

TEST_F(EngineSoundManagerTest, AFramePollsEachPlayerOnce)
{
    // Each plays before the next load, which would reclaim a channel not yet playing.
    const unsigned song = music->getManager()->load(longSound.c_str(), 100);
    ASSERT_FALSE(music->getManager()->play(song, 0, true));
    const unsigned voice = effects->getManager()->load(longSound.c_str(), 100);
    ASSERT_FALSE(effects->getManager()->play(voice, 0, false));
    ASSERT_EQ(factory->made.size(), 2u);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(factory->made[0]->updates, 3) << "the music's player";
    EXPECT_EQ(factory->made[1]->updates, 3) << "the effect's player";
}

TEST_F(EngineSoundManagerTest, StartTicksAndTheCallAtTheEnd)
{
    clock.now = 5000;
    const unsigned once = effects->getManager()->load(shortSound.c_str(), 20);
    ASSERT_NE(once, 0u);
    EXPECT_EQ(effects->getStartTime(once), 0u) << "loaded, not started";
    ASSERT_FALSE(effects->getManager()->play(once, 0, false));
    EXPECT_EQ(effects->getStartTime(once), 5000u);
    clock.now = 5100;
    const unsigned other = effects->getManager()->load(shortSound.c_str(), 20);
    ASSERT_FALSE(effects->getManager()->play(other, 0, false));
    EXPECT_EQ(effects->getStartTime(other), 5100u);
    EXPECT_EQ(effects->getStartTime(999), 0u) << "no such channel";

    int ends = 0;
    int otherEnds = 0;
    effects->setFinishCallback(once, [&] { ++ends; });
    effects->setFinishCallback(other, [&] { ++otherEnds; });
    effects->clearFinishCallback(other);
    for (int i = 0; i < 50 && effects->getPlayState(once) != 0; ++i)
        frame();
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(ends, 1) << "called once, at the end";
    EXPECT_EQ(otherEnds, 0) << "a cleared callback is not called";
    EXPECT_EQ(effects->getStartTime(once), 0u) << "an ended sound has no start to count from";
}

// The var tag's sound report on the engine wired to the real managers: a channel's gain is what the
// tag gave it, whatever the player's per-effect factor (s.segain.) says.
TEST_F(EngineSoundManagerTest, SoundInfoReportsTheTagsGainBesideThePlayersFactor)
{
    CEngineFixture game;
    game.write("main.vsc", "[stop]\n");
    ASSERT_FALSE(game.boot());
    game.engine->bgm = music;
    game.engine->se = effects;
    game.vars().setInt("s.segain.voice", 300);
    auto run = [&](const char* name, std::initializer_list<CParamMap::value_type> params) {
        game.engine->executeTag(CScriptBlock(name, CParamMap(params), 0), false);
    };
    run("splay", { { "file", longSound }, { "gain", "500" } });
    run("seplay", { { "id", "voice" }, { "file", longSound }, { "gain", "700" } });
    run("seplay", { { "id", "plain" }, { "file", longSound } });
    ASSERT_EQ(effects->getVolume(game.engine->seChannels.at("voice"), 1), 300) << "the factor did reach the channel";

    run("var", { { "name", "one" }, { "system", "get_sound_info" }, { "id", "voice" } });
    run("var", { { "name", "all" }, { "system", "get_sound_info" } });
    struct Case {
        const char* variable;
        int gain;
    } cases[] = {
        { "one.gain", 700 },
        { "all.gain", 500 }, // the music
        { "all.0.gain", 1000 }, // "plain": never given a gain
        { "all.1.gain", 700 }, // "voice"
    };
    for (const Case& c : cases)
        EXPECT_EQ(game.vars().getInt(c.variable), c.gain) << c.variable << game.takeLog();
}

} // namespace
} // namespace quorvel

// The engine's sound seam on the real managers and players: the frame's poll, start ticks and the
// calls at the end of a sound.
#include "shell/sound/EngineSoundManager.h"

#include "tests/shell/SoundTestBench.h"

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

} // namespace
} // namespace quorvel

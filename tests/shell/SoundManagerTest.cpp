// Channels, fades, volume factors, mute and reclaiming of the sound manager, on real players.
#include "tests/shell/SoundTestBench.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

class SoundManagerTest : public SoundTestBench {
protected:
    void SetUp() override
    {
        // The base goes first, because the lines below write files through it and hand its player
        // factory and loaders to the manager.
        SoundTestBench::SetUp();
        shortSound = writeWave("short.wav", 2400);  // 50 ms
        longSound = writeWave("long.wav", 96000);   // 2 s
        manager = std::make_unique<CSoundManager>(playerFactory, loaders);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the manager and its channels go while what the base provides still
        // stands.
        manager.reset();
        SoundTestBench::TearDown();
    }

    // What the player was really told, as opposed to the factors the manager keeps. The channel
    // must exist, since the result of findChannel is used unchecked.
    int playerVolume(unsigned channel) const { return manager->findChannel(channel)->getPlayer()->getVolume(); }

    // Largest absolute sample over both channels, and 0 for an empty output.
    static float peak(const std::vector<float>& out)
    {
        float value = 0.0f;
        for (float sample : out)
            value = std::max(value, std::fabs(sample));
        return value;
    }

    std::string shortSound;
    std::string longSound;
    std::unique_ptr<CSoundManager> manager;
};

TEST_F(SoundManagerTest, ALoadReclaimsChannelsThatAreNotPlaying)
{
    const unsigned first = manager->load(longSound.c_str(), 0);
    const unsigned second = manager->load(longSound.c_str(), 0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second) << "IDs are never reused";
    EXPECT_TRUE(manager->play(first, 0, false)) << "the second load erased the unplayed first channel";
    EXPECT_FALSE(manager->play(second, 0, false));
    EXPECT_EQ(manager->getChannelCount(), 1u);

    // Every manager reclaims on any manager's load; playing channels stay.
    CSoundManager other(playerFactory, loaders);
    // Loaded but not played, so the next load through either manager may take it.
    const unsigned idle = other.load(shortSound.c_str(), 0);
    ASSERT_NE(idle, 0u);
    ASSERT_NE(manager->load(shortSound.c_str(), 0), 0u);
    EXPECT_EQ(other.getChannelCount(), 0u);
    EXPECT_EQ(manager->getPlayState(second), ISoundPlayer::STATE_PLAYING);

    // 0 is the answer of a failed load and so can't be the ID of a channel.
    EXPECT_EQ(manager->load("missing.wav", 0), 0u);
}

TEST_F(SoundManagerTest, MissingChannelsAnswerNeutrally)
{
    // 0 is what a failed load returns, so a caller may pass that result on unchecked and gets a
    // plain failure.
    EXPECT_TRUE(manager->play(0, 0, false));
    EXPECT_TRUE(manager->play(77, 0, true));
    manager->stop(77, 100);
    manager->setPan(77, 500, 0);
    EXPECT_EQ(manager->getPlayState(77), 0);
    EXPECT_EQ(manager->getPan(77), 0);
    // -1 because 0 is a real volume, that of a silent channel.
    EXPECT_EQ(manager->getVolume(77), -1);
    // No channel, so no tween was started and there is no tween ID to return.
    EXPECT_EQ(manager->setVolume(77, 0, 500, 100), 0u);
}

TEST_F(SoundManagerTest, VolumeIsMasterTimesFactorsAndMuteSilencesIt)
{
    const unsigned channel = manager->load(longSound.c_str(), 0);
    ASSERT_NE(channel, 0u);
    EXPECT_EQ(manager->getVolumeFactor(channel, CSoundManager::KEY_SE_GAIN), 1000) << "unset factors are unity";
    // A duration of 0 applies the factor at once, so the player's volume can be checked without a
    // tick.
    manager->setVolume(channel, CSoundManager::KEY_GAIN, 500, 0);
    EXPECT_EQ(playerVolume(channel), 500);
    EXPECT_EQ(manager->getVolume(channel), 500);

    manager->setMasterVolume(800);
    manager->setVolume(channel, CSoundManager::KEY_FADE, 500, 0);
    manager->setVolume(channel, CSoundManager::KEY_GAIN, 700, 0);
    EXPECT_EQ(playerVolume(channel), 280) << "800 x 0.5 x 0.7";

    manager->setMute(true);
    EXPECT_EQ(playerVolume(channel), 0);
    // Master and gain are stored though nothing is heard; the 450 after unmuting is worked out
    // from these new values, not from the 280 before the mute.
    manager->setMasterVolume(1000);
    manager->setVolume(channel, CSoundManager::KEY_GAIN, 900, 0);
    EXPECT_EQ(playerVolume(channel), 0) << "changes while muted stay silent";

    // A sound started while muted starts silent.
    ASSERT_FALSE(manager->play(channel, 0, true));
    EXPECT_EQ(playerVolume(channel), 0);
    EXPECT_EQ(peak(tick(10)), 0.0f);

    manager->setMute(false);
    EXPECT_EQ(playerVolume(channel), 450) << "1000 x 0.5 x 0.9";
    EXPECT_GT(peak(tick(10)), 0.1f);
}

TEST_F(SoundManagerTest, FadeInRisesAndFadeOutStopsButKeepsTheChannelUntilTheNextLoad)
{
    const unsigned channel = manager->load(longSound.c_str(), 0);
    ASSERT_FALSE(manager->play(channel, 1000, true));
    // The fade factor is already 0 before the first tick, so no full-level sound slips out ahead
    // of the fade.
    EXPECT_EQ(manager->getVolumeFactor(channel, CSoundManager::KEY_FADE), 0);
    EXPECT_EQ(playerVolume(channel), 0);
    tick(500);
    // The fade is linear: 500 of 1000 ms give 500 of 1000.
    EXPECT_EQ(manager->getVolumeFactor(channel, CSoundManager::KEY_FADE), 500);
    tick(500);
    EXPECT_EQ(manager->getVolumeFactor(channel, CSoundManager::KEY_FADE), 1000);
    EXPECT_TRUE(manager->findChannel(channel)->getTweens().empty()) << "an ended tween leaves no ID behind";

    manager->stop(channel, 1000);
    tick(400);
    EXPECT_EQ(manager->getPlayState(channel), ISoundPlayer::STATE_LOOPING) << "still fading out";
    // The fade-out falls from 1000 to 0 over 1000 ms, so after 400 ms 600 is left. The player
    // keeps running until the factor gets to 0.
    EXPECT_EQ(manager->getVolumeFactor(channel, CSoundManager::KEY_FADE), 600);
    tick(600);
    EXPECT_EQ(manager->getPlayState(channel), ISoundPlayer::STATE_STOPPED);
    EXPECT_EQ(manager->getChannelCount(), 1u) << "listed until the next load";
    EXPECT_TRUE(manager->findChannel(channel)->getTweens().empty());
    EXPECT_EQ(peak(tick(10)), 0.0f);

    ASSERT_NE(manager->load(shortSound.c_str(), 0), 0u);
    EXPECT_EQ(manager->findChannel(channel), nullptr);
}

TEST_F(SoundManagerTest, StopWithoutFadeErasesAtOnceWithoutCallback)
{
    const unsigned channel = manager->load(longSound.c_str(), 0);
    int finished = 0;
    manager->setFinishCallback(channel, [&]() { ++finished; });
    // The fade-in lasts 500 ms and the stop comes after 100 ms, so a tween is still running on the
    // channel when it is erased.
    manager->play(channel, 500, false);
    tick(100);
    manager->stop(channel, 0);
    EXPECT_EQ(manager->findChannel(channel), nullptr);
    EXPECT_EQ(peak(tick(10)), 0.0f) << "the released player is silent";
    // Long enough for the rest of the fade-in to have ended, so a callback or a tween left behind
    // by the stop would show below.
    tick(1000);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(soundFader().getCount(), 0u) << "its fade-in was cancelled with it";
}

TEST_F(SoundManagerTest, FinishCallbacksRunAfterTheWalkOverChannels)
{
    // Both sounds end in the same poll; each callback loads (reclaiming the ended channels of the
    // map being walked) and stops channels.
    const unsigned first = manager->load(shortSound.c_str(), 100);
    // Played before the next load, which would otherwise reclaim this channel as one that isn't
    // playing.
    manager->play(first, 0, false);
    const unsigned second = manager->load(shortSound.c_str(), 100);
    manager->play(second, 0, false);
    std::vector<unsigned> loaded;
    for (unsigned channel : { first, second }) {
        // The channel is captured by value, since the loop variable is gone when the callback
        // runs. The list and the manager outlive the ticks below and are captured by reference.
        manager->setFinishCallback(channel, [&, channel]() {
            manager->stop(channel, 0);
            loaded.push_back(manager->load(longSound.c_str(), 0));
        });
    }
    // Bounded at 300 ms, so a callback that doesn't come fails the next check instead of hanging
    // the test.
    for (int i = 0; i < 30 && loaded.size() < 2; ++i)
        tick(10);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(manager->findChannel(first), nullptr);
    EXPECT_EQ(manager->findChannel(second), nullptr);
    EXPECT_EQ(manager->getChannelCount(), 1u) << "the second callback's load reclaimed the first's unplayed channel";
    EXPECT_NE(manager->findChannel(loaded[1]), nullptr);
}

TEST_F(SoundManagerTest, PanAndVolumeMoveOverTimeAndRestartPerKey)
{
    const unsigned channel = manager->load(longSound.c_str(), 0);
    manager->play(channel, 0, true);
    // Pan and gain run as separate tweens on one channel. Restarting the gain below leaves the pan
    // on its way, so it still arrives after 1000 ms in all.
    manager->setPan(channel, 1000, 1000);
    const unsigned first = manager->setVolume(channel, CSoundManager::KEY_GAIN, 0, 1000);
    EXPECT_NE(first, 0u);
    tick(500);
    EXPECT_EQ(manager->getPan(channel), 500);
    EXPECT_EQ(manager->getVolume(channel), 500);

    // A new change of the same key replaces the running one, from where it stands.
    const unsigned second = manager->setVolume(channel, CSoundManager::KEY_GAIN, 1000, 500);
    EXPECT_NE(second, first);
    // The replaced tween must be gone: two tweens on one key would both write the gain and the
    // result would depend on their order.
    EXPECT_FALSE(soundTweens().isRunning(first));
    tick(250);
    // It starts from the 500 reached so far: half of the 500 ms adds half of the remaining 500,
    // which gives 750. A restart from 0 would give 500.
    EXPECT_EQ(manager->getVolume(channel), 750);
    tick(250);
    EXPECT_EQ(manager->getVolume(channel), 1000);
    EXPECT_EQ(manager->getPan(channel), 1000);
    EXPECT_TRUE(manager->findChannel(channel)->getTweens().empty());

    const std::vector<float> out = tick(10);
    // The output is interleaved stereo, so even indexes are the left channel. The peak checked
    // below therefore comes from the right channel.
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0.0f) << "panned fully right";
    EXPECT_GT(peak(out), 0.1f);
}

} // namespace
} // namespace quorvel

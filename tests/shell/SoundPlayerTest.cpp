// The streaming and whole-buffer player, heard through the manual mixer.
#include "shell/sound/SoundPlayer.h"

#include "platform/SoundMixer.h"
#include "tests/shell/MemorySound.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// Distinct nonzero 16-bit samples, so a shifted or repeated stretch shows.
std::string rampPcm(size_t samples)
{
    std::string pcm;
    for (size_t i = 0; i < samples; ++i) {
        // Values run from 100 to 21093, so they fit 16 bits and are never 0. They repeat after
        // 3000 samples, while a 100 ms half at 48000 Hz in stereo holds 9600; that is no multiple
        // of 3000, so a half played twice or skipped gives other values.
        const int16_t value = static_cast<int16_t>(static_cast<int>(i % 3000) * 7 + 100);
        // Low byte first, the order of PCM in a WAVE file.
        pcm.push_back(static_cast<char>(value & 0xFF));
        pcm.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
    return pcm;
}

// The float the mixer should put out for one sample at full level. The index counts samples, not
// frames, so in stereo, frame n starts at 2 * n.
float sampleOf(const std::string& pcm, size_t index)
{
    // The bytes go through uint8_t first: a negative char would be sign-extended and spoil the
    // high byte.
    const int16_t value = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * index]) | (static_cast<uint8_t>(pcm[2 * index + 1]) << 8));
    // A 16-bit value divided by a power of two is exact in a float, which lets the tests compare
    // with equality and no tolerance.
    return value / 32768.0f;
}

class SoundPlayerTest : public ::testing::Test {
protected:
    // With the manual mixer, sound advances only when a test calls mix, so positions and end times
    // are exact and don't depend on the machine's speed.
    void SetUp() override { mixer = CSoundMixer::openManual(); }
    void TearDown() override
    {
        // The silence player holds a buffer of the mixer, so it is released first, then the
        // fixture's own reference, and the mixer is shut down last. The next test then starts with
        // no silence player.
        CSoundPlayer::releaseSilencePlayer();
        mixer.reset();
        CSoundMixer::shutdown();
    }

    // Mixes 10 ms and runs the frame's update, count times; answers the output.
    std::vector<float> run(CSoundPlayer& player, int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i) {
            // 480 frames are 10 ms at 48000 Hz. Mixing comes before the update, so the update sees
            // the position just reached and refills or ends by it.
            const std::vector<float> part = mixer->mix(480);
            out.insert(out.end(), part.begin(), part.end());
            player.update();
            ++frames;
            // Only the first stopped step is kept; later steps find the player stopped too and
            // must not move the number.
            if (player.getState() == ISoundPlayer::STATE_STOPPED && stoppedAt < 0)
                stoppedAt = frames;
        }
        return out;
    }

    std::shared_ptr<CSoundMixer> mixer;
    // Steps run so far, added up over several calls of run.
    int frames = 0;
    // The step, counted from 1, after which the player was first seen stopped; -1 as long as it
    // hasn't been.
    int stoppedAt = -1;
};

TEST_F(SoundPlayerTest, VolumeAndPanBecomeHundredthsOfDecibel)
{
    // 2000 * log10(volume / 1000), rounded to nearest: 500 gives -602.06 and so -602, 999 gives
    // -0.87 and so -1. 0 has no logarithm and becomes -10000, the value for silence. Volumes
    // outside 0 to 1000 are clamped.
    const std::pair<int, int32_t> volumes[] = { { 500, -602 }, { 100, -2000 }, { 1, -6000 }, { 999, -1 },
                                                { 0, -10000 }, { 1000, 0 }, { -5, -10000 }, { 2000, 0 } };
    for (const auto& [volume, expected] : volumes)
        EXPECT_EQ(CSoundPlayer::volumeToHundredthsOfDecibel(volume), expected) << volume;
    // The sign tells the side, the size how far the other side is lowered. That side keeps 1000 -
    // |pan|: pan 500 leaves 500, hence 602, and pan 999 leaves 1, hence 6000. At 1000 nothing is
    // left, so the full 10000 is used.
    const std::pair<int, int32_t> pans[] = { { 500, 602 }, { -500, -602 }, { 999, 6000 }, { -999, -6000 },
                                             { -1000, -10000 }, { 1000, 10000 }, { 0, 0 }, { 5000, 10000 } };
    for (const auto& [pan, expected] : pans)
        EXPECT_EQ(CSoundPlayer::panToHundredthsOfDecibel(pan), expected) << pan;
}

TEST_F(SoundPlayerTest, BufferSizesFollowTheFormatAndHoldWholeFrames)
{
    // A stream has two halves. The default half is two seconds: 44100 * 4 * 2 = 352800 bytes. 1 ms
    // of 6-byte frames is 264.6 bytes, cut to 264 or 44 frames, since a split frame would swap
    // channels or bytes. -1 alone means the whole sound; other negative values act like 0.
    struct Case {
        const char* what;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        int milliseconds;
        uint32_t half;
        uint32_t buffer;
    } cases[] = {
        { "two seconds by default", 2, 44100, 16, 0, 352800, 705600 },
        { "negative is the default too", 2, 44100, 16, -5, 352800, 705600 },
        { "1 ms", 2, 44100, 16, 1, 176, 352 },
        { "3 ms rounds 529.2 down to whole frames", 2, 44100, 16, 3, 528, 1056 },
        { "24-bit stereo frames of 6 bytes", 2, 44100, 24, 1, 264, 528 },
        { "the whole sound in one buffer", 2, 44100, 16, -1, 352800, 4000 + 1200 },
    };
    for (const Case& c : cases) {
        auto sound = std::make_shared<CMemorySound>(std::string(4000, '\0'), c.channels, c.rate, c.bits);
        // Set for every case, but it counts only for the whole-sound buffer, which must hold the
        // intro and the loop part: 4000 + 1200 bytes. A streamed buffer depends on format and time
        // alone.
        sound->loopLength = 1200;
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(sound, c.milliseconds)) << c.what;
        EXPECT_EQ(player.getHalfSize(), c.half) << c.what;
        EXPECT_EQ(player.getBufferBytes(), c.buffer) << c.what;
    }
}

TEST_F(SoundPlayerTest, OneShotEndsOnceItsLastHalfHasPlayed)
{
    // 1000 bytes (250 frames) in a stream of 100 ms halves.
    const std::string pcm = rampPcm(500);
    auto sound = std::make_shared<CMemorySound>(pcm, 2, 48000, 16);
    CSoundPlayer player(nullptr);
    int callbacks = 0;
    player.setFinishCallback([&]() { ++callbacks; });
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(false));
    EXPECT_EQ(player.getState(), ISoundPlayer::STATE_PLAYING);

    // 300 ms, far past the end, so a second callback or sound after the stop would be caught.
    const std::vector<float> out = run(player, 30);
    EXPECT_EQ(callbacks, 1);
    // Refilled at once (second half), then when the play entered the second half (first half): the
    // second refill after the data ran out ends it, 110 ms in.
    EXPECT_EQ(stoppedAt, 11);
    for (size_t i = 0; i < 500; ++i)
        ASSERT_EQ(out[i], sampleOf(pcm, i)) << i;
    for (size_t i = 500; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "silence after the data, nothing after the stop: " << i;
}

TEST_F(SoundPlayerTest, StreamedPcmComesOutUnchangedAtFullLevel)
{
    // 0.55 s through 100 ms halves: many refills, each a whole number of frames.
    const std::string pcm = rampPcm(2 * 26400);
    auto sound = std::make_shared<CMemorySound>(pcm, 2, 48000, 16);
    CSoundPlayer player(nullptr);
    int callbacks = 0;
    player.setFinishCallback([&]() { ++callbacks; });
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(false));
    // 800 ms of output for 550 ms of sound; the remainder covers the padding and the time after
    // the stop.
    const std::vector<float> out = run(player, 80);
    for (size_t i = 0; i < 2 * 26400; ++i)
        ASSERT_EQ(out[i], sampleOf(pcm, i)) << i;
    for (size_t i = 2 * 26400; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(player.getState(), ISoundPlayer::STATE_STOPPED);
}

TEST_F(SoundPlayerTest, TheEndIsPaddedWithTheFormatsSilence)
{
    struct Case {
        const char* what;
        uint16_t bits;
        std::string pcm;
    } cases[] = {
        { "8-bit silence is 0x80", 8, std::string(100, '\x90') },
        { "16-bit silence is 0", 16, rampPcm(100) },
    };
    for (const Case& c : cases) {
        auto sound = std::make_shared<CMemorySound>(c.pcm, 1, 48000, c.bits);
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(sound, 100));
        ASSERT_FALSE(player.play(false));
        // 400 frames stay within the first half of 4800, so no update is needed and what is heard
        // is the fill made by play.
        const std::vector<float> out = mixer->mix(400);
        const size_t frames = c.pcm.size() / (c.bits / 8);
        EXPECT_NE(out[0], 0.0f) << c.what;
        // The source is mono but the output is stereo, so the data covers twice as many output
        // samples as it has frames.
        for (size_t i = 2 * frames; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << c.what << " at " << i;
    }
}

TEST_F(SoundPlayerTest, ShortSoundsRepeatWhenLooped)
{
    // 200 samples are 100 stereo frames. One 100 ms half of 4800 frames needs 48 rounds of the
    // sound, so a single fill has to rewind many times.
    const std::string pcm = rampPcm(2 * 100);
    // The same sound as a stream and as one whole buffer; looping must sound the same in both.
    for (int milliseconds : { 100, -1 }) {
        auto sound = std::make_shared<CMemorySound>(pcm, 2, 48000, 16);
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(sound, milliseconds));
        ASSERT_FALSE(player.play(true));
        // 350 ms pass several half boundaries, so the joins between refills are compared too.
        const std::vector<float> out = run(player, 35);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], sampleOf(pcm, i % 200)) << "buffer " << milliseconds << " at " << i;
        EXPECT_EQ(player.getState(), ISoundPlayer::STATE_LOOPING);
        player.stop();
    }
}

TEST_F(SoundPlayerTest, WholeSoundPlayedOnceEndsWhenTheBufferStops)
{
    auto sound = std::make_shared<CMemorySound>(rampPcm(2 * 1000), 2, 48000, 16);
    CSoundPlayer player(nullptr);
    int callbacks = 0;
    player.setFinishCallback([&]() { ++callbacks; });
    ASSERT_FALSE(player.open(sound, -1));
    ASSERT_FALSE(player.play(false));
    run(player, 5);
    // The mixes end at frames 480, 960 and 1440, and 1000 lies in the third. With the whole sound
    // in one buffer there is no refill, so no half has to play out first.
    EXPECT_EQ(stoppedAt, 3) << "1000 frames end during the third 480-frame mix";
    EXPECT_EQ(callbacks, 1);
}

TEST_F(SoundPlayerTest, PlayWhilePlayingAndPlayWhileClosed)
{
    auto sound = std::make_shared<CMemorySound>(rampPcm(2 * 10000), 2, 48000, 16);
    CSoundPlayer player(nullptr);
    EXPECT_TRUE(player.play(false)) << "nothing open";
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(true));
    run(player, 3);
    // Taken after play, which may rewind the sound itself, so that only what the second play does
    // is compared.
    const int rewinds = sound->rewinds;
    const uint32_t start = player.getStartTime();
    // The argument is ignored as well: asking for a single pass doesn't turn the running loop into
    // one.
    EXPECT_FALSE(player.play(false)) << "already playing: success, and nothing changes";
    EXPECT_EQ(player.getState(), ISoundPlayer::STATE_LOOPING);
    EXPECT_EQ(sound->rewinds, rewinds);
    EXPECT_EQ(player.getStartTime(), start);
}

TEST_F(SoundPlayerTest, AReadErrorEndsTheSound)
{
    auto sound = std::make_shared<CMemorySound>(rampPcm(2 * 48000), 2, 48000, 16);
    // 19200 bytes are 4800 frames of 4 bytes, exactly one half of 100 ms.
    sound->failAfter = 19200; // the first half plays, the first refill fails
    CSoundPlayer player(nullptr);
    int callbacks = 0;
    player.setFinishCallback([&]() { ++callbacks; });
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(false));
    // 30 ms are enough: the sound ends on the failed refill and doesn't wait until the 100 ms
    // already in the buffer have played.
    run(player, 3);
    EXPECT_EQ(player.getState(), ISoundPlayer::STATE_STOPPED) << "a wait on this sound must end";
    EXPECT_EQ(callbacks, 1);

    auto broken = std::make_shared<CMemorySound>(rampPcm(200), 2, 48000, 16);
    // The very first read fails. open still succeeds, as the data is first needed when play fills
    // the buffer.
    broken->failAfter = 0;
    CSoundPlayer second(nullptr);
    ASSERT_FALSE(second.open(broken, 100));
    EXPECT_TRUE(second.play(false)) << "nothing to start with";
    // 0 buffer bytes is how these tests recognise a closed player.
    EXPECT_EQ(second.getBufferBytes(), 0u) << "a failed play closes the player";
}

TEST_F(SoundPlayerTest, SettingsOutliveCloseAndReachTheNextBuffer)
{
    auto sound = std::make_shared<CMemorySound>(std::string(4000, '\x40'), 1, 48000, 16);
    CSoundPlayer player(nullptr);
    // Set while no buffer exists, so the player has to keep both values itself and apply them when
    // open makes one.
    player.setVolume(500);
    player.setPan(1000);
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(true));
    const std::vector<float> out = mixer->mix(4);
    EXPECT_EQ(out[0], 0.0f) << "panned fully right";
    // Each sample is 0x4040, or 16448, about 0.502 of full level, so half volume gives about
    // 0.251. The tolerance is there because hundredths of a decibel are rounded.
    EXPECT_NEAR(out[1], (0x4040 / 32768.0f) * 0.5f, 0.001f) << "-602 is half";
    player.close();
    EXPECT_EQ(player.getVolume(), 500);
    EXPECT_EQ(player.getPan(), 1000);
    EXPECT_EQ(player.getState(), ISoundPlayer::STATE_STOPPED);

    auto surround = std::make_shared<CMemorySound>(std::string(1200, '\0'), 6, 48000, 16);
    EXPECT_TRUE(player.open(surround, 100)) << "the device mixes mono and stereo only";
    // A failed open leaves the player closed, with no buffer.
    EXPECT_EQ(player.getBufferBytes(), 0u);
}

TEST_F(SoundPlayerTest, TheFirstOpenStartsOneSilencePlayer)
{
    // True only because TearDown releases the silence player, which is shared by all players and
    // would otherwise live on from an earlier test.
    EXPECT_FALSE(CSoundPlayer::getSilencePlayer());
    auto sound = std::make_shared<CMemorySound>(rampPcm(2000), 2, 44100, 16);
    CSoundPlayer first(nullptr);
    ASSERT_FALSE(first.open(sound, 100));
    const std::shared_ptr<CSoundPlayer> silence = CSoundPlayer::getSilencePlayer();
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->getState(), ISoundPlayer::STATE_LOOPING);
    // The size of the 1 ms case of 44100 Hz 16-bit stereo: very small, and it loops, so it keeps
    // playing without end.
    EXPECT_EQ(silence->getHalfSize(), 176u);
    CSoundPlayer second(nullptr);
    ASSERT_FALSE(second.open(sound, 100));
    EXPECT_EQ(CSoundPlayer::getSilencePlayer(), silence);
    // One buffer for each of the two players and one for the silence player; the second open added
    // no other.
    EXPECT_EQ(mixer->getBufferCount(), 3u);

    const std::vector<float> out = mixer->mix(100);
    EXPECT_EQ(out, std::vector<float>(200, 0.0f)) << "silence adds nothing";
    CSoundPlayer::releaseSilencePlayer();
    // The local pointer is the last owner, so after the release neither the class nor the mixer
    // keeps the silence player alive.
    EXPECT_EQ(silence.use_count(), 1);
}

} // namespace
} // namespace quorvel

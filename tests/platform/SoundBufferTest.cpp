// The software sound buffers and their mixing, heard through the manual mixer.
#include "platform/SoundBuffer.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvel {
namespace {

// Derives the dependent fields so that they agree with each other: 2 channels of 16 bits give a
// blockAlign of 4, and at 48000 Hz 192000 bytes per second. The division rounds down, so 12 bits
// count as one byte per channel.
SoundFormat pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    SoundFormat format;
    format.channels = channels;
    format.samplesPerSecond = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    format.averageBytesPerSecond = format.blockAlign * rate;
    return format;
}

// Plays buffers without a sound card: the tests pull output with mix(frames), which returns left
// and right floats in turn. The device is given no mixer, yet its buffers are heard in this one,
// so it has to be open before makeBuffer() is called.
class SoundBufferTest : public ::testing::Test {
protected:
    void SetUp() override { mixer = CSoundMixer::openManual(); }
    void TearDown() override
    {
        // The fixture lets go of its own reference before the shared mixer is shut down.
        mixer.reset();
        CSoundMixer::shutdown();
    }

    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. The device
    // pointer is dropped on return, and the tests go on with the buffer alone.
    std::shared_ptr<CSoundBuffer> makeBuffer(const SoundFormat& format, uint32_t bytes)
    {
        std::shared_ptr<CSoundDevice> device;
        EXPECT_EQ(createSoundDevice(device), SOUND_OK);
        SoundBufferDescription description;
        description.flags = 0x181E8;
        description.bufferBytes = bytes;
        // Just a pointer, and callers often pass a temporary format: it is gone once
        // makeBuffer()'s caller has finished that statement, while the buffer is played later.
        description.format = &format;
        std::shared_ptr<CSoundBuffer> buffer;
        EXPECT_EQ(device->createSoundBuffer(description, buffer), SOUND_OK);
        return buffer;
    }

    // Copies data in through lock() and unlock(). A region that runs past the end comes back in
    // two pieces, so the source is split at firstBytes; otherwise second stays null and is
    // skipped. The bytes reach the mixer with unlock().
    static void write(CSoundBuffer& buffer, uint32_t offset, const void* data, uint32_t bytes)
    {
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstBytes = 0;
        uint32_t secondBytes = 0;
        ASSERT_EQ(buffer.lock(offset, bytes, &first, &firstBytes, &second, &secondBytes), SOUND_OK);
        std::memcpy(first, data, firstBytes);
        if (second)
            std::memcpy(second, static_cast<const uint8_t*>(data) + firstBytes, secondBytes);
        ASSERT_EQ(buffer.unlock(first, firstBytes, second, secondBytes), SOUND_OK);
    }

    // Gives -1000, -963, -926 and so on, within -1000 to 999. As 37 and 2000 share no factor, no
    // value comes twice within 2000 samples, so a shifted or swapped sample is noticed.
    static std::vector<int16_t> ramp(size_t samples)
    {
        std::vector<int16_t> values(samples);
        for (size_t i = 0; i < samples; ++i)
            values[i] = static_cast<int16_t>(static_cast<int>(i * 37 % 2000) - 1000);
        return values;
    }

    std::shared_ptr<CSoundMixer> mixer;
};

TEST_F(SoundBufferTest, GainsFollowHundredthsOfDecibel)
{
    // The gain is 10^(value / 2000): -2000 gives 0.1 and -602 about 0.50003. At -10000 the formula
    // would still give 0.00001, but full silence is wanted, and the tolerance of 1e-7 there is
    // tight enough to tell the two apart.
    struct Case {
        int32_t value;
        float gain;
    } cases[] = {
        { 0, 1.0f }, { -602, 0.5f }, { -2000, 0.1f }, { -6000, 0.001f }, { -10000, 0.0f }, { -20000, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CSoundBuffer::volumeGain(c.value), c.gain, c.gain * 0.001f + 1e-7f) << c.value;

    // A pan lowers one side by its size and leaves the other at full level: 602 halves the left,
    // -602 the right.
    struct PanCase {
        int32_t pan;
        float left;
        float right;
    } pans[] = {
        { 0, 1.0f, 1.0f }, { 602, 0.5f, 1.0f }, { -602, 1.0f, 0.5f }, { 10000, 0.0f, 1.0f }, { -10000, 1.0f, 0.0f },
    };
    for (const PanCase& c : pans) {
        // Starts from a value no gain can have, so an output that is not written fails the check.
        float left = -1.0f;
        float right = -1.0f;
        CSoundBuffer::panGains(c.pan, left, right);
        EXPECT_NEAR(left, c.left, 0.001f) << "positive pans lower the left channel: " << c.pan;
        EXPECT_NEAR(right, c.right, 0.001f) << c.pan;
    }
}

TEST_F(SoundBufferTest, PcmAtOutputRateAndFullLevelComesOutUnchanged)
{
    const std::vector<int16_t> samples = ramp(2 * 480);
    auto buffer = makeBuffer(pcmFormat(2, 48000, 16), static_cast<uint32_t>(samples.size() * 2));
    write(*buffer, 0, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    ASSERT_EQ(buffer->play(0, 0, 0), SOUND_OK);

    // 20 frames more than the buffer holds, so the last 40 floats show what follows its end.
    const std::vector<float> out = mixer->mix(480 + 20);
    // Exact comparison works here: a 16-bit sample fits a float without loss, and dividing by
    // 32768, a power of two, does not round.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(out[i], samples[i] / 32768.0f) << "sample " << i;
    for (size_t i = samples.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "a buffer played once stops at its end";
    uint32_t status = 0;
    buffer->getStatus(&status);
    // Neither playing nor looping: running out of data clears the state without a call to stop().
    EXPECT_EQ(status, 0u);
}

TEST_F(SoundBufferTest, LowerRatesAreInterpolatedLinearly)
{
    // 24 kHz mono: every second output frame lies half-way between two input samples.
    const std::vector<int16_t> samples { 0, 1000, -2000, 4000 };
    // Four samples of two bytes at half the output rate, so one pass lasts eight output frames.
    auto buffer = makeBuffer(pcmFormat(1, 24000, 16), 8);
    write(*buffer, 0, samples.data(), 8);
    buffer->play(0, 0, SOUND_PLAY_LOOPING);
    const std::vector<float> out = mixer->mix(8);
    // Odd frames are the mean of their neighbours: (0 + 1000) / 2 = 500, (1000 - 2000) / 2 = -500,
    // (-2000 + 4000) / 2 = 1000. The last is (4000 + 0) / 2 = 2000, where the loop returns to the
    // first sample.
    const float expected[] = { 0, 500, 1000, -500, -2000, 1000, 4000, 2000 };
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], expected[i] / 32768.0f) << "left " << i << " (the last blends into the start when looping)";
        EXPECT_FLOAT_EQ(out[2 * i + 1], out[2 * i]) << "mono goes to both sides";
    }
}

TEST_F(SoundBufferTest, LoopingWrapsAndCursorsFollowThePlay)
{
    const std::vector<int16_t> samples = ramp(2 * 100);
    auto buffer = makeBuffer(pcmFormat(2, 48000, 16), 400);
    write(*buffer, 0, samples.data(), 400);
    buffer->play(0, 0, SOUND_PLAY_LOOPING);

    // Two whole passes of 100 frames and half of a third.
    const std::vector<float> out = mixer->mix(250);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], samples[i % samples.size()] / 32768.0f) << i;
    uint32_t play = 0;
    uint32_t write = 0;
    ASSERT_EQ(buffer->getCurrentPosition(&play, &write), SOUND_OK);
    // Cursors count bytes, not frames: 250 % 100 = 50 frames of 4 bytes each make 200.
    EXPECT_EQ(play, 50u * 4) << "250 frames into a 100-frame loop";
    // Where the write cursor lies is left open; it just has to fall on a whole frame.
    EXPECT_EQ(write % 4, 0u);
    uint32_t status = 0;
    buffer->getStatus(&status);
    EXPECT_EQ(status, SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING);

    // Stopped before the cursor is moved, so that it stays at 0 when read back. The null write
    // cursor shows that a caller may ask for one position alone.
    buffer->stop();
    buffer->setCurrentPosition(0);
    buffer->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(mixer->mix(10), std::vector<float>(20, 0.0f));
}

TEST_F(SoundBufferTest, LockedRegionsAreStagedUntilUnlock)
{
    const std::vector<int16_t> ones(2 * 8, 1000);
    auto buffer = makeBuffer(pcmFormat(2, 48000, 16), 32);
    write(*buffer, 0, ones.data(), 32);
    buffer->play(0, 0, SOUND_PLAY_LOOPING);

    // A region past the end wraps to the start: two pointers, the second right behind the first.
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    // The buffer has 32 bytes, so 24 + 16 = 40 runs 8 past the end: 8 bytes are left at the end
    // and 8 come from the start.
    ASSERT_EQ(buffer->lock(24, 16, &first, &firstBytes, &second, &secondBytes), SOUND_OK);
    EXPECT_EQ(firstBytes, 8u);
    EXPECT_EQ(secondBytes, 8u);
    // Because the pieces touch, the 16-byte memcmp and memset through first cover both.
    EXPECT_EQ(static_cast<uint8_t*>(second), static_cast<uint8_t*>(first) + 8);
    EXPECT_EQ(std::memcmp(first, ones.data(), 16), 0) << "the staging copy starts with what the buffer holds";
    std::memset(first, 0, 16);
    void* again = nullptr;
    uint32_t againBytes = 0;
    // The refused call must leave the first lock as it was, since the unlock below still has to
    // succeed.
    EXPECT_EQ(buffer->lock(0, 4, &again, &againBytes, nullptr, nullptr), SOUND_ERR_INVALID_CALL) << "one lock at a time";

    // Still locked: the mixer plays the old bytes.
    std::vector<float> out = mixer->mix(8);
    // Eight frames are one full pass, so the locked region is among what is heard here.
    for (float value : out)
        ASSERT_EQ(value, 1000 / 32768.0f);
    ASSERT_EQ(buffer->unlock(first, 8, static_cast<uint8_t*>(first) + 8, 8), SOUND_OK);
    buffer->setCurrentPosition(0);
    out = mixer->mix(8);
    for (int frame = 0; frame < 8; ++frame) {
        // A frame takes 4 bytes: bytes 24 to 31 are frames 6 and 7, bytes 0 to 7 are frames 0 and
        // 1. Those four were zeroed, the ones between keep their old value.
        const float expected = (frame < 2 || frame >= 6) ? 0.0f : 1000 / 32768.0f;
        EXPECT_EQ(out[2 * frame], expected) << frame;
    }
}

TEST_F(SoundBufferTest, VolumePanAndDepthsReachTheOutput)
{
    // Samples are little-endian and scaled to -1..1. 8-bit ones are unsigned around 0x80, so 0x00
    // is -1 and 0xC0 is 64 / 128 = 0.5. The wider ones are signed: 0x4000 in 16 bits, 0x400000 in
    // 24 and 0x40000000 in 32 all give 0.5. Volume and pan then multiply that, so half volume
    // turns 0.5 into 0.25.
    struct Case {
        const char* what;
        uint16_t channels;
        uint16_t bits;
        std::vector<uint8_t> frame; // one frame, repeated
        int32_t volume;
        int32_t pan;
        float left;
        float right;
    } cases[] = {
        { "8-bit silence is 0x80", 1, 8, { 0x80 }, 0, 0, 0.0f, 0.0f },
        { "8-bit full scale", 2, 8, { 0x00, 0xC0 }, 0, 0, -1.0f, 0.5f },
        { "24-bit", 2, 24, { 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0 }, 0, 0, 0.5f, -0.5f },
        { "32-bit", 1, 32, { 0x00, 0x00, 0x00, 0x40 }, 0, 0, 0.5f, 0.5f },
        { "half volume", 1, 16, { 0x00, 0x40 }, -602, 0, 0.25f, 0.25f },
        { "panned right", 1, 16, { 0x00, 0x40 }, 0, 10000, 0.0f, 0.5f },
        { "panned half left", 1, 16, { 0x00, 0x40 }, 0, -602, 0.5f, 0.25f },
        { "silenced", 2, 16, { 0x00, 0x40, 0x00, 0x40 }, -10000, 0, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 16; ++i)
            bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
        auto buffer = makeBuffer(pcmFormat(c.channels, 48000, c.bits), static_cast<uint32_t>(bytes.size()));
        write(*buffer, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(buffer->setVolume(c.volume), SOUND_OK);
        ASSERT_EQ(buffer->setPan(c.pan), SOUND_OK);
        buffer->play(0, 0, SOUND_PLAY_LOOPING);
        const std::vector<float> out = mixer->mix(4);
        // Indexes 6 and 7 are the two sides of the fourth and last frame. The tolerance takes in
        // that -602 is slightly more than half.
        EXPECT_NEAR(out[6], c.left, 0.0005f) << c.what;
        EXPECT_NEAR(out[7], c.right, 0.0005f) << c.what;
    }
}

TEST_F(SoundBufferTest, BadFormatsSizesAndValuesAreRefused)
{
    std::shared_ptr<CSoundDevice> device;
    ASSERT_EQ(createSoundDevice(device), SOUND_OK);
    // pcmFormat() keeps the dependent fields in agreement, so a case is refused for what its text
    // names and not for a mismatch. The case smaller than a frame asks for 4 bytes where a frame
    // takes 2 * 3 = 6.
    struct Case {
        const char* what;
        SoundFormat format;
        uint32_t bytes;
    } cases[] = {
        { "six channels", pcmFormat(6, 44100, 16), 1200 },
        { "12-bit", pcmFormat(2, 44100, 12), 1200 },
        { "rate 0", pcmFormat(2, 0, 16), 1200 },
        { "rate above the limit", pcmFormat(2, 400000, 16), 1200 },
        { "size 0", pcmFormat(2, 44100, 16), 0 },
        { "smaller than a frame", pcmFormat(2, 44100, 24), 4 },
        { "beyond the size limit", pcmFormat(2, 44100, 16), SOUND_BUFFER_MAX_BYTES + 1 },
    };
    for (const Case& c : cases) {
        SoundBufferDescription description;
        description.bufferBytes = c.bytes;
        description.format = &c.format;
        std::shared_ptr<CSoundBuffer> buffer;
        // Any failure code will do, but the output pointer has to stay empty.
        EXPECT_TRUE(soundFailed(device->createSoundBuffer(description, buffer))) << c.what;
        EXPECT_FALSE(buffer) << c.what;
    }
    // The right value is 44100 * 4 = 176400; being off by one byte per second is enough for
    // setFormat() to refuse it.
    SoundFormat wrongAverage = pcmFormat(2, 44100, 16);
    wrongAverage.averageBytesPerSecond += 1;
    std::shared_ptr<CSoundBuffer> primary;
    // Size and format are not filled in here: the primary buffer gets its format through
    // setFormat().
    SoundBufferDescription primaryDescription;
    primaryDescription.flags = SOUND_BUFFER_PRIMARY;
    ASSERT_EQ(device->createSoundBuffer(primaryDescription, primary), SOUND_OK);
    EXPECT_EQ(primary->setFormat(wrongAverage), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(primary->setFormat(pcmFormat(2, 44100, 16)), SOUND_OK);
    // The count also shows that the refused buffers above left nothing behind in the mixer.
    EXPECT_EQ(mixer->getBufferCount(), 0u) << "the primary buffer is not mixed";

    auto buffer = makeBuffer(pcmFormat(2, 44100, 16), 400);
    // Volumes can only lower the level, so 0 is the top and 1 is already out of range. Pans end at
    // 10000 on either side.
    EXPECT_EQ(buffer->setVolume(1), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(buffer->setPan(10001), SOUND_ERR_INVALID_PARAM);
    // The buffer holds bytes 0 to 399, so 400 is the first position outside it, for the cursor as
    // for the start of a lock.
    EXPECT_EQ(buffer->setCurrentPosition(400), SOUND_ERR_INVALID_PARAM);
    void* first = nullptr;
    uint32_t firstBytes = 0;
    EXPECT_EQ(buffer->lock(400, 4, &first, &firstBytes, nullptr, nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(buffer->lock(0, 401, &first, &firstBytes, nullptr, nullptr), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(mixer->getBufferCount(), 1u);
    // This was the last reference the test held: the mixer must not keep a buffer alive by itself.
    buffer.reset();
    EXPECT_EQ(mixer->getBufferCount(), 0u) << "a released buffer leaves the mixer";
}

// Stands outside the fixture because it needs instance(), which opens a driver, and not the manual
// mixer.
TEST(SoundMixerDeviceTest, FallsBackToTheDummyDriverWhenNoDeviceOpens)
{
    // Closes a mixer that an earlier test may have left, so that instance() chooses its driver
    // anew under the variable set below.
    CSoundMixer::shutdown();
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // A copy, because the pointer from getenv() may no longer hold the old value once setenv() has
    // run.
    const std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::shared_ptr<CSoundMixer> mixer = CSoundMixer::instance();
    // Put back before the first ASSERT: a failure there leaves the test at once, and later tests
    // would inherit the made-up driver name.
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(mixer);
    EXPECT_FALSE(mixer->isManual());
    EXPECT_EQ(mixer->getDriverName(), "dummy");
    EXPECT_TRUE(mixer->isStandIn()) << "nobody asked for it: the game is played in silence";
    // The second round needs a fresh mixer, as the driver is the same dummy both times and just
    // the way it was chosen differs.
    mixer.reset();
    CSoundMixer::shutdown();

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    mixer = CSoundMixer::instance();
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->getDriverName(), "dummy");
    EXPECT_FALSE(mixer->isStandIn()) << "asked for by name";
    mixer.reset();
    CSoundMixer::shutdown();
}

} // namespace
} // namespace quorvel

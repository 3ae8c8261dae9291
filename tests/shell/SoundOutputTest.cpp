// The whole path to a real SDL audio device: a sound file loaded by the manager, streamed by its
// player, mixed, and written by SDL's disk driver into a capture file.
#include "core/FileFactory.h"
#include "platform/Clock.h"
#include "platform/SoundMixer.h"
#include "shell/sound/SoundLoaders.h"
#include "shell/sound/SoundManager.h"
#include "shell/sound/SoundPlayer.h"
#include "shell/sound/SoundPlayerFactory.h"
#include "shell/sound/EngineSoundManager.h"
#include "shell/sound/WaveLoader.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadlessChild.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quorvel {
namespace {

// Sets environment variables for the life of the object.
class CScopedEnvironment {
public:
    void set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved.push_back({ name, old ? std::string(old) : std::string(), old != nullptr });
        setenv(name, value.c_str(), 1);
    }
    ~CScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->existed)
                setenv(it->name, it->value.c_str(), 1);
            else
                unsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool existed;
    };
    std::vector<Saved> saved;
};

TEST(SoundOutputTest, APlayedSoundReachesTheDiskDriversCapture)
{
    CTempFolder folder;
    const std::string capture = (folder.path() / "capture.raw").string();
    CWaveWriter::Format format;
    format.sampleRate = 48000;
    const std::string wave = folder.write("tone.wav", CWaveWriter::build(format, CWaveWriter::sine16(14400, 2, 48000, 1000.0, 0.5))).string();
    {
        CScopedEnvironment environment;
        environment.set("SDL_AUDIODRIVER", "disk");
        environment.set("SDL_DISKAUDIOFILE", capture);
        CSoundMixer::shutdown();
        std::shared_ptr<CSoundMixer> mixer = CSoundMixer::instance();
        ASSERT_TRUE(mixer);
        ASSERT_EQ(mixer->getDriverName(), "disk");
        {
            auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
            loaders->addLoader(std::make_shared<CWaveLoader>());
            CSoundManager manager(std::make_shared<CSoundPlayerFactory>(nullptr), loaders);
            const unsigned channel = manager.load(wave.c_str(), 100);
            ASSERT_NE(channel, 0u);
            bool finished = false;
            manager.setFinishCallback(channel, [&]() { finished = true; });
            ASSERT_FALSE(manager.play(channel, 0, false));
            // The disk driver takes the stream at the real pace: 0.3 s of sound, ended within 3 s.
            for (int i = 0; i < 300 && !finished; ++i) {
                currentClock().sleep(10);
                manager.updatePlayers();
            }
            EXPECT_TRUE(finished);
            EXPECT_EQ(manager.getPlayState(channel), 0);
        }
        CSoundPlayer::releaseSilencePlayer();
        mixer.reset();
        CSoundMixer::shutdown();
    }

    std::ifstream in(capture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    size_t start = 0;
    while (start < samples.size() && samples[start] == 0.0f)
        ++start;
    ASSERT_LT(start + 2 * 14400, samples.size()) << "the capture holds the whole sound";
    // 0.3 s of a 1 kHz sine at 0.5 on the left channel: 600 sign changes and that peak.
    int crossings = 0;
    float peak = 0.0f;
    for (size_t frame = 1; frame < 14400; ++frame) {
        const float previous = samples[start + 2 * (frame - 1)];
        const float current = samples[start + 2 * frame];
        crossings += (previous < 0.0f) != (current < 0.0f);
        peak = std::max(peak, std::fabs(current));
        ASSERT_EQ(current, samples[start + 2 * frame + 1]) << "both channels carry it";
    }
    EXPECT_NEAR(crossings, 600, 6);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

// A sound device that cannot start (for want of a thread for it), or that only a stand-in plays on
// (no sound card: the driver the environment names opens nothing), is told once as what it is, not as
// a missing file at every sound tag; a file that is missing is still told where sounds load. A driver
// that plays into nothing because the environment asked for it (tests, a server) is told nothing.
TEST(SoundOutputTest, NoSoundDeviceIsToldOnce)
{
    const auto play = [](const char* driver, bool deviceTold, bool missingTold, const char* cause = "") -> std::string {
        CScopedEnvironment environment;
        if (driver)
            environment.set("SDL_AUDIODRIVER", driver);
        CSoundMixer::shutdown();
        std::string failure;
        {
            CEngineFixture fixture;
            CWaveWriter::Format format;
            format.sampleRate = 48000;
            fixture.write("tone.wav", CWaveWriter::build(format, CWaveWriter::sine16(4800, 2, 48000, 440.0)));
            fixture.write("main.vsc",
                "[splay file=tone.wav]\n[seplay id=a file=tone.wav]\n[sxfade file=tone.wav]\n"
                "[seplay id=b file=missing.wav]\n[stop]\n");
            CQuorvel::CServices services = fixture.fakes.services();
            services.soundPlayerFactory
                = std::make_shared<CEngineSoundFactory>(nullptr, std::make_shared<CFileFactory>());
            fixture.engine = std::make_unique<CQuorvel>(services);
            if (fixture.engine->reset(false))
                return "no boot script";
            for (int frame = 0; frame < 5; ++frame)
                fixture.engine->update(16);
            const std::string log = fixture.takeLog();
            size_t told = 0;
            for (size_t at = log.find("no sound device could be started"); at != std::string::npos;
                 at = log.find("no sound device could be started", at + 1))
                ++told;
            const bool missing
                = log.find("[seplay file=\"missing.wav\" id=\"b\"] 指定されたファイル") != std::string::npos;
            const std::string line = std::string("no sound device could be started") + cause + ": the game plays";
            if (told != (deviceTold ? 1u : 0u) || missing != missingTold
                || (deviceTold && log.find(line) == std::string::npos)
                || log.find("[seplay file=\"tone.wav\" id=\"a\"] 指定されたファイル") != std::string::npos)
                failure = "told otherwise: " + log;
            fixture.engine.reset();
        }
        CSoundPlayer::releaseSilencePlayer();
        CSoundMixer::shutdown();
        return failure;
    };
    EXPECT_EQ(test::failureWithoutThreads(
                  [&] { return play(nullptr, true, false, " (too many processes: no thread to play sound on)"); }),
        "")
        << "no thread for the device";
    EXPECT_EQ(play("no-such-driver", true, true), "") << "the dummy driver stands in for a device that did not open";
    EXPECT_EQ(play("dummy", false, true), "") << "the dummy driver asked for";
}

} // namespace
} // namespace quorvel

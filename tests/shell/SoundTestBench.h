// The sound stack as the engine builds it, on a manual mixer and a fake clock, with sound files
// written into a scratch folder.
#pragma once

#include "core/FileFactory.h"
#include "platform/SoundMixer.h"
#include "shell/sound/SoundLoaders.h"
#include "shell/sound/SoundManager.h"
#include "shell/sound/SoundPlayer.h"
#include "shell/sound/SoundPlayerFactory.h"
#include "shell/sound/SoundTweens.h"
#include "shell/sound/VorbisLoader.h"
#include "shell/sound/WaveLoader.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class SoundTestBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        mixer = CSoundMixer::openManual();
        loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
        loaders->addLoader(std::make_shared<CVorbisLoader>());
        loaders->addLoader(std::make_shared<CWaveLoader>());
        playerFactory = std::make_shared<CSoundPlayerFactory>(nullptr);
    }

    void TearDown() override
    {
        soundFader().clear();
        CSoundPlayer::releaseSilencePlayer();
        mixer.reset();
        CSoundMixer::shutdown();
    }

    // A 48 kHz stereo 16-bit sine WAVE file of the given length; answers its full name.
    std::string writeWave(const std::string& name, uint32_t frames, double frequency = 440.0)
    {
        CWaveWriter::Format format;
        format.sampleRate = 48000;
        return folder.write(name, CWaveWriter::build(format, CWaveWriter::sine16(frames, 2, 48000, frequency))).string();
    }

    // One frame of the engine: tweens, 10 ms of output per 10 ms of time, then the poll of every
    // manager's players.
    std::vector<float> tick(uint32_t milliseconds)
    {
        clock.now += milliseconds;
        soundFader().update(clock.now);
        std::vector<float> out = mixer->mix(milliseconds * 48);
        for (CSoundManager* manager : CSoundManager::instances)
            manager->updatePlayers();
        return out;
    }

    CFakeClock clock;
    CScopedClock scopedClock { clock };
    CTempFolder folder;
    std::shared_ptr<CSoundMixer> mixer;
    std::shared_ptr<CSoundLoaders> loaders;
    std::shared_ptr<CSoundPlayerFactory> playerFactory;
};

} // namespace quorvel

// Makes the sound managers' players, each for the game window.
#pragma once

#include "shell/sound/SoundPlayer.h"

#include <memory>

namespace quorvel {

class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    explicit CSoundPlayerFactory(void* window) : window(window) { }
    std::shared_ptr<ISoundPlayer> createPlayer() override { return std::make_shared<CSoundPlayer>(window); }
    bool hasDevice() override { return CSoundPlayer::deviceStarts(); }
    bool isHeard() override { return CSoundPlayer::deviceIsHeard(); }

private:
    void* window;
};

} // namespace quorvel

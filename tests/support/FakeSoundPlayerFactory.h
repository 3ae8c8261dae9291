// The engine's sound seam for tests: managers whose channels are set by hand.
#pragma once

#include "engine/SoundManager.h"

#include <map>
#include <memory>
#include <vector>

namespace quorvel {

class CFakeSoundManager final : public ISoundManager {
public:
    struct CChannel {
        int playState = 1;
        int volumes[2] = { 1000, 1000 };
    };
    void updatePlayers() override { ++playerUpdates; }
    void setMasterVolume(int volume) override { masterVolume = volume; }
    void setMute(bool value) override { muted = value; }
    bool hasChannel(uint32_t channel) override { return channels.count(channel) != 0; }
    int getPlayState(uint32_t channel) override { return channels[channel].playState; }
    int getVolume(uint32_t channel, int key) override { return channels[channel].volumes[key & 1]; }
    void setVolume(uint32_t channel, int key, int volume, uint32_t) override
    {
        channels[channel].volumes[key & 1] = volume;
        ++volumeChanges;
    }

    std::map<uint32_t, CChannel> channels;
    int masterVolume = -1;
    bool muted = false;
    int playerUpdates = 0;
    int volumeChanges = 0;
};

class CFakeSoundPlayerFactory final : public ISoundManagerFactory {
public:
    std::shared_ptr<ISoundManager> createManager() override
    {
        auto manager = std::make_shared<CFakeSoundManager>();
        made.push_back(manager);
        return manager;
    }
    // Every manager made, oldest first.
    std::vector<std::shared_ptr<CFakeSoundManager>> made;
};

} // namespace quorvel

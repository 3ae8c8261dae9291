// The engine's sound seam for tests: managers whose channels are set by hand.
#pragma once

#include "engine/SoundManager.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorvel {

class CFakeSoundManager final : public ISoundManager {
public:
    struct CChannel {
        int playState = 1;
        int volumes[2] = { 1000, 1000 };
        int pan = 0;
        uint32_t startTime = 0;
        std::function<void()> finishCallback;
    };
    // Channels listed in ending reach their end in this poll, as a player's update finds it.
    void updatePlayers() override
    {
        std::vector<uint32_t> ended;
        ended.swap(ending);
        for (uint32_t channel : ended)
            end(channel);
        ++playerUpdates;
    }
    void setMasterVolume(int volume) override { masterVolume = volume; }
    void setMute(bool value) override { muted = value; }
    bool hasChannel(uint32_t channel) override { return channels.count(channel) != 0; }
    int getPlayState(uint32_t channel) override { return channels[channel].playState; }
    uint32_t getStartTime(uint32_t channel) override
    {
        auto found = channels.find(channel);
        return found == channels.end() || found->second.playState == 0 ? 0 : found->second.startTime;
    }
    int getVolume(uint32_t channel, int key) override { return channels[channel].volumes[key & 1]; }
    void setVolume(uint32_t channel, int key, int volume, uint32_t) override
    {
        channels[channel].volumes[key & 1] = volume;
        ++volumeChanges;
    }
    int getPan(uint32_t channel) override
    {
        auto found = channels.find(channel);
        return found == channels.end() ? 0 : found->second.pan;
    }
    void setFinishCallback(uint32_t channel, std::function<void()> callback) override
    {
        if (hasChannel(channel))
            channels[channel].finishCallback = std::move(callback);
    }
    void clearFinishCallback(uint32_t channel) override
    {
        if (hasChannel(channel))
            channels[channel].finishCallback = nullptr;
    }

    // The channel's sound ends: it stops, then its callback runs (a copy: the callback may replace it).
    void end(uint32_t channel)
    {
        CChannel& ended = channels[channel];
        ended.playState = 0;
        if (std::function<void()> callback = ended.finishCallback)
            callback();
    }

    std::map<uint32_t, CChannel> channels;
    std::vector<uint32_t> ending;
    int masterVolume = -1;
    bool muted = false;
    // Read by tests while another thread polls.
    std::atomic<int> playerUpdates { 0 };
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

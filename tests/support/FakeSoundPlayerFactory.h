// The engine's sound seam for tests: managers whose channels are set by hand or loaded from any name
// not listed as missing, and that write each call of the sound tags into a log.
#pragma once

#include "engine/ISoundManager.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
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
    void setVolume(uint32_t channel, int key, int volume, uint32_t milliseconds) override
    {
        channels[channel].volumes[key & 1] = volume;
        ++volumeChanges;
        note("volume " + std::to_string(channel) + " " + std::to_string(key) + " " + std::to_string(volume) + " "
             + std::to_string(milliseconds));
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

    uint32_t load(const std::string& file, int bufferMilliseconds) override
    {
        uint32_t channel = 0;
        if (!file.empty() && !missing.count(file) && (!readable || readable(file))) {
            while (nextChannel == 0 || channels.count(nextChannel))
                ++nextChannel;
            channel = nextChannel++;
            channels[channel].playState = 0;
            files[channel] = file;
        }
        note("load " + file + " " + std::to_string(bufferMilliseconds) + " = " + std::to_string(channel));
        return channel;
    }
    void play(uint32_t channel, int fadeMilliseconds, bool loop) override
    {
        if (hasChannel(channel)) {
            channels[channel].playState = loop ? 2 : 1;
            if (!loop && oneShotsEndAtOnce)
                ending.push_back(channel);
        }
        note("play " + std::to_string(channel) + " " + std::to_string(fadeMilliseconds) + (loop ? " loop" : " once"));
    }
    // A fade-out leaves the channel playing, as the real fade does until it ends.
    void stop(uint32_t channel, int fadeMilliseconds) override
    {
        if (fadeMilliseconds == 0)
            channels.erase(channel);
        note("stop " + std::to_string(channel) + " " + std::to_string(fadeMilliseconds));
    }
    void setPan(uint32_t channel, int pan, uint32_t milliseconds) override
    {
        if (hasChannel(channel))
            pans[channel] = pan;
        note("pan " + std::to_string(channel) + " " + std::to_string(pan) + " " + std::to_string(milliseconds));
    }
    // The calls logged since the last take, one per line.
    std::string takeCalls() { return std::exchange(calls, {}); }

    // The channel's sound ends: it stops, then its callback runs (a copy: the callback may replace it).
    void end(uint32_t channel)
    {
        CChannel& ended = channels[channel];
        ended.playState = 0;
        if (std::function<void()> callback = ended.finishCallback)
            callback();
    }

    std::map<uint32_t, CChannel> channels;
    // Names that load refuses, as a missing or unreadable file; and, when set, the test of every name.
    std::set<std::string> missing;
    std::function<bool(const std::string&)> readable;
    // A sound played once ends at the next poll, for runs with no sound device and no real time.
    bool oneShotsEndAtOnce = false;
    std::map<uint32_t, std::string> files;
    std::map<uint32_t, int> pans;
    uint32_t nextChannel = 1;
    std::string calls;
    std::vector<uint32_t> ending;
    int masterVolume = -1;
    bool muted = false;
    // Read by tests while another thread polls.
    std::atomic<int> playerUpdates { 0 };
    int volumeChanges = 0;

private:
    void note(const std::string& call) { calls += call + "\n"; }
};

class CFakeSoundPlayerFactory final : public ISoundManagerFactory {
public:
    std::shared_ptr<ISoundManager> createManager() override
    {
        auto manager = std::make_shared<CFakeSoundManager>();
        manager->readable = readable;
        manager->oneShotsEndAtOnce = oneShotsEndAtOnce;
        made.push_back(manager);
        return manager;
    }
    // Given to every manager made.
    std::function<bool(const std::string&)> readable;
    bool oneShotsEndAtOnce = false;
    // Every manager made, oldest first.
    std::vector<std::shared_ptr<CFakeSoundManager>> made;
};

} // namespace quorvel

// The engine's sound seam for tests: managers whose channels are set by hand or loaded from any name
// not listed as missing, and that write each call of the sound tags into a log.
#pragma once

#include "core/Time.h"
#include "engine/ISoundManager.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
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
        for (auto left = pollsLeft.begin(); left != pollsLeft.end();) {
            if (--left->second > 0) {
                ++left;
                continue;
            }
            if (fadingOut.erase(left->first))
                channels.erase(left->first);
            else
                ended.push_back(left->first);
            left = pollsLeft.erase(left);
        }
        for (uint32_t channel : ended)
            if (hasChannel(channel))
                end(channel);
        ++playerUpdates;
    }
    void setMasterVolume(int volume) override { masterVolume = volume; }
    void setMute(bool value) override { muted = value; }
    bool hasChannel(uint32_t channel) override { return channels.count(channel) != 0; }
    // A channel that was never loaded, or was stopped, plays nothing.
    int getPlayState(uint32_t channel) override
    {
        auto found = channels.find(channel);
        return found == channels.end() ? 0 : found->second.playState;
    }
    uint32_t getStartTime(uint32_t channel) override
    {
        auto found = channels.find(channel);
        return found == channels.end() || found->second.playState == 0 ? 0 : found->second.startTime;
    }
    // As the real manager: a channel that is not there has no volume (-1), and setting one makes none.
    int getVolume(uint32_t channel, int key) override
    {
        auto found = channels.find(channel);
        return found == channels.end() ? -1 : found->second.volumes[key & 1];
    }
    void setVolume(uint32_t channel, int key, int volume, uint32_t milliseconds) override
    {
        if (hasChannel(channel))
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
            // As the program's player: a play starts counting from the process clock's now, which a
            // timed wait for the sound ([wait se= time=]) counts from.
            channels[channel].startTime = getMilliseconds();
            pollsLeft.erase(channel);
            fadingOut.erase(channel);
            if (!loop && pollMilliseconds > 0 && lengthOf)
                pollsLeft[channel] = pollsFor(lengthOf(files[channel]));
        }
        note("play " + std::to_string(channel) + " " + std::to_string(fadeMilliseconds) + (loop ? " loop" : " once"));
    }
    // A fade-out leaves the channel playing, as the real fade does until it ends: with
    // pollMilliseconds, until its time has passed.
    void stop(uint32_t channel, int fadeMilliseconds) override
    {
        if (fadeMilliseconds == 0) {
            channels.erase(channel);
            pollsLeft.erase(channel);
            fadingOut.erase(channel);
        } else if (pollMilliseconds > 0 && hasChannel(channel)) {
            pollsLeft[channel] = pollsFor(static_cast<uint32_t>(fadeMilliseconds));
            fadingOut.insert(channel);
        }
        note("stop " + std::to_string(channel) + " " + std::to_string(fadeMilliseconds));
    }
    void setPan(uint32_t channel, int pan, uint32_t milliseconds) override
    {
        if (hasChannel(channel)) {
            pans[channel] = pan;
            channels[channel].pan = pan;
        }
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
    // With both set, the polls keep time, pollMilliseconds each: a sound played once ends when its
    // length in milliseconds (lengthOf its file) has passed, and a fade-out when its time has.
    int pollMilliseconds = 0;
    std::function<uint32_t(const std::string&)> lengthOf;
    std::map<uint32_t, int> pollsLeft; // channel -> polls until its sound or its fade-out ends
    std::set<uint32_t> fadingOut;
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
    // At least one poll; an end is seen at the first poll at or after it.
    int pollsFor(uint32_t milliseconds) const
    {
        return static_cast<int>(std::min<uint64_t>(milliseconds / pollMilliseconds + 1, 1u << 30));
    }
};

class CFakeSoundPlayerFactory final : public ISoundManagerFactory {
public:
    std::shared_ptr<ISoundManager> createManager() override
    {
        auto manager = std::make_shared<CFakeSoundManager>();
        manager->readable = readable;
        manager->pollMilliseconds = pollMilliseconds;
        manager->lengthOf = lengthOf;
        made.push_back(manager);
        return manager;
    }
    // Given to every manager made.
    std::function<bool(const std::string&)> readable;
    int pollMilliseconds = 0;
    std::function<uint32_t(const std::string&)> lengthOf;
    // Every manager made, oldest first.
    std::vector<std::shared_ptr<CFakeSoundManager>> made;
};

} // namespace quorvel

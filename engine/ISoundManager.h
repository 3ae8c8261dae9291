// The engine's view of a sound manager (the music channels, the effect channels) and of the factory
// that makes one on the sound device. The sound subsystem implements both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class ISoundManager {
public:
    virtual ~ISoundManager() = default;
    // One frame's step of this manager's players, each polled once; finish callbacks the step
    // raises run after it.
    virtual void updatePlayers() = 0;
    virtual void setMasterVolume(int volume) = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool hasChannel(uint32_t channel) = 0;
    // 0 stopped, 1 playing once through, 2 looping.
    virtual int getPlayState(uint32_t channel) = 0;
    // The clock's milliseconds when the channel last started playing; 0 for a missing channel or
    // one that is not playing.
    virtual uint32_t getStartTime(uint32_t channel) = 0;
    // key 0 is the channel's own volume, 1 the script's gain factor.
    virtual int getVolume(uint32_t channel, int key) = 0;
    virtual void setVolume(uint32_t channel, int key, int volume, uint32_t milliseconds) = 0;
    // -1000 (left) to 1000 (right); 0 for a missing channel.
    virtual int getPan(uint32_t channel) = 0;
    // Runs once when a sound played once through reaches its end (not when it is stopped). One
    // callback per channel: a new one replaces the old. Missing channels are ignored.
    virtual void setFinishCallback(uint32_t channel, std::function<void()> callback) = 0;
    virtual void clearFinishCallback(uint32_t channel) = 0;

    // The channels of the sound tags. load gives a new channel for the file (Ogg Vorbis or WAV, read
    // through the game's files), 0 when it cannot be read; stop with 0 ms erases the channel at
    // once, with a fade it stays until a later load reclaims it. Missing channels are ignored.
    virtual uint32_t load(const std::string& file, int bufferMilliseconds) = 0;
    virtual void play(uint32_t channel, int fadeMilliseconds, bool loop) = 0;
    virtual void stop(uint32_t channel, int fadeMilliseconds) = 0;
    virtual void setPan(uint32_t channel, int pan, uint32_t milliseconds) = 0;
    // False when the sound device could not be started: no sound loads, whatever the file.
    virtual bool hasDevice() { return true; }
    // False when sounds play into nothing nobody asked for (no sound card: the output fell back to a
    // driver that only consumes the stream). Sounds still load, play and end at their pace.
    virtual bool isHeard() { return true; }
};

class ISoundManagerFactory {
public:
    virtual ~ISoundManagerFactory() = default;
    // A new manager with no channels, with the Ogg Vorbis and WAV loaders.
    virtual std::shared_ptr<ISoundManager> createManager() = 0;
};

} // namespace quorvel

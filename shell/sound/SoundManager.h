// Sound channels: a manager loads a sound into a new channel, plays it with an optional fade-in,
// stops it with an optional fade-out and sets its volume and pan at once or over time. A channel's
// volume is the manager's master volume times its named factors (1000 = unity).
// The engine keeps two managers (music; effects and voices) and polls each one's players once a
// frame through updatePlayers, the music first.
#pragma once

#include "shell/sound/SoundInterfaces.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CSoundLoaders;

class CSoundManager {
public:
    // Factor and tween keys.
    static constexpr int KEY_FADE = -1;      // fade-in and fade-out
    static constexpr int KEY_GAIN = 0;       // the sound tags' gain
    static constexpr int KEY_SE_GAIN = 1;    // the sound-effect gain of a channel's name
    static constexpr int KEY_PAN_TWEEN = -2; // tween key only: pan over time

    // One channel.
    class CSoundObject {
    public:
        CSoundObject(CSoundManager* manager, std::shared_ptr<ISoundPlayer> player);
        // Cancels the channel's running tweens, so none calls into it afterwards.
        virtual ~CSoundObject();
        CSoundObject(const CSoundObject&) = delete;
        CSoundObject& operator=(const CSoundObject&) = delete;

        void setVolumeFactor(int key, int value);
        // Master volume times every factor, in ascending key order; 0 while the manager is muted.
        void applyVolume();

        const std::shared_ptr<ISoundPlayer>& getPlayer() const { return player; }
        // 1000 when unset.
        int getVolumeFactor(int key) const;
        // Cancels the tween running under key, if any.
        void cancelTween(int key);
        // Starts a tween under key, replacing the entry when it ends, so no ended ID stays listed.
        unsigned startTween(int key, int from, int to, int milliseconds, std::function<void(int)> setter,
                            std::function<void()> finished = nullptr);
        const std::map<int, unsigned>& getTweens() const { return tweens; }

    private:
        CSoundManager* manager;
        std::shared_ptr<ISoundPlayer> player;
        std::map<int, int> factors;
        std::map<int, unsigned> tweens;
    };

    CSoundManager(std::shared_ptr<ISoundPlayerFactory> playerFactory, std::shared_ptr<CSoundLoaders> loaders);
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // The new channel's ID, 0 on failure. Stopped channels of every manager are reclaimed first.
    unsigned load(const char* file, int bufferMilliseconds);
    // False when no player can play: the sound device could not be started.
    bool hasDevice() const { return playerFactory && playerFactory->hasDevice(); }
    // False when the players play into nothing nobody asked for (see ISoundPlayerFactory).
    bool isHeard() const { return playerFactory && playerFactory->isHeard(); }
    // True on failure (no such channel, or the player could not play).
    bool play(unsigned channel, int fadeMilliseconds, bool loop);
    void stop(unsigned channel, int fadeMilliseconds);
    int getPlayState(unsigned channel) const;
    int getVolume(unsigned channel) const { return getVolumeFactor(channel, KEY_GAIN); }
    // -1 for a missing channel, 1000 for an unset factor.
    int getVolumeFactor(unsigned channel, int key) const;
    // The tween's ID when one was started, else 0.
    unsigned setVolume(unsigned channel, int key, int value, int milliseconds);
    int getPan(unsigned channel) const;
    void setPan(unsigned channel, int pan, int milliseconds);
    void setMute(bool mute);
    bool isMuted() const { return muted; }
    void setMasterVolume(int volume);
    int getMasterVolume() const { return masterVolume; }
    // The callback runs when a sound played once has finished, after the frame's walk over the
    // channels (it may load or stop channels).
    void setFinishCallback(unsigned channel, std::function<void()> callback);
    void clearFinishCallback(unsigned channel);

    CSoundObject* findChannel(unsigned channel) const;
    size_t getChannelCount() const { return channels.size(); }

    // The frame's poll of this manager: update on the player of each of its channels, then the
    // finish callbacks those updates raised.
    void updatePlayers();

    // Every live manager.
    static std::set<CSoundManager*> instances;

private:
    // Erases the channels of this manager whose player has stopped.
    void reclaim();

    std::shared_ptr<ISoundPlayerFactory> playerFactory;
    std::shared_ptr<CSoundLoaders> loaders;
    std::unordered_map<unsigned, std::unique_ptr<CSoundObject>> channels;
    unsigned nextId = 1;
    int masterVolume = 1000;
    bool muted = false;
};

} // namespace quorvel

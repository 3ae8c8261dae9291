// Plays one sound through a buffer of the platform's sound device: either the whole sound at once,
// or two halves of a ring refilled from the frame's update while the other half plays.
// There is no sound thread; all work happens in the calls and in update.
#pragma once

#include "shell/sound/SoundInterfaces.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class CSoundBuffer;
class CSoundDevice;

class CSoundPlayer : public ISoundPlayer {
public:
    // Endless silence: kept playing by the silence player so the output never starts and stops
    // with every sound.
    class CSilence : public ISound {
    public:
        bool open(std::shared_ptr<CFile>) override { return true; }
        void loadIntoMemory() override { }
        int read(void* buffer, unsigned bytes) override;
        void rewind() override { }
        uint32_t getSampleRate() const override { return 44100; }
        uint16_t getBitsPerSample() const override { return 16; }
        uint16_t getChannels() const override { return 2; }
        uint32_t getLength() const override { return 176400; }
        uint32_t getLoopLength() const override { return 0; }
    };

    // Whether the platform's sound device is running or can be started now.
    static bool deviceStarts();
    // Whether that device reaches the player's ears: false when it runs on a stand-in for a sound
    // card that could not be opened.
    static bool deviceIsHeard();

    explicit CSoundPlayer(void* window);
    ~CSoundPlayer() override;
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    bool open(std::shared_ptr<ISound> sound, int bufferMilliseconds) override;
    void close() override;
    void update() override;
    bool play(bool loop) override;
    void stop() override;
    int getState() const override { return state; }
    uint32_t getStartTime() const override { return startTime; }
    int getVolume() const override { return volume; }
    int getPan() const override { return pan; }
    std::function<void()> getFinishCallback() const override { return finishCallback; }
    void setVolume(int value) override;
    void setPan(int value) override;
    void setFinishCallback(std::function<void()> callback) override { finishCallback = std::move(callback); }
    void clearFinishCallback() override { finishCallback = nullptr; }

    // The bytes of one half of a streaming buffer (0 while closed).
    uint32_t getHalfSize() const { return halfSize; }
    uint32_t getBufferBytes() const;

    // The engine's volume (0 to 1000) and pan (-1000 to 1000) in hundredths of a decibel.
    static int32_t volumeToHundredthsOfDecibel(int volume);
    static int32_t panToHundredthsOfDecibel(int pan);

    // The process-wide silence player, made by the first open of any player.
    static const std::shared_ptr<CSoundPlayer>& getSilencePlayer() { return silencePlayer; }
    // At the end of the program, before the sound output shuts down.
    static void releaseSilencePlayer();

private:
    // Locks a region, restoring a lost buffer once; false on failure (the player is then closed).
    bool lockRegion(uint32_t offset, uint32_t length, uint8_t*& region);
    void fillSilence(uint8_t* at, uint32_t length) const;
    void finish();

    void* window;
    std::shared_ptr<CSoundDevice> device;
    std::shared_ptr<CSoundBuffer> primaryBuffer;
    std::shared_ptr<CSoundBuffer> secondaryBuffer;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;
    uint32_t halfSize = 0;
    int state = STATE_STOPPED;
    uint32_t startTime = 0;
    int volume = 1000;
    int pan = 0;
    std::function<void()> finishCallback;
    std::shared_ptr<ISound> sound;
    bool whole = false;
    bool nextHalfIsSecond = false;
    uint32_t lastPlayCursor = 0;
    int endCountdown = 0;

    static std::shared_ptr<CSoundPlayer> silencePlayer;
};

} // namespace quorvel

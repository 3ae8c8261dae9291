// The four interfaces between the sound manager, the loaders, the decoded sounds and the players.
// Operations that open or load answer true on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CFile;

// A decoded PCM source.
class ISound {
public:
    virtual ~ISound() = default;
    virtual bool open(std::shared_ptr<CFile> stream) = 0;
    // Reads the whole file into memory and decodes from there afterwards (may do nothing).
    virtual void loadIntoMemory() = 0;
    // Bytes of PCM written, never more than asked: fewer at the end of the data, 0 when nothing is
    // left, -1 for an error.
    virtual int read(void* buffer, unsigned bytes) = 0;
    // Back to the start of the data; once a loop part is playing, back to the start of the loop part.
    virtual void rewind() = 0;
    virtual uint32_t getSampleRate() const = 0;
    virtual uint16_t getBitsPerSample() const = 0;
    virtual uint16_t getChannels() const = 0;
    // Bytes of PCM of the first (or only) part, and of the loop part (0 when there is none).
    virtual uint32_t getLength() const = 0;
    virtual uint32_t getLoopLength() const = 0;
};

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Clears out and appends the file extensions this loader handles, without the dot.
    virtual void getExtensions(std::vector<std::string>& out) const = 0;
    // out stays empty on failure.
    virtual bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream) = 0;
};

class ISoundPlayer {
public:
    enum STATE { STATE_STOPPED = 0, STATE_PLAYING = 1, STATE_LOOPING = 2 };

    virtual ~ISoundPlayer() = default;
    // bufferMilliseconds: 0 (or less) two seconds per half buffer, -1 the whole sound in one buffer.
    virtual bool open(std::shared_ptr<ISound> sound, int bufferMilliseconds) = 0;
    virtual void close() = 0;
    // The per-frame refill and end detection.
    virtual void update() = 0;
    virtual bool play(bool loop) = 0;
    virtual void stop() = 0;
    virtual int getState() const = 0;
    virtual uint32_t getStartTime() const = 0;
    virtual int getVolume() const = 0; // 0 to 1000
    virtual int getPan() const = 0;    // -1000 to 1000
    virtual std::function<void()> getFinishCallback() const = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setPan(int pan) = 0;
    virtual void setFinishCallback(std::function<void()> callback) = 0;
    virtual void clearFinishCallback() = 0;
};

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual std::shared_ptr<ISoundPlayer> createPlayer() = 0;
    // False when the players have no device to play on (it could not be started).
    virtual bool hasDevice() { return true; }
    // False when the device they play on is a stand-in that plays nothing, which the environment did
    // not ask for (no sound card).
    virtual bool isHeard() { return true; }
};

} // namespace quorvel

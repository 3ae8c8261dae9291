// The process-wide software mixer: every playing secondary buffer is resampled and summed into one
// stream of 32-bit float stereo at 48 kHz, which an SDL audio device pulls on its own thread.
// In manual mode no device is opened and the stream is rendered only when mix() is called, so tests
// hear exactly what the players wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

class CSoundBuffer;

class CSoundMixer {
public:
    static constexpr uint32_t outputRate = 48000;
    static constexpr uint32_t outputChannels = 2;

    ~CSoundMixer();
    CSoundMixer(const CSoundMixer&) = delete;
    CSoundMixer& operator=(const CSoundMixer&) = delete;

    // The mixer in use; the first call opens the output device (falling back to SDL's dummy driver
    // when no real device opens). Null only when not even that works.
    static std::shared_ptr<CSoundMixer> instance();
    // Makes the mixer in use a manual one, replacing any other.
    static std::shared_ptr<CSoundMixer> openManual();
    // Forgets the mixer in use. Buffers still alive keep it (and its device) until they go; release
    // the players first so that the device closes here.
    static void shutdown();

    // Renders frames of interleaved stereo into out (overwriting it).
    void mix(float* out, uint32_t frames);
    // Manual mode: renders frames and answers them.
    std::vector<float> mix(uint32_t frames);

    bool isManual() const { return device == 0; }
    // The SDL driver feeding the device ("" in manual mode).
    const std::string& getDriverName() const { return driverName; }
    // True when the device is the dummy driver's, taken because the driver the environment chose
    // (SDL_AUDIODRIVER, else SDL's own pick) opened no device: the stream is consumed and heard by no
    // one. A dummy or disk driver named in SDL_AUDIODRIVER was asked for and is no stand-in.
    bool isStandIn() const { return standIn; }
    size_t getBufferCount() const;

    // For CSoundBuffer: the lock shared by the device thread and every buffer, and registration.
    std::mutex& getLock() const { return lock; }
    void addBuffer(CSoundBuffer* buffer);
    void removeBuffer(CSoundBuffer* buffer);

private:
    CSoundMixer() = default;
    // Opens the SDL device for this mixer; false when neither the configured nor the dummy driver opens.
    bool openDevice();
    void closeDevice();
    static void deviceCallback(void* mixer, uint8_t* stream, int length);

    mutable std::mutex lock;
    std::vector<CSoundBuffer*> buffers;
    uint32_t device = 0;
    std::string driverName;
    bool standIn = false;
};

} // namespace quorvel

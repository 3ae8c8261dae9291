// One buffer of the software mixer. A secondary buffer holds PCM bytes and plays them at its own rate,
// resampled linearly into the mixer's output; the primary buffer only keeps the format a player set.
//
// Writers never touch the bytes the mixer reads: lock() copies the region into a staging block
// under the mixer's lock, the caller fills it at leisure, and unlock() copies it back under the lock.
#pragma once

#include "platform/SoundDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class CSoundBuffer {
public:
    // Made by CSoundDevice::createSoundBuffer; a secondary buffer registers with the mixer.
    CSoundBuffer(std::shared_ptr<CSoundMixer> mixer, const SoundBufferDescription& description);
    ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    bool isPrimary() const { return primary; }

    // Primary buffer only: the format the player wants; checked, kept, not otherwise used, as the
    // mixer's output format is fixed.
    SoundResult setFormat(const SoundFormat& format);
    SoundResult getFormat(SoundFormat& out) const;

    // Gives one or two pointers covering bytes from offset (two when the region wraps around the end).
    // Both point into one staging block, so the second always follows the first directly.
    SoundResult lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                     uint32_t* secondBytes);
    SoundResult unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    // Nothing to bring back in software; clears the lost state.
    SoundResult restore();

    SoundResult play(uint32_t reserved, uint32_t priority, uint32_t flags);
    SoundResult stop();
    SoundResult setCurrentPosition(uint32_t bytes);
    // The play cursor, and the write cursor one mixing period ahead of it (where writing is safe).
    SoundResult getCurrentPosition(uint32_t* play, uint32_t* write) const;
    SoundResult getStatus(uint32_t* status) const;

    SoundResult setVolume(int32_t hundredthsOfDecibel);
    SoundResult getVolume(int32_t* out) const;
    SoundResult setPan(int32_t pan);
    SoundResult getPan(int32_t* out) const;

    uint32_t getBufferBytes() const { return static_cast<uint32_t>(bytes.size()); }

    // The linear gain of a volume in hundredths of a decibel (0 at -10000 and below), and the
    // left and right gains of a pan: a positive pan lowers the left channel, a negative the right.
    static float volumeGain(int32_t hundredthsOfDecibel);
    static void panGains(int32_t pan, float& left, float& right);

    // Called by the mixer with its lock held: adds this buffer's sound into frames of interleaved
    // stereo output at outputRate.
    void mixInto(float* out, uint32_t frames, uint32_t outputRate);

private:
    template <typename Sample, int Channels>
    void mixFrames(float* out, uint32_t frames, uint32_t outputRate);
    void updateGains();

    std::shared_ptr<CSoundMixer> mixer;
    bool primary;
    SoundFormat format;
    std::vector<uint8_t> bytes;
    uint32_t frameCount = 0;

    // Play position in frames, 32.32 fixed point, so rate conversion keeps no drifting error.
    uint64_t position = 0;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    int32_t volume = 0;
    int32_t pan = 0;
    float leftGain = 1.0f;
    float rightGain = 1.0f;

    bool locked = false;
    uint32_t lockOffset = 0;
    std::vector<uint8_t> staging;
};

} // namespace quorvel

// The sound output the engine's players talk to: a device object per player, a primary buffer that
// takes the player's format, and secondary buffers of PCM bytes with play and write cursors, looping,
// volume and pan in hundredths of a decibel. Every secondary buffer of the process is mixed in
// software into one output stream (CSoundMixer), so all numbers a player sees behave as the engine
// expects of a hardware-style buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

class CSoundBuffer;
class CSoundMixer;

// Results of buffer and device calls: 0 success, negative failure.
using SoundResult = int32_t;
constexpr SoundResult SOUND_OK = 0;
constexpr SoundResult SOUND_ERR_GENERIC = static_cast<SoundResult>(0x80004005u);
constexpr SoundResult SOUND_ERR_INVALID_PARAM = static_cast<SoundResult>(0x80070057u);
constexpr SoundResult SOUND_ERR_INVALID_CALL = static_cast<SoundResult>(0x88780032u);
// The buffer's memory was taken away (a device reset); restore() and a fresh lock bring it back.
constexpr SoundResult SOUND_ERR_BUFFER_LOST = static_cast<SoundResult>(0x88780096u);
inline bool soundFailed(SoundResult result) { return result < 0; }

// Buffer description flags; only the primary flag changes behaviour here, the others are accepted
// because the players ask for them (control of volume, pan, frequency, focus and cursors is always on).
constexpr uint32_t SOUND_BUFFER_PRIMARY = 0x1;

// play() flags and getStatus() bits.
constexpr uint32_t SOUND_PLAY_LOOPING = 0x1;
constexpr uint32_t SOUND_STATUS_PLAYING = 0x1;
constexpr uint32_t SOUND_STATUS_BUFFER_LOST = 0x2;
constexpr uint32_t SOUND_STATUS_LOOPING = 0x4;

// Volume: 0 is full level, -10000 silence. Pan: -10000 left only, 10000 right only.
constexpr int32_t SOUND_VOLUME_MAX = 0;
constexpr int32_t SOUND_VOLUME_MIN = -10000;
constexpr int32_t SOUND_PAN_LEFT = -10000;
constexpr int32_t SOUND_PAN_RIGHT = 10000;

// Buffer sizes in bytes that a secondary buffer may have.
constexpr uint32_t SOUND_BUFFER_MIN_BYTES = 4;
constexpr uint32_t SOUND_BUFFER_MAX_BYTES = 0x0FFFFFFF;
// Sample rates a buffer may play at.
constexpr uint32_t SOUND_RATE_MIN = 100;
constexpr uint32_t SOUND_RATE_MAX = 384000;

// Integer PCM: 8-bit unsigned, 16, 24 or 32-bit signed little-endian, 1 or 2 interleaved channels.
struct SoundFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;

    // The format this layer can mix: PCM tag, 1 or 2 channels, a supported depth, block align and
    // average rate consistent with them, a rate within the limits.
    bool isPlayable() const;
};

struct SoundBufferDescription {
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;              // 0 for the primary buffer
    const SoundFormat* format = nullptr;   // null for the primary buffer
};

// One per player. Buffers made by it keep the mixer alive, so the device may go first.
class CSoundDevice {
public:
    explicit CSoundDevice(std::shared_ptr<CSoundMixer> mixer);

    // Kept for the players' sake: the software mixer plays for every window and level.
    SoundResult setCooperativeLevel(void* window, uint32_t level);
    SoundResult createSoundBuffer(const SoundBufferDescription& description, std::shared_ptr<CSoundBuffer>& out);

private:
    std::shared_ptr<CSoundMixer> mixer;
};

// A device on the process-wide mixer (opening the output on first use); failure when no mixer exists.
SoundResult createSoundDevice(std::shared_ptr<CSoundDevice>& out);

} // namespace quorvel

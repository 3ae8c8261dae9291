/*
 * Keeps one sound's PCM bytes and play state, and adds the sound, resampled to the output rate, to
 * a stereo float mix. Callers write through lock and unlock, which go by way of a staging copy,
 * and steer playback with play, stop, position, volume and pan. These calls share their state with
 * mixInto under the mixer's one lock; mixInto does not take it, so its caller must hold it. A
 * primary buffer holds no sound, is never registered with the mixer and mostly just accepts or
 * refuses calls.
 */
#include "platform/SoundBuffer.h"

#include "platform/SoundMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

// Sample readers of the integer PCM depths, each giving -1 to 1.
struct Unsigned8 {
    static constexpr int bytes = 1;
    // Maps 0 to -1, 128 to 0 and 255 to about 0.992.
    static float read(const uint8_t* p) { return (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f); }
};
struct Signed16 {
    static constexpr int bytes = 2;
    static float read(const uint8_t* p)
    {
        // The cast to int16_t brings the sign back: bytes 00 80 join to 32768, become -32768 and
        // give -1.
        return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) * (1.0f / 32768.0f);
    }
};
struct Signed24 {
    static constexpr int bytes = 3;
    static float read(const uint8_t* p)
    {
        // Shifted up to the top of 32 bits so the sign comes along.
        const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16)
                                                   | (static_cast<uint32_t>(p[2]) << 24));
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }
};
struct Signed32 {
    static constexpr int bytes = 4;
    static float read(const uint8_t* p)
    {
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
                                                   | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }
};

} // namespace

// A primary buffer returns before the description's format is read. Others register with the mixer
// last, once the fields that mixing reads are set.
CSoundBuffer::CSoundBuffer(std::shared_ptr<CSoundMixer> mixerIn, const SoundBufferDescription& description)
    : mixer(std::move(mixerIn))
    , primary((description.flags & SOUND_BUFFER_PRIMARY) != 0)
{
    if (primary)
        return;
    format = *description.format;
    // Silence of the format: 8-bit samples are unsigned around 0x80.
    bytes.assign(description.bufferBytes, format.bitsPerSample == 8 ? 0x80 : 0);
    // A trailing part of a frame is left out: 10 bytes at 4 bytes a frame give 2 frames.
    frameCount = description.bufferBytes / format.blockAlign;
    mixer->addBuffer(this);
}

CSoundBuffer::~CSoundBuffer()
{
    // Only buffers that were added are removed. The mixer was given a plain pointer, so it has to
    // drop it before the members go.
    if (!primary)
        mixer->removeBuffer(this);
}

// Only a primary buffer takes a new format; the others keep the one their bytes were laid out for.
// mixInto returns before it would read a primary buffer's format.
SoundResult CSoundBuffer::setFormat(const SoundFormat& value)
{
    if (!primary)
        return SOUND_ERR_INVALID_CALL;
    if (!value.isPlayable())
        return SOUND_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    format = value;
    return SOUND_OK;
}

SoundResult CSoundBuffer::getFormat(SoundFormat& out) const
{
    std::lock_guard<std::mutex> guard(mixer->getLock());
    out = format;
    return SOUND_OK;
}

// Hands out a copy of the region, not the buffer itself, so the mixer's lock need not be held
// while the caller writes and the old bytes go on playing until unlock. One region can be locked
// at a time. The out values are cleared first, so failures past the first check leave null and 0.
SoundResult CSoundBuffer::lock(uint32_t offset, uint32_t length, void** first, uint32_t* firstBytes, void** second,
                               uint32_t* secondBytes)
{
    if (!first || !firstBytes)
        return SOUND_ERR_INVALID_PARAM;
    *first = nullptr;
    *firstBytes = 0;
    if (second)
        *second = nullptr;
    if (secondBytes)
        *secondBytes = 0;
    if (primary)
        return SOUND_ERR_INVALID_CALL;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    if (lost)
        return SOUND_ERR_BUFFER_LOST;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (locked)
        return SOUND_ERR_INVALID_CALL;
    if (offset >= size || length == 0 || length > size)
        return SOUND_ERR_INVALID_PARAM;
    // A region past the end wraps to the start: with 1000 bytes, offset 900 and length 300 give a
    // head of 100 and 200 more from byte 0. A caller that passed no second pair cannot take such a
    // region and is refused.
    const uint32_t head = std::min(length, size - offset);
    if (head < length && (!second || !secondBytes))
        return SOUND_ERR_INVALID_PARAM;
    staging.resize(length);
    // The caller may fill only part of the region; the rest keeps what the buffer held.
    std::memcpy(staging.data(), bytes.data() + offset, head);
    std::memcpy(staging.data() + head, bytes.data(), length - head);
    locked = true;
    lockOffset = offset;
    *first = staging.data();
    *firstBytes = head;
    if (head < length) {
        *second = staging.data() + head;
        *secondBytes = length - head;
    }
    return SOUND_OK;
}

SoundResult CSoundBuffer::unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes)
{
    std::lock_guard<std::mutex> guard(mixer->getLock());
    if (!locked)
        return SOUND_ERR_INVALID_CALL;
    const uint64_t length = static_cast<uint64_t>(firstBytes) + (second ? secondBytes : 0);
    // The pointers must be the ones staging gives, the second part starting right after
    // firstBytes. A mismatch writes nothing but still ends the lock, so that a later lock call can
    // succeed.
    if (first != staging.data() || length > staging.size() || (second && second != staging.data() + firstBytes)) {
        locked = false;
        return SOUND_ERR_INVALID_PARAM;
    }
    // Only the bytes the caller says it wrote go back.
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Splits at the buffer's end as lock did: with 1000 bytes locked at 900, a length of 150 puts
    // 100 bytes at the end and 50 at the start.
    const uint32_t head = static_cast<uint32_t>(std::min<uint64_t>(length, size - lockOffset));
    std::memcpy(bytes.data() + lockOffset, staging.data(), head);
    std::memcpy(bytes.data(), staging.data() + head, static_cast<size_t>(length - head));
    locked = false;
    return SOUND_OK;
}

SoundResult CSoundBuffer::restore()
{
    std::lock_guard<std::mutex> guard(mixer->getLock());
    lost = false;
    return SOUND_OK;
}

// Goes on from the current position, which stop leaves alone; playing a sound from its start again
// after a stop needs setCurrentPosition(0).
SoundResult CSoundBuffer::play(uint32_t, uint32_t, uint32_t flags)
{
    if (primary)
        return SOUND_OK;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    if (lost)
        return SOUND_ERR_BUFFER_LOST;
    playing = true;
    looping = (flags & SOUND_PLAY_LOOPING) != 0;
    return SOUND_OK;
}

SoundResult CSoundBuffer::stop()
{
    std::lock_guard<std::mutex> guard(mixer->getLock());
    playing = false;
    return SOUND_OK;
}

SoundResult CSoundBuffer::setCurrentPosition(uint32_t byteOffset)
{
    if (primary)
        return SOUND_ERR_INVALID_CALL;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    if (byteOffset >= bytes.size())
        return SOUND_ERR_INVALID_PARAM;
    // The position is fixed point: whole frames in the upper 32 bits, the fraction in the lower.
    // An offset inside a frame goes down to its start, so byte 10 at 4 bytes a frame is frame 2.
    position = static_cast<uint64_t>(byteOffset / format.blockAlign) << 32;
    return SOUND_OK;
}

SoundResult CSoundBuffer::getCurrentPosition(uint32_t* play, uint32_t* write) const
{
    if (primary)
        return SOUND_ERR_INVALID_CALL;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    const uint32_t frame = static_cast<uint32_t>(position >> 32);
    if (play)
        *play = frame * format.blockAlign;
    // The lead is rounded up to whole frames, 221 at 22050 Hz, and wraps at the end of the buffer.
    if (write) {
        // The device pulls about 10 ms at a time, so bytes up to there may already be on their way.
        const uint64_t lead = (format.samplesPerSecond + 99) / 100;
        *write = static_cast<uint32_t>((frame + lead) % frameCount) * format.blockAlign;
    }
    return SOUND_OK;
}

// Looping counts only while playing, because stop and the end of a sound leave the looping flag as
// it was.
SoundResult CSoundBuffer::getStatus(uint32_t* status) const
{
    if (!status)
        return SOUND_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    *status = (playing ? SOUND_STATUS_PLAYING : 0) | (playing && looping ? SOUND_STATUS_LOOPING : 0)
        | (lost ? SOUND_STATUS_BUFFER_LOST : 0);
    return SOUND_OK;
}

SoundResult CSoundBuffer::setVolume(int32_t value)
{
    if (value < SOUND_VOLUME_MIN || value > SOUND_VOLUME_MAX)
        return SOUND_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    volume = value;
    updateGains();
    return SOUND_OK;
}

SoundResult CSoundBuffer::getVolume(int32_t* out) const
{
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    *out = volume;
    return SOUND_OK;
}

SoundResult CSoundBuffer::setPan(int32_t value)
{
    if (value < SOUND_PAN_LEFT || value > SOUND_PAN_RIGHT)
        return SOUND_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    pan = value;
    updateGains();
    return SOUND_OK;
}

SoundResult CSoundBuffer::getPan(int32_t* out) const
{
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(mixer->getLock());
    *out = pan;
    return SOUND_OK;
}

// Values are hundredths of a decibel: -2000 is -20 dB and gives 0.1, -600 gives about 0.5. The
// lowest value is cut to true silence, which the power alone would never reach.
float CSoundBuffer::volumeGain(int32_t value)
{
    if (value <= SOUND_VOLUME_MIN)
        return 0.0f;
    if (value >= SOUND_VOLUME_MAX)
        return 1.0f;
    return static_cast<float>(std::pow(10.0, value / 2000.0));
}

// Panning only lowers the far side and never raises the near one: a pan of 600 gives left about
// 0.5 and right 1.
void CSoundBuffer::panGains(int32_t value, float& left, float& right)
{
    left = value > 0 ? volumeGain(-value) : 1.0f;
    right = value < 0 ? volumeGain(value) : 1.0f;
}

// Works out the gains when volume or pan changes, so that mixing only multiplies. Callers hold the
// mixer's lock, since mixFrames reads both gains.
void CSoundBuffer::updateGains()
{
    float left = 1.0f;
    float right = 1.0f;
    panGains(pan, left, right);
    const float gain = volumeGain(volume);
    leftGain = gain * left;
    rightGain = gain * right;
}

// Adds up to the given number of stereo frames to out, blending linearly between neighbouring
// source frames. It needs at least one source frame, or last would wrap around.
template <typename Sample, int Channels>
void CSoundBuffer::mixFrames(float* out, uint32_t frames, uint32_t outputRate)
{
    const uint8_t* data = bytes.data();
    const uint32_t stride = format.blockAlign;
    // Source frames per output frame, in the position's fixed point: 22050 Hz into 44100 Hz gives
    // half a frame, so every second output frame lies midway between two source frames.
    const uint64_t step = (static_cast<uint64_t>(format.samplesPerSecond) << 32) / outputRate;
    const uint64_t end = static_cast<uint64_t>(frameCount) << 32;
    const uint32_t last = frameCount - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t frame = static_cast<uint32_t>(position >> 32);
        // A sound played once holds its last frame instead of blending into the start.
        const uint32_t next = frame < last ? frame + 1 : (looping ? 0 : frame);
        // The cast keeps the lower 32 bits, the fraction: at position 1.5, t is 0.5 and frames 1
        // and 2 count equally.
        const float t = static_cast<float>(static_cast<uint32_t>(position)) * (1.0f / 4294967296.0f);
        const uint8_t* a = data + static_cast<size_t>(frame) * stride;
        const uint8_t* b = data + static_cast<size_t>(next) * stride;
        const float left0 = Sample::read(a);
        const float left1 = Sample::read(b);
        float left = left0 + (left1 - left0) * t;
        float right = left;
        if constexpr (Channels == 2) {
            const float right0 = Sample::read(a + Sample::bytes);
            const float right1 = Sample::read(b + Sample::bytes);
            right = right0 + (right1 - right0) * t;
        }
        // Adds rather than stores, so several buffers can sum into one out; nothing is clipped
        // here. A mono sound puts the same sample on both sides, each with its own gain.
        out[2 * i] += left * leftGain;
        out[2 * i + 1] += right * rightGain;
        position += step;
        if (position >= end) {
            // A sound played once rewinds as it ends, so the next play starts at the beginning;
            // the rest of out stays untouched.
            if (!looping) {
                playing = false;
                position = 0;
                return;
            }
            // Keeps the overshoot, so a loop stays in time: with 100 frames, position 100.25
            // becomes 0.25. The remainder also copes with a step longer than the whole sound.
            position %= end;
        }
    }
}

// Chooses the reader and channel count once per call, which keeps those choices out of the loop
// over frames. Any channel count but 2 is read as mono, and a depth not listed adds nothing and
// does not move the position.
void CSoundBuffer::mixInto(float* out, uint32_t frames, uint32_t outputRate)
{
    if (!playing || primary || frameCount == 0)
        return;
    const bool stereo = format.channels == 2;
    switch (format.bitsPerSample) {
    case 8:
        stereo ? mixFrames<Unsigned8, 2>(out, frames, outputRate) : mixFrames<Unsigned8, 1>(out, frames, outputRate);
        break;
    case 16:
        stereo ? mixFrames<Signed16, 2>(out, frames, outputRate) : mixFrames<Signed16, 1>(out, frames, outputRate);
        break;
    case 24:
        stereo ? mixFrames<Signed24, 2>(out, frames, outputRate) : mixFrames<Signed24, 1>(out, frames, outputRate);
        break;
    case 32:
        stereo ? mixFrames<Signed32, 2>(out, frames, outputRate) : mixFrames<Signed32, 1>(out, frames, outputRate);
        break;
    default:
        break;
    }
}

} // namespace quorvel

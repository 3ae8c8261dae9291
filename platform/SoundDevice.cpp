/*
 * Checks what a player asks for before any buffer is made on the software mixer. createSoundDevice
 * fetches the shared mixer and gives it to a device, which passes it on to each buffer it creates.
 * A bad description is turned down with a result code, before a buffer is constructed.
 */
#include "platform/SoundDevice.h"

#include "platform/SoundBuffer.h"
#include "platform/SoundMixer.h"

namespace quorvel {

bool SoundFormat::isPlayable() const
{
    if (formatTag != 1 || (channels != 1 && channels != 2))
        return false;
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return false;
    if (samplesPerSecond < SOUND_RATE_MIN || samplesPerSecond > SOUND_RATE_MAX)
        return false;
    // Whole packed frames only: 24-bit stereo needs 2 * (24 / 8) = 6 bytes.
    if (blockAlign != channels * (bitsPerSample / 8))
        return false;
    return static_cast<uint64_t>(averageBytesPerSecond) == static_cast<uint64_t>(blockAlign) * samplesPerSecond;
}

CSoundDevice::CSoundDevice(std::shared_ptr<CSoundMixer> mixer)
    : mixer(std::move(mixer))
{
}

SoundResult CSoundDevice::setCooperativeLevel(void*, uint32_t)
{
    return SOUND_OK;
}

SoundResult CSoundDevice::createSoundBuffer(const SoundBufferDescription& description, std::shared_ptr<CSoundBuffer>& out)
{
    // Cleared first, so a rejected description leaves null here, not the caller's earlier buffer.
    out.reset();
    if (description.flags & SOUND_BUFFER_PRIMARY) {
        // The primary buffer has no bytes and no format of its own until setFormat.
        if (description.bufferBytes != 0 || description.format)
            return SOUND_ERR_INVALID_PARAM;
    } else {
        if (!description.format || !description.format->isPlayable())
            return SOUND_ERR_INVALID_PARAM;
        // One whole frame must fit: the 4-byte minimum alone would admit a 32-bit stereo buffer
        // smaller than its 8-byte frame.
        if (description.bufferBytes < SOUND_BUFFER_MIN_BYTES || description.bufferBytes > SOUND_BUFFER_MAX_BYTES
            || description.bufferBytes < description.format->blockAlign)
            return SOUND_ERR_INVALID_PARAM;
    }
    out = std::make_shared<CSoundBuffer>(mixer, description);
    return SOUND_OK;
}

SoundResult createSoundDevice(std::shared_ptr<CSoundDevice>& out)
{
    std::shared_ptr<CSoundMixer> mixer = CSoundMixer::instance();
    if (!mixer) {
        out.reset();
        return SOUND_ERR_GENERIC;
    }
    out = std::make_shared<CSoundDevice>(std::move(mixer));
    return SOUND_OK;
}

} // namespace quorvel

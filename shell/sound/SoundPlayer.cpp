/*
 * Plays one sound object through a device buffer, and returns true from open and play when they
 * fail. After open has built the device and both buffers, play fills the start of the secondary
 * buffer and starts it, and update must then be called regularly to refill a ring or to notice
 * that a whole sound has ended. The read position inside the sound, nextHalfIsSecond and
 * endCountdown carry the progress from one call to the next. Device failures in play, stop, update
 * and the setters go through close, so the player may be closed after any of them.
 */
#include "shell/sound/SoundPlayer.h"

#include "core/Time.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvel {

namespace {

// The cooperative level the players ask for; the software mixer plays at any level.
constexpr uint32_t priorityLevel = 2;
// Volume, pan and both cursors can be controlled and the sound plays while the window is in the background.
constexpr uint32_t secondaryBufferFlags = 0x181E8;

} // namespace

// Stays set even when its own open or play fails, so later opens do not try again until
// releaseSilencePlayer clears it.
std::shared_ptr<CSoundPlayer> CSoundPlayer::silencePlayer;

int CSoundPlayer::CSilence::read(void* buffer, unsigned bytes)
{
    std::memset(buffer, 0, bytes);
    // The whole request counts as read, so this sound never ends; the cap keeps the count from
    // turning negative as an int.
    return static_cast<int>(std::min<unsigned>(bytes, std::numeric_limits<int>::max()));
}

CSoundPlayer::CSoundPlayer(void* window)
    : window(window)
{
}

CSoundPlayer::~CSoundPlayer()
{
    close();
}

void CSoundPlayer::releaseSilencePlayer()
{
    // Dropping the last reference closes the player through its destructor. An open after this
    // would make a new silence player.
    silencePlayer.reset();
}

// Amplitude ratio to level: 2000 * log10(value / 1000), rounded to the nearest integer by adding
// 0.5 and taking the floor. For example, 500 gives -602.06 and so -602, and 1 gives -6000. Zero
// and below must be caught first because the logarithm has no finite value there.
int32_t CSoundPlayer::volumeToHundredthsOfDecibel(int value)
{
    if (value >= 1000)
        return 0;
    if (value <= 0)
        return -10000;
    return static_cast<int32_t>(std::floor(2000.0 * std::log10(value / 1000.0) + 0.5));
}

// The sign picks the side and the size is how far the other side is lowered: 500 gives 602 and
// -500 gives -602. Both ends are handled first, since at 1000 or -1000 the logarithm's argument
// would be zero.
int32_t CSoundPlayer::panToHundredthsOfDecibel(int value)
{
    if (value >= 1000)
        return 10000;
    if (value <= -1000)
        return -10000;
    if (value == 0)
        return 0;
    if (value > 0)
        return static_cast<int32_t>(std::floor(-2000.0 * std::log10((1000 - value) / 1000.0) + 0.5));
    return static_cast<int32_t>(std::floor(2000.0 * std::log10((value + 1000) / 1000.0) + 0.5));
}

uint32_t CSoundPlayer::getBufferBytes() const
{
    return secondaryBuffer ? secondaryBuffer->getBufferBytes() : 0;
}

bool CSoundPlayer::deviceStarts()
{
    // The device is only needed for the result; this reference is dropped on return.
    std::shared_ptr<CSoundDevice> device;
    return !soundFailed(createSoundDevice(device));
}

bool CSoundPlayer::deviceIsHeard()
{
    const std::shared_ptr<CSoundMixer> mixer = CSoundMixer::instance();
    return mixer && !mixer->isStandIn();
}

// The bufferMilliseconds value selects the mode: -1 loads the whole sound, a positive value is the
// length of one half of the ring, and 0 or another negative value gives halves of two seconds. A
// null sound just closes the player and counts as failure.
bool CSoundPlayer::open(std::shared_ptr<ISound> newSound, int bufferMilliseconds)
{
    if (!silencePlayer) {
        // Assigned before it opens, so that its own open finds it and does not make another.
        silencePlayer = std::make_shared<CSoundPlayer>(window);
        if (!silencePlayer->open(std::make_shared<CSilence>(), 1))
            silencePlayer->play(true);
    }
    close();
    if (!newSound)
        return true;

    if (soundFailed(createSoundDevice(device)) || soundFailed(device->setCooperativeLevel(window, priorityLevel))) {
        close();
        return true;
    }
    SoundBufferDescription primaryDescription;
    primaryDescription.flags = SOUND_BUFFER_PRIMARY;
    if (soundFailed(device->createSoundBuffer(primaryDescription, primaryBuffer))) {
        close();
        return true;
    }

    SoundFormat format;
    format.channels = newSound->getChannels();
    format.samplesPerSecond = newSound->getSampleRate();
    format.bitsPerSample = newSound->getBitsPerSample();
    // Computed in 64 bits so that the checks below see the true values before they are narrowed.
    // Rejecting a zero align also protects the remainder taken further down.
    const uint64_t align = static_cast<uint64_t>(format.channels) * (format.bitsPerSample / 8);
    const uint64_t average = align * format.samplesPerSecond;
    if (align == 0 || align > std::numeric_limits<uint16_t>::max() || average > std::numeric_limits<uint32_t>::max()) {
        close();
        return true;
    }
    format.blockAlign = static_cast<uint16_t>(align);
    format.averageBytesPerSecond = static_cast<uint32_t>(average);

    // For 44100 Hz stereo 16-bit sound, align is 4 and average 176400; 125 milliseconds give 22050
    // bytes, which the rounding below cuts to 22048.
    uint64_t half = bufferMilliseconds > 0 ? average * static_cast<uint64_t>(bufferMilliseconds) / 1000 : average * 2;
    // A half must hold whole sample frames: a split frame would shift every later sample by a byte
    // and leave the decoders a request shorter than one frame.
    half -= half % align;

    if (soundFailed(primaryBuffer->setFormat(format))) {
        close();
        return true;
    }

    const bool wholeSound = bufferMilliseconds == -1;
    // A whole sound needs room for its loop part too, because reading can run on from the first
    // part into it.
    const uint64_t bufferBytes = wholeSound ? static_cast<uint64_t>(newSound->getLength()) + newSound->getLoopLength() : 2 * half;
    if (bufferBytes > SOUND_BUFFER_MAX_BYTES) {
        close();
        return true;
    }
    SoundBufferDescription description;
    description.flags = secondaryBufferFlags;
    description.bufferBytes = static_cast<uint32_t>(bufferBytes);
    description.format = &format;
    if (soundFailed(device->createSoundBuffer(description, secondaryBuffer))) {
        close();
        return true;
    }
    // A new buffer starts at full level and centred; the player's own settings outlive close.
    if (soundFailed(secondaryBuffer->setVolume(volumeToHundredthsOfDecibel(volume)))
        || soundFailed(secondaryBuffer->setPan(panToHundredthsOfDecibel(pan)))) {
        close();
        return true;
    }

    // Set only after every step that can fail, so a failed open leaves these fields as close
    // cleared them.
    channels = format.channels;
    samplesPerSecond = format.samplesPerSecond;
    bitsPerSample = format.bitsPerSample;
    blockAlign = format.blockAlign;
    halfSize = static_cast<uint32_t>(half);
    whole = wholeSound;
    sound = std::move(newSound);
    return false;
}

// Serves as both the normal end and the common failure path. It does not call the finish callback,
// and it leaves volume, pan and the callback in place for the next open.
void CSoundPlayer::close()
{
    secondaryBuffer.reset();
    primaryBuffer.reset();
    device.reset();
    sound.reset();
    channels = 0;
    samplesPerSecond = 0;
    bitsPerSample = 0;
    blockAlign = 0;
    halfSize = 0;
    state = STATE_STOPPED;
    startTime = 0;
    whole = false;
    nextHalfIsSecond = false;
    lastPlayCursor = 0;
    endCountdown = 0;
}

// Needs an open secondary buffer. On success the caller must unlock the region; on failure the
// buffer and sound are already gone, so the caller must return without touching them.
bool CSoundPlayer::lockRegion(uint32_t offset, uint32_t length, uint8_t*& region)
{
    void* first = nullptr;
    uint32_t firstBytes = 0;
    void* second = nullptr;
    uint32_t secondBytes = 0;
    SoundResult result = secondaryBuffer->lock(offset, length, &first, &firstBytes, &second, &secondBytes);
    if (result == SOUND_ERR_BUFFER_LOST) {
        if (soundFailed(secondaryBuffer->restore())) {
            close();
            return false;
        }
        result = secondaryBuffer->lock(offset, length, &first, &firstBytes, &second, &secondBytes);
    }
    if (soundFailed(result)) {
        close();
        return false;
    }
    // The device hands out one staging block, so a wrapped region continues behind the first part.
    region = static_cast<uint8_t*>(first);
    return true;
}

void CSoundPlayer::fillSilence(uint8_t* at, uint32_t length) const
{
    // 8-bit PCM is unsigned with its midpoint at 0x80, while wider PCM is signed around zero.
    std::memset(at, bitsPerSample == 8 ? 0x80 : 0, length);
}

// Update calls this last, after stop, so the callback finds the player stopped and may play or
// open it again.
void CSoundPlayer::finish()
{
    // A copy: the callback may replace or clear the player's own.
    const std::function<void()> callback = finishCallback;
    if (callback)
        callback();
}

bool CSoundPlayer::play(bool loop)
{
    if (!secondaryBuffer)
        return true;
    // Already playing counts as success, and the new loop argument is ignored.
    if (state != STATE_STOPPED)
        return false;
    // A ring gets only its first half here; the first update fills the second.
    const uint32_t size = whole ? secondaryBuffer->getBufferBytes() : halfSize;
    uint8_t* region = nullptr;
    if (!lockRegion(0, size, region))
        return true;

    // A new play counts its own end; a countdown left by an earlier play would end it early.
    endCountdown = 0;
    sound->rewind();
    int got = sound->read(region, size);
    if (got <= 0) {
        close();
        return true;
    }
    uint32_t filled = std::min<uint32_t>(static_cast<uint32_t>(got), size);
    if (loop) {
        // A sound shorter than the region is repeated until the region is full.
        while (filled < size) {
            // With 1000 bytes to fill and a 400-byte sound, the reads add 400, 400 and 200. A
            // sound already in its loop part may rewind to the start of that part only, as CVorbis
            // does.
            sound->rewind();
            got = sound->read(region + filled, size - filled);
            if (got <= 0) {
                close();
                return true;
            }
            filled += std::min<uint32_t>(static_cast<uint32_t>(got), size - filled);
        }
    } else if (filled < size) {
        fillSilence(region + filled, size - filled);
        endCountdown = 2;
    }
    if (soundFailed(secondaryBuffer->unlock(region, size, nullptr, 0))) {
        close();
        return true;
    }

    // A ring has to wrap even for a sound played once; update ends it by countdown. Only a whole
    // sound played once stops by itself.
    const uint32_t flags = (loop || !whole) ? SOUND_PLAY_LOOPING : 0;
    const SoundResult result = secondaryBuffer->play(0, 0, flags);
    // A lost buffer is not fatal: for a ring, the next lock in update restores it.
    if (soundFailed(result) && result != SOUND_ERR_BUFFER_LOST) {
        close();
        return true;
    }
    state = loop ? STATE_LOOPING : STATE_PLAYING;
    startTime = getMilliseconds();
    nextHalfIsSecond = true;
    return false;
}

// Keeps the sound and buffers, so play can start again. The position goes back to 0 here because
// play does not set it, and the finish callback is not called.
void CSoundPlayer::stop()
{
    if (!secondaryBuffer || state == STATE_STOPPED)
        return;
    state = STATE_STOPPED;
    startTime = 0;
    if (soundFailed(secondaryBuffer->stop()) || soundFailed(secondaryBuffer->setCurrentPosition(0)))
        close();
}

// A ring must be updated at least once while each half plays, or the device wraps into old data
// and repeats it.
void CSoundPlayer::update()
{
    if (state == STATE_STOPPED || !secondaryBuffer)
        return;

    uint32_t status = 0;
    if (whole) {
        if (soundFailed(secondaryBuffer->getStatus(&status))) {
            close();
            return;
        }
        if (status & SOUND_STATUS_PLAYING)
            return;
        if (state == STATE_LOOPING) {
            const SoundResult result = secondaryBuffer->play(0, 0, SOUND_PLAY_LOOPING);
            if (soundFailed(result) && result != SOUND_ERR_BUFFER_LOST)
                close();
            return;
        }
        // The device has played a one-time whole sound to its end. Stopping first lets the
        // callback start a new play.
        stop();
        finish();
        return;
    }

    uint32_t cursor = 0;
    if (soundFailed(secondaryBuffer->getCurrentPosition(&cursor, nullptr))) {
        close();
        return;
    }
    if (cursor != lastPlayCursor) {
        if (soundFailed(secondaryBuffer->getStatus(&status))) {
            close();
            return;
        }
        if (!(status & SOUND_STATUS_PLAYING)) {
            const SoundResult result = secondaryBuffer->play(0, 0, SOUND_PLAY_LOOPING);
            if (soundFailed(result) && result != SOUND_ERR_BUFFER_LOST) {
                close();
                return;
            }
        }
    }
    lastPlayCursor = cursor;
    // The half due for refilling is still being played.
    if (nextHalfIsSecond ? cursor >= halfSize : cursor <= halfSize)
        return;

    uint8_t* region = nullptr;
    // With halves of 22048 bytes, the second is refilled while the cursor is below 22048 and the
    // first once it is above.
    if (!lockRegion(nextHalfIsSecond ? halfSize : 0, halfSize, region))
        return;
    const int got = sound->read(region, halfSize);
    bool ended = false;
    if (got < 0) {
        // A decoding error ends the sound as its end would, so nothing waits for it forever.
        ended = true;
    } else {
        uint32_t filled = std::min<uint32_t>(static_cast<uint32_t>(got), halfSize);
        if (filled < halfSize) {
            // A short read sets the countdown to 2 while the other half is playing. The next
            // refill lowers it to 1 as the last data plays, and the one after reaches 0 once that
            // data has been heard.
            if (state == STATE_PLAYING) {
                fillSilence(region + filled, halfSize - filled);
                // The last data is in the half before this one: end once that half has played,
                // which is when the next refill is due.
                if (endCountdown == 0)
                    endCountdown = 2;
                else if (--endCountdown == 0)
                    ended = true;
            } else {
                while (filled < halfSize) {
                    sound->rewind();
                    // Stopping on an empty or failed read keeps a sound that yields nothing from
                    // looping here forever.
                    const int more = sound->read(region + filled, halfSize - filled);
                    if (more <= 0)
                        break;
                    filled += std::min<uint32_t>(static_cast<uint32_t>(more), halfSize - filled);
                }
            }
        }
    }
    // Done even when the sound has ended, so the region is released before stop.
    if (soundFailed(secondaryBuffer->unlock(region, halfSize, nullptr, 0))) {
        close();
        return;
    }
    // Flipping only after a refill gives each half one refill per pass of the cursor.
    nextHalfIsSecond = !nextHalfIsSecond;
    if (ended) {
        stop();
        finish();
    }
}

void CSoundPlayer::setVolume(int value)
{
    // Stored as given, even while closed; the conversion limits the range and open applies the
    // value to the next buffer.
    volume = value;
    if (secondaryBuffer && soundFailed(secondaryBuffer->setVolume(volumeToHundredthsOfDecibel(value))))
        close();
}

void CSoundPlayer::setPan(int value)
{
    // Kept even if the device call fails and closes the player.
    pan = value;
    if (secondaryBuffer && soundFailed(secondaryBuffer->setPan(panToHundredthsOfDecibel(value))))
        close();
}

} // namespace quorvel

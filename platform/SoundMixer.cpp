/*
 * Keeps one current mixer for the process and sums its registered buffers into the output.
 * currentLock guards which mixer is current, while each mixer's own lock guards its buffer list
 * and the mixing pass. The list holds raw pointers, so a buffer must be removed before it is
 * destroyed.
 */
#include "platform/SoundMixer.h"

#include "platform/SoundBuffer.h"

#include <algorithm>

namespace quorvel {

namespace {

std::mutex currentLock;
std::shared_ptr<CSoundMixer> current;

} // namespace

CSoundMixer::~CSoundMixer()
{
    closeDevice();
}

std::shared_ptr<CSoundMixer> CSoundMixer::instance()
{
    std::lock_guard<std::mutex> guard(currentLock);
    if (!current) {
        std::shared_ptr<CSoundMixer> mixer(new CSoundMixer());
        // A failed open leaves current empty, so the next call tries again.
        if (!mixer->openDevice())
            return nullptr;
        current = std::move(mixer);
    }
    return current;
}

std::shared_ptr<CSoundMixer> CSoundMixer::openManual()
{
    std::lock_guard<std::mutex> guard(currentLock);
    current.reset(new CSoundMixer());
    return current;
}

void CSoundMixer::shutdown()
{
    std::shared_ptr<CSoundMixer> last;
    {
        std::lock_guard<std::mutex> guard(currentLock);
        last = std::move(current);
    }
    // The device closes here, outside the lock, when no buffer holds the mixer any more.
}

void CSoundMixer::mix(float* out, uint32_t frames)
{
    // mixInto adds to what is there, so the frames must start as silence.
    std::fill(out, out + static_cast<size_t>(frames) * outputChannels, 0.0f);
    std::lock_guard<std::mutex> guard(lock);
    for (CSoundBuffer* buffer : buffers)
        buffer->mixInto(out, frames, outputRate);
}

std::vector<float> CSoundMixer::mix(uint32_t frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * outputChannels);
    mix(out.data(), frames);
    return out;
}

size_t CSoundMixer::getBufferCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return buffers.size();
}

void CSoundMixer::addBuffer(CSoundBuffer* buffer)
{
    std::lock_guard<std::mutex> guard(lock);
    buffers.push_back(buffer);
}

void CSoundMixer::removeBuffer(CSoundBuffer* buffer)
{
    // Waits for a running pass to end, so the mixer no longer uses the pointer once this returns.
    std::lock_guard<std::mutex> guard(lock);
    buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
}

} // namespace quorvel

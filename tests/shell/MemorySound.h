// A decoded sound held in memory, for player tests: plays given PCM bytes, and can be told to fail.
#pragma once

#include "shell/sound/SoundInterfaces.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quorvel {

class CMemorySound : public ISound {
public:
    CMemorySound(std::string pcm, uint16_t channels, uint32_t rate, uint16_t bits)
        : pcm(std::move(pcm)), channels(channels), rate(rate), bits(bits)
    {
    }

    bool open(std::shared_ptr<CFile>) override { return true; }
    void loadIntoMemory() override { }
    int read(void* buffer, unsigned bytes) override
    {
        ++reads;
        if (failAfter >= 0 && position >= static_cast<size_t>(failAfter))
            return -1;
        const size_t taken = std::min<size_t>(bytes, pcm.size() - position);
        std::memcpy(buffer, pcm.data() + position, taken);
        position += taken;
        return static_cast<int>(taken);
    }
    void rewind() override
    {
        ++rewinds;
        position = 0;
    }
    uint32_t getSampleRate() const override { return rate; }
    uint16_t getBitsPerSample() const override { return bits; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getLength() const override { return static_cast<uint32_t>(pcm.size()); }
    uint32_t getLoopLength() const override { return loopLength; }

    std::string pcm;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t loopLength = 0; // only sizes whole buffers
    size_t position = 0;
    int failAfter = -1; // read answers -1 once this many bytes have been read
    int reads = 0;
    int rewinds = 0;
};

} // namespace quorvel

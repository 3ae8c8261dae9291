// Uncompressed PCM from a RIFF WAVE file, read straight from the file as it plays. A file whose name
// ends in "_a" gets the "_b" file beside it as its loop part: reading runs on from the first part into
// the loop part, and once there, rewinding restarts only the loop part.
#pragma once

#include "shell/sound/SoundInterfaces.h"

#include <cstdint>
#include <memory>

namespace quorvel {

class CWave : public ISound {
public:
    CWave() = default;
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    bool open(std::shared_ptr<CFile> stream) override;
    // Streams from the file; nothing to load.
    void loadIntoMemory() override { }
    int read(void* buffer, unsigned bytes) override;
    void rewind() override;
    uint32_t getSampleRate() const override { return sampleRate; }
    uint16_t getBitsPerSample() const override { return bitsPerSample; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getLength() const override { return dataLength; }
    uint32_t getLoopLength() const override { return loopPart ? loopPart->getLength() : 0; }

    const std::shared_ptr<CWave>& getLoopPart() const { return loopPart; }

private:
    std::shared_ptr<CFile> stream;
    bool isOpen = false;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t dataLength = 0;
    uint32_t dataStart = 0;
    uint32_t readPosition = 0;
    std::shared_ptr<CWave> loopPart;
    bool inLoopPart = false;
};

} // namespace quorvel

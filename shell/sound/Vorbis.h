// Ogg Vorbis decoded to 16-bit PCM through vorbisfile, reading the engine's file object (or an
// in-memory copy of it) through callbacks. Two-part sounds work as for WAVE files: "_a" plays on into
// "_b", and rewinding in the loop part restarts only the loop part.
#pragma once

#include "shell/sound/SoundInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

struct OggVorbis_File;

namespace quorvel {

class CVorbis : public ISound {
public:
    CVorbis();
    ~CVorbis() override;
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    bool open(std::shared_ptr<CFile> stream) override;
    // Reads the whole file, closes it, and decodes from the copy from the start (the loop part too).
    void loadIntoMemory() override;
    int read(void* buffer, unsigned bytes) override;
    void rewind() override;
    uint32_t getSampleRate() const override { return sampleRate; }
    uint16_t getBitsPerSample() const override { return 16; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getLength() const override { return static_cast<uint32_t>(length); }
    uint32_t getLoopLength() const override { return loopPart ? loopPart->getLength() : 0; }

    const std::shared_ptr<CVorbis>& getLoopPart() const { return loopPart; }

private:
    static size_t readCallback(void* buffer, size_t size, size_t count, void* source);
    static int seekCallback(void* source, int64_t offset, int origin);
    static int closeCallback(void* source);
    static long tellCallback(void* source);

    bool hasSource() const { return stream || hasMemory; }
    // (Re)opens the decoder at the start of the current source; false when it cannot, which drops the source.
    bool openDecoder();
    void clearDecoder();

    std::shared_ptr<CFile> stream;
    std::vector<uint8_t> memory;
    bool hasMemory = false;
    int64_t memoryPosition = 0;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    int32_t length = 0;
    std::unique_ptr<OggVorbis_File> decoder;
    bool decoderOpen = false;
    std::shared_ptr<CVorbis> loopPart;
    bool inLoopPart = false;
};

} // namespace quorvel

// Makes RIFF WAVE files for tests, byte by byte from the format, so malformed variants are easy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class CWaveWriter {
public:
    struct Format {
        uint16_t formatTag = 1;
        uint16_t channels = 2;
        uint32_t sampleRate = 44100;
        uint16_t bitsPerSample = 16;
        // Computed from the fields above when left negative.
        int64_t averageBytesPerSecond = -1;
        int32_t blockAlign = -1;
    };

    // One chunk: ID, u32 size, data, and the pad byte after odd data when pad is set.
    static std::string chunk(const std::string& id, const std::string& data, bool pad = true);
    // The 16-byte "fmt " chunk of a format.
    static std::string formatChunk(const Format& format);
    // "RIFF", the size of what follows, "WAVE", then the chunks.
    static std::string riff(const std::string& chunks);
    // A plain file: "fmt " then "data".
    static std::string build(const Format& format, const std::string& pcm);

    // Interleaved 16-bit PCM of a sine (the same on every channel).
    static std::string sine16(uint32_t frames, uint16_t channels, uint32_t sampleRate, double frequency, double amplitude = 0.5);
    // Interleaved 16-bit PCM of given samples.
    static std::string pcm16(const std::vector<int16_t>& samples);
};

} // namespace quorvel

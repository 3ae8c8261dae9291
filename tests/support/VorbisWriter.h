// Encodes Ogg Vorbis files for tests with the reference encoder (libvorbisenc).
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

class CVorbisWriter {
public:
    // A whole Ogg Vorbis file of a sine, the same on every channel.
    static std::string sine(uint16_t channels, uint32_t sampleRate, uint32_t frames, double frequency, double amplitude = 0.5);
    // The three header pages of a stream and nothing behind them.
    static std::string headers(uint16_t channels, uint32_t sampleRate);
    // The first page of another logical stream, holding one packet.
    static std::string beginningPage(uint32_t serial, const std::string& packet);
};

} // namespace quorvel

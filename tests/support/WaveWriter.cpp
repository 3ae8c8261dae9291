/*
 * Builds WAVE data from the inside out: samples become little-endian bytes, bytes become chunks,
 * and riff() wraps the joined chunks. No step checks its input, so a test can combine wrong sizes,
 * tags or ids freely.
 */
#include "tests/support/WaveWriter.h"

#include <cmath>

namespace quorvel {

namespace {

// Low byte first whatever the host's order: 0x1234 becomes 34 12.
void put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

std::string CWaveWriter::chunk(const std::string& id, const std::string& data, bool pad)
{
    std::string out = id;
    // The size leaves out the pad byte: "abc" is stored with size 3 but takes 4 + 4 + 3 + 1 = 12
    // bytes. id must have four characters for the layout to hold.
    put32(out, static_cast<uint32_t>(data.size()));
    out += data;
    if (pad && (data.size() & 1))
        out.push_back('\0');
    return out;
}

std::string CWaveWriter::formatChunk(const Format& format)
{
    // 16 bits in stereo at 44100 Hz give an align of 4 and an average of 176400. The average is
    // worked out from the fields, not from a given blockAlign, so either can be made wrong alone.
    const uint32_t align = format.blockAlign >= 0 ? static_cast<uint32_t>(format.blockAlign)
                                                  : format.bitsPerSample / 8u * format.channels;
    const uint32_t average = format.averageBytesPerSecond >= 0 ? static_cast<uint32_t>(format.averageBytesPerSecond)
                                                               : format.sampleRate * (format.bitsPerSample / 8u * format.channels);
    std::string data;
    put16(data, format.formatTag);
    put16(data, format.channels);
    put32(data, format.sampleRate);
    put32(data, average);
    put16(data, static_cast<uint16_t>(align));
    put16(data, format.bitsPerSample);
    return chunk("fmt ", data);
}

std::string CWaveWriter::riff(const std::string& chunks)
{
    std::string out = "RIFF";
    // The 4 counts "WAVE". With 4 bytes of PCM the chunks take 24 + 12 bytes, so the size is 40
    // and the file 48.
    put32(out, static_cast<uint32_t>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

std::string CWaveWriter::build(const Format& format, const std::string& pcm)
{
    return riff(formatChunk(format) + chunk("data", pcm));
}

std::string CWaveWriter::sine16(uint32_t frames, uint16_t channels, uint32_t sampleRate, double frequency, double amplitude)
{
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * i / sampleRate);
        // An amplitude of 0.5 peaks at 16383.5, rounded to 16384; above 1.0 the peaks no longer
        // fit 16 bits.
        for (uint16_t c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(std::lround(value * 32767.0)));
    }
    return pcm16(samples);
}

std::string CWaveWriter::pcm16(const std::vector<int16_t>& samples)
{
    std::string out;
    out.reserve(samples.size() * 2);
    for (int16_t sample : samples)
        put16(out, static_cast<uint16_t>(sample));
    return out;
}

} // namespace quorvel

/*
 * Turns generated samples into Ogg Vorbis bytes held in memory. Samples go into the analysis
 * state, come out as blocks, become packets, and are gathered into pages that are appended to one
 * string. The encoder object writes the header pages as it is built, so audio can only follow
 * them.
 */
#include "tests/support/VorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <stdexcept>

namespace quorvel {

namespace {

// A page only points into the stream's own memory, which later calls reuse, so its bytes are
// copied at once.
void appendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// The encoder of one stream, its headers already written out.
class CEncoder {
public:
    CEncoder(uint16_t channels, uint32_t sampleRate)
    {
        vorbis_info_init(&info);
        if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(sampleRate), 0.4f) != 0) {
            // The destructor does not run when a constructor throws, so what was set up so far is
            // released here.
            vorbis_info_clear(&info);
            throw std::runtime_error("vorbis encoder refused the format");
        }
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        // Every encoder uses this same serial, so a page from beginningPage needs a different one
        // to count as another stream.
        ogg_stream_init(&stream, 0x51u);

        ogg_packet header, commentHeader, codeHeader;
        vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &commentHeader);
        ogg_stream_packetin(&stream, &codeHeader);
        ogg_page page;
        // Flushing forces the headers out even though they do not fill a page, so that audio
        // starts on a fresh one as Vorbis requires.
        while (ogg_stream_flush(&stream, &page) != 0)
            appendPage(out, page);
    }
    ~CEncoder()
    {
        // Released in reverse order of setup: the block refers to the analysis state, and that to
        // info.
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // A copy would share the libraries' heap buffers and free them twice.
    CEncoder(const CEncoder&) = delete;
    CEncoder& operator=(const CEncoder&) = delete;

    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    std::string out;
};

} // namespace

std::string CVorbisWriter::sine(uint16_t channels, uint32_t sampleRate, uint32_t frames, double frequency, double amplitude)
{
    CEncoder encoder(channels, sampleRate);
    vorbis_dsp_state& dsp = encoder.dsp;
    std::string& out = encoder.out;
    ogg_page page;
    // Takes out whatever is ready and returns when the encoder wants more samples. One call may
    // yield no block at all, and packets stay in the stream until they fill a page.
    const auto drain = [&]() {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &encoder.block) == 1) {
            vorbis_analysis(&encoder.block, nullptr);
            vorbis_bitrate_addblock(&encoder.block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&encoder.stream, &packet);
                while (ogg_stream_pageout(&encoder.stream, &page) != 0)
                    appendPage(out, page);
            }
        }
    };
    constexpr uint32_t chunkFrames = 1024;
    // 2500 frames go in as 1024, 1024 and 452. The angle is taken from done + i, so the wave runs
    // on without a jump between chunks.
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(chunkFrames, frames - done);
        float** buffers = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i) {
            const float value = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * (done + i) / sampleRate));
            for (uint16_t c = 0; c < channels; ++c)
                buffers[c][i] = value;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drain();
        done += count;
    }
    // A count of 0 marks the end of the stream; the drain after it fetches the blocks still held
    // back, and the flush the last unfilled page.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&encoder.stream, &page) != 0)
        appendPage(out, page);
    // out refers to a member, so without the move the whole file would be copied.
    return std::move(out);
}

std::string CVorbisWriter::headers(uint16_t channels, uint32_t sampleRate)
{
    CEncoder encoder(channels, sampleRate);
    return std::move(encoder.out);
}

std::string CVorbisWriter::beginningPage(uint32_t serial, const std::string& packet)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));
    ogg_packet first {};
    // libogg wants a non-const pointer but only copies the bytes into the stream.
    first.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packet.data()));
    first.bytes = static_cast<long>(packet.size());
    first.b_o_s = 1;
    ogg_stream_packetin(&stream, &first);
    std::string out;
    ogg_page page;
    // A packet of 65025 bytes or more needs more than one page, hence the loop.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);
    ogg_stream_clear(&stream);
    return out;
}

} // namespace quorvel

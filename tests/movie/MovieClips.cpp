/*
 * Makes the movie files the tests play and decodes a reference picture to compare with. Clips come
 * from running ffmpeg, while MJA files are put together in memory from JPEG pictures. Work on Ogg
 * files goes through one page walker, whose visitors keep some pages, patch the Theora
 * identification header or feed a libtheora decoder. The edited files are returned as byte
 * strings, and the clip on disk is left as it was.
 */
#include "tests/movie/MovieClips.h"

#include "tests/support/JpegWriter.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace quorvel {

// The path stands between single quotes in the shell command, so it must contain none itself; the
// arguments are split by the shell. With -y an existing file is overwritten, so a test can reuse a
// name.
bool makeClip(const std::filesystem::path& output, const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y " + arguments + " '" + output.string() + "'";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(output);
}

// A file that cannot be opened gives an empty string, with no error told.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

// Least significant byte first: 10 becomes 0A 00 00 00, and a rate of -5, cast to unsigned,
// becomes FB FF FF FF.
void put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Calls visit for every Ogg page of the file, in order.
void forEachPage(const std::filesystem::path& file, const std::function<void(ogg_page&)>& visit)
{
    const std::string bytes = readFile(file);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_page page;
    // The whole file is already in the buffer, so any result but 1 ends the walk, be it the end of
    // the data or bytes that form no page. A page only points into that buffer: a visitor may
    // change it in place but must copy what it wants to keep.
    while (ogg_sync_pageout(&sync, &page) == 1)
        visit(page);
    ogg_sync_clear(&sync);
}

void appendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

} // namespace

// The header is 8 bytes: the magic, the alpha flag and the rate. Each picture follows its own
// size, and without the flag the alpha pictures are left out even if given.
std::string buildMja(int32_t framesPerSecond, bool withAlpha, const std::vector<MjaFrame>& frames)
{
    std::string out = "MJA";
    out.push_back(withAlpha ? 1 : 0);
    put32(out, static_cast<uint32_t>(framesPerSecond));
    for (const MjaFrame& frame : frames) {
        put32(out, static_cast<uint32_t>(frame.colour.size()));
        out += frame.colour;
        if (withAlpha) {
            put32(out, static_cast<uint32_t>(frame.alpha.size()));
            out += frame.alpha;
        }
    }
    return out;
}

std::string solidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.push_back(r);
        pixels.push_back(g);
        pixels.push_back(b);
    }
    return CJpegWriter::encode(width, height, 3, pixels, 100);
}

std::string greyJpeg(int width, int height, uint8_t level)
{
    return CJpegWriter::encode(width, height, 1, std::vector<uint8_t>(size_t(width) * height, level), 100);
}

std::vector<uint8_t> referenceFirstFrame(const std::filesystem::path& file, int& width, int& height)
{
    std::vector<ogg_page> pages;
    std::vector<std::string> copies;
    std::vector<uint8_t> out;
    ogg_stream_state stream;
    bool streamStarted = false;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    int headers = 0;
    bool done = false;
    forEachPage(file, [&](ogg_page& page) {
        if (done)
            return;
        if (!streamStarted) {
            // The first packet of a Theora stream is a type byte and then "theora", hence the
            // minimum of 7 bytes. Streams that begin before it, such as sound, are passed over.
            if (!ogg_page_bos(&page) || page.body_len < 7 || std::memcmp(page.body + 1, "theora", 6) != 0)
                return;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamStarted = true;
        }
        // Pages with another serial number are refused here, which keeps interleaved sound out of
        // the decoder.
        if (ogg_stream_pagein(&stream, &page) != 0)
            return;
        ogg_packet packet;
        while (!done && ogg_stream_packetout(&stream, &packet) == 1) {
            // The three header packets must all be read before a decoder can be allocated, since
            // it is built from info and setup.
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                    ++headers;
                if (headers == 3)
                    decoder = th_decode_alloc(&info, setup);
                continue;
            }
            if (!decoder || th_decode_packetin(decoder, &packet, nullptr) != 0)
                continue;
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            width = static_cast<int>(info.pic_width);
            height = static_cast<int>(info.pic_height);
            // Shifts from picture to chroma positions: 4:2:0 halves both directions, 4:2:2 only
            // the width, 4:4:4 neither. In 4:2:0 the pixel (5, 3) takes its chroma from (2, 1).
            const int xs = info.pixel_fmt == TH_PF_444 ? 0 : 1;
            const int ys = info.pixel_fmt == TH_PF_420 ? 1 : 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The planes hold the coded frame, in whole blocks of 16, and the picture is a
                    // window in it: 50 x 30 lies within 64 x 32.
                    const int px = static_cast<int>(info.pic_x) + x;
                    const int py = static_cast<int>(info.pic_y) + y;
                    const double luma = planes[0].data[py * planes[0].stride + px];
                    const double cb = planes[1].data[(py >> ys) * planes[1].stride + (px >> xs)] - 128.0;
                    const double cr = planes[2].data[(py >> ys) * planes[2].stride + (px >> xs)] - 128.0;
                    // Rounds before clamping, because strong chroma leaves the byte range: luma
                    // 255 with cb 100 gives a blue of 432, stored as 255.
                    auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
                    out.push_back(clamp(luma + 1.772 * cb));
                    out.push_back(clamp(luma - 0.344136 * cb - 0.714136 * cr));
                    out.push_back(clamp(luma + 1.402 * cr));
                }
            }
            // The page walk cannot be stopped early, so this flag makes the visitor ignore the
            // remaining pages.
            done = true;
        }
    });
    // A file may end before its headers are complete, so the decoder, the setup and the stream are
    // released only if they were made.
    if (decoder)
        th_decode_free(decoder);
    if (setup)
        th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (streamStarted)
        ogg_stream_clear(&stream);
    return out;
}

std::string headerPagesOnly(const std::filesystem::path& file)
{
    std::string out;
    forEachPage(file, [&](ogg_page& page) {
        // Theora's header pages have granule position 0. They are copied unchanged, so their
        // checksums still hold.
        if (ogg_page_granulepos(&page) == 0)
            appendPage(out, page);
    });
    return out;
}

namespace {

// The offset counts bytes from the start of the page body, with the 0x80 type byte as 0.
struct HeaderField {
    int offset;
    int length;
    uint32_t value;
};

// The file with big-endian fields of the Theora identification header replaced (page checksums
// made anew). The header: 0x80 "theora", the version (3 bytes), the frame size in macroblocks (2 + 2),
// the picture size (3 + 3) and offset (1 + 1), then the frame rate (4 + 4).
std::string withIdentificationFields(const std::filesystem::path& file, std::initializer_list<HeaderField> fields)
{
    std::string out;
    forEachPage(file, [&](ogg_page& page) {
        if (ogg_page_bos(&page) && page.body_len >= 42 && std::memcmp(page.body + 1, "theora", 6) == 0) {
            // Writes the most significant byte first: 19 in 2 bytes is 00 13, the first shifted
            // down by 8 and the second by 0.
            for (const HeaderField& field : fields)
                for (int i = 0; i < field.length; ++i)
                    page.body[field.offset + i] = static_cast<unsigned char>(field.value >> (8 * (field.length - 1 - i)));
            // The checksum covers the body, and libogg drops a page whose checksum does not match,
            // so it must be set after the last change.
            ogg_page_checksum_set(&page);
        }
        appendPage(out, page);
    });
    return out;
}

} // namespace

std::string withFrameRateNumerator(const std::filesystem::path& file, uint32_t value)
{
    // 22 is the sum of the fields before the rate: 7 for the type and name, 3 version, 4 frame
    // size, 6 picture size and 2 offset.
    return withIdentificationFields(file, { { 22, 4, value } });
}

std::string withFrameMacroblocks(const std::filesystem::path& file, uint16_t width, uint16_t height)
{
    return withIdentificationFields(file, { { 10, 2, width }, { 12, 2, height } });
}

} // namespace quorvel

/*
 * Encodes pixels into a JPEG in memory through libjpeg, and separately assembles a progressive
 * stream by hand, marker by marker. Both encode overloads end in compress, which turns a libjpeg
 * error into a false return; encode then frees the C buffer and throws. endOfBandScans does not
 * touch libjpeg: putMarker writes the segments and BitWriter the coded bits, both appending to the
 * same string, so their calls must come in stream order.
 */
#include "tests/support/JpegWriter.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <setjmp.h>
#include <stdexcept>

namespace quorvel {

namespace {

// libjpeg hands back a pointer to base, and jumpBack casts it to the whole struct. That holds only
// while base is the first member.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process. An error exit must not return to
// libjpeg, hence the jump.
void jumpBack(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The frame that calls setjmp declares everything first, so the jump skips no destructor.
bool compress(int width, int height, int components, const uint8_t* pixels, const CJpegWriter::Coding& coding,
    unsigned char** out, unsigned long* outSize)
{
    jpeg_compress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = jumpBack;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With a null buffer and size 0 libjpeg allocates the memory with malloc and enlarges it as
    // needed; the caller has to free it.
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space, so that is set first. They also reset sampling,
    // scan script, arithmetic coding and restarts, so the choices from coding must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, coding.quality, TRUE);
    // Grey has no chroma to subsample. For colour, 2 x 2 here against 1 x 1 for the others stores
    // one chroma sample for four pixels.
    if (components == 3) {
        info.comp_info[0].h_samp_factor = coding.lumaHorizontal;
        info.comp_info[0].v_samp_factor = coding.lumaVertical;
    }
    if (coding.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = coding.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = coding.restartRows;
    jpeg_start_compress(&info, TRUE);
    // libjpeg advances next_scanline as it takes rows, so the loop needs no counter of its own.
    // The offset is widened to size_t before multiplying, to keep large pictures from overflowing
    // int.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::string CJpegWriter::encode(int width, int height, int components, const std::vector<uint8_t>& pixels,
    int quality)
{
    Coding coding;
    coding.quality = quality;
    return encode(width, height, components, pixels, coding);
}

std::string CJpegWriter::encode(int width, int height, int components, const std::vector<uint8_t>& pixels,
    const Coding& coding)
{
    if (pixels.size() < static_cast<size_t>(width) * height * components)
        throw std::invalid_argument("JPEG fixture: fewer pixel bytes than the size needs");
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool done = compress(width, height, components, pixels.data(), coding, &buffer, &size);
    std::string out;
    if (done)
        out.assign(reinterpret_cast<const char*>(buffer), size);
    // The buffer came from malloc, so neither delete nor a string can own it. It is freed before
    // the throw below, which would otherwise leak it.
    std::free(buffer);
    if (!done)
        throw std::runtime_error("JPEG fixture: libjpeg refused the image");
    return out;
}

namespace {

void putMarker(std::string& out, uint8_t marker, const std::string& body)
{
    // A segment's length counts its own two bytes but not the marker: the 65-byte quantization
    // table gives 67, written as 0x00 0x43.
    const size_t length = body.size() + 2;
    out += char(0xFF);
    out += char(marker);
    out += char(length >> 8);
    out += char(length & 0xFF);
    out += body;
}

// Entropy-coded bits, most significant first, with the 0x00 stuffed after every 0xFF byte and the
// last byte padded with ones.
class BitWriter {
public:
    explicit BitWriter(std::string& out)
        : out(out)
    {
    }
    void put(uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            current = uint8_t(current << 1 | ((bits >> i) & 1));
            if (++used == 8)
                flushByte();
        }
    }
    // Pads with ones up to the byte boundary and adds nothing when already on one, because
    // flushByte resets used to 0.
    void finish()
    {
        while (used != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        // A bare 0xFF in coded data would read as the start of a marker; the zero after it tells
        // the decoder it is data.
        out += char(current);
        if (current == 0xFF)
            out += char(0);
        current = 0;
        used = 0;
    }
    std::string& out;
    uint8_t current = 0;
    int used = 0;
};

} // namespace

std::string CJpegWriter::endOfBandScans(int width, int height, int components, int acScansPerComponent,
    bool dcScans)
{
    std::string out("\xFF\xD8", 2);
    putMarker(out, 0xDB, std::string(1, '\0') + std::string(64, '\1')); // one table of all ones
    // Sample precision of 8 bits, then height before width, each high byte first.
    std::string frame { char(8), char(height >> 8), char(height & 0xFF), char(width >> 8), char(width & 0xFF),
        char(components) };
    for (int c = 0; c < components; ++c)
        frame += { char(c + 1), char(0x11), char(0) };
    putMarker(out, 0xC2, frame);
    // DC table 0: category 0 (no difference) as the one-bit code 0. AC table 0: EOB14 (a run of
    // 2^14 blocks plus 14 extra bits) as the one-bit code 0.
    std::string dc { char(0x00), char(1) };
    // Code counts for lengths 2 to 16, all zero, followed by the single symbol that the one-bit
    // code stands for.
    dc += std::string(15, '\0') + char(0x00);
    std::string ac { char(0x10), char(1) };
    ac += std::string(15, '\0') + char(0xE0);
    putMarker(out, 0xC4, dc + ac);
    // Partial blocks at the right and bottom edges count as whole: 17 x 9 pixels give 3 x 2 = 6
    // blocks.
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    auto scan = [&](int component, int first, int last) {
        putMarker(out, 0xDA, { char(1), char(component + 1), char(0x00), char(first), char(last), char(0) });
        BitWriter bits(out);
        if (first == 0) {
            for (uint64_t i = 0; i < blocks; ++i)
                bits.put(0, 1);
        } else {
            // The run is 16384 plus the 14 extra bits, 16383. For 40000 blocks two codes are
            // written, and the second run reaches past the last block.
            for (uint64_t covered = 0; covered < blocks; covered += 32767)
                bits.put(0x3FFF, 15); // code 0, then 14 ones: a run of 32767 blocks
        }
        bits.finish();
    };
    for (int c = 0; c < components; ++c) {
        if (dcScans)
            scan(c, 0, 0);
        for (int i = 0; i < acScansPerComponent; ++i)
            scan(c, 1, 63);
    }
    out += "\xFF\xD9";
    return out;
}

} // namespace quorvel

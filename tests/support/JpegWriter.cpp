#include "tests/support/JpegWriter.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <setjmp.h>
#include <stdexcept>

namespace quorvel {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void jumpBack(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The frame that calls setjmp declares everything first, so the jump skips no destructor.
bool compress(int width, int height, int components, const uint8_t* pixels, int quality, unsigned char** out,
    unsigned long* outSize)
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
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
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
    if (pixels.size() < static_cast<size_t>(width) * height * components)
        throw std::invalid_argument("JPEG fixture: fewer pixel bytes than the size needs");
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool done = compress(width, height, components, pixels.data(), quality, &buffer, &size);
    std::string out;
    if (done)
        out.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    if (!done)
        throw std::runtime_error("JPEG fixture: libjpeg refused the image");
    return out;
}

} // namespace quorvel

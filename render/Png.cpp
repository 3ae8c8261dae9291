#include "render/Png.h"

#include "core/File.h"
#include "render/DecodeWatch.h"

#include <png.h>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <immintrin.h>

namespace quorvel {

namespace {

// Neither the picture's width nor its height may pass this; the byte total is tested against the
// surfaces' cap as well, so this only keeps libpng from sizing row buffers for absurd widths.
constexpr png_uint_32 MAX_DIMENSION = 1u << 20;

// libpng's errors come back here and jump to the setjmp of the decoding or encoding frame; its
// default would print to stderr first. Warnings are of no use to the engine.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) { }

// What the decoder's callbacks reach through libpng's I/O pointer.
struct PngInput {
    CFile* file;
    CDecodeWatch watch;
    // Set while the rows are read; what libpng only warns of meanwhile is damage to the image data.
    bool readingRows = false;
    bool damagedRows = false;
};

// zlib's checks of the image data's end, its Adler-32 among them, run after the last row's bytes when
// the stream's last bytes lie beyond them (in an IDAT chunk of their own, say); libpng reports what they
// find there as a warning only. Data after the stream's end damages no row and stays a warning.
void noteRowWarning(png_structp png, png_const_charp message)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input && input->readingRows && !std::strstr(message, "Extra compressed data"))
        input->damagedRows = true;
}

void readFromFile(png_structp png, png_bytep out, png_size_t length)
{
    CFile* file = static_cast<PngInput*>(png_get_io_ptr(png))->file;
    // No exception may cross libpng's frames: a failed allocation in the file becomes a failed read.
    size_t got = 0;
    try {
        got = file->read(out, length);
    } catch (const std::bad_alloc&) {
        got = 0;
    }
    if (got != length)
        png_error(png, "truncated");
}

// Appends to the caller's buffer, growing it by doubling in size_t so that neither the sum nor a
// zero capacity can loop or wrap.
void writeToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* buffer = static_cast<CPng::OutputBuffer*>(png_get_io_ptr(png));
    const size_t needed = static_cast<size_t>(buffer->size) + length;
    if (needed > std::numeric_limits<uint32_t>::max())
        png_error(png, "stream too long");
    if (!buffer->data) {
        buffer->size = static_cast<uint32_t>(needed);
        return;
    }
    if (needed > buffer->capacity) {
        size_t capacity = buffer->capacity ? buffer->capacity : 1;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > std::numeric_limits<uint32_t>::max())
            capacity = std::numeric_limits<uint32_t>::max();
        auto* grown = new (std::nothrow) uint8_t[capacity];
        if (!grown)
            png_error(png, "Insufficient memory");
        std::memcpy(grown, buffer->data, buffer->size);
        delete[] buffer->data;
        buffer->data = grown;
        buffer->capacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(buffer->data + buffer->size, data, length);
    buffer->size = static_cast<uint32_t>(needed);
}

// Called after every decoded row: a picture is given up when the program is asked to end.
void watchAfterRow(png_structp png, png_uint_32, int)
{
    if (static_cast<PngInput*>(png_get_io_ptr(png))->watch.quitPending())
        png_error(png, "abandoned");
}

struct DecodeTarget {
    ISurface* surface;
    std::vector<png_bytep>* rows;
    // One row of packed RGB, for pictures widened here (see widensRgbRows).
    std::vector<png_byte>* rgbRow;
};

// An 8-bit RGB picture without interlacing (the usual background) is read as packed rows and
// widened here to the surface's B, G, R, 0xFF: libpng's filler and byte-order transformations
// take a pixel at a time through general code, and cost about as much as inflating the data.
bool widensRgbRows(png_structp png, png_infop info)
{
    return png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8
        && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
}

void widenRgbRowScalar(const png_byte* rgb, uint8_t* out, png_uint_32 width)
{
    for (png_uint_32 x = 0; x < width; ++x, rgb += 3, out += 4) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        out[3] = 0xFF;
    }
}

// Four pixels per shuffle: a 16-byte load holds four packed pixels (12 bytes) and reads 4 bytes past
// them, so the loop stops while 16 bytes remain and the scalar form takes the last few pixels. The
// shuffle reverses each pixel's bytes and zeroes the fourth, which the OR then sets to 0xFF. A
// 1280-pixel row takes an eighth of the scalar form's instructions.
__attribute__((target("ssse3"))) void widenRgbRowSsse3(const png_byte* rgb, uint8_t* out, png_uint_32 width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const size_t bytes = size_t(width) * 3;
    size_t at = 0;
    for (; at + 48 + 4 <= bytes; at += 48, out += 64) {
        const auto* in = rgb + at;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(a, order), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_shuffle_epi8(b, order), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_shuffle_epi8(c, order), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_or_si128(_mm_shuffle_epi8(d, order), opaque));
    }
    for (; at + 16 <= bytes; at += 12, out += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(a, order), opaque));
    }
    widenRgbRowScalar(rgb + at, out, static_cast<png_uint_32>((bytes - at) / 3));
}

void widenRgbRow(const png_byte* rgb, uint8_t* out, png_uint_32 width)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        widenRgbRowSsse3(rgb, out, width);
    else
        widenRgbRowScalar(rgb, out, width);
}

// Picks the transformations for the colour type and bit depth and returns the surface format,
// or -1 for a combination the engine does not read.
int chooseTransformations(png_structp png, png_infop info)
{
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (widensRgbRows(png, info))
        return ISurface::FORMAT_RGB32;
    int format = -1;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        format = ISurface::FORMAT_GRAY8;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (depth != 8 && depth != 16)
            return -1;
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        format = ISurface::FORMAT_RGB32;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_set_palette_to_rgb(png);
        png_bytep alpha = nullptr;
        int count = 0;
        if (png_get_tRNS(png, info, &alpha, &count, nullptr) && count > 0) {
            png_set_tRNS_to_alpha(png);
            format = ISurface::FORMAT_ARGB32;
        } else {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            format = ISurface::FORMAT_RGB32;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        format = ISurface::FORMAT_ARGB32;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth != 8 && depth != 16)
            return -1;
        format = ISurface::FORMAT_ARGB32;
        break;
    default:
        return -1;
    }
    if (depth == 16)
        png_set_strip_16(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    return format;
}

// False when there is no memory for it: no exception may cross libpng's frames.
template <class T>
bool tryResize(std::vector<T>& items, size_t count)
{
    try {
        items.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// libpng leaves by longjmp: every C++ object this frame uses was made by the caller, so the jump
// skips no destructor, and the callbacks between hold none either. Nor does an exception leave it:
// the allocations it makes report failure instead. True on failure.
bool decodeWithLibpng(PngInput& input, const DecodeTarget& target)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, noteRowWarning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_set_user_limits(png, MAX_DIMENSION, MAX_DIMENSION);
    // The picture needs none of the ancillary chunks that libpng buffers whole: it would allocate
    // and clear whatever length such a chunk claims (its own length check only warns) before
    // finding the data missing. Skipped chunks are read through in small pieces.
    static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 8);
    png_set_read_fn(png, &input, readFromFile);
    png_set_read_status_fn(png, watchAfterRow);
    png_read_info(png, info);
    // Judged on the file's own colour type: after the update below, a palette or grey picture
    // expanded by libpng reads as RGB too.
    const bool widened = widensRgbRows(png, info);
    const int format = chooseTransformations(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (format < 0 || !IImageLoader::fitsSurfaceCap(width, height, format == ISurface::FORMAT_GRAY8 ? 1 : 4)
        || IImageLoader::createSurface(*target.surface, static_cast<int>(width), static_cast<int>(height), format)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_read_update_info(png, info);
    target.surface->beginCpuAccess();
    if (widened) {
        if (!tryResize(*target.rgbRow, static_cast<size_t>(width) * 3) || (height && !target.surface->getRow(0))) {
            png_destroy_read_struct(&png, &info, nullptr);
            return true;
        }
        input.readingRows = true;
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, target.rgbRow->data(), nullptr);
            widenRgbRow(target.rgbRow->data(), target.surface->getRow(static_cast<int>(y)), width);
        }
        input.readingRows = false;
        if (input.damagedRows) {
            png_destroy_read_struct(&png, &info, nullptr);
            return true;
        }
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (!tryResize(*target.rows, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        (*target.rows)[y] = target.surface->getRow(static_cast<int>(y));
    if (height && !(*target.rows)[0]) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    input.readingRows = true;
    png_read_image(png, target.rows->data());
    input.readingRows = false;
    if (input.damagedRows) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
}

struct EncodeSource {
    ISurface* surface;
    std::vector<png_text>* texts;
    std::vector<png_bytep>* rows;
};

// The same frame rule as decoding. True on failure.
bool encodeWithLibpng(const EncodeSource& source, CPng::OutputBuffer& buffer, int level)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return true;
    }
    png_set_write_fn(png, &buffer, writeToBuffer, nullptr);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, level);
    png_set_bgr(png);
    ISurface& surface = *source.surface;
    const int format = surface.getFormat();
    const int colorType = format == ISurface::FORMAT_RGB32 ? PNG_COLOR_TYPE_RGB
        : format == ISurface::FORMAT_ARGB32                ? PNG_COLOR_TYPE_RGB_ALPHA
                                                           : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.getWidth()), static_cast<png_uint_32>(surface.getHeight()),
        8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!source.texts->empty())
        png_set_text(png, info, source.texts->data(), static_cast<int>(source.texts->size()));
    png_write_info(png, info);
    if (format == ISurface::FORMAT_RGB32)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, source.rows->data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return false;
}

} // namespace

CPng::~CPng() = default;

void CPng::getExtensions(std::vector<std::string>& extensions)
{
    extensions.clear();
    extensions.push_back("png");
    extensions.push_back("PNG");
}

bool CPng::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file)
        return true;
    uint8_t head[16];
    if (file->seek(0, SEEK_SET) != 0 || file->read(head, sizeof head) != sizeof head)
        return true;
    if (std::memcmp(head, "\x89PNG", 4) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return true;
    if (file->seek(0, SEEK_SET) != 0)
        return true;
    std::vector<png_bytep> rows;
    std::vector<png_byte> rgbRow;
    PngInput input { file.get(), {} };
    if (decodeWithLibpng(input, { surface.get(), &rows, &rgbRow }))
        return true;
    surface->extendEdges();
    return false;
}

bool CPng::readTextChunks(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& texts)
{
    if (!file)
        return true;
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    uint8_t head[8];
    if (file->seek(0, SEEK_SET) != 0 || file->read(head, 8) != 8 || std::memcmp(head, signature, 8) != 0)
        return true;
    // Chunk lengths are tested against the bytes that remain, so a forged length neither allocates
    // nor reads beyond the file.
    const int64_t fileSize = file->getSize();
    for (;;) {
        uint8_t chunk[8];
        if (file->read(chunk, 8) != 8)
            return true;
        const uint32_t length = (uint32_t(chunk[0]) << 24) | (uint32_t(chunk[1]) << 16) | (uint32_t(chunk[2]) << 8) | chunk[3];
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return false;
        const int64_t position = file->tell();
        if (length > 0x7FFFFFFBu || position < 0 || int64_t(length) + 4 > fileSize - position)
            return true;
        if (std::memcmp(chunk + 4, "tEXt", 4) == 0) {
            std::string data(length, '\0');
            if (file->read(data.data(), length) != length)
                return true;
            const size_t keyEnd = data.find('\0');
            std::string key = data.substr(0, keyEnd);
            std::string value;
            if (keyEnd != std::string::npos) {
                value = data.substr(keyEnd + 1);
                value.resize(std::strlen(value.c_str()));
            }
            texts[key] = value;
            if (file->seek(4, SEEK_CUR) != 0)
                return true;
        } else if (file->seek(static_cast<int>(length) + 4, SEEK_CUR) != 0) {
            return true;
        }
    }
}

bool CPng::saveWithText(const std::shared_ptr<ISurface>& surface, OutputBuffer& buffer, int level,
    const std::map<std::string, std::string>& texts)
{
    buffer.size = 0;
    if (!surface)
        return true;
    std::vector<png_text> entries;
    for (const auto& [key, value] : texts) {
        png_text entry {};
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(key.c_str());
        entry.text = const_cast<char*>(value.c_str());
        entry.text_length = value.size();
        entries.push_back(entry);
    }
    surface->beginCpuAccess();
    std::vector<png_bytep> rows(static_cast<size_t>(surface->getHeight() > 0 ? surface->getHeight() : 0));
    for (size_t y = 0; y < rows.size(); ++y) {
        rows[y] = surface->getRow(static_cast<int>(y));
        if (!rows[y])
            return true;
    }
    return encodeWithLibpng({ surface.get(), &entries, &rows }, buffer, level);
}

bool CPng::save(const std::shared_ptr<ISurface>& surface, OutputBuffer& buffer, int level)
{
    return saveWithText(surface, buffer, level, {});
}

} // namespace quorvel

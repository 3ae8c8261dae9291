#include "render/Jpg.h"

#include "core/File.h"
#include "render/DecodeWatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <new>
#include <setjmp.h>
#include <vector>

namespace quorvel {

namespace {

// libjpeg's fatal errors jump back to the frame that set up the codec; its default would end
// the process.
struct ErrorManager {
    jpeg_error_mgr base;
    void (*printWarning)(j_common_ptr, int);
    jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr codec)
{
    longjmp(reinterpret_cast<ErrorManager*>(codec->err)->jump, 1);
}

// The decoder's own working memory (the whole-picture coefficient buffer of a progressive or
// multi-scan picture, about 6 bytes a pixel at full colour resolution). Beyond it libjpeg would need
// a backing store, which this build lacks, so it stops with an error instead of allocating.
constexpr long DECODER_WORKING_MEMORY = 512L << 20;

// Encoders write up to a few dozen scans; every scan walks every block of the picture, so a stream
// of thousands of tiny scans would keep the decoder busy for minutes.
constexpr int MAX_SCANS = 100;

// The progress record libjpeg is given, with the watch of the decode it belongs to.
struct Progress {
    jpeg_progress_mgr base;
    CDecodeWatch* watch;
};

// libjpeg reports progress at least once per row of blocks, also while it reads scan after scan
// into the coefficient buffer: there a stream of too many scans is stopped, and a picture is given
// up when the program is asked to end.
void watchProgress(j_common_ptr codec)
{
    if (codec->is_decompressor && reinterpret_cast<j_decompress_ptr>(codec)->input_scan_number > MAX_SCANS)
        jumpOnError(codec);
    if (reinterpret_cast<Progress*>(codec->progress)->watch->quitPending())
        jumpOnError(codec);
}

// On a stream that ends early or breaks off at a marker the library pads the picture with grey and
// carries on (through every remaining row of a huge canvas); such a picture counts as a failed
// decode. Other warnings, such as stray bytes between segments, are printed as usual.
void failOnDamage(j_common_ptr codec, int level)
{
    auto* error = reinterpret_cast<ErrorManager*>(codec->err);
    const int code = error->base.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE))
        longjmp(error->jump, 1);
    error->printWarning(codec, level);
}

void installErrorManager(jpeg_common_struct& codec, ErrorManager& error)
{
    codec.err = jpeg_std_error(&error.base);
    error.printWarning = error.base.emit_message;
    error.base.error_exit = jumpOnError;
    error.base.emit_message = failOnDamage;
}

// Set up right after jpeg_create_decompress, before any allocation that depends on the stream.
void bound(jpeg_decompress_struct& codec, Progress& progress)
{
    codec.mem->max_memory_to_use = DECODER_WORKING_MEMORY;
    progress.base.progress_monitor = watchProgress;
    codec.progress = &progress.base;
}

// Huffman coding spends at least one bit on every block of every component (its DC difference), so
// a Huffman-coded stream with more blocks than eight per byte is not a picture but a forged size.
// Arithmetic coding can spend far less than a bit on a flat block, so no such bound holds for it.
bool plausibleForItsSize(const jpeg_decompress_struct& codec, uint32_t size)
{
    if (codec.arith_code)
        return true;
    uint64_t blocks = 0;
    for (int i = 0; i < codec.num_components; ++i)
        blocks += uint64_t(codec.comp_info[i].width_in_blocks) * codec.comp_info[i].height_in_blocks;
    return blocks <= uint64_t(size) * 8;
}

void configure(jpeg_decompress_struct& codec)
{
    codec.dct_method = JDCT_IFAST;
    codec.do_fancy_upsampling = FALSE;
    codec.quantize_colors = FALSE;
    codec.two_pass_quantize = FALSE;
    codec.dither_mode = JDITHER_NONE;
}

struct AlphaImage {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Decodes the one-component alpha picture into block (grown to fit). The frame holds no C++ object
// that a jump would skip, and no exception leaves it; block belongs to the caller. True on failure.
bool decodeAlpha(const uint8_t* data, uint32_t size, std::unique_ptr<uint8_t[]>& block, uint32_t& blockSize,
    AlphaImage& image, CDecodeWatch& watch)
{
    jpeg_decompress_struct codec;
    Progress progress { {}, &watch };
    ErrorManager error;
    installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&codec), error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&codec);
        return true;
    }
    jpeg_create_decompress(&codec);
    bound(codec, progress);
    jpeg_mem_src(&codec, data, size);
    jpeg_read_header(&codec, TRUE);
    configure(codec);
    jpeg_calc_output_dimensions(&codec);
    // The alpha picture must be one plain grey plane: anything else would not match the bytes the
    // colour rows consume. It must match a colour surface of four bytes a pixel, so a larger one
    // could never be used.
    if (codec.num_components != 1 || !IImageLoader::fitsSurfaceCap(codec.output_width, codec.output_height, 4)
        || !plausibleForItsSize(codec, size)) {
        jpeg_destroy_decompress(&codec);
        return true;
    }
    codec.out_color_space = JCS_GRAYSCALE;
    const uint32_t needed = codec.output_width * codec.output_height;
    if (blockSize < needed) {
        block.reset(new (std::nothrow) uint8_t[needed]);
        if (!block) {
            blockSize = 0;
            jpeg_destroy_decompress(&codec);
            return true;
        }
        blockSize = needed;
    }
    jpeg_start_decompress(&codec);
    while (codec.output_scanline < codec.output_height) {
        JSAMPROW row = block.get() + static_cast<size_t>(codec.output_scanline) * codec.output_width;
        jpeg_read_scanlines(&codec, &row, 1);
    }
    image.width = codec.output_width;
    image.height = codec.output_height;
    jpeg_finish_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    return false;
}

// The colour (or grey) picture straight into the surface rows, with the alpha bytes merged in.
// withAlpha asks for a surface with an alpha channel; alpha holds the decoded alpha picture, or
// null when it could not be used (the channel is then opaque).
bool decodeColour(ISurface& surface, const uint8_t* data, uint32_t size, bool withAlpha, const uint8_t* alpha,
    const AlphaImage& alphaImage, CDecodeWatch& watch)
{
    jpeg_decompress_struct codec;
    Progress progress { {}, &watch };
    ErrorManager error;
    installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&codec), error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&codec);
        return true;
    }
    jpeg_create_decompress(&codec);
    bound(codec, progress);
    jpeg_mem_src(&codec, data, size);
    jpeg_read_header(&codec, TRUE);
    configure(codec);
    int format = -1;
    if (codec.num_components == 3) {
        codec.out_color_space = JCS_EXT_BGRX; // the fourth byte comes out as 0xFF
        format = withAlpha ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32;
    } else if (codec.num_components == 1 && !withAlpha) {
        codec.out_color_space = JCS_GRAYSCALE;
        format = ISurface::FORMAT_GRAY8;
    }
    jpeg_calc_output_dimensions(&codec);
    const uint32_t width = codec.output_width;
    const uint32_t height = codec.output_height;
    // An alpha picture of another size would be read past its end (or leave rows without alpha):
    // it is ignored, and the colour picture shows opaque.
    const bool mergeAlpha = alpha && alphaImage.width == width && alphaImage.height == height;
    if (format < 0 || !IImageLoader::fitsSurfaceCap(width, height, 4) || !plausibleForItsSize(codec, size)
        || IImageLoader::createSurface(surface, static_cast<int>(width), static_cast<int>(height), format)) {
        jpeg_destroy_decompress(&codec);
        return true;
    }
    surface.beginCpuAccess();
    jpeg_start_decompress(&codec);
    while (codec.output_scanline < height) {
        const uint32_t y = codec.output_scanline;
        JSAMPROW row = surface.getRow(static_cast<int>(y));
        if (!row) {
            jpeg_destroy_decompress(&codec);
            return true;
        }
        jpeg_read_scanlines(&codec, &row, 1);
        if (mergeAlpha) {
            const uint8_t* source = alpha + static_cast<size_t>(y) * width;
            for (uint32_t x = 0; x < width; ++x)
                row[x * 4 + 3] = source[x];
        }
    }
    jpeg_finish_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    return false;
}

// A destination that fills the caller's block first and then moves to blocks of its own, each
// twice the size of the last, so that the length of any stream can be reported.
struct MemoryDestination {
    jpeg_destination_mgr base;
    uint8_t* callerBlock;
    uint32_t callerSize;
    uint8_t* ownBlock;
    size_t ownSize;
};

// Without a block of the caller's the stream starts in 4096 bytes of the encoder's own.
void startDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(codec->dest);
    if (destination->callerBlock || destination->ownBlock)
        return;
    destination->ownBlock = static_cast<uint8_t*>(std::malloc(4096));
    if (!destination->ownBlock)
        ERREXIT1(codec, JERR_OUT_OF_MEMORY, 10);
    destination->ownSize = 4096;
    destination->base.next_output_byte = destination->ownBlock;
    destination->base.free_in_buffer = 4096;
}

// libjpeg calls this when the current block is full: its bytes move to one twice as large.
boolean growDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(codec->dest);
    const size_t used = destination->ownBlock ? destination->ownSize : destination->callerSize;
    const uint8_t* current = destination->ownBlock ? destination->ownBlock : destination->callerBlock;
    const size_t grown = destination->ownBlock ? destination->ownSize * 2 : 4096 > used * 2 ? 4096 : used * 2;
    auto* block = static_cast<uint8_t*>(std::malloc(grown));
    if (!block)
        ERREXIT1(codec, JERR_OUT_OF_MEMORY, 10);
    if (used)
        std::memcpy(block, current, used);
    std::free(destination->ownBlock);
    destination->ownBlock = block;
    destination->ownSize = grown;
    destination->base.next_output_byte = block + used;
    destination->base.free_in_buffer = grown - used;
    return TRUE;
}

void finishDestination(j_compress_ptr) { }

bool compress(ISurface& surface, MemoryDestination& destination, int quality, size_t& length)
{
    jpeg_compress_struct codec;
    ErrorManager error;
    installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&codec), error);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&codec);
        return true;
    }
    jpeg_create_compress(&codec);
    codec.dest = &destination.base;
    codec.image_width = static_cast<JDIMENSION>(surface.getWidth());
    codec.image_height = static_cast<JDIMENSION>(surface.getHeight());
    codec.input_components = 4;
    codec.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, quality, TRUE);
    surface.beginCpuAccess();
    jpeg_start_compress(&codec, TRUE);
    while (codec.next_scanline < codec.image_height) {
        JSAMPROW row = surface.getRow(static_cast<int>(codec.next_scanline));
        if (!row)
            ERREXIT(&codec, JERR_BAD_IN_COLORSPACE);
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    const size_t blockSize = destination.ownBlock ? destination.ownSize : destination.callerSize;
    length = blockSize - destination.base.free_in_buffer;
    jpeg_destroy_compress(&codec);
    return false;
}

} // namespace

CJpg::~CJpg() = default;

void CJpg::getExtensions(std::vector<std::string>& extensions)
{
    extensions.clear();
    for (const char* extension : { "jpg", "jpeg", "JPG", "JPEG" })
        extensions.push_back(extension);
}

bool CJpg::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file)
        return true;
    const unsigned size = file->getSize();
    if (size == static_cast<unsigned>(-1) || size < 2 || file->seek(0, SEEK_SET) != 0)
        return true;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
    if (!data || file->read(data.get(), size) != size)
        return true;
    return decodeMemory(surface, data.get(), size, nullptr, 0);
}

bool CJpg::decodeMemory(const std::shared_ptr<ISurface>& surface, const uint8_t* data, uint32_t size,
    const uint8_t* alphaData, uint32_t alphaSize)
{
    if (!surface || !data || size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return true;
    // An alpha picture that does not decode as one grey plane (three components, a damaged
    // stream) is ignored: the frame shows its colour picture rather than nothing.
    CDecodeWatch watch;
    AlphaImage alphaImage;
    const bool alphaDecoded = alphaData && alphaSize >= 2
        && !decodeAlpha(alphaData, alphaSize, alphaBlock, alphaBlockSize, alphaImage, watch);
    if (decodeColour(*surface, data, size, alphaData != nullptr, alphaDecoded ? alphaBlock.get() : nullptr, alphaImage,
            watch))
        return true;
    surface->extendEdges();
    return false;
}

uint32_t CJpg::encode(const std::shared_ptr<ISurface>& surface, uint8_t* block, uint32_t blockSize, int quality)
{
    if (!surface || surface->getBytesPerPixel() != 4 || surface->getWidth() <= 0 || surface->getHeight() <= 0)
        return 0;
    MemoryDestination destination {};
    destination.base.init_destination = startDestination;
    destination.base.empty_output_buffer = growDestination;
    destination.base.term_destination = finishDestination;
    destination.callerBlock = block && blockSize ? block : nullptr;
    destination.callerSize = destination.callerBlock ? blockSize : 0;
    destination.base.next_output_byte = destination.callerBlock;
    destination.base.free_in_buffer = destination.callerSize;
    size_t length = 0;
    const bool failed = compress(*surface, destination, quality, length);
    std::free(destination.ownBlock);
    if (failed || length > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(length);
}

} // namespace quorvel

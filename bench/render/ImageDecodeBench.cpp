// Decoding a 1280 x 720 picture (and the largest picture accepted) through the loaders against the bare library decoding the same
// bytes into the same layout (both allocate their output each time, as a load must), and the cost
// of taking a named surface that the manager already holds.
#include "render/ImageLoaders.h"
#include "render/Jpg.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "render/SurfaceManager.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/JpegWriter.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/PngWriter.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <random>

namespace quorvel {
namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

// Smooth gradients with a little noise, so neither codec sees a trivial picture.
std::vector<uint8_t> scene(int channels)
{
    std::vector<uint8_t> pixels(size_t(WIDTH) * HEIGHT * channels);
    std::mt19937 random(7);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            uint8_t* p = &pixels[(size_t(y) * WIDTH + x) * channels];
            const int noise = int(random() % 9);
            p[0] = uint8_t(x * 255 / WIDTH + noise);
            p[1] = uint8_t(y * 255 / HEIGHT + noise);
            p[2] = uint8_t((x + y) / 8 + noise);
            if (channels == 4)
                p[3] = uint8_t(x < WIDTH / 2 ? 255 : 128 + y % 64);
        }
    return pixels;
}

const std::string& pngBytes()
{
    static const std::string bytes = [] {
        CPngWriter::Image image;
        image.width = WIDTH;
        image.height = HEIGHT;
        image.colorType = 6;
        image.rows = scene(4);
        return CPngWriter::encode(image);
    }();
    return bytes;
}

const std::string& jpegBytes()
{
    static const std::string bytes = CJpegWriter::encode(WIDTH, HEIGHT, 3, scene(3), 90);
    return bytes;
}

// Decodes the file through the loader into a fresh surface per iteration, as the engine does.
template <typename Loader>
void decodeEachIteration(benchmark::State& state, const std::shared_ptr<CFile>& file)
{
    Loader loader;
    for (auto _ : state) {
        auto surface = std::make_shared<CSurface>();
        if (loader.load(surface, file))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface->getRow(0));
    }
}

void BM_PngThroughLoader(benchmark::State& state)
{
    auto file = memoryFile(pngBytes());
    decodeEachIteration<CPng>(state, file);
}
BENCHMARK(BM_PngThroughLoader)->Unit(benchmark::kMillisecond);

// The bench games' 1280 x 720 background (tools/make_bench_games.py): opaque RGB gradients in
// bands of 80 px, rows unfiltered at zlib's level 9, as the start-up benchmark's first picture is.
void BM_PngBenchBackgroundThroughLoader(benchmark::State& state)
{
    CPngWriter::Image image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.colorType = 2;
    image.unfilteredLevel = 9;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const int band = (x / 80 + y / 80) % 2;
            image.rows.insert(image.rows.end(),
                { uint8_t(x * 255 / WIDTH), uint8_t(y * 255 / HEIGHT), uint8_t(120 + 60 * band) });
        }
    auto file = memoryFile(CPngWriter::encode(image));
    decodeEachIteration<CPng>(state, file);
}
BENCHMARK(BM_PngBenchBackgroundThroughLoader)->Unit(benchmark::kMillisecond);

struct MemoryReader {
    const uint8_t* data;
    size_t left;
};

void readMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->left)
        png_error(png, "short");
    std::memcpy(out, reader->data, length);
    reader->data += length;
    reader->left -= length;
}

// libpng alone: RGBA with blue first into one fresh BGRA block.
void BM_PngBareLibpng(benchmark::State& state)
{
    const std::string& bytes = pngBytes();
    std::vector<png_bytep> rows(HEIGHT);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(WIDTH) * HEIGHT * 4]);
        MemoryReader reader { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("decode failed");
            break;
        }
        png_set_read_fn(png, &reader, readMemory);
        png_read_info(png, info);
        png_set_bgr(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        for (int y = 0; y < HEIGHT; ++y)
            rows[y] = pixels.get() + size_t(y) * WIDTH * 4;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond);

// The largest picture the loaders accept (64 M pixels) from a small file: pictures load on the
// window thread, so this is the longest a single picture can hold the window (close, termination).
void BM_PngAtThePixelBound(benchmark::State& state)
{
    CPngWriter::Image image;
    image.width = image.height = 8192;
    image.colorType = 3;
    image.bitDepth = 1;
    image.palette = { 0, 0, 0, 255, 255, 255 };
    image.rows.assign(CPngWriter::rowBytes(image) * 8192, 0x55);
    auto file = memoryFile(CPngWriter::encode(image));
    image.rows = {};
    decodeEachIteration<CPng>(state, file);
}
BENCHMARK(BM_PngAtThePixelBound)->Unit(benchmark::kMillisecond);

void BM_JpegThroughLoader(benchmark::State& state)
{
    auto file = memoryFile(jpegBytes());
    decodeEachIteration<CJpg>(state, file);
}
BENCHMARK(BM_JpegThroughLoader)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone with the loader's settings, into one fresh BGRX block.
void BM_JpegBareLibjpeg(benchmark::State& state)
{
    const std::string& bytes = jpegBytes();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(WIDTH) * HEIGHT * 4]);
        jpeg_decompress_struct codec;
        jpeg_error_mgr error;
        codec.err = jpeg_std_error(&error);
        jpeg_create_decompress(&codec);
        jpeg_mem_src(&codec, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&codec, TRUE);
        codec.out_color_space = JCS_EXT_BGRX;
        codec.dct_method = JDCT_IFAST;
        codec.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&codec);
        while (codec.output_scanline < codec.output_height) {
            JSAMPROW row = pixels.get() + size_t(codec.output_scanline) * WIDTH * 4;
            jpeg_read_scanlines(&codec, &row, 1);
        }
        jpeg_finish_decompress(&codec);
        jpeg_destroy_decompress(&codec);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond);

// Every name gives a small picture at once.
class InstantLoaders : public CImageLoaders {
public:
    InstantLoaders()
        : CImageLoaders(nullptr)
    {
    }
    bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string&) override
    {
        return surface->create(16, 16, ISurface::FORMAT_ARGB32, 0);
    }
};

// A name in use: its count rises and falls again.
void BM_SurfaceManagerActiveHit(benchmark::State& state)
{
    CSurfaceManager manager(std::make_shared<CFakeRenderer>(), std::make_shared<InstantLoaders>(), -1);
    auto held = manager.getSurface("image\\background01.png");
    for (auto _ : state) {
        auto surface = manager.getSurface("image\\background01.png");
        manager.releaseSurface(surface.get());
    }
}
BENCHMARK(BM_SurfaceManagerActiveHit);

// A released name among 1,000 cached ones: back from the cache and released into it again.
void BM_SurfaceManagerCachedHit(benchmark::State& state)
{
    CSurfaceManager manager(std::make_shared<CFakeRenderer>(), std::make_shared<InstantLoaders>(), -1);
    for (int i = 0; i < 1000; ++i) {
        auto surface = manager.getSurface("image\\cached" + std::to_string(i) + ".png");
        manager.releaseSurface(surface.get());
    }
    for (auto _ : state) {
        auto surface = manager.getSurface("image\\cached500.png");
        manager.releaseSurface(surface.get());
    }
}
BENCHMARK(BM_SurfaceManagerCachedHit);

} // namespace
} // namespace quorvel

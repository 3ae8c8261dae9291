/*
 * Tests JPEG decoding and encoding on streams made in memory. Small two-block pictures check the
 * pixel formats and alpha pairing by a few sampled bytes, while a separate decode through the JPEG
 * library gives the exact pixels that a range of codings must match. Other tests feed damaged,
 * mismatched or oversized streams and look at whether the load fails or goes on without alpha. The
 * decode helper returns true on failure, like the loader it wraps, whereas referenceDecode returns
 * true on success.
 */
#include "render/Jpg.h"

#include "render/Surface.h"
#include "tests/support/JpegWriter.h"
#include "tests/support/MemoryFile.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

using Bytes = std::vector<uint8_t>;

// 16 x 8 pixels in two flat 8 x 8 blocks, so the lossy codec gives the colours back closely.
Bytes twoBlocks(int components, std::initializer_list<uint8_t> left, std::initializer_list<uint8_t> right)
{
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            pixels.insert(pixels.end(), x < 8 ? left : right);
    // Catches a colour list whose length does not match components: three components need 16 * 8 *
    // 3 = 384 bytes.
    EXPECT_EQ(pixels.size(), size_t(16 * 8 * components));
    return pixels;
}

const std::string& colourJpeg()
{
    static const std::string bytes = CJpegWriter::encode(16, 8, 3, twoBlocks(3, { 200, 40, 10 }, { 0, 128, 255 }));
    return bytes;
}

const std::string& greyJpeg(uint8_t left = 0, uint8_t right = 200, int width = 16)
{
    // Encodes each combination once. Callers keep pointers to the returned strings in their case
    // tables, which works because a std::map does not move its elements when others are inserted.
    static std::map<std::tuple<uint8_t, uint8_t, int>, std::string> made;
    auto& bytes = made[{ left, right, width }];
    if (bytes.empty()) {
        Bytes pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(x < 8 ? left : right);
        bytes = CJpegWriter::encode(width, 8, 1, pixels);
    }
    return bytes;
}

bool decode(CJpg& jpg, const std::shared_ptr<ISurface>& surface, const std::string& colour, const std::string* alpha)
{
    return jpg.decodeMemory(surface, reinterpret_cast<const uint8_t*>(colour.data()), uint32_t(colour.size()),
        alpha ? reinterpret_cast<const uint8_t*>(alpha->data()) : nullptr, alpha ? uint32_t(alpha->size()) : 0);
}

// Compares as many bytes as the list holds, so a three-value list leaves the fourth byte of a
// pixel unchecked. The default tolerance of 6 allows for JPEG loss.
void expectNear(const uint8_t* pixel, std::initializer_list<int> expected, int tolerance = 6)
{
    int i = 0;
    for (int value : expected) {
        EXPECT_NEAR(pixel[i], value, tolerance) << "byte " << i;
        ++i;
    }
}

TEST(JpgTest, ColourGreyAndAlphaPairsComeOutInTheirFormats)
{
    CJpg jpg;
    auto colour = std::make_shared<CSurface>();
    ASSERT_FALSE(jpg.load(colour, memoryFile(colourJpeg())));
    EXPECT_EQ(colour->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(colour->getWidth(), 16);
    EXPECT_EQ(colour->getHeight(), 8);
    // Four-byte pixels are stored blue, green, red: the left block's 200, 40, 10 reads back as 10,
    // 40, 200. Columns 2 and 12 lie away from the border at column 8, where the codec may blur the
    // two colours.
    expectNear(colour->getRow(3) + 2 * 4, { 10, 40, 200 });
    expectNear(colour->getRow(5) + 12 * 4, { 255, 128, 0 });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(colour->getRow(y)[x * 4 + 3], 0xFF) << "the fourth byte of an opaque picture";

    auto grey = std::make_shared<CSurface>();
    ASSERT_FALSE(decode(jpg, grey, greyJpeg(30, 220), nullptr));
    EXPECT_EQ(grey->getFormat(), ISurface::FORMAT_GRAY8);
    expectNear(grey->getRow(0) + 1, { 30 });
    expectNear(grey->getRow(7) + 15, { 220 });

    // Twice with one loader: the second pair reuses the alpha block of the first.
    for (uint8_t right : { uint8_t(200), uint8_t(90) }) {
        // The right-hand alpha goes from 200 to 90, far beyond the tolerance, so alpha left over
        // from the first pair would be noticed. In the left block alpha is 0 yet the colour is
        // still 10, 40, 200: colour is not multiplied by alpha.
        auto withAlpha = std::make_shared<CSurface>();
        ASSERT_FALSE(decode(jpg, withAlpha, colourJpeg(), &greyJpeg(0, right)));
        EXPECT_EQ(withAlpha->getFormat(), ISurface::FORMAT_ARGB32);
        expectNear(withAlpha->getRow(2) + 4 * 4, { 10, 40, 200, 0 });
        expectNear(withAlpha->getRow(6) + 9 * 4, { 255, 128, 0, right });
    }
}

TEST(JpgTest, BadInputAndMismatchedPairsFail)
{
    const std::string colour = colourJpeg();
    std::string damaged = colour;
    // Keeps the first half and the final two bytes, the end-of-image marker, so the header parses
    // and the failure comes from the picture data.
    for (size_t i = damaged.size() / 2; i < damaged.size() - 2; ++i)
        damaged[i] = char(0xFF); // markers where entropy data should be
    const std::string notJpeg = "\xFF\xD8not a JPEG stream";
    const struct {
        const char* why;
        std::string colour;
        const std::string* alpha;
        // False means the failure must come before the surface is created, checked by its width
        // staying 0. For true, the surface's state is left open.
        bool surfaceTouched;
    } cases[] = {
        { "not a start-of-image marker", "\xFF\xD9" + colour.substr(2), nullptr, false },
        { "a single byte", colour.substr(0, 1), nullptr, false },
        { "cut after the header", colour.substr(0, colour.size() / 2), nullptr, true },
        { "cut inside the header", colour.substr(0, 40), nullptr, false },
        { "damaged entropy data", damaged, nullptr, true },
        { "grey picture with alpha", greyJpeg(), &greyJpeg(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CJpg jpg;
        auto surface = std::make_shared<CSurface>();
        const bool failed = decode(jpg, surface, c.colour, c.alpha);
        EXPECT_TRUE(failed);
        if (!c.surfaceTouched) {
            EXPECT_EQ(surface->getWidth(), 0);
        }
    }
}

// An alpha picture that cannot serve its colour picture is ignored: the frame shows its colour
// picture opaque instead of turning transparent or keeping the previous frame.
TEST(JpgTest, AnUnusableAlphaPictureLeavesTheColourPictureOpaque)
{
    const std::string notJpeg = "\xFF\xD8not a JPEG stream";
    // Has the colour picture's 16 x 8 size and one component, so only the number of scans rules it
    // out as alpha.
    const std::string endlessScans = CJpegWriter::endOfBandScans(16, 8, 1, 2800, true);
    const std::string shortAlpha = CJpegWriter::encode(16, 4, 1, Bytes(16 * 4, 100));
    const struct {
        const char* why;
        const std::string* alpha;
    } cases[] = {
        { "alpha of another width", &greyJpeg(0, 200, 24) },
        { "alpha of another height", &shortAlpha },
        { "colour picture as alpha", &colourJpeg() },
        { "alpha that is not a JPEG", &notJpeg },
        { "alpha of 2,800 scans", &endlessScans },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CJpg jpg;
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(decode(jpg, surface, colourJpeg(), c.alpha));
        // The format is still the one for pairs, with alpha 255 filled in. Column 4 is telling:
        // the alpha of a fitting greyJpeg() would have made it 0.
        EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
        ASSERT_EQ(surface->getWidth(), 16);
        expectNear(surface->getRow(2) + 4 * 4, { 10, 40, 200, 255 }, 6);
        expectNear(surface->getRow(6) + 9 * 4, { 255, 128, 0, 255 }, 6);
    }
}

// The library alone, set up as the loader sets it up (fast integer transform, plain upsampling,
// four-byte BGRX or grey output): what a picture decoded to before the loader bounded its work.
struct ReferenceError {
    // Has to stay the first member: error_exit gets only the library's pointer to base and casts
    // it back to ReferenceError to reach jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

bool referenceDecode(const std::string& bytes, Bytes& pixels, int& width, int& height, int& bytesPerPixel)
{
    jpeg_decompress_struct codec;
    ReferenceError error;
    codec.err = jpeg_std_error(&error.base);
    // The library's default handler ends the process, and a replacement must not return to its
    // caller. The jump skips destructors, so nothing that needs one is declared between setjmp and
    // the end of decoding; pixels belongs to the caller.
    error.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ReferenceError*>(c->err)->jump, 1); };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&codec);
        return false;
    }
    jpeg_create_decompress(&codec);
    // The source reads straight from bytes without a copy, so the string must live until decoding
    // ends.
    jpeg_mem_src(&codec, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&codec, TRUE);
    // These settings go between the header and the start: jpeg_read_header puts defaults in their
    // place, and jpeg_start_decompress sets up the output from them.
    codec.dct_method = JDCT_IFAST;
    codec.do_fancy_upsampling = FALSE;
    codec.out_color_space = codec.num_components == 3 ? JCS_EXT_BGRX : JCS_GRAYSCALE;
    jpeg_start_decompress(&codec);
    width = int(codec.output_width);
    height = int(codec.output_height);
    bytesPerPixel = codec.output_components;
    pixels.assign(size_t(width) * height * bytesPerPixel, 0);
    while (codec.output_scanline < codec.output_height) {
        JSAMPROW row = pixels.data() + size_t(codec.output_scanline) * width * bytesPerPixel;
        jpeg_read_scanlines(&codec, &row, 1);
    }
    jpeg_finish_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    return true;
}

// Gradients with a little noise, so every coding has detail to keep.
Bytes texture(int width, int height, int components)
{
    Bytes pixels;
    // The noise term is 0 to 90 and the sum wraps at 256. At x = 1, y = 0, c = 0 the value is 3 +
    // 0 + (7 % 11) * 9 = 66.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels.push_back(uint8_t(x * 3 + y * (c + 1) * 5 + ((x * 7 + y * 13 + c) % 11) * 9));
    return pixels;
}

TEST(JpgTest, RealCodingsLoadAsTheLibraryDecodesThem)
{
    using Coding = CJpegWriter::Coding;
    auto coding = [](auto change) {
        Coding c;
        change(c);
        return c;
    };
    // 75 x 41 is a multiple of 8 in neither direction (9 * 8 + 3 and 5 * 8 + 1), so those cases
    // have partly filled blocks at the right and bottom edges.
    const struct {
        const char* why;
        int width;
        int height;
        int components;
        Coding coding;
        bool flat = false;
    } cases[] = {
        { "baseline 4:2:0", 75, 41, 3, Coding {} },
        { "baseline 4:4:4", 75, 41, 3, coding([](Coding& c) { c.lumaHorizontal = c.lumaVertical = 1; }) },
        { "baseline 4:2:2", 75, 41, 3, coding([](Coding& c) { c.lumaVertical = 1; }) },
        { "baseline 4:4:0", 75, 41, 3, coding([](Coding& c) { c.lumaHorizontal = 1; }) },
        { "baseline 4:1:1", 75, 41, 3, coding([](Coding& c) { c.lumaHorizontal = 4, c.lumaVertical = 1; }) },
        { "baseline grey", 75, 41, 1, Coding {} },
        { "progressive 4:2:0", 75, 41, 3, coding([](Coding& c) { c.progressive = true; }) },
        { "progressive 4:4:4", 75, 41, 3,
            coding([](Coding& c) { c.progressive = true, c.lumaHorizontal = c.lumaVertical = 1; }) },
        { "progressive grey", 75, 41, 1, coding([](Coding& c) { c.progressive = true; }) },
        { "arithmetic", 75, 41, 3, coding([](Coding& c) { c.arithmetic = true; }) },
        { "arithmetic progressive", 75, 41, 3, coding([](Coding& c) { c.arithmetic = c.progressive = true; }) },
        { "restart markers", 75, 41, 3, coding([](Coding& c) { c.restartRows = 1; }) },
        { "restart markers, progressive", 75, 41, 3, coding([](Coding& c) { c.restartRows = 2, c.progressive = true; }) },
        // The most a Huffman-coded picture shrinks: flat, low quality, tables fitted to the picture.
        { "flat progressive grey", 2048, 2048, 1, coding([](Coding& c) { c.progressive = true, c.quality = 5; }), true },
        { "flat progressive colour", 2048, 1024, 3, coding([](Coding& c) { c.progressive = true, c.quality = 5; }), true },
        { "flat arithmetic colour", 2048, 1024, 3, coding([](Coding& c) { c.arithmetic = true, c.quality = 5; }), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes pixels = c.flat ? Bytes(size_t(c.width) * c.height * c.components, 90)
                                    : texture(c.width, c.height, c.components);
        const std::string bytes = CJpegWriter::encode(c.width, c.height, c.components, pixels, c.coding);
        Bytes expected;
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        ASSERT_TRUE(referenceDecode(bytes, expected, width, height, bytesPerPixel));

        CJpg jpg;
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(jpg.load(surface, memoryFile(bytes))) << bytes.size() << " bytes";
        ASSERT_EQ(surface->getWidth(), width);
        ASSERT_EQ(surface->getHeight(), height);
        ASSERT_EQ(surface->getBytesPerPixel(), bytesPerPixel);
        const size_t rowBytes = size_t(width) * bytesPerPixel;
        // Compares row by row, because expected is tightly packed and nothing here relies on how
        // the surface spaces its rows. The match is exact, including the fourth byte of colour
        // pixels: loss happens once, in the encoder, and both decodes start from the same stream.
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(std::memcmp(surface->getRow(y), expected.data() + y * rowBytes, rowBytes), 0) << "row " << y;
    }
}

// Streams of end-of-band runs claim huge pictures in a few hundred bytes, and streams of thousands of
// scans make the decoder walk the picture again and again; each is refused before that work starts.
TEST(JpgTest, ForgedSizesAndEndlessScansAreRefused)
{
    // An empty alpha means that none is passed. The 512 MB of the last case: 16384 / 8 = 2048
    // blocks each way, so 2048 * 2048 blocks of 64 coefficients at 2 bytes each.
    const struct {
        const char* why;
        std::string colour;
        std::string alpha;
    } cases[] = {
        { "one component, 32768 wide, no DC", CJpegWriter::endOfBandScans(32768, 8192, 1, 4, false), "" },
        // Its coefficients would fit the decoder's working memory: only its size gives it away.
        { "one component, 16384 x 8192, no DC", CJpegWriter::endOfBandScans(16384, 8192, 1, 4, false), "" },
        { "three components, 16384 wide, no DC", CJpegWriter::endOfBandScans(16384, 16384, 3, 2, false), "" },
        { "an alpha picture 16384 wide", CJpegWriter::endOfBandScans(16384, 16384, 3, 1, true),
            CJpegWriter::endOfBandScans(16384, 16384, 1, 2, false) },
        { "2,800 scans", CJpegWriter::endOfBandScans(512, 512, 1, 2800, true), "" },
        { "200 scans of each of three components", CJpegWriter::endOfBandScans(128, 128, 3, 200, true), "" },
        // Coded honestly (a bit for every block) but its coefficients alone would take 512 MB.
        { "progressive grey 16384 x 16384", CJpegWriter::endOfBandScans(16384, 16384, 1, 1, true), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CJpg jpg;
        auto surface = std::make_shared<CSurface>();
        EXPECT_TRUE(decode(jpg, surface, c.colour, c.alpha.empty() ? nullptr : &c.alpha)) << c.colour.size() << " bytes";
    }

    // The same forged streams within the bounds are pictures the loader reads, so the refusals above
    // come from the bounds and not from a broken stream.
    CJpg jpg;
    // Same size and component count as the refused 2,800-scan stream, so 20 scans against 2,800 is
    // the whole difference. It also matches the colour picture's size, as a pair requires.
    const std::string alpha = CJpegWriter::endOfBandScans(512, 512, 1, 20, true);
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(decode(jpg, surface, CJpegWriter::endOfBandScans(512, 512, 3, 20, true), &alpha));
    EXPECT_EQ(surface->getWidth(), 512);
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
}

TEST(JpgTest, EncodingClampsQualityAndReportsLengthsBeyondTheBlock)
{
    auto source = std::make_shared<CSurface>();
    source->create(32, 16, ISurface::FORMAT_RGB32, 0);
    // Red is x * 8 (at most 248) and green is y * 16 (at most 240), so neither spills into the
    // next channel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<uint32_t*>(source->getRow(y))[x] = 0xFF000000u | (x * 8) << 16 | (y * 16) << 8 | 0x40;
    CJpg jpg;
    auto encoded = [&](int quality) {
        Bytes block(1 << 16);
        const uint32_t length = jpg.encode(source, block.data(), uint32_t(block.size()), quality);
        block.resize(length);
        return block;
    };
    const Bytes normal = encoded(90);
    ASSERT_GT(normal.size(), 100u);
    EXPECT_EQ(encoded(0), encoded(1)) << "quality is clamped to 1";
    EXPECT_EQ(encoded(100), encoded(250)) << "quality is clamped to 100";
    // Shows that quality changes the stream at all; otherwise the two checks above would hold
    // without any clamping.
    EXPECT_NE(encoded(1), encoded(100));

    uint8_t tiny[16];
    // The result is the full length even when it exceeds the 16 bytes given, so a caller has to
    // compare it with the block size before using the block.
    EXPECT_EQ(jpg.encode(source, tiny, sizeof tiny, 90), normal.size()) << "the length of a stream that outgrew the block";
    EXPECT_EQ(jpg.encode(source, nullptr, 0, 90), normal.size()) << "a stream in a block of the encoder's own";

    auto decoded = std::make_shared<CSurface>();
    ASSERT_FALSE(jpg.decodeMemory(decoded, normal.data(), uint32_t(normal.size()), nullptr, 0));
    EXPECT_EQ(decoded->getFormat(), ISurface::FORMAT_RGB32);
    // Column 20 of row 8 was written with red 20 * 8 = 160, green 8 * 16 = 128 and blue 0x40, read
    // here in blue, green, red order.
    expectNear(decoded->getRow(8) + 20 * 4, { 0x40, 128, 160, 255 }, 12); // a gradient loses more

    auto grey = std::make_shared<CSurface>();
    grey->create(4, 4, ISurface::FORMAT_GRAY8, 0);
    EXPECT_EQ(jpg.encode(grey, nullptr, 0, 90), 0u) << "a grey surface has no four-byte pixels to read";
}

} // namespace
} // namespace quorvel

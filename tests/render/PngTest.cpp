/*
 * Runs the PNG decoder, encoder and text reader against pictures held in memory. Encoded bytes
 * come from CPngWriter, from hand-built chunks or from CPng's own save, go through memoryFile into
 * load or readTextChunks, and the resulting surface bytes or text pairs are compared with expected
 * values. The CPng calls report failure with a true result, so ASSERT_FALSE means success
 * throughout. Damaged, truncated and oversized inputs must give an error result, the oversized
 * ones without large allocations. The encoder tests own the output buffers and must free whatever
 * array the buffer holds after the call.
 */
#include "render/Png.h"

#include "render/Surface.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace quorvel {
namespace {

using Bytes = std::vector<uint8_t>;

// The picture's bytes row after row, without the surface's storage beyond them.
Bytes pixelsOf(ISurface& surface)
{
    Bytes out;
    const size_t rowBytes = static_cast<size_t>(surface.getWidth()) * surface.getBytesPerPixel();
    for (int y = 0; y < surface.getHeight(); ++y)
        out.insert(out.end(), surface.getRow(y), surface.getRow(y) + rowBytes);
    return out;
}

// rows holds the samples in PNG order, packed as the bit depth demands and without filter bytes.
// Palette, transparency, texts and interlacing keep their defaults for the caller to set.
CPngWriter::Image image(int width, int height, int colorType, int depth, Bytes rows)
{
    CPngWriter::Image result;
    result.width = width;
    result.height = height;
    result.colorType = colorType;
    result.bitDepth = depth;
    result.rows = std::move(rows);
    return result;
}

// pixels lists the surface's bytes in memory order: blue, green, red and the fourth byte for the
// four-byte formats, one byte a pixel for grey.
struct DecodeCase {
    const char* why;
    CPngWriter::Image png;
    int format;
    Bytes pixels;
};

TEST(PngTest, EveryColourTypeDecodesIntoItsFormatWithBlueFirst)
{
    // The indices are 1 then 0, so the second palette entry has to come out first: 40, 50, 60 is
    // stored as 60, 50, 40.
    CPngWriter::Image palette = image(2, 1, 3, 8, { 1, 0 });
    palette.palette = { 10, 20, 30, 40, 50, 60 };
    CPngWriter::Image paletteAlpha = palette;
    // One alpha entry covers index 0 only; index 1 lies past the list and must become 255.
    paletteAlpha.transparency = { 128 };
    // 0x18 is 00 01 10 00 in binary: three two-bit indices from the top bits down, then two bits
    // of padding that must not become a fourth pixel.
    CPngWriter::Image packedPalette = image(3, 1, 3, 2, { 0x18 }); // indices 0, 1, 2
    packedPalette.palette = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };

    // Grey samples below 8 bits are stretched to the full range: 0xA0 starts with the bits 1, 0,
    // 1, giving 255, 0, 255, and the four-bit samples 15 and 1 are multiplied by 17, giving 255
    // and 17. Samples of 16 bits are cut to their high byte, not rounded: 0x00FF becomes 0x00.
    const DecodeCase cases[] = {
        { "1-bit grey is scaled to 0 and 255", image(3, 1, 0, 1, { 0xA0 }), ISurface::FORMAT_GRAY8, { 255, 0, 255 } },
        { "4-bit grey is scaled to 8 bits", image(2, 1, 0, 4, { 0xF1 }), ISurface::FORMAT_GRAY8, { 255, 17 } },
        { "16-bit grey keeps the high byte", image(1, 1, 0, 16, { 0xAB, 0xCD }), ISurface::FORMAT_GRAY8, { 0xAB } },
        { "16-bit RGB keeps the high byte of each sample and fills 0xFF",
            image(1, 1, 2, 16, { 0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF }), ISurface::FORMAT_RGB32, { 0x00, 0xAB, 0x12, 0xFF } },
        { "8-bit RGB", image(2, 1, 2, 8, { 1, 2, 3, 4, 5, 6 }), ISurface::FORMAT_RGB32, { 3, 2, 1, 255, 6, 5, 4, 255 } },
        { "palette without tRNS is opaque RGB", palette, ISurface::FORMAT_RGB32, { 60, 50, 40, 255, 30, 20, 10, 255 } },
        { "palette with tRNS takes alpha from it, 255 past its entries", paletteAlpha, ISurface::FORMAT_ARGB32,
            { 60, 50, 40, 255, 30, 20, 10, 128 } },
        { "2-bit palette indices are unpacked", packedPalette, ISurface::FORMAT_RGB32,
            { 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255 } },
        { "grey with alpha becomes ARGB", image(1, 1, 4, 8, { 100, 7 }), ISurface::FORMAT_ARGB32, { 100, 100, 100, 7 } },
        { "16-bit grey with alpha", image(1, 1, 4, 16, { 100, 1, 7, 2 }), ISurface::FORMAT_ARGB32, { 100, 100, 100, 7 } },
        { "RGBA", image(1, 1, 6, 8, { 1, 2, 3, 4 }), ISurface::FORMAT_ARGB32, { 3, 2, 1, 4 } },
        { "16-bit RGBA", image(1, 1, 6, 16, { 1, 0, 2, 0, 3, 0, 4, 0 }), ISurface::FORMAT_ARGB32, { 3, 2, 1, 4 } },
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.why);
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(CPng().load(surface, memoryFile(CPngWriter::encode(c.png))));
        EXPECT_EQ(surface->getFormat(), c.format);
        EXPECT_EQ(surface->getWidth(), c.png.width);
        EXPECT_EQ(pixelsOf(*surface), c.pixels);
    }
}

// 8-bit RGB is widened to blue, green, red, 0xFF by the decoder itself, several pixels at a time:
// every width up to a few steps of that, so a step that reads or writes past a row or drops its
// last pixels shows.
TEST(PngTest, RgbRowsOfEveryWidthWidenToOpaqueBlueFirst)
{
    for (int width = 1; width <= 40; ++width) {
        SCOPED_TRACE(width);
        CPngWriter::Image rgb = image(width, 3, 2, 8, {});
        Bytes expected;
        for (int y = 0; y < rgb.height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The casts wrap on purpose: at x 39 and y 2, red is 275 and is stored as 19. The
                // three channels follow different formulas, so a swapped channel or a shifted
                // pixel changes the comparison.
                const uint8_t r = uint8_t(x * 7 + y), g = uint8_t(255 - x), b = uint8_t(x * y * 13);
                rgb.rows.insert(rgb.rows.end(), { r, g, b });
                expected.insert(expected.end(), { b, g, r, 255 });
            }
        }
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(CPng().load(surface, memoryFile(CPngWriter::encode(rgb))));
        ASSERT_EQ(surface->getFormat(), ISurface::FORMAT_RGB32);
        EXPECT_EQ(pixelsOf(*surface), expected);
    }
}

TEST(PngTest, InterlacedPictureMatchesItsPlainTwin)
{
    // Interlacing works on blocks of 8 x 8 pixels. At 9 x 7 the ninth column starts a second block
    // and the last row of the block is missing, so the passes have uneven sizes.
    CPngWriter::Image plain = image(9, 7, 6, 8, {});
    Bytes expected;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            const uint8_t r = uint8_t(x * 20), g = uint8_t(y * 30), b = uint8_t(x * y), a = uint8_t(200 + x);
            plain.rows.insert(plain.rows.end(), { r, g, b, a });
            expected.insert(expected.end(), { b, g, r, a });
        }
    }
    // Only the flag differs; both pictures carry the same rows, so the same expected bytes apply.
    CPngWriter::Image interlaced = plain;
    interlaced.interlaced = true;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(CPng().load(surface, memoryFile(CPngWriter::encode(interlaced))));
    EXPECT_EQ(pixelsOf(*surface), expected);
}

// A signature and IHDR chunk with a correct CRC, as libpng would accept them.
std::string headerOnly(uint32_t width, uint32_t height, uint8_t colorType, const std::string& tail = std::string(64, '\0'))
{
    // The CRC of a chunk covers its type and data but not its length, so these are collected first
    // and the length is put in front afterwards.
    std::string chunk = "IHDR";
    for (uint32_t v : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += char(v >> shift);
    // Bit depth 8, the colour type, then zeros for compression, filter and no interlacing. The
    // braces build the string byte by byte; a plain literal would end at its first zero.
    chunk += std::string { 8, char(colorType), 0, 0, 0 };
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    std::string out = "\x89PNG\r\n\x1a\n";
    out += std::string { 0, 0, 0, 13 } + chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(crc >> shift);
    return out + tail;
}

// The file rebuilt with its image data (the zlib stream of all IDAT chunks) changed by damage, in
// one IDAT chunk, or two when tail is set (its last tail bytes in a chunk of their own), every chunk
// CRC made anew: only zlib's own checks can find what was changed.
std::string withImageData(const std::string& png, const std::function<void(std::string&)>& damage, size_t tail = 0)
{
    // Builds one chunk: the length, which counts the data alone, then type, data and a CRC over
    // both, with the numbers written high byte first.
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char(data.size() >> shift);
        const std::string body = type + data;
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        out += body;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char(crc >> shift);
        return out;
    };
    // before starts with the 8 signature bytes and takes the chunks ahead of the image data; after
    // takes those behind it.
    std::string before = png.substr(0, 8), after, stream;
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. The condition
    // keeps the reads of length and type within the string.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16)
            | (uint32_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
        const std::string type = png.substr(at + 4, 4);
        // The first IDAT makes stream non-empty, and that is what sends the chunks following it to
        // after. IDAT chunks lose their own framing here, so damage sees one continuous stream.
        if (type == "IDAT")
            stream += png.substr(at + 8, length);
        else
            (stream.empty() ? before : after) += png.substr(at, 12 + length);
        at += 12 + length;
    }
    damage(stream);
    // damage may have shortened the stream, so the limit is applied after it; otherwise size() -
    // tail could wrap around to a huge value.
    tail = std::min(tail, stream.size());
    std::string idats = chunk("IDAT", stream.substr(0, stream.size() - tail));
    if (tail)
        idats += chunk("IDAT", stream.substr(stream.size() - tail));
    return before + idats + after;
}

TEST(PngTest, DamagedOrOversizedFilesFailWithoutTouchingTheProcess)
{
    // 4 x 4 RGBA pixels need 64 bytes.
    const std::string good = CPngWriter::encode(image(4, 4, 6, 8, Bytes(64, 0x5A)));
    // zlib's Adler-32 of the picture is the stream's last four bytes.
    const auto wrongAdler = [](std::string& stream) { stream.back() ^= 0x01; };
    Bytes gradient;
    // A row is 64 * 3 = 192 bytes, so i / 192 is the row number, and the data varies both along
    // and between rows.
    for (int i = 0; i < 64 * 48 * 3; ++i)
        gradient.push_back(uint8_t(i * 7 + i / 192));
    const std::string rgb = CPngWriter::encode(image(64, 48, 2, 8, gradient));
    // A control for the cases below: the rebuilt file loads with one IDAT and with two, so a later
    // failure comes from the altered checksum and not from the rebuilding.
    for (size_t tail : { size_t(0), size_t(4) })
        ASSERT_FALSE(CPng().load(std::make_shared<CSurface>(), memoryFile(withImageData(rgb, [](std::string&) { }, tail))))
            << "the file rebuilt without damage loads";
    std::string badCrc = good;
    // The end chunk takes the last 12 bytes and the IDAT's CRC the 4 before it, so with IDAT
    // directly ahead this changes the zlib stream's last four bytes. Unlike withImageData, it
    // leaves the chunk CRC unrepaired.
    badCrc[good.size() - 20] ^= 0x40; // inside the image data
    std::string notPng = good;
    notPng[1] = 'Q';
    std::string noIhdr = good;
    // Offset 12 is the first chunk's type, after 8 signature bytes and 4 of length. memcpy writes
    // the four letters without a terminating zero.
    std::memcpy(&noIhdr[12], "IHDX", 4);
    // A cut at 20 leaves the signature, the chunk's length and type, and the width, but no height.
    // 40000 x 40000 pixels of four bytes are 6,400,000,000 bytes, more than 32 bits can count. The
    // last case's length 0x5900000C is 1,493,172,236, far beyond the bytes that follow.
    const std::pair<const char*, std::string> cases[] = {
        { "empty file", "" },
        { "signature only", good.substr(0, 8) },
        { "cut inside the header", good.substr(0, 20) },
        { "cut inside the image data", good.substr(0, good.size() / 2) },
        { "cut before the end chunk", good.substr(0, good.size() - 12) },
        { "damaged image data", badCrc },
        { "a wrong Adler-32 of the image data, every chunk CRC right", withImageData(good, wrongAdler) },
        { "a wrong Adler-32 of 8-bit RGB rows (widened by the decoder)", withImageData(rgb, wrongAdler) },
        { "a wrong Adler-32 alone in the last IDAT chunk", withImageData(rgb, wrongAdler, 4) },
        { "not a PNG signature", notPng },
        { "first chunk is not IHDR", noIhdr },
        { "40000 x 40000 RGBA is above the surface cap", headerOnly(40000, 40000, 6) },
        { "a width beyond the decoder's limit", headerOnly(3000000, 1, 0) },
        { "a text chunk claiming 1.4 GB in a tiny file (not allocated)",
            headerOnly(4, 3, 6, std::string { 0x59, 0, 0, 0x0C } + "tEXtcomment" + std::string(20, 'x')) },
    };
    for (const auto& [why, bytes] : cases) {
        SCOPED_TRACE(why);
        // Any error result will do; what a failed load leaves in the surface is not checked here.
        EXPECT_TRUE(CPng().load(std::make_shared<CSurface>(), memoryFile(bytes)));
    }
}

// A picture of one-bit samples packs 16000 x 16000 pixels into a few dozen kilobytes, which would
// unpack into a gigabyte of surface and seconds of decoding: pictures are bounded by their pixel
// count, refused before the surface is made.
TEST(PngTest, PicturesAboveTheirPixelBoundAreRefusedBeforeDecoding)
{
    const auto oneBit = [](int width, int height, int colorType) {
        CPngWriter::Image picture = image(width, height, colorType, 1, {});
        // Eight pixels share a byte, so a row of 16000 takes 2000 bytes. 0x55 is 01010101 in
        // binary: pixels alternate between 0 and 1, and the last one in each byte is 1.
        picture.rows.assign(CPngWriter::rowBytes(picture) * size_t(height), 0x55);
        if (colorType == 3)
            picture.palette = { 0, 0, 0, 255, 255, 255 };
        return CPngWriter::encode(picture);
    };
    // 256,000,000 pixels, which as four-byte palette output would need 1,024,000,000 bytes.
    const std::string huge = oneBit(16000, 16000, 3);
    // One column more than 8192 x 8192, so 8192 pixels above the bound.
    const std::string justAbove = oneBit(8193, 8192, 0);
    EXPECT_LT(huge.size(), 1u << 20) << "a small file";
    // Read after both files are encoded, because building their unpacked rows takes tens of
    // megabytes that would otherwise count against the loads.
    const long peakBefore = test::peakResidentMegabytes();
    for (const std::string* bytes : { &huge, &justAbove }) {
        auto surface = std::make_shared<CSurface>();
        EXPECT_TRUE(CPng().load(surface, memoryFile(*bytes))) << bytes->size();
        // A width of 0 shows that the surface was not created before the refusal.
        EXPECT_EQ(surface->getWidth(), 0);
    }
    // The peak does not fall when memory is released, so even a large buffer allocated and freed
    // within load would show.
    EXPECT_LT(test::peakResidentMegabytes() - peakBefore, 100) << "nothing of the picture's size was allocated";

    // 64 M pixels exactly is a picture.
    auto surface = std::make_shared<CSurface>();
    // 8192 * 8192 = 67,108,864 pixels, so the bound itself is still accepted.
    ASSERT_FALSE(CPng().load(surface, memoryFile(oneBit(8192, 8192, 0))));
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_GRAY8);
    // The last pixel is the lowest bit of a 0x55 byte, a 1, which one-bit grey scales to 255. It
    // also shows that decoding reached the end.
    EXPECT_EQ(surface->getRow(8191)[8191], 255);
}

TEST(PngTest, TextChunksLaterKeyWinsAndBrokenWalksFail)
{
    CPngWriter::Image withTexts = image(1, 1, 0, 8, { 9 });
    withTexts.texts = { { "Title", "first" }, { "Author", "someone" }, { "Title", "second" } };
    std::map<std::string, std::string> texts;
    ASSERT_FALSE(CPng().readTextChunks(memoryFile(CPngWriter::encode(withTexts)), texts));
    EXPECT_EQ(texts, (std::map<std::string, std::string> { { "Author", "someone" }, { "Title", "second" } }));

    // A tEXt chunk, then a chunk whose length runs far past the file's end.
    std::string forged = "\x89PNG\r\n\x1a\n";
    // The three data bytes are the key, a zero separator and the value. "CRC!" is no real
    // checksum, yet the pair is expected in the result, so the text walk must not depend on chunk
    // CRCs.
    forged += std::string { 0, 0, 0, 3 } + "tEXt" + std::string { 'k', 0, 'v' } + "CRC!";
    // The length is 0x7FFFFFF0. This chunk starts at byte 23, so its end, 23 + 12 + 2,147,483,632,
    // exceeds the largest 32-bit int, and a walk that added in int would wrap instead of seeing
    // the end of the file.
    forged += std::string { 0x7F, char(0xFF), char(0xFF), char(0xF0) } + "zzzz" + std::string(16, 'x');
    texts.clear();
    EXPECT_TRUE(CPng().readTextChunks(memoryFile(forged), texts));
    EXPECT_EQ(texts, (std::map<std::string, std::string> { { "k", "v" } })) << "pairs read before the failure stay";

    const std::string noEnd = CPngWriter::encode(withTexts);
    // Cutting 12 bytes removes the end chunk: the walk must fail although it has passed all the
    // texts. The second input has no PNG signature.
    for (const std::string& bytes : { noEnd.substr(0, noEnd.size() - 12), std::string("GIF89a........") }) {
        texts.clear();
        EXPECT_TRUE(CPng().readTextChunks(memoryFile(bytes), texts));
    }
}

// Fills every byte, including the fourth one of RGB32, so the round trip can show that this byte
// is not kept.
std::shared_ptr<CSurface> patterned(int width, int height, int format)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(width, height, format, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * surface->getBytesPerPixel(); ++x)
            surface->getRow(y)[x] = uint8_t(x * 7 + y * 13);
    return surface;
}

TEST(PngTest, SavedPicturesReadBackWithTheirTypeAndText)
{
    const struct {
        int format;
        int colorType;
    } cases[] = { { ISurface::FORMAT_RGB32, 2 }, { ISurface::FORMAT_ARGB32, 6 }, { ISurface::FORMAT_GRAY8, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto source = patterned(5, 3, c.format);
        CPng::OutputBuffer buffer;
        buffer.data = new uint8_t[102400];
        buffer.capacity = 102400;
        ASSERT_FALSE(CPng().saveWithText(source, buffer, -1, { { "comment", "hello" } }));
        // The bytes are copied into a string so that the buffer can be freed before the decoding
        // checks, any of which may end the test.
        const std::string stream(reinterpret_cast<char*>(buffer.data), buffer.size);
        delete[] buffer.data;
        // Offset 24 is the bit depth and 25 the colour type: 8 bytes of signature, 4 of length, 4
        // of type, then 4 each for width and height.
        EXPECT_EQ(stream[25], c.colorType);
        EXPECT_EQ(stream[24], 8) << "bit depth";

        auto decoded = std::make_shared<CSurface>();
        ASSERT_FALSE(CPng().load(decoded, memoryFile(stream)));
        Bytes expected = pixelsOf(*source);
        if (c.format == ISurface::FORMAT_RGB32)
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 255; // the fourth byte is not stored; loaders fill it
        EXPECT_EQ(pixelsOf(*decoded), expected);
        std::map<std::string, std::string> texts;
        ASSERT_FALSE(CPng().readTextChunks(memoryFile(stream), texts));
        // operator[] yields an empty string for a missing key, so a lost text fails the
        // comparison.
        EXPECT_EQ(texts["comment"], "hello");
    }
}

TEST(PngTest, OutputBufferCountsOrGrowsFromAnyCapacity)
{
    auto source = patterned(64, 64, ISurface::FORMAT_ARGB32);
    // Left without an array, the buffer makes save count the bytes it would write; data must stay
    // null and size holds the total.
    CPng::OutputBuffer counting;
    ASSERT_FALSE(CPng().save(source, counting, -1));
    EXPECT_EQ(counting.data, nullptr);
    // The stream must be well above the small capacities tried below, or those rounds would not
    // force the buffer to grow.
    ASSERT_GT(counting.size, 1000u);

    CPng::OutputBuffer reference;
    reference.data = new uint8_t[1 << 20];
    reference.capacity = 1 << 20;
    ASSERT_FALSE(CPng().save(source, reference, -1));
    EXPECT_EQ(reference.size, counting.size);

    // Capacity 0 with a non-null array must grow rather than count, and growth by doubling alone
    // would stay at 0 forever.
    for (uint32_t capacity : { 0u, 1u, 16u }) {
        SCOPED_TRACE(capacity);
        CPng::OutputBuffer buffer;
        buffer.data = new uint8_t[capacity + 1];
        buffer.capacity = capacity;
        buffer.size = 77; // reset by the encoder
        ASSERT_FALSE(CPng().save(source, buffer, -1));
        EXPECT_GE(buffer.capacity, buffer.size);
        // Compares contents as well as size, so bytes lost or moved while the array was being
        // replaced show up.
        EXPECT_EQ(Bytes(buffer.data, buffer.data + buffer.size), Bytes(reference.data, reference.data + reference.size));
        // Growing replaces data, so the array to free is the one the buffer holds now, not the one
        // allocated above; it has to come from new[] to match this delete[].
        delete[] buffer.data;
    }
    delete[] reference.data;
}

} // namespace
} // namespace quorvel

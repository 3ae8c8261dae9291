/*
 * Builds small PSD files in memory with CPsdWriter, reads them back through memoryFile and
 * CPsdLoader, and compares pixels and layer properties with values worked out by hand. Both load
 * and loadLayers return true on failure, so ASSERT_FALSE marks a read that must succeed and
 * EXPECT_TRUE one that must be refused. Many documents start from merged, a valid 3 x 2 picture,
 * and change what the test is about. Damage that a Document can't express is done to the finished
 * bytes.
 */
#include "render/PsdLoader.h"

#include "render/ILayer.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/PsdWriter.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Bytes = std::vector<uint8_t>;
using Layers = std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>;

// Joins the rows by width times four rather than by pitch, so row padding never reaches the
// comparison. The surface must have four bytes a pixel.
Bytes pixelsOf(ISurface& surface)
{
    Bytes out;
    for (int y = 0; y < surface.getHeight(); ++y)
        out.insert(out.end(), surface.getRow(y), surface.getRow(y) + surface.getWidth() * 4);
    return out;
}

// A 3 x 2 canvas whose planes hold distinct values per channel and pixel.
CPsdWriter::Document merged(int channels, uint16_t compression)
{
    CPsdWriter::Document document;
    document.width = 3;
    document.height = 2;
    document.channelCount = uint16_t(channels);
    document.compression = compression;
    for (int c = 0; c < channels; ++c) {
        Bytes plane;
        // Channel 1 at pixel 4 gets 10 * 2 + 4 = 24. The fourth plane is 255 throughout, so matte
        // removal has nothing to take away and three and four channels give the same bytes.
        for (int i = 0; i < 6; ++i)
            plane.push_back(uint8_t(c == 3 ? 255 : 10 * (c + 1) + i));
        document.merged.push_back(plane);
    }
    return document;
}

TEST(PsdLoaderTest, MergedPictureRawAndPackedIntoBlueGreenRedAlpha)
{
    // Pixel i has red 10 + i, green 20 + i, blue 30 + i.
    Bytes expected;
    for (int i = 0; i < 6; ++i)
        expected.insert(expected.end(), { uint8_t(30 + i), uint8_t(20 + i), uint8_t(10 + i), 255 });
    for (int channels : { 3, 4 }) {
        for (uint16_t compression : { 0, 1 }) {
            SCOPED_TRACE(testing::Message() << channels << " channels, compression " << compression);
            auto surface = std::make_shared<CSurface>();
            ASSERT_FALSE(CPsdLoader(true).load(surface, memoryFile(CPsdWriter::build(merged(channels, compression)))));
            EXPECT_EQ(surface->getFormat(), channels == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32);
            EXPECT_EQ(pixelsOf(*surface), expected);
        }
    }
}

// White blended in at alpha a adds 255 - a to a channel; taking it out gives (colour - (255 - a))
// * 255 / a. For 128 at alpha 128 that is (128 - 127) * 255 / 128 = 1.99, expected as 1, so the
// fraction is dropped. For 0 at alpha 10 the result is negative and has to stop at 0.
TEST(PsdLoaderTest, AlphaFinishRemovesTheWhiteMatteOrMakesZeroAlphaOpaque)
{
    const struct {
        const char* why;
        uint8_t colour, alpha;
        bool removeMatte;
        Bytes pixel;
    } cases[] = {
        { "half-covered grey loses the white blended into it", 128, 128, true, { 1, 1, 1, 128 } },
        { "white stays white at any alpha", 255, 3, true, { 255, 255, 255, 3 } },
        { "a dark colour at low alpha clamps to 0", 0, 10, true, { 0, 0, 0, 10 } },
        { "fully covered pixels keep their colour", 128, 255, true, { 128, 128, 128, 255 } },
        { "matte removal off keeps the colour", 128, 128, false, { 128, 128, 128, 128 } },
        { "an alpha channel that is zero everywhere gives an opaque picture", 128, 0, true, { 128, 128, 128, 255 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CPsdWriter::Document document;
        document.width = 1;
        document.height = 1;
        document.channelCount = 4;
        document.merged = { { c.colour }, { c.colour }, { c.colour }, { c.alpha } };
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(CPsdLoader(c.removeMatte).load(surface, memoryFile(CPsdWriter::build(document))));
        EXPECT_EQ(pixelsOf(*surface), c.pixel);
    }
}

TEST(PsdLoaderTest, RefusedKindsAndShortDataFailCleanly)
{
    // Applies one change to a fresh valid document, so nothing carries over between cases and a
    // refusal can be traced to that change.
    const auto variant = [](auto change) {
        CPsdWriter::Document document = merged(3, 0);
        change(document);
        return CPsdWriter::build(document);
    };
    // Kept as finished bytes, because a wrong signature or a missing tail is made after writing.
    // Keeping 20 bytes ends inside the 26-byte PSD header.
    const std::string good = CPsdWriter::build(merged(3, 0));
    const std::string packed = CPsdWriter::build(merged(4, 1));
    const std::pair<const char*, std::string> cases[] = {
        { "greyscale mode", variant([](auto& d) { d.colorMode = 1; }) },
        { "CMYK mode", variant([](auto& d) { d.colorMode = 4; }) },
        { "16 bits per channel", variant([](auto& d) { d.depth = 16; }) },
        { "five channels", variant([](auto& d) { d.channelCount = 5; }) },
        { "compression 2", variant([](auto& d) { d.compression = 2; }) },
        { "wrong signature", "8BPX" + good.substr(4) },
        { "raw planes cut short", good.substr(0, good.size() - 1) },
        { "packed rows cut short", packed.substr(0, packed.size() - 1) },
        { "header only", good.substr(0, 20) },
        { "a canvas the file's few bytes could never fill (not allocated)",
            variant([](auto& d) {
                d.width = 16000;
                d.height = 16000;
                d.compression = 1;
                d.merged.clear(); // the file ends after the compression word
            }) },
        { "a canvas of no width and millions of rows (not walked row by row)",
            variant([](auto& d) {
                // With a width of 0 the pixel count is 0 however many rows are claimed, so a check
                // on size alone would not stop this one.
                d.width = 0;
                d.height = 50000000;
                d.merged.clear();
            }) },
        { "a canvas above the surface cap",
            variant([](auto& d) {
                d.width = 100000;
                d.height = 100000;
            }) },
    };
    for (const auto& [why, bytes] : cases) {
        SCOPED_TRACE(why);
        EXPECT_TRUE(CPsdLoader(true).load(std::make_shared<CSurface>(), memoryFile(bytes)));
    }
}

TEST(PsdLoaderTest, PackedRunsLongerThanTheRowAreClipped)
{
    // A 3 x 2 canvas whose every row says: repeat 7 twenty times, then a literal of four bytes.
    CPsdWriter::Document document = merged(3, 1);
    document.merged.clear(); // the packed data is appended by hand
    std::string forged = CPsdWriter::build(document);
    // In PackBits a lead byte n above 128 repeats the next byte 257 - n times, so 237 means
    // twenty; a lead byte of 3 means four literal bytes. The run alone overfills a row of 3, and
    // the literal must be consumed without being stored.
    const std::string row = std::string { char(257 - 20), 7, 3, 1, 2, 3, 4 };
    // Three channels of two rows make six packed rows. All their lengths come first, as big-endian
    // 16-bit words (here 0, 7), and then the data in the same order.
    for (int i = 0; i < 6; ++i)
        forged += std::string { 0, char(row.size()) };
    for (int i = 0; i < 6; ++i)
        forged += row;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(CPsdLoader(true).load(surface, memoryFile(forged)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(surface->getPixel({ x, y }), 0xFF070707u);
}

// A channel of one value. Ids 0, 1 and 2 are red, green and blue, -1 is alpha and -2 a user mask;
// a rectangle without area gives an empty plane.
CPsdWriter::Channel plane(int16_t id, int width, int height, uint8_t value)
{
    return { id, Bytes(size_t(width) * height, value) };
}

TEST(PsdLoaderTest, LayersCarryNameRectangleModeOpacityAndPixels)
{
    CPsdWriter::Document document = merged(3, 0);
    document.width = 40;
    document.height = 30;
    document.merged = { Bytes(1200, 1), Bytes(1200, 2), Bytes(1200, 3) };

    CPsdWriter::Layer screen;
    screen.name = "hello"; // 1 + 5 bytes, padded by 2
    // Bottom and right are exclusive: 6 - 2 = 4 rows and 8 - 3 = 5 columns, the size the planes
    // below are given.
    screen.top = 2, screen.left = 3, screen.bottom = 6, screen.right = 8;
    screen.blendKey = "scrn";
    screen.opacity = 128;
    // Alpha comes first here, so planes have to be assigned by id and not by position.
    screen.channels = { plane(-1, 5, 4, 200), plane(0, 5, 4, 10), plane(1, 5, 4, 20), plane(2, 5, 4, 30) };
    screen.extraBlock = true;

    CPsdWriter::Layer multiply = screen;
    multiply.name = "mul";
    multiply.blendKey = "mul ";
    multiply.opacity = 255;
    multiply.packBits = true;
    multiply.channels = { plane(0, 5, 4, 40), plane(1, 5, 4, 50), plane(2, 5, 4, 60) };
    multiply.extraBlock = false;

    CPsdWriter::Layer empty;
    empty.name = "empty";
    empty.top = 5, empty.left = 5, empty.bottom = 5, empty.right = 9;
    empty.channels = { plane(0, 0, 0, 0), plane(1, 0, 0, 0), plane(2, 0, 0, 0) };
    empty.blendKey = "diss";

    document.layers = { screen, multiply, empty };
    auto renderer = std::make_shared<CFakeRenderer>();
    Layers layers;
    int width = 0, height = 0;
    ASSERT_FALSE(CPsdLoader(false).loadLayers(layers, width, height, memoryFile(CPsdWriter::build(document)), renderer));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    ASSERT_EQ(layers.size(), 3u);

    EXPECT_EQ(layers[0].first, "hello");
    const auto& first = *layers[0].second;
    EXPECT_EQ(first.getLayerMode(), ILayer::LAYER_MODE_SCREEN);
    EXPECT_FLOAT_EQ(first.getAlpha(), 128.0f / 255.0f);
    EXPECT_EQ(first.getTop(), 2.0f);
    EXPECT_EQ(first.getLeft(), 3.0f);
    auto surface = first.getSurface();
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
    EXPECT_EQ(surface->getWidth(), 5);
    EXPECT_EQ(surface->getHeight(), 4);
    EXPECT_EQ(surface->getPixel({ 4, 3 }), 0xC80A141Eu);

    EXPECT_EQ(layers[1].first, "mul");
    EXPECT_EQ(layers[1].second->getLayerMode(), ILayer::LAYER_MODE_MULTIPLY);
    EXPECT_EQ(layers[1].second->getSurface()->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(layers[1].second->getSurface()->getPixel({ 0, 0 }), 0xFF28323Cu);

    EXPECT_EQ(layers[2].first, "empty");
    EXPECT_EQ(layers[2].second->getLayerMode(), ILayer::LAYER_MODE_NORMAL) << "an unknown key leaves the layer normal";
    EXPECT_EQ(layers[2].second->getSurface()->getRow(0), nullptr) << "an empty rectangle leaves the surface uncreated";
}

TEST(PsdLoaderTest, LayersWithAUserMaskOrAnUnknownCompressionEmptyTheList)
{
    CPsdWriter::Layer layer;
    layer.name = "a";
    layer.bottom = 2, layer.right = 2;
    layer.channels = { plane(0, 2, 2, 1), plane(1, 2, 2, 1), plane(2, 2, 2, 1) };
    CPsdWriter::Document masked = merged(3, 0);
    masked.layers = { layer, layer };
    // The mask sits on the second layer, behind one that is readable by itself, so a list left
    // half filled would show.
    masked.layers[1].channels.push_back(plane(-2, 2, 2, 1));

    CPsdWriter::Document badCompression = merged(3, 0);
    badCompression.layers = { layer };
    std::string bytes = CPsdWriter::build(badCompression);
    // The first channel's compression word follows the record's "8BIM" extra data; find it by the
    // plane's four raw bytes.
    const size_t planeAt = bytes.find(std::string(4, '\x01'));
    ASSERT_NE(planeAt, std::string::npos);
    // The compression word is big-endian and directly before the plane, so this sets its low byte
    // and turns 0 into 2.
    bytes[planeAt - 1] = 2;

    auto renderer = std::make_shared<CFakeRenderer>();
    for (const std::string& file : { CPsdWriter::build(masked), bytes }) {
        // The stale entry shows that failure clears what the caller passed in, not just what was
        // added.
        Layers layers = { { "stale", nullptr } };
        int width = 0, height = 0;
        EXPECT_TRUE(CPsdLoader(true).loadLayers(layers, width, height, memoryFile(file), renderer));
        EXPECT_TRUE(layers.empty());
    }
    // Four bytes hold the signature and nothing else of the header. Such an early failure keeps
    // the list, so a caller can't count on an empty one after every failure.
    Layers untouched = { { "kept", nullptr } };
    int width = 0, height = 0;
    EXPECT_TRUE(CPsdLoader(true).loadLayers(untouched, width, height, memoryFile("8BPS"), renderer));
    EXPECT_EQ(untouched.size(), 1u) << "a refused header leaves the list as it was";
}

} // namespace
} // namespace quorvel

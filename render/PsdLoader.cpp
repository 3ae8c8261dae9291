#include "render/PsdLoader.h"

#include "core/File.h"
#include "render/DecodeWatch.h"
#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace quorvel {

namespace {

// Reads big-endian fields from the file's bytes. Every read is checked against what remains; a
// short read sets a sticky failure and yields zeros, so a parse tests failed() at its decision
// points instead of after every field.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size)
        : data(data)
        , remaining(size)
    {
    }

    bool failed() const { return shortRead; }
    size_t left() const { return remaining; }

    // The next count bytes, or null (and failure) when fewer remain.
    const uint8_t* take(uint64_t count)
    {
        if (shortRead || count > remaining) {
            shortRead = true;
            return nullptr;
        }
        const uint8_t* start = data;
        data += count;
        remaining -= static_cast<size_t>(count);
        return start;
    }
    void skip(uint64_t count) { take(count); }
    uint32_t u8() { return number(1); }
    uint32_t u16() { return number(2); }
    uint32_t u32() { return number(4); }
    int16_t i16() { return static_cast<int16_t>(number(2)); }
    int32_t i32() { return static_cast<int32_t>(number(4)); }
    bool startsWith(const char* four) const { return remaining >= 4 && std::memcmp(data, four, 4) == 0; }

private:
    uint32_t number(int bytes)
    {
        const uint8_t* p = take(bytes);
        uint32_t value = 0;
        for (int i = 0; p && i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    const uint8_t* data;
    size_t remaining;
    bool shortRead = false;
};

// The header fields both readers check.
struct Header {
    uint32_t channels = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t depth = 0;
    uint32_t colorMode = 0;
};

bool readHeader(Cursor& cursor, Header& header)
{
    const uint8_t* signature = cursor.take(4);
    if (!signature || std::memcmp(signature, "8BPS", 4) != 0)
        return true;
    cursor.skip(8); // version and reserved bytes
    header.channels = cursor.u16();
    header.height = cursor.u32();
    header.width = cursor.u32();
    header.depth = cursor.u16();
    header.colorMode = cursor.u16();
    // Only 8-bit RGB is read: grey, CMYK, indexed and 16-bit pictures would need other converters.
    return cursor.failed() || header.depth != 8 || header.colorMode != 3;
}

bool readWholeFile(CFile& file, std::vector<uint8_t>& bytes)
{
    const unsigned size = file.getSize();
    if (size == static_cast<unsigned>(-1) || file.seek(0, SEEK_SET) != 0)
        return true;
    bytes.resize(size);
    return file.read(bytes.data(), size) != size;
}

// Byte of the 4-byte pixel (blue, green, red, alpha) that a channel identifier fills; -1 for
// channels the engine has no place for, whose data is read past.
int pixelByteOf(int id)
{
    switch (id) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 0;
    default: return id < 0 ? 3 : -1;
    }
}

// One PackBits row of packed.size bytes into every fourth byte from out; output beyond width
// pixels is dropped, so a forged run cannot write past the row. A null out decodes nothing.
void unpackRow(const uint8_t* packed, size_t count, uint8_t* out, uint32_t width)
{
    if (!out)
        return;
    uint32_t x = 0;
    size_t i = 0;
    while (i < count && x < width) {
        const uint32_t header = packed[i++];
        if (header < 128) {
            for (uint32_t n = header + 1; n > 0 && i < count; --n, ++i) {
                if (x < width)
                    out[static_cast<size_t>(x++) * 4] = packed[i];
            }
        } else {
            if (i >= count)
                break;
            const uint8_t value = packed[i++];
            for (uint32_t n = 257 - header; n > 0 && x < width; --n)
                out[static_cast<size_t>(x++) * 4] = value;
        }
    }
}

void copyRow(const uint8_t* raw, uint8_t* out, uint32_t width)
{
    if (!out)
        return;
    for (uint32_t x = 0; x < width; ++x)
        out[static_cast<size_t>(x) * 4] = raw[x];
}

// Row y of the surface at the channel's byte, or null when the channel is not stored.
uint8_t* channelRow(ISurface* surface, int pixelByte, uint32_t y)
{
    if (!surface || pixelByte < 0)
        return nullptr;
    uint8_t* row = surface->getRow(static_cast<int>(y));
    return row ? row + pixelByte : nullptr;
}

// Raw planes are height rows of width bytes; PackBits ones start with a table of row lengths.
// With a watch, a plane is given up when the program is asked to end (pictures load on the window thread).
bool readRawPlane(Cursor& cursor, ISurface* surface, int pixelByte, uint32_t width, uint32_t height,
    CDecodeWatch* watch = nullptr)
{
    // Rows of no bytes: nothing to read, however many a forged header announces.
    if (width == 0)
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* raw = cursor.take(width);
        if (!raw || (watch && watch->quitPending()))
            return true;
        copyRow(raw, channelRow(surface, pixelByte, y), width);
    }
    return false;
}

bool readPackedRows(Cursor& counts, Cursor& rows, ISurface* surface, int pixelByte, uint32_t width, uint32_t height,
    CDecodeWatch* watch = nullptr)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t length = counts.u16();
        const uint8_t* packed = rows.take(length);
        if (counts.failed() || !packed || (watch && watch->quitPending()))
            return true;
        unpackRow(packed, length, channelRow(surface, pixelByte, y), width);
    }
    return false;
}

// Whether bytes of plane data can fill planes of that many pixels in all. PackBits turns two bytes
// into at most 129 pixels, so a file with less data than that is refused before its canvas is
// allocated: a forged header of a few bytes never makes the loader clear gigabytes.
bool dataCanFill(uint64_t bytes, uint64_t pixels, bool packed)
{
    return packed ? bytes * 129 >= pixels * 2 : bytes >= pixels;
}

// Four channels keep their alpha (with the white matte taken out of half-covered pixels when asked);
// three channels, or an alpha channel that is zero everywhere, give an opaque picture.
void finishAlpha(ISurface& surface, bool fourChannels, bool removeWhiteMatte)
{
    const int width = surface.getWidth();
    const int height = surface.getHeight();
    if (width <= 0 || height <= 0)
        return;
    bool anyAlpha = false;
    for (int y = 0; fourChannels && !anyAlpha && y < height; ++y) {
        const uint8_t* row = surface.getRow(y);
        for (int x = 0; row && x < width; ++x)
            anyAlpha |= row[x * 4 + 3] != 0;
    }
    if (anyAlpha && !removeWhiteMatte)
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(y);
        for (int x = 0; row && x < width; ++x) {
            uint8_t* pixel = row + x * 4;
            if (!anyAlpha) {
                pixel[3] = 255;
                continue;
            }
            const int alpha = pixel[3];
            if (!removeWhiteMatte || alpha == 0 || alpha == 255)
                continue;
            for (int i = 0; i < 3; ++i) {
                const int colour = 255 + (256 * (pixel[i] - 255)) / alpha;
                pixel[i] = static_cast<uint8_t>(colour < 0 ? 0 : colour > 255 ? 255 : colour);
            }
        }
    }
}

} // namespace

CPsdLoader::CPsdLoader(bool removeWhiteMatte)
    : removeWhiteMatte(removeWhiteMatte)
{
}

CPsdLoader::~CPsdLoader() = default;

void CPsdLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions.clear();
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

bool CPsdLoader::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file)
        return true;
    // A picture within the surface cap may still find no memory: that fails the load like a bad file.
    try {
        return readMerged(*surface, *file);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool CPsdLoader::loadLayers(std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>& layers, int& width,
    int& height, const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    if (!file || !renderer)
        return true;
    try {
        return readLayers(layers, width, height, *file, renderer);
    } catch (const std::bad_alloc&) {
        layers.clear();
        return true;
    }
}

bool CPsdLoader::readMerged(ISurface& surface, CFile& file)
{
    std::vector<uint8_t> bytes;
    if (readWholeFile(file, bytes))
        return true;
    Cursor cursor(bytes.data(), bytes.size());
    Header header;
    if (readHeader(cursor, header) || (header.channels != 3 && header.channels != 4))
        return true;
    for (int section = 0; section < 3; ++section) // colour mode data, image resources, layers
        cursor.skip(cursor.u32());
    const uint32_t compression = cursor.u16();
    // A canvas without pixels is refused: its planes hold no bytes, so the data check below would let a
    // forged height of millions of rows through, each one cleared and walked for nothing.
    if (cursor.failed() || compression > 1 || header.width == 0 || header.height == 0
        || !fitsSurfaceCap(header.width, header.height, 4)
        || !dataCanFill(cursor.left(), uint64_t(header.width) * header.height * header.channels, compression == 1))
        return true;
    const int format = header.channels == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32;
    if (surface.create(static_cast<int>(header.width), static_cast<int>(header.height), format, 0))
        return true;
    surface.beginCpuAccess();
    // Packed rows may decode short: start from zeros so that no pixel keeps stale memory.
    surface.clear();
    static const int mergedBytes[4] = { 2, 1, 0, 3 }; // red, green, blue, alpha
    CDecodeWatch watch;
    if (compression == 0) {
        for (uint32_t channel = 0; channel < header.channels; ++channel) {
            if (readRawPlane(cursor, &surface, mergedBytes[channel], header.width, header.height, &watch))
                return true;
        }
    } else {
        const uint8_t* table = cursor.take(uint64_t(header.channels) * header.height * 2);
        if (!table)
            return true;
        Cursor counts(table, size_t(header.channels) * header.height * 2);
        for (uint32_t channel = 0; channel < header.channels; ++channel) {
            if (readPackedRows(counts, cursor, &surface, mergedBytes[channel], header.width, header.height, &watch))
                return true;
        }
    }
    finishAlpha(surface, header.channels == 4, removeWhiteMatte);
    surface.extendEdges();
    return false;
}

bool CPsdLoader::readLayers(std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>& layers, int& width,
    int& height, CFile& file, const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    std::vector<uint8_t> bytes;
    if (readWholeFile(file, bytes))
        return true;
    Cursor cursor(bytes.data(), bytes.size());
    Header header;
    if (readHeader(cursor, header))
        return true;
    height = static_cast<int>(header.height);
    width = static_cast<int>(header.width);
    cursor.skip(cursor.u32()); // colour mode data
    cursor.skip(cursor.u32()); // image resources
    cursor.skip(8); // the lengths of the layer section and of its layer information
    const int count = std::abs(static_cast<int>(cursor.i16()));
    if (cursor.failed())
        return true;
    layers.clear();

    // The surfaces are created when their channel data is reached, once the bytes left can fill them.
    struct Channels {
        std::shared_ptr<ISurface> surface;
        std::vector<int> pixelBytes;
        int64_t width = 0;
        int64_t height = 0;
    };
    std::vector<Channels> pending;
    auto fail = [&layers] {
        layers.clear();
        return true;
    };
    for (int index = 0; index < count; ++index) {
        auto layer = renderer->createLayer();
        auto surface = renderer->createSurface();
        if (!layer || !surface)
            return fail();
        layer->setSurface(surface);
        const int32_t top = cursor.i32();
        const int32_t left = cursor.i32();
        const int32_t bottom = cursor.i32();
        const int32_t right = cursor.i32();
        layer->setTop(static_cast<float>(top));
        layer->setLeft(static_cast<float>(left));
        const int64_t layerHeight = int64_t(bottom) - static_cast<int64_t>(layer->getTop());
        const int64_t layerWidth = int64_t(right) - static_cast<int64_t>(layer->getLeft());
        const uint32_t channelCount = cursor.u16();
        Channels channels { surface, {}, layerWidth, layerHeight };
        for (uint32_t i = 0; i < channelCount && !cursor.failed(); ++i) {
            const int id = cursor.i16();
            cursor.skip(4); // data length: the planes are read by the rectangle's size
            // A user mask would be a plane of another rectangle, which the loader does not read.
            if (id == -2)
                return fail();
            channels.pixelBytes.push_back(pixelByteOf(id));
        }
        if (cursor.failed())
            return fail();
        if (layerWidth > 0 && layerHeight > 0 && !fitsSurfaceCap(uint64_t(layerWidth), uint64_t(layerHeight), 4))
            return fail();
        cursor.skip(4); // blend signature
        const uint8_t* key = cursor.take(4);
        const uint32_t opacity = cursor.u8();
        if (!key)
            return fail();
        if (std::memcmp(key, "norm", 4) == 0)
            layer->setLayerMode(ILayer::LAYER_MODE_NORMAL);
        else if (std::memcmp(key, "scrn", 4) == 0)
            layer->setLayerMode(ILayer::LAYER_MODE_SCREEN);
        else if (std::memcmp(key, "mul ", 4) == 0)
            layer->setLayerMode(ILayer::LAYER_MODE_MULTIPLY);
        layer->setAlpha(static_cast<float>(opacity) / 255.0f);
        cursor.skip(7); // clipping, flags, filler, extra data length
        cursor.skip(cursor.u32()); // layer mask data
        cursor.skip(cursor.u32()); // blending ranges
        const uint32_t nameLength = cursor.u8();
        const uint8_t* name = cursor.take(nameLength);
        cursor.skip((4 - (1 + nameLength) % 4) % 4); // length byte and name padded to four
        while (!cursor.failed() && cursor.startsWith("8BIM")) {
            cursor.skip(8);
            cursor.skip(cursor.u32());
        }
        if (cursor.failed())
            return fail();
        std::string layerName(reinterpret_cast<const char*>(name), nameLength);
        layerName.resize(std::strlen(layerName.c_str()));
        layers.emplace_back(std::move(layerName), layer);
        pending.push_back(std::move(channels));
    }

    for (const Channels& channels : pending) {
        ISurface* surface = channels.surface.get();
        // An empty rectangle leaves the surface uncreated; its channels are still read past.
        const bool created = channels.width > 0 && channels.height > 0;
        const uint32_t layerWidth = created ? static_cast<uint32_t>(channels.width) : 0;
        const uint32_t layerHeight = created ? static_cast<uint32_t>(channels.height) : 0;
        if (created) {
            // A layer without channels still counts one, or its empty data would allow any size.
            const uint64_t planes = channels.pixelBytes.empty() ? 1 : channels.pixelBytes.size();
            const uint64_t pixels = uint64_t(layerWidth) * layerHeight * planes;
            const int format = channels.pixelBytes.size() == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32;
            if (!dataCanFill(cursor.left(), pixels, true)
                || surface->create(static_cast<int>(layerWidth), static_cast<int>(layerHeight), format, 0))
                return fail();
            surface->beginCpuAccess();
            // Channels a layer lacks stay zero instead of showing stale memory.
            surface->clear();
        }
        for (int pixelByte : channels.pixelBytes) {
            const uint32_t compression = cursor.u16();
            if (cursor.failed() || compression > 1)
                return fail();
            const int target = created ? pixelByte : -1;
            bool failed;
            if (compression == 0) {
                failed = readRawPlane(cursor, surface, target, layerWidth, layerHeight);
            } else {
                const uint8_t* table = cursor.take(uint64_t(layerHeight) * 2);
                Cursor counts(table, table ? size_t(layerHeight) * 2 : 0);
                failed = !table || readPackedRows(counts, cursor, surface, target, layerWidth, layerHeight);
            }
            if (failed)
                return fail();
        }
        if (created) {
            finishAlpha(*surface, channels.pixelBytes.size() == 4, removeWhiteMatte);
            surface->extendEdges();
        }
    }
    return false;
}

} // namespace quorvel

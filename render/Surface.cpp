#include "render/Surface.h"

#include "render/DecodeWatch.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace quorvel {

int64_t CSurface::byteCountFor(int width, int height, int format)
{
    if (width < 0 || height < 0)
        return -1;
    switch (format) {
    case FORMAT_GRAY8:
        return int64_t(width) * height;
    case FORMAT_RGB32:
    case FORMAT_ARGB32:
        return int64_t(width) * height * 4;
    default:
        return -1;
    }
}

bool CSurface::create(int width_, int height_, int format_, unsigned flags_)
{
    ownedPixels = CBulkMemory();
    pixels = nullptr;
    width = width_;
    height = height_;
    format = format_;
    flags = flags_;
    // An empty side does not make the other one safe: a zero-height picture of huge width still
    // has a pitch, and loops over its rows or columns still run. So one row and one column of the
    // widest format must fit as well.
    const int64_t bytes = byteCountFor(width_ == 0 ? 1 : width_, height_ == 0 ? 1 : height_, FORMAT_ARGB32);
    if (bytes < 0 || bytes > MAX_BYTE_SIZE) {
        // Sizes that no buffer may describe are not kept, so pitch and byte size stay in range.
        width = 0;
        height = 0;
        return true;
    }
    const int64_t count = byteCountFor(width_, height_, format_);
    if (count < 0)
        return true;
    // new[] of 0 bytes still gives a buffer, so a 0 x 0 surface counts as created.
    try {
        ownedPixels = (flags_ & FLAG_ZEROED) ? CBulkMemory::zeroed(size_t(count)) : CBulkMemory(size_t(count));
    } catch (const std::bad_alloc&) {
        // A picture without memory for its pixels is a failed one, told as such by its caller.
        CDecodeWatch::noteOutOfMemory();
        width = 0;
        height = 0;
        return true;
    }
    pixels = ownedPixels.data();
    return false;
}

uint8_t* CSurface::getRow(int y)
{
    if (!pixels || format < FORMAT_GRAY8 || format > FORMAT_ARGB32)
        return nullptr;
    return pixels + ptrdiff_t(y) * getPitch();
}

unsigned CSurface::getPixel(const TPoint<int>& p)
{
    const uint8_t* row = getRow(p.y);
    if (!row)
        return 0xFFFFFFFFu;
    if (getBytesPerPixel() == 1)
        return row[p.x];
    uint32_t v;
    std::memcpy(&v, row + ptrdiff_t(p.x) * 4, 4);
    return v;
}

void CSurface::fill(unsigned value)
{
    if (!getRow(0))
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = getRow(y);
        if (format == FORMAT_GRAY8) {
            std::memset(row, int(value & 0xFF), size_t(width));
        } else {
            const uint32_t v = value;
            for (int x = 0; x < width; ++x)
                std::memcpy(row + ptrdiff_t(x) * 4, &v, 4);
        }
    }
}

void CSurface::clear()
{
    if (!getRow(0))
        return;
    for (int y = 0; y < height; ++y)
        std::memset(getRow(y), 0, size_t(width) * size_t(getBytesPerPixel()));
}

void CSurface::extendEdges()
{
    if (!getRow(0) || width <= 0 || height <= 0)
        return;
    const int bpp = getBytesPerPixel();
    if (width < getStorageWidth()) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = getRow(y);
            std::memcpy(row + ptrdiff_t(width) * bpp, row + ptrdiff_t(width - 1) * bpp, size_t(bpp));
        }
    }
    if (height < getStorageHeight())
        std::memcpy(getRow(height), getRow(height - 1), size_t(getPitch()));
}

} // namespace quorvel

// The plain surface: a pixel buffer in memory with unpadded rows.
#pragma once

#include "platform/BulkMemory.h"
#include "render/ISurface.h"

#include <cstdint>
#include <memory>

namespace quorvel {

class CSurface : public ISurface {
public:
    // The largest pixel buffer create accepts. Sizes come from decoded files, so the byte count
    // is computed in 64 bits and anything above this fails instead of wrapping into a small
    // buffer; it also keeps every pitch and byte size inside int.
    static constexpr int64_t MAX_BYTE_SIZE = int64_t(1) << 30;

    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    ~CSurface() override = default;

    // True on failure: an unknown format (sizes and format are still stored, without pixels),
    // a negative size, or a byte count above MAX_BYTE_SIZE, an empty side counted as one pixel
    // (the surface is then left 0 x 0), or no memory for the pixels (0 x 0 as well, and noted for
    // CDecodeWatch::CCancelCheck::outOfMemory).
    bool create(int width, int height, int format, unsigned flags) override;
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    int getFormat() const override { return format; }
    unsigned getFlags() const override { return flags; }
    int getStorageWidth() const override { return width; }
    int getStorageHeight() const override { return height; }
    int getBytesPerPixel() const override { return format == FORMAT_GRAY8 ? 1 : 4; }
    int getPitch() const override { return getBytesPerPixel() * getStorageWidth(); }
    int getByteSize() const override { return getPitch() * getStorageHeight(); }
    void beginCpuAccess() override { }
    uint8_t* getRow(int y) override;
    unsigned getPixel(const TPoint<int>& p) override;
    void fill(unsigned value) override;
    void clear() override;
    void extendEdges() override;

    // The byte count of a width x height picture of format, in 64 bits; -1 for an unknown
    // format or a negative size.
    static int64_t byteCountFor(int width, int height, int format);

protected:
    // The memory getRow addresses. A plain surface owns it (ownedPixels); a subclass whose
    // pixels live elsewhere points it at that memory and frees it itself.
    uint8_t* pixels = nullptr;
    CBulkMemory ownedPixels;
    int width = 0;
    int height = 0;
    int format = FORMAT_ARGB32;
    unsigned flags = 0;
};

} // namespace quorvel

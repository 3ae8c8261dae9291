// A rectangle of pixels: what image loaders decode into, glyphs are drawn into, layers are
// rendered into and the software routines composite.
#pragma once

#include "core/Point.h"

#include <cstdint>

namespace quorvel {

class ISurface {
public:
    // Pixel layouts, bytes in memory order. Read as a little-endian 32-bit value a 32-bit pixel
    // is 0xAARRGGBB; RGB32 carries a fourth byte that means nothing.
    enum FORMAT {
        FORMAT_GRAY8 = 0, // one intensity byte: grey images, masks, rule images
        FORMAT_RGB32 = 1, // B, G, R, unused
        FORMAT_ARGB32 = 2, // B, G, R, A with straight alpha
    };

    // Create flags; a plain surface stores them and gives them no meaning of its own, but for
    // FLAG_ZEROED: the pixels start as zero, as after clear(), without writing every byte.
    enum FLAG : unsigned {
        FLAG_RENDER_TARGET = 1,
        FLAG_UNORDERED_ACCESS = 2,
        FLAG_ZEROED = 4,
    };

    virtual ~ISurface() = default;

    // Gives the surface a size and format, discarding the old pixels. True on failure.
    virtual bool create(int width, int height, int format, unsigned flags) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual int getFormat() const = 0;
    virtual unsigned getFlags() const = 0;
    // The pixel storage may be larger than the picture (a texture rounded up); the picture
    // then sits in its top-left corner.
    virtual int getStorageWidth() const = 0;
    virtual int getStorageHeight() const = 0;
    // 1 for FORMAT_GRAY8, 4 for every other format value.
    virtual int getBytesPerPixel() const = 0;
    virtual int getPitch() const = 0;
    virtual int getByteSize() const = 0;
    // Every reader or writer of the pixels calls this first, so a GPU-backed surface can bring
    // its memory up to date.
    virtual void beginCpuAccess() = 0;
    // Row y of the storage (no bounds check); null without pixels.
    virtual uint8_t* getRow(int y) = 0;
    // The pixel zero-extended from its bytes; 0xFFFFFFFF without pixels.
    virtual unsigned getPixel(const TPoint<int>& p) = 0;
    virtual void fill(unsigned value) = 0;
    virtual void clear() = 0;
    // Copies the last picture column and row into the storage beyond them, so that sampling
    // at the picture's edge stays clean.
    virtual void extendEdges() = 0;
};

} // namespace quorvel

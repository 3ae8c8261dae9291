// One image decoder: fills a surface from an open file.
#pragma once

#include "render/DecodeWatch.h"
#include "render/Surface.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace quorvel {

class CFile;

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // The file-name extensions this decoder claims, without the dot; the vector is filled.
    virtual void getExtensions(std::vector<std::string>& extensions) = 0;
    // Reads the whole picture from the start of the file. True on failure.
    virtual bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;

    // Far above any picture a game shows (8192 x 8192), and a quarter of the surfaces' byte cap at
    // four bytes a pixel: a small file that unpacks to more would cost seconds and hundreds of
    // megabytes while it decodes.
    static constexpr uint64_t MAX_PICTURE_PIXELS = uint64_t(64) << 20;

    // Picture sizes come from files: decoders test them in 64 bits against the picture bound and
    // the surfaces' cap before they allocate anything, so a forged header cannot ask for a huge
    // buffer or a long decode.
    static bool fitsSurfaceCap(uint64_t width, uint64_t height, int bytesPerPixel)
    {
        const uint64_t limit = static_cast<uint64_t>(CSurface::MAX_BYTE_SIZE) / static_cast<uint64_t>(bytesPerPixel);
        return width <= limit && height <= limit && width * height <= limit && width * height <= MAX_PICTURE_PIXELS;
    }

    // A picture within the cap may still find no memory. Decoders hold C state that an exception
    // would leak, so a failed allocation comes back as a failed create. True on failure.
    static bool createSurface(ISurface& surface, int width, int height, int format)
    {
        try {
            return surface.create(width, height, format, 0);
        } catch (const std::bad_alloc&) {
            CDecodeWatch::noteOutOfMemory();
            return true;
        }
    }
};

} // namespace quorvel

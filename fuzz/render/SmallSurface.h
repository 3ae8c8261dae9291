// The picture fuzz targets decode into this surface. It refuses pictures above 64 MB the way a
// real surface refuses one above its cap: a short stream can honestly describe a huge flat
// picture (arithmetic coding, deflate), and with this bound a memory limit far under the real
// cap still leaves room for every honest allocation, so anything larger that the fuzzer sees is
// the decoder's own.
#pragma once

#include "render/Surface.h"

namespace quorvel {

class CSmallSurface : public CSurface {
public:
    static constexpr int64_t MAX_FUZZ_BYTE_SIZE = int64_t(64) << 20;

    bool create(int width, int height, int format, unsigned flags) override
    {
        const int64_t bytesPerPixel = format == FORMAT_GRAY8 ? 1 : 4;
        if (width > 0 && height > 0 && int64_t(width) * height * bytesPerPixel > MAX_FUZZ_BYTE_SIZE)
            return true;
        return CSurface::create(width, height, format, flags);
    }
};

} // namespace quorvel

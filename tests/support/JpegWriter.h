// Makes JPEG files for tests through libjpeg itself, independently of the engine's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class CJpegWriter {
public:
    // pixels: width x height samples of components bytes each (1 grey, 3 R G B), rows unpadded.
    static std::string encode(int width, int height, int components, const std::vector<uint8_t>& pixels,
        int quality = 95);
};

} // namespace quorvel

// Makes PNG files for tests through libpng itself, independently of the engine's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class CPngWriter {
public:
    struct Image {
        int width = 0;
        int height = 0;
        int colorType = 6; // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
        int bitDepth = 8;
        bool interlaced = false;
        // Rows stored without filters at this zlib level (-1: libpng's adaptive filters at its default).
        int unfilteredLevel = -1;
        // Rows as the file stores them before filtering: packed samples, 16-bit ones big-endian.
        std::vector<uint8_t> rows;
        std::vector<uint8_t> palette; // RGB triples
        std::vector<uint8_t> transparency; // tRNS alpha per palette entry
        std::vector<std::pair<std::string, std::string>> texts; // tEXt chunks, in file order
    };

    static std::string encode(const Image& image);
    // A w x h picture of one RGBA colour (0xRRGGBBAA), or of one grey value when grey is set.
    static std::string solid(int w, int h, uint32_t rgba, bool grey = false);
    // Bytes of one stored row.
    static size_t rowBytes(const Image& image);
};

} // namespace quorvel

// Makes JPEG files for tests through libjpeg itself, independently of the engine's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class CJpegWriter {
public:
    // How libjpeg is asked to code the picture; the defaults give a baseline 4:2:0 stream.
    struct Coding {
        int quality = 95;
        bool progressive = false;
        bool arithmetic = false;
        int restartRows = 0; // a restart marker after every that many rows of blocks; 0 for none
        int lumaHorizontal = 2; // sampling factors of the first component (the others have 1 x 1)
        int lumaVertical = 2;
    };

    // pixels: width x height samples of components bytes each (1 grey, 3 R G B), rows unpadded.
    static std::string encode(int width, int height, int components, const std::vector<uint8_t>& pixels,
        int quality = 95);
    static std::string encode(int width, int height, int components, const std::vector<uint8_t>& pixels,
        const Coding& coding);

    // A forged progressive Huffman stream whose scans hold nothing but end-of-band runs, written by
    // hand: a few hundred bytes can claim a picture of any size. With dcScans, each component first
    // gets a real DC scan (one bit a block), so only the number of scans is out of the ordinary.
    static std::string endOfBandScans(int width, int height, int components, int acScansPerComponent,
        bool dcScans);
};

} // namespace quorvel

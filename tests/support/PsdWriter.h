// Makes layered image files of the PSD format for tests, byte by byte from the format (big-endian),
// independently of the engine's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class CPsdWriter {
public:
    struct Channel {
        int16_t id = 0; // 0 red, 1 green, 2 blue, -1 transparency, -2 user mask
        std::vector<uint8_t> plane; // height x width bytes of the layer's rectangle
    };
    struct Layer {
        std::string name;
        int32_t top = 0, left = 0, bottom = 0, right = 0;
        std::string blendKey = "norm";
        uint8_t opacity = 255;
        bool packBits = false;
        std::vector<Channel> channels;
        bool extraBlock = false; // one "8BIM" additional-information block after the name
    };
    struct Document {
        int width = 0;
        int height = 0;
        uint16_t channelCount = 3;
        uint16_t depth = 8;
        uint16_t colorMode = 3; // RGB
        uint16_t compression = 0; // of the merged picture: 0 raw, 1 PackBits
        std::vector<std::vector<uint8_t>> merged; // one plane per channel, height x width
        std::vector<Layer> layers;
    };

    static std::string build(const Document& document);
    // PackBits runs for one row: repeats of three or more bytes as runs, the rest as literals.
    static std::string packBits(const uint8_t* row, size_t count);
};

} // namespace quorvel

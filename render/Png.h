// PNG pictures: decoding into surfaces, the tEXt comments, and encoding surfaces into memory.
#pragma once

#include "render/IImageLoader.h"

#include <cstdint>
#include <map>
#include <string>

namespace quorvel {

class CPng : public IImageLoader {
public:
    // Where an encoded stream goes, owned by the caller. With a null data pointer the encoder only
    // counts the stream's length into size. A block that is too small is replaced by a larger one
    // (made with new[]; the old block is freed), and the caller frees the final block.
    struct OutputBuffer {
        uint8_t* data = nullptr;
        uint32_t capacity = 0;
        uint32_t size = 0;
    };

    ~CPng() override;

    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // Every tEXt chunk's key and value, a later key replacing an earlier one. True on failure;
    // the pairs read before a failure stay in the map.
    virtual bool readTextChunks(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& texts);
    // Encodes the surface (RGB32 as RGB, ARGB32 as RGBA, anything else as grey) with one tEXt chunk
    // per entry before the pixels. level is zlib's (-1 its default). True on failure.
    virtual bool saveWithText(const std::shared_ptr<ISurface>& surface, OutputBuffer& buffer, int level,
        const std::map<std::string, std::string>& texts);
    virtual bool save(const std::shared_ptr<ISurface>& surface, OutputBuffer& buffer, int level);
};

} // namespace quorvel

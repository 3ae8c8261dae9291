// JPEG pictures through libjpeg: files, frames in memory with an optional greyscale alpha JPEG,
// and encoding into memory.
#pragma once

#include "render/IImageLoader.h"

#include <cstdint>
#include <memory>

namespace quorvel {

class CJpg : public IImageLoader {
public:
    ~CJpg() override;

    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // Decodes a colour (BGRX) or grey picture; with alpha data, a one-component JPEG of the same
    // size supplies the fourth byte of every pixel. True on failure.
    virtual bool decodeMemory(const std::shared_ptr<ISurface>& surface, const uint8_t* data, uint32_t size,
        const uint8_t* alphaData, uint32_t alphaSize);
    // The length of the stream written into block (or, when it does not fit or block is null, into
    // a block of the encoder's own that the caller does not receive); 0 on failure.
    virtual uint32_t encode(const std::shared_ptr<ISurface>& surface, uint8_t* block, uint32_t blockSize, int quality);

private:
    // The alpha picture of the last decode, kept so that frames of one size allocate it once.
    std::unique_ptr<uint8_t[]> alphaBlock;
    uint32_t alphaBlockSize = 0;
};

} // namespace quorvel

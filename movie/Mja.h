// The engine's motion-JPEG movie: "MJA", a flags byte (bit 0: every frame carries a greyscale
// alpha JPEG), the frame rate as a little-endian int32, then frames of a u32 size and a JPEG (and,
// with alpha, a u32 size and the alpha JPEG). Frames are chosen by the clock alone; the file stays
// open and one frame is read per update into blocks sized once for the largest frame.
#pragma once

#include "render/IVideoLayer.h"
#include "render/Jpg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class CFile;
class ISurface;

class CMja : public IVideoLayer {
public:
    struct Frame {
        int64_t offset = 0; // of the colour JPEG
        uint32_t colourSize = 0;
        uint32_t alphaSize = 0; // 0 without alpha
    };

    CMja() = default;
    ~CMja() override = default;
    CMja(const CMja&) = delete;
    CMja& operator=(const CMja&) = delete;

    // Indexes the frames and shows frame 0. True on failure: not an MJA file, a short header, or
    // no complete frame (the caller then offers the file to the Theora player).
    bool open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) override;
    // Starts the clock on the first call; then shows the frame the clock has reached, and at the
    // last frame ends (calling the finished callback) or, looping, starts the clock again. A frame
    // already shown is not decoded again.
    bool update() override;
    bool isPlaying() override { return frameDuration != 0; }
    void setFinishedCallback(std::function<void()> callback) override { finishedCallback = std::move(callback); }

    const std::vector<Frame>& getFrames() const { return frames; }
    float getFrameDuration() const { return frameDuration; }
    // The frame the last update (or open) showed.
    size_t getShownFrame() const { return shownFrame; }

private:
    // Reads exactly size bytes at offset into block; false when the file gives fewer.
    bool readAt(int64_t offset, uint8_t* block, uint32_t size);
    void showFrame(size_t index);

    CJpg jpg;
    std::shared_ptr<ISurface> surface;
    std::shared_ptr<CFile> file;
    uint8_t flags = 0;
    std::vector<Frame> frames;
    bool loop = false;
    std::function<void()> finishedCallback;
    uint32_t startTime = 0;
    float frameDuration = 0;
    std::vector<uint8_t> colourBlock;
    std::vector<uint8_t> alphaBlock;
    size_t shownFrame = 0;
    // The picture holds a frame the last update did not report yet (open shows frame 0).
    bool pictureFresh = false;
    bool pictureShown = false;
};

} // namespace quorvel

// The surface of the GPU renderer: the plain pixel buffer, so that loaders, glyphs and pixel edits
// work on memory, plus a GL texture. For a picture the buffer is the master copy, sent to the
// texture when it is next sampled (only the rows that changed); for a render target the texture,
// drawn through its framebuffer, is the master and the buffer a read-back.
//
// create may run on the loading worker: it only touches memory. GL objects are made on the drawing
// thread at first use and deleted there (from another thread their names wait in the renderer's
// queue until the next frame).
#pragma once

#include "render/Surface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class CGpuRenderer;

class CGpuSurface : public CSurface {
public:
    explicit CGpuSurface(std::shared_ptr<CGpuRenderer> renderer);
    ~CGpuSurface() override;

    // Unchanged arguments keep the texture and the pixels; a grey render target is refused.
    bool create(int width, int height, int format, unsigned flags) override;
    int getStorageWidth() const override { return storageWidth; }
    int getStorageHeight() const override { return storageHeight; }
    int getPitch() const override { return getBytesPerPixel() * storageWidth; }
    int getByteSize() const override { return getPitch() * storageHeight; }
    // A render target reads its texture back into the buffer; a picture marks the texture stale.
    void beginCpuAccess() override;
    // A render target's texture is cleared with its buffer: the texture is what is drawn and shown.
    void clear() override;
    uint8_t* getRow(int y) override;

    // A copy of the target's texture that a blending shader samples while it draws into the
    // target itself. True when the surface is not a render target.
    virtual bool captureBackCopy();
    virtual void releaseBackCopy();
    virtual void releaseDeviceObjects();
    // The texture to sample (the back copy while one is in use), uploading a stale picture first;
    // 0 when there is none. Drawing thread only.
    virtual unsigned getTexture();
    // The framebuffer that draws into the texture; 0 unless the surface is a render target.
    virtual unsigned getFramebuffer();
    // Sends what changed in the buffer to the texture.
    virtual void upload();
    virtual void onDeviceReset(bool restored);

    bool isRenderTarget() const { return (flags & FLAG_RENDER_TARGET) != 0; }
    bool isBackCopyInUse() const { return backCopyInUse; }
    // What the last upload sent, in rows (for tests and the benchmark): first row and row count of
    // each run.
    const std::vector<std::pair<int, int>>& getLastUploadRuns() const { return lastUploadRuns; }

private:
    // Makes the texture (and framebuffer) once the surface has a size; true on failure.
    bool makeTexture();
    void releaseName(unsigned& name, bool framebuffer);

    std::shared_ptr<CGpuRenderer> renderer;
    int storageWidth = 0;
    int storageHeight = 0;
    bool sized = false; // create succeeded: the GL objects are owed
    unsigned texture = 0;
    unsigned framebuffer = 0;
    unsigned copyTexture = 0;
    uint64_t generation = 0; // the renderer's device generation the names belong to
    bool textureRefused = false; // making the texture failed for this size and generation
    bool uploaded = false;
    bool backCopyInUse = false;
    // One hash per row of what the texture holds, so an upload sends only the rows that changed.
    std::vector<uint64_t> rowHashes;
    std::vector<std::pair<int, int>> lastUploadRuns;
};

} // namespace quorvel

// Scales a picture up by a ratio of 1 to 2 in each direction with edge-adaptive interpolation and optional
// sharpening, drawn by a fragment shader into the target's framebuffer. Window thread only.
#pragma once

namespace quorvel {

struct TUpscaleImage {
    unsigned texture;     // GL texture name, sampled when this image is the source
    unsigned framebuffer; // GL framebuffer drawing into texture, used when this image is the target
    int storageWidth;
    int storageHeight;
};

class CUpscalePass {
public:
    CUpscalePass() = default;
    ~CUpscalePass();
    CUpscalePass(const CUpscalePass&) = delete;
    CUpscalePass& operator=(const CUpscalePass&) = delete;

    // Makes the program, the two coefficient tables and the vertex objects. False when the pass is ready
    // (or already was); true when it cannot be used, in which case nothing it made is kept.
    bool initialize();
    void release();
    bool isReady() const;
    // One step: target storage size / source storage size must lie within 1 .. 2 in each direction.
    // False when the target was written, true when nothing was done. The framebuffer binding, viewport,
    // program, vertex array, blending, active unit and the textures of units 0 to 2 are restored after.
    bool run(const TUpscaleImage& target, const TUpscaleImage& source, float sharpness);

private:
    unsigned program = 0;
    unsigned scalerTable = 0;
    unsigned sharpenTable = 0;
    unsigned vertexArray = 0;
    int sourceSizeLocation = -1;
    int targetSizeLocation = -1;
    int sharpnessLocation = -1;
};

} // namespace quorvel

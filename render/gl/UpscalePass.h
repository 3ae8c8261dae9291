// Scales a picture up by a ratio of 1 to 2 in each direction with edge-adaptive interpolation and optional
// sharpening, drawn by a fragment shader into the target's framebuffer. Window thread only.
//
// Each output pixel filters the 4 x 4 source pixels around it with two kernels per axis from the scaler
// table (a sharp windowed sinc and plain linear interpolation, 64 sub-pixel phases): across an edge the
// sharp kernel keeps it crisp, along an edge the linear one avoids stair steps. The result is held to the
// range of the four nearest source pixels (no ringing). Sharpening adds back detail against the blur
// kernel of the sharpen table, weighted by that table's response to the local contrast, so flat areas
// (noise) and the hardest edges (halos) are left mostly alone.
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
    virtual ~CUpscalePass();
    CUpscalePass(const CUpscalePass&) = delete;
    CUpscalePass& operator=(const CUpscalePass&) = delete;

    // Makes the program, the two coefficient tables and the vertex array. False when the pass is ready (or
    // already was); true when it cannot be used, in which case nothing it made is kept.
    bool initialize();
    void release();
    // True only while every object of the pass exists.
    bool isReady() const;
    // One step: target storage size / source storage size must lie within 1 .. 2 in each direction;
    // sharpness 0 .. 1 (clamped). False when the target was written, true when nothing was done. The
    // framebuffer binding, viewport, program, vertex array, blending, scissor test, active unit and the
    // textures of units 0 to 2 are restored afterwards.
    bool run(const TUpscaleImage& target, const TUpscaleImage& source, float sharpness);

    // Rows of the coefficient tables: 64 sub-pixel phases of 8 floats (two RGBA texels) each.
    static constexpr int kPhaseCount = 64;

protected:
    // The steps of initialize, each true on failure; separate so that a failure at any step can be shown
    // to leave nothing behind.
    virtual bool createProgram();
    virtual bool createTables();
    virtual bool createVertexArray();

    unsigned program = 0;
    unsigned scalerTable = 0;
    unsigned sharpenTable = 0;
    unsigned vertexArray = 0;
    int sourceSizeLocation = -1;
    int targetSizeLocation = -1;
    int sharpnessLocation = -1;
};

} // namespace quorvel

// An OpenGL 3.3 core context for tests of the GL renderer and its shaders: a hidden SDL window on Mesa's
// software rasteriser, without its shader cache on disk (SDL_VIDEODRIVER=offscreen, LIBGL_ALWAYS_SOFTWARE=1,
// MESA_SHADER_CACHE_DISABLE=true; each is set here when the environment does not set it). One context per
// process, made on first use and current on the thread that asked for it; tests that cannot get one skip
// (CGlTest) instead of failing.
//
// Leak reports: Mesa keeps some allocations for the life of its driver, and once SDL unloads the GL
// libraries (SDL_Quit in any test of the process) LeakSanitizer reports them from "<unknown module>",
// which no suppression can name. So the context is never torn down, and every Mesa / LLVM module loaded
// when a test acquires the context is pinned (dlopen with RTLD_NODELETE): the driver's memory stays
// reachable, and whatever it still reports stays attributable, for tests/support/lsan-gl.supp (wired
// through LSAN_OPTIONS by the render tests) to suppress by module name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvel {

class CGlTestContext {
public:
    // True when a GL 3.3 core context is current on this thread (made on the first call).
    static bool acquire();
};

// Base fixture: skips the test when no context can be made.
class CGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CGlTestContext::acquire())
            GTEST_SKIP() << "no OpenGL 3.3 core context";
    }
};

// A width x height RGBA8 (or, with floatPixels, RGBA32F) texture with a framebuffer drawing into it,
// deleted with the object.
class CGlTestTarget {
public:
    CGlTestTarget(int width, int height, bool floatPixels = false);
    ~CGlTestTarget();
    CGlTestTarget(const CGlTestTarget&) = delete;
    CGlTestTarget& operator=(const CGlTestTarget&) = delete;

    unsigned texture() const { return textureName; }
    unsigned framebuffer() const { return framebufferName; }
    int width() const { return targetWidth; }
    int height() const { return targetHeight; }
    // Binds the framebuffer for drawing with a viewport over all of it.
    void bind() const;
    // Fills the texture with pixels given as 0xAARRGGBB, row 0 first (row 0 is the top of the picture).
    void upload(const std::vector<uint32_t>& pixels) const;
    // The pixels as 0xAARRGGBB, framebuffer row 0 first.
    std::vector<uint32_t> read() const;
    // The pixels as red, green, blue, alpha floats, framebuffer row 0 first (what a shader wrote, unrounded
    // on a float target).
    std::vector<float> readFloats() const;

private:
    unsigned textureName = 0;
    unsigned framebufferName = 0;
    int targetWidth;
    int targetHeight;
};

} // namespace quorvel

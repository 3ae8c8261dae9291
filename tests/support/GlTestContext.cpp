#include "tests/support/GlTestContext.h"

#include "platform/GlContext.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvel {
namespace {

struct TContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool tried = false;
    bool usable = false;
};

TContext& sharedContext()
{
    // Never destroyed: tearing the driver down is what makes its leaks unattributable.
    static TContext* context = new TContext();
    return *context;
}

bool makeContext(TContext& c)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // No shader cache on disk: what a test compiles must not depend on what an earlier run left in the
    // user's cache, and the cache's writer thread would go on allocating behind the test, at low
    // priority and so late on a busy machine, while a translation forks its child (whose allocator
    // locks a thread held at the fork stay held) and while the leak check stops every thread.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "GL test context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    c.window = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (c.window == nullptr) {
        std::fprintf(stderr, "GL test context: %s\n", SDL_GetError());
        return false;
    }
    c.context = SDL_GL_CreateContext(c.window);
    if (c.context == nullptr) {
        std::fprintf(stderr, "GL test context: %s\n", SDL_GetError());
        return false;
    }
    if (epoxy_gl_version() < 33 || !epoxy_is_desktop_gl()) {
        std::fprintf(stderr, "GL test context: GL %d is below 3.3 core\n", epoxy_gl_version());
        return false;
    }
    return true;
}

} // namespace

bool CGlTestContext::acquire()
{
    TContext& c = sharedContext();
    if (!c.tried) {
        c.tried = true;
        c.usable = makeContext(c);
    }
    if (!c.usable)
        return false;
    // Another test of the process may have shut SDL's video down, and the window with it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GL_MakeCurrent(c.window, c.context) != 0) {
        c.usable = makeContext(c);
        if (!c.usable)
            return false;
    }
    // Again on every use: the driver may have loaded more of itself since (a shader compiler, say).
    keepGlDriverLoaded();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

CGlTestTarget::CGlTestTarget(int width, int height, bool floatPixels) : targetWidth(width), targetHeight(height)
{
    glGenTextures(1, &textureName);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, floatPixels ? GL_RGBA32F : GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenFramebuffers(1, &framebufferName);
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

CGlTestTarget::~CGlTestTarget()
{
    glDeleteFramebuffers(1, &framebufferName);
    glDeleteTextures(1, &textureName);
}

void CGlTestTarget::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
    glViewport(0, 0, targetWidth, targetHeight);
}

void CGlTestTarget::upload(const std::vector<uint32_t>& pixels) const
{
    glBindTexture(GL_TEXTURE_2D, textureName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, targetWidth, targetHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    pixels.data());
}

std::vector<uint32_t> CGlTestTarget::read() const
{
    std::vector<uint32_t> pixels(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferName);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, targetWidth, targetHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

std::vector<float> CGlTestTarget::readFloats() const
{
    std::vector<float> values(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferName);
    glReadPixels(0, 0, targetWidth, targetHeight, GL_RGBA, GL_FLOAT, values.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return values;
}

} // namespace quorvel

#include "render/gl/GpuSurface.h"

#include "render/gl/GlTexture.h"

#include "render/gl/GlEntryPoints.h"
#include "render/gl/GpuRenderer.h"

#include <cstring>

namespace quorvel {

namespace {

// A hash of one row's bytes, eight at a time; it only has to tell an edited row from its old self.
uint64_t hashRow(const uint8_t* row, size_t bytes)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < bytes; ++i)
        h = (h ^ row[i]) * 0x100000001B3ull;
    return h;
}

// The pixel transfer of a format: 32-bit pixels are B, G, R, A in memory.
void transferFormat(int format, GLenum& external, GLint& internal)
{
    if (format == ISurface::FORMAT_GRAY8) {
        external = GL_RED;
        internal = GL_R8;
    } else {
        external = GL_BGRA;
        internal = GL_RGBA8;
    }
}

} // namespace

CGpuSurface::CGpuSurface(std::shared_ptr<CGpuRenderer> renderer_)
    : renderer(std::move(renderer_))
{
    if (renderer)
        renderer->addDeviceListener(this, [this](bool restored) { onDeviceReset(restored); });
}

CGpuSurface::~CGpuSurface()
{
    releaseDeviceObjects();
    if (renderer)
        renderer->removeDeviceListener(this);
}

bool CGpuSurface::create(int width_, int height_, int format_, unsigned flags_)
{
    if (renderer && renderer->onDrawingThread())
        renderer->flushQuads(); // quads waiting to be drawn may read this picture or target
    if (sized && width_ == width && height_ == height && format_ == format && flags_ == flags) {
        if (flags_ & FLAG_ZEROED)
            clear(); // the old pixels stay: the promise of zero is kept by hand
        return false;
    }
    // Targets are drawn into as colour: a grey one cannot be.
    if ((flags_ & FLAG_RENDER_TARGET) && format_ != FORMAT_RGB32 && format_ != FORMAT_ARGB32)
        return true;
    releaseDeviceObjects();
    sized = false;
    const bool failed = CSurface::create(width_, height_, format_, flags_);
    storageWidth = width;
    storageHeight = height;
    if (failed)
        return true;
    // The texture of a target starts cleared; its read-back copy starts the same.
    if (isRenderTarget())
        std::memset(pixels, 0, size_t(getByteSize()));
    uploaded = isRenderTarget();
    sized = true;
    return false;
}

uint8_t* CGpuSurface::getRow(int y)
{
    if (!pixels || format < FORMAT_GRAY8 || format > FORMAT_ARGB32)
        return nullptr;
    return pixels + ptrdiff_t(y) * getPitch();
}

bool CGpuSurface::makeTexture()
{
    if (texture != 0 && generation == (renderer ? renderer->getGeneration() : 0))
        return false;
    // A texture the driver refused (too large) is reported once, not at every frame that samples it.
    if (textureRefused && renderer && generation == renderer->getGeneration())
        return true;
    texture = framebuffer = copyTexture = 0;
    if (!sized || !renderer || !renderer->onDrawingThread())
        return true;
    generation = renderer->getGeneration();
    textureRefused = true;
    rowHashes.clear();
    GLenum external;
    GLint internal;
    transferFormat(format, external, internal);
    unsigned error = GL_NO_ERROR;
    texture = createTexture2D(internal, storageWidth, storageHeight, external, GL_UNSIGNED_BYTE, nullptr, error);
    if (texture == 0) {
        CGpuRenderer::reportCallFailure("glTexImage2D(GL_TEXTURE_2D,0,internalFormat,width,height,0,format,type,NULL)",
            error);
        return true;
    }
    if (isRenderTarget() && format == FORMAT_RGB32) {
        // An opaque target is sampled opaque, as the software renderer reads it: what no layer
        // covered (cleared to zero) shows as black, not as a hole in the picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    if (isRenderTarget()) {
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status == GL_FRAMEBUFFER_COMPLETE) {
            // A new target is transparent black, as its read-back buffer already is.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            CGpuRenderer::reportCallFailure("glCheckFramebufferStatus(GL_FRAMEBUFFER)", status);
            glDeleteFramebuffers(1, &framebuffer);
            framebuffer = 0;
            return true;
        }
    }
    textureRefused = false;
    return false;
}

void CGpuSurface::beginCpuAccess()
{
    if (renderer && renderer->onDrawingThread())
        renderer->flushQuads(); // quads waiting to be drawn may read this picture or target
    if (!isRenderTarget()) {
        uploaded = false;
        return;
    }
    // Only the drawing thread can read the texture; a target nobody drew into yet is still the
    // cleared buffer.
    if (!pixels || texture == 0 || !renderer || !renderer->onDrawingThread()
        || generation != renderer->getGeneration() || framebuffer == 0)
        return;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, storageWidth, storageHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
}

void CGpuSurface::clear()
{
    if (renderer && renderer->onDrawingThread())
        renderer->flushQuads(); // quads waiting to be drawn may read this picture or target
    CSurface::clear();
    if (!isRenderTarget()) {
        uploaded = false;
        return;
    }
    // A texture not made yet starts cleared; only the drawing thread can reach one that is.
    if (texture == 0 || framebuffer == 0 || !renderer || !renderer->onDrawingThread()
        || generation != renderer->getGeneration())
        return;
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
}

void CGpuSurface::upload()
{
    if (renderer && renderer->onDrawingThread())
        renderer->flushQuads(); // quads waiting to be drawn may read this picture or target
    lastUploadRuns.clear();
    if (!pixels || makeTexture())
        return;
    GLenum external;
    GLint internal;
    transferFormat(format, external, internal);
    const size_t rowBytes = size_t(getPitch());
    const bool first = rowHashes.size() != size_t(storageHeight);
    if (first)
        rowHashes.assign(size_t(storageHeight), 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are compared with what the texture holds; each run of changed rows is one transfer.
    int runStart = -1;
    for (int y = 0; y <= storageHeight; ++y) {
        bool changed = false;
        if (y < storageHeight) {
            const uint64_t h = hashRow(getRow(y), rowBytes);
            changed = first || h != rowHashes[size_t(y)];
            rowHashes[size_t(y)] = h;
        }
        if (changed && runStart < 0) {
            runStart = y;
        } else if (!changed && runStart >= 0) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, runStart, storageWidth, y - runStart, external, GL_UNSIGNED_BYTE,
                getRow(runStart));
            lastUploadRuns.emplace_back(runStart, y - runStart);
            runStart = -1;
        }
    }
    uploaded = true;
}

unsigned CGpuSurface::getTexture()
{
    if (!renderer || !renderer->onDrawingThread())
        return 0;
    if (generation != renderer->getGeneration() || texture == 0) {
        // A texture made anew holds nothing yet: a picture sends its buffer again.
        if (!isRenderTarget())
            uploaded = false;
        if (makeTexture())
            return 0;
    }
    if (!uploaded)
        upload();
    return backCopyInUse && copyTexture != 0 ? copyTexture : texture;
}

unsigned CGpuSurface::getFramebuffer()
{
    if (!isRenderTarget() || makeTexture())
        return 0;
    return framebuffer;
}

bool CGpuSurface::captureBackCopy()
{
    if (renderer && renderer->onDrawingThread())
        renderer->flushQuads(); // quads waiting to be drawn may read this picture or target
    const unsigned source = getFramebuffer();
    if (!isRenderTarget() || source == 0)
        return true;
    if (copyTexture == 0) {
        unsigned error = GL_NO_ERROR;
        copyTexture = createTexture2D(GL_RGBA8, storageWidth, storageHeight, GL_BGRA, GL_UNSIGNED_BYTE, nullptr, error);
        if (copyTexture == 0) {
            CGpuRenderer::reportCallFailure("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA8,width,height,0,GL_BGRA,"
                                            "GL_UNSIGNED_BYTE,NULL)",
                error);
            return true;
        }
    }
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindTexture(GL_TEXTURE_2D, copyTexture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, storageWidth, storageHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    backCopyInUse = true;
    return false;
}

void CGpuSurface::releaseBackCopy()
{
    backCopyInUse = false;
}

void CGpuSurface::releaseName(unsigned& name, bool isFramebuffer)
{
    if (renderer && renderer->onDrawingThread())
        renderer->flushQuads(); // quads waiting to be drawn may read this picture or target
    if (name != 0 && renderer) {
        if (isFramebuffer)
            renderer->releaseFramebuffer(name, generation);
        else
            renderer->releaseTexture(name, generation);
    }
    name = 0;
}

void CGpuSurface::releaseDeviceObjects()
{
    releaseName(copyTexture, false);
    releaseName(framebuffer, true);
    releaseName(texture, false);
    rowHashes.clear();
    uploaded = false;
    backCopyInUse = false;
    textureRefused = false;
}

void CGpuSurface::onDeviceReset(bool restored)
{
    if (!restored) {
        releaseDeviceObjects();
        return;
    }
    if (isRenderTarget() && sized) {
        const int w = width, h = height, f = format;
        const unsigned fl = flags;
        sized = false;
        create(w, h, f, fl);
    }
}

} // namespace quorvel

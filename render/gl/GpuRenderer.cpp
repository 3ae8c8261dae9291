#include "render/gl/GpuRenderer.h"

#include "render/gl/GlTexture.h"

#include "platform/Clock.h"
#include "platform/GlContext.h"
#include "platform/MessageBox.h"
#include "platform/ThreadRoom.h"
#include "render/gl/BuiltinShaders.h"
#include "render/gl/GlDeviceChoice.h"
#include "render/gl/GlEntryPoints.h"
#include "render/gl/GlShaderProgram.h"
#include "render/gl/GpuLayer.h"
#include "render/gl/GpuSurface.h"
#include "render/gl/HlslTranslator.h"
#include "render/gl/UpscalePass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quorvel {

namespace {

// Swaps closer together than this, on average, cannot have waited for a display of 60 Hz or
// slower (nor for most faster ones): the driver ignores the swap interval.
constexpr uint32_t UNPACED_SWAP_MS = 12;
constexpr int SWAPS_MEASURED = 30;

// Bounds on the work of placing a queued quad: how many waiting runs it looks back over, how many areas
// of one run it compares (a larger run counts as covering all that its bounds meet), and how many runs
// may wait.
constexpr size_t QUAD_RUNS_SCANNED = 8;
constexpr size_t QUAD_AREAS_COMPARED = 512;
constexpr size_t QUAD_RUNS_WAITING = 64;

// The threads that must still start besides the software rasterizer's for it to be trusted to have all
// of its own: the program's sound and decoding threads need room as well.
constexpr unsigned SOFTWARE_GL_SPARE_THREADS = 2;

} // namespace

CGpuRenderer::CGpuRenderer()
    : CGpuRenderer([](void* nativeWindow, TGlContextFailure& failure) { return createGlContext(nativeWindow, failure); })
{
}

CGpuRenderer::CGpuRenderer(ContextFactory factory)
    : contextFactory(std::move(factory))
{
}

CGpuRenderer::~CGpuRenderer()
{
    releaseDevice();
}

void CGpuRenderer::reportCallFailure(const std::string& call, unsigned code)
{
    char text[64];
    std::snprintf(text, sizeof text, " failed. (0x%08X)", code);
    messageBox(nullptr, call + text, "Error", MB_OK);
}

bool CGpuRenderer::onDrawingThread() const
{
    return context != nullptr && std::this_thread::get_id() == drawingThread && context->isCurrent();
}

bool CGpuRenderer::initialize(void* window_)
{
    releaseDevice();
    window = window_;

    TGlContextFailure failure;
    context = contextFactory ? contextFactory(window, failure) : nullptr;
    if (!context) {
        reportCallFailure(failure.call.empty() ? "SDL_GL_CreateContext(window)" : failure.call, failure.code);
        return true;
    }
    drawingThread = std::this_thread::get_id();
    if (!context->isCurrent() && context->makeCurrent()) {
        reportCallFailure("SDL_GL_MakeCurrent(window,context)", 0xFFFFFFFFu);
        return true;
    }

    if (!loadGlEntryPoints()) {
        std::fprintf(stderr, "quorvel: libepoxy.so.0 cannot be loaded: drawing with the CPU renderer\n");
        return true;
    }

    // A software rasterizer is no graphics device: the stage draws with the CPU renderer instead,
    // which is faster on the same processor. Not an error the player must hear of.
    const auto* glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string declined = declineGlContext(glRenderer ? glRenderer : "", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
    if (!declined.empty()) {
        std::fprintf(stderr, "quorvel: %s\n", declined.c_str());
        return true;
    }
    // Mesa's software rasterizer starts its threads with the context and waits for ever, at the first
    // frame it draws, for any it could not start. Under a process-count limit that left no room after
    // them, some of them may be missing: the CPU renderer draws instead.
    if (glRenderer && isSoftwareRasterizer(glRenderer) && !threadsCanStart(SOFTWARE_GL_SPARE_THREADS)) {
        std::fprintf(stderr, "quorvel: too few threads can be started for the software rasterizer: drawing with"
                             " the CPU renderer\n");
        return true;
    }

    // A minimised window has no client area: it is restored once; a window that stays empty fails
    // without a word, as there is nothing to report to the player.
    int width = 0, height = 0;
    context->getDrawableSize(width, height);
    if (width < 1 || height < 1) {
        if (!context->isMinimized())
            return true;
        context->restore();
        context->getDrawableSize(width, height);
        if (width < 1 || height < 1)
            return true;
    }

    if (!epoxyIsDesktopGl() || epoxyGlVersion() < 33) {
        messageBox(nullptr, "Unknown feature level.", "Error", MB_OK);
        return true;
    }

    // The fixed pipeline state: no depth, no culling (a mirrored layer turns its quad over), no
    // scissor, and rows of any byte length in both directions.
    clearGlErrors();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(TGpuVertex) * 4, nullptr, GL_STREAM_DRAW);
    // Locations as the shared vertex shader declares them: POSITION 0, TEXCOORD0 1, TEXCOORD1 2.
    for (GLuint location = 0; location < 3; ++location) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, sizeof(TGpuVertex),
            reinterpret_cast<const void*>(uintptr_t(location) * 8));
    }
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        reportCallFailure("glVertexAttribPointer(location,2,GL_FLOAT,GL_FALSE,sizeof(vertex),offset)", error);
        return true;
    }

    // Pictures are sampled linearly, or nearest where every pixel centre meets a texel centre.
    for (auto [name, filter] : { std::pair { &sampler, GL_LINEAR }, std::pair { &nearestSampler, GL_NEAREST } }) {
        glGenSamplers(1, name);
        glSamplerParameteri(*name, GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(*name, GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(*name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(*name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(*name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        reportCallFailure("glGenSamplers(1,&sampler)", error);
        return true;
    }

    const uint8_t transparent[4] = { 0, 0, 0, 0 };
    unsigned error = GL_NO_ERROR;
    transparentTexture = createTexture2D(GL_RGBA8, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, transparent, error);
    if (transparentTexture == 0) {
        reportCallFailure("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA8,1,1,0,GL_BGRA,GL_UNSIGNED_BYTE,transparent)", error);
        return true;
    }

    if (makeBackBuffer(width, height))
        return true;

    // The vertex shader and the catalogue were translated when the program was built.
    vertexShader = builtinVertexShader();
    if (!vertexShader || !vertexShader->ok()) {
        messageBox(nullptr, vertexShader ? vertexShader->message : std::string("vs"), "Shader compilation error",
            MB_OK);
        vertexShader.reset();
        return true;
    }
    pixelShaders.assign(SHADER_COUNT, nullptr);

    // A refused interval is known at once; one that is accepted and ignored shows in present.
    hasResetStatus = epoxyGlVersion() >= 45;
    unpaced = context->setSwapInterval(1);
    measuredSwaps = 0;
    featureLevel = FEATURE_LEVEL_11_0;
    bindTarget();
    return false;
}

bool CGpuRenderer::makeBackBuffer(int width, int height)
{
    releaseBackBuffer();
    unsigned error = GL_NO_ERROR;
    backTexture = createTexture2D(GL_RGBA8, width, height, GL_BGRA, GL_UNSIGNED_BYTE, nullptr, error);
    if (backTexture == 0) {
        reportCallFailure("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA8,width,height,0,GL_BGRA,GL_UNSIGNED_BYTE,NULL)", error);
        return true;
    }
    glGenFramebuffers(1, &backFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, backFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        reportCallFailure("glCheckFramebufferStatus(GL_FRAMEBUFFER)", status);
        return true;
    }
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    backWidth = width;
    backHeight = height;
    return false;
}

void CGpuRenderer::releaseBackBuffer()
{
    if (backFramebuffer != 0)
        glDeleteFramebuffers(1, &backFramebuffer);
    if (backTexture != 0)
        glDeleteTextures(1, &backTexture);
    backFramebuffer = backTexture = 0;
    backWidth = backHeight = 0;
}

void CGpuRenderer::releaseDevice()
{
    quadBatches.clear();
    if (context && std::this_thread::get_id() == drawingThread && (context->isCurrent() || !context->makeCurrent())) {
        upscalePass.reset();
        customShaders.clear();
        pixelShaders.clear();
        drainReleases();
        releaseBackBuffer();
        if (sampler != 0)
            glDeleteSamplers(1, &sampler);
        if (nearestSampler != 0)
            glDeleteSamplers(1, &nearestSampler);
        if (transparentTexture != 0)
            glDeleteTextures(1, &transparentTexture);
        if (vertexBuffer != 0)
            glDeleteBuffers(1, &vertexBuffer);
        if (vertexArray != 0)
            glDeleteVertexArrays(1, &vertexArray);
    } else {
        // Without the context (its window already destroyed) nothing can be deleted: the context's
        // end frees the GL side. The objects' own destructors would call GL, so they are kept,
        // reachable, until the process ends.
        static auto* orphans = new std::vector<std::shared_ptr<void>>();
        if (upscalePass)
            orphans->push_back(std::shared_ptr<CUpscalePass>(upscalePass.release(), [](CUpscalePass*) { }));
        for (auto& program : pixelShaders)
            if (program)
                orphans->push_back(program);
        for (auto& [name, program] : customShaders)
            orphans->push_back(program);
        customShaders.clear();
        pixelShaders.clear();
    }
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        pendingTextures.clear();
        pendingFramebuffers.clear();
    }
    sampler = nearestSampler = transparentTexture = vertexBuffer = vertexArray = 0;
    backFramebuffer = backTexture = 0;
    backWidth = backHeight = 0;
    vertexShader.reset();
    context.reset();
    ++generation;
    drawingThread = std::thread::id();
    featureLevel = 0;
    renderTarget = nullptr;
    targetFramebuffer = 0;
    window = nullptr;
    clearPending = 0;
    unpaced = false;
}

void CGpuRenderer::releaseTexture(unsigned name, uint64_t nameGeneration)
{
    flushQuads();
    if (name == 0 || nameGeneration != generation)
        return;
    if (onDrawingThread()) {
        glDeleteTextures(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(releaseMutex);
    pendingTextures.push_back(name);
}

void CGpuRenderer::releaseFramebuffer(unsigned name, uint64_t nameGeneration)
{
    flushQuads();
    if (name == 0 || nameGeneration != generation)
        return;
    if (onDrawingThread()) {
        glDeleteFramebuffers(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(releaseMutex);
    pendingFramebuffers.push_back(name);
}

void CGpuRenderer::drainReleases()
{
    std::vector<unsigned> textures, framebuffers;
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        textures.swap(pendingTextures);
        framebuffers.swap(pendingFramebuffers);
    }
    if (!framebuffers.empty())
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    if (!textures.empty())
        glDeleteTextures(GLsizei(textures.size()), textures.data());
}

bool CGpuRenderer::beginFrame()
{
    flushQuads();
    // Something else may have taken the thread's binding (a second context in the process).
    if (context && std::this_thread::get_id() == drawingThread && !context->isCurrent())
        context->makeCurrent();
    if (!onDrawingThread())
        return false;
    drainReleases();
    bindTarget();
    glBindVertexArray(vertexArray);
    bindSampler(0);
    return false;
}

int CGpuRenderer::getTargetWidth()
{
    return renderTarget ? renderTarget->getStorageWidth() : backWidth;
}

int CGpuRenderer::getTargetHeight()
{
    return renderTarget ? renderTarget->getStorageHeight() : backHeight;
}

void CGpuRenderer::setRenderTarget(ISurface* target)
{
    flushQuads();
    renderTarget = target;
    bindTarget();
}

void CGpuRenderer::bindTarget()
{
    if (!onDrawingThread()) {
        targetFramebuffer = 0;
        return;
    }
    unsigned framebuffer = backFramebuffer;
    if (renderTarget) {
        // Only the renderer's own render targets have a framebuffer; anything else draws nowhere.
        auto* gpu = dynamic_cast<CGpuSurface*>(renderTarget);
        framebuffer = gpu ? gpu->getFramebuffer() : 0;
    }
    targetFramebuffer = framebuffer;
    if (framebuffer == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, getTargetWidth(), getTargetHeight());
}

void CGpuRenderer::bindSampler(int unit, bool exactTexels) const
{
    glBindSampler(GLuint(unit), exactTexels ? nearestSampler : sampler);
}

void CGpuRenderer::clear()
{
    flushQuads();
    if (targetFramebuffer == 0 || !onDrawingThread())
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

void CGpuRenderer::closeQuadBatch()
{
    if (quadBatchDepth > 0 && --quadBatchDepth == 0)
        flushQuads();
}

bool CGpuRenderer::QuadBatch::covers(const QuadArea& area) const
{
    if (!bounds.meets(area))
        return false;
    if (areas.size() > QUAD_AREAS_COMPARED)
        return true;
    return std::any_of(areas.begin(), areas.end(), [&](const QuadArea& queued) { return queued.meets(area); });
}

void CGpuRenderer::queueQuad(const std::shared_ptr<CGlShaderProgram>& program, unsigned texture, bool exactTexels,
    unsigned blendSource, unsigned blendDestination, const void* constants, size_t constantBytes,
    const TGpuVertex (&vertices)[4])
{
    QuadArea area { vertices[0].position[0], vertices[0].position[1], vertices[0].position[0], vertices[0].position[1] };
    for (const TGpuVertex& corner : vertices) {
        area.left = std::min(area.left, corner.position[0]);
        area.right = std::max(area.right, corner.position[0]);
        area.bottom = std::min(area.bottom, corner.position[1]);
        area.top = std::max(area.top, corner.position[1]);
    }
    const auto* bytes = static_cast<const uint8_t*>(constants);
    auto sameState = [&](const QuadBatch& batch) {
        return batch.program == program && batch.texture == texture && batch.exactTexels == exactTexels
            && batch.blendSource == blendSource && batch.blendDestination == blendDestination
            && batch.constants.size() == constantBytes
            && std::equal(batch.constants.begin(), batch.constants.end(), bytes);
    };
    // The latest run of the same state, unless a later run lies under part of the quad.
    QuadBatch* run = nullptr;
    for (size_t back = 1; back <= quadBatches.size() && back <= QUAD_RUNS_SCANNED; ++back) {
        QuadBatch& batch = quadBatches[quadBatches.size() - back];
        if (sameState(batch)) {
            run = &batch;
            break;
        }
        if (batch.covers(area))
            break;
    }
    if (!run) {
        if (quadBatches.size() >= QUAD_RUNS_WAITING)
            flushQuads();
        run = &quadBatches.emplace_back();
        run->program = program;
        run->texture = texture;
        run->exactTexels = exactTexels;
        run->blendSource = blendSource;
        run->blendDestination = blendDestination;
        run->constants.assign(bytes, bytes + constantBytes);
        run->bounds = area;
    }
    // The strip's two triangles, in the strip's own order.
    for (int corner : { 0, 1, 2, 2, 1, 3 })
        run->vertices.push_back(vertices[corner]);
    run->areas.push_back(area);
    run->bounds = { std::min(run->bounds.left, area.left), std::min(run->bounds.bottom, area.bottom),
        std::max(run->bounds.right, area.right), std::max(run->bounds.top, area.top) };
}

void CGpuRenderer::flushQuads()
{
    if (quadBatches.empty())
        return;
    std::vector<QuadBatch> batches = std::move(quadBatches);
    quadBatches.clear();
    if (!onDrawingThread())
        return;
    // All runs in one upload, each then drawn from its own part of the buffer.
    quadVertices.clear();
    for (const QuadBatch& batch : batches)
        quadVertices.insert(quadVertices.end(), batch.vertices.begin(), batch.vertices.end());
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quadVertices.size() * sizeof(TGpuVertex)), quadVertices.data(),
        GL_STREAM_DRAW);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // As a single layer's draw binds it: the picture on unit 1, transparent black on every other unit
    // the shader samples, the blend of the layer mode.
    constexpr int UNIT_FORE = 1;
    int lastUnit = UNIT_FORE;
    GLint first = 0;
    for (const QuadBatch& batch : batches) {
        const auto count = GLsizei(batch.vertices.size());
        if (batch.program) {
            batch.program->use();
            batch.program->setConstants(0, batch.constants.data(), batch.constants.size());
            glActiveTexture(GLenum(GL_TEXTURE0 + UNIT_FORE));
            glBindTexture(GL_TEXTURE_2D, batch.texture != 0 ? batch.texture : transparentTexture);
            bindSampler(UNIT_FORE, batch.exactTexels);
            for (int unit : batch.program->getTextureRegisters()) {
                if (unit == UNIT_FORE)
                    continue;
                glActiveTexture(GLenum(GL_TEXTURE0 + unit));
                glBindTexture(GL_TEXTURE_2D, transparentTexture);
                bindSampler(unit);
                lastUnit = std::max(lastUnit, unit);
            }
            glBlendFuncSeparate(batch.blendSource, batch.blendDestination, GL_SRC_ALPHA, GL_ONE);
            glDrawArrays(GL_TRIANGLES, first, count);
        }
        first += count;
    }
    for (int unit = 0; unit <= lastUnit; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void CGpuRenderer::drawQuad(const TGpuVertex (&vertices)[4])
{
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // A fresh store per quad: the driver need not wait for the previous draw to finish reading.
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void CGpuRenderer::present()
{
    flushQuads();
    if (!onDrawingThread() || backFramebuffer == 0)
        return;
    int drawableWidth = 0, drawableHeight = 0;
    context->getDrawableSize(drawableWidth, drawableHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (drawableWidth != backWidth || drawableHeight != backHeight) {
        // Until the window's new size reaches resizeBuffers, what the frame does not cover is black.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The frame's first row is the window's top row: GL counts window rows from the bottom.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer);
    glBlitFramebuffer(0, 0, backWidth, backHeight, 0, drawableHeight, backWidth, drawableHeight - backHeight,
        GL_COLOR_BUFFER_BIT, GL_NEAREST);

    context->swapBuffers();

    // A swap that waits for the display cannot come round faster than the display. Once swaps
    // are seen to come faster, that holds for good: the loop's own pacing then slows them.
    const uint32_t now = currentClock().milliseconds();
    if (!unpaced) {
        if (measuredSwaps == 0)
            measureStart = now;
        if (++measuredSwaps > SWAPS_MEASURED) {
            if (now - measureStart < UNPACED_SWAP_MS * SWAPS_MEASURED)
                unpaced = true;
            measuredSwaps = 0;
        }
    }
    if (hasResetStatus && glGetGraphicsResetStatus() != GL_NO_ERROR)
        messageBox(nullptr, "Device Lost!", "Error", MB_OK);
    bindTarget();
}

void CGpuRenderer::captureScreen(std::shared_ptr<ISurface> surface)
{
    flushQuads();
    if (!surface || surface->create(backWidth, backHeight, ISurface::FORMAT_RGB32, 0))
        return;
    surface->beginCpuAccess();
    if (!onDrawingThread() || backFramebuffer == 0 || !surface->getRow(0))
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer);
    // The back buffer's rows are already top-down; the surface's rows are storage-width long.
    glPixelStorei(GL_PACK_ROW_LENGTH, surface->getPitch() / 4);
    glReadPixels(0, 0, backWidth, backHeight, GL_BGRA, GL_UNSIGNED_BYTE, surface->getRow(0));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    bindTarget();
}

std::shared_ptr<ILayer> CGpuRenderer::createLayer()
{
    return std::make_shared<CGpuLayer>(shared_from_this());
}

std::shared_ptr<ISurface> CGpuRenderer::createSurface()
{
    auto surface = std::make_shared<CGpuSurface>(shared_from_this());
    surface->create(0, 0, ISurface::FORMAT_ARGB32, 0);
    return surface;
}

std::shared_ptr<CGlShaderProgram> CGpuRenderer::linkPixelShader(const THlslTranslation& pixel, std::string& message)
{
    if (!vertexShader || !onDrawingThread()) {
        message = "The renderer has no device.";
        return nullptr;
    }
    std::unique_ptr<CGlShaderProgram> program = CGlShaderProgram::link(*vertexShader, pixel, message);
    return std::shared_ptr<CGlShaderProgram>(std::move(program));
}

std::shared_ptr<CGlShaderProgram> CGpuRenderer::getPixelShader(int index)
{
    if (index < 0 || index >= SHADER_COUNT || size_t(index) >= pixelShaders.size())
        return nullptr;
    if (pixelShaders[size_t(index)])
        return pixelShaders[size_t(index)];
    // Nothing is cached on failure: the next request builds (and reports) again.
    auto pixel = builtinPixelShader(index);
    std::string message;
    std::shared_ptr<CGlShaderProgram> program;
    if (pixel && pixel->ok())
        program = linkPixelShader(*pixel, message);
    else
        message = pixel ? pixel->message : std::string();
    if (!program) {
        messageBox(nullptr, message, "Shader compilation error", MB_OK);
        return nullptr;
    }
    pixelShaders[size_t(index)] = program;
    return program;
}

std::string CGpuRenderer::compileShader(const std::string& name, const std::string& source)
{
    auto pixel = translateHlsl(source, name, EShaderStage::Pixel);
    if (!pixel || !pixel->ok())
        return pixel && !pixel->message.empty() ? pixel->message : name + ": the shader could not be compiled.";
    std::string message;
    std::shared_ptr<CGlShaderProgram> program = linkPixelShader(*pixel, message);
    // A shader that does not build leaves an earlier one of that name in place.
    if (!program)
        return message.empty() ? name + ": the shader could not be linked." : message;
    customShaders[name] = std::move(program);
    return std::string();
}

std::shared_ptr<CGlShaderProgram> CGpuRenderer::getCustomShader(const std::string& name)
{
    const auto found = customShaders.find(name);
    return found != customShaders.end() ? found->second : nullptr;
}

bool CGpuRenderer::resizeBuffers()
{
    flushQuads();
    if (!onDrawingThread())
        return false;
    int width = 0, height = 0;
    context->getDrawableSize(width, height);
    // A minimised window keeps the frame it had; the next restore brings the size back.
    if (width < 1 || height < 1 || (width == backWidth && height == backHeight))
        return false;
    makeBackBuffer(width, height);
    bindTarget();
    return false;
}

void CGpuRenderer::notifyDeviceReset()
{
    // A listener may add or remove listeners (a surface made or dropped while it rebuilds).
    std::map<const void*, std::function<void(bool)>> listeners;
    {
        std::lock_guard<std::recursive_mutex> lock(listenerMutex);
        listeners = deviceListeners;
    }
    for (const auto& [owner, listener] : listeners)
        listener(false);
    for (const auto& [owner, listener] : listeners)
        listener(true);
}

void CGpuRenderer::addDeviceListener(const void* owner, std::function<void(bool)> listener)
{
    std::lock_guard<std::recursive_mutex> lock(listenerMutex);
    deviceListeners[owner] = std::move(listener);
}

void CGpuRenderer::removeDeviceListener(const void* owner)
{
    std::lock_guard<std::recursive_mutex> lock(listenerMutex);
    deviceListeners.erase(owner);
}

bool CGpuRenderer::initNis()
{
    if (upscalePass && upscalePass->isReady())
        return false;
    if (featureLevel < FEATURE_LEVEL_11_0 || !onDrawingThread())
        return true;
    auto pass = std::make_unique<CUpscalePass>();
    const bool failed = pass->initialize();
    bindTarget();
    if (failed)
        return true;
    upscalePass = std::move(pass);
    return false;
}

bool CGpuRenderer::upscaleNis(std::shared_ptr<ISurface> target, std::shared_ptr<ISurface> source,
    std::unordered_map<TSize<int>, std::shared_ptr<ISurface>>& intermediates, float sharpness)
{
    flushQuads();
    if (!upscalePass || !upscalePass->isReady() || !target || !source)
        return true;
    const int sourceWidth = source->getStorageWidth(), sourceHeight = source->getStorageHeight();
    if (sourceWidth < 1 || sourceHeight < 1)
        return true;
    const float scale = std::max(float(target->getStorageWidth()) / float(sourceWidth),
        float(target->getStorageHeight()) / float(sourceHeight));
    if (scale < 1)
        return true;
    if (scale > 2) {
        // Each step scales at most 2x; the intermediate of each size is made once and kept.
        const TSize<int> key(2 * sourceWidth, 2 * sourceHeight);
        std::shared_ptr<ISurface>& intermediate = intermediates[key];
        if (!intermediate) {
            auto made = createSurface();
            if (made->create(key.width, key.height, source->getFormat(),
                    ISurface::FLAG_RENDER_TARGET | ISurface::FLAG_UNORDERED_ACCESS)) {
                intermediates.erase(key);
                return true;
            }
            intermediate = made;
        }
        std::shared_ptr<ISurface> step = intermediate;
        upscaleNis(step, source, intermediates, 0);
        upscaleNis(target, step, intermediates, sharpness);
        return false;
    }
    auto* to = dynamic_cast<CGpuSurface*>(target.get());
    auto* from = dynamic_cast<CGpuSurface*>(source.get());
    if (!to || !from || !(to->getFlags() & ISurface::FLAG_UNORDERED_ACCESS))
        return true;
    const TUpscaleImage output { to->getTexture(), to->getFramebuffer(), to->getStorageWidth(), to->getStorageHeight() };
    const TUpscaleImage input { from->getTexture(), from->getFramebuffer(), sourceWidth, sourceHeight };
    if (output.framebuffer == 0 || input.texture == 0)
        return true;
    const bool failed = upscalePass->run(output, input, sharpness);
    // The pass binds its own program, framebuffer and viewport.
    bindTarget();
    glBindVertexArray(vertexArray);
    return failed;
}

} // namespace quorvel

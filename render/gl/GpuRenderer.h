// The GPU renderer on OpenGL 3.3 core: one context on the game window, a persistent back
// framebuffer of the client size that every frame is drawn into and that present shows flipped
// (pictures are stored top-down everywhere, GL's window rows run bottom-up), render targets whose
// viewport follows the target, the catalogue of layer shaders and the scripts' own shaders.
#pragma once

#include "core/Size.h"
#include "render/IGraphicsRenderer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CGlShaderProgram;
class CUpscalePass;
class IGlContext;
struct TGlContextFailure;
struct THlslTranslation;

// One corner of a layer's quad: position in normalised device coordinates, texCoord0 on the
// render target (the back copy), texCoord1 on the picture and its mask. 24 bytes, as the shared
// vertex shader reads it.
struct TGpuVertex {
    float position[2];
    float texCoord0[2];
    float texCoord1[2];
};
static_assert(sizeof(TGpuVertex) == 24);

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    // The catalogue index of a layer's shader is group x 24 + mask x 8 + effects.
    enum SHADER_BLEND : int {
        SHADER_BLEND_STRAIGHT = 0, // onto targets without alpha: the fixed blend state blends
        SHADER_BLEND_SCREEN_OPAQUE = 1,
        SHADER_BLEND_MULTIPLY_OPAQUE = 2,
        SHADER_BLEND_NORMAL = 3, // onto targets with alpha: the shader blends against the back copy
        SHADER_BLEND_ADD = 4,
        SHADER_BLEND_SCREEN = 5,
        SHADER_BLEND_MULTIPLY = 6,
    };
    enum SHADER_MASK : int {
        SHADER_MASK_NONE = 0,
        SHADER_MASK_ALPHA = 1,
        SHADER_MASK_RULE = 2,
    };
    enum SHADER_EFFECT : int {
        SHADER_EFFECT_COLOR_MULTIPLY = 1,
        SHADER_EFFECT_GRAY = 2,
        SHADER_EFFECT_NEGATIVE = 4,
    };
    static constexpr int SHADER_COUNT = 168;
    // What the renderer reports as its feature level: every GL 3.3 core context counts as 11_0.
    static constexpr int FEATURE_LEVEL_11_0 = 0xB000;

    // Makes the context for the window given to initialize; null (with the failure filled in)
    // when it cannot.
    using ContextFactory = std::function<std::unique_ptr<IGlContext>(void* window, TGlContextFailure& failure)>;

    // The window given to initialize is a native window of the window layer.
    CGpuRenderer();
    explicit CGpuRenderer(ContextFactory factory);
    ~CGpuRenderer() override;
    CGpuRenderer(const CGpuRenderer&) = delete;
    CGpuRenderer& operator=(const CGpuRenderer&) = delete;

    // True on failure, also for a context on a software rasterizer that the user did not ask for
    // (GlDeviceChoice.h): the stage then draws with the CPU renderer.
    bool initialize(void* window) override;
    bool beginFrame() override;
    void present() override;
    void clear() override;
    int getWidth() override { return backWidth; }
    int getHeight() override { return backHeight; }
    ISurface* getRenderTarget() override { return renderTarget; }
    void setRenderTarget(ISurface* target) override;
    // Re-creates the surface as FORMAT_RGB32 of the back buffer's size holding the last frame.
    void captureScreen(std::shared_ptr<ISurface> surface) override;
    int getClearPending() override { return clearPending; }
    void setClearPending(int pending) override { clearPending = pending; }
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    std::string compileShader(const std::string& name, const std::string& source) override;

    // Releases every GL object and the context; the first step of initialize and of destruction.
    virtual void releaseDevice();
    // The storage size of the current target, or the back buffer's size when none is set.
    virtual int getTargetWidth();
    virtual int getTargetHeight();
    // The catalogue shader of an index, linked on first use; null outside 0..167 or when it does
    // not build (reported each time it is asked for).
    virtual std::shared_ptr<CGlShaderProgram> getPixelShader(int index);
    virtual std::shared_ptr<CGlShaderProgram> getCustomShader(const std::string& name);
    // FEATURE_LEVEL_11_0 once initialised, 0 before.
    virtual int getFeatureLevel() const { return featureLevel; }
    // Follows the window's client size with the back framebuffer; true when the device was lost.
    virtual bool resizeBuffers();
    // Every listener hears false, then every one hears true.
    virtual void notifyDeviceReset();
    // One listener per owner; a second call for an owner replaces its function.
    virtual void addDeviceListener(const void* owner, std::function<void(bool)> listener);
    virtual void removeDeviceListener(const void* owner);
    // The upscale pass: false when it is ready.
    virtual bool initNis();
    // Scales source into target (both render targets), in steps of at most 2x through
    // intermediates kept in the caller's map; false when the target was written.
    virtual bool upscaleNis(std::shared_ptr<ISurface> target, std::shared_ptr<ISurface> source,
        std::unordered_map<TSize<int>, std::shared_ptr<ISurface>>& intermediates, float sharpness);

    // ---- For the renderer's surfaces and layers (drawing thread unless said otherwise) ----

    // True on the thread that initialised the context while it lives.
    bool onDrawingThread() const;
    // Bumped by every releaseDevice: GL names of an older generation are gone with their context.
    uint64_t getGeneration() const { return generation; }
    // Deletes a texture or framebuffer now on the drawing thread, or at the next beginFrame when
    // called from another; names of an older generation are only forgotten. Any thread.
    void releaseTexture(unsigned name, uint64_t nameGeneration);
    void releaseFramebuffer(unsigned name, uint64_t nameGeneration);
    // The 1 x 1 transparent texture for units a shader samples and a layer does not feed.
    unsigned getTransparentTexture() const { return transparentTexture; }
    // The framebuffer bound for the current target; 0 when the target cannot be drawn into.
    unsigned getTargetFramebuffer() const { return targetFramebuffer; }
    // Binds the clamping sampler to a texture unit: linear filtering, or nearest when exactTexels says
    // that the quad maps texels one to one onto whole pixels (no scale, no turn, a whole-pixel offset).
    // Every pixel centre then falls on a texel centre, where linear filtering reads that texel alone:
    // the picture is the same, and a software rasterizer samples it at a fraction of the cost.
    void bindSampler(int unit, bool exactTexels = false) const;
    // Draws four vertices as a triangle strip with the program in use.
    void drawQuad(const TGpuVertex (&vertices)[4]);
    // Shows "<call> failed. (0x%08X)" with the caption "Error" (logged when there is no display).
    static void reportCallFailure(const std::string& call, unsigned code);
    // False once the swap interval was refused or present found swaps coming round faster than a
    // display (headless, software GL): the main loop must then hold its frame rate itself.
    bool swapsWaitForDisplay() const { return !unpaced; }

    // ---- Batches of plain quads: a text page is hundreds of glyphs on a few atlas pages, and a software
    // rasterizer spends most of a page on the setup of each draw. ----
    // While a batch is open (calls nest), plain quads (no mask, no custom shader, onto a target without
    // alpha) are queued and drawn together, one draw for each run of program, picture, sampling, blend
    // and constants. A quad joins the latest waiting run of its state unless a run queued after that one
    // covers part of it: it may then be drawn before quads it was queued after, only where they do not
    // meet, so the picture is as if each quad was drawn in turn. Anything else that draws, binds or
    // uploads draws the waiting quads first.
    void openQuadBatch() { ++quadBatchDepth; }
    void closeQuadBatch();
    bool isQuadBatchOpen() const { return quadBatchDepth > 0; }
    // Queues a quad (corners in strip order) of the open batch; the texture is bound to unit 1, sampled
    // as bindSampler does with exactTexels.
    void queueQuad(const std::shared_ptr<CGlShaderProgram>& program, unsigned texture, bool exactTexels,
        unsigned blendSource, unsigned blendDestination, const void* constants, size_t constantBytes,
        const TGpuVertex (&vertices)[4]);
    // Draws the queued quads now.
    void flushQuads();
    // Opens a batch for its life.
    class CQuadBatchScope {
    public:
        explicit CQuadBatchScope(CGpuRenderer& renderer)
            : gpu(renderer)
        {
            gpu.openQuadBatch();
        }
        ~CQuadBatchScope() { gpu.closeQuadBatch(); }
        CQuadBatchScope(const CQuadBatchScope&) = delete;
        CQuadBatchScope& operator=(const CQuadBatchScope&) = delete;

    private:
        CGpuRenderer& gpu;
    };

private:
    bool makeBackBuffer(int width, int height);
    void releaseBackBuffer();
    void drainReleases();
    void bindTarget();
    std::shared_ptr<CGlShaderProgram> linkPixelShader(const THlslTranslation& pixel, std::string& message);

    ContextFactory contextFactory;
    std::unique_ptr<IGlContext> context;
    void* window = nullptr;
    std::thread::id drawingThread;
    uint64_t generation = 1;
    int featureLevel = 0;
    bool hasResetStatus = false; // the context can tell that the device was lost

    ISurface* renderTarget = nullptr; // not owned; null = the back buffer
    unsigned targetFramebuffer = 0;
    int clearPending = 0;

    int backWidth = 0;
    int backHeight = 0;
    unsigned backTexture = 0;
    unsigned backFramebuffer = 0;

    unsigned vertexArray = 0;
    unsigned vertexBuffer = 0;
    unsigned sampler = 0;
    unsigned nearestSampler = 0;
    unsigned transparentTexture = 0;

    std::shared_ptr<const THlslTranslation> vertexShader;
    std::vector<std::shared_ptr<CGlShaderProgram>> pixelShaders;
    std::map<std::string, std::shared_ptr<CGlShaderProgram>> customShaders;

    std::unique_ptr<CUpscalePass> upscalePass;

    // Whether swaps wait for the display, measured over runs of swaps.
    bool unpaced = false;
    int measuredSwaps = 0;
    uint32_t measureStart = 0;

    // Names released off the drawing thread, deleted at the next beginFrame.
    std::mutex releaseMutex;
    std::vector<unsigned> pendingTextures;
    std::vector<unsigned> pendingFramebuffers;

    int quadBatchDepth = 0;
    // The part of the target a quad covers, in device coordinates.
    struct QuadArea {
        float left, bottom, right, top;
        bool meets(const QuadArea& other) const
        {
            return left < other.right && other.left < right && bottom < other.top && other.bottom < top;
        }
    };
    // A run of queued quads of one state, with the areas they cover.
    struct QuadBatch {
        std::shared_ptr<CGlShaderProgram> program;
        unsigned texture = 0;
        bool exactTexels = false;
        unsigned blendSource = 0;
        unsigned blendDestination = 0;
        std::vector<uint8_t> constants;
        std::vector<TGpuVertex> vertices; // two triangles a quad
        std::vector<QuadArea> areas; // one a quad
        QuadArea bounds {}; // of all the areas
        // True when no quad of the run may be drawn after a quad of this area queued later.
        bool covers(const QuadArea& area) const;
    };
    std::vector<QuadBatch> quadBatches; // in the order they are drawn
    std::vector<TGpuVertex> quadVertices; // the runs' vertices end to end, as uploaded

    std::recursive_mutex listenerMutex;
    std::map<const void*, std::function<void(bool)>> deviceListeners;
};

} // namespace quorvel

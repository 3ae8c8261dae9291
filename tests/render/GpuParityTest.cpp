// The GPU renderer against the software renderer, whose pictures are the reference: each scene
// (layer mode x opacity x target x mask or rule x placement) is drawn by both and compared. Copies
// must match exactly, blends of an unmoved layer within 2 per channel, scaled or turned layers
// within 4 on pixels away from the quad's edge, inside it and outside, where what lies beneath must
// show (targets with alpha: see tolerance). On targets with
// alpha the colours are compared
// premultiplied: the straight colour of a nearly transparent pixel is a division by almost nothing
// and means almost nothing. Where the two are meant to differ, the scene is listed with the reason.
#include "tests/render/GpuTestRenderer.h"

#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/ILayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace quorvel {
namespace {

constexpr int W = 48;
constexpr int H = 40;
constexpr int PW = 24; // the tested layer's picture
constexpr int PH = 20;


enum ETarget { TARGET_SCREEN, TARGET_RGB, TARGET_ARGB };
enum EMask { MASK_NONE, MASK_ALPHA, MASK_RULE };
enum EPlace { PLACE_IDENTITY, PLACE_SCALED, PLACE_TURNED };

struct TScene {
    int mode;
    float opacity;
    ETarget target;
    EMask mask;
    EPlace place;
    bool rgbPicture;
    bool negative = false;
    bool grayscale = false;
    int colorMultiply = 0xFFFFFF;

    std::string name() const
    {
        static const char* const modes[] = { "normal", "add", "multiply", "colourkey", "screen" };
        static const char* const targets[] = { "screen", "rgb-target", "argb-target" };
        static const char* const masks[] = { "", "+mask", "+rule" };
        static const char* const places[] = { "", " scaled", " turned" };
        std::ostringstream out;
        out << modes[mode] << masks[mask] << (rgbPicture ? " rgb-picture" : "") << " x" << opacity << " on "
            << targets[target] << places[place] << (negative ? " negative" : "") << (grayscale ? " grey" : "");
        if (colorMultiply != 0xFFFFFF)
            out << " multiplied by " << std::hex << colorMultiply;
        return out.str();
    }
};

uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Pictures with every channel varying, smooth enough that bilinear sampling of either renderer
// meets the other's.
std::vector<uint32_t> background(bool withAlpha)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.push_back(argb(withAlpha ? 64 + x * 4 : 255, 40 + x * 4, 200 - y * 4, 90 + (x + y) * 2));
    return out;
}

// Unmoved layers get hard edges (a column of the key colour 0xFF00FF, fully transparent and opaque
// parts) and steep ramps. Moved ones get gentle ramps: the software resampler places its samples up to
// 2/3 of a picture pixel away from the pixel centres the GPU samples at, so a colour changing by d per
// pixel may differ by 2/3 d; and across an edge of alpha the two interpolate differently (straight
// colour on the GPU), neither of them wrong.
std::vector<uint32_t> layerPicture(bool opaque, bool smooth)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            if (smooth)
                out.push_back(argb(opaque ? 255 : 110 + x * 3, 200 - x * 3, 60 + y * 3, 120 + x * 2));
            else if (x == 3)
                out.push_back(argb(opaque ? 255 : 200, 255, 0, 255));
            else
                out.push_back(argb(opaque ? 255 : std::min(255, std::max(0, x * 14 - 30)), 250 - x * 9, 30 + y * 10,
                    120 + x * 3));
        }
    return out;
}

std::vector<uint32_t> maskPicture(bool smooth)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x)
            out.push_back(uint32_t(smooth ? 40 + x * 3 + y * 2 : std::min(255, x * 11 + y * 2)));
    return out;
}

CMatrix2D placement(EPlace place)
{
    switch (place) {
    case PLACE_SCALED:
        return CMatrix2D(1.5f, 0, 6, 0, 1.25f, 5);
    case PLACE_TURNED: {
        const float c = std::cos(0.35f), s = std::sin(0.35f);
        return CMatrix2D(c, -s, 14, s, c, 4);
    }
    default:
        return CMatrix2D(1, 0, 9, 0, 1, 7);
    }
}

// Fills a surface of either renderer.
void fill(ISurface& surface, const std::vector<uint32_t>& pixels)
{
    surface.beginCpuAccess();
    for (int y = 0; y < surface.getHeight(); ++y)
        for (int x = 0; x < surface.getWidth(); ++x) {
            const uint32_t value = pixels[size_t(y * surface.getWidth() + x)];
            if (surface.getBytesPerPixel() == 1)
                surface.getRow(y)[x] = uint8_t(value);
            else
                std::memcpy(surface.getRow(y) + x * 4, &value, 4);
        }
}

// Draws the scene with a renderer and returns the target's pixels.
std::vector<uint32_t> drawScene(IGraphicsRenderer& renderer, const TScene& scene)
{
    auto picture = [&](int w, int h, int format, const std::vector<uint32_t>& pixels) {
        auto surface = renderer.createSurface();
        surface->create(w, h, format, 0);
        fill(*surface, pixels);
        return surface;
    };
    renderer.beginFrame();
    renderer.setRenderTarget(nullptr);
    renderer.clear();
    std::shared_ptr<ISurface> target;
    if (scene.target != TARGET_SCREEN) {
        target = renderer.createSurface();
        target->create(W, H, scene.target == TARGET_RGB ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32,
            ISurface::FLAG_RENDER_TARGET);
        renderer.setRenderTarget(target.get());
        renderer.setClearPending(1);
    }
    auto back = renderer.createLayer();
    const bool backAlpha = scene.target == TARGET_ARGB;
    back->setSurface(picture(W, H, backAlpha ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32, background(backAlpha)));
    back->render(CMatrix2D(), 1.0f);

    auto layer = renderer.createLayer();
    layer->setSurface(picture(PW, PH, scene.rgbPicture ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32,
        layerPicture(scene.rgbPicture, scene.place != PLACE_IDENTITY)));
    layer->setLayerMode(scene.mode);
    layer->setColorKey(0xFF00FF);
    layer->setNegative(scene.negative);
    layer->setGrayscale(scene.grayscale);
    layer->setColorMultiply(scene.colorMultiply);
    if (scene.mask != MASK_NONE) {
        layer->setMaskSurface(picture(PW, PH, ISurface::FORMAT_GRAY8, maskPicture(scene.place != PLACE_IDENTITY)));
        if (scene.mask == MASK_RULE)
            layer->setMaskTransition(24, 140);
    }
    layer->render(placement(scene.place), scene.opacity);

    std::shared_ptr<ISurface> result = target;
    if (!result) {
        result = std::make_shared<CSurface>();
        renderer.captureScreen(result);
    }
    result->beginCpuAccess();
    std::vector<uint32_t> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.push_back(result->getPixel(TPoint<int>(x, y)));
    renderer.setRenderTarget(nullptr);
    renderer.setClearPending(0);
    return out;
}

// Whether a target pixel's centre lies within 1.5 picture pixels of the quad's edge. Farther
// inside, both renderers sample whole neighbourhoods of the picture; farther outside, neither draws.
bool nearQuadEdge(const CMatrix2D& m, int x, int y)
{
    const CMatrix2D inverse = m.getInverse();
    const TPoint<float> p = inverse.transformPoint(float(x) + 0.5f, float(y) + 0.5f);
    const bool inside = p.x >= 1.5f && p.x <= PW - 1.5f && p.y >= 1.5f && p.y <= PH - 1.5f;
    const bool outside = p.x < -1.5f || p.x > PW + 1.5f || p.y < -1.5f || p.y > PH + 1.5f;
    return !inside && !outside;
}

class GpuParityTest : public CGpuTest {
protected:
    void SetUp() override
    {
        CGpuTest::SetUp();
        if (IsSkipped())
            return;
        window.width = W;
        window.height = H;
        ASSERT_TRUE(makeRenderer());
        software = std::make_shared<CGdiRenderer>([](void*) { return std::make_unique<CMemoryFramePresenter>(W, H); });
        ASSERT_FALSE(software->initialize(nullptr));
    }

    // The largest difference of the scene, with where it is; -1 when they match to the tolerance.
    void compare(const TScene& scene, int tolerance)
    {
        const std::vector<uint32_t> expected = drawScene(*software, scene);
        const std::vector<uint32_t> actual = drawScene(*renderer, scene);
        const CMatrix2D m = placement(scene.place);
        int worst = 0, worstX = -1, worstY = -1;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (scene.place != PLACE_IDENTITY && nearQuadEdge(m, x, y))
                    continue;
                const uint32_t e = expected[size_t(y * W + x)], a = actual[size_t(y * W + x)];
                int diff = 0;
                if (scene.target == TARGET_ARGB) {
                    const int ea = int(e >> 24), aa = int(a >> 24);
                    diff = std::abs(ea - aa);
                    for (int shift = 0; shift < 24; shift += 8) {
                        const int ec = int(e >> shift & 0xFF) * ea, ac = int(a >> shift & 0xFF) * aa;
                        diff = std::max(diff, int(std::lround(std::abs(ec - ac) / 255.0)));
                    }
                } else {
                    // The fourth byte of an opaque target means nothing.
                    for (int shift = 0; shift < 24; shift += 8)
                        diff = std::max(diff, std::abs(int(e >> shift & 0xFF) - int(a >> shift & 0xFF)));
                }
                if (diff > worst) {
                    worst = diff;
                    worstX = x;
                    worstY = y;
                }
            }
        }
        EXPECT_LE(worst, tolerance) << scene.name() << ": at " << worstX << "," << worstY << " software "
                                    << std::hex << expected[size_t(worstY * W + worstX)] << ", GPU "
                                    << actual[size_t(worstY * W + worstX)];
    }

    std::shared_ptr<CGdiRenderer> software;
};

// Scenes where the two renderers are meant to differ, and why; null for a scene that must match.
const char* intendedDifference(const TScene& scene)
{
    if (scene.mode == ILayer::LAYER_MODE_COLOR_KEY && scene.mask != MASK_NONE)
        return "the software colour key reads the picture as opaque pixels and reads no mask";
    if (scene.mode == ILayer::LAYER_MODE_COLOR_KEY && scene.place != PLACE_IDENTITY)
        return "the software renderer keys the resampled picture, the GPU keys the picture before sampling it";
    if (scene.mask == MASK_RULE && scene.place != PLACE_IDENTITY)
        return "the rule's ramp (255 / (2 x vagueness) per grey level) magnifies the software resampler's "
               "placement of its samples, up to 2/3 of a picture pixel from the pixel centres";
    return nullptr;
}

// How far a scene may differ: 2 for an unmoved layer, 4 for a moved one (interior pixels). On
// targets with alpha the software routines divide by 256 where the exact result divides by 255, and
// truncate after each of several steps, so they land up to 6 below the GPU's float result (8 with
// the resampler's offset on top). A moved opaque picture reaches the target with its resampled
// colours unscaled by any alpha: the resampler's four taps, each truncated, and its placement show
// in full, 2 more.
int tolerance(const TScene& scene)
{
    const int resampledOpaque = scene.rgbPicture && scene.place != PLACE_IDENTITY ? 2 : 0;
    if (scene.target == TARGET_ARGB)
        return scene.place == PLACE_IDENTITY ? 6 : 8 + resampledOpaque;
    return scene.place == PLACE_IDENTITY ? 2 : 4 + resampledOpaque;
}

TEST_F(GpuParityTest, ScenesMatchTheSoftwareRenderer)
{
    // An unmoved opaque picture at full opacity is a copy.
    compare({ ILayer::LAYER_MODE_NORMAL, 1.0f, TARGET_SCREEN, MASK_NONE, PLACE_IDENTITY, true }, 0);
    compare({ ILayer::LAYER_MODE_NORMAL, 1.0f, TARGET_RGB, MASK_NONE, PLACE_IDENTITY, true }, 0);
    compare({ ILayer::LAYER_MODE_NORMAL, 1.0f, TARGET_ARGB, MASK_NONE, PLACE_IDENTITY, true }, 0);

    const int modes[] = { ILayer::LAYER_MODE_NORMAL, ILayer::LAYER_MODE_ADD, ILayer::LAYER_MODE_MULTIPLY,
        ILayer::LAYER_MODE_COLOR_KEY, ILayer::LAYER_MODE_SCREEN };
    for (int mode : modes)
        for (float opacity : { 1.0f, 0.5f })
            for (ETarget target : { TARGET_SCREEN, TARGET_RGB, TARGET_ARGB })
                for (EMask mask : { MASK_NONE, MASK_ALPHA, MASK_RULE })
                    for (EPlace place : { PLACE_IDENTITY, PLACE_SCALED, PLACE_TURNED })
                        for (bool rgbPicture : { false, true }) {
                            const TScene scene { mode, opacity, target, mask, place, rgbPicture };
                            if (intendedDifference(scene))
                                continue;
                            compare(scene, tolerance(scene));
                        }

    // The colour effects, alone and together, in every mode.
    struct TEffects {
        bool negative, grayscale;
        int colorMultiply;
    };
    const TEffects effects[] = { { true, false, 0xFFFFFF }, { false, true, 0xFFFFFF }, { false, false, 0x80C040 },
        { true, true, 0x4080FF } };
    for (const TEffects& e : effects)
        for (int mode : modes)
            for (ETarget target : { TARGET_SCREEN, TARGET_ARGB })
                for (EMask mask : { MASK_NONE, MASK_ALPHA })
                    for (EPlace place : { PLACE_IDENTITY, PLACE_TURNED }) {
                        TScene scene { mode, 0.5f, target, mask, place, false };
                        scene.negative = e.negative;
                        scene.grayscale = e.grayscale;
                        scene.colorMultiply = e.colorMultiply;
                        if (intendedDifference(scene))
                            continue;
                        compare(scene, tolerance(scene));
                    }
}

} // namespace
} // namespace quorvel

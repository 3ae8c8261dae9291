// The software drawing of a picture layer: the transformed copy and its screen rectangle, the
// rule mask, the clear-pending first layer and the choice of compositing routine.
#include "render/Layer.h"
#include "render/LayerBlit.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

// Opens the drawing state to the tests.
class TestLayer : public CLayer {
public:
    using CLayer::CLayer;
    using CLayer::maskAlpha;
    using CLayer::screenRect;
    using CLayer::transformedStale;
};

std::shared_ptr<CSurface> picture(int w, int h, int format, uint32_t fill)
{
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->create(w, h, format, 0));
    s->fill(fill);
    return s;
}

void setPixel(ISurface& s, int x, int y, uint32_t v) { reinterpret_cast<uint32_t*>(s.getRow(y))[x] = v; }

struct Scene {
    std::shared_ptr<CFakeRenderer> renderer;
    std::shared_ptr<TestLayer> layer;

    Scene(int screenW, int screenH, std::shared_ptr<ISurface> pic, uint32_t screenFill = 0)
        : renderer(std::make_shared<CFakeRenderer>(screenW, screenH))
        , layer(std::make_shared<TestLayer>(renderer))
    {
        renderer->screen->fill(screenFill);
        layer->setSurface(std::move(pic));
    }
    // One drawing pass and the end of the frame.
    void frame(float parentAlpha = 1.0f)
    {
        layer->render(CMatrix2D(), parentAlpha);
        layer->clearDirtyFlags();
    }
    uint32_t screenAt(int x, int y) { return renderer->screen->getPixel(TPoint<int>(x, y)); }
};

TEST(LayerDraw, IdentityLayerSharesItsSurface)
{
    auto pic = picture(5, 3, ISurface::FORMAT_RGB32, 0x00102030);
    Scene scene(8, 8, pic, 0x00FFFFFF);
    scene.layer->setLeft(2);
    scene.layer->setTop(1);
    scene.frame();
    EXPECT_EQ(scene.layer->getTransformedSurface(), pic) << "no copy for an unscaled, unrotated layer";
    EXPECT_EQ(scene.layer->screenRect.width, 5);
    EXPECT_EQ(scene.layer->screenRect.left, 2);
    EXPECT_EQ(scene.screenAt(2, 1), 0x00102030u);
    EXPECT_EQ(scene.screenAt(6, 3), 0x00102030u);
    EXPECT_EQ(scene.screenAt(7, 3), 0x00FFFFFFu) << "right of the layer";
    EXPECT_EQ(scene.screenAt(2, 4), 0x00FFFFFFu) << "below it";
}

TEST(LayerDraw, ScreenRectTakesThePixelsTheCornersLieIn)
{
    Scene scene(8, 8, picture(20, 4, ISurface::FORMAT_ARGB32, 0xFF000000));
    scene.layer->setLeft(-10.3f);
    scene.frame();
    // The first pixel centre lands at -9.8, in pixel -10 before any clipping.
    EXPECT_EQ(scene.layer->screenRect.left, -10);

    // Wholly left of the screen, it draws nothing on its first column.
    Scene left(8, 8, picture(4, 4, ISurface::FORMAT_ARGB32, 0xFFFFFFFF), 0);
    left.layer->setLeft(-4);
    left.frame();
    EXPECT_EQ(left.screenAt(0, 0), 0u);
}

TEST(LayerDraw, HugeScalesAreCutToTheTarget)
{
    // A script can scale a layer by any finite factor: the copy covers only the target, and
    // without a target to cut it the copy is refused instead of allocated.
    Scene scene(8, 8, picture(2, 2, ISurface::FORMAT_RGB32, 0x00ABCDEF), 0);
    scene.layer->setAnchorX(1);
    scene.layer->setAnchorY(1);
    scene.layer->setXScale(1.0e9f);
    scene.layer->setYScale(1.0e9f);
    scene.frame();
    ASSERT_NE(scene.layer->getTransformedSurface(), nullptr);
    EXPECT_EQ(scene.layer->getTransformedSurface()->getWidth(), 8);
    EXPECT_NE(scene.screenAt(7, 7), 0u) << "drawn over the whole target";

    auto alone = std::make_shared<TestLayer>(nullptr);
    alone->setSurface(picture(2, 2, ISurface::FORMAT_RGB32, 0));
    alone->setXScale(1.0e9f);
    alone->prepareTransformedSurface(CMatrix2D(1.0e9f, 0, 0, 0, 1.0e9f, 0), IDisplayObject::DIRTY_CONTENT, true);
    EXPECT_EQ(alone->getTransformedSurface(), nullptr);
}

TEST(LayerDraw, OffTargetLayerIsRebuiltWhenItReturns)
{
    auto pic = picture(2, 2, ISurface::FORMAT_RGB32, 0x00445566);
    Scene scene(8, 8, pic, 0);
    scene.layer->setXScale(2);
    scene.layer->setYScale(2);
    scene.layer->setLeft(20);
    scene.frame();
    EXPECT_TRUE(scene.layer->transformedStale) << "wholly right of the target";
    EXPECT_EQ(scene.layer->getTransformedSurface(), nullptr) << "not resampled";
    scene.layer->setLeft(0);
    scene.frame();
    ASSERT_NE(scene.layer->getTransformedSurface(), nullptr);
    EXPECT_FALSE(scene.layer->transformedStale);
    // Pixels sampled nearest at the last source column and row keep their value exactly.
    EXPECT_EQ(scene.screenAt(2, 2), 0x00445566u);
    EXPECT_EQ(scene.screenAt(3, 3), 0x00445566u);
    EXPECT_EQ(scene.screenAt(4, 4), 0u);
}

TEST(LayerDraw, MovedLayerKeepsItsCopyAndCutCopiesAreRebuilt)
{
    Scene scene(8, 8, picture(2, 2, ISurface::FORMAT_RGB32, 0x00112233), 0);
    scene.layer->setXScale(2);
    scene.layer->setYScale(2);
    scene.layer->setLeft(6); // made while hanging over the right edge: the copy is cut
    scene.frame();
    const std::shared_ptr<ISurface> first = scene.layer->getTransformedSurface();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 1);
    EXPECT_TRUE(scene.layer->transformedStale);
    scene.layer->setLeft(3);
    scene.frame();
    const std::shared_ptr<ISurface> whole = scene.layer->getTransformedSurface();
    EXPECT_NE(whole, first) << "a cut copy is rebuilt after a move";
    EXPECT_EQ(whole->getWidth(), 3);
    EXPECT_FALSE(scene.layer->transformedStale);
    scene.layer->setLeft(1);
    scene.frame();
    EXPECT_EQ(scene.layer->getTransformedSurface(), whole) << "a whole copy is reused after a move";
    EXPECT_EQ(scene.layer->screenRect.left, 2);
    EXPECT_EQ(scene.screenAt(4, 3), 0x00112233u);
}

// A layer that moved shows as one drawn there afresh, whether it keeps its copy or not.
TEST(LayerDraw, MovedLayerShowsAsALayerDrawnThere)
{
    auto gradient = [] {
        auto pic = picture(6, 4, ISurface::FORMAT_ARGB32, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                setPixel(*pic, x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x80);
        return pic;
    };
    struct Move {
        const char* what;
        float rotate;
        float fromLeft;
        float toLeft;
        bool keepsCopy;
    };
    const Move moves[] = {
        { "turned, moved by whole pixels", 20, 6, 4, true },
        { "turned, moved over the left edge", 20, 6, -4, false },
        { "turned, moved by a fraction", 20, 6, 5.5f, false },
        { "scaled, moved past zero where truncation turns", 0, 0.3f, -2.7f, false },
    };
    for (const Move& move : moves) {
        auto place = [&](Scene& scene, float left) {
            scene.layer->setXScale(1.5f);
            scene.layer->setYScale(1.5f);
            scene.layer->setRotate(move.rotate);
            scene.layer->setLeft(left);
            scene.layer->setTop(2);
        };
        Scene moved(32, 32, gradient());
        place(moved, move.fromLeft);
        moved.frame();
        const std::shared_ptr<ISurface> first = moved.layer->getTransformedSurface();
        moved.renderer->screen->fill(0);
        moved.layer->setLeft(move.toLeft);
        moved.frame();
        EXPECT_EQ(moved.layer->getTransformedSurface() == first, move.keepsCopy) << move.what;
        Scene fresh(32, 32, gradient());
        place(fresh, move.toLeft);
        fresh.frame();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(moved.screenAt(x, y), fresh.screenAt(x, y)) << move.what << " at " << x << "," << y;
    }
}

TEST(LayerDraw, CopyCutByLessThanAPixelIsRebuilt)
{
    // Its first pixel centre at -0.2 (left) or -0.2 (top) truncates to 0: the copy starts at the
    // edge all the same, one column or row short, and a move away draws it whole again.
    struct Case {
        float left, top;
        const char* why;
    };
    for (const Case& c : { Case { -1.2f, 2, "left edge" }, Case { 2, -1.2f, "top edge" } }) {
        Scene scene(8, 8, picture(2, 2, ISurface::FORMAT_RGB32, 0x00112233), 0);
        scene.layer->setXScale(2);
        scene.layer->setYScale(2);
        scene.layer->setLeft(c.left);
        scene.layer->setTop(c.top);
        scene.frame();
        EXPECT_TRUE(scene.layer->transformedStale) << c.why;
        scene.layer->setLeft(3);
        scene.layer->setTop(3);
        scene.frame();
        const std::shared_ptr<ISurface> copy = scene.layer->getTransformedSurface();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getWidth(), 3) << c.why;
        EXPECT_EQ(copy->getHeight(), 3) << c.why;
        EXPECT_EQ(scene.screenAt(6, 6), 0x00112233u) << c.why << ": the last column and row drawn";
    }
}

TEST(LayerDraw, BilinearCopyUsesTheIntegerWeights)
{
    auto pic = picture(2, 2, ISurface::FORMAT_ARGB32, 0);
    setPixel(*pic, 0, 0, 0xFF000000);
    setPixel(*pic, 1, 0, 0xFF000064); // blue 100
    setPixel(*pic, 0, 1, 0xFF0000C8); // blue 200
    setPixel(*pic, 1, 1, 0xFF000028); // blue 40
    Scene scene(8, 8, pic, 0);
    scene.layer->setXScale(2);
    scene.layer->setYScale(2);
    scene.frame();
    auto copy = scene.layer->getTransformedSurface();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getWidth(), 3);
    EXPECT_EQ(scene.layer->screenRect.left, 1);
    // The first target pixel samples (0.5, 0.5): fx = fy = 128, weights 64, 65, 64, 65:
    // 0 + (100*65 >> 8) + (200*64 >> 8) + (40*65 >> 8) = 85, alpha 63+64+63+64 = 254.
    EXPECT_EQ(copy->getPixel(TPoint<int>(0, 0)), 0xFE000055u);
    // The next one lands on the last source column: nearest, no neighbour beyond the bounds.
    EXPECT_EQ(copy->getPixel(TPoint<int>(1, 0)), 0xFF000064u);
}

TEST(LayerDraw, RuleMaskAlpha)
{
    auto mask = picture(256, 1, ISurface::FORMAT_GRAY8, 0);
    for (int x = 0; x < 256; ++x)
        mask->getRow(0)[x] = uint8_t(x);
    struct Case {
        int vague, step, grey, alpha;
        const char* why;
    };
    const Case cases[] = {
        { 0, 100, 0, 255, "hard edge: below the step shows" },
        { 0, 100, 100, 255, "hard edge: at the step shows" },
        { 0, 100, 101, 0, "hard edge: above the step hides" },
        { 0, 100, 255, 0, "hard edge: white hides" },
        { 10, 100, 100, 128, "soft edge: floor(10 * 12.8)" },
        { 10, 100, 90, 255, "soft edge starts at step - vague" },
        { 10, 100, 95, 192, "floor(15 * 12.8)" },
        { 10, 100, 110, 0, "soft edge ends at step + vague" },
        { 10, -10, 0, 0, "a wipe's first frame hides all" },
        { 10, 265, 255, 255, "its last frame shows all" },
    };
    for (const Case& c : cases) {
        Scene scene(4, 4, picture(256, 1, ISurface::FORMAT_ARGB32, 0xFFFFFFFF));
        scene.layer->setMaskSurface(mask);
        scene.layer->setMaskTransition(c.vague, c.step);
        scene.layer->prepareMaskAlpha();
        ASSERT_NE(scene.layer->maskAlpha, nullptr);
        EXPECT_EQ(scene.layer->maskAlpha->getPixel(TPoint<int>(c.grey, 0)), unsigned(c.alpha)) << c.why;
    }
}

TEST(LayerDraw, RuleComposedOnTheScreenDrawsAsItsMaskedCopy)
{
    // The screen's composer masks a rule wipe's picture as it composes it, in vectors of eight
    // pixels and a scalar tail: every grey level at every step of several softnesses must give the
    // pixels the masked copy gives, in each blend mode and at part opacity.
    constexpr int W = 259, H = 3; // every grey, and a row that ends off the vectors' stride
    auto rule = picture(W, H, ISurface::FORMAT_GRAY8, 0);
    auto pic = picture(W, H, ISurface::FORMAT_RGB32, 0);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            rule->getRow(y)[x] = uint8_t((x * 7 + y * 101) % 256);
            // A fourth byte that is no alpha: an opaque picture's is never read.
            setPixel(*pic, x, y, uint32_t(x * 2654435761u + y * 40503u) | (x % 3 == 0 ? 0 : 0x5A000000u));
        }
    }
    auto screenFill = [](ISurface& screen) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                setPixel(screen, x, y, uint32_t(x * 97 + y * 13) * 0x010203u & 0x00FFFFFFu);
    };
    SBlitRegion region;
    region.width = W;
    region.height = H;
    region.valid = true;
    CSurface scratch;
    for (int mode : { ILayer::LAYER_MODE_NORMAL, ILayer::LAYER_MODE_ADD }) {
        for (int opacity : { 255, 128 }) {
            for (int vague : { 0, 1, 7, 64, 300 }) {
                for (int step = -vague - 2; step <= 255 + vague + 2; step += vague > 8 ? 5 : 1) {
                    Scene copied(W, H, pic);
                    screenFill(*copied.renderer->screen);
                    copied.layer->setLayerMode(mode);
                    copied.layer->setMaskSurface(rule);
                    copied.layer->setMaskTransition(vague, step);
                    copied.frame(float(opacity) / 255.0f);
                    auto composed = picture(W, H, ISurface::FORMAT_RGB32, 0);
                    screenFill(*composed);
                    ASSERT_TRUE(compositeRuleLayer(*composed, *pic, *rule, vague, step, region, mode, opacity, 0, scratch));
                    for (int y = 0; y < H; ++y) {
                        for (int x = 0; x < W; ++x) {
                            ASSERT_EQ(composed->getPixel(TPoint<int>(x, y)), copied.screenAt(x, y))
                                << "mode " << mode << ", opacity " << opacity << ", vague " << vague << ", step "
                                << step << ", grey " << int(rule->getRow(y)[x]) << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(LayerDraw, MaskedOpaquePictureIgnoresItsFourthByte)
{
    // An RGB32 picture whose unused byte is 0, wiped in by a rule that shows everything: it must
    // appear, not be taken as transparent.
    Scene scene(4, 4, picture(4, 4, ISurface::FORMAT_RGB32, 0x00C0C0C0), 0x00000000);
    scene.layer->setMaskSurface(picture(4, 4, ISurface::FORMAT_GRAY8, 0));
    scene.layer->setMaskTransition(0, 255);
    scene.layer->setLeft(0.5f); // off the pixel grid, so the copy is resampled
    scene.frame();
    // Alpha (255 + 1) * 255 >> 8 = 255 over black: opaque, so the picture's own 192.
    EXPECT_EQ(scene.screenAt(1, 1) & 0xFFFFFF, 0xC0C0C0u);
}

TEST(LayerDraw, OpaquePictureShowsWhatLiesBeneathWhereItsCopyIsEmpty)
{
    // An opaque picture turned, or scaled so that its last column samples beyond the picture, leaves
    // pixels of its rectangle uncovered: the copy carries alpha there, never black. One that covers
    // its rectangle keeps an opaque copy and its plain copying.
    struct Case {
        const char* why;
        int size, pictureW, pictureH;
        float left, top, anchor, scale, rotate;
        TPoint<int> uncovered, covered;
        bool opaqueCopy;
    };
    const Case cases[] = {
        { "turned: the corners of its rectangle", 16, 8, 8, 4, 4, 4, 1, 45, { 3, 3 }, { 8, 8 }, false },
        { "scaled at a fractional position: the copy's last column", 8, 4, 2, 0.65f, 0, 0, 0.5f, 0, { 2, 0 }, { 0, 0 },
            false },
        { "scaled at a whole position: covered", 8, 4, 2, 0, 0, 0, 0.5f, 0, { 2, 0 }, { 1, 0 }, true },
    };
    constexpr uint32_t BENEATH = 0x00FF0000;
    for (const Case& c : cases)
        for (const float alpha : { 1.0f, 0.5f }) {
            SCOPED_TRACE(testing::Message() << c.why << ", opacity " << alpha);
            Scene scene(c.size, c.size, picture(c.pictureW, c.pictureH, ISurface::FORMAT_RGB32, 0x00336699), BENEATH);
            scene.layer->setLeft(c.left);
            scene.layer->setTop(c.top);
            scene.layer->setAnchorX(c.anchor);
            scene.layer->setAnchorY(c.anchor);
            scene.layer->setXScale(c.scale);
            scene.layer->setRotate(c.rotate);
            scene.frame(alpha);
            ASSERT_NE(scene.layer->getTransformedSurface(), nullptr);
            EXPECT_EQ(scene.layer->getTransformedSurface()->getFormat(),
                c.opaqueCopy ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32);
            EXPECT_EQ(scene.screenAt(c.uncovered.x, c.uncovered.y) & 0xFFFFFF, BENEATH);
            EXPECT_NE(scene.screenAt(c.covered.x, c.covered.y) & 0xFFFFFF, BENEATH) << "the picture is drawn";
        }
}

TEST(LayerDraw, OpacityChoosesTheRoutine)
{
    struct Case {
        float alpha;
        uint32_t want;
        const char* why;
    };
    // Source blue 200 at full alpha (which weighs 256) onto blue 100.
    const Case cases[] = {
        { 0.999f, 0x000000C8, "rounds to 255: the full-opacity routine, 100 + (100*256 >> 8)" },
        { 0.998f, 0x000000C7, "rounds to 254: the opacity routine, 100 + ((254*100 >> 8)*256 >> 8)" },
        { 0.5f, 0x00000096, "128: 100 + ((128*100 >> 8)*256 >> 8)" },
        { 1.3f, 0x000000C8, "an overshooting alpha is held at full opacity, never wrapped" },
    };
    for (const Case& c : cases) {
        Scene scene(2, 1, picture(2, 1, ISurface::FORMAT_ARGB32, 0xFF0000C8), 0x00000064);
        scene.frame(c.alpha);
        EXPECT_EQ(scene.screenAt(0, 0), c.want) << c.why;
    }
}

TEST(LayerDraw, ModesOnAnOpaqueTarget)
{
    struct Case {
        int mode;
        int format;
        uint32_t src, want;
        const char* why;
    };
    // Onto a screen of 0x00406080.
    const Case cases[] = {
        { ILayer::LAYER_MODE_ADD, ISurface::FORMAT_RGB32, 0x00C0C0C0, 0x00FFFFFF, "add saturates" },
        { ILayer::LAYER_MODE_MULTIPLY, ISurface::FORMAT_RGB32, 0x00808080, 0x00203040, "s*d >> 8" },
        { ILayer::LAYER_MODE_SCREEN, ISurface::FORMAT_RGB32, 0x00808080, 0x00A0B0C0, "s - (s*d >> 8) + d" },
        { ILayer::LAYER_MODE_ADD, ISurface::FORMAT_ARGB32, 0x00FFFFFF, 0x00406080, "transparent adds nothing" },
        { 5, ISurface::FORMAT_RGB32, 0x00FFFFFF, 0x00406080, "an unknown mode draws nothing" },
        { ILayer::LAYER_MODE_NORMAL, ISurface::FORMAT_GRAY8, 0xFFFFFFFF, 0x00406080, "a grey picture draws nothing" },
        { ILayer::LAYER_MODE_COLOR_KEY, ISurface::FORMAT_GRAY8, 0xFFFFFFFF, 0x00406080,
            "nor in colour-key mode, where it would be read as four bytes a pixel" },
    };
    for (const Case& c : cases) {
        Scene scene(3, 3, picture(3, 3, c.format, c.src), 0x00406080);
        scene.layer->setLayerMode(c.mode);
        scene.frame();
        EXPECT_EQ(scene.screenAt(1, 1), c.want) << c.why;
    }
}

TEST(LayerDraw, ColorKeyLeavesKeyedPixelsAlone)
{
    auto pic = picture(3, 1, ISurface::FORMAT_RGB32, 0x0000FF00);
    setPixel(*pic, 1, 0, 0x00123456);
    Scene scene(3, 1, pic, 0x00ABCDEF);
    scene.layer->setLayerMode(ILayer::LAYER_MODE_COLOR_KEY);
    scene.layer->setColorKey(0x00FF00);
    scene.frame();
    EXPECT_EQ(scene.screenAt(0, 0), 0x00ABCDEFu);
    EXPECT_EQ(scene.screenAt(1, 0), 0x00123456u);
    EXPECT_EQ(scene.screenAt(2, 0), 0x00ABCDEFu);
}

TEST(LayerDraw, ColourEffectsAreDrawnWithoutTouchingThePicture)
{
    struct Case {
        bool negative, grayscale;
        int multiply;
        uint32_t want;
        const char* why;
    };
    // The picture is r 0x10, g 0x20, b 0x30; the effects apply in the GPU shaders' order.
    const Case cases[] = {
        { true, false, 0xFFFFFF, 0x00EFDFCF, "negative: 255 - c" },
        { false, true, 0xFFFFFF, 0x001D1D1D, "grey 16*.298912 + 32*.586611 + 48*.114478 = 29.05" },
        { false, false, 0x8040FF, 0x00080830, "multiply: c*m/255 rounded, red 8.03, green 8.03" },
        { true, true, 0x8040FF, 0x007139E2, "negative, then grey 225.95, then the multiplier" },
        { false, false, 0x7F8040FF, 0x00080830, "a multiplier's top byte is not a colour" },
    };
    for (const Case& c : cases) {
        auto pic = picture(2, 2, ISurface::FORMAT_RGB32, 0xFF102030);
        Scene scene(2, 2, pic, 0x00FFFFFF);
        scene.layer->setNegative(c.negative);
        scene.layer->setGrayscale(c.grayscale);
        scene.layer->setColorMultiply(c.multiply);
        scene.frame();
        EXPECT_EQ(scene.screenAt(1, 1) & 0xFFFFFF, c.want) << c.why;
        EXPECT_EQ(pic->getPixel(TPoint<int>(1, 1)), 0xFF102030u) << c.why << ": the shared picture is unchanged";
        // Turned off, the picture is drawn as it is again.
        scene.layer->setNegative(false);
        scene.layer->setGrayscale(false);
        scene.layer->setColorMultiply(0xFFFFFF);
        scene.frame();
        EXPECT_EQ(scene.screenAt(1, 1) & 0xFFFFFF, 0x102030u) << c.why;
    }
    // A scaled half-transparent picture with the negative draws as its negative picture does.
    Scene scaled(6, 6, picture(4, 4, ISurface::FORMAT_ARGB32, 0x80102030), 0x00405060);
    scaled.layer->setNegative(true);
    scaled.layer->setXScale(1.5f);
    scaled.frame();
    Scene reference(6, 6, picture(4, 4, ISurface::FORMAT_ARGB32, 0x80EFDFCF), 0x00405060);
    reference.layer->setXScale(1.5f);
    reference.frame();
    // The effect follows the resampling, whose rounding may leave one level between the two.
    for (int x = 0; x < 6; ++x)
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(scaled.screenAt(x, 2) >> shift & 0xFF), int(reference.screenAt(x, 2) >> shift & 0xFF), 1)
                << "column " << x;
    EXPECT_NE(scaled.screenAt(2, 2), 0x00405060u) << "the layer is drawn at all";
}

TEST(LayerDraw, ColourKeyFindsTheKeyBeforeTheEffects)
{
    auto pic = picture(2, 1, ISurface::FORMAT_RGB32, 0x0000FF00);
    setPixel(*pic, 1, 0, 0x00123456);
    Scene scene(2, 1, pic, 0x00ABCDEF);
    scene.layer->setLayerMode(ILayer::LAYER_MODE_COLOR_KEY);
    scene.layer->setColorKey(0x00FF00);
    scene.layer->setNegative(true);
    scene.frame();
    EXPECT_EQ(scene.screenAt(0, 0), 0x00ABCDEFu) << "the key pixel stays out";
    EXPECT_EQ(scene.screenAt(1, 0), 0x00EDCBA9u) << "the others are drawn negative";
}

// The first layer drawn into a fresh target replaces its content: its copy goes in as it is, four
// bytes a pixel, whatever its mode, opacity and alpha; where it does not cover the target, the target
// is zeroed first. The flag is then spent, and the surface cleared by the layer, not the renderer.
TEST(LayerDraw, FirstLayerOfAFreshTargetReplacesIt)
{
    constexpr int ARGB = ISurface::FORMAT_ARGB32, RGB = ISurface::FORMAT_RGB32;
    const struct {
        const char* what;
        int targetW, targetH;
        int w, h, format;
        uint32_t fill;
        int mode;
        float alpha, left, top;
    } cases[] = {
        { "half transparent, covering: copied as opaque pixels", 7, 5, 7, 5, ARGB, 0x80336699, ILayer::LAYER_MODE_NORMAL,
          0.5f, 0, 0 },
        { "added at 0.3, covering", 3, 2, 3, 2, ARGB, 0xC0204080, ILayer::LAYER_MODE_ADD, 0.3f, 0, 0 },
        { "transparent pixels of a colour, covering", 2, 1, 2, 1, ARGB, 0x00FFFFFF, ILayer::LAYER_MODE_NORMAL, 1.0f,
          0, 0 },
        { "multiplied, reaching past every edge", 4, 4, 6, 6, RGB, 0x00336699, ILayer::LAYER_MODE_MULTIPLY, 1.0f, -1,
          -1 },
        { "smaller: onto a zeroed target", 4, 4, 2, 2, RGB, 0x00336699, ILayer::LAYER_MODE_NORMAL, 1.0f, 1, 1 },
        { "smaller, half transparent and added", 5, 3, 2, 2, ARGB, 0x80336699, ILayer::LAYER_MODE_ADD, 0.5f, 3, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(c.targetW, c.targetH, picture(c.w, c.h, c.format, c.fill), 0xFFFFFFFF);
        scene.renderer->setClearPending(1);
        scene.layer->setLayerMode(c.mode);
        scene.layer->setAlpha(c.alpha);
        scene.layer->setLeft(c.left);
        scene.layer->setTop(c.top);
        scene.frame();
        for (int y = 0; y < c.targetH; ++y) {
            for (int x = 0; x < c.targetW; ++x) {
                const bool covered = x >= c.left && x < c.left + c.w && y >= c.top && y < c.top + c.h;
                EXPECT_EQ(scene.screenAt(x, y), covered ? c.fill : 0u) << "at " << x << "," << y;
            }
        }
        EXPECT_EQ(scene.renderer->getClearPending(), 0) << "the next layer composites normally";
        EXPECT_EQ(scene.renderer->clears, 0) << "the layer clears the surface itself, not through the renderer";
    }
}

} // namespace
} // namespace quorvel

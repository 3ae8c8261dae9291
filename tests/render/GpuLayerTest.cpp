// GPU layer drawing: the shader index rule, the clip, the colour key, masks, custom shaders with
// their constants and textures, and the results a division by zero would spoil.
#include "tests/render/GpuTestRenderer.h"

#include "render/ILayer.h"
#include "render/gl/GpuLayer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel {
namespace {

using GpuLayerTest = CGpuTest;

// The expected numbers add up. Multiply counts 1, grey 2, negative 4, a plain mask 8 and a rule
// transition 16, so each blend group spans 24 indices. An opaque target has normal at 0, screen at
// 24 and multiply at 48. An alpha target has normal at 72, add at 96, screen at 120 and multiply
// at 144. The last case is thus 144 + 16 + 7 = 167. Moving any group shifts the numbers after it.
TEST(GpuLayerIndexTest, IndexFollowsTargetModeMaskAndEffects)
{
    // Plain software surfaces are enough here: the rule is a static function that reads the
    // target, so this test needs no renderer and no fixture.
    CSurface rgb, argb;
    rgb.create(1, 1, ISurface::FORMAT_RGB32, 0);
    argb.create(1, 1, ISurface::FORMAT_ARGB32, 0);
    struct Case {
        const char* why;
        const ISurface* target;
        int mode;
        bool masked;
        // -1 means no transition, while 0 is a real transition with a hard edge. The two must stay
        // distinct: with a mask they select 8 and 16.
        int vague;
        bool negative, gray;
        // White, 0xFFFFFF, is the neutral factor. Any other value, even 0xFFFFFE or 0, turns the
        // multiply bit on.
        int multiply;
        int index;
    };
    const Case cases[] = {
        { "plain layer on the screen", nullptr, ILayer::LAYER_MODE_NORMAL, false, -1, false, false, 0xFFFFFF, 0 },
        { "colour multiply takes the odd index", nullptr, ILayer::LAYER_MODE_NORMAL, false, -1, false, false, 0xFFFFFE, 1 },
        { "grey", nullptr, ILayer::LAYER_MODE_NORMAL, false, -1, false, true, 0xFFFFFF, 2 },
        { "negative", nullptr, ILayer::LAYER_MODE_NORMAL, false, -1, true, false, 0xFFFFFF, 4 },
        { "all three effects", nullptr, ILayer::LAYER_MODE_NORMAL, false, -1, true, true, 0, 7 },
        { "mask without transition", nullptr, ILayer::LAYER_MODE_NORMAL, true, -1, false, false, 0xFFFFFF, 8 },
        { "rule transition, vagueness 0", nullptr, ILayer::LAYER_MODE_NORMAL, true, 0, false, false, 0xFFFFFF, 16 },
        { "vagueness without a mask is no mask", nullptr, ILayer::LAYER_MODE_NORMAL, false, 30, false, false, 0xFFFFFF, 0 },
        { "add on the screen is the plain shader", nullptr, ILayer::LAYER_MODE_ADD, false, -1, false, false, 0xFFFFFF, 0 },
        { "colour key on the screen", nullptr, ILayer::LAYER_MODE_COLOR_KEY, false, -1, false, false, 0xFFFFFF, 0 },
        { "screen on the screen", nullptr, ILayer::LAYER_MODE_SCREEN, false, -1, false, true, 0xFFFFFF, 26 },
        { "multiply on the screen", nullptr, ILayer::LAYER_MODE_MULTIPLY, true, 5, false, false, 0xFFFFFF, 64 },
        { "an RGB32 target is opaque", &rgb, ILayer::LAYER_MODE_SCREEN, false, -1, false, false, 0xFFFFFF, 24 },
        { "normal onto alpha", &argb, ILayer::LAYER_MODE_NORMAL, false, -1, false, false, 0xFFFFFF, 72 },
        { "colour key onto alpha blends as normal", &argb, ILayer::LAYER_MODE_COLOR_KEY, false, -1, false, false, 0xFFFFFF, 72 },
        { "add onto alpha", &argb, ILayer::LAYER_MODE_ADD, true, -1, false, false, 0xFFFFFF, 104 },
        { "screen onto alpha", &argb, ILayer::LAYER_MODE_SCREEN, false, -1, true, false, 0xFFFFFF, 124 },
        { "the fullest shader", &argb, ILayer::LAYER_MODE_MULTIPLY, true, 0, true, true, 0x808080, 167 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGpuLayer::shaderIndex(c.target, c.mode, c.masked, c.vague, c.negative, c.gray, c.multiply), c.index)
            << c.why;
}

// Each clip is checked twice: by the pixels that reach the screen and by the vertices the layer
// built for them. A clip that misses the picture must draw nothing at all.
TEST_F(GpuLayerTest, ClipIsCutToThePicture)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    auto layer = std::static_pointer_cast<CGpuLayer>(renderer->createLayer());
    layer->setSurface(makePicture(30, 10, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(300, 0xFF0000FFu)));
    struct Case {
        const char* why;
        // Left, top, width and height. The default rectangle stands for no clip and shows the
        // whole picture.
        TRect<float> clip;
        bool draws;
        // The visible width in pixels, then the picture coordinates of its left and right edges.
        // For the inside case these are 6 / 30 = 0.2 and (6 + 12) / 30 = 0.6.
        float width, u0, u1;
    };
    const Case cases[] = {
        { "no clip", TRect<float>(), true, 30, 0, 1 },
        { "reaching beyond the picture", TRect<float>(-10, 0, 50, 10), true, 30, 0, 1 },
        { "inside", TRect<float>(6, 0, 12, 10), true, 12, 0.2f, 0.6f },
        { "right of the picture", TRect<float>(30, 0, 5, 10), false, 0, 0, 0 },
        { "below the picture", TRect<float>(0, 10, 5, 5), false, 0, 0, 0 },
        { "left of the origin", TRect<float>(-8, 0, 5, 10), false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        renderer->clear();
        layer->setClip(c.clip);
        layer->render(CMatrix2D(), 1.0f);
        const std::vector<uint32_t> shown = screen();
        // Counts the covered pixels of the top row. The picture is opaque blue and the cleared
        // screen is 0, so a non-zero pixel is a drawn one.
        int covered = 0;
        for (int x = 0; x < 64; ++x)
            covered += shown[size_t(x)] != 0;
        EXPECT_EQ(covered, c.draws ? int(c.width) : 0);
        if (c.draws) {
            // The vertices are compared only when something was drawn; a layer that draws nothing
            // promises nothing about them.
            const auto& v = layer->getVertices();
            // texCoord0 runs across the 64 pixel wide target, so the difference times 64 is the
            // quad's width in pixels, whereas texCoord1 runs across the picture.
            EXPECT_FLOAT_EQ(v[1].texCoord0[0] * 64 - v[0].texCoord0[0] * 64, c.width);
            EXPECT_FLOAT_EQ(v[0].texCoord1[0], c.u0);
            EXPECT_FLOAT_EQ(v[3].texCoord1[0], c.u1);
        }
    }
}

// Keying rewrites the alpha bytes of the picture itself, not of a copy held by the layer. Layers
// that share a picture therefore share its key, whatever their own mode is.
TEST_F(GpuLayerTest, ColourKeyBurnsIntoTheSharedPictureOncePerChange)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    // Both pixels start with a zero top byte, so the alpha values read back after the draw can
    // only come from keying.
    auto picture = makePicture(2, 1, ISurface::FORMAT_RGB32, { 0x00FF00FFu, 0x00123456u });
    auto keyed = renderer->createLayer();
    auto other = renderer->createLayer();
    keyed->setSurface(picture);
    other->setSurface(picture);
    keyed->setLayerMode(ILayer::LAYER_MODE_COLOR_KEY);
    keyed->setColorKey(0xFF00FF);
    keyed->render(CMatrix2D(), 1.0f);
    keyed->clearDirtyFlags();
    EXPECT_EQ(keyed->getDirtyFlags() & IDisplayObject::DIRTY_COLOR_KEY, 0u) << "consumed by the draw";
    EXPECT_EQ(picture->getPixel(TPoint<int>(0, 0)), 0x00FF00FFu);
    EXPECT_EQ(picture->getPixel(TPoint<int>(1, 0)), 0xFF123456u);
    std::vector<uint32_t> shown = screen();
    EXPECT_EQ(shown[0], 0u) << "the key colour is transparent";
    EXPECT_EQ(shown[1] & 0xFFFFFF, 0x123456u);

    // The other layer shows the same picture, now keyed, in normal mode.
    renderer->clear();
    // This layer has no key of its own. Pixel 0 stays hidden because the draw honours the alpha 0
    // left in the shared picture, even though its format is RGB32.
    other->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(screen()[0], 0u);

    // A new key is applied at the next draw.
    keyed->setColorKey(0x123456);
    keyed->render(CMatrix2D(), 1.0f);
    // The whole alpha channel is worked out again from the colours, so the pixel hidden by the old
    // key becomes opaque. Only setting the new key's pixels to 0 would leave both pixels
    // transparent.
    EXPECT_EQ(picture->getPixel(TPoint<int>(0, 0)), 0xFFFF00FFu);
    EXPECT_EQ(picture->getPixel(TPoint<int>(1, 0)), 0x00123456u);
}

TEST_F(GpuLayerTest, MaskAcceptsGreyOrArgbOfThePicturesSize)
{
    ASSERT_TRUE(makeRenderer());
    auto layer = renderer->createLayer();
    layer->setSurface(makePicture(4, 1, ISurface::FORMAT_RGB32, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
    // Red holds the mask values 0, 0x40, 0x80 and 0xFF. Alpha is 0xFF throughout, so reading the
    // wrong channel would show.
    auto argbMask = makePicture(4, 1, ISurface::FORMAT_ARGB32, { 0xFF000000u, 0xFF400000u, 0xFF800000u, 0xFFFF0000u });
    auto wrongSize = makePicture(3, 1, ISurface::FORMAT_GRAY8, { 0, 0, 0 });
    layer->setMaskSurface(argbMask);
    EXPECT_EQ(layer->getMaskSurface(), argbMask);
    // A refused mask must leave the earlier one in place rather than clear it; the draw below
    // relies on that.
    layer->setMaskSurface(wrongSize);
    EXPECT_EQ(layer->getMaskSurface(), argbMask) << "a mask of another size is ignored";

    // The mask's red channel scales the picture's alpha.
    renderer->beginFrame();
    renderer->clear();
    layer->render(CMatrix2D(), 1.0f);
    const std::vector<uint32_t> shown = screen();
    // White over black turns the mask value straight into brightness: 255 x 0x40 / 255 = 0x40. The
    // tolerance of 1 allows for rounding.
    const uint8_t expected[4] = { 0, 0x40, 0x80, 0xFF };
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(int(shown[size_t(x)] & 0xFF), expected[x], 1) << x;
}

TEST_F(GpuLayerTest, DivisionsByZeroGiveTheDefinedResult)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    // A fully transparent layer over a transparent target: result alpha 0, so the colour divides
    // 0 by 0; the target must stay transparent black.
    auto target = renderer->createSurface();
    target->create(4, 1, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET);
    // The renderer is given a raw pointer, so the surface has to outlive its use as target. The
    // target is set back to the screen further down, before the surface goes out of scope.
    renderer->setRenderTarget(target.get());
    // The target is not cleared between modes, so each mode starts from what the one before it
    // left, and that must still be all zero.
    for (int mode : { ILayer::LAYER_MODE_NORMAL, ILayer::LAYER_MODE_ADD, ILayer::LAYER_MODE_SCREEN,
             ILayer::LAYER_MODE_MULTIPLY }) {
        auto layer = renderer->createLayer();
        // White with alpha 0: if the colour leaked through in spite of the alpha, the target would
        // no longer be 0.
        layer->setSurface(makePicture(4, 1, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(4, 0x00FFFFFFu)));
        layer->setLayerMode(mode);
        layer->render(CMatrix2D(), 1.0f);
        EXPECT_EQ(pixelsOf(*target), std::vector<uint32_t>(4, 0u)) << "mode " << mode;
    }

    // A rule with vagueness 0 is a hard edge: shown below the step, hidden at and above it.
    renderer->setRenderTarget(nullptr);
    renderer->clear();
    auto layer = renderer->createLayer();
    layer->setSurface(makePicture(4, 1, ISurface::FORMAT_RGB32, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
    // The values sit one grey level either side of the step, and on it. At exactly 100 with
    // vagueness 0, a ramp of (rule - step) / vagueness would be 0 / 0.
    layer->setMaskSurface(makePicture(4, 1, ISurface::FORMAT_GRAY8, { 0, 99, 100, 101 }));
    // The vagueness comes first, then the step.
    layer->setMaskTransition(0, 100);
    layer->render(CMatrix2D(), 1.0f);
    const std::vector<uint32_t> shown = screen();
    EXPECT_EQ(shown[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown[1] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown[2] & 0xFFFFFF, 0u);
    EXPECT_EQ(shown[3] & 0xFFFFFF, 0u);
}

TEST_F(GpuLayerTest, CustomShaderSeesItsConstantsAndTexturesAndTransparentUnfedUnits)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    // Left half: the b1 constants; right half: t3 plus t4, which the layer does not feed.
    const std::string source =
        "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; "
        "float2 texCoord1 : TEXCOORD1; }; "
        "cbuffer Custom : register(b1) { float4 tint; float extra; }; "
        "SamplerState samplerState : register(s0); Texture2D textureFore : register(t1); "
        "Texture2D first : register(t3); Texture2D second : register(t4); "
        "float4 main(SVertexShaderResult v) : SV_TARGET { "
        "if (v.texCoord1.x < 0.5) return float4(tint.rgb * extra, 1.0); "
        "return float4(first.Sample(samplerState, v.texCoord1).rgb + second.Sample(samplerState, v.texCoord1).rgb, 1.0); }";
    // An empty string means success; otherwise the result is the error message.
    ASSERT_EQ(renderer->compileShader("custom", source), "");
    EXPECT_NE(renderer->compileShader("custom", "float4 main( : SV_TARGET {"), "") << "a broken source is reported";
    // Texts that crash the compiler's front end: the program lives on, and the message says what happened.
    for (const char* crashing : { "in", "out" }) {
        // The failing sources reuse the name of the good shader on purpose. The draw below then
        // proves that a failed compile leaves the earlier shader in use.
        const std::string message = renderer->compileShader("custom", crashing);
        EXPECT_NE(message.find("custom: the shader compiler crashed"), std::string::npos) << crashing << ": " << message;
    }

    auto layer = renderer->createLayer();
    // The picture is black, and the shader never samples it, so every colour on the screen comes
    // from the constants or from t3 and t4.
    layer->setSurface(makePicture(4, 1, ISurface::FORMAT_RGB32, std::vector<uint32_t>(4, 0xFF000000u)));
    layer->setShader("custom");
    // Constants and textures are matched by the names declared in the shader. Green is 0.5 x 0.5 =
    // 0.25, about 64, and blue is 0.25 x 0.5 = 0.125, about 32.
    layer->setShaderConstants({ { "tint", { 1.0f, 0.5f, 0.25f, 1.0f } }, { "extra", { 0.5f } } });
    layer->setShaderTextures({ { "first", makePicture(4, 1, ISurface::FORMAT_RGB32, std::vector<uint32_t>(4, 0xFF204060u)) } });
    layer->render(CMatrix2D(), 1.0f);
    const std::vector<uint32_t> shown = screen();
    EXPECT_NEAR(int(shown[0] >> 16 & 0xFF), 128, 1) << "red = 1.0 x 0.5 (the broken sources kept the shader)";
    EXPECT_NEAR(int(shown[0] >> 8 & 0xFF), 64, 1);
    EXPECT_NEAR(int(shown[0] & 0xFF), 32, 1);
    // Pixel 3 has its centre at 3.5 / 4 = 0.875, in the right half. An unfed unit must add 0, so
    // the sum is exactly the first texture's colour.
    EXPECT_EQ(shown[3] & 0xFFFFFF, 0x204060u) << "t4 is fed the transparent texture";

    // A name that never compiled draws nothing.
    renderer->clear();
    layer->setShader("missing");
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(screen()[0], 0u);
}

// A batch may draw quads of one picture together, out of call order, but only where no quad of
// another picture lies between them on the same pixels.
TEST_F(GpuLayerTest, BatchedQuadsOfTwoPicturesKeepTheirOrderWhereTheyMeet)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    // One picture red on the left and blue on the right, as glyphs share an atlas page; one green.
    std::vector<uint32_t> halves(16 * 8);
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = i % 16 < 8 ? 0xFFFF0000u : 0xFF0000FFu;
    auto shared = makePicture(16, 8, ISurface::FORMAT_ARGB32, halves);
    auto green = makePicture(8, 8, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(64, 0xFF00FF00u));
    // Sent up before the batch: a picture's first upload draws the waiting quads.
    shared->getTexture();
    green->getTexture();
    struct Quad {
        std::shared_ptr<ISurface> picture;
        float clipLeft, x, y;
    };
    // Each quad covers 8 x 8 pixels: the first red 0 to 7, the green 4 to 11 and the blue 6 to 13
    // on both axes. Red and blue share a picture, yet joining them would put the blue under the
    // green or the red over it.
    const Quad quads[] = {
        { shared, 0, 0, 0 }, // red
        { green, 0, 4, 4 }, // over the red
        { shared, 8, 6, 6 }, // blue over the green: it cannot be drawn with the red
        { shared, 0, 30, 0 }, // red apart from everything
        { green, 0, 40, 20 }, // green apart from everything, drawable with the first green
    };
    // Declared outside the block so that the layers, and the pictures they hold, outlive the batch
    // that may still have their quads waiting.
    std::vector<std::shared_ptr<ILayer>> layers;
    {
        // The waiting quads are drawn by the time this scope ends, so the screen is read only
        // after the block.
        CGpuRenderer::CQuadBatchScope batch(*renderer);
        for (const Quad& quad : quads) {
            auto layer = renderer->createLayer();
            layer->setSurface(quad.picture);
            layer->setClip(TRect<float>(quad.clipLeft, 0, 8, 8));
            layer->render(CMatrix2D(1, 0, quad.x, 0, 1, quad.y), 1.0f);
            layers.push_back(layer);
        }
    }
    const std::vector<uint32_t> shown = screen();
    auto at = [&](int x, int y) { return shown[size_t(y * window.width + x)] & 0xFFFFFF; };
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(at(5, 5), 0x00FF00u) << "the green lies over the red";
    EXPECT_EQ(at(10, 5), 0x00FF00u);
    // All three overlapping quads cover this pixel, so it shows the last one drawn. Pixel (5, 5)
    // lies under red and green only.
    EXPECT_EQ(at(7, 7), 0x0000FFu) << "the blue lies over the green";
    EXPECT_EQ(at(13, 13), 0x0000FFu);
    EXPECT_EQ(at(31, 1), 0xFF0000u);
    EXPECT_EQ(at(41, 21), 0x00FF00u);
}

TEST_F(GpuLayerTest, WholePixelQuadsShowTheirTexelsAndOthersStayFiltered)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    auto stripes = makePicture(4, 1, ISurface::FORMAT_ARGB32, { 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu });
    auto layer = renderer->createLayer();
    layer->setSurface(stripes);
    struct Case {
        const char* why;
        // The third and sixth numbers are the offset in x and y, the first and fifth the scale.
        // Every case puts the one-pixel-high picture on row 2.
        CMatrix2D world;
        int x; // the pixel read on row 2
        // At offset 3.5 the centre of pixel 4 falls at picture x 1.0, midway between black and
        // white, so about 128. At twice the size pixel 1 falls at 0.75, a quarter of the way from
        // texel 0 to texel 1, so about 64. The ranges allow 16 either way.
        int low, high; // the range its blue channel must fall in
    };
    const Case cases[] = {
        { "whole-pixel offset: the texels themselves", CMatrix2D(1, 0, 3, 0, 1, 2), 3, 0, 0 },
        { "whole-pixel offset, the next texel", CMatrix2D(1, 0, 3, 0, 1, 2), 4, 255, 255 },
        { "half-pixel offset: half of each neighbour", CMatrix2D(1, 0, 3.5f, 0, 1, 2), 4, 112, 144 },
        { "twice the size: a quarter of the next texel", CMatrix2D(2, 0, 0, 0, 1, 2), 1, 48, 80 },
    };
    // Batched and single quads must give the same results, so both run through the same cases and
    // ranges.
    for (const bool batched : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (batched ? ", batched" : ""));
            renderer->clear();
            {
                // The optional lets one block serve both ways of drawing. When filled, it closes
                // the batch at the end of the block, before the screen is read.
                std::optional<CGpuRenderer::CQuadBatchScope> batch;
                if (batched)
                    batch.emplace(*renderer);
                layer->render(c.world, 1.0f);
            }
            const int blue = int(screen()[size_t(2 * window.width + c.x)] & 0xFF);
            EXPECT_GE(blue, c.low);
            EXPECT_LE(blue, c.high);
        }
    }
}

} // namespace
} // namespace quorvel

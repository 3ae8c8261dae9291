/*
 * Translates HLSL to GLSL, links it and draws with it in a real GL context, then compares the
 * pixels with values worked out by hand. The fixture translates the layer vertex shader once per
 * test; linkPixel pairs it with a pixel shader and draw renders one quad from a TDraw and reads
 * the target back. The tests cover constant layout, texture registers, row order, matching of
 * inputs by semantic, divisions by zero and error messages. The last test needs no GL and checks
 * that translations are cached across threads.
 */
#include "render/gl/GlShaderProgram.h"
#include "render/gl/HlslTranslator.h"
#include "render/gl/ShaderCatalogue.h"
#include "tests/support/GlTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Pixels are 0xAARRGGBB, so shift 24 is alpha, 16 red, 8 green and 0 blue. The int result lets
// callers subtract two channels without wrapping below zero.
int channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Equal within tolerance in each of the four bytes.
::testing::AssertionResult nearPixel(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance)
        {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X is not 0x%08X within %d", actual, expected, tolerance);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The inputs of one draw call. The defaults bind no texture and leave the constants zero, so a
// test sets just what its shader reads.
struct TDraw {
    // Texture unit -> picture bound there.
    std::map<int, const CGlTestTarget*> textures;
    // Eight floats are the two vec4 of the layer buffer: alpha, three colour multipliers,
    // vagueness, step and two floats of padding. Alpha is 0 until a test sets it.
    std::vector<float> layerConstants = std::vector<float>(8, 0.0f); // b0
    std::vector<float> shaderConstants;                              // b1
    // texCoord1 is divided by this many times the target size, as for a picture stored larger than shown.
    float pictureStorageScale = 1.0f;
};

// Draws one quad over the whole target the way the layer drawing does: positions in normalised device
// coordinates with +1 at the top, texCoord0 over the target, texCoord1 over the picture.
class GlShaderProgramTest : public CGlTest {
protected:
    void SetUp() override
    {
        CGlTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before any GL call is made without a context.
        if (IsSkipped())
            return;
        vertex = translateHlsl(layerVertexShaderText(), "vs", EShaderStage::Vertex);
        ASSERT_TRUE(vertex->ok()) << vertex->message;
        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(1, &vertexBuffer);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp. A zero name means nothing was
        // created, and GL must then be left alone.
        if (vertexArray != 0) {
            glDeleteBuffers(1, &vertexBuffer);
            glDeleteVertexArrays(1, &vertexArray);
        }
    }

    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
    // failed link therefore comes back as null, and callers must check for it before drawing.
    std::unique_ptr<CGlShaderProgram> linkPixel(const std::string& source, const std::string& name)
    {
        const auto pixel = translateHlsl(source, name, EShaderStage::Pixel);
        EXPECT_TRUE(pixel->ok()) << pixel->message;
        std::string message;
        auto program = CGlShaderProgram::link(*vertex, *pixel, message);
        EXPECT_NE(program, nullptr) << message << "\n" << pixel->glsl;
        return program;
    }

    // Uploads the quad, binds textures and constants, draws into the target and returns its
    // pixels. The drawing stays in the target afterwards, so a caller can read it again in another
    // form.
    std::vector<uint32_t> draw(const CGlShaderProgram& program, const CGlTestTarget& target, const TDraw& d)
    {
        const float w = static_cast<float>(target.width());
        const float h = static_cast<float>(target.height());
        std::vector<float> vertices;
        // The order of a triangle strip: top left, top right, bottom left, bottom right. Walking
        // round the edge instead would leave part of the quad uncovered.
        const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (const auto& c : corners) {
            const float x = c[0];
            const float y = c[1];
            // Six floats per vertex: position, texCoord0 and texCoord1. The y of the position is
            // flipped, so the top corner y = 0 gives +1 and y = h gives -1, while both texture
            // coordinates grow downwards.
            const float more[6] = {x / (w * 0.5f) - 1.0f,
                                   1.0f - y / (h * 0.5f),
                                   x / w,
                                   y / h,
                                   x / (w * d.pictureStorageScale),
                                   y / (h * d.pictureStorageScale)};
            vertices.insert(vertices.end(), more, more + 6);
        }
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STREAM_DRAW);
        for (GLuint attribute = 0; attribute < 3; ++attribute) {
            glEnableVertexAttribArray(attribute);
            // A vertex takes 24 bytes, with the three float pairs at offsets 0, 8 and 16. The
            // attribute numbers must match the input locations of the translated vertex shader.
            glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 24,
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(attribute * 8)));
        }
        for (const auto& [unit, texture] : d.textures) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, texture->texture());
        }
        glActiveTexture(GL_TEXTURE0);
        program.use();
        program.setConstants(0, d.layerConstants.data(), d.layerConstants.size() * sizeof(float));
        // The sizes are in bytes. With no b1 data this passes a size of 0, also to programs that
        // declare no such buffer, so setConstants has to accept that.
        program.setConstants(1, d.shaderConstants.data(), d.shaderConstants.size() * sizeof(float));
        target.bind();
        // Without blending, the target holds what the shader wrote, including its alpha, and not a
        // mix with the cleared background.
        glDisable(GL_BLEND);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL keeps an error until it is asked for, so checking after each draw ties a mistake to
        // the draw that made it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return target.read();
    }

    std::shared_ptr<const THlslTranslation> vertex;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
};

TEST_F(GlShaderProgramTest, EveryCatalogueShaderLinksWithTheVertexShader)
{
    for (int i = 0; i < kCatalogueShaderCount; ++i) {
        const std::string name = "ps[" + std::to_string(i) + "]";
        // The engine's own texts, translated in this process as the table written while building is.
        const auto pixel = translateFixedHlsl(catalogueShaderText(i), name, EShaderStage::Pixel);
        ASSERT_TRUE(pixel->ok()) << name << ": " << pixel->message;
        std::string message;
        const auto program = CGlShaderProgram::link(*vertex, *pixel, message);
        ASSERT_NE(program, nullptr) << name << ": " << message << "\n" << pixel->glsl;
        // The layer constants are one 32-byte buffer at b0, whatever the shader reads of them.
        ASSERT_EQ(pixel->constantBuffers.size(), 1u) << name;
        EXPECT_EQ(pixel->constantBuffers[0].reg, 0) << name;
        // Two vec4 match the eight floats that draw uploads to b0.
        EXPECT_EQ(pixel->constantBuffers[0].vec4Count, 2) << name;
    }
}

TEST_F(GlShaderProgramTest, PicturesAreDrawnTopDown)
{
    const CGlTestTarget picture(2, 3);
    // Six different colours, so a flipped row order or swapped columns cannot pass unnoticed. The
    // comparison is exact, which also demands that no filtering blends neighbouring texels.
    const std::vector<uint32_t> rows = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC, 0xFFDDEEFF, 0xFF010203};
    picture.upload(rows);
    const CGlTestTarget target(2, 3);
    const auto program = linkPixel(catalogueShaderText(0), "ps[0]");
    ASSERT_NE(program, nullptr);
    TDraw d;
    d.textures[1] = &picture;
    d.layerConstants[0] = 1.0f;
    EXPECT_EQ(program->getTextureRegisters(), std::vector<int>({1}));
    EXPECT_EQ(draw(*program, target, d), rows) << "framebuffer row 0 must hold picture row 0";
}

// Colours are 0xAARRGGBB and colorMultiply is 0xRRGGBB. The tolerance counts steps of 1/255. The
// rows that draw without a rule have a vague of -1.
struct TCatalogueDrawCase {
    int index;
    uint32_t fore, back, mask;
    float alpha, vague, step;
    uint32_t colorMultiply;
    uint32_t expected;
    int tolerance;
    const char* why;
};

TEST_F(GlShaderProgramTest, CatalogueResultsIncludingZeroDivisions)
{
    // In the first row the fore alpha 0x80 is about 0.502, so red becomes 0x80 and the blue behind
    // keeps 0.498, or 0x7F. In the last row the rule value 128/255 equals the step, which is half
    // way up the ramp: red is 1 x 0.5 = 0x80, green 0x80 halved = 0x40 and blue 0.
    const TCatalogueDrawCase cases[] = {
        {72, 0x80FF0000, 0xFF0000FF, 0, 1.0f, -1, 0, 0xFFFFFF, 0xFF80007F, 1, "source over the back copy"},
        {72, 0x00FFFFFF, 0x00FFFFFF, 0, 1.0f, -1, 0, 0xFFFFFF, 0x00000000, 0, "normal: both alphas 0 divide 0 by 0"},
        {96, 0x00FFFFFF, 0x00FFFFFF, 0, 1.0f, -1, 0, 0xFFFFFF, 0x00000000, 0, "add: both alphas 0"},
        {120, 0x00FFFFFF, 0x00FFFFFF, 0, 1.0f, -1, 0, 0xFFFFFF, 0x00000000, 0, "screen: both alphas 0"},
        {144, 0x00FFFFFF, 0x00FFFFFF, 0, 1.0f, -1, 0, 0xFFFFFF, 0x00000000, 0, "multiply: both alphas 0"},
        {72, 0xFFFFFFFF, 0xFF000000, 0, 0.0f, -1, 0, 0xFFFFFF, 0xFF000000, 0, "opacity 0 over an opaque back"},
        // The rule value is the mask's red byte. With a vagueness of 0 the ramp is +-infinity, and 0 x infinity
        // where the rule value equals the step (exact at 0: no conversion error) hides the pixel.
        {16, 0xFF336699, 0, 0x00800000, 1.0f, 0.0f, 1.0f, 0xFFFFFF, 0xFF336699, 0, "hard rule: below the step shows"},
        {16, 0xFF336699, 0, 0x00FF0000, 1.0f, 0.0f, 0.5f, 0xFFFFFF, 0x00336699, 0, "hard rule: above the step hides"},
        {16, 0xFF336699, 0, 0x00000000, 1.0f, 0.0f, 0.0f, 0xFFFFFF, 0x00336699, 0, "hard rule: at the step, 0 x inf"},
        {64, 0xFF333333, 0, 0x00000000, 1.0f, 0.0f, 0.0f, 0xFFFFFF, 0xFFFFFFFF, 0, "multiply group: hidden is white"},
        {64, 0xFF333333, 0, 0x00800000, 1.0f, 0.0f, 1.0f, 0xFFFFFF, 0xFF333333, 0, "multiply group: shown"},
        {41, 0xFFFFFFFF, 0, 0x00800000, 1.0f, 64 / 255.0f, 128 / 255.0f, 0xFF8000, 0x00804000, 1,
         "screen group: half the ramp, colour multiply, premultiplied"},
    };
    // A float target shows what the shader wrote before any conversion could hide a NaN.
    const CGlTestTarget fore(1, 1), back(1, 1), mask(1, 1), target(1, 1, true);
    for (const TCatalogueDrawCase& c : cases) {
        SCOPED_TRACE(c.why);
        const auto program = linkPixel(catalogueShaderText(c.index), "ps[" + std::to_string(c.index) + "]");
        ASSERT_NE(program, nullptr);
        fore.upload({c.fore});
        back.upload({c.back});
        mask.upload({c.mask});
        TDraw d;
        // The map key is both the texture unit and the t register: back at 0, fore at 1, mask at
        // 2.
        d.textures = {{0, &back}, {1, &fore}, {2, &mask}};
        d.layerConstants = {c.alpha,
                            static_cast<float>((c.colorMultiply >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((c.colorMultiply >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(c.colorMultiply & 0xFF) / 255.0f,
                            c.vague,
                            c.step,
                            0.0f,
                            0.0f};
        draw(*program, target, d);
        // The pixels returned by draw are ignored, since a conversion to bytes could turn a NaN
        // into an ordinary number.
        const std::vector<float> rgba = target.readFloats();
        // readFloats gives red, green, blue, alpha, and these shifts pick the same channels from
        // the packed expected colour.
        const int shifts[4] = {16, 8, 0, 24};
        for (int i = 0; i < 4; ++i) {
            // The limit adds half a step to the tolerance, so a tolerance of 0 still allows about
            // 0.002 of float rounding.
            const float expected = static_cast<float>(channel(c.expected, shifts[i])) / 255.0f;
            // A NaN fails this comparison too.
            EXPECT_TRUE(std::fabs(rgba[static_cast<size_t>(i)] - expected) <= (c.tolerance + 0.5f) / 255.0f)
                << "channel " << i << ": " << rgba[static_cast<size_t>(i)] << " for " << expected;
        }
    }
}

TEST_F(GlShaderProgramTest, CustomShaderReadsB0AndB1InTheirHlslLayout)
{
    const auto program = linkPixel(
        "cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransitionVague; float "
        "maskTransitionStep; }; cbuffer Custom : register(b1) { float4 first; float second; float3 third; }; "
        "float4 main(float4 position : SV_POSITION) : SV_TARGET { return float4(second, third.x, third.z, "
        "first.w * alpha); }",
        "custom");
    ASSERT_NE(program, nullptr);
    const CGlTestTarget target(1, 1);
    TDraw d;
    d.layerConstants[0] = 0.5f;
    // second sits right after first, and third packs into the same 16 bytes as second.
    d.shaderConstants = {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.75f, 0.0f, 1.0f};
    // Alpha is first.w x alpha = 0.5 x 0.5 = 0.25, or 0x40. Red is second = 0.5, green third.x =
    // 0.75 and blue third.z = 1, giving 80, BF and FF.
    EXPECT_TRUE(nearPixel(draw(*program, target, d)[0], 0x4080BFFF, 1));
    // A short upload leaves the rest of its last vec4 zero.
    d.shaderConstants = {0.0f, 0.0f, 0.0f, 1.0f, 0.25f};
    // Now first.w is 1 and second 0.25, so alpha is 0x80 and red 0x40. Green and blue must be 0,
    // although the draw before stored 0.75 and 1 there.
    EXPECT_TRUE(nearPixel(draw(*program, target, d)[0], 0x80400000, 1));
}

TEST_F(GlShaderProgramTest, CustomShaderTexturesT3AndT4)
{
    const auto program = linkPixel(
        "Texture2D first : register(t3); Texture2D second : register(t4); SamplerState samplerState : "
        "register(s0); struct SIn { float4 position : SV_POSITION; float2 texCoord1 : TEXCOORD1; }; "
        "float4 main(SIn input) : SV_TARGET { return first.Sample(samplerState, input.texCoord1) + "
        "second.Load(int3(input.position.xy, 0)); }",
        "textures");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getTextureRegisters(), std::vector<int>({3, 4}));
    const CGlTestTarget first(2, 1), second(2, 1), target(2, 1);
    // The values are small enough that no channel of the sum passes 255, where it would be
    // clamped. For the left pixel 0x10203040 + 0x01010101 = 0x11213141. Sample reads the first
    // picture and Load the second, so both kinds of access are covered.
    first.upload({0x10203040, 0x01020304});
    second.upload({0x01010101, 0x20202020});
    TDraw d;
    d.textures = {{3, &first}, {4, &second}};
    EXPECT_EQ(draw(*program, target, d), std::vector<uint32_t>({0x11213141, 0x21222324}));
}

// GL itself counts gl_FragCoord rows from the bottom, whereas HLSL counts them from the top.
// Unconverted, the green values would come out in reverse order.
TEST_F(GlShaderProgramTest, PixelPositionCountsRowsFromTheTop)
{
    const auto program = linkPixel("float4 main(float4 position : SV_POSITION) : SV_TARGET { return "
                                   "float4(position.x / 4.0, position.y / 4.0, 0.0, 1.0); }",
                                   "position");
    ASSERT_NE(program, nullptr);
    const CGlTestTarget target(4, 4);
    const std::vector<uint32_t> pixels = draw(*program, target, TDraw());
    const int centres[4] = {32, 96, 159, 223}; // (i + 0.5) / 4 of 255
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(channel(pixels[y * 4 + x], 16), centres[x], 1) << x << "," << y;
            EXPECT_NEAR(channel(pixels[y * 4 + x], 8), centres[y], 1) << x << "," << y;
        }
    }
}

TEST_F(GlShaderProgramTest, InputsMeetTheVertexShaderBySemanticInAnyOrder)
{
    // Declared in another order than the vertex shader writes them, one in lower case and without index.
    const auto program = linkPixel("struct SIn { float2 picture : TEXCOORD1; float4 position : SV_POSITION; "
                                   "float2 screen : texcoord; }; float4 main(SIn input) : SV_TARGET { return "
                                   "float4(input.screen.x, input.picture.x, input.screen.y, input.picture.y); }",
                                   "order");
    ASSERT_NE(program, nullptr);
    const CGlTestTarget target(2, 1);
    TDraw d;
    d.pictureStorageScale = 2.0f;
    const std::vector<uint32_t> pixels = draw(*program, target, d);
    // Column centres: screen (0.25, 0.5) and (0.75, 0.5), the picture half of that; as 0xAARRGGBB.
    EXPECT_TRUE(nearPixel(pixels[0], 0x40402080, 1));
    // Red is screen.x = 0.75 or 0xBF, green picture.x = 0.375 or 0x60, blue screen.y = 0.5 or 0x80
    // and alpha picture.y = 0.25 or 0x40. The storage scale of 2 keeps the two coordinates apart,
    // so inputs wired the wrong way round would show.
    EXPECT_TRUE(nearPixel(pixels[1], 0x40BF6080, 1));
}

TEST_F(GlShaderProgramTest, BrokenSourceGivesAMessageNamingTheSource)
{
    const struct {
        const char* source;
        const char* mentions;
        const char* why;
    } cases[] = {
        {"float4 main() : SV_TARGET { return undefinedThing; }", "undefinedThing", "the compiler's own message"},
        {"cbuffer Custom : register(b1) { int count; float scale; }; float4 main() : SV_TARGET { return "
         "float4(count * scale, 0, 0, 1); }",
         "", "a buffer that cannot keep its layout as floats"},
        // The compiler's recovery from these once crashed while it rewrote main's inputs.
        {"struct S { float2 t[0] : TEXCOORD1; }; float4 main(S s) : SV_TARGET { return 0; }", "positive",
         "an input array of size 0"},
        {"struct S { float2 t[d : TEXCOORD1; }; float4 main(S s) : SV_TARGET { return 0; }", "Expected",
         "an input array left unclosed"},
        // The front end crashes on these; the translation in a child process reports it instead.
        {"in", "the shader compiler crashed", "a lone \"in\""},
        {"out", "the shader compiler crashed", "a lone \"out\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // This must go through translateHlsl and its child process. With translateFixedHlsl, which
        // works in this process, the crashing sources would take the whole test run down.
        const auto pixel = translateHlsl(c.source, "broken.hlsl", EShaderStage::Pixel);
        EXPECT_FALSE(pixel->ok());
        EXPECT_TRUE(pixel->glsl.empty());
        EXPECT_NE(pixel->message.find(c.mentions), std::string::npos) << pixel->message;
        EXPECT_NE(pixel->message.find("broken.hlsl"), std::string::npos) << pixel->message;
        std::string message;
        // Linking a failed translation yields null and passes on the translator's message
        // unchanged, so a caller can report errors from one place.
        EXPECT_EQ(CGlShaderProgram::link(*vertex, *pixel, message), nullptr);
        EXPECT_EQ(message, pixel->message);
    }
}

TEST(HlslTranslatorTest, CachedByStageAndTextFromManyThreads)
{
    // Sized up front, so the threads never make it grow. Only thread 0 writes to it, which keeps
    // the writes free of races while the other three compete for the same texts.
    std::vector<std::shared_ptr<const THlslTranslation>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 8; ++i) {
                const auto translation = translateHlsl(catalogueShaderText(i * 3), "ps", EShaderStage::Pixel);
                if (t == 0)
                    seen[static_cast<size_t>(i)] = translation;
            }
        });
    }
    // Joining first makes the writes of thread 0 visible to the checks below.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(seen[static_cast<size_t>(i)]->ok()) << seen[static_cast<size_t>(i)]->message;
        // This compares pointers, so it demands the very same cached object and not just equal
        // text. The differing name shows that the name is not part of the cache key.
        EXPECT_EQ(translateHlsl(catalogueShaderText(i * 3), "other name", EShaderStage::Pixel), seen[static_cast<size_t>(i)]);
    }
    // The same text as another stage is another translation (here: not a vertex shader at all).
    EXPECT_NE(translateHlsl(catalogueShaderText(0), "ps", EShaderStage::Vertex), seen[0]);
}

} // namespace
} // namespace quorvel

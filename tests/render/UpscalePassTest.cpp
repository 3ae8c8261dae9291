/*
 * Draws small source pictures through the GL upscale pass into test targets and judges the pixels
 * read back. Set-up and run answer true for failure or refusal, so a good call is one that yields
 * false. Targets are filled with a marker colour beforehand, which tells a refused run (marker
 * intact everywhere) from one that drew. The fixture only constructs the pass; a test that draws
 * with it has to initialize it first. The last test swaps in a subclass that breaks set-up at a
 * chosen step and then asks GL whether the objects made so far are gone.
 */
#include "render/gl/UpscalePass.h"
#include "tests/support/GlTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quorvel {
namespace {

// Differs from the plain gray 0xFF808080 the ratio test draws, so a drawn pixel cannot be mistaken
// for a leftover one.
constexpr uint32_t kUntouched = 0xFF00FF00;

TUpscaleImage image(const CGlTestTarget& t)
{
    return {t.texture(), t.framebuffer(), t.width(), t.height()};
}

// The lowest byte is enough because grayRow gives the three colour channels the same value.
int gray(uint32_t pixel)
{
    return static_cast<int>(pixel & 0xFF);
}

// Repeats one row of gray levels, so the picture varies only from left to right. A level of 110
// (0x6E) becomes 0xFF6E6E6E; levels must lie in 0 to 255, or the product would carry into the
// neighbouring channel.
std::vector<uint32_t> grayRow(const std::vector<int>& values, int rows)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < rows; ++y)
        for (int v : values)
            pixels.push_back(0xFF000000u | static_cast<uint32_t>(v) * 0x010101u);
    return pixels;
}

class UpscalePassTest : public CGlTest {
protected:
    // Scales source up to a width x height target filled with kUntouched first; the pixels after.
    std::vector<uint32_t> scale(const CGlTestTarget& source, int width, int height, float sharpness,
                                bool* refused = nullptr)
    {
        CGlTestTarget target(width, height);
        target.upload(std::vector<uint32_t>(static_cast<size_t>(width * height), kUntouched));
        const bool result = pass.run(image(target), image(source), sharpness);
        if (refused != nullptr)
            *refused = result;
        return target.read();
    }

    CUpscalePass pass;
};

TEST_F(UpscalePassTest, RunsOnlyForRatiosFromOneToTwo)
{
    ASSERT_FALSE(pass.initialize());
    EXPECT_TRUE(pass.isReady());
    EXPECT_FALSE(pass.initialize()) << "a ready pass stays ready";
    CGlTestTarget source(4, 4);
    source.upload(std::vector<uint32_t>(16, 0xFF808080));
    const struct {
        int width, height;
        bool refused;
        const char* why;
    } cases[] = {
        {4, 4, false, "ratio 1"},        {6, 6, false, "ratio 1.5"},      {8, 8, false, "ratio 2"},
        {8, 5, false, "2 by 1.25"},      {10, 10, true, "ratio 2.5"},     {3, 3, true, "smaller"},
        {8, 3, true, "taller than 1 in one direction only"}, {9, 8, true, "just above 2 across"},
    };
    // A framebuffer other than 0 and other than the target's, so a run that leaves either of those
    // bound is noticed.
    const CGlTestTarget callers(2, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CGlTestTarget target(c.width, c.height);
        target.upload(std::vector<uint32_t>(static_cast<size_t>(c.width * c.height), kUntouched));
        // The caller's framebuffer and viewport survive a run.
        callers.bind();
        // No target in the table is 1 pixel high, so reading back a height of 1 proves the
        // viewport was put back and not left at the target's size.
        glViewport(0, 0, 2, 1);
        EXPECT_EQ(pass.run(image(target), image(source), 0.5f), c.refused);
        GLint framebuffer = 0;
        GLint viewport[4] = {};
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(static_cast<unsigned>(framebuffer), callers.framebuffer());
        EXPECT_EQ(viewport[3], 1);
        const std::vector<uint32_t> pixels = target.read();
        const bool untouched = std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == kUntouched; });
        // Works in both directions: a refused run may not change a single pixel, and an accepted
        // one has to change at least one.
        EXPECT_EQ(untouched, c.refused);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(UpscalePassTest, RatioOneWithoutSharpeningCopies)
{
    ASSERT_FALSE(pass.initialize());
    CGlTestTarget source(4, 3);
    std::vector<uint32_t> pixels;
    // Twelve different colours, so a shifted or mirrored copy fails. The last one, i = 11, is
    // 0xFFF2358D: the sum still fits in 24 bits and leaves the alpha byte alone.
    for (uint32_t i = 0; i < 12; ++i)
        pixels.push_back(0xFF000000u | (i * 0x151B23u + 0x0A0B0Cu));
    source.upload(pixels);
    EXPECT_EQ(scale(source, 4, 3, 0.0f), pixels);
}

TEST_F(UpscalePassTest, FlatPictureStaysFlat)
{
    ASSERT_FALSE(pass.initialize());
    CGlTestTarget source(5, 4);
    source.upload(std::vector<uint32_t>(20, 0xFF3C7896));
    for (const float sharpness : {0.0f, 1.0f}) {
        // From 5x4 these are 1.6 by 1.5 and exactly 2 by 2, so both a fractional ratio and the
        // upper limit are covered.
        for (const auto& [width, height] : {std::pair{8, 6}, std::pair{10, 8}}) {
            for (const uint32_t p : scale(source, width, height, sharpness)) {
                ASSERT_EQ(p, 0xFF3C7896u) << width << "x" << height << " sharpness " << sharpness;
            }
        }
    }
}

TEST_F(UpscalePassTest, HardEdgeStaysNarrowWithoutRinging)
{
    ASSERT_FALSE(pass.initialize());
    CGlTestTarget source(8, 4);
    source.upload(grayRow({0, 0, 0, 0, 255, 255, 255, 255}, 4));
    for (const int width : {12, 16}) {
        SCOPED_TRACE(width);
        const std::vector<uint32_t> pixels = scale(source, width, 8, 1.0f);
        for (int y = 0; y < 8; ++y) {
            int between = 0;
            for (int x = 0; x < width; ++x) {
                const int v = gray(pixels[static_cast<size_t>(y * width + x)]);
                // The source only rises from left to right, so a pixel darker than its left
                // neighbour is ringing.
                if (x > 0) {
                    EXPECT_GE(v, gray(pixels[static_cast<size_t>(y * width + x - 1)])) << "overshoot at " << x;
                }
                // The condition adds 1 for a pixel that is neither black nor white, which measures
                // how wide the blurred edge is in this row.
                between += v != 0 && v != 255;
            }
            EXPECT_EQ(gray(pixels[static_cast<size_t>(y * width)]), 0);
            EXPECT_EQ(gray(pixels[static_cast<size_t>(y * width + width - 1)]), 255);
            EXPECT_LE(between, 2) << "row " << y;
        }
        // The edge stays where the picture has it: halfway across.
        EXPECT_LT(gray(pixels[static_cast<size_t>(width / 2 - 2)]), 128);
        // The probes are pixels 4 and 7 at width 12, and 6 and 9 at width 16. The two pixels
        // between them may be blends and are not checked here.
        EXPECT_GT(gray(pixels[static_cast<size_t>(width / 2 + 1)]), 128);
    }
}

TEST_F(UpscalePassTest, SharpeningSteepensSoftDetail)
{
    ASSERT_FALSE(pass.initialize());
    CGlTestTarget source(10, 2);
    // A ramp of four steps of 10, well away from 0 and 255, so a steeper slope is not cut off by
    // clamping.
    source.upload(grayRow({100, 100, 100, 110, 120, 130, 140, 140, 140, 140}, 2));
    // Looks at the first width pixels only, which is the top row of the result; the source rows
    // are identical.
    const auto steepest = [](const std::vector<uint32_t>& row, int width) {
        int most = 0;
        for (int x = 1; x < width; ++x)
            most = std::max(most, std::abs(gray(row[static_cast<size_t>(x)]) - gray(row[static_cast<size_t>(x - 1)])));
        return most;
    };
    const int soft = steepest(scale(source, 20, 4, 0.0f), 20);
    const int sharp = steepest(scale(source, 20, 4, 1.0f), 20);
    EXPECT_GT(sharp, soft);
}

// Fails initialize at one step, after that step made its objects, and remembers what was made.
class CFailingUpscalePass : public CUpscalePass {
public:
    // 0 fails the program, 1 the tables, 2 the vertex array; -1 injects no failure.
    int failingStep = -1;
    unsigned madeProgram = 0;
    std::vector<unsigned> madeTextures;
    unsigned madeVertexArray = 0;

protected:
    bool createProgram() override
    {
        // The real step runs first, so there are objects to release when the failure is reported.
        const bool failed = CUpscalePass::createProgram();
        madeProgram = program;
        return failed || failingStep == 0;
    }
    bool createTables() override
    {
        const bool failed = CUpscalePass::createTables();
        madeTextures = {scalerTable, sharpenTable};
        return failed || failingStep == 1;
    }
    bool createVertexArray() override
    {
        const bool failed = CUpscalePass::createVertexArray();
        madeVertexArray = vertexArray;
        return failed || failingStep == 2;
    }
};

TEST_F(UpscalePassTest, PartlyFailedSetUpReleasesWhatItMadeAndReportsFailure)
{
    // 4 to 8 is an accepted ratio, so a refused run below can only come from the pass not being
    // ready.
    CGlTestTarget source(4, 4), target(8, 8);
    target.upload(std::vector<uint32_t>(64, kUntouched));
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        CFailingUpscalePass failing;
        failing.failingStep = step;
        EXPECT_TRUE(failing.initialize());
        EXPECT_FALSE(failing.isReady());
        // The program is made before the failure in all three rounds. Without this check a name of
        // 0 would let the next expectation pass without proving anything.
        ASSERT_NE(failing.madeProgram, 0u);
        EXPECT_FALSE(glIsProgram(failing.madeProgram));
        for (const unsigned texture : failing.madeTextures)
            EXPECT_FALSE(texture != 0 && glIsTexture(texture));
        // The name stays 0 when set-up stopped before this step, and then there is nothing to look
        // up.
        EXPECT_FALSE(failing.madeVertexArray != 0 && glIsVertexArray(failing.madeVertexArray));
        EXPECT_TRUE(failing.run(image(target), image(source), 0.0f));
        // Once the cause is gone, a later set-up builds the whole pass.
        failing.failingStep = -1;
        // The same object is set up again, so leftovers of the failed attempt would get in the way
        // here.
        EXPECT_FALSE(failing.initialize());
        EXPECT_TRUE(failing.isReady());
    }
    // Checked once after the loop: the refused runs of all three rounds had this one target.
    EXPECT_EQ(target.read(), std::vector<uint32_t>(64, kUntouched));
}

} // namespace
} // namespace quorvel

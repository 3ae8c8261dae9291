// GPU surfaces: create's rules, uploads of the rows that changed, read-back of render targets,
// the back copy, and GL objects made and deleted only on the drawing thread.
#include "tests/render/GpuTestRenderer.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel {
namespace {

using GpuSurfaceTest = CGpuTest;

// The texture's pixels as 0xAARRGGBB, row 0 first.
std::vector<uint32_t> textureContents(unsigned texture, int w, int h)
{
    // glGetTexImage writes the whole level whatever size is passed here, so w and h must be the
    // texture's own or the vector is overrun. The texture stays bound afterwards.
    std::vector<uint32_t> pixels(size_t(w * h));
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// For the four-byte formats only. It changes the CPU pixels without calling beginCpuAccess, so
// each test decides whether the texture is to learn of the write.
void writeRow(ISurface& surface, int y, uint32_t value)
{
    for (int x = 0; x < surface.getWidth(); ++x)
        std::memcpy(surface.getRow(y) + x * 4, &value, 4);
}

TEST_F(GpuSurfaceTest, CreateRefusesGreyTargetsAndKeepsPixelsWhenNothingChanges)
{
    ASSERT_TRUE(makeRenderer());
    auto surface = renderer->createSurface();
    ASSERT_FALSE(surface->create(8, 4, ISurface::FORMAT_ARGB32, 0));
    // Size, format and flags all differ from the existing surface, so a create that changed
    // something before refusing would be noticed below.
    EXPECT_TRUE(surface->create(64, 32, ISurface::FORMAT_GRAY8, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(surface->getWidth(), 8) << "a refused create leaves the surface as it was";
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);

    surface->beginCpuAccess();
    writeRow(*surface, 2, 0x12345678u);
    EXPECT_FALSE(surface->create(8, 4, ISurface::FORMAT_ARGB32, 0));
    EXPECT_EQ(surface->getPixel(TPoint<int>(3, 2)), 0x12345678u) << "identical arguments keep the pixels";
    // 8 pixels of 4 bytes make a pitch of 32, and 4 such rows make 128 bytes.
    EXPECT_EQ(surface->getPitch(), 32);
    EXPECT_EQ(surface->getByteSize(), 128);
    EXPECT_TRUE(surface->create(8, 4, 7, 0)) << "unknown format";

    // A zeroed surface keeps its size but not its pixels, even when asked twice alike.
    ASSERT_FALSE(surface->create(8, 4, ISurface::FORMAT_ARGB32, ISurface::FLAG_ZEROED));
    surface->beginCpuAccess();
    writeRow(*surface, 2, 0x12345678u);
    ASSERT_FALSE(surface->create(8, 4, ISurface::FORMAT_ARGB32, ISurface::FLAG_ZEROED));
    EXPECT_EQ(surface->getPixel(TPoint<int>(3, 2)), 0u) << "a zeroed surface made again reads as zero";
}

TEST_F(GpuSurfaceTest, ATextureTheDriverRefusesIsReportedOnce)
{
    ASSERT_TRUE(makeRenderer());
    GLint largest = 0;
    // The limit differs between drivers, so the width is derived from it: one texel more must be
    // refused everywhere.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    auto wide = renderer->createSurface();
    // create succeeds because it only sets up the CPU pixels; the GL texture is first attempted in
    // getTexture.
    ASSERT_FALSE(wide->create(largest + 1, 1, ISurface::FORMAT_ARGB32, 0)) << "the pixels themselves are fine";
    auto* gpu = static_cast<CGpuSurface*>(wide.get());
    EXPECT_EQ(gpu->getTexture(), 0u);
    // The second call must remember the failure: it returns 0 again and opens no further box.
    EXPECT_EQ(gpu->getTexture(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The arguments
    // in the middle vary with the driver's limit and are left unchecked; 0x0501 is
    // GL_INVALID_VALUE.
    EXPECT_EQ(boxes[0].rfind("Error: glTexImage2D(", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(" failed. (0x00000501)"), std::string::npos) << boxes[0];
}

TEST_F(GpuSurfaceTest, UploadSendsOnlyTheRowsThatChangedAndOnlyAfterCpuAccess)
{
    ASSERT_TRUE(makeRenderer());
    auto picture = makePicture(4, 8, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(32, 0xFF000000u));
    // getTexture does the uploading, so it has to be called before getLastUploadRuns has anything
    // to tell.
    const unsigned texture = picture->getTexture();
    ASSERT_NE(texture, 0u);
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(picture->getLastUploadRuns(), (Runs { { 0, 8 } })) << "the first upload sends everything";

    picture->beginCpuAccess();
    writeRow(*picture, 2, 0xFF112233u);
    writeRow(*picture, 5, 0xFF445566u);
    writeRow(*picture, 6, 0xFF778899u);
    writeRow(*picture, 7, 0xFF000000u); // written, but the same as before
    EXPECT_EQ(picture->getTexture(), texture);
    // Runs are pairs of first row and row count. Rows 5 and 6 touch and merge into { 5, 2 }, row 2
    // stands alone, and row 7 drops out because rows are compared by content, not by having been
    // written.
    EXPECT_EQ(picture->getLastUploadRuns(), (Runs { { 2, 1 }, { 5, 2 } }));
    const std::vector<uint32_t> contents = textureContents(texture, 4, 8);
    EXPECT_EQ(contents[2 * 4], 0xFF112233u);
    // Index 27 is the last pixel of row 6, which shows that the second run reached its final row
    // in full width.
    EXPECT_EQ(contents[6 * 4 + 3], 0xFF778899u);
    EXPECT_EQ(contents[7 * 4], 0xFF000000u);

    // Without a new beginCpuAccess the texture is taken as it is.
    writeRow(*picture, 0, 0xFFFFFFFFu);
    // Called only for the upload it might do; row 0 must still be the old black in the texture.
    picture->getTexture();
    EXPECT_EQ(textureContents(texture, 4, 8)[0], 0xFF000000u);

    // Grey pictures travel as one byte a pixel.
    auto grey = makePicture(3, 2, ISurface::FORMAT_GRAY8, { 10, 20, 30, 40, 50, 60 });
    std::vector<uint8_t> bytes(6);
    glBindTexture(GL_TEXTURE_2D, grey->getTexture());
    // The six tightly packed bytes need a pack alignment of 1: with GL's default of 4, each 3-byte
    // row would be padded and the second would start at byte 4.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    EXPECT_EQ(bytes, (std::vector<uint8_t> { 10, 20, 30, 40, 50, 60 }));
}

TEST_F(GpuSurfaceTest, RenderTargetsReadBackAndKeepCpuWritesOffTheTexture)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    auto target = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
    ASSERT_FALSE(target->create(4, 3, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(pixelsOf(*target), std::vector<uint32_t>(12, 0u)) << "a new target is transparent black";

    renderer->setRenderTarget(target.get());
    auto layer = renderer->createLayer();
    std::vector<uint32_t> picture = { 0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu, 0xFF0D0E0Fu, 0xFF101112u };
    // The 2 x 3 picture covers the left two columns of the 4 x 3 target. Its last pixel lands at
    // index 2 * 4 + 1 = 9, and index 3, in the top right corner, stays transparent.
    layer->setSurface(makePicture(2, 3, ISurface::FORMAT_ARGB32, picture));
    layer->render(CMatrix2D(), 1.0f);
    const std::vector<uint32_t> read = pixelsOf(*target);
    EXPECT_EQ(read[0], 0xFF010203u);
    EXPECT_EQ(read[1], 0xFF040506u);
    EXPECT_EQ(read[2 * 4 + 1], 0xFF101112u) << "rows come back top-down";
    EXPECT_EQ(read[3], 0u);

    // pixelsOf has already called beginCpuAccess, which for an ordinary picture would let this
    // write reach the texture at the next getTexture. For a target it must not, or drawn pixels
    // would be overwritten.
    writeRow(*target, 0, 0xFFFFFFFFu);
    EXPECT_EQ(textureContents(target->getTexture(), 4, 3)[0], 0xFF010203u)
        << "the texture is the master copy of a target";
}

TEST_F(GpuSurfaceTest, BackCopyStandsInForTheTargetUntilReleased)
{
    ASSERT_TRUE(makeRenderer());
    auto picture = makePicture(2, 2, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    // True is the refusal here, as with create.
    EXPECT_TRUE(picture->captureBackCopy()) << "only render targets have one";

    auto target = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
    target->create(2, 2, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET);
    const unsigned own = target->getTexture();
    ASSERT_FALSE(target->captureBackCopy());
    // While the copy exists getTexture answers with it, so a caller must not keep the name across
    // captureBackCopy or releaseBackCopy.
    const unsigned copy = target->getTexture();
    EXPECT_NE(copy, own);
    EXPECT_EQ(textureContents(copy, 2, 2), std::vector<uint32_t>(4, 0u));
    target->releaseBackCopy();
    EXPECT_EQ(target->getTexture(), own);
}

TEST_F(GpuSurfaceTest, TheLoadingWorkerMakesAndDropsSurfacesWithoutGl)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    // A load on the worker: create, write, hand over. Any GL call there would find no context.
    std::shared_ptr<CGpuSurface> loaded;
    std::thread worker([&] {
        loaded = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
        loaded->create(5, 4, ISurface::FORMAT_ARGB32, 0);
        loaded->beginCpuAccess();
        for (int y = 0; y < 4; ++y)
            writeRow(*loaded, y, 0xFF00FF00u);
        // Off the drawing thread getTexture returns 0 instead of failing for good: the same
        // surface gets its texture below.
        EXPECT_EQ(loaded->getTexture(), 0u) << "no texture off the drawing thread";
    });
    // The join also makes the worker's writes to loaded and its pixels visible to this thread.
    worker.join();
    EXPECT_TRUE(loaded->getLastUploadRuns().empty());
    // The first call on the drawing thread creates the texture and sends all the rows the worker
    // wrote.
    const unsigned texture = loaded->getTexture();
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(textureContents(texture, 5, 4), std::vector<uint32_t>(20, 0xFF00FF00u));

    // A surface dropped on the worker (a withdrawn load) leaves its texture to the next frame.
    std::thread dropper([&] { loaded.reset(); });
    // loaded was the only owner, so the surface is destroyed on the worker, where its texture
    // cannot be deleted.
    dropper.join();
    // The name outlives its surface until beginFrame, which runs on the drawing thread and deletes
    // what was left behind. Without that step every withdrawn load would leak a texture.
    EXPECT_TRUE(glIsTexture(texture));
    renderer->beginFrame();
    EXPECT_FALSE(glIsTexture(texture));
}

} // namespace
} // namespace quorvel

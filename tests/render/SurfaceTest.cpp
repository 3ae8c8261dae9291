// The plain memory surface: sizes, formats, the size cap and the pixel accessors.
#include "render/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quorvel {
namespace {

// A surface is usable before create: its accessors give defined answers, and the writing calls do
// nothing for lack of pixels.
TEST(Surface, NewSurfaceIsEmptyArgb)
{
    CSurface s;
    EXPECT_EQ(s.getWidth(), 0);
    EXPECT_EQ(s.getHeight(), 0);
    EXPECT_EQ(s.getFormat(), ISurface::FORMAT_ARGB32);
    EXPECT_EQ(s.getFlags(), 0u);
    EXPECT_EQ(s.getByteSize(), 0);
    EXPECT_EQ(s.getRow(0), nullptr);
    EXPECT_EQ(s.getPixel(TPoint<int>(0, 0)), 0xFFFFFFFFu) << "no pixels reads as all ones";
    s.fill(0x12345678);
    s.clear();
    s.extendEdges(); // nothing to do, and nothing may crash
}

// Walks the limits of create, which returns true on failure. A size of 2^30 bytes passes and 16385
// x 16384 x 4, which is 65536 bytes more, is refused. A zero side does not excuse the other one
// from the limits.
TEST(Surface, CreateSetsTheLayoutOrFails)
{
    struct Case {
        int width, height, format;
        bool fails;
        // What the getters must report afterwards, on failure too. Refused sizes are stored as 0 x
        // 0, while an unknown format keeps its sizes and the byte size computed from them, so a
        // byte size above zero does not prove that there are pixels.
        int bpp, pitch, byteSize, storedWidth, storedHeight;
        bool hasPixels;
        const char* why;
    };
    const Case cases[] = {
        { 4, 3, ISurface::FORMAT_GRAY8, false, 1, 4, 12, 4, 3, true, "grey is one byte a pixel" },
        { 4, 3, ISurface::FORMAT_RGB32, false, 4, 16, 48, 4, 3, true, "RGB32 is four" },
        { 5, 1, ISurface::FORMAT_ARGB32, false, 4, 20, 20, 5, 1, true, "odd width, rows unpadded" },
        { 0, 0, ISurface::FORMAT_ARGB32, false, 4, 0, 0, 0, 0, true, "an empty picture is still created" },
        { 4, 3, 3, true, 4, 16, 48, 4, 3, false, "unknown format keeps the sizes, no pixels, 4 bytes" },
        { -4, 3, ISurface::FORMAT_GRAY8, true, 1, 0, 0, 0, 0, false, "negative width" },
        { 4, -3, ISurface::FORMAT_ARGB32, true, 4, 0, 0, 0, 0, false, "negative height" },
        { 65536, 65536, ISurface::FORMAT_ARGB32, true, 4, 0, 0, 0, 0, false,
            "16 GiB: its 32-bit product wraps to 0, so it must be refused, never allocated small" },
        { 46341, 46341, ISurface::FORMAT_GRAY8, true, 1, 0, 0, 0, 0, false, "above 2^31 bytes" },
        { 16385, 16384, ISurface::FORMAT_ARGB32, true, 4, 0, 0, 0, 0, false, "just above the cap" },
        { 2147483647, 0, ISurface::FORMAT_ARGB32, true, 4, 0, 0, 0, 0, false,
            "no rows, but one row's pitch would overflow int" },
        { 0, 2147483647, ISurface::FORMAT_GRAY8, true, 1, 0, 0, 0, 0, false, "no columns, but far too many rows" },
        { 268435456, 0, ISurface::FORMAT_ARGB32, false, 4, 1073741824, 0, 268435456, 0, true,
            "an empty picture whose one row just fits the cap" },
    };
    for (const Case& c : cases) {
        // A new surface for each row, so that values left by an earlier create cannot satisfy the
        // checks.
        CSurface s;
        EXPECT_EQ(s.create(c.width, c.height, c.format, ISurface::FLAG_RENDER_TARGET), c.fails) << c.why;
        // Format and flags are stored as given even when create fails.
        EXPECT_EQ(s.getFormat(), c.format) << c.why;
        EXPECT_EQ(s.getFlags(), unsigned(ISurface::FLAG_RENDER_TARGET)) << c.why;
        EXPECT_EQ(s.getBytesPerPixel(), c.bpp) << c.why;
        EXPECT_EQ(s.getPitch(), c.pitch) << c.why;
        EXPECT_EQ(s.getByteSize(), c.byteSize) << c.why;
        EXPECT_EQ(s.getWidth(), c.storedWidth) << c.why;
        EXPECT_EQ(s.getHeight(), c.storedHeight) << c.why;
        // For this plain memory surface the storage is exactly as large as the picture.
        EXPECT_EQ(s.getStorageWidth(), c.storedWidth) << c.why;
        EXPECT_EQ(s.getStorageHeight(), c.storedHeight) << c.why;
        // An empty picture that was created has a row pointer that is not null, unlike a new or a
        // failed surface, so the pointer tells created from not created.
        EXPECT_EQ(s.getRow(0) != nullptr, c.hasPixels) << c.why;
    }
}

// One object goes through a failure and two valid layouts, to show that nothing of an earlier
// state survives into the next.
TEST(Surface, RecreateAfterFailureAndChangeOfFormat)
{
    CSurface s;
    ASSERT_TRUE(s.create(2, 2, 3, 0));
    EXPECT_EQ(s.getPixel(TPoint<int>(0, 0)), 0xFFFFFFFFu);
    ASSERT_FALSE(s.create(3, 2, ISurface::FORMAT_ARGB32, 0)) << "a valid create after a failed one";
    s.fill(0xAABBCCDD);
    ASSERT_FALSE(s.create(5, 3, ISurface::FORMAT_GRAY8, 0));
    EXPECT_EQ(s.getByteSize(), 15);
    s.fill(0x01);
    // The last pixel lies at byte 2 * 5 + 4 = 14 of 15. Reading it with the earlier 4-byte layout
    // would give another value or leave the buffer.
    EXPECT_EQ(s.getPixel(TPoint<int>(4, 2)), 0x01u);
}

// Code that treats the pixels as one block depends on this. At 7 pixels a row the pitch is 7 bytes
// for grey and 28 for RGB32, so row 4 starts at byte 28 or 112.
TEST(Surface, RowsFollowOneAnotherWithoutPadding)
{
    for (int format : { ISurface::FORMAT_GRAY8, ISurface::FORMAT_RGB32 }) {
        CSurface s;
        ASSERT_FALSE(s.create(7, 5, format, 0));
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(s.getRow(y) - s.getRow(0), y * s.getPitch()) << "format " << format << " row " << y;
    }
}

// Checks the pixel accessors against the raw bytes, so that a matching mistake in fill and
// getPixel cannot hide.
TEST(Surface, FillClearAndGetPixel)
{
    CSurface grey;
    ASSERT_FALSE(grey.create(3, 2, ISurface::FORMAT_GRAY8, 0));
    grey.fill(0x11223344);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(grey.getRow(y)[x], 0x44) << "grey takes the low byte at " << x << "," << y;
    EXPECT_EQ(grey.getPixel(TPoint<int>(2, 1)), 0x44u) << "zero-extended single byte";

    CSurface argb;
    ASSERT_FALSE(argb.create(3, 2, ISurface::FORMAT_ARGB32, 0));
    argb.fill(0x80FF4010);
    const uint8_t bgra[4] = { 0x10, 0x40, 0xFF, 0x80 };
    // Offset 8 is pixel 2 of the second row, at 4 bytes a pixel. The bytes run from the lowest of
    // the 32-bit value to the highest.
    EXPECT_EQ(std::memcmp(argb.getRow(1) + 8, bgra, 4), 0) << "memory order is B, G, R, A";
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(argb.getPixel(TPoint<int>(x, y)), 0x80FF4010u);

    argb.getRow(1)[5] = 0x77; // pixel (1, 1), green
    EXPECT_EQ(argb.getPixel(TPoint<int>(1, 1)), 0x80FF7710u) << "getPixel reads the row it is given";
    argb.clear();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(argb.getPixel(TPoint<int>(x, y)), 0u);
}

// Dirties the memory first and then asks for a zeroed surface of the same size, since memory fresh
// from the system would often be zero anyway and prove nothing.
TEST(Surface, AZeroedSurfaceReadsAsZeroAtEverySize)
{
    // The sizes take each way to the memory: the heap, a mapping of its own, huge pages.
    for (const int side : { 16, 512, 1024 }) {
        SCOPED_TRACE(side);
        CSurface surface;
        ASSERT_FALSE(surface.create(side, side, ISurface::FORMAT_ARGB32, 0));
        surface.fill(0xABABABAB); // memory a later surface of this size may be given again
        ASSERT_FALSE(surface.create(side, side, ISurface::FORMAT_ARGB32, ISurface::FLAG_ZEROED));
        EXPECT_EQ(surface.getFlags(), unsigned(ISurface::FLAG_ZEROED));
        // One flag for the whole picture, because the largest size has 1024 * 1024 * 4 = 4194304
        // bytes, too many for a check apiece. The outer loop stops after the first row with a byte
        // that is not zero.
        bool allZero = true;
        for (int y = 0; y < side && allZero; ++y)
            for (int i = 0; i < side * 4; ++i)
                allZero = allZero && surface.getRow(y)[i] == 0;
        EXPECT_TRUE(allZero);
        surface.fill(0x01020304);
        EXPECT_EQ(surface.getPixel(TPoint<int>(side - 1, side - 1)), 0x01020304u) << "and can be written";
    }
}

// A surface without room beyond its picture has nothing to extend, so the call must leave its
// bytes as they were.
TEST(Surface, ExtendEdgesLeavesAPlainSurfaceAlone)
{
    CSurface s;
    ASSERT_FALSE(s.create(3, 3, ISurface::FORMAT_ARGB32, 0));
    // Row 0 serves as the start of the whole block because the rows are unpadded. The 36 bytes get
    // distinct values from 0 to 35 * 7 = 245, so a moved byte would show as well as a changed one.
    for (int i = 0; i < s.getByteSize(); ++i)
        s.getRow(0)[i] = uint8_t(i * 7);
    const std::vector<uint8_t> before(s.getRow(0), s.getRow(0) + s.getByteSize());
    s.extendEdges();
    EXPECT_EQ(std::vector<uint8_t>(s.getRow(0), s.getRow(0) + s.getByteSize()), before);
}

} // namespace
} // namespace quorvel

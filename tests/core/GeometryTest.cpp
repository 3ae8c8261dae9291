// Rectangles, sizes as hash keys and the 2D matrix.
#include "core/Matrix2D.h"
#include "core/Rect.h"
#include "core/Size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_map>

namespace quorvel {
namespace {

// The inclusive far edges are passed in by hand, not computed here as left + width - 1, so the
// test cannot share a mistake with the getters.
template <class T>
void expectRect(const TRect<T>& r, T left, T top, T width, T height, T right, T bottom, const char* why)
{
    EXPECT_EQ(r.getLeft(), left) << why;
    EXPECT_EQ(r.getTop(), top) << why;
    EXPECT_EQ(r.getWidth(), width) << why;
    EXPECT_EQ(r.getHeight(), height) << why;
    EXPECT_EQ(r.getRight(), right) << why;
    EXPECT_EQ(r.getBottom(), bottom) << why;
}

// An edge setter keeps the opposite edge and changes the size, or with keepSize keeps the size and
// moves both edges. Right is left + width - 1, so setRight(20) from left 10 gives width 11, while
// with keepSize left becomes 20 - 5 + 1 = 16.
TEST(Rect, SettersKeepTheInclusiveEdges)
{
    using R = TRect<int>;
    struct Case {
        void (*apply)(R&);
        int left, top, width, height, right, bottom;
        const char* why;
    };
    // Start: left 10, top 20, width 5, height 4, right 14, bottom 23.
    const Case cases[] = {
        { [](R& r) { r.setLeft(12); }, 12, 20, 3, 4, 14, 23, "left edge moves, right stays" },
        { [](R& r) { r.setLeft(12, true); }, 12, 20, 5, 4, 16, 23, "keepSize moves the rectangle" },
        { [](R& r) { r.setTop(21); }, 10, 21, 5, 3, 14, 23, "top edge moves, bottom stays" },
        { [](R& r) { r.setTop(0, true); }, 10, 0, 5, 4, 14, 3, "top with keepSize" },
        { [](R& r) { r.setRight(20); }, 10, 20, 11, 4, 20, 23, "right edge moves, left stays" },
        { [](R& r) { r.setRight(20, true); }, 16, 20, 5, 4, 20, 23, "right with keepSize" },
        { [](R& r) { r.setBottom(30); }, 10, 20, 5, 11, 14, 30, "bottom edge moves, top stays" },
        { [](R& r) { r.setBottom(30, true); }, 10, 27, 5, 4, 14, 30, "bottom with keepSize" },
        { [](R& r) { r.setWidth(0); }, 10, 20, 0, 4, 9, 23, "empty width puts right before left" },
        { [](R& r) { r.setHeight(1); }, 10, 20, 5, 1, 14, 20, "one pixel high" },
    };
    for (const Case& c : cases) {
        R r(10, 20, 5, 4);
        c.apply(r);
        expectRect(r, c.left, c.top, c.width, c.height, c.right, c.bottom, c.why);
    }
    // The default rectangle departs from the inclusive rule: its width is 0, yet its right edge is
    // 0 and not -1.
    expectRect(R(), 0, 0, 0, 0, 0, 0, "made without arguments");
    EXPECT_EQ(R(0, 0, 6, 7).getArea(), 42);
}

// Floats lose a whole 1 as well: 0 + 1.5 - 1 = 0.5, and after the move 0.25 + 1.5 - 1 = 0.75.
TEST(Rect, FloatEdgesAreInclusiveToo)
{
    TRect<float> r;
    r.setWidth(1.5f);
    EXPECT_FLOAT_EQ(r.getRight(), 0.5f);
    r.setLeft(0.25f, true);
    EXPECT_FLOAT_EQ(r.getRight(), 0.75f);
}

TEST(Size, IntSizesKeyHashMaps)
{
    std::unordered_map<TSize<int>, int> sizes;
    sizes[TSize<int>(1280, 720)] = 1;
    sizes[TSize<int>(720, 1280)] = 2;
    sizes[TSize<int>(-1, 0)] = 3;
    // Equal to the first key, so it overwrites the 1 and the map stays at three entries.
    sizes[TSize<int>(1280, 720)] = 4;
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes.at(TSize<int>(1280, 720)), 4);
    EXPECT_EQ(sizes.at(TSize<int>(720, 1280)), 2);
    // The map would still work if swapped sizes shared a hash; this check asks in addition that
    // the order of the two sides counts.
    EXPECT_NE(std::hash<TSize<int>>()(TSize<int>(1, 2)), std::hash<TSize<int>>()(TSize<int>(2, 1)));
}

// Elements go row by row, with the x and y translation in e[2] and e[5]. EXPECT_FLOAT_EQ allows
// four units in the last place, so next to 0 even 1e-9 counts as a difference.
void expectMatrix(const CMatrix2D& m, const float (&e)[6], const char* why)
{
    const float got[6] = { m.m00, m.m01, m.m02, m.m10, m.m11, m.m12 };
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(got[i], e[i]) << why << " element " << i;
}

TEST(Matrix2D, InverseAndSnapping)
{
    // Rotation by 90 degrees computed in single precision: the cosine terms are tiny, not 0.
    const float angle = 3.1415927f / 2;
    const float c = std::cos(angle), s = std::sin(angle);
    // These two checks make sure the input has a term that is not 0 yet lies below the snapping
    // threshold; otherwise the exact zeros expected further down would prove nothing.
    ASSERT_NE(c, 0.0f);
    ASSERT_LT(std::fabs(c), CMatrix2D::SNAP_EPSILON);
    CMatrix2D rotation(c, -s, 10, s, c, 20);
    CMatrix2D inverse = rotation.getInverse();
    EXPECT_EQ(inverse.m00, 0.0f) << "tiny term snapped to exact 0";
    EXPECT_EQ(inverse.m11, 0.0f);
    expectMatrix(inverse, { 0, 1, -20, -1, 0, 10 }, "inverse of the rotation");
    TPoint<float> p = inverse.transformPoint(rotation.transformPoint(3, 4).x, rotation.transformPoint(3, 4).y);
    EXPECT_NEAR(p.x, 3, 1e-5);
    EXPECT_NEAR(p.y, 4, 1e-5);

    // The determinant is 2 * 2 - 4 * 1 = 0, so there is no inverse to compute.
    CMatrix2D singular(2, 4, 5, 1, 2, 7);
    expectMatrix(singular.getInverse(), { 2, 4, 5, 1, 2, 7 }, "det 0 gives a plain copy");
    CMatrix2D singularTiny(1e-9f, 4, 5, 0, 0, 7);
    EXPECT_EQ(singularTiny.getInverse().m00, 1e-9f) << "the copy is not snapped";

    CMatrix2D scale(2, 0, 0, 0, 4, 0);
    expectMatrix(scale.getInverse(), { 0.5f, 0, 0, 0, 0.25f, 0 }, "scale inverts");
}

TEST(Matrix2D, TranslateAndConcatenate)
{
    // x moves by 2 * 1 from 5 to 7 and y by 3 * 1 from 7 to 10: the offset is scaled before it is
    // added.
    CMatrix2D m(2, 0, 5, 0, 3, 7);
    m.translate(1, 1);
    expectMatrix(m, { 2, 0, 7, 0, 3, 10 }, "translation applies in the matrix's own space");

    CMatrix2D noisy(1, 1e-9f, 0, -1e-9f, 1, 1e-8f);
    noisy.translate(0, 0);
    expectMatrix(noisy, { 1, 0, 0, 0, 1, 0 }, "translate by (0, 0) still snaps");
    EXPECT_EQ(noisy.m01, 0.0f);

    // The child's offset passes through the parent's scale, so (1, 1) ends at (122, 92). In the
    // other order x would be 2 * 1 + 100 + 10 = 112.
    CMatrix2D parent(2, 0, 100, 0, 2, 50), child(1, 0, 10, 0, 1, 20);
    CMatrix2D world = parent * child;
    TPoint<float> p = world.transformPoint(1, 1);
    EXPECT_FLOAT_EQ(p.x, 2 * (1 + 10) + 100.0f) << "child applies first";
    EXPECT_FLOAT_EQ(p.y, 2 * (1 + 20) + 50.0f);
    CMatrix2D viaTranslate = parent;
    viaTranslate.translate(10, 20);
    expectMatrix(world, { viaTranslate.m00, viaTranslate.m01, viaTranslate.m02, viaTranslate.m10,
                          viaTranslate.m11, viaTranslate.m12 },
                 "translate equals multiplying by a translation on the right");
    CMatrix2D accumulated = parent;
    accumulated *= child;
    expectMatrix(accumulated, { world.m00, world.m01, world.m02, world.m10, world.m11, world.m12 }, "*=");
}

} // namespace
} // namespace quorvel

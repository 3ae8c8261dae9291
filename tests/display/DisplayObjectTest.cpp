// Display-object placement, world matrices, dirty flags through the two passes, and bounds.
#include "render/DisplayObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace quorvel {
namespace {

using D = IDisplayObject;

// A node of a given size that records what the passes hand it and can carry children, as the
// layer sets do: the children are reached only through the node's own passes.
class CProbe : public CDisplayObject {
public:
    explicit CProbe(float width_ = 0, float height_ = 0)
        : width(width_)
        , height(height_)
    {
    }
    float getWidth() const override { return width; }
    float getHeight() const override { return height; }
    // Hands its own matrix and accumulated opacity down, so the children see this node as their
    // parent. The opacity is kept for the render pass.
    void onUpdate(const CMatrix2D& m, float a, unsigned flags) override
    {
        updates.push_back(flags);
        updateAlpha = a;
        for (auto& child : children)
            child->update(m, a);
    }
    void draw(const CMatrix2D& m, float, unsigned flags) override
    {
        draws.push_back(flags);
        // The children get the opacity saved by onUpdate, not the one passed to draw. Until an
        // update has run that is 0, so update must come before render.
        for (auto& child : children)
            child->render(m, a());
    }
    float a() const { return updateAlpha; }

    // Runs both passes under parent, dropping the handled bits after each, as the stage does.
    void frame(const CMatrix2D& parent = CMatrix2D(), float parentAlpha = 1)
    {
        update(parent, parentAlpha);
        // Clearing between the passes means draw sees only what the update pass left unhandled: a
        // move is gone by then, while changed pixels are still pending.
        clearDirtyFlags();
        render(parent, parentAlpha);
        clearDirtyFlags();
    }
    // Drops only the recorded calls. The dirty bits stay, so a test can settle a node first and
    // then watch a single frame.
    void forget()
    {
        updates.clear();
        draws.clear();
    }
    // The stored bits as they are. getDirtyFlags may report fewer, since it leaves out new pixels
    // on a node whose opacity is 0.
    unsigned pending() const { return dirtyFlags; }
    const CMatrix2D& worldMatrix() const { return world; }

    float width, height;
    float updateAlpha = 0;
    std::vector<unsigned> updates, draws;
    std::vector<std::shared_ptr<IDisplayObject>> children;
};

// Compares with a tolerance, because sines, cosines and float products rarely land exactly on the
// expected coordinates.
void expectPoint(const CMatrix2D& m, float x, float y, float ex, float ey, const char* why)
{
    TPoint<float> p = m.transformPoint(x, y);
    EXPECT_NEAR(p.x, ex, 1e-4) << why;
    EXPECT_NEAR(p.y, ey, 1e-4) << why;
}

TEST(DisplayObject, RotationKeepsItsFractionAndSign)
{
    struct Case {
        float set;
        float stored;
    };
    // Reduction keeps the sign of the input, as fmod does: -370.5 becomes -10.5, not 349.5.
    const Case cases[] = { { 370.5f, 10.5f }, { -370.5f, -10.5f }, { 720, 0 }, { 359.9f, 359.9f }, { -90, -90 } };
    for (const Case& c : cases) {
        CDisplayObject node;
        node.setRotate(c.set);
        EXPECT_FLOAT_EQ(node.getRotate(), c.stored) << c.set;
    }
    // Values a script can write that no integer holds: NaN and infinities leave the rotation as it
    // was, huge finite ones are reduced exactly.
    CDisplayObject node;
    node.setRotate(30);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity() }) {
        node.setRotate(bad);
        EXPECT_FLOAT_EQ(node.getRotate(), 30) << bad;
    }
    // The expected value comes from fmod because a float this large is no round number of degrees,
    // and it lies beyond even 64-bit integers. The -3e9 below fits 64 bits but not 32.
    node.setRotate(1e20f);
    EXPECT_FLOAT_EQ(node.getRotate(), std::fmod(1e20f, 360.0f));
    node.setRotate(-3e9f);
    EXPECT_FLOAT_EQ(node.getRotate(), std::fmod(-3e9f, 360.0f));
}

// Sets each property on a settled node, checks exactly which bits appear, then sets the same value
// again and expects none. The lambdas capture nothing, so they convert to the plain function
// pointers of the table.
TEST(DisplayObject, SettersMarkWhatTheyChangeOnce)
{
    struct Case {
        void (*set)(CDisplayObject&);
        unsigned bits;
        const char* why;
    };
    // Changes of position mark only the transform. Scale, rotation and mirroring also mark the
    // content, because the pixels themselves have to be drawn anew.
    const Case cases[] = {
        { [](CDisplayObject& n) { n.setLeft(5); }, D::DIRTY_TRANSFORM, "left" },
        { [](CDisplayObject& n) { n.setTop(5); }, D::DIRTY_TRANSFORM, "top" },
        { [](CDisplayObject& n) { n.setAnchorX(5); }, D::DIRTY_TRANSFORM, "anchor x" },
        { [](CDisplayObject& n) { n.setAnchorY(5); }, D::DIRTY_TRANSFORM, "anchor y" },
        { [](CDisplayObject& n) { n.setAlpha(0.5f); }, D::DIRTY_ALPHA, "alpha" },
        { [](CDisplayObject& n) { n.setXScale(2); }, D::DIRTY_TRANSFORM | D::DIRTY_CONTENT, "x scale" },
        { [](CDisplayObject& n) { n.setYScale(2); }, D::DIRTY_TRANSFORM | D::DIRTY_CONTENT, "y scale" },
        { [](CDisplayObject& n) { n.setRotate(60); }, D::DIRTY_TRANSFORM | D::DIRTY_CONTENT, "rotation" },
        { [](CDisplayObject& n) { n.setRotate(405); }, 0, "rotation equal to the stored one once reduced" },
        { [](CDisplayObject& n) { n.setReverseX(true); }, D::DIRTY_TRANSFORM | D::DIRTY_CONTENT, "mirror x" },
        { [](CDisplayObject& n) { n.setReverseY(true); }, D::DIRTY_TRANSFORM | D::DIRTY_CONTENT, "mirror y" },
        { [](CDisplayObject& n) { n.setVisible(false); }, D::DIRTY_VISIBLE, "visibility" },
    };
    for (const Case& c : cases) {
        CProbe node;
        // 405 reduces to 45, so the setter must compare the reduced angle with the stored one, not
        // the raw input.
        node.setRotate(45); // so that 405 is the same rotation
        node.frame();
        ASSERT_EQ(node.getDirtyFlags(), 0u) << c.why << ": two passes leave nothing pending";
        c.set(node);
        EXPECT_EQ(node.getDirtyFlags(), c.bits) << c.why;
        node.frame();
        node.frame(); // a hidden node consumes its visibility change in a later pass too
        c.set(node);
        EXPECT_EQ(node.getDirtyFlags(), 0u) << c.why << ": the same value again changes nothing";
    }
    CDisplayObject node;
    node.setAlpha(std::numeric_limits<float>::quiet_NaN());
    node.setAlpha(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(node.getDirtyFlags() & D::DIRTY_ALPHA) << "a NaN always counts as a change";
}

TEST(DisplayObject, PassesConsumeWhatTheyHandle)
{
    // Opacity 0 with only new pixels pending asks for no redraw; with the opacity change itself
    // still pending it does.
    CProbe node(10, 10);
    node.frame();
    node.forget();
    // From here the two pending bits part ways: the frame below consumes the opacity change, but
    // the content bit can only be consumed by a draw, which opacity 0 prevents.
    node.addDirtyFlags(D::DIRTY_CONTENT);
    node.setAlpha(0);
    EXPECT_EQ(node.getDirtyFlags(), unsigned(D::DIRTY_CONTENT | D::DIRTY_ALPHA));
    node.frame();
    EXPECT_TRUE(node.draws.empty()) << "not drawn at opacity 0";
    EXPECT_EQ(node.pending(), unsigned(D::DIRTY_CONTENT)) << "pixels stay pending until drawn";
    // Here the stored bits and the reported ones differ: the content bit is still held but asks
    // for no redraw, as nothing would be visible.
    EXPECT_EQ(node.getDirtyFlags(), 0u);

    // A visible node under a near-zero accumulated opacity is updated but not drawn.
    CProbe faint(10, 10);
    faint.setAlpha(0.5f);
    // The accumulated opacity is 0.5 * 1e-8 = 5e-9, which is above zero but too small to draw.
    faint.frame(CMatrix2D(), 1e-8f);
    EXPECT_EQ(faint.updates.size(), 1u);
    EXPECT_TRUE(faint.draws.empty());
    // A new node starts with transform and content pending. The update took the transform; the
    // content waits for a real draw.
    EXPECT_EQ(faint.pending(), unsigned(D::DIRTY_CONTENT));

    // An invisible node consumes its visibility change and nothing reaches onUpdate or draw.
    CProbe hidden(10, 10);
    hidden.frame();
    // The first frame was visible and left records, which must go before the hidden frame is
    // judged.
    hidden.forget();
    hidden.setVisible(false);
    hidden.frame();
    EXPECT_TRUE(hidden.updates.empty());
    EXPECT_TRUE(hidden.draws.empty());
    EXPECT_EQ(hidden.getDirtyFlags(), 0u);
}

TEST(DisplayObject, AFoldedNodeSkipsItsSubtree)
{
    // None of the three values is greater than 0, and NaN fails every ordered comparison. A
    // negative scale folds the node as 0 does; mirroring is done with setReverseX and setReverseY.
    for (float scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() }) {
        auto child = std::make_shared<CProbe>(5, 5);
        CProbe parent(10, 10);
        parent.children.push_back(child);
        parent.setYScale(scale);
        parent.frame();
        EXPECT_TRUE(parent.updates.empty() && parent.draws.empty()) << scale;
        EXPECT_TRUE(child->updates.empty() && child->draws.empty()) << scale;
        // frame() clears after both passes, yet the bits remain, because clearing drops only what
        // a pass has handled and a folded node handles nothing. That keeps the redraw pending for
        // the moment it unfolds.
        EXPECT_EQ(parent.pending(), unsigned(D::DIRTY_TRANSFORM | D::DIRTY_CONTENT)) << scale << ": nothing consumed";
        parent.setYScale(1);
        parent.frame();
        EXPECT_EQ(child->draws.size(), 1u) << scale << ": unfolded, the subtree draws again";
    }
}

TEST(DisplayObject, AMovingParentRedrawsOnlyWhenItsLinearPartChanges)
{
    struct Case {
        CMatrix2D parent;
        unsigned updated; // handed to onUpdate
        unsigned drawn; // handed to draw in the same frame, after the update pass took the move
        const char* why;
    };
    const unsigned moved = D::DIRTY_TRANSFORM, redrawn = D::DIRTY_TRANSFORM | D::DIRTY_CONTENT;
    // The matrix arguments run row by row, with the translation third and sixth. So the first case
    // moves by (30, -7), and the second maps (x, y) to (-y, x).
    const Case cases[] = {
        { CMatrix2D(1, 0, 30, 0, 1, -7), moved, 0, "translation keeps the pixels" },
        { CMatrix2D(0, -1, 0, 1, 0, 0), redrawn, D::DIRTY_CONTENT, "rotation" },
        { CMatrix2D(2, 0, 0, 0, 1, 0), redrawn, D::DIRTY_CONTENT, "scale" },
        { CMatrix2D(1, 0, 5e-8f, 0, 1, 0), 0, 0, "a change below the tolerance is no move" },
    };
    for (const Case& c : cases) {
        CProbe node(10, 10);
        // The first frame, under the identity, gives the node a parent matrix to compare with and
        // uses up its initial bits.
        node.frame();
        node.forget();
        node.frame(c.parent);
        ASSERT_EQ(node.updates.size(), 1u) << c.why;
        EXPECT_EQ(node.updates[0], c.updated) << c.why;
        // draw is called even when nothing is pending, and then receives 0. The transform bit
        // never reaches it, since the update pass consumed the move.
        EXPECT_EQ(node.draws[0], c.drawn) << c.why;
        EXPECT_EQ(node.getDirtyFlags(), 0u) << c.why;
    }
}

// Maps one local point through the world matrix for each placement property. Offsets are taken
// from the anchor, scaled, mirrored or turned, and then put back at left + anchor.
TEST(DisplayObject, WorldMatrixScalesMirrorsAndRotatesAboutTheAnchor)
{
    struct Case {
        float left, top, anchorX, anchorY, rotate, xScale, yScale;
        bool reverseX, reverseY;
        float x, y, ex, ey;
        const char* why;
    };
    // In the scale case, (60, 30) lies (10, 5) from the anchor; times (2, 3) that is (20, 15),
    // giving (70, 40). In the half turn, (10, 5) becomes (-10, -5), and left 100 gives (90, -5).
    // As y grows downwards, a positive angle turns clockwise.
    const Case cases[] = {
        { 10, 20, 0, 0, 0, 1, 1, false, false, 0, 0, 10, 20, "translation" },
        { 10, 20, 50, 25, 0, 1, 1, false, false, 50, 25, 60, 45, "the anchor sits at left + anchor" },
        { 0, 0, 50, 25, 90, 1, 1, false, false, 60, 25, 50, 35, "90 degrees turn clockwise about the anchor" },
        { 0, 0, 50, 25, 0, 2, 3, false, false, 60, 30, 70, 40, "scale about the anchor" },
        { 0, 0, 50, 0, 0, 1, 1, true, false, 0, 0, 100, 0, "mirror about the anchor" },
        { 0, 0, 0, 10, 0, 1, 1, false, true, 0, 0, 0, 20, "vertical mirror" },
        { 100, 0, 0, 0, 180, 1, 1, false, false, 10, 5, 90, -5, "half turn" },
    };
    for (const Case& c : cases) {
        CProbe node(100, 50);
        node.setLeft(c.left);
        node.setTop(c.top);
        node.setAnchorX(c.anchorX);
        node.setAnchorY(c.anchorY);
        node.setRotate(c.rotate);
        node.setXScale(c.xScale);
        node.setYScale(c.yScale);
        node.setReverseX(c.reverseX);
        node.setReverseY(c.reverseY);
        node.frame();
        expectPoint(node.worldMatrix(), c.x, c.y, c.ex, c.ey, c.why);
    }
    // A quarter turn leaves exact zeros, which the drawing's identity tests rely on.
    CProbe node(10, 10);
    node.setRotate(90);
    node.frame();
    // Compared exactly: a floating-point cosine of a quarter turn tends to be tiny but not zero,
    // and the tolerance of expectPoint would let that pass.
    EXPECT_EQ(node.worldMatrix().m00, 0.0f);
    EXPECT_EQ(node.worldMatrix().m11, 0.0f);
}

TEST(DisplayObject, BoundingRectangleAndPolygon)
{
    CProbe node(100, 50);
    node.setLeft(10);
    node.setTop(20);
    // TRect takes left, top, width and height, and its right and bottom are inclusive. The node at
    // (10, 20) sized 100 by 50 therefore ends at 10 + 100 - 1 = 109 and 20 + 50 - 1 = 69. The
    // starting rectangle lies inside that area and adds nothing to it.
    TRect<float> bounds(50, 30, 1, 1);
    node.addBoundingRect(bounds, CMatrix2D(), false);
    EXPECT_FLOAT_EQ(bounds.left, 10);
    EXPECT_FLOAT_EQ(bounds.top, 20);
    EXPECT_FLOAT_EQ(bounds.right, 109);
    EXPECT_FLOAT_EQ(bounds.bottom, 69);

    // With the transform already in the matrix, the node's own placement is not applied again.
    TRect<float> applied(0, 0, 1, 1);
    // The matrix maps (x, y) to (-y, x), so y up to 49 gives left -49 and x up to 99 gives bottom
    // 99. Had the node's own 10 and 20 been applied, both would be shifted.
    node.addBoundingRect(applied, CMatrix2D(0, -1, 0, 1, 0, 0), true);
    EXPECT_FLOAT_EQ(applied.left, -49);
    EXPECT_FLOAT_EQ(applied.bottom, 99);

    std::vector<TPolygon<float>> polygons;
    node.addBoundingPolygon(polygons, CMatrix2D(), false);
    ASSERT_EQ(polygons.size(), 1u);
    const auto& ring = polygons[0].outer();
    // The ring is closed: four corners, and the first one again at the end. The corners use the
    // same inclusive edges as the rectangle.
    ASSERT_EQ(ring.size(), 5u);
    const float expected[5][2] = { { 10, 20 }, { 109, 20 }, { 109, 69 }, { 10, 69 }, { 10, 20 } };
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(ring[i].x(), expected[i][0]) << i;
        EXPECT_FLOAT_EQ(ring[i].y(), expected[i][1]) << i;
    }
    EXPECT_TRUE(polygons[0].inners().empty());

    // One zero side is enough to count as having no size, even with a height of 50.
    CProbe empty(0, 50);
    TRect<float> untouched(1, 2, 3, 4);
    empty.addBoundingRect(untouched, CMatrix2D(), false);
    empty.addBoundingPolygon(polygons, CMatrix2D(), false);
    // Unchanged from its construction: left 1 plus width 3, less 1, is 3.
    EXPECT_FLOAT_EQ(untouched.right, 3);
    EXPECT_EQ(polygons.size(), 1u) << "a node without size adds nothing";
}

TEST(DisplayObject, CloneCopiesStateOnlyWhenAsked)
{
    CDisplayObject node;
    node.setLeft(7);
    node.setRotate(30);
    node.setAlpha(0.25f);
    // An update under a translated parent gives the node a world matrix and consumed bits that
    // differ from a new node's, so the copy has more than its properties to carry over.
    node.update(CMatrix2D(1, 0, 3, 0, 1, 4), 1);
    // clone hands over ownership through a raw pointer, so each copy goes straight into a
    // unique_ptr.
    std::unique_ptr<IDisplayObject> bare(node.clone(false));
    std::unique_ptr<IDisplayObject> full(node.clone(true));
    EXPECT_FLOAT_EQ(bare->getLeft(), 0);
    EXPECT_FLOAT_EQ(bare->getRotate(), 0);
    EXPECT_FLOAT_EQ(bare->getAlpha(), 1);
    // A copy without state is like a new node, with everything still to be placed and drawn.
    EXPECT_EQ(bare->getDirtyFlags(), unsigned(D::DIRTY_TRANSFORM | D::DIRTY_CONTENT));
    EXPECT_FLOAT_EQ(full->getLeft(), 7);
    EXPECT_FLOAT_EQ(full->getRotate(), 30);
    EXPECT_FLOAT_EQ(full->getAlpha(), 0.25f);
    EXPECT_EQ(full->getDirtyFlags(), node.getDirtyFlags());
    // Equal matrices: the copy's next pass under the same parent sees no move.
    full->clearDirtyFlags();
    node.clearDirtyFlags();
    EXPECT_EQ(full->getDirtyFlags(), node.getDirtyFlags());
}

} // namespace
} // namespace quorvel

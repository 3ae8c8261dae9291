#include "render/DisplayObject.h"

#include "render/Numeric.h"

#include <cmath>

namespace quorvel {

namespace {

// Below this a matrix element or an opacity counts as zero (2^-23).
constexpr float EPSILON = CMatrix2D::SNAP_EPSILON;
// Single precision on purpose: rotations must match pixel for pixel across renderers.
constexpr float PI_F = 3.1415927f;

bool differs(float a, float b)
{
    return std::fabs(a - b) >= EPSILON;
}

bool linearPartDiffers(const CMatrix2D& a, const CMatrix2D& b)
{
    return differs(a.m00, b.m00) || differs(a.m01, b.m01) || differs(a.m10, b.m10) || differs(a.m11, b.m11);
}

} // namespace

TPolygon<float> transformRectToPolygon(const TRect<float>& r, const CMatrix2D& m)
{
    TPolygon<float> polygon;
    auto& ring = polygon.outer();
    const float corners[5][2]
        = { { r.left, r.top }, { r.right, r.top }, { r.right, r.bottom }, { r.left, r.bottom }, { r.left, r.top } };
    for (const auto& c : corners) {
        TPoint<float> p = m.transformPoint(c[0], c[1]);
        ring.emplace_back(p.x, p.y);
    }
    return polygon;
}

IDisplayObject* CDisplayObject::clone(bool copyState) const
{
    auto* copy = new CDisplayObject();
    if (copyState)
        *copy = *this;
    return copy;
}

unsigned CDisplayObject::getDirtyFlags()
{
    // A node hidden by opacity asks for no redraw when only its pixels changed.
    if (alpha == 0 && (dirtyFlags & ~unsigned(DIRTY_CONTENT)) == 0)
        return 0;
    return dirtyFlags;
}

void CDisplayObject::setLeft(float v)
{
    assign(left, v, DIRTY_TRANSFORM);
}

void CDisplayObject::setTop(float v)
{
    assign(top, v, DIRTY_TRANSFORM);
}

void CDisplayObject::setAlpha(float v)
{
    assign(alpha, v, DIRTY_ALPHA);
}

void CDisplayObject::setAnchorX(float v)
{
    assign(anchorX, v, DIRTY_TRANSFORM);
}

void CDisplayObject::setAnchorY(float v)
{
    assign(anchorY, v, DIRTY_TRANSFORM);
}

void CDisplayObject::setXScale(float v)
{
    assign(xScale, v, DIRTY_TRANSFORM | DIRTY_CONTENT);
}

void CDisplayObject::setYScale(float v)
{
    assign(yScale, v, DIRTY_TRANSFORM | DIRTY_CONTENT);
}

void CDisplayObject::setRotate(float v)
{
    // A rotation that is not a number (a script's NaN or infinity) would poison the matrix of the
    // whole subtree: it is ignored.
    if (!std::isfinite(v))
        return;
    float reduced;
    if (fitsInt32(v)) {
        // Whole turns come off the integer part, so the fraction and the sign survive.
        int q = static_cast<int>(v) / 360;
        reduced = v - static_cast<float>(360 * q);
    } else {
        // Beyond 32 bits a float holds no fraction any more; the remainder is exact.
        reduced = std::fmod(v, 360.0f);
    }
    assign(rotate, reduced, DIRTY_TRANSFORM | DIRTY_CONTENT);
}

void CDisplayObject::setReverseX(bool v)
{
    assign(reverseX, v, DIRTY_TRANSFORM | DIRTY_CONTENT);
}

void CDisplayObject::setReverseY(bool v)
{
    assign(reverseY, v, DIRTY_TRANSFORM | DIRTY_CONTENT);
}

void CDisplayObject::setVisible(bool v)
{
    assign(visible, v, DIRTY_VISIBLE);
}

void CDisplayObject::addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied)
{
    float w = getWidth();
    float h = getHeight();
    if (w == 0 || h == 0)
        return;
    CMatrix2D matrix = m;
    if (!transformApplied)
        concatTransform(matrix);
    const float corners[4][2] = { { 0, 0 }, { w - 1, 0 }, { w - 1, h - 1 }, { 0, h - 1 } };
    for (const auto& c : corners) {
        TPoint<float> p = matrix.transformPoint(c[0], c[1]);
        if (p.x < bounds.left)
            bounds.setLeft(p.x);
        if (p.x > bounds.right)
            bounds.setRight(p.x);
        if (p.y < bounds.top)
            bounds.setTop(p.y);
        if (p.y > bounds.bottom)
            bounds.setBottom(p.y);
    }
}

void CDisplayObject::addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
{
    float w = getWidth();
    float h = getHeight();
    if (w == 0 || h == 0)
        return;
    CMatrix2D matrix = m;
    if (!transformApplied)
        concatTransform(matrix);
    out.push_back(transformRectToPolygon(TRect<float>(0, 0, w, h), matrix));
}

void CDisplayObject::clearDirtyFlags()
{
    dirtyFlags &= ~consumedFlags;
    consumedFlags = 0;
}

void CDisplayObject::concatTransform(CMatrix2D& m) const
{
    m.translate(left, top);
    m.translate(anchorX, anchorY);

    float theta = rotate / 180 * PI_F;
    float c = std::cos(theta);
    float s = std::sin(theta);
    float m00 = m.m00 * c + m.m01 * s;
    float m01 = m.m01 * c - m.m00 * s;
    float m10 = m.m10 * c + m.m11 * s;
    float m11 = m.m11 * c - m.m10 * s;
    m.m00 = m00;
    m.m01 = m01;
    m.m10 = m10;
    m.m11 = m11;
    m.snapToZero();

    m.m00 *= xScale;
    m.m10 *= xScale;
    m.m01 *= yScale;
    m.m11 *= yScale;
    m.snapToZero();

    if (reverseX) {
        m.m00 = -m.m00;
        m.m10 = -m.m10;
        m.snapToZero();
    }
    if (reverseY) {
        m.m01 = -m.m01;
        m.m11 = -m.m11;
        m.snapToZero();
    }
    m.translate(-anchorX, -anchorY);
}

void CDisplayObject::traverse(const CMatrix2D& parent, float parentAlpha, bool render)
{
    // A folded node hides its subtree and keeps its bits pending for when it unfolds.
    if (!(xScale > 0) || !(yScale > 0))
        return;
    bool parentMoved = false;
    if (linearPartDiffers(parent, cachedParent)) {
        // The node's pixels change with its parent's rotation or scale. Kept pending, not only
        // handed to this pass: the drawing pass that follows the update pass sees no move any
        // more and must still redraw the node.
        dirtyFlags |= DIRTY_CONTENT;
        cachedParent = parent;
        parentMoved = true;
    } else if (differs(parent.m02, cachedParent.m02) || differs(parent.m12, cachedParent.m12)) {
        // A parent that only moved leaves the node's pixels as they are.
        cachedParent = parent;
        parentMoved = true;
    }
    unsigned flags = dirtyFlags | (parentMoved ? unsigned(DIRTY_TRANSFORM) : 0u);
    if (flags & DIRTY_TRANSFORM)
        updateMatrix();
    consumedFlags |= DIRTY_VISIBLE;
    if (!visible)
        return;
    float a = parentAlpha * alpha;
    if (!render) {
        onUpdate(world, a, flags);
        return;
    }
    if (a >= EPSILON) {
        draw(world, a, flags);
        consumedFlags |= consumeOnDraw;
    }
    consumedFlags |= consumeOnRender;
}

void CDisplayObject::updateMatrix()
{
    world = cachedParent;
    concatTransform(world);
    consumedFlags |= DIRTY_TRANSFORM;
}

void CDisplayObject::onUpdate(const CMatrix2D&, float, unsigned) {}

void CDisplayObject::draw(const CMatrix2D&, float, unsigned) {}

} // namespace quorvel

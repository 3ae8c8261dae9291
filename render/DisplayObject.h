// The concrete node of the display tree: placement, world matrix, dirty flags and the two passes.
#pragma once

#include "render/IDisplayObject.h"

namespace quorvel {

// The four corners of r (inclusive right and bottom) mapped through m, closed with the first again.
TPolygon<float> transformRectToPolygon(const TRect<float>& r, const CMatrix2D& m);

class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;
    CDisplayObject(const CDisplayObject&) = default;
    CDisplayObject& operator=(const CDisplayObject&) = default;
    ~CDisplayObject() override = default;

    IDisplayObject* clone(bool copyState) const override;

    void update(const CMatrix2D& parent, float parentAlpha) override { traverse(parent, parentAlpha, false); }
    void render(const CMatrix2D& parent, float parentAlpha) override { traverse(parent, parentAlpha, true); }

    float getLeft() const override { return left; }
    float getTop() const override { return top; }
    // A bare node has no size.
    float getRight() const override { return 0; }
    float getBottom() const override { return 0; }
    float getWidth() const override { return 0; }
    float getHeight() const override { return 0; }

    float getAlpha() const override { return alpha; }
    float getAnchorX() const override { return anchorX; }
    float getAnchorY() const override { return anchorY; }
    float getXScale() const override { return xScale; }
    float getYScale() const override { return yScale; }
    float getRotate() const override { return rotate; }
    bool getReverseX() const override { return reverseX; }
    bool getReverseY() const override { return reverseY; }
    bool isVisible() const override { return visible; }
    unsigned getDirtyFlags() override;

    void setLeft(float v) override;
    void setTop(float v) override;
    void setAlpha(float v) override;
    void setAnchorX(float v) override;
    void setAnchorY(float v) override;
    void setXScale(float v) override;
    void setYScale(float v) override;
    void setRotate(float v) override;
    void setReverseX(bool v) override;
    void setReverseY(bool v) override;
    void setVisible(bool v) override;

    void addDirtyFlags(unsigned bits) override { dirtyFlags |= bits; }

    void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) override;
    void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied) override;

    void clearDirtyFlags() override;

    // Appends the node's own transform to m (m = m * own).
    virtual void concatTransform(CMatrix2D& m) const;
    // One pass over this node; render chooses the drawing pass.
    virtual void traverse(const CMatrix2D& parent, float parentAlpha, bool render);
    // Rebuilds world from cachedParent.
    virtual void updateMatrix();
    // Per-frame logic and drawing of the node, with its world matrix, accumulated opacity and the
    // bits pending for this pass. The bare node does neither.
    virtual void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags);
    virtual void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags);

protected:
    // Stores v when it differs from field (a NaN always differs) and marks bits dirty.
    template <class T>
    void assign(T& field, const T& v, unsigned bits)
    {
        if (field == v)
            return;
        field = v;
        dirtyFlags |= bits;
    }

    float left = 0;
    float top = 0;
    float alpha = 1.0f; // 0..1; scripts see 0..255
    float anchorX = 0; // centre of rotation and scale, in the node's own pixels
    float anchorY = 0;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float rotate = 0; // degrees, within (-360, 360)
    bool reverseX = false;
    bool reverseY = false;
    bool visible = true;
    // A new node builds its matrix and draws in its first passes.
    unsigned dirtyFlags = DIRTY_TRANSFORM | DIRTY_CONTENT;
    unsigned consumeOnDraw = DIRTY_CONTENT; // handled when the render pass draws the node
    unsigned consumeOnRender = DIRTY_ALPHA; // handled whenever the render pass reaches the visible node
    unsigned consumedFlags = 0; // handled since the last clearDirtyFlags
    CMatrix2D world;
    CMatrix2D cachedParent; // the parent matrix the last pass saw
};

} // namespace quorvel

// The interface of every node of the display tree.
#pragma once

#include "core/Matrix2D.h"
#include "core/Rect.h"
#include "render/Polygon.h"

#include <vector>

namespace quorvel {

// Every display class derives from this virtually, so a node reached along several paths
// (a layer is both an ILayer and a CDisplayObject) has one IDisplayObject part.
class IDisplayObject {
public:
    // What changed since the stage last drew; the stage's power saving asks for these.
    enum DIRTY_FLAG : unsigned {
        DIRTY_TRANSFORM = 0x1, // position, anchor, scale, rotation, mirroring, or the parent moved
        DIRTY_ALPHA = 0x2,
        DIRTY_CONTENT = 0x4, // pixels or drawing state
        DIRTY_VISIBLE = 0x8,
        DIRTY_LAYER_MODE = 0x10,
        DIRTY_COLOR_KEY = 0x20,
    };

    virtual ~IDisplayObject() = default;

    // A new object of the same class for the same renderer, with every property copied when
    // copyState is set, else at the defaults. The caller owns the result.
    virtual IDisplayObject* clone(bool copyState) const = 0;

    // The two passes of a frame: per-frame logic, then drawing.
    virtual void update(const CMatrix2D& parent, float parentAlpha) = 0;
    virtual void render(const CMatrix2D& parent, float parentAlpha) = 0;

    virtual float getLeft() const = 0;
    virtual float getTop() const = 0;
    virtual float getRight() const = 0;
    virtual float getBottom() const = 0;
    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;

    virtual float getAlpha() const = 0;
    virtual float getAnchorX() const = 0;
    virtual float getAnchorY() const = 0;
    virtual float getXScale() const = 0;
    virtual float getYScale() const = 0;
    virtual float getRotate() const = 0;
    virtual bool getReverseX() const = 0;
    virtual bool getReverseY() const = 0;
    virtual bool isVisible() const = 0;
    // Not const: an animation layer advances its frame before it answers.
    virtual unsigned getDirtyFlags() = 0;

    virtual void setLeft(float v) = 0;
    virtual void setTop(float v) = 0;
    virtual void setAlpha(float v) = 0;
    virtual void setAnchorX(float v) = 0;
    virtual void setAnchorY(float v) = 0;
    virtual void setXScale(float v) = 0;
    virtual void setYScale(float v) = 0;
    virtual void setRotate(float v) = 0;
    virtual void setReverseX(bool v) = 0;
    virtual void setReverseY(bool v) = 0;
    virtual void setVisible(bool v) = 0;

    virtual void addDirtyFlags(unsigned bits) = 0;

    // Grow bounds to hold the node's corners under m (m already holds the node's own transform
    // when transformApplied), or append the node's outline.
    virtual void addBoundingRect(TRect<float>& bounds, const CMatrix2D& m, bool transformApplied) = 0;
    virtual void addBoundingPolygon(std::vector<TPolygon<float>>& out, const CMatrix2D& m, bool transformApplied)
        = 0;

    // Drops the bits the last pass handled.
    virtual void clearDirtyFlags() = 0;
};

} // namespace quorvel

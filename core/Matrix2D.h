// The 2D affine matrix of every transform of the display tree, in column-vector form:
// (x, y) maps to (m00 x + m01 y + m02, m10 x + m11 y + m12).
#pragma once

#include "core/Point.h"

namespace quorvel {

class CMatrix2D {
public:
    // Elements smaller than this are taken as rounding noise and made exactly 0.
    static constexpr float SNAP_EPSILON = 1.1920929e-7f; // 2^-23

    float m00 = 1, m01 = 0, m02 = 0;
    float m10 = 0, m11 = 1, m12 = 0;

    CMatrix2D() = default;
    CMatrix2D(float a00, float a01, float a02, float a10, float a11, float a12)
        : m00(a00)
        , m01(a01)
        , m02(a02)
        , m10(a10)
        , m11(a11)
        , m12(a12)
    {
    }
    CMatrix2D(const CMatrix2D&) = default;
    CMatrix2D& operator=(const CMatrix2D&) = default;
    virtual ~CMatrix2D() = default;

    // The inverse, snapped; a plain copy when the matrix is singular.
    CMatrix2D getInverse() const;

    // Multiplies on the right by a translation (moves in this matrix's own space), then snaps.
    void translate(float x, float y);

    // Makes every element below SNAP_EPSILON in magnitude exactly 0.
    void snapToZero();

    // Concatenation: (a * b) applies b first, so a node's world matrix is parent * own.
    CMatrix2D operator*(const CMatrix2D& b) const;
    CMatrix2D& operator*=(const CMatrix2D& b) { return *this = *this * b; }

    TPoint<float> transformPoint(float x, float y) const
    {
        return TPoint<float>(m00 * x + m01 * y + m02, m10 * x + m11 * y + m12);
    }
};

} // namespace quorvel

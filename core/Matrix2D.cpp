/*
 * Composes, inverts and shifts affine matrices whose bottom row (0, 0, 1) is implied; inverses and
 * translations are snapped, plain products are not.
 */
#include "core/Matrix2D.h"

#include <cmath>
#include <initializer_list>

namespace quorvel {

CMatrix2D CMatrix2D::getInverse() const
{
    float det = m00 * m11 - m10 * m01;
    if (det == 0)
        return *this;
    float g = 1 / det;
    CMatrix2D inverse(m11 * g, -(m01 * g), (m01 * m12 - m11 * m02) * g, -(m10 * g), m00 * g,
                      (m10 * m02 - m00 * m12) * g);
    inverse.snapToZero();
    return inverse;
}

void CMatrix2D::translate(float x, float y)
{
    // Only the last column changes: with m00 = 2, m01 = 0 and m02 = 5, an x of 3 gives m02 = 11,
    // because the shift is scaled first.
    m02 += x * m00 + y * m01;
    m12 += x * m10 + y * m11;
    snapToZero();
}

void CMatrix2D::snapToZero()
{
    for (float* m : { &m00, &m01, &m02, &m10, &m11, &m12 })
        if (std::fabs(*m) < SNAP_EPSILON)
            *m = 0;
}

CMatrix2D CMatrix2D::operator*(const CMatrix2D& b) const
{
    return CMatrix2D(m00 * b.m00 + m01 * b.m10, m00 * b.m01 + m01 * b.m11, m00 * b.m02 + m01 * b.m12 + m02,
                     m10 * b.m00 + m11 * b.m10, m10 * b.m01 + m11 * b.m11, m10 * b.m02 + m11 * b.m12 + m12);
}

} // namespace quorvel

// A point of int or float coordinates.
#pragma once

namespace quorvel {

// A mutable pair of coordinates starting at 0; the fields are public, so an override of the
// virtual accessors sees only the calls made through them.
template <class T>
class TPoint {
public:
    T x = 0, y = 0;

    TPoint() = default;
    TPoint(T x_, T y_)
        : x(x_)
        , y(y_)
    {
    }
    TPoint(const TPoint&) = default;
    TPoint& operator=(const TPoint&) = default;
    virtual ~TPoint() = default;

    virtual T getX() const { return x; }
    virtual T getY() const { return y; }
    virtual void setX(T v) { x = v; }
    virtual void setY(T v) { y = v; }
};

} // namespace quorvel

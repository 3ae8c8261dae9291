// Rectangles whose inclusive right and bottom edges stay in step with their size.
#pragma once

namespace quorvel {

// right = left + width - 1 and bottom = top + height - 1 after every setter, for float too.
template <class T>
class TRect {
public:
    T left = 0, top = 0, width = 0, height = 0, right = 0, bottom = 0;

    TRect() = default;
    TRect(T left_, T top_, T width_, T height_)
        : left(left_)
        , top(top_)
        , width(width_)
        , height(height_)
        , right(left_ + width_ - 1)
        , bottom(top_ + height_ - 1)
    {
    }
    TRect(const TRect&) = default;
    TRect& operator=(const TRect&) = default;
    virtual ~TRect() = default;

    virtual T getLeft() const { return left; }
    virtual T getTop() const { return top; }
    virtual T getWidth() const { return width; }
    virtual T getHeight() const { return height; }
    virtual T getRight() const { return right; }
    virtual T getBottom() const { return bottom; }
    virtual T getArea() const { return width * height; }

    // keepSize moves the rectangle; otherwise the opposite edge stays and the size follows.
    virtual void setLeft(T v, bool keepSize) { moveStart(v, keepSize, left, width, right); }
    virtual void setLeft(T v) { setLeft(v, false); }
    virtual void setTop(T v, bool keepSize) { moveStart(v, keepSize, top, height, bottom); }
    virtual void setTop(T v) { setTop(v, false); }
    virtual void setRight(T v, bool keepSize) { moveEnd(v, keepSize, left, width, right); }
    virtual void setRight(T v) { setRight(v, false); }
    virtual void setBottom(T v, bool keepSize) { moveEnd(v, keepSize, top, height, bottom); }
    virtual void setBottom(T v) { setBottom(v, false); }
    virtual void setWidth(T v)
    {
        width = v;
        right = left + v - 1;
    }
    virtual void setHeight(T v)
    {
        height = v;
        bottom = top + v - 1;
    }

private:
    // One axis at a time: start and end are its inclusive edges, size its extent.
    static void moveStart(T v, bool keepSize, T& start, T& size, T& end)
    {
        start = v;
        if (keepSize)
            end = v + size - 1;
        else
            size = end - v + 1;
    }
    static void moveEnd(T v, bool keepSize, T& start, T& size, T& end)
    {
        end = v;
        if (keepSize)
            start = v - size + 1;
        else
            size = v - start + 1;
    }
};

} // namespace quorvel

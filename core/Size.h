// A size of int or float extent; TSize<int> keys the renderers' per-size caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvel {

template <class T>
class TSize {
public:
    T width = 0, height = 0;

    TSize() = default;
    TSize(T width_, T height_)
        : width(width_)
        , height(height_)
    {
    }
    TSize(const TSize&) = default;
    TSize& operator=(const TSize&) = default;
    virtual ~TSize() = default;

    virtual T getWidth() const { return width; }
    virtual T getHeight() const { return height; }
    virtual void setWidth(T v) { width = v; }
    virtual void setHeight(T v) { height = v; }

    bool operator==(const TSize& other) const { return width == other.width && height == other.height; }
};

} // namespace quorvel

template <>
struct std::hash<quorvel::TSize<int>> {
    std::size_t operator()(const quorvel::TSize<int>& size) const noexcept
    {
        // Both halves in one 64-bit value, so distinct sizes never collide before the bucket step.
        std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(size.width)) << 32)
            | static_cast<std::uint32_t>(size.height);
        return std::hash<std::uint64_t>()(packed);
    }
};

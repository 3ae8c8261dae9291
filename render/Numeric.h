// Conversions from script-fed floating values to integers. A script can hand "1e20" or NaN to a
// layer property or a tween, and a plain cast of such a value is undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel {

// True when v truncated toward zero is a 32-bit integer (false for NaN and the infinities).
inline bool fitsInt32(double v)
{
    return v > -2147483649.0 && v < 2147483648.0;
}

// v truncated toward zero; out of range saturates to the nearest limit and NaN gives 0.
inline int32_t truncateToInt32(double v)
{
    if (fitsInt32(v))
        return static_cast<int32_t>(v);
    if (std::isnan(v))
        return 0;
    return v < 0 ? INT32_MIN : INT32_MAX;
}

} // namespace quorvel

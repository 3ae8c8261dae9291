/*
 * Turns the elapsed time of a tween pass into its current value, keeping no state between calls.
 * ease works out the progress p over the whole pass and q over half of it, so q runs from 0 to 2
 * and most in-out curves switch formula at 1. Simple curves are computed in the switch itself, the
 * elastic and bounce families go to the two helpers, and an unlisted type gives a straight line.
 */
#include "display/Easing.h"

#include "display/ITween.h"

#include <cmath>

namespace quorvel {

namespace {

// The curves were tuned with single-precision constants; their exact values are used in double
// arithmetic so that every tween lands on the same values on every machine.
constexpr double HALF_PI = 1.5707963705062866;
constexpr double PI = 3.1415927410125732;
constexpr double TWO_PI = 6.2831854820251465;
constexpr double BACK_OVERSHOOT = 1.7015800476074219;
constexpr double BACK_INOUT_FACTOR = 1.524999976158142;
// Fractions of the duration, used when no period is given: a 1000 ms pass swings about every 300
// ms, or 450 ms for in-out.
constexpr double ELASTIC_PERIOD = 0.30000001192092896;
constexpr double ELASTIC_INOUT_PERIOD = 0.45000001788139343;

// Four arcs of one parabola, each shifted to its own centre and raised. With b 0, c 100 and t / d
// 0.5, the second arc gets x = -0.04545 and returns about 76.56; at t = d the last arc returns
// 100.
double easeOutBounce(double t, double b, double c, double d)
{
    double x = t / d;
    if (x < 0.3636363744735718)
        return c * 7.5625 * x * x + b;
    if (x < 0.7272727489471436) {
        x -= 0.5454545617103577;
        return c * (7.5625 * x * x + 0.75) + b;
    }
    if (x < 0.9090909361839294) {
        x -= 0.8181818127632141;
        return c * (7.5625 * x * x + 0.9375) + b;
    }
    x -= 0.9545454382896423;
    return c * (7.5625 * x * x + 0.984375) + b;
}

double elastic(int type, double t, double b, double c, double d, double amplitude, double period)
{
    double p = t / d;
    double q = t / (d / 2);
    if (t == 0)
        return b;
    // The formula leaves a residue at the end: with the default period and c 100, ease-out would
    // stop about 0.05 off the target.
    if (type == ITween::EASE_INOUT_ELASTIC ? q == 2 : p == 1)
        return b + c;
    double T = period != 0 ? period : d * (type == ITween::EASE_INOUT_ELASTIC ? ELASTIC_INOUT_PERIOD : ELASTIC_PERIOD);
    // The amplitude is compared with the whole change: compared with a truncated change, a
    // fractional one (an opacity from 0 to 0.7) would take asin of more than 1 and give NaN.
    double A = c;
    double s = T / 4;
    // A smaller amplitude is ignored, which keeps the argument of asin within -1..1; the test for
    // 0 avoids 0 / 0 when c is 0. Amplitude 200 with c 100 gives asin(0.5), so s is T / 12.
    if (amplitude != 0 && amplitude >= std::fabs(c)) {
        A = amplitude;
        s = T / TWO_PI * std::asin(c / amplitude);
    }
    switch (type) {
    case ITween::EASE_IN_ELASTIC:
        return -(A * std::pow(2, 10 * (p - 1)) * std::sin((d * (p - 1) - s) * TWO_PI / T)) + b;
    case ITween::EASE_OUT_ELASTIC:
        return A * std::pow(2, -10 * p) * std::sin((d * p - s) * TWO_PI / T) + c + b;
    default:
        // Both halves meet at b + c / 2 when q is 1, because A * sin(s * TWO_PI / T) equals c.
        if (q < 1)
            return -0.5 * A * std::pow(2, 10 * (q - 1)) * std::sin((d * (q - 1) - s) * TWO_PI / T) + b;
        return 0.5 * A * std::pow(2, -10 * (q - 1)) * std::sin((d * (q - 1) - s) * TWO_PI / T) + c + b;
    }
}

} // namespace

double ease(int type, double t, double b, double c, double d, double param1, double param2)
{
    double p = t / d;
    double q = t / (d / 2);
    double s = param1 != 0 ? param1 : BACK_OVERSHOOT;
    switch (type) {
    case ITween::EASE_IN_QUAD:
        return c * p * p + b;
    case ITween::EASE_OUT_QUAD:
        return -c * p * (p - 2) + b;
    case ITween::EASE_INOUT_QUAD:
        if (q < 1)
            return c / 2 * q * q + b;
        return -c / 2 * ((q - 1) * (q - 3) - 1) + b;
    case ITween::EASE_IN_CUBIC:
        return c * p * p * p + b;
    case ITween::EASE_OUT_CUBIC:
        return c * (std::pow(p - 1, 3) + 1) + b;
    case ITween::EASE_INOUT_CUBIC:
        if (q < 1)
            return c / 2 * q * q * q + b;
        return c / 2 * (std::pow(q - 2, 3) + 2) + b;
    case ITween::EASE_IN_QUART:
        return c * std::pow(p, 4) + b;
    case ITween::EASE_OUT_QUART:
        return -c * (std::pow(p - 1, 4) - 1) + b;
    case ITween::EASE_INOUT_QUART:
        if (q < 1)
            return c / 2 * std::pow(q, 4) + b;
        return -c / 2 * (std::pow(q - 2, 4) - 2) + b;
    case ITween::EASE_IN_QUINT:
        return c * std::pow(p, 5) + b;
    case ITween::EASE_OUT_QUINT:
        return c * (std::pow(p - 1, 5) + 1) + b;
    case ITween::EASE_INOUT_QUINT:
        if (q < 1)
            return c / 2 * std::pow(q, 5) + b;
        return c / 2 * (std::pow(q - 2, 5) + 2) + b;
    case ITween::EASE_IN_EXPO:
        if (t == 0)
            return b;
        return c * std::pow(2, 10 * (p - 1)) + b;
    case ITween::EASE_OUT_EXPO:
        // Without this test the pass would end at c * (1 - 1 / 1024), about 99.90 for a change of
        // 100.
        if (t == d)
            return b + c;
        return c * (1 - std::pow(2, -10 * p)) + b;
    case ITween::EASE_INOUT_EXPO:
        if (t == 0)
            return b;
        if (t == d)
            return b + c;
        if (q < 1)
            return c / 2 * std::pow(2, 10 * (q - 1)) + b;
        return c / 2 * (2 - std::pow(2, -10 * (q - 1))) + b;
    case ITween::EASE_IN_CIRC:
        // The root needs p within -1..1, so a t beyond d gives NaN.
        return -c * (std::sqrt(1 - p * p) - 1) + b;
    case ITween::EASE_OUT_CIRC:
        return c * std::sqrt(1 - (p - 1) * (p - 1)) + b;
    case ITween::EASE_INOUT_CIRC:
        if (q < 1)
            return -c / 2 * (std::sqrt(1 - q * q) - 1) + b;
        return c / 2 * (std::sqrt(1 - (q - 2) * (q - 2)) + 1) + b;
    case ITween::EASE_IN_SINE:
        return -c * std::cos(p * HALF_PI) + c + b;
    case ITween::EASE_OUT_SINE:
        return c * std::sin(p * HALF_PI) + b;
    case ITween::EASE_INOUT_SINE:
        return -c / 2 * (std::cos(PI * t / d) - 1) + b;
    case ITween::EASE_IN_BACK:
        // Goes below b first: with the default overshoot and p 0.5 the value is about 0.088 * c
        // before b.
        return c * p * p * ((s + 1) * p - s) + b;
    case ITween::EASE_OUT_BACK:
        return c * (((s + 1) * (p - 1) + s) * (p - 1) * (p - 1) + 1) + b;
    case ITween::EASE_INOUT_BACK: {
        double s2 = s * BACK_INOUT_FACTOR;
        if (q < 1)
            return c / 2 * (q * q * ((s2 + 1) * q - s2)) + b;
        double r = q - 2;
        return c / 2 * (r * r * ((s2 + 1) * r + s2) + 2) + b;
    }
    case ITween::EASE_IN_ELASTIC:
    case ITween::EASE_OUT_ELASTIC:
    case ITween::EASE_INOUT_ELASTIC:
        return elastic(type, t, b, c, d, param1, param2);
    case ITween::EASE_IN_BOUNCE:
        // The ease-out bounce played backwards and upside down. It is asked for with start 0 so
        // that b is added only once.
        return c - easeOutBounce(d - t, 0, c, d) + b;
    case ITween::EASE_OUT_BOUNCE:
        return easeOutBounce(t, b, c, d);
    case ITween::EASE_INOUT_BOUNCE:
        // Each half runs a full bounce at double speed and half height; both give b + c / 2 at the
        // middle.
        if (t < d / 2)
            return (c - easeOutBounce(d - 2 * t, 0, c, d)) * 0.5 + b;
        return easeOutBounce(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b;
    default:
        return c / d * t + b;
    }
}

} // namespace quorvel

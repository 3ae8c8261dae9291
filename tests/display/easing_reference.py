#!/usr/bin/env python3
"""Prints the reference rows of EasingTest.cpp: every easing curve at a few times, computed
from the curve definitions with the single-precision constants in double arithmetic, apart from
the engine's code. Run it and paste its output over the table when a curve's definition changes."""
import math
import struct


def f32(x):
    """The double value of the float nearest to x."""
    return struct.unpack("f", struct.pack("f", x))[0]


H, P, P2 = f32(math.pi / 2), f32(math.pi), f32(2 * math.pi)
BACK = f32(1.70158)


def bounce(t, b, c, d):
    x = t / d
    if x < f32(1 / 2.75):
        return c * 7.5625 * x * x + b
    if x < f32(2 / 2.75):
        x -= f32(1.5 / 2.75)
        return c * (7.5625 * x * x + 0.75) + b
    if x < f32(2.5 / 2.75):
        x -= f32(2.25 / 2.75)
        return c * (7.5625 * x * x + 0.9375) + b
    x -= f32(2.625 / 2.75)
    return c * (7.5625 * x * x + 0.984375) + b


def elastic(kind, t, b, c, d, a, period):
    p, q = t / d, t / (d / 2)
    if t == 0:
        return b
    if (q == 2) if kind == 27 else (p == 1):
        return b + c
    # The in-out period factor is 0.3f * 1.5f, one float above the float nearest 0.45.
    T = period if period else d * (0.45000001788139343 if kind == 27 else f32(0.3))
    if a != 0 and a >= abs(c):
        A, s = a, T / P2 * math.asin(c / a)
    else:
        A, s = c, T / 4
    if kind == 25:
        return -(A * 2 ** (10 * (p - 1)) * math.sin((d * (p - 1) - s) * P2 / T)) + b
    if kind == 26:
        return A * 2 ** (-10 * p) * math.sin((d * p - s) * P2 / T) + c + b
    if q < 1:
        return -0.5 * A * 2 ** (10 * (q - 1)) * math.sin((d * (q - 1) - s) * P2 / T) + b
    return 0.5 * A * 2 ** (-10 * (q - 1)) * math.sin((d * (q - 1) - s) * P2 / T) + c + b


def ease(kind, t, b, c, d, p1=0.0, p2=0.0):
    p, q = t / d, t / (d / 2)
    s = p1 if p1 else BACK
    if kind == 1: return c * p * p + b
    if kind == 2: return -c * p * (p - 2) + b
    if kind == 3: return c / 2 * q * q + b if q < 1 else -c / 2 * ((q - 1) * (q - 3) - 1) + b
    if kind == 4: return c * p ** 3 + b
    if kind == 5: return c * ((p - 1) ** 3 + 1) + b
    if kind == 6: return c / 2 * q ** 3 + b if q < 1 else c / 2 * ((q - 2) ** 3 + 2) + b
    if kind == 7: return c * p ** 4 + b
    if kind == 8: return -c * ((p - 1) ** 4 - 1) + b
    if kind == 9: return c / 2 * q ** 4 + b if q < 1 else -c / 2 * ((q - 2) ** 4 - 2) + b
    if kind == 10: return c * p ** 5 + b
    if kind == 11: return c * ((p - 1) ** 5 + 1) + b
    if kind == 12: return c / 2 * q ** 5 + b if q < 1 else c / 2 * ((q - 2) ** 5 + 2) + b
    if kind == 13: return b if t == 0 else c * 2 ** (10 * (p - 1)) + b
    if kind == 14: return b + c if t == d else c * (1 - 2 ** (-10 * p)) + b
    if kind == 15:
        if t == 0: return b
        if t == d: return b + c
        return c / 2 * 2 ** (10 * (q - 1)) + b if q < 1 else c / 2 * (2 - 2 ** (-10 * (q - 1))) + b
    if kind == 16: return -c * (math.sqrt(1 - p * p) - 1) + b
    if kind == 17: return c * math.sqrt(1 - (p - 1) ** 2) + b
    if kind == 18:
        return -c / 2 * (math.sqrt(1 - q * q) - 1) + b if q < 1 else c / 2 * (math.sqrt(1 - (q - 2) ** 2) + 1) + b
    if kind == 19: return -c * math.cos(p * H) + c + b
    if kind == 20: return c * math.sin(p * H) + b
    if kind == 21: return -c / 2 * (math.cos(P * t / d) - 1) + b
    if kind == 22: return c * p * p * ((s + 1) * p - s) + b
    if kind == 23: return c * (((s + 1) * (p - 1) + s) * (p - 1) ** 2 + 1) + b
    if kind == 24:
        s2 = s * f32(1.525)
        if q < 1: return c / 2 * (q * q * ((s2 + 1) * q - s2)) + b
        return c / 2 * ((q - 2) ** 2 * ((s2 + 1) * (q - 2) + s2) + 2) + b
    if kind in (25, 26, 27): return elastic(kind, t, b, c, d, p1, p2)
    if kind == 28: return c - bounce(d - t, 0, c, d) + b
    if kind == 29: return bounce(t, b, c, d)
    if kind == 30:
        if t < d / 2: return (c - bounce(d - 2 * t, 0, c, d)) * 0.5 + b
        return bounce(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b
    return c / d * t + b


B, C, D = 10.0, 90.0, 1000.0
for kind in range(32):
    for t in (100.0, 250.0, 500.0, 730.0, 990.0):
        print(f"    {{ {kind}, {t:g}, {ease(kind, t, B, C, D)!r} }},")
# Curves with their own parameters: back overshoot 3, elastic amplitude 120 and period 200 ms.
for kind, p1, p2 in ((22, 3.0, 0.0), (24, 3.0, 0.0), (25, 120.0, 200.0), (26, 120.0, 200.0), (27, 120.0, 200.0)):
    for t in (250.0, 730.0):
        print(f"    {{ {kind}, {t:g}, {ease(kind, t, B, C, D, p1, p2)!r}, {p1:g}, {p2:g} }},")

// The compositing routines against a naive per-pixel reference, the examples of their rules,
// tiling and bilinear scaling.
#include "render/Blit.h"
#include "render/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {
namespace {

// One pixel as the reference sees it: channels B, G, R, A.
struct Px {
    // Wider than a byte, because the rules form negative differences and sums above 255 before a
    // result is stored.
    int c[4];
};

// A reference rule: the new target pixel from the source pixel, the old target pixel and the
// opacity. It returns false where the pixel is to be left unchanged.
using Rule = std::function<bool(const Px& s, Px& d, int o)>;

// trunc(x / (a / 255)) in single precision, as the rules with straight alpha divide.
int divA(int x, int a) { return int(float(x) / (float(a) / 255.0f)); }
// Caps from above only. The add and screen rules need it: screening 255 with 255 gives 255 + 255 -
// 254 = 256, which would wrap to 0 in a byte.
int mn(int v) { return std::min(v, 255); }
// The weight of a source alpha where it scales the source's colour: an opaque pixel weighs 256, so
// that it gives what the same colour without alpha gives.
int w(int a) { return a == 255 ? 256 : a; }

// Rules that treat B, G and R alike and may set the target alpha.
Rule perChannel(std::function<int(int s, int d, int sA, int dA, int o)> colour,
    std::function<int(int sA, int dA, int o)> alpha = nullptr,
    std::function<bool(int sA, int dA, int o)> skip = nullptr)
{
    // The skip test runs before the colour rule, so a rule that divides by the new alpha is not
    // evaluated where that alpha is 0.
    return [=](const Px& s, Px& d, int o) {
        if (skip && skip(s.c[3], d.c[3], o))
            return false;
        // Results go into a copy, so the colour and alpha rules both see the old target alpha.
        // Without an alpha rule the copy keeps that alpha unchanged.
        Px out = d;
        for (int k = 0; k < 3; ++k)
            out.c[k] = colour(s.c[k], d.c[k], s.c[3], d.c[3], o);
        if (alpha)
            out.c[3] = alpha(s.c[3], d.c[3], o);
        d = out;
        return true;
    };
}

// Skip rule for targets without alpha: a fully transparent source pixel leaves the target pixel as
// it was.
bool noSourceAlpha(int sA, int, int) { return sA == 0; }

using Plain = void (*)(ISurface&, ISurface&, const SBlitRegion&);
using WithOpacity = void (*)(ISurface&, ISurface&, const SBlitRegion&, int);

// One routine with its reference rule. Exactly one of the two pointers is set, and it decides both
// how the sweep calls the routine and which opacities it tries.
struct RoutineCase {
    const char* name;
    Plain plain;
    WithOpacity withOpacity;
    Rule rule;
};

std::vector<RoutineCase> routineCases()
{
    // New alpha for a source without alpha: opacity 128 over target alpha 255 gives (127 * 255 >>
    // 8) + 128 = 126 + 128 = 254. The shift divides by 256, so even an opaque target can lose a
    // step.
    auto aOpacity = [](int, int dA, int o) { return ((255 - o) * dA >> 8) + o; };
    // The Zero variants repeat the alpha formula as a skip rule. They must stay in step with it,
    // since they keep divA from dividing by 0.
    auto aOpacityZero = [](int, int dA, int o) { return ((255 - o) * dA >> 8) + o == 0; };
    auto aFull = [](int sA, int dA, int) { return sA + (dA * (255 - sA) >> 8); };
    auto aFullZero = [](int sA, int dA, int) { return sA + (dA * (255 - sA) >> 8) == 0; };
    // Opacity and source alpha are first merged into one weight m. For an opaque source m = o *
    // 256 >> 8 = o, so the result equals aOpacity.
    auto aScaled = [](int sA, int dA, int o) {
        const int m = o * w(sA) >> 8;
        return (dA * (255 - m) >> 8) + m;
    };
    auto aScaledZero = [=](int sA, int dA, int o) { return aScaled(sA, dA, o) == 0; };
    auto opaque = [](int, int, int) { return 255; };
    // In the rules below, >> binds weaker than * and +, so the brackets decide where a value is
    // truncated. Moving a shift can change a result by one, and the sweep compares bytes exactly.
    return {
        { "blitCopy", blitCopy, nullptr,
            [](const Px& s, Px& d, int) {
                // The copy takes the alpha byte along with the colour.
                d = s;
                return true;
            } },
        { "blitNormalArgbToRgb", blitNormalArgbToRgb, nullptr,
            perChannel([](int s, int d, int sA, int, int) { return d + ((s - d) * w(sA) >> 8); }, nullptr, noSourceAlpha) },
        { "blitNormalArgbToRgbScalar", blitNormalArgbToRgbScalar, nullptr,
            perChannel([](int s, int d, int sA, int, int) { return d + ((s - d) * w(sA) >> 8); }, nullptr, noSourceAlpha) },
        { "blitNormalArgbToRgbOpacity", nullptr, blitNormalArgbToRgbOpacity,
            perChannel([](int s, int d, int sA, int, int o) { return d + (((o * (s - d)) >> 8) * w(sA) >> 8); }, nullptr,
                noSourceAlpha) },
        { "blitNormalRgbToArgb", blitNormalRgbToArgb, nullptr,
            perChannel([](int s, int, int, int, int) { return s; }, opaque) },
        { "blitNormalRgbToArgbOpacity", nullptr, blitNormalRgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // The target colour is weighted by its own alpha, mixed, then divided by the
                    // new alpha to make it straight again. With s 200, d 100, dA 255 and o 128:
                    // 100 * 255 / 256 = 99, 99 * 127 >> 8 = 49, 128 * 200 >> 8 = 100, and 149 /
                    // (254 / 255) truncates to 149.
                    return divA((((d * dA / 256) * (255 - o)) >> 8) + (o * s >> 8), aOpacity(sA, dA, o));
                },
                aOpacity, aOpacityZero) },
        { "blitNormalArgbToArgb", blitNormalArgbToArgb, nullptr,
            [](const Px& s, Px& d, int) {
                // This rule works in floats, without the 256 weight: t is the share the source
                // leaves uncovered and u the new alpha. For sA 51 over dA 255, t is about 0.8 and
                // u about 255, so the colour is one fifth source and four fifths target. The test
                // on u avoids dividing by 0 when both alphas are 0.
                const float sA = float(s.c[3]), dA = float(d.c[3]);
                const float t = (255.0f - sA) / 255.0f;
                const float u = dA * t + sA;
                if (u < 0.5f)
                    return false;
                for (int k = 0; k < 3; ++k)
                    d.c[k] = int((sA / 255.0f * float(s.c[k]) + dA / 255.0f * t * float(d.c[k])) / (u / 255.0f));
                d.c[3] = int(u);
                return true;
            } },
        { "blitNormalArgbToArgbOpacity", nullptr, blitNormalArgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // The same mix as for a source without alpha, with the merged weight m in
                    // place of the opacity.
                    const int m = o * w(sA) >> 8;
                    return divA((((d * dA / 256) * (255 - m)) >> 8) + (m * s >> 8), aScaled(sA, dA, o));
                },
                aScaled, aScaledZero) },
        { "blitAddArgbToRgbOpacity", nullptr, blitAddArgbToRgbOpacity,
            perChannel([](int s, int d, int sA, int, int o) { return mn(((o * s >> 8) * w(sA) >> 8) + d); }, nullptr,
                noSourceAlpha) },
        { "blitAddRgbToArgbOpacity", nullptr, blitAddRgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // Three parts are added: the capped sum where source and target overlap, the
                    // target where the source does not cover, and the source where the target is
                    // transparent. With s 200, d 100, dA 255 and o 128 they are 127, 49 and 0; 176
                    // / (254 / 255) truncates to 176.
                    return divA(((o * (mn(d + s) * dA / 256)) >> 8) + (((d * dA / 256) * (255 - o)) >> 8)
                            + (((o * s >> 8) * (255 - dA)) >> 8),
                        aOpacity(sA, dA, o));
                },
                aOpacity, aOpacityZero) },
        { "blitAddArgbToArgb", blitAddArgbToArgb, nullptr,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // The covered share uses w(sA), but the uncovered share uses 255 - sA. At
                    // alpha 255 the weights are 256 and 0, so the target's own part vanishes and
                    // the source counts in full.
                    return divA(((mn(s + d) * dA >> 8) * w(sA) / 256) + (((s * w(sA) >> 8) * (255 - dA)) >> 8)
                            + (((d * dA >> 8) * (255 - sA)) >> 8),
                        aFull(sA, dA, o));
                },
                aFull, aFullZero) },
        { "blitAddArgbToArgbOpacity", nullptr, blitAddArgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // The opacity and source alpha become one weight l before the three parts are
                    // formed; at source alpha 255, l is the opacity itself.
                    const int l = o * w(sA) >> 8;
                    return divA((((mn(d + s) * dA >> 8) * l) >> 8) + (((d * dA >> 8) * (255 - l)) >> 8)
                            + (((l * s >> 8) * (255 - dA)) >> 8),
                        aScaled(sA, dA, o));
                },
                aScaled, aScaledZero) },
        { "blitScreenRgbToRgbOpacity", nullptr, blitScreenRgbToRgbOpacity,
            perChannel([](int s, int d, int, int, int o) {
                // The source is dimmed first and then screened, so opacity 0 gives sp = 0 and
                // leaves the target colour unchanged.
                const int sp = o * s >> 8;
                return mn(d + sp - (sp * d >> 8));
            }) },
        { "blitScreenArgbToRgb", blitScreenArgbToRgb, nullptr,
            perChannel(
                [](int s, int d, int sA, int, int) {
                    const int sp = s * w(sA) >> 8;
                    return mn(d + sp - (d * sp >> 8));
                },
                nullptr, noSourceAlpha) },
        { "blitScreenArgbToRgbOpacity", nullptr, blitScreenArgbToRgbOpacity,
            perChannel(
                [](int s, int d, int sA, int, int o) {
                    // Opacity is applied and truncated before the alpha weight. With o 200, s 100
                    // and sA 200 this gives 78 and then 60, where a single shift by 16 over the
                    // whole product would give 61.
                    const int sp = ((o * s >> 8) * w(sA)) >> 8;
                    return mn(d + sp - (sp * d >> 8));
                },
                nullptr, noSourceAlpha) },
        { "blitScreenRgbToArgb", blitScreenRgbToArgb, nullptr,
            perChannel(
                [](int s, int d, int, int dA, int) {
                    // p is the target colour weighted by its alpha. With d 200, dA 128 and s 200:
                    // p = 100, and 100 + (200 * 155 >> 8) = 221. No division follows, because the
                    // new alpha is 255.
                    const int p = d * dA / 256;
                    return mn(p + (s * (255 - p) >> 8));
                },
                opaque) },
        // The reading of the opacity screen rules that the tests pin:
        // trunc(((((o*s>>8)*(255-p))>>8)+p)/(a'/255)).
        { "blitScreenRgbToArgbOpacity", nullptr, blitScreenRgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // With s 200, d 100, dA 128 and o 128: p = 50, the dimmed source is 100, and
                    // (100 * 205 >> 8) + 50 = 130. The new alpha is 63 + 128 = 191, and 130 / (191
                    // / 255) truncates to 173.
                    const int p = d * dA / 256;
                    return divA(((((o * s) >> 8) * (255 - p)) >> 8) + p, aOpacity(sA, dA, o));
                },
                aOpacity, aOpacityZero) },
        { "blitScreenArgbToArgb", blitScreenArgbToArgb, nullptr,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    const int p = d * dA / 256;
                    return divA(p + (((s * w(sA) / 256) * (255 - p)) >> 8), aFull(sA, dA, o));
                },
                aFull, aFullZero) },
        { "blitScreenArgbToArgbOpacity", nullptr, blitScreenArgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // Here the merged weight t scales the source colour, and the same weight
                    // enters the new alpha through aScaled.
                    const int t = o * w(sA) >> 8;
                    const int p = d * dA / 256;
                    return divA(((((t * s) >> 8) * (255 - p)) >> 8) + p, aScaled(sA, dA, o));
                },
                aScaled, aScaledZero) },
        { "blitMultiplyArgbToRgbOpacity", nullptr, blitMultiplyArgbToRgbOpacity,
            perChannel(
                [](int s, int d, int sA, int, int o) {
                    // k is how much the source darkens. White gives k = 0, yet 255 * 200 >> 8 is
                    // 199, so even white takes a step off the target.
                    const int k = ((o * (255 - s)) >> 8) * w(sA) >> 8;
                    return (255 - k) * d >> 8;
                },
                nullptr, noSourceAlpha) },
        { "blitMultiplyRgbToArgbOpacity", nullptr, blitMultiplyRgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // The parts are the target outside the opacity, the product where both cover,
                    // and the dimmed source where the target is transparent. With s 200, d 100, dA
                    // 255 and o 128: 49 + 38 + 0 = 87, and dividing by 254 / 255 leaves 87.
                    const int p = d * dA / 256, sp = o * s >> 8;
                    return divA((((255 - o) * p) >> 8) + ((p * sp) >> 8) + ((sp * (255 - dA)) >> 8),
                        aOpacity(sA, dA, o));
                },
                aOpacity, aOpacityZero) },
        { "blitMultiplyArgbToArgb", blitMultiplyArgbToArgb, nullptr,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // Both colours are weighted by their alphas before they are multiplied. With s
                    // 200, d 100 and both alphas 255: q = 200, p = 99, and 200 * 99 / 256 = 77
                    // with the other two parts 0.
                    const int q = s * w(sA) >> 8, p = d * dA >> 8;
                    return divA(q * p / 256 + ((p * (255 - sA)) >> 8) + ((q * (255 - dA)) >> 8), aFull(sA, dA, o));
                },
                aFull, aFullZero) },
        { "blitMultiplyArgbToArgbOpacity", nullptr, blitMultiplyArgbToArgbOpacity,
            perChannel(
                [=](int s, int d, int sA, int dA, int o) {
                    // The weight g already holds opacity and source alpha, so it scales the source
                    // in q and its complement keeps the target.
                    const int g = o * w(sA) >> 8;
                    const int q = g * s >> 8, p = d * dA >> 8;
                    return divA(((q * p) >> 8) + ((p * (255 - g)) >> 8) + ((q * (255 - dA)) >> 8), aScaled(sA, dA, o));
                },
                aScaled, aScaledZero) },
        // The layer's own steps.
        { "blitNormalRgbToRgbOpacity", nullptr, blitNormalRgbToRgbOpacity,
            perChannel([](int s, int d, int, int, int o) { return d + ((s - d) * o >> 8); }) },
        { "blitAddRgbToRgb", blitAddRgbToRgb, nullptr, perChannel([](int s, int d, int, int, int) { return mn(d + s); }) },
        { "blitAddRgbToRgbOpacity", nullptr, blitAddRgbToRgbOpacity,
            perChannel([](int s, int d, int, int, int o) { return mn(d + (s * o >> 8)); }) },
        { "blitAddArgbToRgb", blitAddArgbToRgb, nullptr,
            perChannel([](int s, int d, int sA, int, int) { return mn(d + (s * w(sA) >> 8)); }, nullptr, noSourceAlpha) },
        { "blitMultiplyRgbToRgb", blitMultiplyRgbToRgb, nullptr,
            perChannel([](int s, int d, int, int, int) { return s * d >> 8; }) },
        { "blitMultiplyRgbToRgbOpacity", nullptr, blitMultiplyRgbToRgbOpacity,
            perChannel([](int s, int d, int, int, int o) { return (255 - ((255 - s) * o >> 8)) * d >> 8; }) },
        { "blitMultiplyArgbToRgb", blitMultiplyArgbToRgb, nullptr,
            perChannel([](int s, int d, int sA, int, int) { return (255 - ((255 - s) * w(sA) >> 8)) * d >> 8; }, nullptr,
                noSourceAlpha) },
        { "blitScreenRgbToRgb", blitScreenRgbToRgb, nullptr,
            perChannel([](int s, int d, int, int, int) { return mn(s - (s * d >> 8) + d); }) },
        { "blitAddRgbToArgb", blitAddRgbToArgb, nullptr,
            perChannel(
                [](int s, int d, int, int dA, int) { return (mn(d + s) * dA >> 8) + ((255 - dA) * s >> 8); }, opaque) },
        { "blitMultiplyRgbToArgb", blitMultiplyRgbToArgb, nullptr,
            perChannel([](int s, int d, int, int dA, int) { return ((d * dA >> 8) * s >> 8) + (s * (255 - dA) >> 8); },
                opaque) },
    };
}

// Every combination of source channel, source alpha, target channel and target alpha in steps of
// 17, laid out in an odd width so that vector loops run their tails, placed at offsets inside
// larger surfaces so that the region's origin matters and pixels outside it must stay.
struct Sweep {
    // The 251 x 264 = 66264 pixels exceed the 65536 combinations by 728, so the last pixels repeat
    // the first combinations.
    static constexpr int W = 251, H = 264; // 251 x 264 >= 16^4 pixels
    CSurface src, dst;
    SBlitRegion region;

    Sweep()
    {
        // The source has 3 spare columns on the left and a spare row on top. The target has 2
        // spare columns on the left, 3 on the right, and a spare row above and below, where stray
        // writes show up.
        src.create(W + 3, H + 1, ISurface::FORMAT_ARGB32, 0);
        dst.create(W + 5, H + 2, ISurface::FORMAT_ARGB32, 0);
        // The two fills differ, so border pixels of the source copied by mistake are not hidden by
        // equal ones in the target.
        src.fill(0x5A3C2D1E);
        dst.fill(0xC3B2A190);
        // In order: source column 3 and row 1, target column 2 and row 1, then the size. The pixel
        // addresses below and in expected() repeat these offsets and must change with them.
        region = { 3, 1, 2, 1, W, H, true };
        int n = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x, ++n) {
                // The four hex digits of n pick the four values: n = 0x1234 gives s = 4 * 17 = 68,
                // sA = 51, d = 34 and dA = 17. The step of 17 reaches both 0 and 255.
                const int s = (n & 15) * 17, sA = (n >> 4 & 15) * 17, d = (n >> 8 & 15) * 17, dA = (n >> 12 & 15) * 17;
                uint8_t* sp = src.getRow(y + 1) + (x + 3) * 4;
                uint8_t* dp = dst.getRow(y + 1) + (x + 2) * 4;
                // Channels differ so that a mix-up of B, G and R shows.
                sp[0] = uint8_t(s), sp[1] = uint8_t(255 - s), sp[2] = uint8_t(s ^ 0x55), sp[3] = uint8_t(sA);
                dp[0] = uint8_t(d), dp[1] = uint8_t(255 - d), dp[2] = uint8_t(d ^ 0xAA), dp[3] = uint8_t(dA);
            }
        }
    }

    // The whole target as the rule says it must look after the routine.
    std::vector<uint8_t> expected(const Rule& rule, int o)
    {
        // Starts from the target as it is now, so this must be called before the routine runs.
        // Border bytes are carried over and therefore expected to stay. The copy takes the rows as
        // one block from row 0.
        std::vector<uint8_t> out(dst.getRow(0), dst.getRow(0) + dst.getByteSize());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const uint8_t* sp = src.getRow(y + 1) + (x + 3) * 4;
                uint8_t* dp = out.data() + (y + 1) * dst.getPitch() + (x + 2) * 4;
                Px s { { sp[0], sp[1], sp[2], sp[3] } }, d { { dp[0], dp[1], dp[2], dp[3] } };
                // Where the rule returns false the old bytes stay in place, alpha included.
                if (rule(s, d, o))
                    for (int k = 0; k < 4; ++k)
                        dp[k] = uint8_t(d.c[k]);
            }
        }
        return out;
    }

    // Takes the whole buffer, borders included, so that it compares byte for byte with expected().
    std::vector<uint8_t> actual() { return std::vector<uint8_t>(dst.getRow(0), dst.getRow(0) + dst.getByteSize()); }
};

// Index of the first differing byte, for a readable failure.
std::string firstDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, int pitch)
{
    // Expects two buffers of equal size. With a pitch of 1024, byte 2054 is reported as byte 2 of
    // pixel (1, 2), and bytes 0 to 3 are B, G, R and A.
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "byte " + std::to_string(i % 4) + " of pixel (" + std::to_string((i % pitch) / 4) + ", "
                + std::to_string(i / pitch) + "): want " + std::to_string(want[i]) + ", got " + std::to_string(got[i]);
    return "";
}

TEST(Blit, EveryRoutineMatchesItsRuleOverTheSweep)
{
    for (const RoutineCase& c : routineCases()) {
        // A plain routine runs once, and its rule ignores the opacity. The others get both ends of
        // the range: 0, where a skip rule can apply, and 254, one below full.
        const std::vector<int> opacities
            = c.plain ? std::vector<int> { 255 } : std::vector<int> { 0, 1, 17, 128, 200, 254 };
        for (int o : opacities) {
            // Built anew for each opacity, because the routine overwrites the target it starts
            // from.
            Sweep sw;
            const std::vector<uint8_t> want = sw.expected(c.rule, o);
            if (c.plain)
                c.plain(sw.dst, sw.src, sw.region);
            else
                c.withOpacity(sw.dst, sw.src, sw.region, o);
            const std::vector<uint8_t> got = sw.actual();
            // Comparing to a bool keeps a failure to the first differing byte instead of printing
            // both buffers.
            EXPECT_TRUE(want == got) << c.name << " opacity " << o << ": "
                                     << firstDifference(want, got, sw.dst.getPitch());
        }
    }
}

// An opaque pixel of a picture with alpha is its colour: every routine for an alpha source gives, at
// alpha 255, what its twin for the same colour without alpha gives, in every mode and on both targets.
TEST(Blit, AnOpaqueAlphaSourceDrawsAsTheSameColourWithoutAlpha)
{
    // The first pointer of each pair takes a source with alpha, the second one without. The plain
    // pair serves opacity 255 and the other pair the lower opacities.
    struct Twin {
        const char* name;
        Plain argb, rgb;
        WithOpacity argbOpacity, rgbOpacity;
        bool rgbTarget; // the target's alpha byte is left as it was, by one twin at least
    };
    const Twin twins[] = {
        { "normal", blitNormalArgbToRgb, blitCopy, blitNormalArgbToRgbOpacity, blitNormalRgbToRgbOpacity, true },
        { "normal, scalar", blitNormalArgbToRgbScalar, blitCopy, nullptr, nullptr, true },
        { "add", blitAddArgbToRgb, blitAddRgbToRgb, blitAddArgbToRgbOpacity, blitAddRgbToRgbOpacity, true },
        { "multiply", blitMultiplyArgbToRgb, blitMultiplyRgbToRgb, blitMultiplyArgbToRgbOpacity,
            blitMultiplyRgbToRgbOpacity, true },
        { "screen", blitScreenArgbToRgb, blitScreenRgbToRgb, blitScreenArgbToRgbOpacity, blitScreenRgbToRgbOpacity,
            true },
        { "normal onto alpha", blitNormalArgbToArgb, blitNormalRgbToArgb, blitNormalArgbToArgbOpacity,
            blitNormalRgbToArgbOpacity, false },
        { "add onto alpha", blitAddArgbToArgb, blitAddRgbToArgb, blitAddArgbToArgbOpacity, blitAddRgbToArgbOpacity,
            false },
        { "multiply onto alpha", blitMultiplyArgbToArgb, blitMultiplyRgbToArgb, blitMultiplyArgbToArgbOpacity,
            blitMultiplyRgbToArgbOpacity, false },
        { "screen onto alpha", blitScreenArgbToArgb, blitScreenRgbToArgb, blitScreenArgbToArgbOpacity,
            blitScreenRgbToArgbOpacity, false },
    };
    // Only the alpha of the source pixels inside the region is raised to 255; colours and target
    // keep the sweep's values, so both copies start out identical.
    auto opaqueSweep = [] {
        auto sweep = std::make_unique<Sweep>();
        for (int y = 0; y < Sweep::H; ++y)
            for (int x = 0; x < Sweep::W; ++x)
                sweep->src.getRow(y + 1)[(x + 3) * 4 + 3] = 255;
        return sweep;
    };
    for (const Twin& t : twins) {
        // Opacity 1 shows why an opaque pixel weighs 256: 1 * 256 >> 8 is 1, while 1 * 255 >> 8
        // would be 0 and the source would vanish.
        for (int o : { 255, 1, 128, 254 }) {
            // The scalar routine has no opacity pair and is compared at 255 alone.
            if (o != 255 && !t.argbOpacity)
                continue;
            auto withAlpha = opaqueSweep(), without = opaqueSweep();
            if (o == 255) {
                t.argb(withAlpha->dst, withAlpha->src, withAlpha->region);
                t.rgb(without->dst, without->src, without->region);
            } else {
                t.argbOpacity(withAlpha->dst, withAlpha->src, withAlpha->region, o);
                t.rgbOpacity(without->dst, without->src, without->region, o);
            }
            std::vector<uint8_t> want = without->actual(), got = withAlpha->actual();
            if (t.rgbTarget) {
                // Alpha bytes are blanked on both sides, since blitCopy writes the source's alpha
                // while blitNormalArgbToRgb keeps the target's.
                for (size_t i = 3; i < want.size(); i += 4)
                    want[i] = got[i] = 0;
            }
            EXPECT_TRUE(want == got) << t.name << " opacity " << o << ": "
                                     << firstDifference(want, got, without->dst.getPitch());
        }
    }
}

TEST(Blit, ColorKeySkipsKeyedPixels)
{
    // Blue is in the low byte, so this key is R 0x20, G 0x30, B 0x40, matching the bytes written
    // into the source below.
    const int key = 0x203040;
    // The same arithmetic as for blitNormalRgbToArgbOpacity: the source's alpha does not enter,
    // because the key takes its place.
    const Rule normalOpacity = perChannel(
        [](int s, int d, int, int dA, int o) {
            const int a = ((255 - o) * dA >> 8) + o;
            return divA((((d * dA / 256) * (255 - o)) >> 8) + (o * s >> 8), a);
        },
        [](int, int dA, int o) { return ((255 - o) * dA >> 8) + o; },
        [](int, int dA, int o) { return ((255 - o) * dA >> 8) + o == 0; });
    // Builds the colour from B, G and R and leaves alpha out, so a pixel matches the key at any
    // alpha.
    auto keyed = [key](const Px& s) { return (s.c[0] | s.c[1] << 8 | s.c[2] << 16) == key; };
    struct KeyCase {
        const char* name;
        std::function<void(Sweep&, int)> run;
        Rule rule;
    };
    // The run functions bring routines with and without opacity to one signature; those without it
    // ignore o, as do their rules.
    const KeyCase cases[] = {
        { "blitColorKeyToArgbOpacity", [key](Sweep& s, int o) { blitColorKeyToArgbOpacity(s.dst, s.src, s.region, key, o); },
            [=](const Px& s, Px& d, int o) { return !keyed(s) && normalOpacity(s, d, o); } },
        { "blitColorKeyToRgb", [key](Sweep& s, int) { blitColorKeyToRgb(s.dst, s.src, s.region, key); },
            [=](const Px& s, Px& d, int) {
                if (keyed(s))
                    return false;
                for (int k = 0; k < 3; ++k)
                    d.c[k] = s.c[k];
                return true;
            } },
        { "blitColorKeyToArgb", [key](Sweep& s, int) { blitColorKeyToArgb(s.dst, s.src, s.region, key); },
            [=](const Px& s, Px& d, int) {
                if (keyed(s))
                    return false;
                // The source's alpha is copied and then overwritten with 255, so a pixel that is
                // not keyed ends up opaque.
                d = s;
                d.c[3] = 255;
                return true;
            } },
        { "blitColorKeyToRgbOpacity",
            [key](Sweep& s, int o) { blitColorKeyToRgbOpacity(s.dst, s.src, s.region, key, o); },
            [=](const Px& s, Px& d, int o) {
                if (keyed(s))
                    return false;
                // The difference may be negative, and the shift then rounds down: from 100 towards
                // 0 at opacity 77, -7700 >> 8 is -31, giving 69 and not 70.
                for (int k = 0; k < 3; ++k)
                    d.c[k] = d.c[k] + ((s.c[k] - d.c[k]) * o >> 8);
                return true;
            } },
    };
    for (const KeyCase& c : cases) {
        for (int o : { 77, 254 }) {
            Sweep sw;
            // Every fifth source pixel takes the key colour, whatever its alpha.
            for (int y = 0; y < Sweep::H; y += 1)
                for (int x = y % 5; x < Sweep::W; x += 5) {
                    // The start column y % 5 moves the keyed pixels one column per row, so they
                    // fall at changing places within a vector group. Only the colour bytes are
                    // set, and the alpha keeps the sweep's value.
                    uint8_t* p = sw.src.getRow(y + 1) + (x + 3) * 4;
                    p[0] = 0x40, p[1] = 0x30, p[2] = 0x20;
                }
            const std::vector<uint8_t> want = sw.expected(c.rule, o);
            c.run(sw, o);
            const std::vector<uint8_t> got = sw.actual();
            EXPECT_TRUE(want == got) << c.name << " opacity " << o << ": "
                                     << firstDifference(want, got, sw.dst.getPitch());
        }
    }
}

// One source pixel onto one target pixel; returns the target as 0xAARRGGBB.
uint32_t onePixel(std::function<void(ISurface&, ISurface&, const SBlitRegion&)> blit, uint32_t s, uint32_t d)
{
    // Both surfaces have an alpha byte even for routines with a target without alpha, so the
    // caller can also check that this byte is left alone.
    CSurface src, dst;
    src.create(1, 1, ISurface::FORMAT_ARGB32, 0);
    dst.create(1, 1, ISurface::FORMAT_ARGB32, 0);
    src.fill(s);
    dst.fill(d);
    blit(dst, src, SBlitRegion { 0, 0, 0, 0, 1, 1, true });
    return dst.getPixel(TPoint<int>(0, 0));
}

TEST(Blit, WorkedExamples)
{
    using namespace std::placeholders;
    // Binds the opacity as the fourth argument, so that routines with and without opacity fit the
    // same table.
    auto opacity = [](WithOpacity f, int o) { return std::bind(f, _1, _2, _3, o); };
    struct Example {
        std::function<void(ISurface&, ISurface&, const SBlitRegion&)> blit;
        uint32_t src, dst, want;
        const char* why;
    };
    // Targets for the routines without target alpha start with alpha 0 and are expected to keep
    // it, hence the leading 00 even after an opaque source.
    const Example examples[] = {
        { blitNormalArgbToRgb, 0xFF0000FF, 0x00000000, 0x000000FF, "white over black at full alpha stays white" },
        { blitNormalArgbToRgb, 0xFF203040, 0x00000000, 0x00203040, "an opaque colour is its colour" },
        { blitNormalArgbToRgb, 0xFF000000, 0x000000FF, 0x00000000, "black over white gives 0" },
        { blitNormalArgbToRgb, 0x800000C8, 0x00000064, 0x00000096, "200 over 100 at alpha 128 gives 150" },
        { blitNormalArgbToRgbScalar, 0x800000C8, 0x00000064, 0x00000096, "the scalar path agrees" },
        { opacity(blitNormalRgbToArgbOpacity, 128), 0x000000C8, 0xFF000064, 0xFE000095,
            "s 200 onto d 100 at opacity 128: 149 and alpha 254" },
        { opacity(blitNormalRgbToArgbOpacity, 128), 0x000000C8, 0x00000064, 0x800000C7,
            "onto a transparent target: 199 and alpha 128" },
        { blitNormalArgbToArgb, 0xFF123456, 0x80ABCDEF, 0xFF123456, "opaque source replaces" },
        { blitNormalArgbToArgb, 0x00123456, 0xFFABCDEF, 0xFFABCDEF, "transparent source onto opaque leaves it" },
        { blitNormalArgbToArgb, 0x00123456, 0x00ABCDEF, 0x00ABCDEF, "both transparent: skipped" },
        { blitScreenArgbToRgb, 0xFF000080, 0x00000080, 0x000000C0, "128 screen 128 gives 192" },
        { blitScreenArgbToRgb, 0xFF0000FF, 0x000000FF, 0x000000FF, "255 screen 255 stays 255" },
        { opacity(blitMultiplyArgbToRgbOpacity, 255), 0xFFFFFFFF, 0x00C8C8C8, 0x00C7C7C7, "white multiply: 199" },
        { opacity(blitMultiplyArgbToRgbOpacity, 255), 0xFF000000, 0x00C8C8C8, 0x00000000,
            "opaque black multiply: 0, as black without alpha" },
        { opacity(blitScreenRgbToArgbOpacity, 128), 0x000000C8, 0x80000064, 0xBF0000AD,
            "screen with opacity onto half alpha: the pinned reading gives 173" },
    };
    for (const Example& e : examples)
        EXPECT_EQ(onePixel(e.blit, e.src, e.dst), e.want) << e.why;
}

TEST(Blit, TileRepeatsFromTheTopLeft)
{
    CSurface src, dst;
    src.create(3, 2, ISurface::FORMAT_ARGB32, 0);
    dst.create(7, 5, ISurface::FORMAT_ARGB32, 0);
    // Each source pixel gets its own value, row * 16 + column, so a wrong pixel reveals which one
    // was taken.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint32_t*>(src.getRow(y))[x] = uint32_t(y * 16 + x);
    blitTile(dst, src);
    // Source column expected at each target column: 7 columns hold two full tiles of 3 and one
    // column of a third. The rows likewise end in a cut tile.
    const int cols[] = { 0, 1, 2, 0, 1, 2, 0 };
    const int rows[] = { 0, 1, 0, 1, 0 };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(dst.getPixel(TPoint<int>(x, y)), uint32_t(rows[y] * 16 + cols[x])) << x << "," << y;

    // The width is 0 while the height is not, and the target must keep its fill of 7.
    CSurface empty;
    empty.create(0, 2, ISurface::FORMAT_ARGB32, 0);
    dst.fill(7);
    blitTile(dst, empty); // an empty source must not spin or divide by zero
    EXPECT_EQ(dst.getPixel(TPoint<int>(6, 4)), 7u);
}

// The sizes the halving chain goes through, seen from the outside: a surface that records every
// bilinear step's target size.
TEST(Blit, ScaleHalvesBeforeTheBilinearStep)
{
    // Notes its width whenever it is opened for CPU access. Intermediate surfaces made while
    // scaling are not of this type and leave no entry.
    struct Recording : CSurface {
        std::vector<int>* widths;
        void beginCpuAccess() override { widths->push_back(getWidth()); }
    };
    std::vector<int> targets;
    Recording src;
    // The pointer has no initial value, so it must be set before anything can open the surface.
    src.widths = &targets;
    // A true result from create means failure, hence ASSERT_FALSE.
    ASSERT_FALSE(src.create(1000, 1000, ISurface::FORMAT_RGB32, 0));
    src.fill(0x00808080);
    CSurface dst;
    ASSERT_FALSE(dst.create(100, 100, ISurface::FORMAT_RGB32, 0));
    // Source x, y, width and height come first, then the same for the target. A shrink from 1000
    // to 100 is well beyond a half, so it goes through intermediate sizes.
    blitScaleBilinear(0, 0, 1000, 1000, 0, 0, 100, 100, src, dst);
    // The recording source is read once, by the step into the first 500-wide half.
    EXPECT_EQ(targets, std::vector<int>({ 1000 }));
    // A single grey must come through the averaging steps unchanged, down to the last pixel.
    EXPECT_EQ(dst.getPixel(TPoint<int>(99, 99)), 0x00808080u);

    // Drops the 1000 noted above, so the next comparison sees the second source's entries alone.
    targets.clear();
    Recording small;
    small.widths = &targets;
    ASSERT_FALSE(small.create(100, 100, ISurface::FORMAT_RGB32, 0));
    small.fill(0x00404040);
    ASSERT_FALSE(dst.create(60, 60, ISurface::FORMAT_RGB32, 0));
    blitScaleBilinear(0, 0, 100, 100, 0, 0, 60, 60, small, dst);
    EXPECT_EQ(targets, std::vector<int>({ 100 })) << "100 to 60 samples directly";
    EXPECT_EQ(dst.getPixel(TPoint<int>(59, 59)), 0x00404040u);
}

TEST(Blit, ScaleSamplesIn16Dot16)
{
    // A horizontal ramp 0, 100, 200 scaled from 3 to 5 pixels: step trunc(3 * 65535 / 5) = 39321.
    CSurface src, dst;
    // Multiplying by 0x01010101 puts the value in all four bytes; 200 is the largest, so nothing
    // carries over. The four channels must then scale alike.
    src.create(3, 1, ISurface::FORMAT_ARGB32, 0);
    for (int x = 0; x < 3; ++x)
        reinterpret_cast<uint32_t*>(src.getRow(0))[x] = uint32_t(x * 100) * 0x01010101u;
    // The target rectangle starts at (1, 1), leaving column 0 and row 0 to show writes outside it.
    dst.create(6, 2, ISurface::FORMAT_ARGB32, 0);
    dst.fill(0xDEADBEEF);
    blitScaleBilinear(0, 0, 3, 1, 1, 1, 5, 1, src, dst);
    // x = 0, 39321, 78642, 117963, 157284: (sx, fx) = (0,0) (0,153) (1,51) (1,204) (2,102);
    // the last column's neighbour is clamped to itself.
    const int want[] = { 0, 59, 119, 179, 200 };
    // The fraction is the top 8 of the 16 lower bits: 39321 >> 8 = 153, and 100 * 153 >> 8 = 59.
    // At 78642 the source column is 1 with fraction 51, so the value is 100 + 19 = 119.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dst.getPixel(TPoint<int>(1 + i, 1)), uint32_t(want[i]) * 0x01010101u) << i;
    EXPECT_EQ(dst.getPixel(TPoint<int>(0, 1)), 0xDEADBEEFu) << "left of the target rectangle";
    EXPECT_EQ(dst.getPixel(TPoint<int>(3, 0)), 0xDEADBEEFu) << "above it";

    // Rectangles that leave a surface draw nothing instead of writing past it.
    dst.fill(0x11111111);
    // In turn: the target would end at column 9 of 6, the source is asked for 4 columns of 3, and
    // the target starts at -1. A partly fitting rectangle is dropped whole, not clipped.
    blitScaleBilinear(0, 0, 3, 1, 4, 0, 5, 1, src, dst);
    blitScaleBilinear(0, 0, 4, 1, 0, 0, 5, 1, src, dst);
    blitScaleBilinear(0, 0, 3, 1, -1, 0, 5, 1, src, dst);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(dst.getPixel(TPoint<int>(x, 0)), 0x11111111u) << x;
}

TEST(Blit, ScaleReachesPastColumn32768)
{
    // One row 40000 wide in bands of 1000 columns, alternating black and white, with the last band
    // red. A 16.16 position held in 32 bits wraps beyond column 32767.
    constexpr int WIDTH = 40000;
    // The colours are opaque and far apart, so a sample taken from the wrong band cannot pass for
    // the right one.
    constexpr uint32_t BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu, RED = 0xFFFF0000u;
    CSurface src;
    ASSERT_FALSE(src.create(WIDTH, 1, ISurface::FORMAT_ARGB32, 0));
    auto* row = reinterpret_cast<uint32_t*>(src.getRow(0));
    // Band 32 is even and black, band 33 odd and white. The limit of 32768 lies inside band 32, so
    // columns are tested on both sides of it.
    for (int x = 0; x < WIDTH; ++x)
        row[x] = x >= 39000 ? RED : (x / 1000) % 2 ? WHITE : BLACK;
    // For 30000 columns the step is 40000 * 65535 / 30000 = 87380. Column 24800 is then at
    // 2167024000, above the signed 32-bit limit of 2147483647, and 2167024000 / 65536 lies in
    // source column 33066, in white band 33.
    struct Case {
        int dstW;
        int column;
        uint32_t want;
        const char* why;
    } cases[] = {
        { WIDTH, 500, BLACK, "the first band, as at any size" },
        { WIDTH, 32500, BLACK, "band 32: the last that a 32-bit position reaches" },
        { WIDTH, 33500, WHITE, "band 33" },
        { WIDTH, 39999, RED, "the last column" },
        { 30000, 29700, RED, "29700 x 87380 lies in column 39599" },
        { 30000, 24800, WHITE, "column 33066" },
    };
    for (const Case& c : cases) {
        CSurface dst;
        ASSERT_FALSE(dst.create(c.dstW, 1, ISurface::FORMAT_ARGB32, 0));
        // The fill is none of the three band colours, so a pixel that was not drawn fails too.
        dst.fill(0x12345678);
        // At equal widths the step is 65535, not 65536, so positions lag by up to one column:
        // 39999 samples column 39998. The wide bands keep this from changing the expected colours.
        blitScaleBilinear(0, 0, float(WIDTH), 1, 0, 0, c.dstW, 1, src, dst);
        EXPECT_EQ(dst.getPixel(TPoint<int>(c.column, 0)), c.want) << c.why;
    }
}

} // namespace
} // namespace quorvel

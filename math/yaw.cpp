#include "math/yaw.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "math/math.h"

namespace brov::math {
namespace {

// atan(i/64) for i = 0 to 64, each correctly rounded to double (the values
// `math::atan(i / 64.0)` gives).
// clang-format off
constexpr std::array<double, 65> ATAN_STEPS = {
    0x0p+0, 0x1.fff555bbb729bp-7, 0x1.ffd55bba97625p-6, 0x1.7fb818430da2ap-5,
    0x1.ff55bb72cfdeap-5, 0x1.3f59f0e7c559dp-4, 0x1.7ee182602f10fp-4, 0x1.be39ebe6f07c3p-4,
    0x1.fd5ba9aac2f6ep-4, 0x1.1e1fafb043727p-3, 0x1.3d6eee8c6626cp-3, 0x1.5c9811e3ec26ap-3,
    0x1.7b97b4bce5b02p-3, 0x1.9a6a8e96c8626p-3, 0x1.b90d7529260a2p-3, 0x1.d77d5df205736p-3,
    0x1.f5b75f92c80ddp-3, 0x1.09dc597d86362p-2, 0x1.18bf5a30bf178p-2, 0x1.278372057ef46p-2,
    0x1.362773707ebccp-2, 0x1.44aa436c2af0ap-2, 0x1.530ad9951cd4ap-2, 0x1.614840309cfe2p-2,
    0x1.6f61941e4def1p-2, 0x1.7d5604b63b3f7p-2, 0x1.8b24d394a1b25p-2, 0x1.98cd5454d6b18p-2,
    0x1.a64eec3cc23fdp-2, 0x1.b3a911da65c6cp-2, 0x1.c0db4c94ec9fp-2, 0x1.cde53432c1351p-2,
    0x1.dac670561bb4fp-2, 0x1.e77eb7f175a34p-2, 0x1.f40dd0b541418p-2, 0x1.0039c73c1a40cp-1,
    0x1.0657e94db30dp-1, 0x1.0c6145b5b43dap-1, 0x1.1255d9bfbd2a9p-1, 0x1.1835a88be7c13p-1,
    0x1.1e00babdefeb4p-1, 0x1.23b71e2cc9e6ap-1, 0x1.2958e59308e31p-1, 0x1.2ee628406cbcap-1,
    0x1.345f01cce37bbp-1, 0x1.39c391cd4171ap-1, 0x1.3f13fb89e96f4p-1, 0x1.445065b795b56p-1,
    0x1.4978fa3269ee1p-1, 0x1.4e8de5bb6ec04p-1, 0x1.538f57b89061fp-1, 0x1.587d81f732fbbp-1,
    0x1.5d58987169b18p-1, 0x1.6220d115d7b8ep-1, 0x1.66d663923e087p-1, 0x1.6b798920b3d99p-1,
    0x1.700a7c5784634p-1, 0x1.748978fba8e0fp-1, 0x1.78f6bbd5d315ep-1, 0x1.7d528289fa093p-1,
    0x1.819d0b7158a4dp-1, 0x1.85d69576cc2c5p-1, 0x1.89ff5ff57f1f8p-1, 0x1.8e17aa99cc05ep-1,
    0x1.921fb54442d18p-1};
// clang-format on

constexpr double PIO2 = 0x1.921fb54442d18p+0;
constexpr double PI = 0x1.921fb54442d18p+1;

// The short evaluation stays within 2^-49 of the angle, relative (see
// `yaw_angle_bracket`); the bracket is thirty-two times as wide.
constexpr double BRACKET_REL = 0x1p-44;

// Radians to degrees, rounded as the games' movement rounds them.
float degrees_single(double radians) { return static_cast<float>(radians * 180.0 / 3.141592653589793); }

// The signed yaw in degrees of a non-zero (x, y). Every step from the
// double angle to the single result rounds monotonically, so when both
// ends of the bracket give the same single, so does the correctly rounded
// angle between them; only a result within the bracket of a rounding
// boundary of the single goes the long way.
float yaw_degrees(float x, float y) {
    if (const std::optional<detail::AngleBracket> b = detail::yaw_angle_bracket(x, y)) {
        const float lo = degrees_single(b->lo);
        const float hi = degrees_single(b->hi);
        if (std::bit_cast<std::uint32_t>(lo) == std::bit_cast<std::uint32_t>(hi)) return lo;
    }
    return detail::yaw_degrees_plain(x, y);
}

}  // namespace

namespace detail {

float yaw_degrees_plain(float x, float y) {
    return degrees_single(math::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// With u = 2^-53, for t = num/den in (0, 1] rounded once (relative error u):
// - i = round(64 t) and c = i/64 are exact, |t - c| <= 2^-7 (a hair more
//   where 64 t + 0.5 rounds up), and t - c is exact: both are multiples of
//   the unit of t, and the difference is under 2^52 of them.
// - v = (t - c)/(1 + t c) takes three roundings, so it is within 2.5 u
//   (plus u^2 terms) of the exact quotient of the rounded t; |v| <= 2^-7.
// - atan v = v - v^3/3 + v^5/5 - v^7/7 leaves |v|^9/9 < 2^-59 |v| out; the
//   terms after v stay below 2^-15 |v|, so their own roundings are lost
//   below 2^-12 u |v|, and the sum with v rounds once more (u).
// - atan c is the correctly rounded table entry (u of it). For c > 0,
//   |atan v| <= 2^-7 while atan c > 0.0156, so atan t is at least 0.499
//   atan c and the sum, rounded once (u), does not cancel. The error in t
//   moves the angle by at most u t, under 1.3 u of atan t. In all, atan t
//   is within 8 u relative.
// - pi/2 - a for a <= pi/4 and pi - a for a <= pi/2 leave a result at least
//   as large as a and at least half the constant, each adding 2 u for its
//   constant and u for its rounding: 14 u, below 2^-49, at the end; the
//   sign is exact.
// The ends of the bracket round by a further u of the angle at most, far
// inside its width of 2^-44.
std::optional<AngleBracket> yaw_angle_bracket(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y) || x == 0.0f || y == 0.0f) return std::nullopt;
    const double ax = std::fabs(static_cast<double>(x));
    const double ay = std::fabs(static_cast<double>(y));
    const bool steep = ay > ax;
    // The quotient of two singles lies in [2^-277, 1]: normal in double.
    const double t = steep ? ax / ay : ay / ax;
    const auto i = static_cast<std::size_t>(t * 64.0 + 0.5);
    const double c = static_cast<double>(i) * 0x1p-6;
    const double v = (t - c) / (1.0 + t * c);
    const double z = v * v;
    const double tail = -1.0 / 3.0 + z * (1.0 / 5.0 - z * (1.0 / 7.0));
    double a = ATAN_STEPS[i] + (v + v * (z * tail));
    if (steep) a = PIO2 - a;
    if (std::signbit(x)) a = PI - a;
    if (std::signbit(y)) a = -a;
    const double e = std::fabs(a) * BRACKET_REL;
    return AngleBracket{a, a - e, a + e};
}

}  // namespace detail

float vector_to_yaw_cod2(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float a = yaw_degrees(x, y);
    return a < 0.0f ? a + 360.0f : a;
}

float vector_to_yaw_cod4(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float a = yaw_degrees(x, y);
    return a < 0.0f ? a + 360.0f : 0.0f + a;
}

}  // namespace brov::math

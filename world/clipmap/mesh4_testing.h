#pragma once
// Test support: the hardware x87 as an oracle for the exact number policy.
// `long double` is the x87 extended format on x86-64 (64-bit mantissa,
// rounded to nearest even), and a store through a volatile float rounds to
// single where the code says, so the kernels instantiated with this policy
// compute what the retail code computes, independently of the software
// extended float. Never used by the product.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "math/vec3.h"
#include "world/clipmap/mesh4.h"

#if defined(__x86_64__)
#define BROV_HAVE_X87_ORACLE 1
#else
#define BROV_HAVE_X87_ORACLE 0
#endif

namespace brov::world {

#if BROV_HAVE_X87_ORACLE
struct Mesh4Oracle {
    using N = long double;
    bool gave_up = false;

    static N from_f32(float x) { return x; }
    static N constant(double c) { return c; }
    static N add(N a, N b) { return a + b; }
    static N sub(N a, N b) { return a - b; }
    static N neg(N a) { return -a; }
    static N mul(N a, N b) { return a * b; }
    static N square(N a) { return a * a; }
    static N div_exact(N a, N d) { return a / d; }
    static N div(N a, N d) { return a / d; }
    static N recip(N a) { return 1.0L / a; }
    static N sqrt(N a) { return sqrtl(a); }
    static N dot3(const std::array<N, 3>& a, const std::array<N, 3>& b) {
        const N x = a[0] * b[0];
        const N y = a[1] * b[1];
        const N z = a[2] * b[2];
        return (x + y) + z;
    }
    static int sign(N a) { return a > 0 ? 1 : (a < 0 ? -1 : 0); }
    static int compare(N a, N b) { return a > b ? 1 : (a < b ? -1 : 0); }
    static float round(N a) {
        volatile float f = static_cast<float>(a);
        return f;
    }
    static float round_short(N a, std::uint32_t) { return round(a); }
};
#endif

namespace mesh4_testing {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Bit-identical results; only the fields an answer carries are compared.
inline bool same(const math::Vec3& a, const math::Vec3& b) {
    return bits(a[0]) == bits(b[0]) && bits(a[1]) == bits(b[1]) && bits(a[2]) == bits(b[2]);
}

inline bool same(const SegmentSweepResult& a, const SegmentSweepResult& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == SegmentSweepKind::BeyondEnd) return a.end == b.end;
    if (a.kind != SegmentSweepKind::Touch) return true;
    return bits(a.fraction) == bits(b.fraction) && same(a.normal, b.normal) && a.start_solid == b.start_solid;
}

inline bool same(const VertexSweepResult& a, const VertexSweepResult& b) {
    if (a.touch != b.touch) return false;
    if (!a.touch) return true;
    return bits(a.fraction) == bits(b.fraction) && same(a.normal, b.normal) && a.start_solid == b.start_solid;
}

inline bool same(const BorderSegment& a, const BorderSegment& b) {
    return same(a.a, b.a) && same(a.b, b.b) && same(a.e, b.e) && bits(a.centre_z) == bits(b.centre_z);
}

}  // namespace mesh4_testing

// Seeded inputs for the property tests: ordinary values, small integers and
// halves (which make exact chains and ties), and values a few units from a
// neighbour (which put roundings and comparisons near their decision).
class Mesh4Inputs {
public:
    explicit Mesh4Inputs(std::uint32_t seed) : rng_(seed) {}

    float any() {
        switch (pick(4)) {
        case 0: return std::uniform_real_distribution<float>(-64.0f, 64.0f)(rng_);
        case 1: return static_cast<float>(static_cast<int>(pick(33)) - 16) * 0.5f;
        case 2: return near(std::uniform_real_distribution<float>(-8.0f, 8.0f)(rng_));
        default: return static_cast<float>(static_cast<int>(pick(9)) - 4) * 0.125f;
        }
    }
    // x moved by a few units in the last place.
    float near(float x) {
        int steps = static_cast<int>(pick(7)) - 3;
        while (steps > 0) {
            x = std::nextafter(x, INFINITY);
            --steps;
        }
        while (steps < 0) {
            x = std::nextafter(x, -INFINITY);
            ++steps;
        }
        return x;
    }
    math::Vec3 vec() { return {any(), any(), any()}; }
    float fraction() { return pick(4) == 0 ? 1.0f : std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_); }
    float radius() { return static_cast<float>(pick(33)) * 0.25f; }
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
};

}  // namespace brov::world

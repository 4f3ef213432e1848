// The software extended float and the exact conversions built on it: ns/op
// of the core operations and the hit rates of the fast paths.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/math.h"
#include "math/x87.h"

namespace {

// The seed is fixed, so each operation and each run gets the same operands. They are spread evenly
// over both signs.
std::vector<brov::math::Ext80> operands(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    std::vector<brov::math::Ext80> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(brov::math::x87_from_f64(u(rng)));
    return v;
}

template <typename Op>
void binary(benchmark::State& state, Op op) {
    auto v = operands(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask works because 1024 is a power of two. Operands pair up with their neighbour and
        // wrap at the end: i = 1023 takes v[1023] and v[0].
        benchmark::DoNotOptimize(op(v[i & 1023], v[(i + 1) & 1023]));
        ++i;
    }
}

void BM_x87_add(benchmark::State& s) { binary(s, brov::math::x87_add); }
void BM_x87_mul(benchmark::State& s) { binary(s, brov::math::x87_mul); }
void BM_x87_div(benchmark::State& s) { binary(s, brov::math::x87_div); }
void BM_x87_sqrt(benchmark::State& s) {
    // The second operand is ignored so that a unary operation fits binary. About half of the
    // operands are negative, so the time mixes real roots with negative input.
    binary(s, [](const brov::math::Ext80& a, const brov::math::Ext80&) { return brov::math::x87_sqrt(a); });
}
BENCHMARK(BM_x87_add);
BENCHMARK(BM_x87_mul);
BENCHMARK(BM_x87_div);
BENCHMARK(BM_x87_sqrt);

std::vector<float> angles(std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-360.0f, 360.0f);
    std::vector<float> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(u(rng));
    return v;
}

void BM_deg_to_rad_x87(benchmark::State& state) {
    auto v = angles(4096);
    std::size_t i = 0;
    long hits = 0;
    long calls = 0;
    for (auto _ : state) {
        float x = v[i++ & 4095];
        benchmark::DoNotOptimize(brov::math::deg_to_rad_x87(x));
    }
    // Counted after the timed loop, once over each of the 4096 angles, so the counting adds
    // nothing to the time and the rate doesn't depend on the iteration count.
    for (float x : v) {
        ++calls;
        if (brov::math::deg_to_rad_x87_fast(x)) ++hits;
    }
    state.counters["fast_hit_rate"] = static_cast<double>(hits) / static_cast<double>(calls);
}
BENCHMARK(BM_deg_to_rad_x87);

void BM_angles_to_axis(benchmark::State& state) {
    auto v = angles(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(brov::math::angles_to_axis(v[i & 4095], v[(i + 1) & 4095], v[(i + 2) & 4095]));
        // Steps by whole triples. 4096 is not a multiple of three, so one triple straddles the
        // end: i = 4095 takes v[4095], v[0] and v[1].
        i += 3;
    }
    // The hit rate of the rounding test on the four cross terms of the axis,
    // with the operands radians_to_axis passes.
    long hits = 0;
    long calls = 0;
    // Stops at k = 4092, which makes 1365 triples and leaves v[4095] out. With two tests each that
    // is 2730 calls.
    for (std::size_t k = 0; k + 2 < v.size(); k += 3) {
        float fs[3], fc[3];
        for (int j = 0; j < 3; ++j) {
            double r = brov::math::deg_to_rad_x87(v[k + j]);
            fs[j] = static_cast<float>(brov::math::sin(r));
            fc[j] = static_cast<float>(brov::math::cos(r));
        }
        double t1 = static_cast<double>(fs[0]) * -static_cast<double>(fs[2]);
        double cy = fc[1], sy = fs[1], cr = fc[2];
        double u = t1 * cy;
        double a = sy * cr + u;
        ++calls;
        // The second argument grows with the terms and not just with their sum. When sy * cr and u
        // nearly cancel, a is tiny but still carries rounding error of the size of u; with u near
        // -0.5 the bound stays near 0.5 however small a gets.
        if (brov::math::round_f32_fast(a, std::fabs(a) + std::fabs(u))) ++hits;
        u = t1 * sy;
        a = u - cy * cr;
        ++calls;
        if (brov::math::round_f32_fast(a, std::fabs(a) + std::fabs(u))) ++hits;
    }
    state.counters["round_f32_fast_hit_rate"] = static_cast<double>(hits) / static_cast<double>(calls);
}
BENCHMARK(BM_angles_to_axis);

}  // namespace

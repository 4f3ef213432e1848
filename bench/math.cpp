// The project's sine, cosine, tangent, arc tangent and arc cosine next to the C
// library's, in the same run, and the share of arguments the fast rounding
// test decides.
#include "math/math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/yaw.h"

namespace {

// Feeds the same table of 4096 pseudo-random arguments to the project's functions and to the C
// library's, so that each pair of timings differs in the function called. The table is filled
// before the timed loop, and the one- and two-argument runners walk round it with an index mask.
// Two further benchmarks sweep the whole table and report a hit share in place of a speed
// comparison.
template <typename T>
std::vector<T> inputs(T lo, T hi) {
    // The fixed seed makes the table the same on each call with the same type and range, which the
    // side-by-side timings depend on.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<T> u(lo, hi);
    std::vector<T> v;
    // The size is a power of two because the callers wrap their index with `& 4095`; a shorter
    // table would be read past its end.
    for (int i = 0; i < 4096; ++i) v.push_back(u(rng));
    return v;
}

template <typename T, typename F>
void run(benchmark::State& state, F f) {
    auto v = inputs<T>(T(-10), T(10));
    std::size_t i = 0;
    // After entry 4095 the index 4096 masks to 0 and the walk starts again. The table read is
    // timed too, equally for both sides of a pair.
    for (auto _ : state) benchmark::DoNotOptimize(f(v[i++ & 4095]));
}

void BM_brov_sin(benchmark::State& s) { run<double>(s, [](double x) { return brov::math::sin(x); }); }
void BM_brov_cos(benchmark::State& s) { run<double>(s, [](double x) { return brov::math::cos(x); }); }
// The lambda picks the double version: `std::sin` is a set of overloads and can't be passed by
// name alone.
void BM_glibc_sin(benchmark::State& s) { run<double>(s, [](double x) { return std::sin(x); }); }
void BM_glibc_cos(benchmark::State& s) { run<double>(s, [](double x) { return std::cos(x); }); }
void BM_brov_sinf(benchmark::State& s) { run<float>(s, [](float x) { return brov::math::sinf(x); }); }
void BM_brov_cosf(benchmark::State& s) { run<float>(s, [](float x) { return brov::math::cosf(x); }); }
void BM_glibc_sinf(benchmark::State& s) { run<float>(s, [](float x) { return ::sinf(x); }); }
void BM_glibc_cosf(benchmark::State& s) { run<float>(s, [](float x) { return ::cosf(x); }); }
BENCHMARK(BM_brov_sin);
BENCHMARK(BM_glibc_sin);
BENCHMARK(BM_brov_cos);
BENCHMARK(BM_glibc_cos);
BENCHMARK(BM_brov_sinf);
BENCHMARK(BM_glibc_sinf);
BENCHMARK(BM_brov_cosf);
BENCHMARK(BM_glibc_cosf);

void BM_brov_tan(benchmark::State& s) { run<double>(s, [](double x) { return brov::math::tan(x); }); }
void BM_glibc_tan(benchmark::State& s) { run<double>(s, [](double x) { return std::tan(x); }); }
BENCHMARK(BM_brov_tan);
BENCHMARK(BM_glibc_tan);

// Angles of (x, y) pairs drawn from the same inputs in [lo, hi].
template <typename T, typename F>
void run2(benchmark::State& state, T lo, T hi, F f) {
    auto v = inputs<T>(lo, hi);
    std::size_t i = 0;
    for (auto _ : state) {
        // Neighbouring entries form a pair, so each value serves once as the first argument and
        // once as the second; entry 4095 pairs with entry 0.
        benchmark::DoNotOptimize(f(v[i & 4095], v[(i + 1) & 4095]));
        ++i;
    }
}
void BM_brov_atan2(benchmark::State& s) {
    run2(s, -10.0, 10.0, [](double y, double x) { return brov::math::atan2(y, x); });
}
void BM_glibc_atan2(benchmark::State& s) {
    run2(s, -10.0, 10.0, [](double y, double x) { return std::atan2(y, x); });
}
BENCHMARK(BM_brov_atan2);
BENCHMARK(BM_glibc_atan2);

// The movement's yaw of single (x, y) pairs: the bracketed short path
// against the plain one through the correctly rounded double angle, and the
// share of pairs the bracket decides.
void BM_brov_vector_to_yaw_cod2(benchmark::State& s) {
    // The float bounds make the table one of floats. Both yaw functions are passed directly, so
    // the call overhead is alike on the two sides.
    run2(s, -100.0f, 100.0f, brov::math::vector_to_yaw_cod2);
}
void BM_brov_yaw_degrees_plain(benchmark::State& s) {
    run2(s, -100.0f, 100.0f, brov::math::detail::yaw_degrees_plain);
}
BENCHMARK(BM_brov_vector_to_yaw_cod2);
BENCHMARK(BM_brov_yaw_degrees_plain);

void BM_yaw_bracket_hit_rate(benchmark::State& state) {
    auto v = inputs<float>(-100.0f, 100.0f);
    long hits = 0;
    long calls = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto b = brov::math::detail::yaw_angle_bracket(v[i], v[(i + 1) & 4095]);
            ++calls;
            // The bracket decides when both ends, turned into degrees, round to the same float, as
            // any angle between them then does too. Ends of 45.0000001 and 45.0000002 degrees both
            // give 45.0f and count as a hit; a missing bracket counts as a call without a hit.
            if (b && static_cast<float>(b->lo * 180.0 / 3.141592653589793) ==
                         static_cast<float>(b->hi * 180.0 / 3.141592653589793))
                ++hits;
        }
    }
    state.counters["bracket_hit_rate"] = static_cast<double>(hits) / static_cast<double>(calls);
}
BENCHMARK(BM_yaw_bracket_hit_rate);

// Arguments in [-1, 1].
void BM_brov_acos(benchmark::State& s) { run<double>(s, [](double x) { return brov::math::acos(x * 0.1); }); }
// The factor 0.1 brings the table's [-10, 10] into the domain of the arc cosine, outside which the
// result is NaN. Both sides pay for the multiplication.
void BM_glibc_acos(benchmark::State& s) { run<double>(s, [](double x) { return std::acos(x * 0.1); }); }
BENCHMARK(BM_brov_acos);
BENCHMARK(BM_glibc_acos);

// The MPFR fallback alone, for scale.
void BM_brov_sin_exact(benchmark::State& s) { run<double>(s, [](double x) { return brov::math::detail::sin_exact(x); }); }
BENCHMARK(BM_brov_sin_exact);

void BM_rounding_test_hit_rate(benchmark::State& state) {
    // Wider than the timed range of -10 to 10, so the share also covers arguments more than a
    // hundred periods from zero.
    auto v = inputs<double>(-1000.0, 1000.0);
    long hits = 0;
    long calls = 0;
    for (auto _ : state) {
        for (double x : v) {
            calls += 2;
            if (brov::math::detail::sin_fast(x)) ++hits;
            if (brov::math::detail::cos_fast(x)) ++hits;
        }
    }
    // One share for sine and cosine together: if all 4096 sines and 2048 of the cosines are
    // decided, it is 6144 / 8192 = 0.75. Each sweep adds the same counts, so the iteration count
    // doesn't change it.
    state.counters["fast_hit_rate"] = static_cast<double>(hits) / static_cast<double>(calls);
}
BENCHMARK(BM_rounding_test_hit_rate);

}  // namespace

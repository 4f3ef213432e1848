// Runs the degrees-to-radians conversion over every single-precision bit
// pattern and checks that its fast path, wherever it answers, agrees with the
// extended path. Reports the mismatches and the share the fast path declines.
// Exits 1 when any mismatch is found. On demand only: the test suite runs a
// seeded sample.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "math/x87.h"

int main() {
    std::uint64_t finite = 0;
    std::uint64_t declined = 0;
    std::uint64_t mismatches = 0;
    for (std::uint64_t i = 0; i <= 0xFFFFFFFFULL; ++i) {
        auto bits = static_cast<std::uint32_t>(i);
        float x = std::bit_cast<float>(bits);
        if (!std::isfinite(x)) continue;
        ++finite;
        auto fast = brov::math::deg_to_rad_x87_fast(x);
        if (!fast) {
            ++declined;
            continue;
        }
        float exact = brov::math::deg_to_rad_x87_exact(x);
        if (std::bit_cast<std::uint32_t>(*fast) != std::bit_cast<std::uint32_t>(exact)) {
            if (mismatches < 20) {
                std::printf("mismatch at 0x%08x: fast 0x%08x, exact 0x%08x\n", bits,
                            std::bit_cast<std::uint32_t>(*fast), std::bit_cast<std::uint32_t>(exact));
            }
            ++mismatches;
        }
    }
    std::printf("%llu finite singles, %llu mismatches, fast path declined %llu (%.3f%%)\n",
                static_cast<unsigned long long>(finite), static_cast<unsigned long long>(mismatches),
                static_cast<unsigned long long>(declined),
                100.0 * static_cast<double>(declined) / static_cast<double>(finite));
    return mismatches == 0 ? 0 : 1;
}

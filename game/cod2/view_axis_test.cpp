#include "game/cod2/view_axis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "math/math.h"

namespace brov::game::cod2 {
namespace {

using Angles = std::array<float, 3>;

void expect_plain_axis(const Angles& a) {
    const math::Axis kept = view_axis_cod2(a[0], a[1], a[2]);
    const math::Axis plain = math::angles_to_axis(a[0], a[1], a[2]);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(kept[r][c]), std::bit_cast<std::uint32_t>(plain[r][c]))
                << "row " << r << " column " << c;
}

void expect_plain_sines(float degrees) {
    const double x87_radians = math::deg_to_rad_x87(degrees);
    const float plain_sin = static_cast<float>(math::sin(x87_radians));
    const float plain_cos = static_cast<float>(math::cos(x87_radians));
    const double radians = static_cast<double>(degrees) * 0.017453292519943295;
    const double plain_sin_d = math::sin(radians);
    const double plain_cos_d = math::cos(radians);
    // The first ask may fill an entry, the second reads it.
    for (int ask = 0; ask < 2; ++ask) {
        const ViewSinesX87 s = view_sines_x87(degrees);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(s.sin), std::bit_cast<std::uint32_t>(plain_sin)) << degrees;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(s.cos), std::bit_cast<std::uint32_t>(plain_cos)) << degrees;
        const ViewSinesDouble d = view_sines_double(degrees);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(d.sin), std::bit_cast<std::uint64_t>(plain_sin_d)) << degrees;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(d.cos), std::bit_cast<std::uint64_t>(plain_cos_d)) << degrees;
    }
}

// Every angle a command's 16-bit units give, and the singles either side of
// each of a spread of them (which are no unit angles and must not be taken
// for one): each sine and cosine is the one worked out afresh.
TEST(Cod2ViewAxis, KeptSinesOfEveryUnitAngleAreTheSinesWorkedOutAfresh) {
    for (std::int32_t n = -32768; n <= 32767; ++n) {
        const float degrees = static_cast<float>(n) * 0.0054931640625f;
        expect_plain_sines(degrees);
        if (n % 61 == 0) {
            expect_plain_sines(std::nextafter(degrees, 1000.0f));
            expect_plain_sines(std::nextafter(degrees, -1000.0f));
        }
    }
    // The unsigned units beyond 180 degrees, and angles that are 0 or 180
    // in other forms.
    for (std::int32_t n = 32768; n <= 65535; n += 97)
        expect_plain_sines(static_cast<float>(n) * 0.0054931640625f);
    for (const float odd :
         {-0.0f, 180.0f, -180.0f, std::nextafter(-180.0f, -1000.0f), 360.0f, -360.0f,
          std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
          std::numeric_limits<float>::min(), 1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
          std::bit_cast<float>(0x7F812345u), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        expect_plain_sines(odd);
    }
}

// Views made of unit angles, as moves give them, turning by units from frame
// to frame: the axis of kept sines is the axis worked out afresh.
TEST(Cod2ViewAxis, AxesOfUnitAnglesAreTheAxesWorkedOutAfresh) {
    std::uint64_t seed = 0x5EED0A71u;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(seed >> 33);
    };
    const auto unit_angle = [](std::int32_t n) {
        return static_cast<float>(((n + 32768) & 0xFFFF) - 32768) * 0.0054931640625f;
    };
    std::vector<std::array<std::int32_t, 3>> views(64);
    for (auto& v : views)
        v = {static_cast<std::int32_t>(next() % 31000) - 15500, static_cast<std::int32_t>(next()),
             static_cast<std::int32_t>(next() % 2000) - 1000};
    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE(frame);
        for (auto& v : views) {
            v[0] += static_cast<std::int32_t>(next() % 41) - 20;
            v[1] += static_cast<std::int32_t>(next() % 401) - 200;
            if (next() % 8 == 0) v[2] = next() % 2 == 0 ? 0 : static_cast<std::int32_t>(next() % 2000) - 1000;
            expect_plain_axis({unit_angle(v[0]), unit_angle(v[1]), unit_angle(v[2])});
        }
    }
}

// Seeded views of 64 players turning or holding still over many frames, each
// asked for several times a frame, and bursts of fresh angles that push the
// kept ones out: every answer is the axis worked out afresh.
TEST(Cod2ViewAxis, KeptAxesAreTheAxesWorkedOutAfresh) {
    std::uint64_t seed = 0xA115C0D2u;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(seed >> 33);
    };
    const auto angle = [&next](float span) {
        return static_cast<float>(next() % 100001) / 100000.0f * span - span / 2;
    };
    std::vector<Angles> views(64);
    for (Angles& v : views) v = {angle(170.0f), angle(720.0f), angle(10.0f)};
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        for (Angles& v : views) {
            // Most turn a little, some only in one angle, some not at all.
            switch (next() % 5) {
                case 0:
                    break;
                case 1:
                    v[0] = angle(170.0f);
                    break;
                case 2:
                    v[1] = angle(720.0f);
                    break;
                case 3:
                    v[2] = angle(10.0f);
                    break;
                default:
                    v = {angle(170.0f), angle(720.0f), angle(10.0f)};
                    break;
            }
            expect_plain_axis(v);
        }
        for (int ask = 0; ask < 3; ++ask)
            for (const Angles& v : views) expect_plain_axis(v);
        if (frame % 16 == 0)
            for (int burst = 0; burst < 600; ++burst)
                expect_plain_axis({angle(170.0f), angle(720.0f), angle(10.0f)});
    }
}

// Angles equal as floats but of other bits have axes of their own bits, and
// odd values are answered as the plain axis answers them.
TEST(Cod2ViewAxis, SignedZerosNaNsAndInfinitiesKeepTheirOwnAxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float other_nan = std::bit_cast<float>(0x7FC12345u);
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Angles> cases = {{0.0f, 0.0f, 0.0f},
                                       {-0.0f, 0.0f, 0.0f},
                                       {0.0f, -0.0f, 0.0f},
                                       {0.0f, 0.0f, -0.0f},
                                       {-0.0f, -0.0f, -0.0f},
                                       {nan, 10.0f, 0.0f},
                                       {other_nan, 10.0f, 0.0f},
                                       {-nan, 10.0f, 0.0f},
                                       {inf, 0.0f, 0.0f},
                                       {-inf, 90.0f, 0.0f},
                                       {90.0f, 180.0f, -180.0f},
                                       {1e30f, -1e30f, 1e-40f},
                                       {std::numeric_limits<float>::denorm_min(), 0.0f, 0.0f},
                                       {45.0f, 45.0f, 45.0f}};
    // In every order twice: each answer must be its own case's, whatever
    // was asked just before.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            for (std::size_t j = 0; j < cases.size(); ++j) {
                SCOPED_TRACE(::testing::Message() << i << " then " << j);
                expect_plain_axis(cases[i]);
                expect_plain_axis(cases[j]);
            }
        }
    }
}

}  // namespace
}  // namespace brov::game::cod2

/*
 * Computes how far a mantle has carried the player, from a fixed table of seven types and the root
 * motion of two animations. The state's transIndex picks the row, the row names the climb-up and
 * climb-over, and their durations decide which one a given time falls in. The sampled position is
 * then turned by the mantle yaw. Templates hold the logic common to both games, and the thin
 * functions below them supply each game's sampler and its precision of sine and cosine.
 */
#include "game/movement/mantle_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "math/math.h"

namespace brov::game::movement {

namespace {

// The index is the mantle type. Heights must stay in falling order, because nearest_type settles
// ties by taking the earlier row.
constexpr std::array<MantleAnimRow, MANTLE_TYPE_COUNT> MANTLE_TABLE{{
    {1, 8, 57},
    {2, 8, 51},
    {3, 9, 45},
    {4, 9, 39},
    {5, 9, 33},
    {6, 10, 27},
    {7, 10, 21},
}};

constexpr double MANTLE_DEG_TO_RAD = 0.017453292519943295;

// The root position of the unrotated mantle at `time`; `sample` reads one
// animation's root at a fraction.
template <typename Sample>
math::Vec3 root_position(const MantleAnimRow& row, const MantleDurations& d, std::int32_t time, Sample&& sample) {
    // The comparison is strict, so a time equal to the climb-up's duration samples its end at
    // fraction 1 and leaves the climb-over alone. That also keeps a mantle without a climb-over
    // from dividing by its zero duration at its last moment.
    if (d.up < time) {
        const auto fraction = static_cast<float>(static_cast<double>(time - d.up) / static_cast<double>(d.over));
        // The climb-over's track starts from its own zero, so the climb-up's full motion is added
        // under it. With 700 and 300 ms, time 900 gives the end of the climb-up plus the
        // climb-over at 200/300.
        const math::Vec3 up = sample(row.up, 1.0f);
        return vec3_add(up, sample(row.over, fraction));
    }
    const auto fraction = static_cast<float>(static_cast<double>(time) / static_cast<double>(d.up));
    return sample(row.up, fraction);
}

// The position turned by the yaw, with a sine and cosine already rounded to
// single; the products of singles are exact in double, so each component
// rounds once.
math::Vec3 rotate(const math::Vec3& p, float s, float c) {
    const double x = static_cast<double>(p[0]) * c - static_cast<double>(s) * p[1];
    const double y = static_cast<double>(c) * p[1] + static_cast<double>(p[0]) * s;
    return {static_cast<float>(x), static_cast<float>(y), p[2]};
}

// The product is formed in double and rounded to single once; both games take their sine and
// cosine from this rounded angle.
float yaw_radians(const MantleState& state) {
    return static_cast<float>(static_cast<double>(state.yaw) * MANTLE_DEG_TO_RAD);
}

template <typename Anims>
MantleDurations durations(const Anims& anims, const MantleState& state) {
    const MantleAnimRow row = mantle_anim_row(state);
    return {anims.duration_ms(row.up), (state.flags & MANTLE_OVER) != 0 ? anims.duration_ms(row.over) : 0};
}

// The first type of least distance, in table order (tallest first).
template <typename Distance>
std::int32_t nearest_type(Distance&& distance) {
    std::int32_t best = 0;
    float best_distance = distance(MANTLE_TABLE[0].height);
    for (std::int32_t t = 1; t < MANTLE_TYPE_COUNT; ++t) {
        const float d = distance(MANTLE_TABLE[static_cast<std::size_t>(t)].height);
        // Strictly less, so a tie keeps the earlier, taller type: a height of 54 is 3 away from
        // both 57 and 51 and gives type 0.
        if (d < best_distance) {
            best = t;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

MantleAnimRow mantle_anim_row(const MantleState& state) {
    // Keeps an index from outside the table's range from reading past its ends.
    const std::int32_t type = std::clamp(state.transIndex, 0, MANTLE_TYPE_COUNT - 1);
    return MANTLE_TABLE[static_cast<std::size_t>(type)];
}

math::Vec3 vec3_add(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

math::Vec3 vec3_sub(const math::Vec3& a, const math::Vec3& b) { return math::sub(a, b); }

MantleDurations mantle_durations_cod2(const MantleAnimsCod2& anims, const MantleState& state) {
    return durations(anims, state);
}

MantleDurations mantle_durations_cod4(const MantleAnimsCod4& anims, const MantleState& state) {
    return durations(anims, state);
}

math::Vec3 mantle_root_offset_cod2(const MantleAnimsCod2& anims, const MantleState& state, std::int32_t time) {
    const math::Vec3 p = root_position(mantle_anim_row(state), durations(anims, state), time,
                                       [&](std::int32_t n, float f) { return anims.mantle_anim_offset_at_cod2(n, f); });
    const double a = yaw_radians(state);
    return rotate(p, static_cast<float>(math::sin(a)), static_cast<float>(math::cos(a)));
}

math::Vec3 mantle_root_offset_cod4(const MantleAnimsCod4& anims, const MantleState& state, std::int32_t time) {
    const math::Vec3 p = root_position(mantle_anim_row(state), durations(anims, state), time,
                                       [&](std::int32_t n, float f) { return anims.mantle_anim_lookup_cod4(n, f); });
    const float a = yaw_radians(state);
    return rotate(p, math::sinf(a), math::cosf(a));
}

MantleEnd mantle_anim_offset_cod2(const MantleAnimsCod2& anims, const MantleState& state, const math::Vec3& position) {
    const MantleDurations d = durations(anims, state);
    const std::int32_t total = d.up + d.over;
    // What remains is the offset at the end less the offset at the current timer. `position` must
    // therefore be where the player stands at state.timer; the mantle's starting point would give
    // an end that is too near.
    const math::Vec3 rest =
        vec3_sub(mantle_root_offset_cod2(anims, state, total), mantle_root_offset_cod2(anims, state, state.timer));
    return {vec3_add(position, rest), total};
}

float angle_delta(float a, float b) {
    float d = a - b;
    // Written as a negation because each comparison with NaN is false. An infinite difference must
    // not reach the loops below, as taking 360 from infinity never ends.
    if (!(std::fabs(d) <= 131072.0f)) {  // a NaN too
        if (!std::isfinite(d)) return 0.0f;
        // The remainder keeps its sign and is below 360 in magnitude, so one pass of a loop
        // finishes it: 1000000 leaves 280, which becomes -80.
        d = std::fmod(d, 360.0f);  // exact, so the same on every machine
    }
    while (d > 180.0f) d -= 360.0f;
    while (d < -180.0f) d += 360.0f;
    return d;
}

std::int32_t mantle_type_for_height_cod2(float height) {
    return nearest_type([&](std::int32_t table) { return std::fabs(static_cast<float>(table) - height); });
}

std::int32_t mantle_type_for_height_cod4(float ledge_z, float origin_z) {
    // Both heights are widened before the subtraction, so the height itself isn't rounded to
    // single; the rounding comes once per table row.
    const double h = static_cast<double>(ledge_z) - static_cast<double>(origin_z);
    return nearest_type([&](std::int32_t table) { return static_cast<float>(std::fabs(table - h)); });
}

}  // namespace brov::game::movement

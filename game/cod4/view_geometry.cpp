/*
 * Turns raw player-state words into view fields, and computes eye points, hip spread and shot end
 * points, plus the angle, matrix and bone-pose helpers around them. The view fields come first:
 * the eye-point and hip-spread functions read only those fields, never the words themselves. Many
 * sums fix where a value is held in float, double or extended precision and in which order terms
 * are added. Changing a cast or regrouping a sum can therefore change the last bits of a result.
 * Apart from a sine table filled on first use, the functions share no state.
 */
#include "game/cod4/view_geometry.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <string_view>

#include "math/math.h"

namespace brov::game::cod4 {
namespace {

// Field rows give byte offsets while the slots are 32-bit words, hence the division: offset 20 is
// slot 5. The search runs at compile time when it fills PS_WORDS.
constexpr std::size_t ps_slot(std::string_view name) {
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::PLAYER_STATE_FIELDS_COD4) {
        if (row.name == name) return row.offset / 4U;
    }
    return brov::cod4::PLAYER_STATE_WORDS_COD4;  // fails the static checks below
}

struct PsWords {
    std::size_t origin[3];
    std::size_t velocity[3];
    std::size_t viewangles[3];
    std::size_t bobCycle, pm_flags, jumpTime, leanf, viewHeightTarget, viewHeightCurrent, spreadOverride,
        spreadOverrideState, perks, fWeaponPosFrac;
};

// The initialisers are positional and must follow the member order of PsWords. Every member has
// the same type, so two swapped entries would still compile and read each other's word.
constexpr PsWords PS_WORDS{
    {ps_slot("origin[0]"), ps_slot("origin[1]"), ps_slot("origin[2]")},
    {ps_slot("velocity[0]"), ps_slot("velocity[1]"), ps_slot("velocity[2]")},
    {ps_slot("viewangles[0]"), ps_slot("viewangles[1]"), ps_slot("viewangles[2]")},
    ps_slot("bobCycle"),
    ps_slot("pm_flags"),
    ps_slot("jumpTime"),
    ps_slot("leanf"),
    ps_slot("viewHeightTarget"),
    ps_slot("viewHeightCurrent"),
    ps_slot("spreadOverride"),
    ps_slot("spreadOverrideState"),
    ps_slot("perks"),
    ps_slot("fWeaponPosFrac"),
};
static_assert(PS_WORDS.fWeaponPosFrac < brov::cod4::PLAYER_STATE_WORDS_COD4 && PS_WORDS.leanf < brov::cod4::PLAYER_STATE_WORDS_COD4 &&
              PS_WORDS.spreadOverrideState < brov::cod4::PLAYER_STATE_WORDS_COD4 && PS_WORDS.jumpTime < brov::cod4::PLAYER_STATE_WORDS_COD4);

// Reads the word as float bits, so 0x3f800000 gives 1. Infinities and NaNs become 0 here, which
// keeps them out of all later view arithmetic.
float finite_or_zero(std::uint32_t word) {
    const float f = std::bit_cast<float>(word);
    return std::isfinite(f) ? f : 0.0f;
}

math::Vec3 vec_of(const brov::cod4::PlayerStateSlots& s, const std::size_t (&w)[3]) {
    return {finite_or_zero(s[w[0]]), finite_or_zero(s[w[1]]), finite_or_zero(s[w[2]])};
}

// The second axis row as the CoD4 axis holds it: left, the negated right row
// of `angles_deg_to_axis`.
math::Vec3 left_row(float pitch, float yaw, float roll) {
    const math::Axis axis = math::angles_deg_to_axis(pitch, yaw, roll);
    return {-axis[1][0], -axis[1][1], -axis[1][2]};
}

// Limits from above only: 12 becomes 8, while -20 stays -20. A NaN fails the comparison and gives
// 8.
float min8(float x) { return x < 8.0f ? x : 8.0f; }

// The eye's bob sines of its cycle angle, which comes from the bob-cycle
// byte alone: worked out once for each of the 256 bytes, by the same
// arithmetic, rather than at every eye point.
struct EyeBobSines {
    float inner = 0;  // sin(4h + pi/2) rounded to single
    float twice = 0;  // sinf(2h)
    float once = 0;   // sinf(h)
};
// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A byte cannot index past its 256 entries.
const EyeBobSines& eye_bob_sines(std::uint8_t bob_cycle) {
    static const std::array<EyeBobSines, 256> table = [] {
        std::array<EyeBobSines, 256> t{};
        for (std::size_t b = 0; b < t.size(); ++b) {
            // Byte 0 gives 2 pi and byte 255 gives 4 pi, one full turn apart, so the bob joins up
            // where the byte wraps.
            const float h = ((static_cast<float>(b) / 255.0f) * 3.1415927f) * 2.0f + 6.2831855f;
            t[b] = {static_cast<float>(math::sin(static_cast<double>(4.0f * h + 1.5707964f))), math::sinf(h + h),
                    math::sinf(h)};
        }
        return t;
    }();
    return table[bob_cycle];
}

}  // namespace

// The conversion differs by field: words holding floats pass through finite_or_zero, while
// integers keep their bits. viewHeightTarget is an integer but viewHeightCurrent a float, so the
// two must not be read alike.
ViewFieldsCod4 view_fields_from_slots_cod4(const brov::cod4::PlayerStateSlots& s) {
    ViewFieldsCod4 v;
    v.origin = vec_of(s, PS_WORDS.origin);
    v.velocity = vec_of(s, PS_WORDS.velocity);
    v.viewangles = vec_of(s, PS_WORDS.viewangles);
    // Only the low byte counts; a word of 0x1ff reads as 255.
    v.bobCycle = static_cast<std::uint8_t>(s[PS_WORDS.bobCycle] & 0xffU);
    v.pm_flags = static_cast<std::int32_t>(s[PS_WORDS.pm_flags]);
    v.jumpTime = static_cast<std::int32_t>(s[PS_WORDS.jumpTime]);
    v.leanf = finite_or_zero(s[PS_WORDS.leanf]);
    v.viewHeightTarget = static_cast<std::int32_t>(s[PS_WORDS.viewHeightTarget]);
    v.viewHeightCurrent = finite_or_zero(s[PS_WORDS.viewHeightCurrent]);
    v.spreadOverride = static_cast<std::int32_t>(s[PS_WORDS.spreadOverride]);
    v.spreadOverrideState = static_cast<std::int32_t>(s[PS_WORDS.spreadOverrideState]);
    v.perks = s[PS_WORDS.perks];
    v.fWeaponPosFrac = finite_or_zero(s[PS_WORDS.fWeaponPosFrac]);
    return v;
}

math::Vec3 vector_to_angles_cod4(const math::Vec3& d) {
    // Without a horizontal part there is no yaw to compute. Straight up is 270 and straight down
    // 90; the zero vector also ends up at 90.
    if (d[0] == 0.0f && d[1] == 0.0f) return {d[2] > 0.0f ? 270.0f : 90.0f, 0.0f, 0.0f};
    const math::Ext80 x = math::x87_from_f32(d[0]);
    const math::Ext80 y = math::x87_from_f32(d[1]);
    // A float squared fits the extended format exactly, so rounding starts at the sum, and large
    // components do not overflow as they would in float.
    const math::Ext80 s = math::x87_add(math::x87_mul(x, x), math::x87_mul(y, y));
    const double r = math::x87_to_f64(math::x87_sqrt(s));
    // The double pi widened, not an extended pi.
    const math::Ext80 pi = math::x87_from_f64(math::X87_PI_D);
    // Pitch passes -180 where yaw passes 180, because pitch grows downwards while yaw keeps the
    // sign of atan2.
    const float pitch = math::x87_rad_to_deg_wrapped_ext(pi, math::atan2(static_cast<double>(d[2]), r), -180.0f);
    const float yaw = math::x87_rad_to_deg_wrapped_ext(
        pi, math::atan2(static_cast<double>(d[1]), static_cast<double>(d[0])), 180.0f);
    return {pitch, yaw, 0.0f};
}

// Starts at the origin raised by the current view height, then adds the vertical bob, the sideways
// bob and the lean, and last applies the lower limit. The running height is kept apart in z0, z1
// and z2, so p[2] is never used for the result.
math::Vec3 player_eye_point_cod4(const ViewFieldsCod4& ps, std::int32_t level_time) {
    math::Vec3 p = ps.origin;
    const float z0 = ps.origin[2] + ps.viewHeightCurrent;
    const EyeBobSines& bob = eye_bob_sines(ps.bobCycle);
    float v = 0.0f;
    // Without flag 0x8 the bob follows the horizontal speed. With it, vertical velocity takes
    // over, but only from 500 after jumpTime; until then there is no bob.
    if ((ps.pm_flags & 0x8) == 0) {
        const double vx = ps.velocity[0];
        const double vy = ps.velocity[1];
        v = static_cast<float>(std::sqrt(vx * vx + vy * vy));
    } else {
        // The clock difference wraps as the game's 32-bit one does.
        const auto since_jump = static_cast<std::int32_t>(static_cast<std::uint32_t>(level_time) -
                                                          static_cast<std::uint32_t>(ps.jumpTime));
        v = since_jump <= 499 ? 0.0f : ps.velocity[2];
    }
    float g = 0.007f;
    float m = 0.007f;
    // `g` scales the vertical bob and `m` the sideways one. The two view heights are tested before
    // flag 0x8000, so the flag has no effect at target 11 or 40.
    if (ps.viewHeightTarget == 11) {
        g = 0.005f;
        m = 0.02f;
    } else if (ps.viewHeightTarget == 40) {
        g = 0.0075f;
        m = 0.0075f;
    } else if ((ps.pm_flags & 0x8000) != 0) {
        g = 0.014f;
        m = 0.02f;
    }
    const float vb = min8(g * v);
    // At bob byte 0 `inner` is about 1 and `twice` about 0, so the eye rises by 0.2 * 0.75 = 0.15
    // of `vb`: 0.6 for a `vb` of 4.
    const float z1 = static_cast<float>(
        static_cast<double>(z0) +
        (static_cast<double>(bob.inner) * 0.20000000298023224 + static_cast<double>(bob.twice)) *
            static_cast<double>(vb) * 0.75);
    const float hb = min8(m * v);
    const float lat = bob.once * hb;
    const math::Vec3 r = left_row(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
    for (int i = 0; i < 2; ++i) {
        p[i] = static_cast<float>(static_cast<double>(p[i]) + static_cast<double>(lat) * static_cast<double>(r[i]));
    }
    // The left row has a vertical part when the view is rolled, so the sideways bob moves the
    // height too.
    float z2 = static_cast<float>(static_cast<double>(z1) + static_cast<double>(r[2]) * static_cast<double>(lat));
    if (ps.leanf != 0.0f) {
        const double lean = ps.leanf;
        // Eases the lean towards its end: 0.5 gives 0.75 and 1 gives 1. At 0.75 the roll is 12
        // degrees and the shift 15 units.
        const auto w = static_cast<float>((2.0 - std::fabs(lean)) * lean);
        // Uses pitch 0, so looking up or down does not change where a lean puts the eye.
        const math::Vec3 q = left_row(0.0f, ps.viewangles[1], 16.0f * w);
        const auto d = static_cast<double>(w * 20.0f);
        z2 = static_cast<float>(static_cast<double>(z2) + static_cast<double>(q[2]) * d);
        for (int i = 0; i < 2; ++i) {
            p[i] = static_cast<float>(d * static_cast<double>(q[i]) + static_cast<double>(p[i]));
        }
    }
    // Comes last so that neither bob nor lean can leave the eye less than 8 units above the
    // origin.
    if (static_cast<double>(ps.origin[2]) + 8.0 > static_cast<double>(z2)) z2 = ps.origin[2] + 8.0f;
    return {p[0], p[1], z2};
}

// Blends the weapon's spreads by view height, with prone at 11, ducked at 40 and standing at 60.
// Override state 2 replaces both ends; state 1 replaces only the maximum, after the blend.
SpreadRange hip_spread_range_cod4(const ViewFieldsCod4& ps, const HipSpreadCod4& w) {
    SpreadRange r;
    if (ps.spreadOverrideState == 2) {
        r.minimum = r.maximum = static_cast<float>(ps.spreadOverride);
    } else {
        const float h = ps.viewHeightCurrent;
        if (h <= 40.0f) {
            // Height 25.5 gives 0.5, half way between prone and ducked. The fraction is not
            // clamped, so a height below 11 extends the line past the prone values.
            const float f = (h - 11.0f) / 29.0f;
            r.minimum = (w.hipSpreadDuckedMin - w.hipSpreadProneMin) * f + w.hipSpreadProneMin;
            r.maximum = (w.hipSpreadDuckedMax - w.hipSpreadProneMax) * f + w.hipSpreadProneMax;
        } else {
            const float f = (h - 40.0f) / 20.0f;
            r.minimum = (w.hipSpreadStandMin - w.hipSpreadDuckedMin) * f + w.hipSpreadDuckedMin;
            r.maximum = (w.hipSpreadMax - w.hipSpreadDuckedMax) * f + w.hipSpreadDuckedMax;
        }
        if (ps.spreadOverrideState == 1) r.maximum = static_cast<float>(ps.spreadOverride);
    }
    // Applied after the overrides, so they shrink as well: an override of 10 becomes 6.5.
    if ((ps.perks & 0x2U) != 0) {
        r.minimum *= 0.65f;
        r.maximum *= 0.65f;
    }
    return r;
}

// Returns an end point at `range`, not a unit direction. The spread angle becomes a radius there:
// 5 degrees at 1000 units gives about 87.5.
math::Vec3 spread_direction(std::int32_t seed, Ran1Random ran1_random, float spread, const math::Vec3& start,
                            const math::Axis& axis, float range) {
    const float c = math::tanf(spread * 0.017453292f) * range;
    std::int32_t local = seed;
    // Both draws go through `local` in this order, the first for the angle and the second for the
    // radius. Swapping them would move the shot a given seed produces.
    const float u1 = ran1_random(local);
    const float u2 = ran1_random(local);
    const float theta = (u1 * 360.0f) * 0.017453292f;
    // The radius grows linearly with `u2`, not with its square root, so evenly spread draws gather
    // towards the centre.
    const float a = math::cosf(theta) * u2 * c;
    const float b = math::sinf(theta) * u2 * c;
    math::Vec3 end{};
    for (int i = 0; i < 3; ++i) end[i] = ((start[i] + axis[0][i] * range) + axis[1][i] * a) + axis[2][i] * b;
    return end;
}

std::array<math::Vec3, 5> offsets_to_world_points(const MeleeOffsets& offsets, const math::Vec3d& centre,
                                                  const math::Vec3& axis1, const math::Vec3& axis2) {
    std::array<math::Vec3, 5> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Offsets are scaled by 10 along the two axes: a pair of 1 and -0.5 moves 10 along axis1
        // and -5 along axis2. Rounding to float waits until the centre is added.
        const double a = static_cast<double>(offsets[i][0]) * 10.0;
        const double b = static_cast<double>(offsets[i][1]) * 10.0;
        for (int k = 0; k < 3; ++k) {
            out[i][k] = static_cast<float>(b * static_cast<double>(axis2[k]) +
                                           (a * static_cast<double>(axis1[k]) + centre[k]));
        }
    }
    return out;
}

Mat4 yaw_translation_matrix(const math::Vec3& position, float yaw) {
    // Works from the half angle: 1 - 2 sin^2 is the cosine of the yaw and 2 sin cos its sine. At
    // 90 degrees `diag` is about 0 and `s2 * c` about 1.
    const float t = yaw * 0.017453292f * 0.5f;
    const float s = math::sinf(t);
    const float c = math::cosf(t);
    const float s2 = s + s;
    const float diag = 1.0f - s * s2;
    // The translation fills elements 12 to 14. Element 15 stays 0, so the whole fourth column is
    // zero.
    return {diag, s2 * c, 0.0f, 0.0f, -(s2 * c), diag, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
            position[0], position[1], position[2], 0.0f};
}

// Keeps the order and number of poses and copies translations as they are. Each rotation is
// divided by its length, which must not be zero: (0, 0, 0, 2) becomes (0, 0, 0, 1).
std::vector<NormalizedBonePose> copy_bone_poses_normalized(const std::vector<BonePoseCod4>& poses) {
    std::vector<NormalizedBonePose> out;
    out.reserve(poses.size());
    for (const BonePoseCod4& p : poses) {
        const math::Quat& q = p.rotation;
        const float n = (q[0] * q[0] + q[2] * q[2]) + (q[1] * q[1] + q[3] * q[3]);
        const float len = std::sqrt(n);
        out.push_back({p.translation, {q[0] / len, q[1] / len, q[2] / len, q[3] / len}});
    }
    return out;
}

// Fills `inv` with the signed cofactors, already transposed, then divides by the determinant,
// which must not be zero. For a diagonal of 2s, inv[0] is 8, the determinant 16 and the result
// 0.5.
Mat4 invert_matrix4(const Mat4& m) {
    Mat4 inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row using cofactors not yet divided, so it has to come before the
    // loop below.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    for (float& v : inv) v /= det;
    return inv;
}

// Row of `a` times column of `b`. The result is built apart from the inputs, so both arguments may
// be the same matrix.
Mat3 mul_mat3(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = static_cast<float>(static_cast<double>(a[i][0]) * b[0][j] +
                                           (static_cast<double>(a[i][1]) * b[1][j] +
                                            static_cast<double>(a[i][2]) * b[2][j]));
        }
    }
    return out;
}

math::Vec3 unit_vec3(const math::Vec3& v) {
    // The squared length is rounded to float before the zero test, so a tiny vector counts as zero
    // too: a component of 1e-23 squares to 1e-46, below what a float holds. (3, 4, 0) gives 25 and
    // scales to (0.6, 0.8, 0).
    const auto sum = static_cast<float>(math::dot_xy_then_z_in_double(v, v));
    if (sum == 0.0f) return {0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(sum);
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace brov::game::cod4

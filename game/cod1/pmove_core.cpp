/*
 * Runs one whole player move and holds the physics steps it is made of. `pmove_core_cod1` clears
 * the outputs, limits the frame time and then follows one of four courses: vehicle seat, forced
 * stance, linked, or free movement. The free course traces the ground, accelerates and slides,
 * traces the ground again and only then works out fall damage, footsteps and the final velocity.
 * The steps talk through `PlayerMoveState`, so their order is part of the behaviour: friction,
 * acceleration and stepping read the flags set by the ground trace before them. Stance, aiming,
 * sprint, jump and weapon work is left to the `steps` object. Rounding points and the order of
 * factors differ by `MovePath` and must be kept, since they change the last bits of the result.
 */
#include "game/cod1/pmove_core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "game/movement/move_arith.h"
#include "game/cod1/pmove_stance.h"
#include "game/cod1/pmove_testing.h"
#include "math/math.h"
#include "math/x87.h"
#include "net/codec.h"
#include "world/collision/slide_move.h"

namespace brov::game::cod1 {

namespace {

using math::Vec3;
using namespace detail;
using namespace movement::detail;

// The double value of the float 1.001; the 0.4 and 1.6 factors below are floats widened the same
// way. Writing the short decimal as a double would alter the low bits of every product.
constexpr double OVERBOUNCE = 1.0010000467300415;
// A rounded reciprocal of `OVERBOUNCE`, since this path multiplies where the others divide.
constexpr double OVERBOUNCE_INV_FLAVOUR2 = 0.9990009665489197;
// Half of the smallest positive float, so a value no larger than this rounds to 0 in single
// precision.
constexpr double TINY_ADD = 7.006492321624085e-46;
constexpr double FACTOR_04 = 0.4000000059604645;
constexpr double FACTOR_16 = 1.600000023841858;
// This is 1 - 2^-25, the midpoint between 1 and the float just below it. A double speed under it
// is one that would round to a float below 1, so the test matches a single-precision `speed < 1`.
constexpr double STOP_SPEED = 0.9999999701976776;

double dot3(const Vec3& a, const Vec3& b) { return math::dot_xy_then_z_in_double(a, b); }
double length_squared(const Vec3& v) { return dot3(v, v); }

// Degrees to 16-bit units and back, the result in (−180, 180].
float through_units(float degrees) {
    // Truncates toward zero and then wraps by masking: -1 degree becomes -182 units, is masked to
    // 65354 and comes back as about -0.9998.
    const std::int64_t u = net::trunc_to_i64(f64(degrees) * UNITS_PER_DEGREE);
    float back = static_cast<float>(static_cast<std::uint64_t>(u) & 0xFFFFu) * DEGREES_PER_UNIT;
    if (back > 180.0f) back -= 360.0f;
    return back;
}

// Either the surface or a timed flag makes the ground slick. The walk then accelerates at the
// lowest rate and applies gravity itself, and friction leaves out its ground part on the same two
// bits.
bool slick(const PlayerMoveState& s) { return (s.ground_surface_flags & 2u) != 0 || (s.timed_flags & 0x200u) != 0; }

world::TraceResult move_trace(const PlayerMoveState& s, const world::TraceContext& c, const Vec3& start,
                              const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint32_t mask) {
    // Ground trace and step slide both go through here, so within one variant they ask the world
    // in the same way.
    if (s.variant == 0) return world::trace_box_with_entities(c, start, end, mins, maxs, mask);
    return world::pm_trace(c, start, end, mins, maxs, mask);
}

struct Normalised {
    Vec3 dir{};
    float length = 0.0f;
};

// The paths round at different points: Double rounds the length and keeps its reciprocal in
// double, the others round the squared length first and then work in single. For a zero length
// Double returns a zero direction and the others return the input, so callers should rely on the
// length being 0.
Normalised normalise(const Vec3& v, MovePath path) {
    if (path == MovePath::Double) {
        const float length = f32(std::sqrt(length_squared(v)));
        if (length == 0.0f) return {{}, 0.0f};
        const double r = 1.0 / f64(length);
        return {{f32(v[0] * r), f32(v[1] * r), f32(v[2] * r)}, length};
    }
    const float l2 = f32(length_squared(v));
    if (l2 == 0.0f) return {v, 0.0f};
    const float length = std::sqrt(l2);
    const float r = f32(1.0 / f64(length));
    return {{v[0] * r, v[1] * r, v[2] * r}, length};
}

Vec3 add_scaled(const Vec3& v, const Vec3& dir, double m) {
    // Product and sum stay in double, with one rounding per component; this holds for the Single
    // path too.
    return {f32(v[0] + dir[0] * m), f32(v[1] + dir[1] * m), f32(v[2] + dir[2] * m)};
}

// Speed along `dir` raised toward `ws` with acceleration `a`; `in_ws` is
// max(ws, 100) × t × a as the caller's path forms it.
void accelerate(PlayerMoveState& s, const Vec3& dir, double ws, MovePath path, double scaled_limit) {
    // Only the speed along `dir` counts, so a player moving at 300 along x can still gain speed
    // along y. For a wish of 190 and a current 150 the shortfall is 40, and with a limit of 85.5
    // exactly 40 is added.
    const double d = dot3(s.velocity, dir);
    double m = 0.0;
    switch (path) {
        case MovePath::Flavour2: {
            const double add = ws - d;
            // The shortfall is rounded to float below, and this threshold stops those that would
            // round to 0.
            if (add <= TINY_ADD) return;
            m = std::min(scaled_limit, f64(f32(add)));
            break;
        }
        case MovePath::Single: {
            // Both terms are rounded before the subtraction, not the difference after it.
            const float add = f32(ws) - f32(d);
            if (add <= 0.0f) return;
            m = std::min(f32(scaled_limit), add);
            break;
        }
        case MovePath::Double: {
            const double add = ws - d;
            if (add <= 0.0) return;
            m = std::min(scaled_limit, add);
            break;
        }
    }
    s.velocity = add_scaled(s.velocity, dir, m);
}

}  // namespace

void pm_water_level_cod1(PlayerMoveState& s, const world::TraceContext& c) {
    // Each probe runs only if the one below it was wet, so dry feet give 0 whatever is higher up.
    // With a view height of 60 the probes lie 1, 30 and 60 above the origin; a crouched player
    // reaches the higher levels in shallower water.
    s.waterlevel = 0;
    const Vec3 o = s.origin;
    if ((world::pm_point_contents(c, {o[0], o[1], o[2] + 1.0f}) & CONTENTS_WATER) == 0) return;
    s.waterlevel = 1;
    if ((world::pm_point_contents(c, {o[0], o[1], o[2] + 0.5f * s.view_height_current}) & CONTENTS_WATER) == 0) return;
    s.waterlevel = 2;
    if ((world::pm_point_contents(c, {o[0], o[1], o[2] + s.view_height_current}) & CONTENTS_WATER) == 0) return;
    s.waterlevel = 3;
}

namespace {

// The 26 neighbours one unit away along each axis. The first free one wins, so their order decides
// where a stuck player is traced from, starting with straight up.
constexpr std::array<std::array<float, 3>, 26> NUDGES{{
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},   {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1},
}};

// Unlike `clear_ground` this keeps `on_ladder`, as it runs in the middle of a move that may be on
// a ladder.
void no_ground(PlayerMoveState& s) {
    s.ground_plane = false;
    s.on_ground = false;
    s.walk_normal = {0.0f, 0.0f, 1.0f};
    s.ground_surface_flags = 0;
}

}  // namespace

void pm_ground_trace_cod1(PlayerMoveState& s, const world::TraceContext& c, std::uint32_t mask,
                          const MoveCommand& command) {
    const Vec3 mins = player_mins_for_stance(s);
    const Vec3 maxs = player_maxs_for_stance(s);
    const bool forced = s.forced_stance != NO_FORCED_STANCE;
    // The usual sweep runs from 0.25 above the origin to 0.25 below it; under a forced stance it
    // starts at the origin and reaches 1 down.
    Vec3 start{s.origin[0], s.origin[1], s.origin[2] + (forced ? 0.0f : 0.25f)};
    Vec3 end{s.origin[0], s.origin[1], s.origin[2] - (forced ? 1.0f : 0.25f)};
    world::TraceResult tr = move_trace(s, c, start, end, mins, maxs, mask);
    if (tr.allsolid != 0) {
        bool freed = false;
        for (const auto& n : NUDGES) {
            const Vec3 p{s.origin[0] + n[0], s.origin[1] + n[1], s.origin[2] + n[2]};
            // A trace of no length only asks whether the box fits there. The nudge moves the trace
            // and not the player: `origin` stays as it was.
            if (move_trace(s, c, p, p, mins, maxs, mask).allsolid == 0) {
                start = p;
                end = {p[0], p[1], p[2] - 1.0f};
                tr = move_trace(s, c, start, end, mins, maxs, mask);
                freed = true;
                break;
            }
        }
        if (!freed) {
            // Nothing near is free, so the player counts as airborne with no jump in progress.
            // This return leaves `ground_contact` and `ground_normal` from before.
            s.jump_peak = 0.0f;
            s.jump_slowdown = false;
            no_ground(s);
            return;
        }
    }
    if (tr.startsolid != 0) {
        // The start touched something solid but the path was not wholly blocked, so one more
        // attempt begins just under the origin with the same end.
        start[2] = s.origin[2] - 0.001f;
        tr = move_trace(s, c, start, end, mins, maxs, mask);
        if (tr.startsolid != 0) {
            no_ground(s);
            return;
        }
    }
    const bool hit = tr.fraction < 1.0f;
    // Moving up and off the plane faster than 10 counts as leaving it. On a flat floor an upward
    // speed of 200 does, so a fresh jump is not grounded again at once, while 5 stays on the
    // ground.
    const bool kick = hit && !s.on_ladder && s.velocity[2] > 0.0f && dot3(s.velocity, tr.normal) > 10.0;
    // Variant 0 forgets the jump height on any hit. The later variants do so only on planes
    // steeper than about 45.6 degrees and keep it on walkable ground, where `landing_slowdown`
    // still needs it.
    if (s.variant == 0) {
        if (hit) s.jump_peak = 0.0f;
    } else if (hit && !kick && tr.normal[2] < 0.7f) {
        s.jump_slowdown = false;
        s.jump_peak = 0.0f;
    }
    // Read before the code below overwrites it; both the long-drop test and the contact test need
    // the earlier state.
    const bool was_on_ground = s.on_ground;
    if (hit && kick) {
        if (s.legs_event.kind == PendingJump::None)
            s.legs_event = {PendingJump::Plain, command.forward < 0.0f, false};
    } else if (!s.on_ladder && !hit && was_on_ground) {
        // Walking off an edge asks for the drop animation only with 64 clear units underneath, so
        // small ledges do not. The trace stands first in the condition and therefore runs even if
        // a request is already filed.
        const Vec3 down{s.origin[0], s.origin[1], s.origin[2] - 64.0f};
        if (move_trace(s, c, s.origin, down, mins, maxs, mask).fraction == 1.0f &&
            s.legs_event.kind == PendingJump::None) {
            s.legs_event = {PendingJump::IgnoresLock, command.forward < 0.0f, false};
        }
    }
    if (hit) {
        s.ground_plane = !kick;
        s.ground_normal = tr.normal;
        s.ground_contact = !kick;
        // A steep plane leaves `ground_plane` true and `on_ground` false: the player moves as if
        // in the air, but the air move still clips against `ground_normal`.
        if (!kick && tr.normal[2] >= 0.7f) {
            s.on_ground = true;
            s.ground_entity_num = static_cast<std::int32_t>(world::pmove_hit_entity_num(c, tr));
            s.walk_normal = tr.normal;
            s.ground_surface_flags = tr.surface_flags;
        } else {
            s.on_ground = false;
            s.walk_normal = {0.0f, 0.0f, 1.0f};
            s.ground_surface_flags = 0;
        }
        return;
    }
    s.ground_plane = false;
    if (s.variant != 0) {
        // Both depths ask whether something lies within one unit: 1/64 of a 64-unit trace is the
        // same distance as a full trace of 1 unit.
        const float depth = was_on_ground ? 64.0f : 1.0f;
        const Vec3 down{s.origin[0], s.origin[1], s.origin[2] - depth};
        const float f = move_trace(s, c, s.origin, down, mins, maxs, mask).fraction;
        s.ground_contact = was_on_ground ? f < 1.0f / 64.0f : f < 1.0f;
    } else {
        s.ground_contact = false;
    }
    s.on_ground = false;
    s.walk_normal = {0.0f, 0.0f, 1.0f};
    s.ground_surface_flags = 0;
}

void pm_friction_cod1(PlayerMoveState& s, const world::TraceContext& c, float t) {
    const std::uint8_t flavour = world_flavour(c);
    Vec3 v = s.velocity;
    // On the ground the vertical part does not count towards the speed, yet the factor at the end
    // scales all three components.
    if (s.on_ground) v[2] = 0.0f;
    double speed = std::sqrt(length_squared(v));
    if (flavour == 2) {
        if (s.variant != 0) speed = f64(f32(speed));
        if (speed < 1.0) {
            // Variant 0 keeps its vertical velocity here, so a slow player in the air goes on
            // falling; the later variants lose all of it.
            s.velocity[0] = s.velocity[1] = 0.0f;
            if (s.variant != 0) s.velocity[2] = 0.0f;
            return;
        }
    } else {
        if (speed < STOP_SPEED) {
            s.velocity[0] = s.velocity[1] = 0.0f;
            if (s.variant != 0) s.velocity[2] = 0.0f;
            return;
        }
        if (s.variant != 0) {
            // Later variants leave here for the single-precision form. What follows serves variant
            // 0, and every variant on a world of flavour 2.
            friction_drop(s, speed, t, false);
            return;
        }
    }
    double drop = 0.0;
    const double td = f64(t);
    if (s.waterlevel < 2 && s.on_ground && (s.ground_surface_flags & 2u) == 0 && (s.timed_flags & 0x200u) == 0) {
        // The floor of 100 brings slow players to a stop instead of letting them fade out. With t
        // = 0.05, speed 200 loses 55, while speed 50 loses 27.5 rather than 13.75.
        double control = std::max(speed, 100.0);
        // This flag is set by fall damage and takes precedence over the jump slowdown, so the two
        // never combine.
        if ((s.timed_flags & 0x100u) != 0) {
            control *= 0.30000001192092896;
        } else if (s.jump_slowdown && s.pm_time <= 1800) {
            const double pm = s.pm_time;
            double factor = 0.0;
            if (flavour == 2) {
                // Friction fades from 2.5 times to normal as the timer runs out: 1700 gives 2.5,
                // 850 about 1.75 and 0 gives 1. The other branch computes the same line with
                // different rounding.
                factor = s.pm_time >= 1700 ? 2.5 : 1.0 + pm * 0.0008823529351502657;
            } else {
                factor = s.pm_time > 1699 ? 2.5 : f64(f32(1.0 + pm * 1.5 * 0.0005882352706976235));
            }
            control *= factor;
        }
        // The three products have the same factors in a different order, and floating-point
        // multiplication may round each order differently.
        if (flavour == 2 && s.variant == 2) {
            drop = control * td * 5.5;
        } else if (flavour == 2) {
            drop = 5.5 * td * control;
        } else {
            drop = control * 5.5 * td;
        }
    }
    // Water drag needs no ground, grows with the level and uses the real speed without the floor
    // of 100.
    if (s.waterlevel != 0) {
        const double w = s.waterlevel;
        drop += flavour == 2 ? td * w * speed : w * speed * td;
    }
    // The speed is about 1 or more by now, so the division is sound, and the max keeps friction
    // from reversing the motion.
    const double factor = std::max(speed - drop, 0.0) / speed;
    for (float& x : s.velocity) x = f32(f64(x) * factor);
}

// The caller supplies `speed`, which on the ground may leave out the vertical part and must not be
// 0; both callers return earlier below `STOP_SPEED`. Each stage is rounded to float, unlike the
// double form in `pm_friction_cod1`. `extra` adds the drag of the fly move.
void friction_drop(PlayerMoveState& s, double speed, float t, bool extra) {
    float drop = 0.0f;
    if (s.waterlevel < 2 && s.on_ground && (s.ground_surface_flags & 2u) == 0 && (s.timed_flags & 0x200u) == 0) {
        float control = f32(std::max(speed, 100.0));
        if ((s.timed_flags & 0x100u) != 0) {
            control = f32(f64(control) * 0.30000001192092896);
        } else if (s.jump_slowdown && s.pm_time <= 1800) {
            const float factor =
                s.pm_time > 1699 ? 2.5f : f32(1.0 + f64(s.pm_time) * 1.5 * 0.0005882352706976235);
            control = control * factor;
        }
        drop = f32(f64(control) * 5.5 * f64(t));
    }
    if (s.waterlevel != 0) drop = f32(f64(drop) + f64(s.waterlevel) * speed * f64(t));
    if (extra) drop = f32(f64(drop) + 5.0 * speed * f64(t));
    const double left = speed - f64(drop);
    // A drop larger than the speed leaves 0, so the velocity never changes sign.
    const float fresh = left < -TINY_ADD ? 0.0f : f32(left);
    const float factor = f32(f64(fresh) / speed);
    for (float& x : s.velocity) x *= factor;
}

namespace {

// One body for both precisions, so the branches cannot drift apart. The factors are floats widened
// to T, which keeps the double result on the float's value of 0.65 and 0.15.
template <typename T>
T stance_scale(const PlayerMoveState& s) {
    if (s.view_height_lerp) {
        if (s.view_height_lerp_target == 11.0f) {
            // Going prone blends from 0.65 to 0.15 over 400 ms, or 200 for a fast change. At 100
            // of 400 ms b is 0.25 and the scale is 0.525. At b = 0 neither return is taken and the
            // rules for a settled stance below decide.
            const T b = std::max<T>(static_cast<T>(s.view_height_lerp_ms) /
                                        static_cast<T>(s.fast_stance_change ? 200 : 400),
                                    T(0));
            if (b > T(1)) return static_cast<T>(0.15f);
            if (b > T(0)) return (T(1) - b) * static_cast<T>(0.65f) + b * static_cast<T>(0.15f);
        } else if (s.view_height_lerp_target == 40.0f && !s.view_height_lerp_down) {
            const T b = static_cast<T>(s.view_height_lerp_ms) / T(400);
            if (b > T(1)) return static_cast<T>(0.65f);
            if (b > T(0)) return (T(1) - b) * static_cast<T>(0.15f) + b * static_cast<T>(0.65f);
        }
    }
    if (s.variant != 0) {
        if (s.view_height_target == 40.0f) return static_cast<T>(0.65f);
        if (s.view_height_target == 11.0f) return static_cast<T>(0.15f);
        return T(1);
    }
    // Variant 0 has no test of `view_height_target`; its stance is pieced together from `stance`,
    // the lerp fields and `ducked`, in this order.
    if (s.stance == Stance::Prone || s.view_height_lerp_target == 11.0f) return static_cast<T>(0.15f);
    if (s.view_height_lerp && s.view_height_lerp_target == 40.0f) {
        return static_cast<T>(s.view_height_lerp_down ? 0.65f : 0.15f);
    }
    return s.ducked ? static_cast<T>(0.65f) : T(1);
}

}  // namespace

float stance_speed_scale_f32(const PlayerMoveState& s) { return stance_scale<float>(s); }
double stance_speed_scale_f64(const PlayerMoveState& s) { return stance_scale<double>(s); }

// Gives 0 for upright, 1 for crouched and 2 for prone, which selects the walk acceleration and the
// bob rate. In variant 0 a player rising from prone stays in class 2 until the lerp ends.
int stance_class(const PlayerMoveState& s) {
    if (s.variant != 0) {
        if (s.view_height_target == 40.0f) return 1;
        if (s.view_height_target == 11.0f) return 2;
        return 0;
    }
    if (s.stance == Stance::Prone || s.view_height_lerp_target == 11.0f) return 2;
    if (s.view_height_lerp && s.view_height_lerp_target == 40.0f) return s.view_height_lerp_down ? 1 : 2;
    return s.ducked ? 1 : 0;
}

std::array<math::Vec3, 2> move_angle_vectors(const PlayerMoveState& s, std::uint8_t mode) {
    // A move turns its view into the forward and right axes in several of
    // its steps, and a player mostly keeps its view from one move to the
    // next, so the answers are kept per thread by the exact bits of the two
    // angles and the mode (every mode but 2 is the same one).
    struct Kept {
        std::array<std::uint32_t, 3> key{};
        bool used = false;
        std::array<math::Vec3, 2> axes{};
    };
    thread_local std::array<Kept, 256> kept{};
    const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(s.pitch_radians_neg),
                                           std::bit_cast<std::uint32_t>(s.yaw_radians), mode == 2 ? 2u : 0u};
    // The top eight bits of the hash pick one of 256 slots. Two views may share a slot, so the
    // full key is compared before the answer is used, and a miss simply overwrites the slot.
    const std::uint32_t mix = key[0] * 0x9E3779B1u ^ key[1] * 0x85EBCA77u ^ key[2] * 0xC2B2AE3Du;
    Kept& slot = kept[mix >> 24];
    if (slot.used && slot.key == key) return slot.axes;
    slot = {key, true, fresh_move_angle_vectors(s, mode)};
    // Returned by value, so a later call that reuses the slot cannot change axes a caller still
    // holds.
    return slot.axes;
}

std::array<math::Vec3, 2> fresh_move_angle_vectors(const PlayerMoveState& s, std::uint8_t mode) {
    if (mode != 2) {
        const math::Axis axis = math::radians_to_axis(-s.pitch_radians_neg, s.yaw_radians, 0.0f);
        return {axis[0], axis[1]};
    }
    // An angle within 0.05 of a whole 16-bit unit is moved onto it, which removes the noise of
    // going through radians: 90.0001 degrees is 16384.018 units and becomes exactly 90. Others
    // pass unchanged.
    const auto snap = [](float deg) {
        const double u = f64(deg) * 182.04444444444445;
        const double n = std::nearbyint(u);
        if (std::fabs(u - n) < 0.05) return f32(n * 0.0054931640625);
        return deg;
    };
    const float y = snap(s.yaw_radians * RAD_TO_DEG) * 0.01745329238474369f;
    const float p = snap(s.pitch_radians_neg * -RAD_TO_DEG) * 0.01745329238474369f;
    const float sy = f32(math::sin(f64(y)));
    const float cy = f32(math::cos(f64(y)));
    const float sp = f32(math::sin(f64(p)));
    const float cp = f32(math::cos(f64(p)));
    // At yaw and pitch 0 this gives forward (1, 0, 0) and right (0, -1, 0). The right axis is flat
    // at any pitch.
    return {Vec3{cp * cy, cp * sy, -sp}, Vec3{sy, -cy, 0.0f}};
}

math::Vec3 overbounce_clip(const math::Vec3& v, const math::Vec3& n, MovePath path) {
    // Removes slightly more than the part going into the plane, and slightly less than the part
    // leaving it, so the result points a little off the surface either way. With normal (0, 0, 1),
    // a vertical speed of -200 becomes about 0.2, and so does +200.
    const double b = dot3(v, n);
    switch (path) {
        case MovePath::Double: {
            const double k = b < 0.0 ? b * OVERBOUNCE : b / OVERBOUNCE;
            return {f32(v[0] - n[0] * k), f32(v[1] - n[1] * k), f32(v[2] - n[2] * k)};
        }
        case MovePath::Single: {
            const float bf = f32(b);
            const float k = bf < 0.0f ? f32(f64(bf) * OVERBOUNCE) : f32(f64(bf) / OVERBOUNCE);
            return {v[0] - n[0] * k, v[1] - n[1] * k, v[2] - n[2] * k};
        }
        case MovePath::Flavour2: {
            const double k = b < 0.0 ? b * OVERBOUNCE : b * OVERBOUNCE_INV_FLAVOUR2;
            return {f32(v[0] - n[0] * k), f32(v[1] - n[1] * k), f32(v[2] - n[2] * k)};
        }
    }
    return v;
}

math::Vec3 project_move_axis(const PlayerMoveState& s, MovePath path, float x, float y) {
    // Lays a flat axis onto the ground and restores unit length, so walking up a slope is not
    // slower just because the axis was tilted.
    return normalise(overbounce_clip({x, y, 0.0f}, s.walk_normal, path), path).dir;
}

void pm_velocity_from_motion_cod1(PlayerMoveState& s, std::uint8_t flavour, float t) {
    const double td = f64(t);
    const double r = 1.0 / td;
    const Vec3& o = s.origin;
    const Vec3& m = s.move_start_origin;
    const Vec3& v = s.velocity;
    if (flavour == 2) {
        const double dx = f64(o[0]) - f64(m[0]);
        // y and z are subtracted in float, x in double; the mixture affects the low bits and has
        // to stay.
        const double dy = f64(o[1] - m[1]);
        const double dz = f64(o[2] - m[2]);
        const double moved = (dx * dx + dy * dy + dz * dz) / (td * td);
        const double vx = f64(v[0]) * v[0], vy = f64(v[1]) * v[1], vz = f64(v[2]) * v[2];
        // Floating-point addition is not associative, so the grouping by variant can change the
        // sum.
        const double speed2 = s.variant == 2 ? (vx + vy) + vz : vx + (vy + vz);
        // Squares are compared to spare the roots: the velocity is replaced when the player really
        // moved at less than half of it. At speed 200 and t = 0.05, covering 4 units means 80,
        // which is stored; covering 6 units means 120, and 200 stays.
        if (0.25 * speed2 > moved) s.velocity = {f32(dx * r), f32(dy * r), f32(dz * r)};
        return;
    }
    if (s.variant != 0) {
        const Vec3 d = math::sub(o, m);
        const float moved = f32(length_squared(d) / (td * td));
        const float speed2 = f32(length_squared(v));
        if (0.25 * f64(speed2) > f64(moved)) s.velocity = {f32(d[0] * r), f32(d[1] * r), f32(d[2] * r)};
        return;
    }
    const double dx = f64(o[0]) - f64(m[0]);
    const double dy = f64(o[1]) - f64(m[1]);
    const double dz = f64(o[2]) - f64(m[2]);
    const double moved = (dx * dx + dy * dy + dz * dz) / (td * td);
    if (0.25 * length_squared(v) > moved) {
        // `moved` used the unrounded differences, but the stored y and z come from differences
        // rounded to float first.
        s.velocity = {f32(dx * r), f32(f64(f32(dy)) * r), f32(f64(f32(dz)) * r)};
    }
}

void snap_velocity(PlayerMoveState& s) {
    // 2.5 becomes 2 and 3.5 becomes 4; a NaN component becomes 0, so it does not survive the move.
    for (float& x : s.velocity) x = static_cast<float>(round_half_even_to_i32(x));
}

bool walk_accelerate_cod1(PlayerMoveState& s, const MoveCommand& c, const weapon::WeaponDef* def,
                          const world::TraceContext& context, float t) {
    const std::uint8_t flavour = world_flavour(context);
    const MovePath path = move_path(s.variant, flavour);
    // Undoes the division by 127 from `build_move_command`, so F and R are whole usercmd values
    // again.
    const float F = round_away(127.0f * c.forward);
    const float R = round_away(127.0f * c.right);
    // Backward input counts 0.7 and sideways 0.8, and the larger of the two sets the speed: F =
    // -127 alone gives 88.9.
    double fp = F >= 0.0f ? std::fabs(f64(F)) : std::fabs(0.699999988079071 * F);
    double rp = std::fabs(0.800000011920929 * R);
    if (path == MovePath::Single) fp = f64(f32(fp));
    if (path != MovePath::Double) rp = f64(f32(rp));
    const double m = std::max(fp, rp);

    // Without input both stay zero, so `accelerate` adds nothing and only the slick-ground gravity
    // and the ground clip below act.
    Vec3 dir{};
    double ws = 0.0;
    if (m != 0.0) {
        double root = std::sqrt(f64(F) * F + f64(R) * R);
        if (path == MovePath::Single) root = f64(f32(root));
        // Dividing by the input's length keeps diagonals from being faster. With speed 190 and F =
        // R = 127, sp is about 1.058, and times the wish length of 179.6 that is 190 again.
        double sp = m * f64(s.speed) / (root * 127.0);
        if (path == MovePath::Single) sp = f64(f32(sp));
        double g = sp;
        // Only the first matching case applies: aiming wins over leaning, and leaning over
        // sprinting.
        if (s.ads_effective || (s.variant == 2 && s.lmg_weapon && s.weaponstate == 13)) {
            g = FACTOR_04 * sp;
        } else if (s.leanf != 0.0f) {
            if (s.variant == 0 && flavour == 2) sp = f64(f32(sp));
            g = FACTOR_04 * sp;
        } else if (s.sprinting) {
            g = FACTOR_16 * sp;
        }
        // This path rounds before the stance scale, Single after it, and Double not until all the
        // factors are in.
        if (path == MovePath::Flavour2) {
            g = f64(f32(g));
            const double scale = stance_speed_scale_f64(s);
            if (scale != 1.0) g *= scale;
        } else {
            const float scale = stance_speed_scale_f32(s);
            if (scale != 1.0f) g *= scale;
            if (path == MovePath::Single) g = f64(f32(g));
        }
        if (s.waterlevel != 0) {
            const double w = s.waterlevel;
            if (path == MovePath::Flavour2) {
                // Each water level takes off a sixth: levels 1, 2 and 3 leave about 0.83, 0.67 and
                // 0.5. All three branches compute this with their own rounding.
                g *= w * -0.3333333432674408 * 0.5 + 1.0;
            } else if (path == MovePath::Double) {
                g *= w / 3.0 * -0.5 + 1.0;
            } else {
                const float q = f32(w / 3.0);
                const float k = f32(f64(q) * -0.5 + 1.0);
                g = f64(f32(g * k));
            }
        }
        // A scale of 0 or less is treated as none, and sprinting ignores the weapon's scale.
        if (def != nullptr && def->moveSpeedScale > 0.0f && !s.sprinting) {
            g *= def->moveSpeedScale;
            if (path == MovePath::Single) g = f64(f32(g));
        }
        // Multiplies on top of the factors above, so together with aiming it leaves 0.16 of the
        // speed.
        if (c.wbutton2) {
            g *= FACTOR_04;
            if (path == MovePath::Single) g = f64(f32(g));
        }
        g = f64(f32(g));
        auto axes = move_angle_vectors(s, flavour == 2 ? 2 : 0);
        const Vec3 fwd = project_move_axis(s, path, axes[0][0], axes[0][1]);
        const Vec3 rgt = project_move_axis(s, path, axes[1][0], axes[1][1]);
        Vec3 w{};
        // Both axes were fitted to the ground separately, so the wish already follows the slope.
        // It still carries the size of F and R, which `n.length` brings into the wish speed.
        for (int i = 0; i < 3; ++i) w[i] = f32(f64(fwd[i]) * F + f64(rgt[i]) * R);
        const Normalised n = normalise(w, path);
        dir = n.dir;
        ws = g * n.length;
    }

    double a = 1.0;
    if (!slick(s)) {
        const int cls = stance_class(s);
        // The low stances accelerate harder towards their smaller top speed; on slick ground the
        // value stays 1 whatever the stance.
        a = cls == 0 ? 9.0 : cls == 1 ? 12.0 : 19.0;
    }
    if ((s.timed_flags & 0x100u) != 0) a *= 0.25;
    const double td = f64(t);
    // The speed is floored at 100 so that slow wishes still pick up quickly. For ws 190, t 0.05
    // and a = 9 one step may add up to 85.5. The grouping of the factors differs by path.
    double limit = 0.0;
    switch (path) {
        case MovePath::Flavour2: limit = f64(f32(a)) * (td * std::max(f64(f32(ws)), 100.0)); ws = f64(f32(ws)); break;
        case MovePath::Single: limit = f64(f32((td * a) * std::max(f64(f32(ws)), 100.0))); break;
        case MovePath::Double: limit = a * td * std::max(ws, 100.0); break;
    }
    accelerate(s, dir, ws, path, limit);
    // Gravity pulls along slick ground here, and the clip below turns that pull into motion down
    // the slope.
    if (slick(s)) s.velocity[2] = f32(f64(s.velocity[2]) - td * f64(s.gravity));

    const Vec3 before = s.velocity;
    const float p = f32(std::sqrt(length_squared(before)));
    const Vec3 clipped = overbounce_clip(before, s.walk_normal, path);
    // The velocity is turned along the ground but keeps its length, so running into a slope costs
    // no speed. If the clipped vector no longer points the same way at all, it is used as it is.
    if (dot3(clipped, before) > 0.0) {
        const Vec3 d = normalise(clipped, path).dir;
        s.velocity = {d[0] * p, d[1] * p, d[2] * p};
    } else {
        s.velocity = clipped;
    }
    return s.velocity[0] != 0.0f || s.velocity[1] != 0.0f;
}

void air_accelerate_cod1(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context, float t) {
    // Friction belongs to the air move itself, so the caller must not apply it as well; the core
    // does so only before the walk move.
    pm_friction_cod1(s, context, t);
    const std::uint8_t flavour = world_flavour(context);
    const MovePath path = move_path(s.variant, flavour);
    const float F = 127.0f * c.forward;
    const float R = 127.0f * c.right;
    const float U = 127.0f * c.up;
    // The up axis counts as well, which reduces the horizontal share: speed 190 with F and U both
    // 127 gives a wish of about 134. Backward and sideways input are not scaled down here.
    const float m = std::max({std::fabs(F), std::fabs(R), std::fabs(U)});
    const float l3 = std::sqrt(F * F + R * R + U * U);
    Vec3 dir{};
    double ws = 0.0;
    if (m > 0.0f) {
        if (path != MovePath::Double) {
            float sp = flavour == 1 ? f32(f64(m) * s.speed / (f64(l3) * 127.0)) : m * s.speed / (l3 * 127.0f);
            const auto f04 = static_cast<float>(FACTOR_04);
            const auto f16 = static_cast<float>(FACTOR_16);
            // Leaning slows the air move only in the later variants, and the Double branch below
            // has no factor for sprinting either.
            if (s.ads_effective || (s.variant != 0 && s.leanf != 0.0f)) {
                sp *= f04;
            } else if (s.sprinting) {
                sp *= f16;
            }
            float sy = 0.0f, cy = 0.0f;
            math::sincosf(s.yaw_radians, sy, cy);
            const float x = F * cy + R * sy;
            const float y = F * sy - R * cy;
            const float l2 = std::sqrt(x * x + y * y);
            const float r = 1.0f / l2;
            // With only up pressed l2 is 0 and r is infinite; the test then leaves the direction
            // zero, and the wish speed is 0 as well.
            if (std::isfinite(r) && r > 0.0f) dir = {x * r, y * r, 0.0f};
            ws = f64(sp * l2);
        } else {
            double sp = f64(m) * s.speed / (f64(l3) * 127.0);
            if (s.ads_effective) sp *= FACTOR_04;
            const auto axes = move_angle_vectors(s, 0);
            // The forward axis is flattened and stretched back to unit length, so looking up or
            // down does not slow the player in the air.
            const Vec3 fwd = normalise({axes[0][0], axes[0][1], 0.0f}, path).dir;
            const Vec3 rgt = normalise({axes[1][0], axes[1][1], 0.0f}, path).dir;
            const Vec3 w{f32(f64(fwd[0]) * F + f64(rgt[0]) * R), f32(f64(fwd[1]) * F + f64(rgt[1]) * R), 0.0f};
            const float l2 = f32(std::sqrt(f64(w[0]) * w[0] + f64(w[1]) * w[1]));
            if (l2 != 0.0f) {
                const double inv = 1.0 / f64(l2);
                dir = {f32(w[0] * inv), f32(w[1] * inv), 0.0f};
            }
            ws = f64(f32(sp)) * l2;
        }
    }
    const double td = f64(t);
    double limit = 0.0;
    switch (path) {
        case MovePath::Flavour2: limit = td * std::max(ws, 100.0); break;
        case MovePath::Single: limit = f64(f32(std::max(ws, 100.0) * td)); break;
        case MovePath::Double: limit = td * std::max(ws, 100.0); break;
    }
    accelerate(s, dir, ws, path, limit);
    // Runs when the player touches a plane without walking on it, such as a steep slope, and stops
    // the wish from pushing into it.
    if (s.ground_plane) s.velocity = overbounce_clip(s.velocity, s.ground_normal, path);
}

StepSlideStart step_slide_cod1(PlayerMoveState& s, const world::TraceContext& c, float t, bool gravity,
                               std::uint32_t mask, MoveEvents* events) {
    // Needed three times: for the second attempt from a raised start, for judging progress, and as
    // the return value.
    const StepSlideStart start{s.origin, s.velocity};
    const std::uint8_t flavour = world_flavour(c);
    const bool later = s.variant != 0;
    float h = s.stance == Stance::Prone ? 10.0f : 18.0f;

    if (later) {
        if (s.jump_slowdown) {
            if (s.on_ladder || (s.pm_time != 0 && !s.ground_plane)) {
                s.jump_slowdown = false;
                s.jump_peak = 0.0f;
            }
        } else if (s.on_ladder) {
            s.jump_peak = 0.0f;
        }
    }
    // The slide without a step is always done first and kept as p1. Everything after this tries to
    // do better, and falls back to it if it fails.
    const bool blocked = world::slide_move_cod1(slide_state(s), c, t, gravity, mask);
    const Vec3 p1_origin = s.origin;
    const Vec3 p1_velocity = s.velocity;
    const auto take_p1 = [&] {
        s.origin = p1_origin;
        s.velocity = p1_velocity;
    };
    if (later && !s.on_ground && s.jump_slowdown && s.pm_time != 0) {
        s.jump_slowdown = false;
        s.jump_peak = 0.0f;
    }

    // The height a step during a jump may not pass. Later variants allow 39 above the stored
    // value; variant 0 uses the value itself and treats nearly 0 as no jump.
    std::optional<float> peak;
    if (later && s.jump_slowdown) peak = s.jump_peak + 39.0f;
    if (!later && std::fabs(s.jump_peak) > 0.001f) peak = s.jump_peak;
    bool near_peak = false;
    const float z0 = start.origin[2];
    if (peak && blocked && !s.on_ground && *peak > z0) {
        // Blocked in mid-jump, a step may use only the height left to the peak. From z 100, a peak
        // of 110 allows 10 and a peak of 130 the full 18; with less than 1 left the plain slide
        // stands.
        if (*peak - z0 < 1.0f) return start;
        h = std::min(*peak - z0, 18.0f);
        near_peak = true;
    }
    const bool climbing = s.on_ladder && start.velocity[2] > 0.0f && (later || blocked);
    // A player in the air with none of these reasons keeps the plain slide.
    if (!(near_peak || s.on_ground || s.small_box || climbing)) return start;

    const bool may_step_down = !s.on_ladder && (later ? s.ground_plane : s.on_ground);
    const float down = later ? 9.0f : 0.5f * h;
    const Vec3 mins = player_mins_for_stance(s);
    const Vec3 maxs = player_maxs_for_stance(s);
    const auto clip_mode = later ? MovePath::Single : MovePath::Double;

    float g = 0.0f;
    if (blocked) {
        // Traces one unit higher than the step and takes that unit off again, so the raised box
        // keeps some clearance. With h = 18 a free trace gives g = 18, and a fraction of 0.5 gives
        // 8.5; anything under 1 is not tried.
        const Vec3 up{start.origin[0], start.origin[1], start.origin[2] + (h + 1.0f)};
        const world::TraceResult tr = move_trace(s, c, start.origin, up, mins, maxs, mask);
        g = flavour == 2 ? (h + 1.0f) * tr.fraction - 1.0f : f32(f64(h + 1.0f) * tr.fraction - 1.0);
        if (tr.allsolid == 0 && g >= 1.0f) {
            // The second slide starts over from the raised start with the original velocity, not
            // from where the first one was stopped.
            s.origin = {start.origin[0], start.origin[1], start.origin[2] + g};
            s.velocity = start.velocity;
            world::slide_move_cod1(slide_state(s), c, t, gravity, mask);
        } else {
            g = 0.0f;
        }
    }
    // Without a step up the step down starts from the first slide's end, the
    // place the move falls back to below, which then steps down the same
    // way: that trace is this one again, and its answer is this one's while
    // asking it leaves nothing. A tape counts every trace; the body rule of
    // a trace collecting touches may ignore bodies from then on, which
    // changes the next trace's mask.
    std::optional<world::TraceResult> p1_step_down;
    if (g != 0.0f || may_step_down) {
        const Vec3 from = s.origin;
        // Goes down by what was climbed plus, for a grounded player, the extra reach that holds
        // them to descending steps.
        const Vec3 to{from[0], from[1], from[2] - (g + (may_step_down ? down : 0.0f))};
        const bool bodies_ignored = c.touches != nullptr && c.touches->bodies_ignored();
        const world::TraceResult tr = move_trace(s, c, from, to, mins, maxs, mask);
        const bool left_alone = c.touches == nullptr || c.touches->bodies_ignored() == bodies_ignored;
        if (g == 0.0f && c.tape == nullptr && left_alone) p1_step_down = tr;
        if (tr.fraction < 1.0f) {
            // Coming down on an entity numbered below 64 rejects the step altogether and restores
            // the first slide.
            if (world::pmove_hit_entity_num(c, tr) < 64) {
                take_p1();
                return start;
            }
            s.origin = tr.endpos;
            s.velocity = overbounce_clip(s.velocity, tr.normal, clip_mode);
        } else {
            // Nothing underneath: only the climb is undone, not the extra reach, so walking off an
            // edge does not pull the player down.
            s.origin[2] -= g;
        }
    }

    // Measures the way covered along the current velocity. It reads `s.velocity` when called, so
    // both calls must come before `take_p1` replaces it.
    const auto progress = [&](const Vec3& p) {
        const Vec3 d = math::sub(p, start.origin);
        if (flavour == 2) return f64(d[0] * s.velocity[0] + d[1] * s.velocity[1]);
        return f64(d[0]) * s.velocity[0] + f64(d[1]) * s.velocity[1];
    };
    // The margin of 0.001 lets the plain slide win a tie. A step that reaches the jump's peak is
    // dropped as well.
    if (progress(p1_origin) + 0.001 > progress(s.origin) || (near_peak && s.origin[2] >= *peak)) {
        take_p1();
        if (may_step_down) {
            const Vec3 to{s.origin[0], s.origin[1], s.origin[2] - down};
            const world::TraceResult tr =
                p1_step_down ? *p1_step_down : move_trace(s, c, s.origin, to, mins, maxs, mask);
            if (tr.fraction < 1.0f) {
                s.origin = tr.endpos;
                s.velocity = overbounce_clip(s.velocity, tr.normal, clip_mode);
            }
        }
    }
    if (near_peak && s.origin[2] > z0) {
        double e = f64(*peak) - f64(s.origin[2]);
        if (flavour != 0) e = f64(f32(e));
        if (e >= 0.1) {
            // The speed that just reaches the peak, from v² = 2 × gravity × height: with 10 left
            // and gravity 800 about 126.5. A step in mid-jump therefore cannot carry the player
            // above it.
            const double cap = flavour == 2 ? f64(std::sqrt(f32(2.0 * e * s.gravity))) : std::sqrt(2.0 * e * s.gravity);
            s.velocity[2] = f32(std::min(f64(s.velocity[2]), cap));
        }
    }

    // Compared with the end of the plain slide and not with the start, so an ordinary slope raises
    // no step event.
    const float rise = s.origin[2] - p1_origin[2];
    if ((!later || may_step_down) && events != nullptr && std::fabs(rise) > 0.5f) {
        const std::int32_t n = net::trunc_to_i32(rise + 0.5f);
        if (n != 0) {
            const std::int32_t clamped = std::clamp(n, -16, 24);
            // The 128 keeps the parm positive: a step of 12 is sent as 140, and the clamp bounds
            // it to 112..152.
            events->push_back({EV_STEP_VIEW, clamped + 128});
            // The higher the step, the more speed it costs: 9 of 18 units leaves 0.6 of the
            // velocity and the full 18 leaves 0.2.
            const float scale = (1.0f - std::fabs(s.origin[2] - z0) / h) * 0.8f + 0.19999999f;
            for (float& x : s.velocity) x *= scale;
            const bool lerp_up = s.view_height_lerp && s.view_height_lerp_target == 40.0f;
            const bool stands =
                s.stance == Stance::Stand && !s.ads_effective && (later || (!s.ducked && !lerp_up));
            if (std::abs(clamped) >= 4 && (s.on_ground || s.small_box) && stands) {
                const std::uint8_t old = s.bob_cycle;
                // Climbing also advances the walk cycle: 4 units add 9 after truncation, and 8 or
                // more add 12. A footstep follows only if that passes one of the cycle's step
                // points.
                const float add = 7.0f + 1.25f * std::min(static_cast<float>(std::abs(clamped)) / 2.0f, 4.0f);
                s.bob_cycle = static_cast<std::uint8_t>(old + static_cast<std::uint32_t>(net::trunc_to_i32(add)));
                pm_footstep_event_cod1(s, old, s.bob_cycle, false, true, *events);
            }
        }
    }
    return start;
}

std::int32_t pm_fall_damage_cod1(PlayerMoveState& s, float fall_speed, bool dead, MoveEvents& events) {
    if (s.waterlevel > 2) return 0;
    const float g2 = s.gravity + s.gravity;
    // Turns the impact into the height of a free fall from rest, by adding the drop of this move
    // to the speed from before it. With gravity 800, fall speed -400 and 10 units dropped, e is
    // 176000 and h is 110.
    const float e = (s.move_start_origin[2] - s.origin[2]) * g2 + fall_speed * fall_speed;
    if (e < 0.0f) return 0;
    const float h = e / g2;
    const bool default_sound = (s.ground_surface_flags & 0x2000u) != 0;
    // Five bits of the surface flags hold the type that is added to the event numbers; flag 0x2000
    // forces type 0.
    const std::int32_t type = default_sound ? 0 : static_cast<std::int32_t>((s.ground_surface_flags >> 20) & 0x1Fu);
    std::int32_t damage = 0;
    if (!dead) {
        const float lo = s.fall_damage_min_height;
        const float hi = s.fall_damage_max_height;
        // A range that is empty or starts below 0 disables fall damage, as does the surface's
        // lowest flag bit.
        if (lo >= hi || (s.ground_surface_flags & 1u) != 0 || lo < 0.0f || h <= lo) {
            damage = 0;
        } else if (h >= hi) {
            damage = 100;
        } else {
            // Linear between the two heights: a range of 100 to 300 and a fall of 200 give 50.
            damage = std::clamp(net::trunc_to_i32((h - lo) / (hi - lo) * 100.0f), 0, 100);
            if (damage < 1) damage = 0;
        }
        // Level 2 water halves the damage, and truncation turns 1 into 0, which then counts as a
        // painless landing.
        if (s.waterlevel == 2) damage = net::trunc_to_i32(static_cast<float>(damage) * 0.5f);
    }
    if (damage > 0) {
        float g = 0.67f;
        if ((s.ground_surface_flags & 2u) != 0 || damage >= 100) {
            s.velocity[0] *= g;
            s.velocity[1] *= g;
        } else {
            // The slowdown lasts 500 ms plus 35 per point, at most 2000. Damage 20 gives 1200 ms
            // and a velocity factor of 0.29; from 43 points on, the time is 2000 and the factor
            // 0.2.
            const float p = std::min(35.0f * static_cast<float>(damage) + 500.0f, 2000.0f);
            s.pm_time = static_cast<std::int32_t>(p);
            // While the flag is set, friction drops to 0.3 and walk acceleration to a quarter.
            // `count_pm_time_down` clears it when `pm_time` runs out, so the two are set together.
            s.timed_flags |= 0x100u;
            const float q = std::min(std::max(p - 500.0f, 0.0f), 1000.0f);
            g = q / -1000.0f * 0.3f + 0.5f;
            s.velocity[0] *= g;
            s.velocity[1] *= g;
        }
        s.velocity[2] *= g;
        events.push_back({EV_LANDING_PAIN_DEFAULT + type, damage});
        return damage;
    }
    if (h >= 12.0f) {
        for (float& x : s.velocity) x *= 0.67f;
        const std::int32_t parm =
            h == 12.0f ? 0 : std::min(net::trunc_to_i32((h - 12.0f) / 26.0f * 4.0f + 4.0f), 24);
        events.push_back({EV_LANDING_DEFAULT + type, parm});
    } else if (h >= 8.0f) {
        // Softer landings sound like a single footstep, and only on a typed surface; 4 units or
        // less make no sound.
        if (type != 0) events.push_back({EV_FOOTSTEP_RUN_DEFAULT + type, 0});
    } else if (h > 4.0f) {
        if (type != 0) events.push_back({EV_FOOTSTEP_WALK_DEFAULT + type, 0});
    }
    return 0;
}

namespace {

bool crossed_quarter(std::uint8_t old_cycle, std::uint8_t new_cycle) {
    // Adding 64 moves the flip of the top bit to cycle values 64 and 192, which gives two steps
    // per cycle. 60 to 70 crosses, while 70 to 190 does not.
    return (((old_cycle + 64u) ^ (new_cycle + 64u)) & 0x80u) != 0;
}

std::int32_t surface_type(const PlayerMoveState& s) {
    return static_cast<std::int32_t>((s.ground_surface_flags >> 20) & 0x1Fu);
}

}  // namespace

void pm_footstep_event_cod1(const PlayerMoveState& s, std::uint8_t old_cycle, std::uint8_t new_cycle, bool walking,
                            bool land_allowed, MoveEvents& events) {
    if (!crossed_quarter(old_cycle, new_cycle)) return;
    const bool prone = s.stance == Stance::Prone;
    // Shallow water has its own sounds and ignores `land_allowed`; a fully submerged player makes
    // none.
    if (s.waterlevel == 1 || s.waterlevel == 2) {
        events.push_back({prone ? EV_FOOTSTEP_PRONE_WATER : walking ? EV_FOOTSTEP_WALK_WATER : EV_FOOTSTEP_RUN_WATER, 0});
        return;
    }
    if (s.waterlevel != 0 || !land_allowed) return;
    const std::int32_t type = surface_type(s);
    if ((s.ground_surface_flags & 0x2000u) != 0 || type == 0) return;
    // The order matters: prone comes before sprinting, and sprinting steps are numbered from
    // `EV_JUMP_DEFAULT`.
    const std::int32_t base = prone         ? EV_FOOTSTEP_PRONE_DEFAULT
                              : s.sprinting ? EV_JUMP_DEFAULT
                              : walking     ? EV_FOOTSTEP_WALK_DEFAULT
                                            : EV_FOOTSTEP_RUN_DEFAULT;
    events.push_back({base + type, 0});
}

void pm_footsteps_cod1(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context, float t,
                       MoveEvents& events) {
    const float ms = step_ms(t);
    const bool walking = s.ads_effective || (s.variant != 0 && s.leanf != 0.0f);
    const int cls = stance_class(s);
    // Set before any of the returns, so the record holds the current speed in the air and on
    // ladders too.
    s.xyspeed = std::sqrt(s.velocity[0] * s.velocity[0] + s.velocity[1] * s.velocity[1]);
    if (s.on_ladder && !s.on_ground) {
        if (s.ms_since_jump <= 299.0f) return;
        const std::uint8_t old = s.bob_cycle;
        // On a ladder the cycle follows the climbing speed: 95.25 units a second for 50 ms adds
        // 22.5, truncated to 22.
        const float rate = std::fabs(s.velocity[2]) / (walking ? 38.1f : 95.25f) * (walking ? 0.35f : 0.45f) * ms;
        s.bob_cycle = static_cast<std::uint8_t>(old + static_cast<std::uint32_t>(net::trunc_to_i32(rate)));
        if (!crossed_quarter(old, s.bob_cycle)) return;
        // Looks 31 units against `ladder_vec` for the surface being climbed; if there is none, or
        // it has no type, the metal step is used.
        const Vec3 to{s.origin[0] - 31.0f * s.ladder_vec[0], s.origin[1] - 31.0f * s.ladder_vec[1],
                      s.origin[2] - 31.0f * s.ladder_vec[2]};
        const float height = player_maxs_for_stance(s)[2];
        const world::TraceResult tr =
            world::trace_box_with_entities(context, s.origin, to, {-9, -9, 8}, {9, 9, height}, MASK_PLAYER_LIVE);
        const auto type = static_cast<std::int32_t>((tr.surface_flags >> 20) & 0x1Fu);
        events.push_back({tr.fraction < 1.0f && type != 0 ? EV_FOOTSTEP_RUN_DEFAULT + type : EV_FOOTSTEP_RUN_METAL, 0});
        return;
    }
    if (!s.on_ground) return;
    if (s.xyspeed < 10.0f) {
        // Standing still resets the cycle, so walking starts in the same phase each time. Between
        // 1 and 10 it only pauses.
        if (s.xyspeed < 1.0f) s.bob_cycle = 0;
        return;
    }
    const float F = round_away(127.0f * c.forward);
    const float R = round_away(127.0f * c.right);
    // Builds the speed expected for this input, with factors for direction, aiming and sprinting.
    // Dividing the real speed by it keeps the cadence near its base rate whenever the player moves
    // at full pace.
    double v = f64(s.speed);
    if (F != 0.0f && R != 0.0f) {
        v *= 0.9250000044703484;
        if (F < 0.0f) v *= 0.8499999940395355;
    } else if (F != 0.0f) {
        if (F < 0.0f) v *= 0.699999988079071;
    } else if (R != 0.0f) {
        v *= 0.8500000089406967;
    }
    if (walking) {
        v *= FACTOR_04;
    } else if (s.sprinting) {
        v *= FACTOR_16;
    }
    const double b = f64(s.xyspeed) / (f64(stance_speed_scale_f32(s)) * v);
    float rate = 0.0f;
    if (s.stance == Stance::Prone) {
        rate = walking ? 0.24f : 0.25f;
    } else if (cls == 1) {
        rate = walking ? 0.315f : 0.34f;
    } else if (s.moving_backward) {
        rate = walking ? 0.325f : 0.36f;
    } else {
        // Advance per millisecond at the expected speed. With 0.335 a half cycle of 128 takes
        // about 382 ms, which is the time between two upright steps.
        rate = walking ? 0.305f : 0.335f;
    }
    const std::uint8_t old = s.bob_cycle;
    const double next = f64(old) + f64(f32(b * rate)) * ms;
    // Bounded before the low byte is taken, so an extreme speed still gives a defined cycle value.
    const std::int64_t whole = std::clamp<std::int64_t>(net::trunc_to_i64(next), std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());
    s.bob_cycle = static_cast<std::uint8_t>(static_cast<std::uint64_t>(whole) & 0xFFu);
    // A player sliding without input keeps the cycle running but makes no sound. On land only
    // upright players who are not aiming are heard.
    if (F != 0.0f || R != 0.0f) {
        pm_footstep_event_cod1(s, old, s.bob_cycle, walking, cls == 0 && !s.ads_effective, events);
    }
}

std::int32_t pm_movement_dir_cod1(const PlayerMoveState& s, float forward, float right, float t) {
    const auto whole = [](float a) { return std::clamp(net::trunc_to_i32(a), -90, 90); };
    if (s.stance == Stance::Prone && s.forced_stance == NO_FORCED_STANCE) {
        // A prone player reports how far the body is turned from the view, moving or not, held to
        // 90 degrees either way.
        return whole(through_units(s.prone_direction + s.yaw_radians * -RAD_TO_DEG));
    }
    if ((forward == 0.0f && right == 0.0f) || !s.on_ground) return 0;
    const Vec3 d = math::sub(s.origin, s.move_start_origin);
    const float moved = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Motion under 5 units a second, 0.25 units in a 50 ms step, has no usable direction.
    if (moved <= 5.0f * t) return 0;
    float yaw = f32(math::atan2(f64(d[1]), f64(d[0])) * 57.29577951308232);
    if (yaw < 0.0f) yaw += 360.0f;
    float a = static_cast<float>(net::trunc_to_i32(through_units(yaw + s.yaw_radians * -RAD_TO_DEG)));
    // Backward motion is turned around so the result stays near 0: moving straight back is 180
    // from the view and becomes 0.
    if (forward < 0.0f) a = static_cast<float>(net::trunc_to_i32(through_units(a + 180.0f)));
    return whole(a);
}

std::optional<math::Vec3> fly_wish_cod1(const PlayerMoveState& s, std::uint8_t mode, float F, float R, float U,
                                        std::uint8_t flags) {
    const bool later = s.variant != 0;
    const float m = std::max({std::fabs(F), std::fabs(R), std::fabs(U)});
    const bool up = (flags & 0x10u) != 0;
    const bool down = (flags & 0x20u) != 0;
    // No wish is not the same as a zero wish: the caller then skips the acceleration and keeps the
    // velocity that friction left.
    if (!later && m == 0.0f && !up && !down) return std::nullopt;
    const bool flags_apply = !later || s.speed != 0.0f;
    // A command with flag bits and no axes has no direction to scale: its
    // axis part is 0 rather than 0/0, and the flag terms still push.
    float sp = 0.0f;
    if (m != 0.0f && (!later || s.speed != 0.0f)) {
        sp = f32(f64(m) * s.speed / (std::sqrt(f64(F) * F + f64(R) * R + f64(U) * U) * 127.0));
    }
    const auto axes = move_angle_vectors(s, mode);
    Vec3 w{};
    for (int i = 0; i < 3; ++i) w[i] = f32(f64(axes[0][i]) * sp * F + f64(axes[1][i]) * sp * R);
    w[2] = f32(f64(w[2]) + f64(sp) * U);
    // Down is twice as strong as up, so both together still push down, by 256.
    if (flags_apply) w[2] = f32(f64(w[2]) - 512.0 * (down ? 1 : 0) + 256.0 * (up ? 1 : 0));
    return w;
}

void fly_accelerate_cod1(PlayerMoveState& s, std::uint8_t mode, float F, float R, float U, std::uint8_t flags,
                         float t) {
    // The fly move does its own friction before the wish, as its caller gets both in one call.
    const double speed = std::sqrt(length_squared(s.velocity));
    const bool later = s.variant != 0;
    if (!later) {
        if (speed < STOP_SPEED) {
            s.velocity[0] = s.velocity[1] = 0.0f;
        } else {
            const float sp = f32(speed);
            // Takes off five times the speed per second: a 50 ms step keeps 0.75 of the velocity,
            // and the max stops it at 0.
            const double k = std::max(f64(sp) - 5.0 * sp * f64(t), 0.0) / f64(sp);
            for (float& x : s.velocity) x = f32(f64(x) * k);
        }
    } else if (speed < STOP_SPEED) {
        s.velocity = {};
    } else {
        // Goes through the shared friction, so ground and water drag are added where their
        // conditions hold.
        friction_drop(s, speed, t, true);
    }

    const std::optional<Vec3> wish = fly_wish_cod1(s, mode, F, R, U, flags);
    if (!wish) return;
    const Vec3 w = *wish;
    // The world's flavour plays no part in the arithmetic here; only the variant decides. `mode`
    // affects nothing but the view axes.
    const MovePath path = later ? MovePath::Single : MovePath::Double;
    const Normalised n = normalise(w, path);
    const double ws = n.length;
    const double td = f64(t);
    if (!later) {
        const double add = ws - dot3(s.velocity, n.dir);
        if (add <= 0.0) return;
        // Same rule as in `accelerate`, with a fixed acceleration of 8: a wish of 200 at t = 0.05
        // adds at most 80.
        const double step = std::min(td * (8.0 * std::max(ws, 100.0)), add);
        s.velocity = add_scaled(s.velocity, n.dir, step);
    } else {
        const float add = f32(ws) - f32(dot3(s.velocity, n.dir));
        if (add <= 0.0f) return;
        const float step = std::min(f32(std::max(ws, 100.0) * (td * 8.0)), add);
        s.velocity = add_scaled(s.velocity, n.dir, step);
    }
}


namespace detail {

void seat_weapon_pos(PlayerMoveState& s, const weapon::WeaponDef* def, std::int32_t ms) {
    if (def == nullptr) return;
    const float seconds = s.ads_held ? def->adsTransInTime : def->adsTransOutTime;
    const std::int64_t wide = net::trunc_to_i64(static_cast<double>(seconds) * 1000.0);
    const auto d = static_cast<std::int32_t>(std::clamp<std::int64_t>(wide, INT32_MIN, INT32_MAX));
    // The sign carries the direction, so one division serves raising and lowering. A time of 0.25
    // s moves the fraction by 0.2 in 50 ms; times under 1 ms fall back to 300 in and 500 out,
    // which also rules out dividing by 0.
    const float c = s.ads_held ? static_cast<float>(d >= 1 ? d : 300) : static_cast<float>(d > 0 ? -d : -500);
    s.weapon_pos_frac = std::clamp(s.weapon_pos_frac + static_cast<float>(ms) / c, 0.0f, 1.0f);
}

void forced_view_height(PlayerMoveState& s) {
    const auto changed = [&s] {
        s.stance_changed = true;
        s.clear_torso_anim = !(s.variant == 2 && (s.weaponstate == 12 || s.weaponstate == 13));
    };
    // Prone is reached in two stages, 60 to 40 on one call and 40 to 11 on a later one; the core
    // calls this only while no height lerp is running. Only entering or leaving prone reports a
    // stance change.
    if (s.forced_stance == Stance::Prone) {
        if (s.view_height_target == 60.0f) {
            s.view_height_target = 40.0f;
        } else if (s.view_height_target != 11.0f) {
            s.view_height_target = 11.0f;
            s.jump_slowdown = true;
            s.pm_time = 1800;
            changed();
        }
        return;
    }
    // Leaving prone passes through 40 as well, even if the forced stance is upright.
    if (s.view_height_target == 11.0f) {
        s.view_height_target = 40.0f;
        changed();
    } else {
        s.view_height_target = s.forced_stance == Stance::Crouch ? 40.0f : 60.0f;
    }
}

void landing_slowdown(PlayerMoveState& s) {
    float factor = 0.0f;
    if (s.pm_time > 1800) {
        s.jump_slowdown = false;
        s.jump_peak = 0.0f;
        factor = 0.65f;
    } else if (s.pm_time == 0) {
        // `pm_time` 0 marks the first ground contact after the jump. With a stored height of 100,
        // landing at 110 keeps 0.65 of the speed and at 120 only 0.5. Setting the timer makes the
        // next calls take the plain return, so the cut happens once.
        if (s.jump_peak + 18.0f > s.origin[2]) {
            s.pm_time = 1800;
            factor = 0.65f;
        } else {
            s.pm_time = 1200;
            factor = 0.5f;
        }
    } else {
        return;
    }
    for (float& v : s.velocity) v *= factor;
}

void dead_ground_friction(PlayerMoveState& s) {
    const math::Vec3& v = s.velocity;
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Takes 20 off the speed per call whatever the frame length. The early return also covers
    // speed 0, which the division below could not take.
    const float f = speed - 20.0f;
    if (f <= 0.0f) {
        s.velocity = {};
        return;
    }
    for (float& x : s.velocity) x = x / speed * f;
}

void dead_view_height(PlayerMoveState& s, float t) {
    s.view_height_lerp = false;
    // Moves to a height of 8 from either side at 180 units a second and stops exactly there; 50 ms
    // is 9 units.
    const float step = 180.0f * t;
    if (s.view_height_current > 8.0f) {
        s.view_height_current = std::max(s.view_height_current - step, 8.0f);
    } else if (s.view_height_current < 8.0f) {
        s.view_height_current = std::min(s.view_height_current + step, 8.0f);
    }
}

}  // namespace detail

void pmove_dead_linked_cod1(PlayerMoveState& s, const world::TraceContext& context, float frame_time) {
    clear_move_outputs(s);
    s.ads_held = false;
    s.move_start_origin = s.origin;
    const float t = step_time(frame_time);
    // With input not allowed the lean can only ease back to 0, still held in by walls.
    pm_update_lean_cod1(s, MoveCommand{}, false, context, t);
    s.on_ground = false;
    s.ground_plane = false;
    s.walk_normal = {0.0f, 0.0f, 1.0f};
    s.ground_surface_flags = 0;
    s.fast_stance_change = false;
    detail::dead_view_height(s, t);
    count_pm_time_down(s, step_ms(t));
}

// The body lives in this source file, so every step type needs its own explicit instantiation at
// the end. The command comes by value: the steps may edit it without touching the caller's copy.
template <Cod1MoveSteps Steps>
MoveEvents pmove_core_cod1(Steps& steps, PlayerMoveState& state, MoveCommand command,
                           const world::TraceContext& context, float frame_time,
                           const weapon::WeaponTable& weapons) {
    MoveEvents events;
    clear_move_outputs(state);
    const float t = step_time(frame_time);
    const float ms = step_ms(t);
    const std::int32_t whole_ms = whole_ms_of(ms);
    state.ms_since_jump += ms;
    // Only good until a step changes the weapon, which is why later calls look it up again.
    const weapon::WeaponDef* def = weapon_def_at(weapons, state.weapon);
    if (state.variant == 2) {
        state.lmg_weapon = def != nullptr && def->weaponClass == "lmg";
        if (state.sprinting && (state.weaponstate == 12 || state.weaponstate == 13)) {
            state.weapon_time = 0;
            state.weapon_delay = 0;
            state.weaponstate = 0;
            if (state.weapon != 0 && (state.weap_anim & ~0x200u) != 10) {
                // Sets the low bits to 10 and flips bit 0x200: 0 becomes 0x20A, and 0x20B becomes
                // 0x00A.
                state.weap_anim = (state.weap_anim & 0x200u) ^ 0x20Au;
            }
        }
    }
    const bool low = state.variant == 0 ? state.stance == Stance::Prone : state.view_height_target == 11.0f;
    if (state.ads_held && (low || (state.variant == 2 && state.lmg_weapon))) {
        command.forward = 0.0f;
        command.right = 0.0f;
    }
    if (!command.up_pressed) state.jump_held = false;
    // Without any input the previous direction stays, and pure sideways motion counts as forward.
    if (command.forward < 0.0f) {
        state.moving_backward = true;
    } else if (command.forward > 0.0f || command.right != 0.0f) {
        state.moving_backward = false;
    }
    steps.aim_spread(state, command, def, t);
    // Kept before anything can clear it; the landing test near the end compares against it.
    const bool was_on_ground = state.on_ground;
    // Fall damage, movement direction and the final velocity all measure from here, so it must be
    // set before anything moves the origin.
    state.move_start_origin = state.origin;

    // Reads `ads_held`, so outside the vehicle course it has to run after `steps.ads`.
    const auto ads_effective = [&] {
        state.ads_effective = command.ads_pressed && state.ads_held && state.stance != Stance::Prone &&
                              !detail::weapon_busy(state);
    };

    if (state.vehicle_link) {
        // A seated player has no lean, stance, traces or movement of their own; only aiming,
        // sprint, breath and the weapon go on.
        clear_ground(state);
        state.ads_held = command.ads_pressed;
        state.ads_effective =
            command.ads_pressed && state.stance != Stance::Prone && !detail::weapon_busy(state);
        steps.sprint(state, command, weapons);
        steps.breath(state, command, t, events);
        if (state.vehicle_kinds[0] == 1 && state.vehicle_kinds[1] == 3) {
            detail::weapon_step(steps, state, command, weapons, whole_ms, events);
        } else if (state.vehicle_kinds[1] == 1) {
            // This seat snaps the weapon fully up or down, while the case below moves it over the
            // weapon's own times.
            state.weapon_pos_frac = state.ads_held ? 1.0f : 0.0f;
        } else {
            detail::seat_weapon_pos(state, weapon_def_at(weapons, state.weapon), whole_ms);
        }
        state.last_cmd_angles = command.angles;
        state.ads_held_before = command.ads_pressed;
        return events;
    }

    if (state.forced_stance != NO_FORCED_STANCE) {
        // A forced stance blocks lean input, so this only brings an earlier lean back to 0.
        pm_update_lean_cod1(state, command, true, context, t);
        clear_ground(state);
        state.ground_contact = false;
        steps.ads(state, command, context, weapons, events);
        ads_effective();
        steps.sprint(state, command, weapons);
        state.stance = state.forced_stance;
        state.ducked = state.forced_stance == Stance::Crouch;
        // Waits for a running lerp to end, so the two stages into and out of prone happen one
        // after the other.
        if (state.variant != 0 && !state.view_height_lerp) {
            detail::forced_view_height(state);
            steps.view_height(state, whole_ms);
        }
        state.on_ladder = false;
        count_pm_time_down(state, ms);
        steps.breath(state, command, t, events);
        return events;
    }

    // A linked player keeps stance, lean and weapon handling but is not moved, so neither ground
    // nor water is traced.
    if (state.linked) {
        steps.ladder_yaw_cap(state, command, context);
        steps.prone_direction(state, command, context, t);
        pm_update_lean_cod1(state, command, true, context, t);
        clear_ground(state);
        steps.ads(state, command, context, weapons, events);
        ads_effective();
        steps.sprint(state, command, weapons);
        steps.stance(state, command, context, t, events);
        count_pm_time_down(state, ms);
        steps.breath(state, command, t, events);
        detail::weapon_step(steps, state, command, weapons, whole_ms, events);
        state.last_cmd_angles = command.angles;
        state.ads_held_before = command.ads_pressed;
        return events;
    }

    // Saved before the slide, which may already have cancelled the fall by the time the landing is
    // found.
    const float fall_speed = state.velocity[2];
    steps.ladder_yaw_cap(state, command, context);
    steps.prone_direction(state, command, context, t);
    pm_update_lean_cod1(state, command, true, context, t);
    // Must come before the ground trace, whose box depends on the stance.
    steps.stance(state, command, context, t, events);
    pm_water_level_cod1(state, context);
    pm_ground_trace_cod1(state, context, MASK_PLAYER_LIVE, command);
    // Marks a request filed by this first trace, so it can be told from one that comes up later in
    // the move.
    if (state.legs_event.kind != PendingJump::None) state.legs_event.started_earlier = true;
    steps.ads(state, command, context, weapons, events);
    const bool ads_pressed = command.ads_pressed;
    ads_effective();
    steps.sprint(state, command, weapons);
    steps.prone_pitch(state, context, t, events);
    const bool ladder = steps.ladder_check(state, command, context);
    // Ahead of `landing_slowdown`, so a timer ending in this move also ends its jump slowdown and
    // is not taken for a new landing.
    count_pm_time_down(state, ms);
    steps.breath(state, command, t, events);
    if (ladder) {
        steps.ladder_move(state, command, context, t, events);
    } else {
        if (state.variant != 0 && state.on_ground && state.jump_slowdown) detail::landing_slowdown(state);
        bool jumped = false;
        if (state.on_ground) {
            jumped = steps.jump_check(state, command, context, events);
            // Tested again because the jump check can take the player off the ground; a jump then
            // skips ground friction and goes straight to the air move.
            if (state.on_ground) {
                pm_friction_cod1(state, context, t);
                pm_walk_move_cod1(steps, state, command, weapon_def_at(weapons, state.weapon), context, t,
                                  MASK_PLAYER_LIVE, events);
            } else {
                pm_air_move_cod1(steps, state, command, context, t, MASK_PLAYER_LIVE, events);
            }
        } else {
            pm_air_move_cod1(steps, state, command, context, t, MASK_PLAYER_LIVE, events);
        }
        // Reset after the move, so the count starts with the next one.
        if (jumped) state.ms_since_jump = 0.0f;
    }
    // The position has changed, so ground state is taken afresh; landing, footsteps and the next
    // move rely on it.
    pm_ground_trace_cod1(state, context, MASK_PLAYER_LIVE, command);
    if (!was_on_ground && state.on_ground) {
        const std::int32_t damage = pm_fall_damage_cod1(state, fall_speed, false, events);
        state.landed_hard = state.variant == 0 ? fall_speed < -220.0f : damage > 0;
    }
    pm_water_level_cod1(state, context);
    // The variants run footsteps and weapon in opposite order, which decides the order of their
    // events in the ring.
    if (state.variant != 0) {
        pm_footsteps_cod1(state, command, context, t, events);
        detail::weapon_step(steps, state, command, weapons, whole_ms, events);
    } else {
        detail::weapon_step(steps, state, command, weapons, whole_ms, events);
        pm_footsteps_cod1(state, command, context, t, events);
    }
    state.last_cmd_angles = command.angles;
    state.ads_held_before = ads_pressed;
    // Last, because footsteps read the velocity before it is corrected. Snapping comes after the
    // correction, so the stored velocity is always whole.
    pm_velocity_from_motion_cod1(state, world_flavour(context), t);
    snap_velocity(state);
    return events;
}

template MoveEvents pmove_core_cod1<Cod1Steps>(Cod1Steps&, PlayerMoveState&, MoveCommand,
                                               const world::TraceContext&, float, const weapon::WeaponTable&);
template MoveEvents pmove_core_cod1<RecordingMoveSteps>(RecordingMoveSteps&, PlayerMoveState&, MoveCommand,
                                                        const world::TraceContext&, float,
                                                        const weapon::WeaponTable&);

}  // namespace brov::game::cod1

/*
 * Resolves stance changes, eye height, prone body fit, jumps and ladder movement against the
 * collision world, all through one `PlayerMoveState`. The variant number picks between rule sets:
 * variant 0 drives its eye height from `view_height_lerp_target`, the others from
 * `view_height_target`, and the jump and ladder checks read back what the stance check left there.
 * One prone fit test serves entering prone, turning the body, sliding and falling, and a success
 * stores the torso height and pitches. Where a view turn must be limited, the step rewrites the
 * view angle in the state, so later steps see the held view, and records the turn in `turns`.
 */
#include "game/cod1/pmove_stance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "game/movement/mantle_table.h"
#include "game/movement/move_arith.h"
#include "math/math.h"
#include "net/codec.h"
#include "world/bone_transforms.h"
#include "world/collision/surface_flags.h"

namespace brov::game::cod1 {
namespace {

using movement::detail::DEGREES_PER_UNIT;
using movement::detail::f32;
using movement::detail::f64;
using movement::detail::RAD_TO_DEG;
using movement::detail::UNITS_PER_DEGREE;
using math::Vec3;

// The masks differ from `MASK_FIT` by one bit each: 0x2000000 for variant 0 and 0x20 for the
// variant 2 prone test. `check_prone_position` singles out variant 2 only, so variant 0 probes its
// prone body with `MASK_FIT`.
constexpr std::uint32_t MASK_FIT_COD11 = 0x2810011u;
constexpr std::uint32_t MASK_FIT = 0x810011u;
constexpr std::uint32_t MASK_PRONE_UO = 0x810031u;
constexpr std::uint32_t CLIP_WORLD_INDEX = 32;

// A sweep from the origin to itself, so only `startsolid` matters: the box of this height is free
// where the player stands now.
bool fits_box(const PlayerMoveState& s, const world::TraceContext& c, float height) {
    const Vec3 mins = s.small_box ? Vec3{-8, -8, -8} : Vec3{-15, -15, 0};
    const Vec3 maxs{15, 15, height};
    const std::uint32_t mask = s.variant == 0 ? MASK_FIT_COD11 : MASK_FIT;
    return world::trace_box_with_entities(c, s.origin, s.origin, mins, maxs, mask).startsolid == 0;
}

// Tells the client which stance it was put back to. The caller has already left the stance as it
// was; a command with `wbutton1` set gets the refusal without the event.
void refuse(const MoveCommand& c, std::int32_t event, MoveEvents& events) {
    if (!c.wbutton1) events.push_back({event, 0});
}

// Degrees to 16-bit units and back (low 16 bits of the truncated units),
// minus 360 above 180.
float through_units_clamped(double degrees) {
    // The mask also folds negative angles: 270 and -90 both become 49152 units and come back as
    // -90. Results lie in (-180, 180], and a difference smaller than one unit becomes exactly 0,
    // which the callers test for.
    const auto units = static_cast<std::uint32_t>(movement::detail::degrees_to_units(degrees));
    float back = static_cast<float>(units & 0xFFFFu) * DEGREES_PER_UNIT;
    if (back > 180.0f) back -= 360.0f;
    return back;
}

// A view angle within 0.05 units of a whole unit is taken as that unit.
float snap_units(float degrees) {
    // Angles kept in radians return slightly off their unit, and the later truncation would then
    // drop a whole one: 999.98 units would read as 999, while snapping first gives 1000.
    const double u = f64(degrees) * UNITS_PER_DEGREE;
    const double r = std::round(u);
    if (std::fabs(u - r) < 0.05) return f32(r * f64(DEGREES_PER_UNIT));
    return degrees;
}

// The two forms can differ by one unit, because subtracting in float rounds before the truncation
// to units. The flag must therefore follow the arithmetic path of the variant and world.
float wrap_diff(float a, float b, bool in_double) {
    return in_double ? through_units_clamped(f64(a) - f64(b)) : through_units_clamped(f64(a - b));
}

bool double_path(const PlayerMoveState& s, const world::TraceContext& c) {
    return move_path(s.variant, world_flavour(c)) == MovePath::Double;
}

// ---------------------------------------------------------------------------
// Eye-height curves

struct CurvePoint {
    std::int32_t percent;
    float height;
};

// Every curve runs from 0 to 100 percent in rising order, which `curve_at` relies on. Heights need
// not be monotonic: `TO_40_UP` first dips from 11 to 10, and `TO_11` falls to 15 halfway, rises to
// 18, then settles at 11.
constexpr CurvePoint TO_60[] = {{0, 40}, {5, 40.5f}, {10, 41.5f}, {20, 44}, {70, 56}, {96, 58.5f}, {99, 59.5f}, {100, 60}};
constexpr CurvePoint TO_40_UP[] = {{0, 11}, {5, 10}, {30, 21}, {50, 25}, {67, 31}, {83, 34}, {100, 40}};
constexpr CurvePoint TO_40_DOWN[] = {{0, 60}, {1, 59.5f}, {4, 58.5f}, {30, 56}, {80, 44}, {90, 41.5f}, {95, 40.5f}, {100, 40}};
constexpr CurvePoint TO_11[] = {{0, 40}, {11, 38}, {22, 33}, {34, 25}, {45, 16}, {50, 15}, {55, 16}, {70, 18}, {90, 17}, {100, 11}};
constexpr CurvePoint TO_11_FAST[] = {{0, 40}, {100, 11}};

// Only 40 is approached from both sides, so only that target needs the direction flag. Any target
// other than 60 or 40 gets a prone curve.
std::span<const CurvePoint> curve_for(const PlayerMoveState& s) {
    const float target = s.view_height_lerp_target;
    if (target == 60.0f) return TO_60;
    if (target == 40.0f) return s.view_height_lerp_down ? std::span<const CurvePoint>(TO_40_DOWN) : TO_40_UP;
    return s.fast_stance_change ? std::span<const CurvePoint>(TO_11_FAST) : TO_11;
}

// Finds the first point at or past `p` and interpolates from the one before. In `TO_60`, 45
// percent lies halfway between (20, 44) and (70, 56) and gives 50. Values before the first point
// or past the last take the end heights.
float curve_at(std::span<const CurvePoint> curve, std::int32_t p) {
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i].percent < p) continue;
        if (i == 0 || curve[i].percent == p) return curve[i].height;
        const CurvePoint a = curve[i - 1];
        const CurvePoint b = curve[i];
        const float f = f32(static_cast<double>(p - a.percent) / static_cast<double>(b.percent - a.percent));
        return f32(f64(b.height - a.height) * f64(f) + f64(a.height));
    }
    return curve.back().height;
}

// Milliseconds for one leg of the eye movement. It depends on target, direction and fast flag, so
// set those first. No branch returns 0, which `percent_of` needs as its divisor.
std::int32_t lerp_duration(const PlayerMoveState& s) {
    const float target = s.view_height_lerp_target;
    if (target == 60.0f) return 200;
    if (target == 40.0f) {
        if (!s.view_height_lerp_down) return 400;
        if (s.fast_stance_change) return 100;
        return s.variant == 0 ? 150 : 200;
    }
    return s.fast_stance_change ? 200 : 400;
}

// The product is taken in 64 bits because a long elapsed time times 100 would overflow 32. The
// quotient truncates, so 199 of 200 ms is 99 percent and the leg is not finished yet.
std::int32_t percent_of(std::int32_t elapsed, std::int32_t duration) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(elapsed) * 100 / duration);
}

// The transition toward the stance's eye height that CoD1 1.1 runs inside
// the stance check.
void start_transition_cod11(PlayerMoveState& s) {
    // Each curve assumes a fixed start height, so standing to prone takes two legs, 60 to 40 and
    // then 40 to 11, and rising takes them in reverse. `view_height_cod11` calls this again when
    // the first leg ends short of the wanted height.
    s.view_height_lerp = true;
    s.view_height_lerp_ms = 0;
    if (s.stance == Stance::Prone) {
        s.view_height_lerp_target = s.view_height_current > 40.0f ? 40.0f : 11.0f;
        s.view_height_lerp_down = true;
    } else if (s.stance == Stance::Crouch || s.ducked) {
        s.view_height_lerp_target = 40.0f;
        s.view_height_lerp_down = s.view_height_current > 40.0f;
    } else {
        s.view_height_lerp_target = s.view_height_current < 40.0f ? 40.0f : 60.0f;
        s.view_height_lerp_down = false;
    }
}

void view_height_cod11(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context,
                       Stance old_stance, std::int32_t ms) {
    // `prone_crouch_box` holds for the first half of a leg, such as the first 200 ms of a 400 ms
    // one, and also before a leg has started. It drops once the eye is at 11 or the stance is no
    // longer prone.
    if (s.stance == Stance::Prone && s.view_height_current != 11.0f) {
        if (s.view_height_lerp) {
            const double progress = std::clamp(
                (static_cast<double>(s.view_height_lerp_ms) + ms) / static_cast<double>(lerp_duration(s)), 0.0, 1.0);
            s.prone_crouch_box = progress <= 0.5;
        } else {
            s.prone_crouch_box = true;
        }
    } else {
        s.prone_crouch_box = false;
    }
    // Runs once, on the move that enters prone. The other variants make this call inside the
    // stance check itself.
    if (s.stance == Stance::Prone && old_stance != Stance::Prone) prone_tilt_step(s, c, context);
    const float wanted = s.stance == Stance::Prone ? 11.0f : s.stance == Stance::Crouch ? 40.0f : 60.0f;
    if (!s.view_height_lerp) {
        if (wanted != s.view_height_current) start_transition_cod11(s);
        return;
    }
    s.view_height_lerp_ms += ms;
    const std::int32_t q = percent_of(s.view_height_lerp_ms, lerp_duration(s));
    const std::int32_t p = std::clamp(q, 0, 100);
    const float target = s.view_height_lerp_target;
    if (q >= 100) {
        s.view_height_current = target;
        s.view_height_lerp = false;
        if (wanted != target) start_transition_cod11(s);
        return;
    }
    s.view_height_current = curve_at(curve_for(s), p);
    // The player changed their mind mid-leg: the wanted height lies back beyond the start. Heading
    // down to 11 while wanting 60 turns round; heading down to 40 while wanting 11 does not, since
    // the next leg continues that way.
    const bool turns = wanted != target && (s.view_height_lerp_down ? wanted > target : wanted < target);
    if (!turns) return;
    s.view_height_lerp_down = !s.view_height_lerp_down;
    if (s.view_height_lerp_down) {
        s.view_height_lerp_target = target == 60.0f ? 40.0f : 11.0f;
    } else {
        s.view_height_lerp_target = target == 11.0f ? 40.0f : 60.0f;
    }
    // Less than one percent has passed, so the eye is still at the height the reversed leg would
    // end at; it is set there and no leg runs.
    if (q <= 0) {
        s.view_height_current = s.view_height_lerp_target;
        s.view_height_lerp = false;
        return;
    }
    // Enters the reversed leg at the mirrored point so the eye does not jump. Turning back at 30
    // percent of 60 to 40 (height 56) enters the 200 ms rise at 139 ms, and that curve passes 56
    // at 70 percent. The direction and target must already be the new ones, because
    // `lerp_duration` reads them.
    s.view_height_lerp_ms =
        net::trunc_to_i32(static_cast<double>(100 - p) * 0.009999999776482582 * lerp_duration(s));
}

// Going prone arms the same timer that `pm_check_jump_cod1` reads, so a jump soon after is weaker.
void start_jump_slowdown(PlayerMoveState& s) {
    s.jump_slowdown = true;
    s.pm_time = 1800;
}

// ---------------------------------------------------------------------------
// Prone fit

struct FitTrace {
    // Keeps one mask for all traces of a fit test. It holds the context by reference, so it must
    // not outlive the call that made it.
    const world::TraceContext& context;
    std::uint32_t mask;

    world::TraceResult box(const Vec3& a, const Vec3& b) const {
        return world::trace_tape_offset_step(context, {6, 6, 6}, mask, a, b);
    }
    world::TraceResult point(const Vec3& a, const Vec3& b) const {
        return world::trace_tape_entity_step(context, {0, 0, 5}, mask, a, b);
    }
};

bool clip_world_32(const world::TraceResult& r) {
    return r.hit_kind == world::TraceHit::ClipWorld && r.hit_index == CLIP_WORLD_INDEX;
}

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// A zero vector makes the reciprocal infinite, which is caught here and returned as a zero vector
// instead of NaNs.
Vec3 unit_or_zero(const Vec3& v) {
    const float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float r = 1.0f / std::sqrt(l2);
    if (!std::isfinite(r) || !(r > 0.0f)) return {};
    return scale(v, r);
}

float pitch_through_units(const Vec3& v) { return through_units_clamped(f64(vector_pitch_deg(v))); }

// The slope pitch along a yaw (degrees) on the plane of `n`, in f32.
float slope_pitch(const Vec3& n, float yaw_degrees) {
    // Removes from the heading its part along the normal and takes the pitch of what is left. Up
    // is negative, turned into [0, 360): with normal (-0.6, 0, 0.8) and yaw 0 the slope rises and
    // the result is about 323.1. A remainder with no horizontal part gives 270 or 90.
    const float r = yaw_degrees * 0.017453292f;
    const Vec3 d{math::cosf(r), math::sinf(r), 0.0f};
    const float q = 1.0f / (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    const Vec3 p = sub(d, scale(n, (nd * q) * q));
    if (p[0] == 0.0f && p[1] == 0.0f) return p[2] > 0.0f ? 270.0f : 90.0f;
    float a = f32(math::atan2(f64(p[2]), f64(std::sqrt(p[0] * p[0] + p[1] * p[1])))) * -RAD_TO_DEG;
    if (a < 0.0f) a += 360.0f;
    return a;
}


// Into [0, 360) by whole turns.
float into_turn(float a) { return movement::detail::normalise_360(a); }

// Into (−180, 180] by whole turns, as CoD1 1.5 and United Offensive do.
float into_half_turn(float a) {
    // Infinity would never leave the loops below. Very large finite angles would not either, since
    // subtracting 360 stops changing a big float; the `fmod` brings them into reach first.
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) > 131072.0f) a = std::fmod(a, 360.0f);
    while (a > 180.0f) a -= 360.0f;
    while (a <= -180.0f) a += 360.0f;
    return a;
}

std::int32_t units_of(float degrees) { return movement::detail::degrees_to_units(f64(degrees)); }

float sign_of(float v, float k) { return v < 0.0f ? -k : k; }

// Asks about body positions without changing the state; callers store a result with `store_body`
// once they accept it. The variant is given separately because it selects the fit rules and need
// not be the player's own.
struct ProneProbe {
    const PlayerMoveState& s;
    const world::TraceContext& context;
    std::uint8_t variant;

    ProneFit at(float yaw, float length) const {
        ProneFitRequest q;
        q.point = s.origin;
        q.yaw = yaw;
        q.length = length;
        q.variant = variant;
        q.on_ground = s.on_ground;
        return check_prone_position(context, q);
    }
    // The body between the one at `yaw` and the view, longer the nearer the
    // view it lies.
    ProneFit blended(float yaw, float view) const {
        // With the body 60 degrees from the view, `b` is 0.25: the probe lies 15 degrees from the
        // view and is 56.25 long. At 180 degrees apart it lies 135 away and is 48.75 long.
        const float e = through_units_clamped(f64(yaw - view));
        const float b = std::fabs(e) / 240.0f;
        return at(into_turn(yaw - e * (1.0f - b)), 45.0f * b + 60.0f * (1.0f - b));
    }
};

void store_body(PlayerMoveState& s, const ProneFit& fit) {
    s.torso_height = fit.torso_height;
    s.torso_pitch = fit.torso_pitch;
    s.waist_pitch = fit.waist_pitch;
}

// The body turns toward the view at up to 55 degrees a second, but only while the player moves or
// the two are over 80 degrees apart. A turn is taken only if the body fits there, otherwise the
// body keeps its old yaw.
void prone_direction_cod11(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context, float t) {
    const float x = 55.0f * t;
    const float yaw = snap_units(s.yaw_radians * RAD_TO_DEG);
    const float d = wrap_diff(s.prone_direction, yaw, world_flavour(context) != 2);
    const bool input = c.forward != 0.0f || c.right != 0.0f;
    if ((d != 0.0f && input) || std::fabs(d) > 80.0f) {
        const float step = std::fabs(d) < x ? d : sign_of(d, x);
        const float candidate = into_turn(s.prone_direction - step);
        const ProneFit fit = ProneProbe{s, context, 0}.at(candidate, 60.0f);
        if (fit.fits) {
            s.prone_direction = candidate;
            store_body(s, fit);
        } else if (std::fabs(d) > 85.1f) {
            s.deploy_refused = true;
        }
    }
    // The view may not lead the body by more than 85 degrees. If the body stays at 100 with the
    // view at 0, `d` is 100: the view is held at 15 and a turn of 15 is reported. Writing
    // `yaw_radians` makes the rest of the move use the held yaw.
    if (std::fabs(d) > 85.0f) {
        const float held = sign_of(d, 85.0f);
        s.turns.yaw_delta = d - held;
        const float report = through_units_clamped(f64(s.prone_direction - held));
        s.turns.report_yaw = report;
        s.yaw_radians = f32(f64(report) * 0.017453292519943295);
    }
}

// Works in three stages: turn the body toward the view as far as it fits, then turn the view back
// toward the body until the pair fits, then apply the yaw cap. `B` is the body yaw, `V` the wanted
// view, `u` the corrected view, `d` the signed gap, and `o` sums the view correction in angle
// units.
void prone_direction_cod15(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context, float t) {
    const bool uo_lmg = s.variant == 2 && s.lmg_weapon;
    const float cap = uo_lmg ? static_cast<float>(s.lmg_yaw_cap) : 85.0f;
    const bool turn_allowed = !(uo_lmg && s.ads_held);
    // Probes use the variant 1 rules for variant 2 as well, so the extra tests variant 2 has in
    // `check_prone_position` do not apply while turning.
    const ProneProbe probe{s, context, 1};
    const float x = 55.0f * t;
    const float V = through_units_clamped(std::round(f64(s.yaw_radians * RAD_TO_DEG) * UNITS_PER_DEGREE) *
                                          f64(DEGREES_PER_UNIT));
    float B = s.prone_direction;
    float d = through_units_clamped(f64(B - V));
    std::int32_t o = 0;
    float u = V;
    bool failed = false;
    bool report = false;
    // Starts from the stored values, so if no probe fits, `store_body` at the end writes back what
    // was there.
    ProneFit body{true, s.torso_height, s.torso_pitch, s.waist_pitch};

    if (turn_allowed && (std::fabs(d) > cap - 5.0f || (d != 0.0f && (c.forward != 0.0f || c.right != 0.0f)))) {
        // Begins at the furthest yaw this move allows and retreats toward the present yaw one
        // degree at a time. Once the rest is a degree or less, the present yaw gets the last try,
        // which bounds the loop. The body turns only if the shorter 45 unit probes at the view and
        // at the new yaw fit too.
        float f = std::fabs(d) < x ? V : (d > 0.0f ? B - x : B + x);
        bool last = false;
        for (;;) {
            const ProneFit fit = probe.blended(f, V);
            if (fit.fits) {
                body = fit;
                if (probe.at(V, 45.0f).fits && probe.at(f, 45.0f).fits) {
                    s.prone_direction = B = f;
                    d = through_units_clamped(f64(f - V));
                } else {
                    failed = true;
                }
                break;
            }
            if (last) break;
            const float rest = through_units_clamped(f64(B - f));
            if (std::fabs(rest) <= 1.0f) {
                f += rest;
                last = true;
                failed = true;
            } else {
                f += sign_of(rest, 1.0f);
            }
            f = into_turn(f);
        }
    }
    // Now the view gives way: `u` steps toward the body by at most one degree a pass, and each
    // step is added to `o` so the client's view can be turned by the same amount. The pass after
    // they meet is the last. A player limited by `lmg_yaw_cap` skips this stage.
    if (d != 0.0f && !uo_lmg) {
        float v = B;
        bool last = false;
        for (;;) {
            const bool first = probe.at(v, 45.0f).fits;
            if (first) {
                const ProneFit fit = probe.blended(v, u);
                if (fit.fits) {
                    body = fit;
                    s.prone_direction = v;
                    break;
                }
            }
            if (last) break;
            float step = through_units_clamped(f64(B - u));
            if (std::fabs(step) <= 1.0f) {
                last = true;
            } else {
                step = sign_of(step, 1.0f);
            }
            u = into_turn(u + step);
            o += units_of(step);
            d = through_units_clamped(f64(B - u));
            if (!first) v = into_turn(v + d);
            failed = true;
            report = true;
        }
    }
    // With a cap of 85 and a gap of 90, the view gives up 5 degrees, or 910 units. The held view
    // is counted from the stored body yaw.
    if (std::fabs(d) > cap) {
        const float held = sign_of(d, cap);
        o += units_of(d - held);
        u = into_turn(s.prone_direction - held);
        report = true;
    }
    // After a refusal, a corrected view within one degree of the previous yaw, on the side the
    // player is turning to, goes 98 percent of the way back to it. With `u` 10, the previous yaw
    // 10.5 and the wanted view 14, it ends at 10.49.
    if (failed) {
        s.deploy_refused = true;
        const float prev = s.prev_yaw_radians * RAD_TO_DEG;
        const float e = through_units_clamped(f64(prev - u));
        const float toward = through_units_clamped(f64(V - u));
        if (std::fabs(e) <= 1.0f && (e < 0.0f) == (toward < 0.0f)) {
            u = into_turn(u + 0.98f * e);
            o += units_of(0.98f * e);
            report = true;
        }
    }
    store_body(s, body);
    if (report) {
        // The correction is kept as an unsigned 16-bit turn, so -910 units is stored as 64626.
        s.turns.yaw_units = static_cast<std::int32_t>(static_cast<std::uint32_t>(o) & 0xFFFFu);
        s.turns.report_yaw = u;
        s.yaw_radians = f32(f64(u) * 0.01745329238474369);
    }
}

// Keeps the view pitch within 45 degrees of the torso. With the torso at 10 and the view at 60,
// `h` is -50, the view is held at 55 and a turn of -5 is reported. The stored pitch has the
// opposite sign, hence the negated conversions on the way in and out.
void view_pitch_hold(PlayerMoveState& s, const world::TraceContext& context) {
    const float q = snap_units(s.pitch_radians_neg * -RAD_TO_DEG);
    const float h = wrap_diff(s.prone_torso_pitch, q, double_path(s, context));
    if (std::fabs(h) <= 45.0f) return;
    const float held = sign_of(h, 45.0f);
    s.turns.pitch_delta = h - held;
    const float report = s.variant == 0 ? through_units_clamped(f64(s.prone_torso_pitch - held))
                                        : into_half_turn(s.prone_torso_pitch - held);
    s.turns.report_pitch = report;
    s.pitch_radians_neg = f32(f64(report) * -0.017453292519943295);
}

// One pitch toward its target by at most `rate` degrees.
float pitch_toward(const PlayerMoveState& s, const world::TraceContext& context, float current, float target,
                   float rate) {
    // The wrapped difference takes the short way round: from 0 toward 350 at a rate of 3.5 it
    // moves to -3.5, not up through 180.
    const float diff = wrap_diff(target, current, double_path(s, context));
    if (diff != 0.0f) current += std::fabs(diff) > rate ? sign_of(diff, rate) : diff;
    return s.variant == 0 ? through_units_clamped(f64(current)) : into_half_turn(current);
}

}  // namespace

// Pitch in [0, 360) with up negative: (1, 0, 1) gives 315, straight up 270. Straight down gives
// 90, and so does a zero vector.
float vector_pitch_deg(const Vec3& v) {
    if (v[0] != 0.0f || v[1] != 0.0f) {
        const double h = std::sqrt(f64(v[0]) * v[0] + f64(v[1]) * v[1]);
        double a = -math::atan2(f64(v[2]), h) * 180.0 / M_PI;
        if (a < 0.0) a += 360.0;
        return f32(a);
    }
    return v[2] > 0.0f ? 270.0f : 90.0f;
}

// Lays a bent body behind the point: torso rest `W`, middle `G` and far end `T` are found by
// dropping a box to the floor, and the two halves give the pitches. Nothing in the player state is
// touched; the caller decides whether to store the result.
ProneFit check_prone_position(const world::TraceContext& context, const ProneFitRequest& q) {
    const bool uo = q.variant == 2;
    const bool cod11 = q.variant == 0;
    const FitTrace tr{context, uo ? MASK_PRONE_UO : MASK_FIT};
    const ProneFit fail{};
    // Two kinds of refusal. `fail` never fits, while `give_up` counts as a fit with zero torso
    // values when the request is off the ground, so lacking a floor under the body does not end
    // prone in the air.
    const ProneFit give_up{!q.on_ground, 0, 0, 0};
    const Vec3& P = q.point;
    if (q.short_probe) {
        const world::TraceResult r = world::trace_box_with_entities(context, P, add(P, {0, 0, 10}), {-15, -15, 0},
                                                                    {15, 15, 30}, tr.mask);
        if (r.allsolid != 0) return fail;
        if (uo && r.startsolid != 0 && clip_world_32(r)) return fail;
    }
    // The half turn makes `F` point away from the view, toward the legs. The sweep length is cut
    // by 6 because the box itself reaches 6 further.
    const Vec3 F = world::axis_from_mode_angles(world_flavour(context), {0.0f, q.yaw - 180.0f, 0.0f})[0];
    const Vec3 A = add(P, {0, 0, 24});
    const Vec3 B = add(A, scale(F, q.length - 6.0f));
    world::TraceResult body = tr.box(A, B);
    bool blocked = false;
    float d = 0.0f;
    if (body.fraction < 1.0f) {
        if (!q.on_ground) return fail;
        // Reach includes the box's own 6: half of a 54 unit sweep gives 33. Under 17 is refused at
        // once; from there up to 40.8 the far end is raised by 22 and tried again, so legs may lie
        // up a rise. The raised sweep must be clear or reach 40.8 itself.
        d = body.fraction * (q.length - 6.0f) + 6.0f;
        if (d < 17.0f) return fail;
        blocked = true;
        if (d < 40.8f) {
            const Vec3 B2 = add(B, {0, 0, 22});
            body = tr.box(A, B2);
            if (body.fraction >= 1.0f) {
                blocked = false;
            } else {
                const Vec3 ab = sub(B2, A);
                d = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]) * body.fraction + 6.0f;
                if (d < 40.8f) return fail;
            }
        }
    } else if (!q.on_ground && cod11) {
        // In the air, variant 0 accepts a clear straight body without looking for a floor.
        return {true, 0, 0, 0};
    }
    Vec3 E = body.endpos;
    const Vec3 C{P[0] + 24.0f * F[0], P[1] + 24.0f * F[1], P[2] + 24.0f + 24.0f * F[2]};
    // Finds the floor under the middle of the body, 24 units back. Variants other than 0 refuse
    // ground whose normal has a vertical part below 0.7, about 45 degrees.
    const world::TraceResult feet = tr.box(C, sub(C, {0, 0, 55.5f}));
    if (feet.fraction >= 1.0f) return give_up;
    if (!cod11 && feet.normal[2] < 0.7f) return fail;
    const Vec3 G = feet.endpos;
    // The straight body was stopped, so the far end is sought along the slope from the floor point
    // to where the sweep stopped. `h` is the height of `C` above the floor. Variants other than 0
    // get a second sweep, continued from the first stop and 18 higher.
    if (blocked) {
        const float h = feet.fraction * 55.5f + 6.0f;
        if (-0.75f * h > d - h) return give_up;
        const Vec3 U = unit_or_zero({E[0] - G[0] + 6.0f * F[0], E[1] - G[1] + 6.0f * F[1],
                                     E[2] - G[2] + 6.0f * F[2] + 6.0f});
        const float k = q.length - 30.0f;
        const Vec3 M{(B[0] + C[0] + k * U[0]) / 2.0f, (B[1] + C[1] + k * U[1]) / 2.0f, C[2] + k * U[2]};
        world::TraceResult r = tr.box(C, M);
        if (r.fraction < 1.0f) {
            if (cod11) return give_up;
            r = tr.box(add(r.endpos, {0, 0, 18}), add(M, {0, 0, 18}));
            if (r.fraction < 1.0f) return give_up;
        }
        E = r.endpos;
    }
    // The drop is twice the height of the end over the middle plus 15, so a raised far end still
    // reaches floor about as far below the middle. The torso end uses a fixed drop around the
    // origin.
    const world::TraceResult end = tr.box(E, sub(E, {0, 0, 2.0f * (E[2] - G[2]) + 15.0f}));
    const world::TraceResult torso = tr.box(add(P, {0, 0, 24}), sub(P, {0, 0, 22.5f}));
    for (const world::TraceResult* r : {&end, &torso}) {
        if (r->fraction >= 1.0f) return give_up;
        if (uo && clip_world_32(*r)) return give_up;
        if (!cod11 && r->normal[2] < 0.7f) return fail;
    }
    const Vec3 T = end.endpos;
    const Vec3 W = torso.endpos;
    if (uo && std::fabs(f64(W[2]) - f64(P[2]) - 6.0) > 24.0) return give_up;
    // The bend between the two halves must stay within the limits, and the lines `W` to `G` and
    // `G` to `T` must be clear, or an edge between the floor points would pass through the body.
    const float a = movement::angle_delta(vector_pitch_deg(sub(T, G)), vector_pitch_deg(sub(G, W)));
    if (a < (uo ? -45.0f : -50.0f) || a > 70.0f) return give_up;
    if (tr.point(W, G).fraction < 1.0f || tr.point(G, T).fraction < 1.0f) return give_up;
    // The 6 is the box's half height, so on level floor at the origin's height the torso height is
    // about 0.
    return {true, f32(f64(W[2]) - f64(P[2]) - 6.0), pitch_through_units(sub(W, G)), pitch_through_units(sub(G, T))};
}

// Sets the yaw and pitches a prone body starts with. Both callers set the stance to prone first,
// and the boxes traced here are taken from that state.
void prone_tilt_step(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context) {
    if (s.variant == 0) {
        if (c.forward > 0.0f) {
            s.fast_stance_change = true;
            if (s.on_ground) {
                // Entering prone while moving forward becomes a hop in variant 0. The speed is the
                // root of twice gravity times the height, so it rises 34 units from standing or 24
                // when ducked. `ducked` must still hold the earlier stance here.
                s.velocity[2] = std::sqrt((s.ducked ? 48.0f : 68.0f) * s.gravity);
                s.on_ground = false;
                s.ground_plane = false;
            }
            s.aim_spread_scale = 255.0f;
        }
        const Vec3 mins = player_mins_for_stance(s);
        const Vec3 maxs = player_maxs_for_stance(s);
        // Sweeps up to 10 units and back down, moving the origin to where the box settles.
        const world::TraceResult up =
            world::trace_box_with_entities(context, s.origin, add(s.origin, {0, 0, 10}), mins, maxs, MASK_FIT_COD11);
        s.origin = world::trace_box_with_entities(context, up.endpos, s.origin, mins, maxs, MASK_FIT_COD11).endpos;
    }
    s.prone_direction = snap_units(s.yaw_radians * RAD_TO_DEG);
    const world::TraceResult down = world::trace_box_with_entities(
        context, s.origin, sub(s.origin, {0, 0, 0.25f}), player_mins_for_stance(s), player_maxs_for_stance(s),
        s.variant == 0 ? MASK_FIT_COD11 : MASK_FIT);
    const float pitch =
        down.fraction < 1.0f && down.startsolid == 0 ? slope_pitch(down.normal, s.prone_direction) : 0.0f;
    s.prone_direction_pitch = pitch;
    // The torso starts on the slope but within 45 degrees of the view: on level ground with the
    // view at 60 it starts at 15. Otherwise `view_pitch_hold` would have to turn the view.
    const float view = snap_units(s.pitch_radians_neg * -RAD_TO_DEG);
    const float h = wrap_diff(pitch, view, double_path(s, context));
    s.prone_torso_pitch = h < -45.0f ? view - 45.0f : h > 45.0f ? view + 45.0f : pitch;
}

// Resolves the stance buttons against the free space first, then moves the eye height toward the
// result. A stance that does not fit leaves the old one in place and raises an event naming it.
void pm_check_stance_cod1(PlayerMoveState& s, MoveCommand& c, const world::TraceContext& context, float t,
                          MoveEvents& events) {
    const Stance old_stance = s.stance;
    bool crouch = c.crouch_pressed;
    bool prone = c.prone_pressed;
    const bool frozen_lmg = s.variant == 2 && s.lmg_weapon && s.ads_held;
    if (!frozen_lmg) {
        // A ladder overrides both buttons, so a prone or crouched player is sent through the
        // stand-up tests below.
        if (s.on_ladder) {
            if (crouch || prone) events.push_back({EV_STANCE_FORCE_STAND, 0});
            crouch = prone = false;
        }
        if (prone) {
            bool test = s.stance != Stance::Prone;
            if (s.variant != 0 && s.stance == Stance::Prone) s.ducked = false;
            if (s.variant != 0 && !s.on_ground) test = false;
            if (test) {
                ProneFitRequest q;
                q.point = s.origin;
                q.yaw = s.yaw_radians * RAD_TO_DEG;
                q.length = 60.0f;
                q.variant = s.variant;
                q.short_probe = true;
                // Variant 0 may go prone in the air, where the fit test is more lenient; the other
                // variants reach this point only on the ground.
                q.on_ground = s.variant == 0 ? s.on_ground : true;
                const ProneFit fit = check_prone_position(context, q);
                if (fit.fits) {
                    s.torso_height = fit.torso_height;
                    s.torso_pitch = fit.torso_pitch;
                    s.waist_pitch = fit.waist_pitch;
                    s.stance = Stance::Prone;
                    if (s.variant != 0) {
                        s.ducked = false;
                        prone_tilt_step(s, c, context);
                    }
                } else {
                    s.fast_stance_change = false;
                    s.deploy_refused = true;
                    refuse(c, s.ducked ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND, events);
                }
            }
        } else {
            s.fast_stance_change = false;
            // Leaving prone tries the tallest allowed box first: 70 when crouch is not held, then
            // 50, else the player stays prone. Going from standing to crouch needs no test, as the
            // box only shrinks.
            if (s.stance == Stance::Prone) {
                if (!crouch && fits_box(s, context, 70.0f)) {
                    s.stance = Stance::Stand;
                } else if (fits_box(s, context, 50.0f)) {
                    s.stance = Stance::Crouch;
                } else {
                    refuse(c, EV_STANCE_FORCE_PRONE, events);
                }
            } else if (crouch) {
                s.stance = Stance::Crouch;
            } else if (s.stance == Stance::Crouch) {
                if (fits_box(s, context, 70.0f)) {
                    s.stance = Stance::Stand;
                } else {
                    refuse(c, EV_STANCE_FORCE_CROUCH, events);
                }
            }
        }
    }
    // Not updated on entering prone, because variant 0's `prone_tilt_step` below still reads the
    // earlier value to choose its hop.
    if (s.stance != old_stance && s.stance != Stance::Prone) s.ducked = s.stance == Stance::Crouch;
    const std::int32_t ms = whole_ms_of(step_ms(t));
    if (s.variant == 0) {
        view_height_cod11(s, c, context, old_stance, ms);
        return;
    }
    // The target changes only between eye movements, so standing to prone passes through 40 on the
    // way to 11 over several moves. The slowdown and the torso reset happen when the target
    // becomes 11, not when the button is pressed.
    if (!s.view_height_lerp) {
        const bool keep_torso = s.variant == 2 && (s.weaponstate == 12 || s.weaponstate == 13);
        float& target = s.view_height_target;
        if (s.stance == Stance::Prone) {
            if (target == 60.0f) {
                target = 40.0f;
            } else if (target != 11.0f) {
                target = 11.0f;
                start_jump_slowdown(s);
                s.stance_changed = true;
                s.clear_torso_anim = !keep_torso;
            }
        } else if (target == 11.0f) {
            target = 40.0f;
            s.stance_changed = true;
            s.clear_torso_anim = !keep_torso;
        } else {
            target = s.ducked ? 40.0f : 60.0f;
        }
    }
    // Runs after the target is chosen so that a new eye movement starts in this same move.
    pm_update_view_height_cod1(s, ms);
}

// The move that starts a movement adds no time to it; counting begins with the next. Going to 11
// in 400 ms, 220 ms is 55 percent and puts the eye at 16.
void pm_update_view_height_cod1(PlayerMoveState& s, std::int32_t ms) {
    if (!s.view_height_lerp) {
        if (s.view_height_current != s.view_height_target) {
            s.view_height_lerp = true;
            s.view_height_lerp_ms = 0;
            s.view_height_lerp_down = s.view_height_current > s.view_height_target;
            s.view_height_lerp_target = s.view_height_target;
        }
        return;
    }
    s.view_height_lerp_ms += ms;
    const std::int32_t p = percent_of(s.view_height_lerp_ms, lerp_duration(s));
    if (p > 99) {
        s.view_height_current = s.view_height_lerp_target;
        s.view_height_lerp = false;
        return;
    }
    s.view_height_current = curve_at(curve_for(s), std::clamp(p, 0, 100));
}

// Returns whether a jump started. It goes by the eye height targets, so the stance check must have
// set them for this move. Without a ladder normal it changes only the vertical speed.
bool pm_check_jump_cod1(PlayerMoveState& s, MoveCommand& c, const std::optional<Vec3>& ladder, MoveEvents& events) {
    if (s.ms_since_jump <= 499.0f) return false;
    if (s.variant != 0) {
        if (s.view_height_target == 40.0f || s.view_height_target == 11.0f) return false;
    } else if (s.stance == Stance::Prone || s.view_height_lerp_target == 11.0f ||
               (s.view_height_lerp && s.view_height_lerp_target == 40.0f) || s.ducked) {
        return false;
    }
    if (!c.up_pressed) return false;
    if (s.variant == 2 && s.lmg_weapon && s.ads_held) return false;
    // A held button gives one jump. Clearing `up_pressed` in the command also hides the press from
    // the steps that follow.
    if (s.jump_held) {
        c.up_pressed = false;
        return false;
    }
    s.on_ground = false;
    s.ground_plane = false;
    s.jump_held = true;
    // Twice gravity times a height of 39; at gravity 800 the launch speed is about 249.8.
    // `jump_peak` holds the expected top in variant 0 but the starting height in the others.
    float v2 = s.gravity * 78.0f;
    if (s.variant != 0) {
        // Reading `pm_time` must precede its reset. Above 1699 the height is divided by 2.5; below
        // that the divisor falls evenly to 1, so at 850 it is 1.75 and the jump rises about 22
        // units.
        if (s.jump_slowdown && s.pm_time <= 1800) {
            if (s.pm_time > 1699) {
                v2 = f32(f64(v2) / 2.5);
            } else {
                const float k = f32(1.0 + f64(static_cast<float>(s.pm_time)) * 1.5 * 0.0005882352706976235);
                v2 = f32(f64(v2) / f64(k));
            }
        }
        s.velocity[2] = std::sqrt(v2);
        s.jump_slowdown = true;
        s.pm_time = 0;
        s.jump_peak = s.origin[2];
    } else {
        s.velocity[2] = std::sqrt(v2);
        s.jump_peak = s.origin[2] + 39.0f;
    }
    // A ladder jump keeps 0.75 of the upward speed and sets the horizontal speed to 128. Facing
    // the ladder, the heading is mirrored on its normal: with normal (1, 0, 0), a view along -x
    // pushes the player off along +x. Facing away, they leave where they look.
    if (ladder) {
        const Vec3& n = *ladder;
        s.velocity[2] *= 0.75f;
        const float yaw = s.yaw_radians;
        Vec3 d = unit_or_zero({math::cosf(yaw), math::sinf(yaw), 0.0f});
        const float th = s.pitch_radians_neg;
        const Vec3 view{math::cosf(th) * math::cosf(yaw), math::cosf(th) * math::sinf(yaw), math::sinf(th)};
        if (view[0] * n[0] + view[1] * n[1] + view[2] * n[2] < 0.0f) {
            const float k = 2.0f * (d[0] * n[0] + d[1] * n[1]);
            d = unit_or_zero(sub({d[0], d[1], 0.0f}, scale(n, k)));
        }
        s.velocity[0] = d[0] * 128.0f;
        s.velocity[1] = d[1] * 128.0f;
        s.on_ladder = false;
    }
    // The event number is offset by five bits of the last ground's surface flags; type 0 or the
    // 0x2000 flag raises none.
    const std::int32_t type = static_cast<std::int32_t>((s.ground_surface_flags >> 20) & 0x1Fu);
    if ((s.ground_surface_flags & 0x2000u) == 0 && type != 0) events.push_back({EV_JUMP_DEFAULT + type, 0});
    s.aim_spread_scale = std::min(s.aim_spread_scale + 64.0f, 255.0f);
    s.jumped = true;
    if (!ladder) s.legs_event = {PendingJump::IgnoresLock, c.forward < 0.0f, false};
    return true;
}

// Tests at the origin the slide ended on. `on_ground` is always true here, so a missing floor is a
// refusal, and the step slide then restores its starting origin and velocity. On refusal the
// stored torso values stay.
bool Cod1Steps::prone_fits(PlayerMoveState& s, const world::TraceContext& context) {
    ProneFitRequest q;
    q.point = s.origin;
    q.yaw = s.prone_direction;
    q.length = 60.0f;
    q.variant = s.variant;
    q.on_ground = true;
    const ProneFit fit = check_prone_position(context, q);
    if (fit.fits) {
        s.torso_height = fit.torso_height;
        s.torso_pitch = fit.torso_pitch;
        s.waist_pitch = fit.waist_pitch;
    }
    return fit.fits;
}

}  // namespace brov::game::cod1

namespace brov::game::cod1 {

void pm_update_prone_direction_cod1(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context,
                                    float t) {
    // A variant 2 player with `lmg_weapon` and ADS held is limited the same way even when not
    // prone.
    const bool deployed = s.variant == 2 && s.lmg_weapon && s.ads_held;
    if (s.stance != Stance::Prone && !deployed) return;
    if (s.variant == 0) {
        prone_direction_cod11(s, c, context, t);
    } else {
        prone_direction_cod15(s, c, context, t);
    }
    view_pitch_hold(s, context);
}

void pm_update_prone_pitch_cod1(PlayerMoveState& s, const world::TraceContext& context, float t, MoveEvents& events) {
    if (s.stance != Stance::Prone) return;
    // Off the ground the floor can change under the body, so the fit is asked again. Missing floor
    // passes; only a firm refusal raises the crouch event, and the stance itself is not changed
    // here.
    if (!s.on_ground) {
        ProneFitRequest q;
        q.point = s.origin;
        q.yaw = s.prone_direction;
        q.length = 60.0f;
        q.variant = s.variant;
        q.on_ground = false;
        const ProneFit fit = check_prone_position(context, q);
        if (fit.fits) {
            store_body(s, fit);
        } else {
            events.push_back({EV_STANCE_FORCE_CROUCH, 0});
            s.deploy_refused = true;
        }
    }
    float body = 0.0f;
    float torso = 0.0f;
    // The body follows the slope along its own yaw and the torso along the view's. Without a
    // ground plane both targets are 0, so the body levels out at 70 degrees a second.
    if (s.ground_plane) {
        body = slope_pitch(s.ground_normal, s.prone_direction);
        torso = slope_pitch(s.ground_normal, s.yaw_radians * RAD_TO_DEG);
    }
    const float rate = 70.0f * t;
    s.prone_direction_pitch = pitch_toward(s, context, s.prone_direction_pitch, body, rate);
    s.prone_torso_pitch = pitch_toward(s, context, s.prone_torso_pitch, torso, rate);
}

}  // namespace brov::game::cod1

namespace brov::game::cod1 {
namespace {

constexpr std::uint32_t SURF_LADDER = 8u;

struct LadderBox {
    Vec3 mins{};
    Vec3 maxs{};
};

LadderBox ladder_box(const PlayerMoveState& s) {
    // The box starts 8 above the origin, so a ladder surface lower than that is not found.
    // `shape_in_sweep` must be given the same box, or it could skip a trace that matters.
    if (s.small_box) return {{-2, -2, 8}, {2, 2, 16}};
    const float height = s.stance == Stance::Prone ? 30.0f : s.stance == Stance::Crouch ? 50.0f : 70.0f;
    return {{-9, -9, 8}, {9, 9, height}};
}

world::TraceResult ladder_trace(const PlayerMoveState& s, const world::TraceContext& c, const Vec3& end) {
    const LadderBox box = ladder_box(s);
    if (s.variant == 0) {
        return world::trace_box_with_entities(c, s.origin, end, box.mins, box.maxs, MASK_PLAYER_LIVE);
    }
    return world::pm_trace(c, s.origin, end, box.mins, box.maxs, MASK_PLAYER_LIVE);
}

bool ladder_hit(const world::TraceResult& r) { return r.fraction < 1.0f && (r.surface_flags & SURF_LADDER) != 0; }

// Whether the world may answer a trace with the ladder flag: one none of
// whose pieces carries it never does (entity shapes and boxes carry no
// flags). A world's pieces are fixed once it is built (its edits move them,
// never change their flags) and no two worlds share a serial, so each thread
// keeps the answer of the last world it asked about.
bool world_may_have_ladders(const world::CollisionWorld& w) {
    if (w.clip_world) return true;
    struct Known {
        std::uint64_t serial = 0;  // 0: none yet
        bool ladders = true;
    };
    // Remembers one world per thread; a thread that alternates between worlds works the flags out
    // at each change.
    thread_local Known known;
    if (known.serial != w.serial()) known = {w.serial(), (world::world_surface_flags(w) & SURF_LADDER) != 0};
    return known.ladders;
}

// Whether an entity shape the ladder trace clips (of another entity, of
// contents in its mask) lies in the sweep of the box from start to end,
// tested as the entity clip tests one before clipping it: over the near
// lists when the sweep lies within them, else over the whole list.
bool shape_in_sweep(const world::TraceContext& c, const Vec3& start, const Vec3& end, const LadderBox& box) {
    Vec3 lo{};
    Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        // One unit is added around the sweep and another around each shape, so shapes up to 2
        // units away count. The test errs toward asking the trace.
        lo[i] = (std::min(start[i], end[i]) + box.mins[i]) - 1.0f;
        hi[i] = (std::max(start[i], end[i]) + box.maxs[i]) + 1.0f;
    }
    bool near_holds = c.near_entities.has_value();
    for (int i = 0; near_holds && i < 3; ++i) {
        near_holds = lo[i] >= c.near_entities->lo[i] && hi[i] <= c.near_entities->hi[i];
    }
    const std::span<const world::EntityShape> shapes = near_holds ? c.near_entities->shapes : c.shapes;
    const auto pass = static_cast<std::uint32_t>(c.pass_entity);
    for (const world::EntityShape& shape : shapes) {
        if (shape.entity_num == pass || (shape.contents & MASK_PLAYER_LIVE) == 0) continue;
        bool meets = true;
        for (int i = 0; meets && i < 3; ++i) {
            meets = !((shape.origin[i] + shape.maxs[i]) + 1.0f < lo[i] ||
                      (shape.origin[i] + shape.mins[i]) - 1.0f > hi[i]);
        }
        if (meets) return true;
    }
    return false;
}

// Whether the ladder trace to `end` must be asked: when its answer may hold
// a ladder, or asking it leaves more than its answer. The move asks it every
// time and most levels have few ladders or none. A trace through a tape is
// counted by it. The body rule of a trace collecting touches (variants 1
// and 2) adds the body of an entity whose shape it starts in to them and
// ignores bodies from then on; it acts only on a shape hit, so only when a
// shape lies in the sweep.
bool ladder_trace_needed(const PlayerMoveState& s, const world::TraceContext& c, const Vec3& end) {
    if (c.tape != nullptr || c.world == nullptr || world_may_have_ladders(*c.world)) return true;
    return s.variant != 0 && c.touches != nullptr && shape_in_sweep(c, s.origin, end, ladder_box(s));
}

// Goes by the eye height target as well as the stance, so a player getting up cannot grab a ladder
// while the target is still 11.
bool low_stance(const PlayerMoveState& s) {
    if (s.stance == Stance::Prone) return true;
    return s.variant == 0 ? s.view_height_lerp_target == 11.0f : s.view_height_target == 11.0f;
}

// The ladder's yaw, atan2 of its normal in degrees rounded to f32, a
// negative one turned into [0, 360).
float ladder_yaw(const Vec3& n) {
    if (n[0] == 0.0f && n[1] == 0.0f) return 0.0f;
    const double a = math::atan2(f64(n[1]), f64(n[0])) * 57.29577951308232;
    float y = f32(a);
    if (a < 0.0) y += 360.0f;
    return y;
}

}  // namespace

std::optional<Vec3> pm_check_ladder_cod1(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context) {
    // While this timer runs the ladder state is frozen: a player on one keeps the stored normal,
    // and nobody gets on.
    if (s.pm_time > 0 && (s.variant == 0 || (s.timed_flags & 0x300u) != 0)) {
        if (s.on_ladder) return s.ladder_vec;
        return std::nullopt;
    }
    const bool stored = s.ladder_vec[0] != 0.0f || s.ladder_vec[1] != 0.0f || s.ladder_vec[2] != 0.0f;
    // In the air on a ladder the search goes into the ladder, against its stored normal, so the
    // player can look away without letting go. Otherwise it follows the view.
    const Vec3 dir = s.on_ladder && !s.on_ground && stored
                         ? scale(s.ladder_vec, -1.0f)
                         : Vec3{math::cosf(s.yaw_radians), math::sinf(s.yaw_radians), 0.0f};
    const float distance = s.on_ground ? 8.0f : 30.0f;
    const bool was_on_ladder = s.on_ladder;
    // Cleared before the tests so that every early return below means off the ladder. The 300 ms
    // after a jump keep the player from catching the ladder they just left.
    s.on_ladder = false;
    if (low_stance(s) || s.ms_since_jump < 300.0f) return std::nullopt;
    const Vec3 end = add(s.origin, scale(dir, distance));
    if (!ladder_trace_needed(s, context, end)) return std::nullopt;
    const world::TraceResult r = ladder_trace(s, context, end);
    if (!ladder_hit(r) || (s.on_ground && !(c.forward > 0.0f))) return std::nullopt;
    // Getting on needs a second hit straight against the surface found, so a slanting view cannot
    // catch a ladder that is not directly in front. Variant 0 skips this.
    if (s.variant != 0 && !was_on_ladder &&
        !ladder_hit(ladder_trace(s, context, sub(s.origin, scale(r.normal, distance))))) {
        return std::nullopt;
    }
    s.on_ladder = true;
    s.ladder_vec = r.normal;
    return r.normal;
}

// Builds the wished velocity from climb and sidestep, accelerates toward it, brakes each axis
// without input, then presses the player against the ladder.
void ladder_accelerate_cod1(PlayerMoveState& s, const MoveCommand& c, const Vec3& n, const world::TraceContext& context,
                            float t) {
    const std::uint8_t flavour = world_flavour(context);
    const auto [forward, right_axis] = move_angle_vectors(s, flavour);
    Vec3 r{};
    {
        const float length = f32(std::sqrt(f64(right_axis[0]) * right_axis[0] + f64(right_axis[1]) * right_axis[1]));
        if (length != 0.0f) r = {f32(f64(right_axis[0]) / length), f32(f64(right_axis[1]) / length), 0.0f};
    }
    if (double_path(s, context)) {
        const double inv = 1.0 / (f64(n[0]) * n[0] + f64(n[1]) * n[1] + f64(n[2]) * n[2]);
        const double k = (f64(r[0]) * n[0] + f64(r[1]) * n[1] + f64(r[2]) * n[2]) * inv;
        r = {f32(r[0] - n[0] * inv * k), f32(r[1] - n[1] * inv * k), f32(r[2] - n[2] * inv * k)};
    } else {
        const float k = r[0] * n[0] + r[1] * n[1] + r[2] * n[2];
        r = sub(r, scale(n, k));
    }
    const float F = c.forward * 127.0f;
    const float R = c.right * 127.0f;
    const float U = c.up * 127.0f;
    // Scales by the largest input over the combined length, so holding two directions is no faster
    // than one: forward alone gives the full speed, forward and right about 0.71 of it each. No
    // input leaves the factor 0 and avoids dividing by 0.
    const float most = std::max({std::fabs(F), std::fabs(R), std::fabs(U)});
    float scale_k = 0.0f;
    if (most != 0.0f) {
        if (flavour == 1) {
            const double total = std::sqrt(f64(F) * F + f64(R) * R + f64(U) * U);
            scale_k = f32(f64(most) * s.speed / (total * 127.0));
        } else {
            scale_k = most * s.speed / (std::sqrt(F * F + R * R + U * U) * 127.0f);
        }
    }
    if (s.ads_effective || (s.variant != 0 && s.leanf != 0.0f)) {
        scale_k *= 0.4f;
    } else if (s.sprinting) {
        scale_k *= 1.6f;
    }
    float climb = 0.0f;
    // The view decides climb speed and direction. A level view at speed 200 climbs at 62.5; full
    // climb needs a forward z of 0.15, looking below -0.25 climbs down, and -0.65 gives full
    // descent.
    if (F != 0.0f) climb = F * std::clamp((forward[2] + 0.25f) * 2.5f, -1.0f, 1.0f) * 0.5f * scale_k;
    Vec3 wish{0.0f, 0.0f, climb};
    if (R != 0.0f) wish = add(wish, scale(r, R * 0.2f * scale_k));
    const float wishspeed = std::sqrt(wish[0] * wish[0] + wish[1] * wish[1] + wish[2] * wish[2]);
    if (wishspeed != 0.0f) {
        const Vec3 dir = scale(wish, 1.0f / wishspeed);
        const float add_speed = wishspeed - (s.velocity[0] * dir[0] + s.velocity[1] * dir[1] + s.velocity[2] * dir[2]);
        if (add_speed > 0.0f) {
            // Capped at the missing speed, so acceleration never overshoots the wish.
            const float accel = std::min(add_speed, 9.0f * std::max(wishspeed, 100.0f) * t);
            s.velocity = add(s.velocity, scale(dir, accel));
        }
    }
    // Without forward input the vertical speed shrinks by gravity and stops at 0, so the player
    // hangs instead of sliding down.
    if (F == 0.0f) {
        const float drop = s.gravity * t;
        float& vz = s.velocity[2];
        vz = vz > 0.0f ? std::max(vz - drop, 0.0f) : std::min(vz + drop, 0.0f);
    }
    // Sideways speed decays by 16 times its value per second: 40 over a 0.05 s step becomes 8. A
    // step of 1/16 s or longer removes it whole.
    if (R == 0.0f) {
        const float j = s.velocity[0] * r[0] + s.velocity[1] * r[1] + s.velocity[2] * r[2];
        const float drop = 16.0f * t * j;
        float next = 0.0f;
        if (std::fabs(j) > std::fabs(drop)) {
            float change = -drop;
            if (std::fabs(change) < 1.0f) change = sign_of(change, 1.0f);
            next = j + change;
        }
        s.velocity = add(s.velocity, scale(r, next - j));
    }
    // Replaces the speed along the normal with a push into the ladder, stronger while climbing, so
    // the player stays in contact.
    if (!s.on_ground) {
        const float target = climb > 0.0f ? -500.0f : -250.0f;
        const float along = s.velocity[0] * n[0] + s.velocity[1] * n[1];
        s.velocity[0] += n[0] * (target - along);
        s.velocity[1] += n[1] * (target - along);
    }
}

// The angle from the view to the direction into the ladder. With the normal at 180 and the view at
// 30 it is -30; larger angles stop at 75 either way.
void ladder_movement_dir_cod1(PlayerMoveState& s, const Vec3& n) {
    const float yaw = snap_units(s.yaw_radians * RAD_TO_DEG);
    const float d = through_units_clamped(f64(ladder_yaw(n) + 180.0f - yaw));
    s.movement_dir = std::clamp(net::trunc_to_i32(d), -75, 75);
}

// Holds the view within `ladder_yaw_cap` degrees of facing the ladder; a cap of 0 means no limit.
// With the normal at 180, the view at 100 and a cap of 75, the view is held at 75 and a turn of
// -25 is reported.
void pm_ladder_yaw_cap_cod1(PlayerMoveState& s, const world::TraceContext& context) {
    if (!s.on_ladder || s.on_ground || s.ladder_yaw_cap == 0) return;
    const auto cap = static_cast<float>(s.ladder_yaw_cap);
    const float L = s.variant == 0 ? f32(f64(ladder_yaw(s.ladder_vec)) + 180.0) : ladder_yaw(s.ladder_vec) + 180.0f;
    const float v = snap_units(s.yaw_radians * RAD_TO_DEG);
    const float d = wrap_diff(L, v, double_path(s, context));
    if (std::fabs(d) <= cap) return;
    const float held = sign_of(d, cap);
    s.turns.yaw_delta = d - held;
    float w = 0.0f;
    if (s.variant == 0) {
        w = through_units_clamped(f64(L) - f64(held));
        if (w < 0.0f) w += 360.0f;
    } else {
        w = into_turn(L - held);
    }
    s.turns.report_yaw = w;
    s.yaw_radians = f32(f64(w) * 0.017453292519943295);
}

}  // namespace brov::game::cod1

namespace brov::game::cod1 {

// Builds the whole move entry for the real steps here, so a step whose signature no longer meets
// `Cod1MoveSteps` stops this file from compiling.
template MoveEvents pmove_cod1<Cod1Steps>(Cod1Steps&, ClientMoveCod1&, const UserCmdCod1&, float,
                                          const world::TraceContext*, const weapon::WeaponTable&);

}  // namespace brov::game::cod1

// The body of a CoD2 movement step: the view angles with their clamps and
// the prone body turn, the stance step with its fit checks and the
// view-height lerp, the lean, and the bob cycle with its footsteps.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "game/cod2/pmove_steps.h"
#include "game/combat/slopes.h"
#include "game/movement/lean.h"
#include "game/movement/mantle_table.h"
#include "math/math.h"
#include "math/unit_vec.h"
#include "math/yaw.h"
#include "math/x87.h"

namespace brov::game::cod2::detail {

namespace {

using math::Vec3;

// All prone body traces go through fit_trace and so test against this fixed mask; the mask of the
// move itself, pm.tracemask, plays no part in whether a prone body fits.
constexpr std::uint32_t MASK_PRONE_FIT = 0x810011u;

// True when either bit is set. The same two bits dictate the stance in stance_step: 0x100 forces
// the prone flag and 0x200 the crouch flag.
bool locked(const Cod2PlayerState& ps) { return (ps.eFlags & 0x300) != 0; }
// Keeps the low 16 bits and reads them as signed, so angle sums wrap around the circle instead of
// growing: 40000 becomes -25536.
std::int16_t wrap16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }
// The factor is 360/65536, so 16384 gives 90 degrees and the result lies in [-180, 180).
float signed_short_angle(std::int32_t s) { return static_cast<float>(wrap16(s)) * 0.0054931640625f; }

// Keeps view angle `i` within `range` of `base`: the excess goes into the
// delta angle and the view angle becomes base ± range.
void clamp_about(Cod2PlayerState& ps, int i, float base, float range) {
    // The normalised difference makes the test work across the 0/360 seam. With base 350, range 45
    // and a view of 40, off is 50, not -310.
    const float off = angle_normalize_180(ps.viewangles[i] - base);
    if (off > range) {
        // The view is rebuilt on each command as command angle plus delta, so the excess must
        // leave the delta too; otherwise the next command would bring the unclamped angle back. In
        // the example above the delta loses 5 degrees and the view becomes 395, stored as 35.
        ps.delta_angles[i] = wrap16(ps.delta_angles[i] - angle_to_short(off - range));
        ps.viewangles[i] = angle_normalize_360(base + range);
    } else if (off < -range) {
        ps.delta_angles[i] = wrap16(ps.delta_angles[i] + angle_to_short(-range - off));
        ps.viewangles[i] = angle_normalize_360(base - range);
    }
}

// Turns the view yaw by `degrees` together with its delta angle.
void turn_view(Cod2PlayerState& ps, float degrees) {
    // Changing only the view angle would last for a single move, because update_view_angles
    // recomputes it from the command and this delta.
    ps.delta_angles[1] = wrap16(ps.delta_angles[1] + angle_to_short(degrees));
    ps.viewangles[1] = angle_normalize_360(ps.viewangles[1] + degrees);
}

// The box need not be symmetric: half_lo sets the two horizontal minimums and half_hi the two
// maximums, while the z limits are given relative to the traced point.
world::MoveTraceCod2 fit_trace(Cod2PmoveContext& pm, const Vec3& start, const Vec3& end, float half_lo,
                               float half_hi, float z_lo, float z_hi) {
    return world::pm_trace_cod2(pm.trace_ctx, start, end, {-half_lo, -half_lo, z_lo}, {half_hi, half_hi, z_hi},
                                MASK_PRONE_FIT);
}

// Tests a body turned toward y while the view stays where it is. A pass writes the torso and waist
// pitches into the player state and a failure zeroes them, so this is not a pure query.
bool prone_turn_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, float y) {
    const Cod2PlayerState& ps = *pm.ps;
    const float d = angle_normalize_180(y - ps.viewangles[1]);
    // The normalised difference is at most 180 degrees, so k runs from 0 to 0.75.
    const float k = std::fabs(d) / 240.0f;
    ProneFit fit;
    // The yaw tested lies between y and the view, and the body tested gets shorter as the two
    // part. With y at 90 and the view at 30, d is 60 and k is 0.25, giving a yaw of 90 - 60 * 0.75
    // = 45 and a length of 11.25 + 49.5 = 60.75. With no offset it is the full 66 along y.
    fit.yaw = angle_normalize_360(f32(f64(y) - f64(d) * (1.0 - f64(k))));
    fit.length = f32(f64(k) * 45.0 + (1.0 - f64(k)) * 66.0);
    fit.skip_first = true;
    fit.on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
    fit.write_torso = true;
    return prone_fit_check(pm, pml, fit);
}

// A shorter straight probe at exactly the given yaw, with no blending toward the view. prone_turn
// uses it for the yaws the body or the view would take.
bool prone_fit_at(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, float yaw) {
    ProneFit fit;
    fit.yaw = yaw;
    fit.length = 45.0f;
    fit.skip_first = true;
    fit.on_ground = pm.ps->groundEntityNum != world::ENTITY_NUM_NONE;
    return prone_fit_check(pm, pml, fit);
}

// `previous_yaw` is the view yaw the player state held when this move began
// (the yaw the last move left), `asked_yaw` the yaw this command's angles
// give before any clamp.
void prone_turn(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, float previous_yaw, float asked_yaw) {
    Cod2PlayerState& ps = *pm.ps;
    const float cap = pm.settings.prone_yawcap;
    const float m = angle_normalize_180(ps.proneDirection - ps.viewangles[1]);
    // Without forward input the body stays put until the view comes within 5 degrees of the cap,
    // unless the player strafes; with forward or backward input any offset makes it follow.
    const bool follow = pm.cmd.forward_move == 0 ? (std::fabs(m) > cap - 5.0f || (m != 0.0f && pm.cmd.right_move != 0))
                                                 : m != 0.0f;
    bool blocked = false;
    if (follow) {
        // The body turns at 55 degrees per second, so a 50 ms move allows 2.75 degrees.
        const float turn = f32(f64(static_cast<float>(pml.msec)) * 0.055);
        float y = ps.viewangles[1];
        // m is body minus view, so a positive m means the body yaw has to fall to approach the
        // view. An offset smaller than the turn skips this line and the view yaw itself is tried,
        // which prevents overshoot.
        if (std::fabs(m) >= turn) y = angle_normalize_360(m > 0.0f ? ps.proneDirection - turn : ps.proneDirection + turn);
        // The step back that reaches the body is tried too: a turn check
        // that passes there writes the torso values the last failing one
        // cleared.
        bool reached = false;
        // Each failed yaw is moved one degree back toward the current body yaw. The count only
        // bounds the loop: the starting yaw is at most half a circle away, so fewer than 400 steps
        // reach the body.
        for (int tries = 0; tries < 400; ++tries) {
            if (prone_turn_check(pm, pml, y)) {
                // The blended check alone is not enough to commit the turn; the short body must
                // also fit straight along the view and straight along the new yaw. If either
                // fails, proneDirection keeps its value and the move counts as blocked.
                if (prone_fit_at(pm, pml, ps.viewangles[1]) && prone_fit_at(pm, pml, y)) {
                    ps.proneDirection = y;
                } else {
                    blocked = true;
                }
                break;
            }
            if (reached) break;
            const float back = angle_normalize_180(ps.proneDirection - y);
            if (std::fabs(back) <= 1.0f) {
                // Within a degree of the body, y lands on the body yaw itself and gets one last
                // try in the next pass, after which the loop ends whatever the result.
                reached = true;
                blocked = true;
                y = angle_normalize_360(y + back);
            } else {
                y = angle_normalize_360(y + (back > 0.0f ? 1.0f : -1.0f));
            }
        }
    }
    // A body that does not fit where it lies is looked for away from the
    // view: after each degree the view comes back, the tested yaw moves on
    // by the view's new offset from the body, as the CoD1 hold search moves
    // its own.
    float tested = ps.proneDirection;
    // When the body fits at once this leaves in the first pass and changes nothing but the torso
    // values. Otherwise each pass costs the view one degree, and the loop ends at the latest when
    // the view meets the body.
    for (int tries = 0; tries < 400; ++tries) {
        const float d = angle_normalize_180(ps.proneDirection - ps.viewangles[1]);
        if (d == 0.0f) break;
        const bool fits = prone_fit_at(pm, pml, tested);
        if (fits && prone_turn_check(pm, pml, tested)) break;
        // The clamp makes the last step exactly the remaining offset, so the view lands on the
        // body yaw instead of swinging past it.
        turn_view(ps, std::clamp(d, -1.0f, 1.0f));
        blocked = true;
        // The offset is taken after the view has moved. With the body at 100 and the view at 90,
        // the first failure puts the view at 91 and the tested yaw at 109; a second puts them at
        // 92 and 117.
        if (!fits) tested = angle_normalize_360(tested + angle_normalize_180(ps.proneDirection - ps.viewangles[1]));
        if (std::fabs(d) <= 1.0f) break;
    }
    // Runs whether or not anything blocked the body, since the body may have lagged behind a fast
    // turn of the view.
    clamp_about(ps, 1, ps.proneDirection, cap);
    if (blocked) {
        ps.pm_flags |= 0x10000;
        // The hold above moves the view back in whole degrees, so a player
        // pressing on against what blocks him would be pushed up to a degree
        // behind where the last move had left him, again on every command:
        // the view would shudder. So the yaw compared is the one the last
        // move left (as the CoD1 prone turn compares), not this command's:
        // when the view ended behind it by a degree or less and the command
        // asked for more on that same side (strictly: a command that asks
        // nothing further is not pressing on), the view gets back 0.98 of the
        // shortfall and rests just short of where it was.
        const float back = angle_normalize_180(previous_yaw - ps.viewangles[1]);
        const float further = angle_normalize_180(asked_yaw - ps.viewangles[1]);
        const bool same_way = (back > 0.0f && further > 0.0f) || (back < 0.0f && further < 0.0f);
        // Suppose the last move left the yaw at 30, the hold ended at 29.4 and the command asked
        // for 33. Then back is 0.6 and further 3.6, both positive, so the view turns by 0.588 to
        // 29.988.
        if (std::fabs(back) <= 1.0f && same_way) turn_view(ps, back * 0.98f);
    }
    // The pitch may stray 45 degrees either way from proneTorsoPitch, which prone_ground_checks
    // eases toward the slope underfoot. As in clamp_about the delta absorbs the excess, but the
    // result is kept in signed form rather than in 0 to 360.
    const float pitch_off = angle_normalize_180(ps.viewangles[0] - ps.proneTorsoPitch);
    if (pitch_off > 45.0f) {
        ps.delta_angles[0] = wrap16(ps.delta_angles[0] - angle_to_short(pitch_off - 45.0f));
        ps.viewangles[0] = angle_normalize_180(ps.proneTorsoPitch + 45.0f);
    } else if (pitch_off < -45.0f) {
        ps.delta_angles[0] = wrap16(ps.delta_angles[0] + angle_to_short(-45.0f - pitch_off));
        ps.viewangles[0] = angle_normalize_180(ps.proneTorsoPitch - 45.0f);
    }
}

void ladder_clamp(Cod2PmoveContext& pm, Cod2PmoveLocals&) {
    Cod2PlayerState& ps = *pm.ps;
    const float cap = pm.settings.ladder_yawcap;
    // Applies only to a player on a ladder with no ground under him; a cap of zero turns the clamp
    // off rather than freezing the view.
    if ((ps.pm_flags & 0x20) == 0 || ps.groundEntityNum != world::ENTITY_NUM_NONE || cap == 0.0f) return;
    // vLadderVec points away from the ladder, as ladder_footstep reaches the surface by tracing
    // against it. Half a turn more gives the yaw that faces the ladder.
    const float ladder_yaw = math::vector_to_yaw_cod2(ps.vLadderVec[0], ps.vLadderVec[1]) + 180.0f;
    clamp_about(ps, 1, ladder_yaw, cap);
}

// Keyframes (percent, height) of the four view-height lerps.
struct Key {
    // Percents must rise within a table, starting at 0 and ending at 100: key_height takes the
    // first key at or beyond p and blends from the one before it.
    std::int32_t percent;
    float height;
};
// The height is not monotonic: it dips to 15 halfway and comes back up to 18 before settling at
// 11. Code that reads the current height during this lerp cannot assume it only falls.
constexpr std::array<Key, 10> TO_PRONE{{{0, 40}, {11, 38}, {22, 33}, {34, 25}, {45, 16}, {50, 15}, {55, 16},
                                        {70, 18}, {90, 17}, {100, 11}}};
constexpr std::array<Key, 7> PRONE_TO_CROUCH{{{0, 11}, {5, 10}, {30, 21}, {50, 25}, {67, 31}, {83, 34}, {100, 40}}};
constexpr std::array<Key, 8> STAND_TO_CROUCH{
    {{0, 60}, {1, 59.5f}, {4, 58.5f}, {30, 56}, {80, 44}, {90, 41.5f}, {95, 40.5f}, {100, 40}}};
constexpr std::array<Key, 8> CROUCH_TO_STAND{
    {{0, 40}, {5, 40.5f}, {10, 41.5f}, {20, 44}, {70, 56}, {96, 58.5f}, {99, 59.5f}, {100, 60}}};

// Linear between neighbouring keys and held at the end heights outside the table. In TO_PRONE, p =
// 28 lies midway between 22 and 34, so the height is midway between 33 and 25, which is 29.
float key_height(std::span<const Key> keys, std::int64_t p) {
    if (p < 1) return keys[0].height;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (p > keys[i].percent) continue;
        const Key& a = keys[i - 1];
        const Key& b = keys[i];
        if (p == b.percent) return b.height;
        const float f = static_cast<float>(p - a.percent) / static_cast<float>(b.percent - a.percent);
        return f32(f64(a.height) + (f64(b.height) - f64(a.height)) * f64(f));
    }
    return keys.back().height;
}

float lerp_height(std::int32_t target, bool down, std::int64_t p) {
    if (target == 11) return key_height(TO_PRONE, p);
    // Crouch height is the one target reached from both sides, so the direction has to choose
    // between coming down from 60 and coming up from 11.
    if (target == 40) return down ? key_height(STAND_TO_CROUCH, p) : key_height(PRONE_TO_CROUCH, p);
    return key_height(CROUCH_TO_STAND, p);
}

// Milliseconds for one stage: 400 for both lerps between prone and crouch, 200 for both between
// crouch and stand. The backdating in view_height_lerp relies on these values as 4 and 2 ms per
// percent.
std::int64_t lerp_duration(std::int32_t target, bool down) {
    if (target == 11) return 400;
    if (target == 40 && !down) return 400;
    return 200;
}

// Start and end are the same point, so only startsolid matters: does a box of the asked height fit
// where the player is now. The height is passed in because pm.maxs may not be that of the stance
// being tried.
bool stance_blocked(Cod2PmoveContext& pm, float maxs_z, std::uint32_t mask) {
    const Cod2PlayerState& ps = *pm.ps;
    const Vec3 maxs{pm.maxs[0], pm.maxs[1], maxs_z};
    return world::pm_trace_cod2(pm.trace_ctx, ps.origin, ps.origin, pm.mins, maxs, mask).startsolid;
}

}  // namespace

}  // namespace brov::game::cod2::detail

namespace brov::game::cod2 {

float vector_pitch_cod2(const math::Vec3& v) {
    using detail::f32;
    using detail::f64;
    // A vertical vector has no horizontal length to measure against, so it is answered directly:
    // 270 for up and 90 for down. A zero vector also gives 90.
    if (v[0] == 0.0f && v[1] == 0.0f) return v[2] > 0.0f ? 270.0f : 90.0f;
    const double horizontal = std::sqrt(f64(v[0]) * f64(v[0]) + f64(v[1]) * f64(v[1]));
    // Pitch grows downward, hence the minus sign, and is then moved into 0 to 360. A vector of (1,
    // 0, 1) gives -45, returned as 315.
    float pitch = f32(-math::atan2(f64(v[2]), horizontal) * 180.0 / 3.141592653589793);
    if (pitch < 0.0f) pitch += 360.0f;
    return pitch;
}

}  // namespace brov::game::cod2

namespace brov::game::cod2::detail {

// Builds the angles from command plus delta, then applies the limits of the state the player is
// in. The locked and mantle cases return early, so neither the ladder and prone limits nor the
// lean step runs for them.
void update_view_angles(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    // Must be read before the loop below overwrites the yaw; prone_turn compares its result with
    // where the last move left the view.
    const float previous_yaw = ps.viewangles[1];
    const std::int32_t up = angle_to_short(pm.settings.view_pitch_up);
    const std::int32_t down = angle_to_short(pm.settings.view_pitch_down);
    const std::int32_t cmd_pitch = wrap16(pm.cmd.angles[0]);
    std::int32_t p = wrap16(static_cast<std::int64_t>(pm.cmd.angles[0]) + ps.delta_angles[0]);
    if (p > down) {
        // The delta is set so that this command's pitch lands exactly on the limit. Motion past
        // the limit is therefore not stored up, and moving the view back takes effect at once.
        ps.delta_angles[0] = wrap16(down - cmd_pitch);
        p = down;
    } else if (p < -up) {
        ps.delta_angles[0] = wrap16(-(cmd_pitch + up));
        p = -up;
    }
    ps.viewangles[0] = signed_short_angle(p);
    for (int i = 1; i < 3; ++i) {
        ps.viewangles[i] = signed_short_angle(static_cast<std::int32_t>(
            wrap16(static_cast<std::int64_t>(pm.cmd.angles[i]) + ps.delta_angles[i])));
    }
    if (locked(ps)) {
        for (int i = 0; i < 2; ++i) clamp_about(ps, i, ps.viewAngleClampBase[i], ps.viewAngleClampRange[i]);
        return;
    }
    if ((ps.pm_flags & 0x4) != 0 && pm.settings.mantle_enable) {
        clamp_about(ps, 1, ps.mantleState.yaw, pm.settings.mantle_view_yawcap);
        return;
    }
    // Taken before ladder_clamp and prone_turn alter the yaw, so it still says what the player
    // asked for.
    const float asked_yaw = ps.viewangles[1];
    ladder_clamp(pm, pml);
    if ((ps.pm_flags & 0x1) != 0) prone_turn(pm, pml, previous_yaw, asked_yaw);
    if (ps.pm_type == 0 || ps.pm_type == 1) update_lean(pm, pml);
}

// Moves leanf toward the held side or back to zero, then cuts it to what the surroundings allow.
// The sign is the side and the size the amount.
void update_lean(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    const float msec = static_cast<float>(pml.msec);
    // Holding both lean buttons cancels out to zero, which counts as no input and lets the lean
    // return.
    std::int32_t input = ((pm.cmd.buttons & 0x80u) != 0 ? 1 : 0) - ((pm.cmd.buttons & 0x40u) != 0 ? 1 : 0);
    if ((ps.pm_flags & 0x8000) != 0 || ps.pm_type > 5 ||
        (ps.groundEntityNum == world::ENTITY_NUM_NONE && ps.pm_type != 1)) {
        input = 0;
    }
    // A view heading for prone height allows half the lean of the other stances.
    const float limit = ps.viewHeightTarget == 11 ? 0.25f : 0.5f;
    if (locked(ps) || input == 0) {
        // Returning covers the full limit in 280 ms and leaning out takes 350 ms. With a limit of
        // 0.5, a 70 ms move gives back 0.125 but adds only 0.1.
        const double back = (f64(msec) / 280.0) * f64(limit);
        if (ps.leanf > 0.0f) {
            // Clamping at zero stops the return from crossing over into a lean to the other side.
            ps.leanf = std::max(f32(f64(ps.leanf) - back), 0.0f);
        } else if (ps.leanf < 0.0f) {
            ps.leanf = std::min(f32(f64(ps.leanf) + back), 0.0f);
        }
    } else {
        const double step = (f64(msec) / 350.0) * f64(limit);
        if (input > 0 && ps.leanf < limit) {
            ps.leanf = std::min(f32(f64(ps.leanf) + step), limit);
        } else if (input < 0 && ps.leanf > -limit) {
            ps.leanf = std::max(f32(f64(ps.leanf) - step), -limit);
        }
    }
    if (ps.leanf == 0.0f) return;
    const Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    // Only the sign of the lean goes in, so the trace runs to a full lean and its fraction
    // measures the room on that side regardless of the present amount.
    const Vec3 target = movement::apply_lean_offset(eye, math::deg_to_rad_x87(ps.viewangles[1]),
                                                    ps.leanf > 0.0f ? 1.0f : -1.0f, 1);
    const world::MoveTraceCod2 t = world::pm_trace_cod2(pm.trace_ctx, eye, target, {-8, -8, -8}, {8, 8, 8}, MASK_PLAYER_COD2);
    // Solves fraction = 1 - (1 - w)^2 for the lean w that reaches the obstacle. A fraction of 0.75
    // gives 0.5, so a lean of 0.5 is cut only when less than three quarters of the path is free; a
    // fraction of 0 removes the lean.
    const float w = 1.0f - std::sqrt(1.0f - t.fraction);
    if (std::fabs(ps.leanf) > w) ps.leanf = ps.leanf > 0.0f ? w : -w;
}

// Lays a body out behind the origin, with the head at the origin, the feet at the far end and the
// waist between, using traces of a box 6 units to each side. It refuses on walls, steep ground,
// too sharp a bend or no headroom. The player state changes only when fit.write_torso is set.
bool prone_fit_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, const ProneFit& fit) {
    Cod2PlayerState& ps = *pm.ps;
    const Vec3 origin = ps.origin;
    // With write_torso set, every refusal clears the three torso values, so none from an earlier
    // pass survive a failed check.
    const auto refuse = [&] {
        if (fit.write_torso) {
            ps.fTorsoHeight = 0.0f;
            ps.fTorsoPitch = 0.0f;
            ps.fWaistPitch = 0.0f;
        }
        return false;
    };
    // Checks that there is room for the wider box around the origin itself. The turn checks set
    // skip_first because they concern a player who is already prone.
    if (!fit.skip_first) {
        const Vec3 up{origin[0], origin[1], origin[2] + 10.0f};
        const world::MoveTraceCod2 t = fit_trace(pm, origin, up, 15.0f, 15.0f, 0.0f, fit.height);
        if (t.fraction < 1.0f || t.startsolid) return refuse();
    }
    // A normal z of 0.7 is a slope of about 45.6 degrees; anything steeper cannot carry a prone
    // body.
    if (fit.on_ground && pml.ground_plane && pml.ground_trace.normal[2] < 0.7f) return refuse();
    // Half a turn from the facing yaw, because the legs stretch out behind the head.
    const Vec3 dir = math::angles_to_axis(0.0f, fit.yaw - 180.0f, 0.0f)[0];
    const Vec3 start{origin[0], origin[1], origin[2] + fit.height - 6.0f};
    // The box extends 6 units beyond its centre, so the centre stops 6 short for its far face to
    // end at the full length.
    const float reach_full = fit.length - 6.0f;
    Vec3 end{start[0] + dir[0] * reach_full, start[1] + dir[1] * reach_full, start[2]};
    world::MoveTraceCod2 t = fit_trace(pm, start, end, 6.0f, 6.0f, -6.0f, 6.0f);
    float reach = fit.length;
    bool shortened = false;
    Vec3 point = end;
    if (t.fraction < 1.0f) {
        if (!fit.on_ground) return refuse();
        // Adding the 6 back turns the centre's travel into body length. With a length of 66 and a
        // fraction of 0.5, the reach is 30 + 6 = 36. Anything under 17 is too short to lie in.
        reach = t.fraction * reach_full + 6.0f;
        if (reach < 17.0f) return refuse();
        shortened = true;
        point = {start[0] + dir[0] * (reach - 6.0f), start[1] + dir[1] * (reach - 6.0f), start[2]};
        // A strongly shortened body must instead clear the obstacle: the same path is traced 22
        // units higher over its full length, and the feet then start from that raised end. For a
        // height of 30 the threshold is 0.7 * 24 + 48 = 64.8.
        if (reach < 0.7f * (fit.height - 6.0f) + 48.0f) {
            const Vec3 high{start[0], start[1], start[2] + 22.0f};
            const Vec3 high_end{end[0], end[1], end[2] + 22.0f};
            t = fit_trace(pm, high, high_end, 6.0f, 6.0f, -6.0f, 6.0f);
            if (t.fraction < 1.0f) return refuse();
            point = high_end;
        }
    }
    const Vec3 feet_top = point;
    // From the normal start height this lowers the box centre to 31.5 below the origin, so its
    // underside reaches 37.5 below.
    const Vec3 feet_low{point[0], point[1], point[2] - (fit.height - 6.0f) - (37.5f - 6.0f)};
    t = fit_trace(pm, feet_top, feet_low, 6.0f, 6.0f, -6.0f, 6.0f);
    // Only steep ground refuses here. If the drop meets nothing, the fraction is 1 and the feet
    // hang at the lowest point, leaving the bend test to judge the pose.
    if (t.fraction < 1.0f && t.normal[2] < 0.7f) return refuse();
    const Vec3 feet{feet_top[0], feet_top[1], feet_top[2] + t.fraction * (feet_low[2] - feet_top[2])};
    Vec3 waist{origin[0] + dir[0] * (reach * 0.5f), origin[1] + dir[1] * (reach * 0.5f), origin[2]};
    // When something cut the body short, the ground under the waist is sought from the feet:
    // across at 18 units above them toward the middle, then down 36. This way the waist stays on
    // the side of an obstacle that the feet can reach.
    if (fit.on_ground && shortened) {
        const Vec3 lift{feet[0], feet[1], feet[2] + 18.0f};
        const Vec3 mid{waist[0], waist[1], waist[2] + 18.0f};
        const world::MoveTraceCod2 a = fit_trace(pm, lift, mid, 6.0f, 6.0f, -6.0f, 6.0f);
        const Vec3 at{lift[0] + a.fraction * (mid[0] - lift[0]), lift[1] + a.fraction * (mid[1] - lift[1]), mid[2]};
        const Vec3 below{at[0], at[1], at[2] - 18.0f - 18.0f};
        const world::MoveTraceCod2 b = fit_trace(pm, at, below, 6.0f, 6.0f, -6.0f, 6.0f);
        waist = {at[0], at[1], at[2] + b.fraction * (below[2] - at[2])};
    } else {
        // The unobstructed case searches from 18 above to 18 below the origin's height at the
        // middle of the body. A fraction of 0.5 puts the waist level with the origin.
        const Vec3 above{waist[0], waist[1], waist[2] + 18.0f};
        const Vec3 below{waist[0], waist[1], waist[2] - 18.0f};
        const world::MoveTraceCod2 b = fit_trace(pm, above, below, 6.0f, 6.0f, -6.0f, 6.0f);
        waist[2] = above[2] + b.fraction * (below[2] - above[2]);
    }
    const Vec3 head = origin;
    const float feet_pitch = vector_pitch_cod2(math::sub(waist, feet));
    const float waist_pitch = vector_pitch_cod2(math::sub(head, waist));
    // The angle between legs and upper body. Normalising matters because both pitches are in 0 to
    // 360: 10 against 350 is a bend of 20, not -340.
    const float bend = angle_normalize_180(waist_pitch - feet_pitch);
    const Vec3 waist_up{waist[0], waist[1], waist[2] + 5.0f};
    const Vec3 feet_up{feet[0], feet[1], feet[2] + 5.0f};
    // Raising a box 5 units from the waist and from the feet shows whether either point is pinned
    // under something low.
    const bool waist_hit = fit_trace(pm, waist, waist_up, 6.0f, 6.0f, 0.0f, 6.0f).fraction < 1.0f;
    const bool feet_hit = fit_trace(pm, feet, feet_up, 6.0f, 6.0f, 0.0f, 6.0f).fraction < 1.0f;
    if (bend < -50.0f || bend > 70.0f || waist_hit || feet_hit) return refuse();
    if (fit.write_torso) {
        ps.fTorsoHeight = 0.0f;
        // Rounds the angle to 16-bit steps and returns it in signed form, so a pitch of 315 is
        // stored as -45.
        const auto short_deg = [](float a) {
            const float s = short_to_angle(angle_to_short(a));
            return s > 180.0f ? s - 360.0f : s;
        };
        // The torso takes the pitch from waist to head, while the waist takes the one from feet to
        // waist.
        ps.fTorsoPitch = short_deg(waist_pitch);
        ps.fWaistPitch = short_deg(feet_pitch);
    }
    return true;
}

// Decides the stance from the buttons and the room available, sets the move's box to match, then
// picks the next view-height target and advances the lerp. The flags have to be settled before the
// box and the target, which are both derived from them.
void stance_step(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if (ps.pm_type == 4) {
        pm.mins = {-8.0f, -8.0f, -8.0f};
        pm.maxs = {8.0f, 8.0f, 16.0f};
        ps.mins = pm.mins;
        ps.maxs = pm.maxs;
        ps.pm_flags &= ~0x3;
        if ((pm.cmd.buttons & 0x100u) != 0) {
            // The prone request is consumed here, so later steps of this move do not see it.
            pm.cmd.buttons &= ~0x100u;
            add_event(ps, EV_STANCE_FORCE_STAND, 0);
        }
        ps.viewHeightTarget = 0;
        ps.viewHeightCurrent = 0.0f;
        return;
    }
    // Restarts from the stored standing box each move; the stance heights set further down would
    // otherwise carry over.
    pm.mins = ps.mins;
    pm.maxs = ps.maxs;
    const std::uint32_t mask = pm.tracemask & ~CONTENTS_BODY_COD2;
    // A locked player's stance comes from eFlags alone. The button handling below is skipped for
    // him.
    if (locked(ps)) {
        ps.pm_flags &= ~0x3;
        if ((ps.eFlags & 0x100) != 0) ps.pm_flags |= 0x1;
        if ((ps.eFlags & 0x200) != 0) ps.pm_flags |= 0x2;
    }
    if (ps.pm_type > 5) {
        ps.viewHeightTarget = 8;
    } else if ((ps.pm_flags & 0x8000) == 0 && !locked(ps)) {
        if ((ps.pm_flags & 0x20) != 0 && (pm.cmd.buttons & 0x300u) != 0) {
            // On a ladder both stance buttons are dropped, and the code below then sees no
            // request, which it treats as a wish to stand.
            pm.cmd.buttons &= ~0x300u;
            add_event(ps, EV_STANCE_FORCE_STAND, 0);
        }
        const bool prone = (ps.pm_flags & 0x1) != 0;
        const bool crouched = (ps.pm_flags & 0x2) != 0;
        if ((pm.cmd.buttons & 0x100u) != 0) {
            if (prone) {
                ps.pm_flags = (ps.pm_flags | 0x1) & ~0x2;
            } else if (ps.groundEntityNum != world::ENTITY_NUM_NONE) {
                ProneFit fit;
                fit.yaw = ps.viewangles[1];
                fit.length = 66.0f;
                fit.on_ground = true;
                fit.write_torso = true;
                if (prone_fit_check(pm, pml, fit)) {
                    ps.pm_flags = (ps.pm_flags | 0x1) & ~0x2;
                } else {
                    // The stance flags stay untouched on a refusal. The event names the stance the
                    // player is left in, crouched or standing.
                    ps.pm_flags |= 0x10000;
                    add_event(ps, crouched ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND, 0);
                }
            }
        } else if ((pm.cmd.buttons & 0x200u) != 0) {
            // Going down from standing to crouch needs no room check, since the box only gets
            // shorter. Rising from prone does need one, at the crouch height of 50.
            if (!prone && !crouched) {
                play_anim(pm, PlayerAnimEvent::StandToCrouch);
                ps.pm_flags |= 0x2;
            } else if (prone) {
                if (stance_blocked(pm, 50.0f, mask)) {
                    add_event(ps, EV_STANCE_FORCE_PRONE, 2);
                } else {
                    play_anim(pm, PlayerAnimEvent::ProneToCrouch);
                    ps.pm_flags = (ps.pm_flags | 0x2) & ~0x1;
                }
            }
        } else if (crouched) {
            if (stance_blocked(pm, ps.maxs[2], mask)) {
                add_event(ps, EV_STANCE_FORCE_CROUCH, 1);
            } else {
                play_anim(pm, PlayerAnimEvent::CrouchToStand);
                ps.pm_flags &= ~0x2;
            }
        } else if (prone) {
            // Rising from prone tries the full height first, then crouch, and stays prone only
            // when both are blocked.
            if (!stance_blocked(pm, ps.maxs[2], mask)) {
                play_anim(pm, PlayerAnimEvent::ProneToStand);
                ps.pm_flags &= ~0x3;
            } else if (stance_blocked(pm, 50.0f, mask)) {
                add_event(ps, EV_STANCE_FORCE_PRONE, 1);
            } else {
                play_anim(pm, PlayerAnimEvent::ProneToCrouch);
                ps.pm_flags = (ps.pm_flags | 0x2) & ~0x1;
            }
        }
    }
    // The move's box follows the stance; the player state keeps the
    // standing box.
    if ((ps.pm_flags & 0x1) != 0) {
        pm.maxs[2] = 30.0f;
    } else if ((ps.pm_flags & 0x2) != 0) {
        pm.maxs[2] = 50.0f;
    }
    // A new target is chosen only when no lerp is running, so the view passes through crouch
    // height one stage at a time: 60 to 40 to 11 going down, and 11 to 40 to 60 coming up.
    if (ps.viewHeightLerpTime == 0 && ps.pm_type <= 5) {
        if ((ps.pm_flags & 0x1) == 0) {
            if (ps.viewHeightTarget == 11) {
                ps.viewHeightTarget = 40;
                // Raised only when the target enters or leaves the prone height of 11, not for
                // moves between crouch and stand.
                pm.stance_changed = true;
            } else {
                ps.viewHeightTarget = (ps.pm_flags & 0x2) != 0 ? 40 : 60;
            }
        } else if (ps.viewHeightTarget == 60) {
            ps.viewHeightTarget = 40;
        } else if (ps.viewHeightTarget != 11) {
            ps.viewHeightTarget = 11;
            pm.stance_changed = true;
            // The 1800 timer is started only if pm_time is free, so one that is already running is
            // not overwritten.
            if (ps.pm_time == 0) {
                ps.pm_flags |= 0x80000;
                ps.pm_time = 1800;
            }
        }
    }
    view_height_lerp(pm, pml);
}

void view_height_lerp(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    const std::int64_t now = pm.cmd.server_time;
    const std::int32_t target = ps.viewHeightTarget;
    // A zero target or a zero current height has no stage to run through, so the height jumps
    // straight to the target. This is what lifts the view after pm_type 4 has set it to zero.
    if (target == 0 || ps.viewHeightCurrent == 0.0f) {
        ps.viewHeightCurrent = static_cast<float>(target);
        return;
    }
    if (target != 11 && target != 40 && target != 60) {
        ps.viewHeightLerpTime = 0;
        const float t = static_cast<float>(target);
        // Heights without a keyframe table, such as the 8 from stance_step, are approached at 180
        // units per second: 9 units in a 50 ms move, never past the target.
        const float step = pml.frametime * 180.0f;
        if (ps.viewHeightCurrent < t) {
            ps.viewHeightCurrent = std::min(ps.viewHeightCurrent + step, t);
        } else if (ps.viewHeightCurrent > t) {
            ps.viewHeightCurrent = std::max(ps.viewHeightCurrent - step, t);
        }
        return;
    }
    // Two rounds let a stage that ends in this move hand over to the next one at once, without a
    // frame of standstill at crouch height.
    for (int round = 0; round < 2; ++round) {
        if (ps.viewHeightLerpTime == 0) {
            const float c = ps.viewHeightCurrent;
            if (c == static_cast<float>(target)) return;
            // The start time doubles as the running mark, with zero meaning that no lerp is
            // active.
            ps.viewHeightLerpTime = pm.cmd.server_time;
            if (target == 11) {
                ps.viewHeightLerpDown = 1;
                // From above crouch height the first stage ends at 40 and a later one goes on to
                // 11; rising to 60 is split the same way.
                ps.viewHeightLerpTarget = c <= 40.0f ? 11 : 40;
            } else if (target == 40) {
                ps.viewHeightLerpDown = c > 40.0f ? 1 : 0;
                ps.viewHeightLerpTarget = 40;
                return;
            } else {
                ps.viewHeightLerpDown = 0;
                ps.viewHeightLerpTarget = c >= 40.0f ? 60 : 40;
            }
        }
        std::int32_t& lt = ps.viewHeightLerpTarget;
        bool down = ps.viewHeightLerpDown != 0;
        // Whole percent of the stage: 100 ms into a 400 ms stage is 25. The widened type keeps the
        // multiplication from overflowing.
        std::int64_t p = (now - ps.viewHeightLerpTime) * 100 / lerp_duration(lt, down);
        // A differing target alone is no reversal, as 40 is also the halfway stage toward 11 or
        // 60. The lerp turns around only when the target lies against its direction.
        if (target != lt) {
            bool reversed = false;
            const std::int32_t old_lt = lt;
            if (target < lt && !down) {
                down = true;
                // The reversed stage ends where the current one began, so its end height is the
                // neighbouring stance.
                lt = lt == 40 ? 11 : lt == 60 ? 40 : lt;
                reversed = true;
            } else if (target > lt && down) {
                down = false;
                lt = lt == 11 ? 40 : lt == 40 ? 60 : lt;
                reversed = true;
            }
            if (reversed) {
                ps.viewHeightLerpDown = down ? 1 : 0;
                // The lerp has hardly begun, so the view goes back to the height it started from
                // instead of replaying a whole stage.
                if (p < 1) {
                    ps.viewHeightCurrent = static_cast<float>(lt);
                    ps.viewHeightLerpTime = 0;
                    return;
                }
                // Milliseconds per percent of the reversed stage: 4 between prone and crouch, 2
                // between crouch and stand. For an end at 40, old_lt tells which side it came
                // from.
                const std::int64_t per = (lt == 11 || (lt == 40 && old_lt <= target)) ? 4 : 2;
                // Backdates the start so the way back begins at 100 - p. Rising from crouch at 30
                // percent, the height is 46.4; the start becomes now - 140, p becomes 70, and
                // STAND_TO_CROUCH at 70 is also 46.4, so the view does not jump.
                ps.viewHeightLerpTime = static_cast<std::int32_t>(now - (100 - std::min<std::int64_t>(p, 100)) * per);
                p = (now - ps.viewHeightLerpTime) * 100 / lerp_duration(lt, down);
            }
        }
        if (p >= 100) {
            // Sets the exact end height, which the comparison at the start of the next round
            // depends on to see that the target is reached.
            ps.viewHeightCurrent = static_cast<float>(lt);
            ps.viewHeightLerpTime = 0;
            continue;
        }
        ps.viewHeightCurrent = lerp_height(lt, down, std::clamp<std::int64_t>(p, 0, 100));
        return;
    }
}

void prone_ground_checks(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        ProneFit fit;
        fit.yaw = ps.proneDirection;
        fit.length = 66.0f;
        fit.on_ground = true;
        fit.write_torso = true;
        // An airborne body that no longer fits along its yaw asks for crouch. The prone flag
        // itself is left alone here; only the event and the blocked flag are raised.
        if (!prone_fit_check(pm, pml, fit)) {
            add_event(ps, EV_STANCE_FORCE_CROUCH, 0);
            ps.pm_flags |= 0x10000;
        }
    } else if (pml.ground_plane && pml.ground_trace.normal[2] < 0.7f) {
        add_event(ps, EV_STANCE_FORCE_CROUCH, 0);
    }
    // Without a ground plane the slope counts as level, so both pitches drift back to zero.
    const float slope =
        pml.ground_plane
            ? angle_normalize_180(combat::slope_pitch_for_yaw(ps.proneDirection, pml.ground_trace.normal))
            : 0.0f;
    // At most 70 degrees per second, or 3.5 in a 50 ms move, so crossing an edge tilts the body
    // gradually. proneTorsoPitch also centres the pitch clamp in prone_turn, so a jump here would
    // jerk the view.
    const double most = f64(pml.frametime) * 70.0;
    for (float* pitch : {&ps.proneDirectionPitch, &ps.proneTorsoPitch}) {
        double d = f64(angle_normalize_180(slope - *pitch));
        d = std::clamp(d, -most, most);
        *pitch = angle_normalize_180(f32(f64(*pitch) + d));
    }
}

void footstep_event(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if ((ps.pm_flags & 0x20) != 0 && ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        ladder_footstep(pm, pml);
        return;
    }
    const std::uint32_t surf = pml.ground_trace.surface_flags;
    // Surfaces with the 0x2000 flag or with no surface type make no footstep event.
    if ((surf & 0x2000u) != 0 || surface_type(surf) == 0) return;
    const bool slow = (ps.pm_flags & 0x100) != 0 || ps.leanf != 0.0f;
    // Prone wins over slow and slow over run; the surface type is then added as an offset, so the
    // events of each group must stay laid out in surface-type order.
    const std::int32_t base = (ps.pm_flags & 0x1) != 0 ? EV_FOOTSTEP_PRONE_DEFAULT
                              : slow                   ? EV_FOOTSTEP_WALK_DEFAULT
                                                       : EV_FOOTSTEP_RUN_DEFAULT;
    add_event(ps, base + surface_type(surf), 0);
}

void ladder_footstep(Cod2PmoveContext& pm, Cod2PmoveLocals&) {
    Cod2PlayerState& ps = *pm.ps;
    // The box is drawn in 6 units on each side and neither z limit goes below 8, so the trace
    // toward the ladder keeps clear of surfaces beside and beneath the player.
    const Vec3 mins{pm.mins[0] + 6.0f, pm.mins[1] + 6.0f, std::max(pm.mins[2], 8.0f)};
    const Vec3 maxs{pm.maxs[0] - 6.0f, pm.maxs[1] - 6.0f, std::max(pm.maxs[2], 8.0f)};
    const Vec3 end{ps.origin[0] - ps.vLadderVec[0] * 31.0f, ps.origin[1] - ps.vLadderVec[1] * 31.0f,
                   ps.origin[2] - ps.vLadderVec[2] * 31.0f};
    const world::MoveTraceCod2 t =
        world::pm_trace_cod2(pm.trace_ctx, ps.origin, end, mins, maxs, pm.tracemask & ~0x2010000u);
    const std::int32_t type = surface_type(t.surface_flags);
    // A trace that meets nothing, or a surface without a type, falls back to the wood sound, so a
    // ladder step is never silent.
    add_event(ps, t.fraction == 1.0f || type == 0 ? EV_FOOTSTEP_RUN_WOOD : EV_FOOTSTEP_RUN_DEFAULT + 1 + type, 0);
}

void footsteps(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if (ps.pm_type > 5) return;
    // Stored before the animation update and used again below for the bob; vertical speed is left
    // out.
    pm.xyspeed = std::sqrt(f32(f64(ps.velocity[0]) * f64(ps.velocity[0]) + f64(ps.velocity[1]) * f64(ps.velocity[1])));
    update_movement_anim_cod2(pm);
    if (locked(ps)) return;
    const bool slow = (ps.pm_flags & 0x100) != 0 || ps.leanf != 0.0f;
    const bool linked = ps.pm_type == 1;
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE && !linked) {
        // The first 300 ms after a jump do not count as climbing, so the bob rests during that
        // time.
        if ((ps.pm_flags & 0x20) != 0 && static_cast<std::int64_t>(pm.cmd.server_time) - ps.jumpTime >= 300) {
            // The rate follows vertical speed and is negative on the way down, so the cycle runs
            // backward.
            const float rate = slow ? ps.velocity[2] / 38.1f * 0.35f : ps.velocity[2] / 95.25f * 0.45f;
            const std::int32_t before = ps.bobCycle;
            // The mask wraps in both directions: a cycle of 2 moved by -5 gives -3, which becomes
            // 253.
            ps.bobCycle = static_cast<std::int32_t>(static_cast<float>(ps.bobCycle) + rate * static_cast<float>(pml.msec)) & 255;
            if (bob_crossed(before, ps.bobCycle)) ladder_footstep(pm, pml);
        }
        return;
    }
    if (pm.xyspeed < pm.settings.move_threshold || linked) {
        // Between a speed of 1 and the threshold the cycle keeps its phase, so a brief slowdown
        // does not restart the step; only a near standstill resets it.
        if (pm.xyspeed < 1.0f) ps.bobCycle = 0;
        return;
    }
    const float speed = static_cast<float>(ps.speed);
    // Softens the strafe scale to three quarters of its effect: a setting of 0.8 gives 0.85.
    const float g = (pm.settings.strafe_speed_scale - 1.0f) * 0.75f + 1.0f;
    const float back = pm.settings.back_speed_scale;
    float base = speed;
    if (pm.cmd.forward_move > 0) {
        // Diagonal movement takes the mean of the forward and strafe scales; going backward it is
        // also multiplied by the mean of 1 and the back scale. With g = 0.85 and back = 0.7 that
        // is 0.925 * 0.85, about 0.786 of the speed.
        base = pm.cmd.right_move != 0 ? (g + 1.0f) * speed / 2.0f : speed;
    } else if (pm.cmd.forward_move < 0) {
        base = pm.cmd.right_move != 0 ? (g + 1.0f) * speed / 4.0f * (back + 1.0f) : speed * back;
    } else if (pm.cmd.right_move != 0) {
        base = speed * g;
    }
    if (slow) base *= 0.4f;
    if (ps.viewHeightTarget == 11) {
        base *= 0.15f;
    } else if (ps.viewHeightTarget == 40) {
        base *= 0.65f;
    }
    // Cycle units per millisecond at the expected speed. Dividing the real speed by base cancels
    // the stance and direction scales, so pace depends on how fast the player moves for his
    // stance.
    float factor = 0.0f;
    if ((ps.pm_flags & 0x1) != 0) {
        factor = slow ? 0.24f : 0.25f;
    } else if ((ps.pm_flags & 0x2) != 0) {
        factor = slow ? 0.315f : 0.34f;
    } else if ((ps.pm_flags & 0x80) != 0) {
        factor = slow ? 0.325f : 0.36f;
    } else {
        factor = slow ? 0.305f : 0.335f;
    }
    const std::int32_t before = ps.bobCycle;
    // The fraction is cut off on each move: from 0, a run at full pace for 50 ms gives 0.335 * 50
    // = 16.75, stored as 16.
    ps.bobCycle =
        static_cast<std::int32_t>(static_cast<float>(ps.bobCycle) + pm.xyspeed / base * factor * static_cast<float>(pml.msec)) & 255;
    // The cycle advances in every stance, but a step is reported only at standing view height,
    // without the 0x100 flag and from the threshold speed up. A lean slows the pace without
    // silencing it.
    if (moving(pm.cmd) && ps.viewHeightTarget != 11 && ps.viewHeightTarget != 40 && (ps.pm_flags & 0x100) == 0 &&
        pm.xyspeed >= pm.settings.footsteps_threshold && bob_crossed(before, ps.bobCycle)) {
        footstep_event(pm, pml);
    }
}

}  // namespace brov::game::cod2::detail

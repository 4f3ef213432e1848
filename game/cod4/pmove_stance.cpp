/*
 * Turns a player's stance input into flags, a collision box and an eye height, and decides each
 * move whether he stands on ground. The stance step runs in a fixed order: buttons set the stance
 * flags, the flags pick a view height target, the eye moves toward that target, and the target
 * then sets the box and rewrites the flags. So viewHeightTarget, not the button, has the last word
 * on stance. The ground step traces just under the feet and keeps groundEntityNum, which the
 * stance step reads before it allows prone and which tells a landing from plain walking.
 */
#include "game/cod4/pmove_stance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/rounding.h"
#include "game/combat/slopes.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t PMF_STANCE_BITS_COD4 = PMF_PRONE_COD4 | PMF_DUCKED_COD4;
constexpr std::int32_t PMF_FROZEN_STANCE_COD4 = 0x400 | 0x800;
constexpr std::int32_t EF_CROUCHING_COD4 = 0x4;
constexpr std::int32_t EF_PRONE_COD4 = 0x8;
constexpr std::int32_t EF_LINKED_STANCE_COD4 = 0x300;
constexpr std::int32_t PRONE_JUMP_TIME_COD4 = 1800;

// Keys pair a percentage of the lerp with an eye height, in strictly rising order of percentage,
// which the interpolation relies on. A goes 40 to 11 and is not monotonic: it dips to 15 halfway,
// rises to 18 at 70 and then drops. B goes 11 to 40, C 60 to 40 and D 40 to 60, so no curve joins
// 60 and 11 directly.
constexpr std::array<ViewHeightKeyCod4, 10> CURVE_A_COD4{{{0, 40.0f}, {11, 38.0f}, {22, 33.0f}, {34, 25.0f},
                                                         {45, 16.0f}, {50, 15.0f}, {55, 16.0f}, {70, 18.0f},
                                                         {90, 17.0f}, {100, 11.0f}}};
constexpr std::array<ViewHeightKeyCod4, 7> CURVE_B_COD4{
    {{0, 11.0f}, {5, 10.0f}, {30, 21.0f}, {50, 25.0f}, {67, 31.0f}, {83, 34.0f}, {100, 40.0f}}};
constexpr std::array<ViewHeightKeyCod4, 8> CURVE_C_COD4{
    {{0, 60.0f}, {1, 59.5f}, {4, 58.5f}, {30, 56.0f}, {80, 44.0f}, {90, 41.5f}, {95, 40.5f}, {100, 40.0f}}};
constexpr std::array<ViewHeightKeyCod4, 8> CURVE_D_COD4{
    {{0, 40.0f}, {5, 40.5f}, {10, 41.5f}, {20, 44.0f}, {70, 56.0f}, {96, 58.5f}, {99, 59.5f}, {100, 60.0f}}};

StanceCod4 stance_of_flags(std::int32_t pm_flags) {
    if ((pm_flags & PMF_PRONE_COD4) != 0) return StanceCod4::Prone;
    if ((pm_flags & PMF_DUCKED_COD4) != 0) return StanceCod4::Ducked;
    return StanceCod4::Standing;
}

// The enumerators are used as the pm_flags bits themselves, so their values must stay equal to the
// flag bits. Both bits are cleared first, which keeps prone and ducked from being set together.
void set_stance_flags(PlayerStateCod4& ps, StanceCod4 stance) {
    ps.pm_flags = (ps.pm_flags & ~PMF_STANCE_BITS_COD4) | static_cast<std::int32_t>(stance);
}

// A lerp toward 11, or toward 40 on the way up, takes 400 ms; any other 200.
bool is_long_view_lerp(std::int32_t lerp_target, bool down) {
    return lerp_target == VIEW_HEIGHT_PRONE_COD4 || (lerp_target == VIEW_HEIGHT_DUCK_COD4 && !down);
}

ViewHeightCurveCod4 view_height_curve(std::int32_t lerp_target, bool down) {
    if (lerp_target == VIEW_HEIGHT_PRONE_COD4) return CURVE_A_COD4;
    // The two arrays differ in length and so in type; the cast on one arm gives the conditional a
    // common type.
    if (lerp_target == VIEW_HEIGHT_DUCK_COD4) return down ? ViewHeightCurveCod4(CURVE_C_COD4) : CURVE_B_COD4;
    return CURVE_D_COD4;
}

// The traces of the stance step: the move's box without player bodies,
// skipping the player.
MoveTraceCod4 trace_stance_box(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end) {
    if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
    return pm.trace->trace(start, end, pm.mins, pm.maxs, pm.ps->clientNum, pm.tracemask & ~world::CONTENTS_BODY);
}

// The first stance of `stances` whose box fits at the origin, taken; false
// when none fits.
bool try_stances(PmoveCod4& pm, std::initializer_list<StanceCod4> stances) {
    PlayerStateCod4& ps = *pm.ps;
    for (const StanceCod4 stance : stances) {
        // The box height tried here stays in pm.maxs even when nothing fits;
        // box_from_view_height_target overwrites it later in the same move.
        pm.maxs[2] = stance == StanceCod4::Standing ? 70.0f : 50.0f;
        if (trace_stance_box(pm, ps.origin, ps.origin).allsolid) continue;
        set_stance_flags(ps, stance);
        return true;
    }
    return false;
}

void apply_stance_buttons(PmoveCod4& pm) {
    PlayerStateCod4& ps = *pm.ps;
    std::int32_t& buttons = pm.cmd.buttons;
    // On a ladder the stance buttons are removed from the command itself, so the tests below see a
    // player asking to stand.
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0 && (buttons & (BUTTON_PRONE_COD4 | BUTTON_CROUCH_COD4)) != 0) {
        buttons &= ~(BUTTON_PRONE_COD4 | BUTTON_CROUCH_COD4);
        ps.events.push(EV_STANCE_FORCE_STAND_COD4, 0);
    }
    const bool quiet = (buttons & BUTTON_QUIET_STANCE_COD4) != 0;
    const StanceCod4 stance = stance_of_flags(ps.pm_flags);
    const auto refuse = [&](std::int32_t event, std::int32_t parm) {
        if (!quiet) ps.events.push(event, parm);
    };
    if ((buttons & BUTTON_PRONE_COD4) != 0) {
        // Prone is tested before crouch and wins when both are held. In the air the request is
        // dropped and the present stance kept.
        if (stance == StanceCod4::Prone || ps.groundEntityNum == world::ENTITY_NUM_NONE) return;
        ProneCheckCod4 check;
        check.origin = ps.origin;
        check.yaw = ps.viewangles[1];
        check.on_ground = true;
        check.ground_walkable = true;
        check.store_pitches = true;
        if (check_prone_cod4(pm, check)) {
            set_stance_flags(ps, StanceCod4::Prone);
            return;
        }
        // The stance bits are left alone on refusal; the event names the stance the player remains
        // in, ducked or standing.
        ps.pm_flags |= PMF_STANCE_REFUSED_COD4;
        refuse(stance == StanceCod4::Ducked ? EV_STANCE_FORCE_CROUCH_COD4 : EV_STANCE_FORCE_STAND_COD4, 0);
        return;
    }
    if ((buttons & BUTTON_CROUCH_COD4) != 0) {
        // Going from standing to ducked shrinks the box from 70 to 50, so no trace is needed.
        // Coming up from prone grows it from 30 to 50 and has to be traced.
        if (stance != StanceCod4::Prone) {
            ps.pm_flags |= PMF_DUCKED_COD4;
        } else if (!try_stances(pm, {StanceCod4::Ducked})) {
            refuse(EV_STANCE_FORCE_PRONE_COD4, 2);
        }
        return;
    }
    // With neither button held the player tries to rise. From prone the full height is tried first
    // and the crouch is the fallback under a low ceiling.
    if (stance == StanceCod4::Prone) {
        if (!try_stances(pm, {StanceCod4::Standing, StanceCod4::Ducked})) refuse(EV_STANCE_FORCE_PRONE_COD4, 1);
    } else if (stance == StanceCod4::Ducked) {
        if (!try_stances(pm, {StanceCod4::Standing})) refuse(EV_STANCE_FORCE_CROUCH_COD4, 1);
    }
}

void choose_view_height_target(PlayerStateCod4& ps) {
    // A running lerp holds the target still, so stance changes pass through 40 one leg at a time.
    // Standing to prone sets 40 first, and 11 can follow on a move after that lerp has ended.
    if (ps.viewHeightLerpTime != 0) return;
    std::int32_t& target = ps.viewHeightTarget;
    if (ps.pm_type == 6) {
        target = 22;
    } else if ((ps.pm_flags & PMF_PRONE_COD4) != 0) {
        if (target == VIEW_HEIGHT_STAND_COD4) {
            target = VIEW_HEIGHT_DUCK_COD4;
        } else {
            if (target != VIEW_HEIGHT_PRONE_COD4 && ps.pm_time == 0) {
                ps.pm_flags |= PMF_JUMPING_COD4;
                ps.pm_time = PRONE_JUMP_TIME_COD4;
            }
            target = VIEW_HEIGHT_PRONE_COD4;
        }
    } else {
        // A target of 11 goes to 40 even when the flags already say standing; 60 is chosen on a
        // later move.
        const bool low = (ps.pm_flags & PMF_DUCKED_COD4) != 0 || target == VIEW_HEIGHT_PRONE_COD4;
        target = low ? VIEW_HEIGHT_DUCK_COD4 : VIEW_HEIGHT_STAND_COD4;
    }
}

// The box follows the target, not the current eye height, so it changes at once while the eye is
// still moving. Rewriting the flags matters too: on the first move from standing to prone the
// target is 40, so the player leaves here ducked and the prone request must come again on later
// moves.
void box_from_view_height_target(PmoveCod4& pm) {
    PlayerStateCod4& ps = *pm.ps;
    const std::int32_t target = ps.viewHeightTarget;
    StanceCod4 stance = StanceCod4::Standing;
    ps.eFlags &= ~(EF_CROUCHING_COD4 | EF_PRONE_COD4);
    if (target == VIEW_HEIGHT_PRONE_COD4) {
        pm.maxs[2] = 30.0f;
        ps.eFlags |= EF_PRONE_COD4;
        stance = StanceCod4::Prone;
    } else if (target == 22 || target == VIEW_HEIGHT_DUCK_COD4) {
        pm.maxs[2] = 50.0f;
        ps.eFlags |= EF_CROUCHING_COD4;
        stance = StanceCod4::Ducked;
    } else {
        pm.maxs[2] = 70.0f;
    }
    set_stance_flags(ps, stance);
}

// The body of a player who has just gone prone: settled onto what is under
// him, facing the view yaw, with the slope's pitch and a torso pitch within
// 45 degrees of the view.
void settle_prone(PmoveCod4& pm) {
    PlayerStateCod4& ps = *pm.ps;
    if (pm.cmd.forwardmove != 0 || pm.cmd.rightmove != 0) ps.pm_flags &= ~(PMF_ADS_COD4 | PMF_PRONE_ADS_PENDING_COD4);
    const math::Vec3 o = ps.origin;
    const math::Vec3 up{o[0], o[1], o[2] + 10.0f};
    // The box is lifted by up to 10 units and lowered back toward the old origin, stopping on
    // whatever lies between. If the lift is clear and the way down stops at fraction 0.8, the
    // origin ends 2 units higher. The box must already be 30 high, so this runs after
    // box_from_view_height_target.
    const double f1 = trace_stance_box(pm, o, up).fraction;
    math::Vec3 top{};
    for (std::size_t i = 0; i < 3; ++i) top[i] = f32(o[i] + f1 * (f64(up[i]) - o[i]));
    const double f2 = trace_stance_box(pm, top, o).fraction;
    for (std::size_t i = 0; i < 3; ++i) ps.origin[i] = f32(top[i] + f2 * (f64(o[i]) - top[i]));

    ps.proneDirection = ps.viewangles[1];
    const math::Vec3 below{ps.origin[0], ps.origin[1], ps.origin[2] - 0.25f};
    const MoveTraceCod4 ground = trace_stance_box(pm, ps.origin, below);
    ps.proneDirectionPitch = !ground.startsolid && ground.fraction < 1.0f
                                 ? combat::slope_pitch_for_yaw(ps.proneDirection, ground.normal)
                                 : 0.0f;
    // Wraps the pitch difference into -180 to 180 by dropping whole turns. With a slope pitch of 0
    // and a view pitch of 350, x is about -0.972, the floor is -1 and d is 10, so the torso keeps
    // the slope's pitch. With a view pitch of 60, d is -60 and the torso pitch becomes 15.
    const float x = f32((f64(ps.proneDirectionPitch) - ps.viewangles[0]) * f64(1.0f / 360.0f));
    const double d = (f64(x) - std::floor(x + 0.5f)) * 360.0;
    if (d < -45.00000190734863) {
        ps.proneTorsoPitch = ps.viewangles[0] - 45.0f;
    } else if (d > 45.00000190734863) {
        ps.proneTorsoPitch = ps.viewangles[0] + 45.0f;
    } else {
        ps.proneTorsoPitch = ps.proneDirectionPitch;
    }
}

// A lerp that the target has crossed turns back: toward 40 from the prone
// lerp, toward 60 from the ducking one, and the reverse.
void reverse_view_lerp(PlayerStateCod4& ps, std::int32_t time, std::int32_t progress, bool down) {
    std::int32_t& lt = ps.viewHeightLerpTarget;
    ps.viewHeightLerpDown = down;
    if (!down) {
        if (lt == VIEW_HEIGHT_PRONE_COD4) {
            lt = VIEW_HEIGHT_DUCK_COD4;
        } else if (lt == VIEW_HEIGHT_DUCK_COD4) {
            lt = VIEW_HEIGHT_STAND_COD4;
        }
    } else if (lt == VIEW_HEIGHT_DUCK_COD4) {
        lt = VIEW_HEIGHT_PRONE_COD4;
    } else if (lt == VIEW_HEIGHT_STAND_COD4) {
        lt = VIEW_HEIGHT_DUCK_COD4;
    }
    // Nothing has been travelled yet, so the eye snaps to the height the lerp started from and no
    // lerp is left running.
    if (progress == 0) {
        ps.viewHeightCurrent = static_cast<float>(lt);
        ps.viewHeightLerpTime = 0;
        return;
    }
    const double length = is_long_view_lerp(lt, down) ? 400.0 : 200.0;
    // The start time is moved back so that the new lerp begins with the part that was still to go.
    // Turning at 30 percent of a 400 ms lerp gives 280 ms, so the way back starts at 70 percent
    // and has 120 ms left.
    const float back = f32((100 - progress) * f64(0.01f) * length);
    ps.viewHeightLerpTime = time - brov::cod4::saturate_to_i32(back);
}

}  // namespace

ViewHeightCurveCod4 view_height_curve_cod4(char name) {
    switch (name) {
        case 'A': return CURVE_A_COD4;
        case 'B': return CURVE_B_COD4;
        case 'C': return CURVE_C_COD4;
        case 'D': return CURVE_D_COD4;
        default: internal_error("no such view-height curve");
    }
}

// Progress outside the keys is held at the end heights, and a key hit exactly returns its height
// without arithmetic. Between keys it is linear: on curve C, progress 50 lies 0.4 of the way from
// 30 to 80, giving 56 - 12 * 0.4 = 51.2.
float view_height_curve_value(ViewHeightCurveCod4 curve, std::int32_t progress) {
    if (curve.empty()) internal_error("an empty view-height curve");
    if (progress <= curve.front().progress) return curve.front().height;
    for (std::size_t i = 1; i < curve.size(); ++i) {
        const ViewHeightKeyCod4& b = curve[i];
        if (progress > b.progress) continue;
        if (progress == b.progress) return b.height;
        const ViewHeightKeyCod4& a = curve[i - 1];
        const double t = static_cast<double>(progress - a.progress) / (b.progress - a.progress);
        return f32(f64(a.height) + (f64(b.height) - a.height) * t);
    }
    return curve.back().height;
}

void pm_view_height_adjust_cod4(PlayerStateCod4& ps, std::int32_t time, float frametime) {
    const std::int32_t target = ps.viewHeightTarget;
    float& cur = ps.viewHeightCurrent;
    // Zero stands for no height to blend from or to, so the eye snaps. This is what makes it jump
    // to its target after the pm_type 4 branch has zeroed it.
    if (target == 0 || cur == 0.0f) {
        cur = static_cast<float>(target);
        return;
    }
    if (cur == static_cast<float>(target) && ps.viewHeightLerpTime == 0) return;
    // Targets without a curve, such as the 22 and 8 set below, are approached at 180 units a
    // second and never overshot. Any curve lerp is cancelled first; a 0.05 s frame moves the eye 9
    // units.
    if (target != VIEW_HEIGHT_PRONE_COD4 && target != VIEW_HEIGHT_DUCK_COD4 && target != VIEW_HEIGHT_STAND_COD4) {
        ps.viewHeightLerpTime = 0;
        const double step = f64(frametime) * 180.0;
        if (cur < target) {
            cur = f32(std::min(cur + step, static_cast<double>(target)));
        } else {
            cur = f32(std::max(cur - step, static_cast<double>(target)));
        }
        return;
    }
    if (ps.viewHeightLerpTime != 0) {
        // Elapsed milliseconds times 100, in 64 bits because the product would overflow 32 bits
        // after about 21.4 million ms. Dividing by the length gives the percentage: 100 ms of a
        // 200 ms lerp is 10000 / 200 = 50.
        const std::int64_t d = (static_cast<std::int64_t>(time) - ps.viewHeightLerpTime) * 100;
        const std::int32_t lt = ps.viewHeightLerpTarget;
        const bool down = ps.viewHeightLerpDown;
        const std::int64_t length = is_long_view_lerp(lt, down) ? 400 : 200;
        // True once the full length has elapsed. The code then falls through, so a second leg can
        // start in the same call if the target is still further on.
        if (d > length * 100 - 1) {
            cur = static_cast<float>(lt);
            ps.viewHeightLerpTime = 0;
        } else {
            const auto progress = static_cast<std::int32_t>(std::max<std::int64_t>(0, d / length));
            cur = view_height_curve_value(view_height_curve(lt, down), progress);
            // choose_view_height_target does not move the target during a lerp, but the sprint
            // branch does, which can turn a downward lerp back up.
            if (down && target > lt) {
                reverse_view_lerp(ps, time, progress, false);
            } else if (!down && target < lt) {
                reverse_view_lerp(ps, time, progress, true);
            }
            return;
        }
    }
    if (cur == static_cast<float>(target)) return;
    if (target == VIEW_HEIGHT_PRONE_COD4) {
        // Each lerp covers one leg between neighbouring heights: from above 40 the way to prone
        // stops at 40 first, and from below 40 so does the way to standing.
        ps.viewHeightLerpTarget = cur > 40.0f ? VIEW_HEIGHT_DUCK_COD4 : VIEW_HEIGHT_PRONE_COD4;
        ps.viewHeightLerpDown = true;
    } else if (target == VIEW_HEIGHT_DUCK_COD4) {
        ps.viewHeightLerpTarget = VIEW_HEIGHT_DUCK_COD4;
        ps.viewHeightLerpDown = cur > 40.0f;
    } else {
        ps.viewHeightLerpTarget = cur < 40.0f ? VIEW_HEIGHT_DUCK_COD4 : VIEW_HEIGHT_STAND_COD4;
        ps.viewHeightLerpDown = false;
    }
    ps.viewHeightLerpTime = time;
}

// Must see the flags as the last move left them: was_prone is read before anything changes them,
// so that settle_prone runs once, on the move that enters prone.
void pm_check_stance_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const std::int32_t time = pm.cmd.serverTime;
    if (ps.pm_type == 4) {
        pm.mins = {-8.0f, -8.0f, -8.0f};
        pm.maxs = {8.0f, 8.0f, 16.0f};
        ps.pm_flags &= ~PMF_STANCE_BITS_COD4;
        if ((pm.cmd.buttons & BUTTON_PRONE_COD4) != 0) {
            pm.cmd.buttons &= ~BUTTON_PRONE_COD4;
            ps.events.push(EV_STANCE_FORCE_STAND_COD4, 0);
        }
        ps.viewHeightTarget = 0;
        ps.viewHeightCurrent = 0.0f;
        return;
    }
    pm.mins = {-15.0f, -15.0f, 0.0f};
    pm.maxs = {15.0f, 15.0f, 70.0f};
    const bool was_prone = (ps.pm_flags & PMF_PRONE_COD4) != 0;
    if (ps.pm_type == 7) {
        ps.viewHeightTarget = 8;
        pm_view_height_adjust_cod4(ps, time, pml.frametime);
        return;
    }
    if ((ps.pm_flags & PMF_SPRINTING_COD4) != 0) {
        ps.viewHeightTarget = VIEW_HEIGHT_STAND_COD4;
        ps.eFlags &= ~(EF_CROUCHING_COD4 | EF_PRONE_COD4);
        ps.pm_flags &= ~PMF_STANCE_BITS_COD4;
        ps.events.push(EV_STANCE_FORCE_STAND_COD4, 0);
        pm_view_height_adjust_cod4(ps, time, pml.frametime);
        return;
    }
    switch ((ps.eFlags & EF_LINKED_STANCE_COD4) >> 8) {
        case 1:
        case 2:
        case 3: {
            // Indexed by the two eFlags bits: 0x100 gives prone, 0x200 ducked and 0x300 standing.
            // Entry 0 only fills the table, since a zero value takes the default case. Buttons are
            // not consulted here.
            static constexpr std::array<StanceCod4, 4> linked{StanceCod4::Standing, StanceCod4::Prone,
                                                              StanceCod4::Ducked, StanceCod4::Standing};
            ps.pm_flags &= ~(PMF_SPRINTING_COD4 | PMF_STANCE_BITS_COD4);
            ps.pm_flags |= static_cast<std::int32_t>(linked[static_cast<std::size_t>((ps.eFlags >> 8) & 3)]);
            break;
        }
        default:
            if ((ps.pm_flags & PMF_FROZEN_STANCE_COD4) != 0) break;
            if (ps.pm_type == 6) {
                ps.pm_flags &= ~(PMF_SPRINTING_COD4 | PMF_FROZEN_STANCE_COD4 | PMF_STANCE_BITS_COD4);
                ps.pm_flags |= PMF_DUCKED_COD4;
                break;
            }
            apply_stance_buttons(pm);
            break;
    }
    choose_view_height_target(ps);
    pm_view_height_adjust_cod4(ps, time, pml.frametime);
    box_from_view_height_target(pm);
    if (!was_prone && (ps.pm_flags & PMF_PRONE_COD4) != 0) settle_prone(pm);
}

namespace {

// The 26 neighbours of the origin on a one-unit grid. Order matters because the first clear one is
// taken: straight up comes first.
constexpr std::array<math::Vec3, 26> UNSTICK_OFFSETS_COD4{{
    {0, 0, 1},   {-1, 0, 1},   {0, -1, 1},  {1, 0, 1},    {0, 1, 1},  {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},    {0, 0, -1},  {-1, 0, -1},  {0, -1, -1}, {1, 0, -1}, {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},   {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},   {-1, 1, -1},
}};

constexpr std::uint32_t SURF_NO_FALL_DAMAGE_COD4 = 0x1;
constexpr std::int32_t PMF_LANDING_SLOWDOWN_COD4 = 0x80;

void leave_ground(PlayerStateCod4& ps, PmoveLocalsCod4& pml) {
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    pml.walking = false;
    pml.ground_plane = false;
}

void finish_jump(PlayerStateCod4& ps) {
    ps.pm_flags &= ~PMF_JUMPING_COD4;
    ps.jumpOriginZ = 0.0f;
}

// Frees a box stuck in solid by the first of the small offsets that is
// clear, then drops it onto what lies within 1.25 units; none when every
// offset is in solid.
std::optional<MoveTraceCod4> unstick_from_solid(PmoveCod4& pm) {
    PlayerStateCod4& ps = *pm.ps;
    for (const math::Vec3& offset : UNSTICK_OFFSETS_COD4) {
        const math::Vec3 p{ps.origin[0] + offset[0], ps.origin[1] + offset[1], ps.origin[2] + offset[2]};
        if (pm_player_trace_cod4(pm, p, p).startsolid) continue;
        ps.origin = p;
        // The drop undoes a lift of up to 1 unit and then looks 0.25 further, the same reach below
        // the feet as the normal ground trace.
        const math::Vec3 end{p[0], p[1], f32(f64(p[2]) - 1.0 - 0.25)};
        const MoveTraceCod4 t = pm_player_trace_cod4(pm, p, end);
        for (std::size_t i = 0; i < 3; ++i) ps.origin[i] = f32(p[i] + t.fraction * (f64(end[i]) - p[i]));
        return t;
    }
    return std::nullopt;
}

std::uint32_t surface_type_of_flags(std::uint32_t flags) { return (flags >> 20) & 31u; }

// The landing: the fall height from the last iteration's origin and
// vertical speed, the damage, the slowdown and the landing events.
void land_from_fall(PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = *pm.ps;
    const std::uint32_t surface = pml.ground_trace.surface_flags;
    const double g = ps.gravity;
    const double a = -0.5 * g;
    const double c = f64(pml.previous_origin[2]) - ps.origin[2];
    const double b = pml.previous_velocity[2];
    // Solves previous z + b*t - g*t*t/2 = current z for the moment of impact, and turns the speed
    // there into the height of a fall from rest. With g 800, b -400 and a drop of 20, v squared is
    // 192000 and h is 120. A negative discriminant means that path never reaches the present
    // height, so there is no landing effect.
    const double disc = -4.0 * a * c + b * b;
    if (disc < 0.0) return;
    const double t = f32((-b - std::sqrt(disc)) / (2.0 * a));
    const double v = b - t * g;
    const double h = v * v / (2.0 * g);

    const double lo = pm.rules.fall_damage_min_height;
    const double hi = pm.rules.fall_damage_max_height;
    std::int32_t damage = 0;
    // A minimum at or above the maximum turns fall damage off, which also keeps the division below
    // from seeing zero. With limits 200 and 400, a fall of 300 costs 50.
    if (lo >= hi || h <= lo || (surface & SURF_NO_FALL_DAMAGE_COD4) != 0 || ps.pm_type > 6) {
        damage = 0;
    } else if (h >= hi) {
        damage = 100;
    } else {
        damage = std::clamp(brov::cod4::saturate_to_i32(f32((h - lo) / (hi - lo) * 100.0)), 0, 100);
    }
    std::int32_t landing = 0;
    if (h > 12.0) {
        // Grows by 4 for each 26 units beyond 12: a fall of 38 gives 8, and the cap of 24 is
        // reached at 142.
        landing = std::min(24, brov::cod4::saturate_to_i32(f32((h - 12.0) / 26.0 * 4.0 + 4.0)));
        play_player_anim_event_cod4(pm, static_cast<std::int32_t>(PlayerAnimEventCod4::Land), false, true);
    }
    const std::int32_t s =
        (surface & SURF_NO_STEPS_COD4) != 0 ? 0 : static_cast<std::int32_t>(surface_type_of_flags(surface));
    math::Vec3& vel = ps.velocity;
    if (damage > 0) {
        if ((surface & SURF_SLICK_COD4) != 0 || damage == 100) {
            for (float& x : vel) x *= 0.67f;
        } else {
            // Damage 10 gives m 350, a pm_time of 850 and a speed factor of 0.395. The factor
            // falls to about 0.206 at damage 28 and stays at 0.2 from 29 on, so there is no jump
            // between the two formulas.
            const std::int32_t m = std::min(35 * damage, 1500);
            ps.pm_flags |= PMF_LANDING_SLOWDOWN_COD4;
            ps.pm_time = m + 500;
            const double f = damage >= 29 ? f64(0.2f) : m / -1000.0 * f64(0.3f) + 0.5;
            for (float& x : vel) x = f32(x * f);
        }
        if (s != 0) ps.events.push(s + EV_LAND_DAMAGE_BASE_COD4, damage);
        return;
    }
    if (h <= 4.0) return;
    if (h < 8.0) {
        if (s != 0) ps.events.push(EV_LAND_LIGHT_COD4, s);
    } else if (h < 12.0) {
        if (s != 0) ps.events.push(EV_LAND_MEDIUM_COD4, s);
    } else {
        for (float& x : vel) x *= 0.67f;
        if (s != 0) ps.events.push(s + EV_LAND_HARD_BASE_COD4, landing);
    }
}

}  // namespace

void pm_ground_trace_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const math::Vec3 o = ps.origin;
    const bool linked = (ps.eFlags & EF_LINKED_STANCE_COD4) != 0;
    const math::Vec3 start{o[0], o[1], linked ? o[2] : o[2] + 0.25f};
    const math::Vec3 end{o[0], o[1], linked ? o[2] - 1.0f : o[2] - 0.25f};
    MoveTraceCod4 t = pm_player_trace_cod4(pm, start, end);
    pml.ground_trace = t;

    if (t.allsolid) {
        const std::optional<MoveTraceCod4> freed = unstick_from_solid(pm);
        if (!freed) {
            leave_ground(ps, pml);
            pml.near_ground = false;
            finish_jump(ps);
            return;
        }
        t = *freed;
        pml.ground_trace = t;
    }
    if (t.startsolid) {
        // Retries from just below the origin instead of 0.25 above it, for a box whose raised
        // start touches something overhead.
        const MoveTraceCod4 again = pm_player_trace_cod4(pm, {start[0], start[1], ps.origin[2] - 0.001f}, end);
        if (again.startsolid) {
            leave_ground(ps, pml);
            pml.near_ground = false;
            return;
        }
        t = again;
        pml.ground_trace = t;
    }

    if (t.fraction == 1.0f) {
        const bool had_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
        if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
        const auto probe = [&](float depth) {
            const math::Vec3 below{ps.origin[0], ps.origin[1], ps.origin[2] - depth};
            return pm.trace->trace(ps.origin, below, pm.mins, pm.maxs, ps.clientNum, pm.tracemask).fraction;
        };
        if (had_ground) {
            // 0.015625 is 1/64, so over a 64-unit probe this means ground within 1 unit. The jump
            // animation needs the whole 64 units clear, so walking off a low step does not play
            // it.
            pml.near_ground = probe(64.0f) < 0.015625f;
            if (pm.anim != nullptr && probe(64.0f) == 1.0f) {
                const PlayerAnimEventCod4 jump =
                    pm.cmd.forwardmove < 0 ? PlayerAnimEventCod4::JumpBack : PlayerAnimEventCod4::Jump;
                play_player_anim_event_cod4(pm, static_cast<std::int32_t>(jump), false, true);
            }
        } else {
            pml.near_ground = probe(1.0f) != 1.0f;
        }
        leave_ground(ps, pml);
        return;
    }

    const math::Vec3& v = ps.velocity;
    const math::Vec3& n = t.normal;
    // Speed away from the surface. Walking up a slope gives about 0, as with velocity (100, 0, 50)
    // and normal (-0.447, 0, 0.894), so the player stays grounded; a jump at 200 straight up from
    // a floor gives 200 and leaves it.
    const double into = (f64(v[0]) * n[0] + f64(v[1]) * n[1]) + f64(v[2]) * n[2];
    if ((ps.pm_flags & PMF_LADDER_COD4) == 0 && v[2] > 0.0f && into > 10.0) {
        leave_ground(ps, pml);
        pml.near_ground = false;
        return;
    }
    // Too steep to stand on: the plane is kept for the rest of the move, but no ground entity is
    // set, so reaching walkable ground later still counts as a landing.
    if (!t.walkable) {
        ps.groundEntityNum = world::ENTITY_NUM_NONE;
        pml.walking = false;
        pml.ground_plane = true;
        pml.near_ground = true;
        finish_jump(ps);
        return;
    }
    pml.walking = true;
    pml.ground_plane = true;
    pml.near_ground = true;
    // Has to come before groundEntityNum is set, since the old value is what shows that the player
    // was in the air.
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) land_from_fall(pm, pml);
    ps.groundEntityNum = t.entity & 0xFFFFu;
    world::add_touch_entity(pm.touch_ents, ps.groundEntityNum);
}

}  // namespace brov::game::cod4

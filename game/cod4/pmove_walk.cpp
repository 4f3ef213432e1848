/*
 * Moves a player one step on the ground, in the air or on a ladder. The walk and the ladder move
 * first try a jump, and when one starts they hand the rest of the step to the air move. Each move
 * turns the stick into a wish direction and speed, accelerates towards it, slides the player
 * through the world and sets his movement direction. The ladder check keeps a ladder flag and the
 * ladder's normal in the player state, which the ladder move and the jump-off read. The view axes
 * in `pml` are flattened in place, so anything that needs the view's pitch must read it before
 * that.
 */
#include "game/cod4/pmove_walk.h"

#include <cmath>
#include <tuple>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/pmove_stance.h"
#include "game/cod4/rounding.h"
#include "math/yaw.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t PMF_MANTLING_COD4 = 0x4;
constexpr std::int32_t PMF_NO_JUMP_WHILE_COD4 = 0x400;
// Holds the two landing bits below as well, so a jump start also lifts the block they put on
// catching a ladder.
constexpr std::int32_t PMF_JUMP_START_CLEARS_COD4 = 0x4180;
constexpr std::int32_t PMF_LANDING_BITS_COD4 = 0x180;
constexpr std::uint32_t WALK_NO_ENTITY_COD4 = world::ENTITY_NUM_NONE;
constexpr double SLOW_FACTOR_COD4 = 0.40000000596046448;
constexpr double LANDING_KEEP_COD4 = 0.64999997615814209;

// The ground trace itself is left alone: pm_check_jump_cod4 still reads the surface under the
// player from it after the jump has started.
void leave_ground_and_near_ground(PlayerStateCod4& ps, PmoveLocalsCod4& pml) {
    ps.groundEntityNum = WALK_NO_ENTITY_COD4;
    pml.walking = false;
    pml.ground_plane = false;
    pml.near_ground = false;
}

// The view's forward flattened and over its length; zero without a
// horizontal part.
math::Vec3 flat_forward_unit(const math::Vec3& f) {
    const double l = std::sqrt(f64(f[0]) * f[0] + f64(f[1]) * f[1]);
    if (l == 0.0) return {};
    return {f32(f[0] / l), f32(f[1] / l), 0.0f};
}

// An axis flattened and scaled to unit length by the reciprocal of its
// horizontal length; `zero_when_short` drops an axis whose rounded length
// is 0.
void flatten_axis(math::Vec3& a, bool zero_when_short) {
    a[2] = 0.0f;
    const double l2 = f64(a[0]) * a[0] + f64(a[1]) * a[1];
    if (l2 == 0.0) {
        if (zero_when_short) a = {};
        return;
    }
    const double l = std::sqrt(l2);
    if (zero_when_short && f32(l) == 0.0f) {
        a = {};
        return;
    }
    // Multiplying by the reciprocal can round differently in the last bit from the division in
    // flat_forward_unit, so the two are not interchangeable.
    const double r = 1.0 / l;
    a[0] = f32(a[0] * r);
    a[1] = f32(a[1] * r);
}

// The command's share of `speed`: m over the stick's length, of 127.
double stick_speed_share(const PlayerStateCod4& ps, std::int32_t fm, std::int32_t sm, float m) {
    // Also keeps a centred stick from dividing 0 by 0. The callers multiply the result by the wish
    // length, which for level unit axes at right angles is the stick length again, leaving speed *
    // m / 127. A stick at (127, 127) has length 179.6 but m 127, so a diagonal is no faster than
    // straight ahead.
    if (m == 0.0f) return 0.0;
    const double length = std::sqrt(static_cast<double>(fm) * fm + static_cast<double>(sm) * sm);
    return static_cast<double>(ps.speed) * m / (length * 127.0);
}

float abs_max_stick(std::int32_t fm, std::int32_t sm) {
    const float a = std::fabs(static_cast<float>(fm));
    const float b = std::fabs(static_cast<float>(sm));
    const float m = a > b ? a : b;
    return m > 0.0f ? m : 0.0f;
}

// The air and ladder moves' scale: the steady-aim or lean slowdown and the
// flight states' factors, unrounded.
double air_move_scale(const PmoveCod4& pm, std::int32_t fm, std::int32_t sm) {
    const PlayerStateCod4& ps = *pm.ps;
    double scale = stick_speed_share(ps, fm, sm, abs_max_stick(fm, sm));
    if (scale == 0.0) return 0.0;
    if ((ps.pm_flags & PMF_STEADY_AIM_COD4) != 0 || ps.leanf != 0.0f) scale *= SLOW_FACTOR_COD4;
    if (ps.pm_type == 4) scale *= pm.rules.spectate_speed_scale;
    else if (ps.pm_type == 3) scale *= 6.0;
    else if (ps.pm_type == 2) scale *= 3.0;
    return scale;
}

// The stance factor of the walk, sliding between ducked and prone while the
// view height lerps there.
double walk_stance_factor(const PlayerStateCod4& ps, std::int32_t time) {
    // The lerp runs over 400 ms. Going down to 11, 100 ms in, t is 0.25 and the factor 0.75 * 0.65
    // + 0.25 * 0.15 = 0.525. Rising to 40 swaps the two ends. At t = 0, and for any other target,
    // the factor of the target stance is used as it is.
    const std::int32_t target = ps.viewHeightLerpTarget;
    if (ps.viewHeightLerpTime != 0 && (target == 11 || (target == 40 && !ps.viewHeightLerpDown))) {
        double t = (static_cast<double>(time) - ps.viewHeightLerpTime) / 400.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        if (t != 0.0) {
            const double duck = f64(0.65f);
            const double prone = f64(0.15f);
            const double a = target == 11 ? duck : prone;
            const double b = target == 11 ? prone : duck;
            return f32((1.0 - t) * a + b * t);
        }
    }
    return stance_speed_factor_cod4(ps.viewHeightTarget);
}

// The walk's scale: the command's share with every slowdown of the player
// state and the weapon.
float walk_move_scale(const PmoveCod4& pm) {
    const PlayerStateCod4& ps = *pm.ps;
    const RulesCod4& rules = pm.rules;
    const std::int32_t fm = pm.cmd.forwardmove;
    const std::int32_t sm = pm.cmd.rightmove;
    // The back and strafe scales change m but not the stick length used in the share. With a back
    // scale of 0.5, fm = -127 gives m = 63.5 over a length of 127, so half the speed.
    const float f = fm < 0 ? std::fabs(rules.back_speed_scale * static_cast<float>(fm)) : static_cast<float>(fm);
    const float s = std::fabs(static_cast<float>(sm) * rules.strafe_speed_scale);
    // Each comparison with a NaN is false, so without this test a NaN strafe value would be picked
    // as the larger.
    const float m = std::isnan(s) ? f : (f > s ? f : s);
    double v = stick_speed_share(ps, fm, sm, m);
    if (v == 0.0) return 0.0f;
    const bool steady = (ps.pm_flags & PMF_STEADY_AIM_COD4) != 0;
    const bool ads_prone = (ps.pm_flags & PMF_PRONE_COD4) != 0 && ps.fWeaponPosFrac > 0.0f;
    // The slowdown is taken once, however many of the three conditions hold.
    if (steady || ps.leanf != 0.0f || ads_prone) v *= SLOW_FACTOR_COD4;
    if ((ps.pm_flags & PMF_SPRINTING_COD4) != 0) v *= rules.sprint_speed_scale;
    if (ps.pm_type == 2) {
        v *= 3.0;
    } else if (ps.pm_type == 3) {
        v *= 6.0;
    } else {
        v = f32(v) * walk_stance_factor(ps, pm.cmd.serverTime);
    }
    v = f32(v);
    if (ps.weapon != 0) {
        // Steady aim and aiming while prone take the aiming scale, as does a weapon without a
        // positive move scale. A chosen scale that is not above 0 leaves the speed alone.
        if (steady) {
            if (pm.adsMoveSpeedScale > 0.0f) v *= pm.adsMoveSpeedScale;
        } else if (ads_prone || !(pm.moveSpeedScale > 0.0f)) {
            if (pm.adsMoveSpeedScale > 0.0f) v *= pm.adsMoveSpeedScale;
        } else {
            v *= pm.moveSpeedScale;
        }
    }
    if ((ps.pm_flags & PMF_SHELLSHOCK_SLOW_COD4) != 0) {
        v = f32(v);
        const std::int32_t shock = ps.shellshockIndex;
        // Bit n of the mask says whether shock n slows: index 3 tests the bit of value 8. The
        // range check comes first so that the shift stays below the width of the mask.
        if (shock >= 1 && shock <= 15 && ((rules.shock_slows >> shock) & 1u) != 0) v *= SLOW_FACTOR_COD4;
    }
    return f32(f64(ps.moveSpeedScaleMultiplier) * v);
}

// A wish of (x, y, 0) over its length, with the length.
NormalizedCod4 flat_wish_unit(float x, float y, bool zero_when_short) {
    const double l2 = f64(x) * x + f64(y) * y;
    // The empty result has length 0 too, so a centred stick asks for a wish speed of 0.
    if (l2 == 0.0) return {};
    const double l = std::sqrt(l2);
    if (zero_when_short && f32(l) == 0.0f) return {};
    const double r = 1.0 / l;
    return {{f32(x * r), f32(y * r), 0.0f}, f32(l)};
}

void scale_velocity(math::Vec3& v, double f) {
    for (float& c : v) c = f32(c * f);
}

// The slowdown of a landing from a jump: its timer starts on the first
// walking iteration and ends the jump after 1800 ms.
void landing_slowdown(PlayerStateCod4& ps, const RulesCod4& rules) {
    if ((ps.pm_flags & PMF_JUMPING_COD4) == 0) return;
    // pm_jump_start_cod4 leaves the timer at 0, so 0 here marks the first walking step after a
    // jump. From a jump at height 100, coming down at 117 sets 1800 and keeps 0.65 of the
    // velocity, while 118 or more sets 1200 and keeps half. The timer is set even when the
    // slowdown rule is off.
    if (ps.pm_time == 0) {
        const bool below = f64(ps.origin[2]) < f64(ps.jumpOriginZ) + 18.0;
        ps.pm_time = below ? 1800 : 1200;
        if (rules.jump_slowdown_enable) scale_velocity(ps.velocity, below ? LANDING_KEEP_COD4 : 0.5);
    } else if (ps.pm_time > 1800) {
        ps.pm_flags &= ~PMF_JUMPING_COD4;
        ps.jumpOriginZ = 0.0f;
        if (rules.jump_slowdown_enable) scale_velocity(ps.velocity, LANDING_KEEP_COD4);
    }
}

}  // namespace

LadderBoxCod4 ladder_box_cod4(const PmoveCod4& pm) {
    // The sides are drawn in by 6, so a reach of 8 along an axis goes 2 units past the player's
    // own side and a reach of 30 goes 24. The bottom sits 8 above the origin, and the top is held
    // at 8 or more so that the box cannot turn inside out.
    return {{pm.mins[0] + 6.0f, pm.mins[1] + 6.0f, 8.0f},
            {pm.maxs[0] - 6.0f, pm.maxs[1] - 6.0f, pm.maxs[2] < 8.0f ? 8.0f : pm.maxs[2]}};
}

// Tilts d into the plane with normal n and keeps its length. pz is the height that puts the
// horizontal part in the plane, and k scales back to the old length: d = (1, 0, 0) on n = (-0.6,
// 0, 0.8) gives pz = 0.75, k = 0.8 and the result (0.8, 0, 0.6). A d without a horizontal part, or
// a nearly upright plane, returns d and avoids a division by almost 0.
math::Vec3 project_on_ground_cod4(const math::Vec3& d, const math::Vec3& n) {
    const double h = f64(d[0]) * d[0] + f64(d[1]) * d[1];
    if (h == 0.0 || !(std::fabs(n[2]) >= 0.001f)) return d;
    const double pz = -(f64(n[0]) * d[0] + f64(n[1]) * d[1]) / n[2];
    const double k = std::sqrt((f64(d[2]) * d[2] + h) / (pz * pz + h));
    // A d that sinks at least as steeply as level or rising ground climbs is kept: on flat ground
    // (3, 0, -4) has k = 5/3 and stays as it is.
    if (d[2] > 0.0f || pz < 0.0 || k < 1.0) return {f32(d[0] * k), f32(d[1] * k), f32(pz * k)};
    return d;
}

float stance_speed_factor_cod4(std::int32_t target) {
    if (target == VIEW_HEIGHT_PRONE_COD4) return 0.15000000596046448f;
    if (target == 22 || target == VIEW_HEIGHT_DUCK_COD4) return 0.6499999761581421f;
    return 1.0f;
}

// The values rise as the stance's speed factor falls: 9 for a factor of 1, 12 for 0.65 and 19 for
// 0.15.
float stance_walk_accel_cod4(std::int32_t target) {
    if (target == VIEW_HEIGHT_PRONE_COD4) return 19.0f;
    if (target == 22 || target == VIEW_HEIGHT_DUCK_COD4) return 12.0f;
    return 9.0f;
}

// Takes hold of a ladder, keeps it or lets it go. A player hanging without ground is traced along
// the reversed ladder normal, so he may look away and stay on; otherwise the trace follows the
// flattened view.
void pm_check_ladder_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const LadderBoxCod4 box = ladder_box_cod4(pm);
    // Walking lifts the mark that the end of this function sets when a ladder is lost; while it
    // stands, `look` refuses each ladder.
    if (pml.walking) ps.pm_flags &= ~PMF_LADDER_LEFT_COD4;
    const bool on_ladder = (ps.pm_flags & PMF_LADDER_COD4) != 0;
    if (!on_ladder && ps.pm_time != 0 && (ps.pm_flags & PMF_LANDING_BITS_COD4) != 0) return;
    const float reach = pml.walking ? 8.0f : 30.0f;
    bool hung_in_air = false;
    math::Vec3 dir{};
    if (on_ladder && ps.groundEntityNum == WALK_NO_ENTITY_COD4) {
        dir = {-ps.vLadderVec[0], -ps.vLadderVec[1], -ps.vLadderVec[2]};
        hung_in_air = true;
    } else {
        dir = flat_forward_unit(pml.forward);
    }
    // Returns whether the player is on a ladder after this step. On false the code below drops a
    // ladder he still held.
    const auto look = [&]() {
        if (ps.pm_type > 6) {
            leave_ground_and_near_ground(ps, pml);
            return false;
        }
        // The 300 ms since the last jump keep a player who jumped off from catching the same
        // ladder at once. The difference is taken in 64 bits so that it cannot overflow.
        if ((ps.pm_flags & PMF_LADDER_LEFT_COD4) != 0 || ps.viewHeightTarget == VIEW_HEIGHT_PRONE_COD4 ||
            static_cast<std::int64_t>(pm.cmd.serverTime) - ps.jumpTime < 300) {
            return false;
        }
        math::Vec3 end{};
        for (std::size_t i = 0; i < 3; ++i) end[i] = f32(ps.origin[i] + f64(dir[i]) * reach);
        const PmTraceCod4 t = pm_trace_cod4(pm, ps.origin, end, box.mins, box.maxs, pm.tracemask);
        // Written as a negation so that a fraction that is no number counts as a miss. A walking
        // player must also push forward, so he can stand by a ladder or back away from it.
        if (!(t.fraction < 1.0f) || (t.surface_flags & SURF_LADDER_COD4) == 0 ||
            (pml.walking && pm.cmd.forwardmove <= 0)) {
            return false;
        }
        // A ladder already held keeps its stored normal. A new one must also be met by a second
        // trace straight against its face, since the first followed the view and may have struck
        // it at a slant.
        if (on_ladder) return true;
        ps.vLadderVec = t.normal;
        for (std::size_t i = 0; i < 3; ++i) end[i] = f32(ps.origin[i] - f64(t.normal[i]) * reach);
        const PmTraceCod4 back = pm_trace_cod4(pm, ps.origin, end, box.mins, box.maxs, pm.tracemask);
        if (back.fraction < 1.0f && (back.surface_flags & SURF_LADDER_COD4) != 0) {
            ps.pm_flags |= PMF_LADDER_COD4;
            return true;
        }
        return false;
    };
    if (look()) return;
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0) ps.pm_flags = (ps.pm_flags & ~PMF_LADDER_COD4) | PMF_LADDER_LEFT_COD4;
    // Played when a player hanging without ground loses the ladder, but not when he steps off
    // while standing.
    if (hung_in_air) play_player_anim_event_cod4(pm, static_cast<std::int32_t>(PlayerAnimEventCod4::Jump), false, true);
}

// Starts a jump if the command and the stance allow it. On true the player has left the ground and
// the caller must finish the step with the air move.
bool pm_check_jump_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    if ((ps.pm_flags & (PMF_NO_JUMP_COD4 | PMF_NO_JUMP_WHILE_COD4 | PMF_MANTLING_COD4)) != 0) return false;
    if (static_cast<std::int64_t>(pm.cmd.serverTime) - ps.jumpTime < 500 || ps.pm_type > 6) return false;
    // The target of the view height is tested rather than the present height, so a player still
    // rising to stand may already jump.
    const std::int32_t target = ps.viewHeightTarget;
    if (target == VIEW_HEIGHT_PRONE_COD4 || target == 22 || target == VIEW_HEIGHT_DUCK_COD4) return false;
    if ((pm.cmd.buttons & BUTTON_JUMP_COD4) == 0) return false;
    // A button already down in the old command does not jump again; it must be released and
    // pressed anew.
    if ((pm.oldcmd.buttons & BUTTON_JUMP_COD4) != 0) {
        pm.cmd.buttons &= ~BUTTON_JUMP_COD4;
        return false;
    }
    // Must come before the ladder jump-off, which takes three quarters of the upward speed set
    // here.
    pm_jump_start_cod4(pm, pml);
    const PlayerAnimEventCod4 anim = pm.cmd.forwardmove < 0 ? PlayerAnimEventCod4::JumpBack : PlayerAnimEventCod4::Jump;
    play_player_anim_event_cod4(pm, static_cast<std::int32_t>(anim), false, true);
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0) {
        ps.events.push(EV_JUMP_COD4, JUMP_LADDER_SURFACE_COD4);
        pm_ladder_jump_off_cod4(pm, pml);
    } else {
        const std::uint32_t flags = pml.ground_trace.surface_flags;
        // The surface type is in bits 20 to 24: flags of 0x300000 give surface 3. Type 0 makes no
        // event.
        const auto surface = static_cast<std::int32_t>((flags >> 20) & 31);
        if ((flags & SURF_NO_STEPS_COD4) == 0 && surface != 0) ps.events.push(EV_JUMP_COD4, surface);
    }
    return true;
}

void pm_jump_start_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const RulesCod4& rules = pm.rules;
    // The square of the take-off speed, v * v = 2 * g * h. With gravity 800 and height 39 it is
    // 62400, a speed of about 249.8.
    double s = static_cast<double>(ps.gravity) * (f64(rules.jump_height) * 2.0);
    if ((ps.pm_flags & PMF_JUMPING_COD4) != 0 && ps.pm_time <= 1800 && rules.jump_slowdown_enable) {
        // Jumping again during the landing slowdown lowers the jump. The divisor grows from 1 at a
        // timer of 0 to 2.5 at 1700: 850 gives 1.75. As it divides the squared speed it divides
        // the height too, so 2.5 leaves 40 percent.
        s /= ps.pm_time >= 1700 ? 2.5 : ps.pm_time * 1.5 * f64(static_cast<float>(1.0 / 1700.0)) + 1.0;
    }
    ps.velocity[2] = f32(std::sqrt(s));
    ps.jumpTime = pm.cmd.serverTime;
    ps.jumpOriginZ = ps.origin[2];
    ps.pm_flags = (ps.pm_flags & ~PMF_JUMP_START_CLEARS_COD4) | PMF_JUMPING_COD4;
    // Cleared after the divisor above has read it; landing_slowdown takes the 0 as a landing not
    // yet handled.
    ps.pm_time = 0;
    ps.sprintState.sprintButtonUpRequired = false;
    const float spread = ps.aimSpreadScale + rules.jump_spread_add;
    ps.aimSpreadScale = spread < 255.0f ? spread : 255.0f;
    leave_ground_and_near_ground(ps, pml);
}

void pm_ladder_jump_off_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const math::Vec3& n = ps.vLadderVec;
    math::Vec3 dir = flat_forward_unit(pml.forward);
    const math::Vec3& f = pml.forward;
    // Facing the ladder, the flat view direction is mirrored off its face so that the jump leads
    // away: with n = (1, 0, 0), (-0.6, 0.8, 0) becomes (0.6, 0.8, 0). Facing away, the jump goes
    // where the player looks.
    if ((f64(f[0]) * n[0] + f64(f[1]) * n[1]) + f64(f[2]) * n[2] < 0.0) {
        const float along = f32((f64(dir[0]) * n[0] + f64(dir[1]) * n[1]) + f64(dir[2]) * n[2]);
        const float k = along * -2.0f;
        for (std::size_t i = 0; i < 3; ++i) dir[i] = f32(dir[i] + f64(k) * n[i]);
        const double l = std::sqrt((f64(dir[0]) * dir[0] + f64(dir[1]) * dir[1]) + f64(dir[2]) * dir[2]);
        if (l == 0.0) {
            dir = {};
        } else {
            for (float& c : dir) c = f32(c / l);
        }
    }
    const float push = pm.rules.jump_ladder_push_vel;
    // The push replaces the horizontal velocity rather than adding to it.
    ps.velocity[0] = push * dir[0];
    ps.velocity[1] = push * dir[1];
    ps.velocity[2] = ps.velocity[2] * 0.75f;
    ps.pm_flags &= ~PMF_LADDER_COD4;
}

void walk_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const RulesCod4& rules = pm.rules;
    // Must run before the jump check: it sets the timer that pm_jump_start_cod4 reads, so a jump
    // on the very step of landing is already lowered.
    landing_slowdown(ps, rules);
    if ((ps.pm_flags & PMF_SPRINTING_COD4) != 0) {
        const float r = static_cast<float>(pm.cmd.rightmove) * rules.sprint_strafe_speed_scale;
        // Written back to the command, so the jump check, the scale and the wish below all see the
        // reduced strafe.
        pm.cmd.rightmove = static_cast<std::int8_t>(static_cast<std::uint8_t>(brov::cod4::saturate_to_i32(r) & 0xff));
    }
    if (pm_check_jump_cod4(pm, pml)) {
        air_move_cod4(pm, pml);
        return;
    }
    pm_friction_cod4(ps, pml, rules);
    double scale = walk_move_scale(pm);
    if (ps.damageTimer != 0 && rules.dmgtimer_max_time != 0.0f) {
        // The rule's scale is the share taken off at full time, not the share left. With 0.4 and a
        // maximum of 200, a timer of 200 leaves 0.6 of the speed and one of 100 leaves 0.8. A
        // maximum of 0 would divide by 0 and is skipped above.
        const double per_ms = f64(rules.dmgtimer_min_scale) / rules.dmgtimer_max_time;
        scale *= f64(f32(1.0 - static_cast<double>(ps.damageTimer) * per_ms));
    }
    const std::int32_t ms = brov::cod4::saturate_to_i32(f64(1000.0f * pml.frametime));
    // Counted down after its use, so this step is slowed by the timer it began with.
    ps.damageTimer = ps.damageTimer - ms > 0 ? ps.damageTimer - ms : 0;

    pml.forward[2] = 0.0f;
    std::tie(pml.forward[0], pml.forward[1]) = normalize_2d_ext80(pml.forward[0], pml.forward[1]);
    pml.right[2] = 0.0f;
    std::tie(pml.right[0], pml.right[1]) = normalize_2d_ext80(pml.right[0], pml.right[1]);

    const double fm = pm.cmd.forwardmove;
    const double sm = pm.cmd.rightmove;
    const float wx = f32(pml.forward[0] * fm + pml.right[0] * sm);
    const float wy = f32(pml.forward[1] * fm + pml.right[1] * sm);
    const NormalizedCod4 wish = flat_wish_unit(wx, wy, true);
    const math::Vec3& normal = pml.ground_trace.normal;
    // Tilted along the ground so that the acceleration follows a slope instead of pointing into it
    // or off it.
    const math::Vec3 dir = project_on_ground_cod4(wish.dir, normal);

    const bool slick =
        (pml.ground_trace.surface_flags & SURF_SLICK_COD4) != 0 || (ps.pm_flags & PMF_NO_FRICTION_COD4) != 0;
    float accel = slick ? 1.0f : stance_walk_accel_cod4(ps.viewHeightTarget);
    if ((ps.pm_flags & PMF_LANDED_SLOW_COD4) != 0) accel *= 0.25f;
    pm_accelerate_cod4(pm, pml, dir, f32(scale * wish.length), accel);

    math::Vec3 v = ps.velocity;
    // Gravity is added before the projection below, so that on a slope the pull can turn into
    // sliding along it.
    if (slick) v[2] = f32(v[2] - static_cast<double>(ps.gravity) * pml.frametime);
    ps.velocity = project_on_ground_cod4(v, normal);
    if (ps.velocity[0] != 0.0f || ps.velocity[1] != 0.0f) step_slide_move_cod4(pm, pml, false);
    pm_set_movement_dir_cod4(pm, pml);
}

void air_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    pm_friction_cod4(ps, pml, pm.rules);
    const std::int32_t fm = pm.cmd.forwardmove;
    const std::int32_t sm = pm.cmd.rightmove;
    const double scale = air_move_scale(pm, fm, sm);
    flatten_axis(pml.forward, false);
    flatten_axis(pml.right, false);
    const float wx = f32(fm * f64(pml.forward[0]) + sm * f64(pml.right[0]));
    const float wy = f32(fm * f64(pml.forward[1]) + sm * f64(pml.right[1]));
    const NormalizedCod4 wish = flat_wish_unit(wx, wy, false);
    pm_accelerate_cod4(pm, pml, wish.dir, f32(scale * wish.length), 1.0f);
    // A player over a plane is kept from moving into it. A jump has cleared `ground_plane` by now,
    // so its upward speed is not clipped.
    if (pml.ground_plane) ps.velocity = clip_velocity_cod4(ps.velocity, pml.ground_trace.normal);
    step_slide_move_cod4(pm, pml, true);
    pm_set_movement_dir_cod4(pm, pml);
}

void ladder_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    if (pm_check_jump_cod4(pm, pml)) {
        air_move_cod4(pm, pml);
        return;
    }
    const math::Vec3 n = ps.vLadderVec;
    // Saved before flatten_axis sets it to 0; the climb below depends on how far the view points
    // up or down.
    const float fz = pml.forward[2];
    flatten_axis(pml.forward, false);
    flatten_axis(pml.right, true);
    math::Vec3& right = pml.right;
    // Takes the part along the ladder's normal out of the right axis, so strafing runs along the
    // face and not into it or away from it.
    const float k = -f32((f64(right[0]) * n[0] + f64(right[1]) * n[1]) + f64(right[2]) * n[2]);
    for (std::size_t i = 0; i < 3; ++i) right[i] = f32(f64(n[i]) * k + right[i]);

    const std::int32_t fm = pm.cmd.forwardmove;
    const std::int32_t sm = pm.cmd.rightmove;
    const double scale = air_move_scale(pm, fm, sm);
    float z0 = 0.0f;
    if (fm != 0) {
        // A level view climbs at 0.625 of the full rate, 0.15 or more upward gives the full rate,
        // -0.25 stands still and -0.65 or less goes down at the full rate. A backward stick
        // reverses the sign.
        float u = f32((f64(fz) + 0.25) * 2.5);
        u = u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u);
        z0 = f32(u * (fm * 0.5) * scale);
    }
    math::Vec3 wish{0.0f, 0.0f, z0};
    if (sm != 0) {
        const float r = f32(sm * 0.20000000298023224 * scale);
        wish = {f32(f64(r) * right[0]), f32(f64(r) * right[1]), f32(f64(right[2]) * r + z0)};
    }
    const NormalizedCod4 w = normalize_with_length_cod4(wish);
    pm_accelerate_cod4(pm, pml, w.dir, w.length, 9.0f);

    float vx = ps.velocity[0];
    float vy = ps.velocity[1];
    float vz = ps.velocity[2];
    // Without a forward or back command the vertical speed is brought towards 0 by one step of
    // gravity and stops there: with a step of 40, 30 becomes 0 and -100 becomes -60. The player
    // hangs instead of falling.
    if (fm == 0) {
        const double g = f64(pml.frametime) * static_cast<float>(ps.gravity);
        if (vz > 0.0f) {
            const float t = f32(vz - g);
            vz = t < 0.0f ? 0.0f : t;
        } else {
            const float t = f32(vz + g);
            vz = t > 0.0f ? 0.0f : t;
        }
    }
    if (sm == 0) {
        // The projection above may have shortened the right axis, so it is made a unit again
        // before the sideways speed d is measured along it.
        const auto [rx, ry] = normalize_2d_ext80(right[0], right[1]);
        const float d = f32(f64(vx) * rx + f64(vy) * ry);
        if (d != 0.0f) {
            vx = f32(vx + f64(-d) * rx);
            vy = f32(vy + f64(-d) * ry);
            // The cut is at least 1 and raised before it is compared, so
            // that a sideways speed under 1 stops rather than turning round.
            float c = f32(pml.frametime * (f64(d) * 16.0));
            // At a frame time of 0.05 a sideways speed of 100 is cut by 80 and 20 is put back.
            // From a frame time of 1/16 the cut is at least the whole speed and nothing is put
            // back.
            if (std::fabs(c) < 1.0f) c = d < 0.0f ? -1.0f : 1.0f;
            if (std::fabs(d) > std::fabs(c)) {
                const float rest = f32(f64(d) - c);
                vx = f32(vx + f64(rest) * rx);
                vy = f32(vy + f64(rest) * ry);
            }
        }
    }
    // Off the ground, the horizontal speed along the normal is taken out so that the player
    // neither drifts off nor runs in. When he moves at least as fast up or down as sideways, a
    // push of 50 into the face keeps him against it.
    if (!pml.walking) {
        const float toward = -f32(f64(n[0]) * vx + f64(n[1]) * vy);
        vx = f32(f64(toward) * n[0] + vx);
        vy = f32(f64(toward) * n[1] + vy);
        if ((vx != 0.0f || vy != 0.0f || vz != 0.0f) && f64(vz) * vz >= f64(f32(f64(vx) * vx + f64(vy) * vy))) {
            vx = f32(vx + f64(n[0]) * -50.0);
            vy = f32(vy + f64(n[1]) * -50.0);
        }
    }
    ps.velocity = {vx, vy, vz};
    step_slide_move_cod4(pm, pml, false);
    const float ladder_yaw = math::vector_to_yaw_cod4(n[0], n[1]) + 180.0f;
    // Measured from the yaw that faces the ladder, not from the velocity, and held to 75 degrees
    // either way.
    const std::int32_t dir = angle_delta_cod4(ladder_yaw, ps.viewangles[1]);
    ps.movementDir = dir < -75 ? -75 : (dir > 75 ? 75 : dir);
}

}  // namespace brov::game::cod4

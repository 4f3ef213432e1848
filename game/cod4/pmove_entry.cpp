/*
 * Advances a player's state to the time of a usercmd by cutting the gap into steps of at most 66
 * ms and running each step whole. pmove_cod4 owns that loop; a step edits the command and flags,
 * resets the per-step locals, settles spread and view, picks a branch by pm_type, then corrects
 * and rounds the velocity. PmoveCod4 carries the command, previous command, trace mask and touch
 * list from step to step. init_pmove_cod4 and run_pmove_cod4 fill that record and hand its last
 * command back as the caller's next previous one.
 */
#include "game/cod4/pmove_entry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/pmove_stance.h"
#include "game/cod4/pmove_walk.h"
#include "game/cod4/weapon_expiry.h"
#include "game/movement/aim_spread.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t PMF_MANTLE_ENTRY_COD4 = 0x4;
constexpr std::int32_t PMF_LADDER_ENTRY_COD4 = 0x8;
constexpr std::int32_t PMF_FROZEN_COD4 = 0x800;
constexpr std::int32_t PMF_RESPAWNED_COD4 = 0x400;
constexpr std::int32_t PMF_LADDER_LEFT_ENTRY_COD4 = 0x2000;
// The mantle bit 0x4 and the ladder bit 0x8 together, so one test covers both.
constexpr std::int32_t PMF_VIEW_LOCK_BITS_COD4 = 0xC;
constexpr std::int32_t BUTTONS_KEPT_FROZEN_COD4 = 0x1300;
// Adds the attack bit to the frozen set, because the respawned flag must stay while attack is
// held; masked off here, a held button would look released.
constexpr std::int32_t BUTTONS_KEPT_RESPAWNED_COD4 = 0x1301;
constexpr std::int32_t BUTTON_LOCKED_VIEW_COD4 = 0x100000;
// Contains 0x100000 itself, so the eFlags test after the masking still sees it, but lacks the
// attack bit, so EF_FIRING_COD4 goes off.
constexpr std::int32_t BUTTONS_KEPT_LOCKED_VIEW_COD4 = 0x101B02;
constexpr std::int32_t BUTTON_ATTACK_ENTRY_COD4 = 0x1;
constexpr std::int32_t BUTTON_PRONE_ENTRY_COD4 = 0x100;
constexpr std::int32_t EF_LOCKED_VIEW_COD4 = 0x200000;
constexpr std::int32_t EF_FIRING_COD4 = 0x40;
constexpr std::uint32_t MANTLE_FLAG_ENDED_COD4 = 0x8;
constexpr std::uint32_t CONTENTS_FOLIAGE_COD4 = 0x2;
constexpr std::uint8_t CARRIED_BODIES_COD4 = 0x2;
constexpr std::int32_t EV_FOLIAGE_COD4 = 1;
constexpr std::int32_t EV_PRONE_BLOCKED_COD4 = 7;
constexpr std::int32_t MOVE_STEP_MS_COD4 = 66;
constexpr std::int32_t CATCH_UP_MS_COD4 = 1000;

// Negation happens in int, so -128 becomes 128, which the unsigned byte can hold.
std::uint32_t abs_move_byte(std::int8_t v) { return static_cast<std::uint8_t>(v < 0 ? -v : v); }

void zero_stick_moves(UsercmdCod4& cmd) {
    cmd.forwardmove = 0;
    cmd.rightmove = 0;
}

// The ladder bit becomes the bit of a ladder just left.
void mark_ladder_left(PlayerStateCod4& ps) {
    // Read before both bits are cleared. A further call finds no ladder bit and so drops the left
    // bit as well.
    const bool on_ladder = (ps.pm_flags & PMF_LADDER_ENTRY_COD4) != 0;
    ps.pm_flags &= ~(PMF_LADDER_ENTRY_COD4 | PMF_LADDER_LEFT_ENTRY_COD4);
    if (on_ladder) ps.pm_flags |= PMF_LADDER_LEFT_ENTRY_COD4;
}

void stop_in_place(PlayerStateCod4& ps, PmoveLocalsCod4& pml) {
    mark_ladder_left(ps);
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    ps.velocity = {};
    pml.walking = false;
    pml.ground_plane = false;
}

// Steps 2 to 9 of an iteration: the usercmd and the flags before the move.
void prepare_iteration_command(PmoveCod4& pm, PlayerStateCod4& ps) {
    // The edits go into pm.cmd itself, so they last through the later steps of the same call and
    // reach the caller through oldcmd.
    UsercmdCod4& cmd = pm.cmd;
    // Comes before the masks below, so a frozen, respawned or locked-view player still ends with
    // zero stick.
    if ((ps.pm_flags & PMF_MELEE_CHARGE_COD4) != 0) cmd.forwardmove = 127;
    if ((ps.pm_flags & PMF_FROZEN_COD4) != 0) {
        cmd.buttons &= BUTTONS_KEPT_FROZEN_COD4;
        zero_stick_moves(cmd);
        ps.velocity = {};
    } else if ((ps.pm_flags & PMF_RESPAWNED_COD4) != 0) {
        cmd.buttons &= BUTTONS_KEPT_RESPAWNED_COD4;
        zero_stick_moves(cmd);
        ps.velocity = {};
    } else if ((cmd.buttons & BUTTON_LOCKED_VIEW_COD4) != 0) {
        cmd.buttons &= BUTTONS_KEPT_LOCKED_VIEW_COD4;
        zero_stick_moves(cmd);
    }
    // Holds for one step at most: prone_recheck_cod4 may set it again later in this same step.
    ps.pm_flags &= ~PMF_STANCE_REFUSED_COD4;
    if (ps.pm_type >= 7) ps.pmove_carried &= static_cast<std::uint8_t>(~CARRIED_BODIES_COD4);
    if ((ps.pm_flags & PMF_PRONE_COD4) != 0) {
        // Only a growing stick value on either axis ends the aim while prone. Going from 0 to 127
        // clears the bits; holding 127, or easing to 60, does not.
        if (abs_move_byte(pm.oldcmd.forwardmove) < abs_move_byte(cmd.forwardmove) ||
            abs_move_byte(pm.oldcmd.rightmove) < abs_move_byte(cmd.rightmove)) {
            ps.pm_flags &= ~(PMF_ADS_COD4 | PMF_PRONE_ADS_PENDING_COD4);
        } else if ((ps.pm_flags & PMF_ADS_COD4) == 0 && (ps.weaponstate < 5 || ps.weaponstate == 7)) {
            ps.pm_flags &= ~PMF_PRONE_ADS_PENDING_COD4;
        }
    } else {
        ps.pm_flags &= ~PMF_PRONE_ADS_PENDING_COD4;
    }
    // Must follow the block above: a push that has just cleared the ADS bit keeps its stick
    // values, while an aim that still stands has them zeroed.
    if (ps.viewHeightTarget == VIEW_HEIGHT_PRONE_COD4 && (ps.pm_flags & PMF_ADS_COD4) != 0) zero_stick_moves(cmd);
    if ((cmd.buttons & BUTTON_LOCKED_VIEW_COD4) != 0) {
        ps.eFlags |= EF_LOCKED_VIEW_COD4;
    } else {
        ps.eFlags &= ~EF_LOCKED_VIEW_COD4;
    }
    bool firing = (cmd.buttons & BUTTON_ATTACK_ENTRY_COD4) != 0 && ps.pm_type != 5 &&
                  (ps.pm_flags & PMF_RESPAWNED_COD4) == 0 && (ps.weaponstate == 0 || ps.weaponstate == 5);
    // Without a weapon lookup the ammunition test is skipped. With one, an unknown weapon, a clip
    // index out of range or an empty clip turns firing off; the range test has to precede the
    // ammoclip read.
    if (firing && pm.weapons != nullptr) {
        const WeaponRecordCod4* w = pm.weapons->weapon(ps.weapon);
        firing = w != nullptr && w->clip_index < CLIP_SLOTS && ps.ammoclip[w->clip_index] != 0;
    }
    if (firing) {
        ps.eFlags |= EF_FIRING_COD4;
    } else {
        ps.eFlags &= ~EF_FIRING_COD4;
    }
    // Both buttons must be up before the flag goes. The firing test has already read it, so the
    // release counts from the next step on.
    if (ps.pm_type <= 6 && (cmd.buttons & (BUTTON_ATTACK_ENTRY_COD4 | BUTTON_PRONE_ENTRY_COD4)) == 0) {
        ps.pm_flags &= ~PMF_RESPAWNED_COD4;
    }
}

void end_melee_charge(PlayerStateCod4& ps) {
    ps.pm_flags &= ~PMF_MELEE_CHARGE_COD4;
    ps.meleeChargeYaw = 0.0f;
    ps.meleeChargeDist = 0;
    ps.meleeChargeTime = 0;
}

// Runs in every step that gets this far, charge or not, and resets the charge fields whenever a
// condition fails. A meleeChargeTime of 0 with the flag set means the launch is still due.
void step_melee_charge(PmoveCod4& pm, PlayerStateCod4& ps, std::int32_t msec) {
    if (!((ps.pm_flags & PMF_MELEE_CHARGE_COD4) != 0 && ps.pm_type == 0 &&
          (ps.pm_flags & PMF_VIEW_LOCK_BITS_COD4) == 0 && (ps.eFlags & EF_MOUNTED_COD4) == 0)) {
        end_melee_charge(ps);
        return;
    }
    if (ps.meleeChargeTime == 0) {
        // Launches once. Only the two horizontal components are replaced; the vertical velocity
        // stays.
        const MeleeChargeStartCod4 start = melee_charge_start_cod4(ps.meleeChargeDist, pm.rules.melee_charge_friction);
        const double yaw = static_cast<double>(ps.meleeChargeYaw) * 0.017453292519943295;
        ps.velocity[0] = static_cast<float>(start.speed * math::cos(yaw));
        ps.velocity[1] = static_cast<float>(start.speed * math::sin(yaw));
        ps.meleeChargeTime = start.time;
    }
    // The launching step is charged too: 500 ms after a 66 ms step leaves 434. A start time of 0
    // therefore ends the charge at once. The 64-bit difference cannot overflow.
    ps.meleeChargeTime = static_cast<std::int32_t>(static_cast<std::int64_t>(ps.meleeChargeTime) - msec);
    if (ps.meleeChargeTime < 1) end_melee_charge(ps);
}

// The speed cut of a dead player on the ground.
void dead_ground_slowdown(PlayerStateCod4& ps) {
    const NormalizedCod4 n = normalize_with_length_cod4(ps.velocity);
    // The cut is a flat 20 per step, whatever its length in ms: 50 becomes 30. At 20 or below the
    // velocity is zeroed, so the subtraction can't reverse it.
    if (!(n.length > 20.0f)) {
        ps.velocity = {};
        return;
    }
    const float left = n.length - 20.0f;
    for (std::size_t i = 0; i < 3; ++i) ps.velocity[i] = n.dir[i] * left;
}

// Case "normal" of the dispatch; false when it ended in a mantle.
bool run_normal_move(PmoveCod4& pm, PmoveLocalsCod4& pml, PmoveStepRunnerCod4 run_steps) {
    PlayerStateCod4& ps = *pm.ps;
    // A player already in a mantle skips this list. The bit is tested again below because the
    // mantle check can change it.
    if ((ps.pm_flags & PMF_MANTLE_ENTRY_COD4) == 0) run_steps(pm, pml, PMOVE_LIST_PRE_MOVE_COD4);
    pm_check_mantle_cod4(pm, pml);
    if ((ps.pm_flags & PMF_MANTLE_ENTRY_COD4) != 0) {
        mark_ladder_left(ps);
        ps.groundEntityNum = world::ENTITY_NUM_NONE;
        pml.walking = false;
        run_steps(pm, pml, PMOVE_LIST_MANTLE_COD4);
        return false;
    }
    prone_recheck_cod4(pm, pml);
    pm_drop_timers_cod4(pm, pml);
    if (ps.pm_type >= 6 && pml.walking) dead_ground_slowdown(ps);
    pm_check_ladder_cod4(pm, pml);
    // Read after the ladder check, which settles the bit for this step; a ladder takes precedence
    // over walking.
    if ((ps.pm_flags & PMF_LADDER_ENTRY_COD4) != 0) {
        ladder_move_cod4(pm, pml);
    } else if (pml.walking) {
        walk_move_cod4(pm, pml);
    } else {
        air_move_cod4(pm, pml);
    }
    // The origin may have changed in the move, so the ground is traced again before footsteps and
    // the weapon list run.
    pm_ground_trace_cod4(pm, pml);
    pm_footsteps_cod4(pm, pml);
    run_steps(pm, pml, PMOVE_LIST_WEAPON_COD4);
    return true;
}

// How an iteration's dispatch ended: the normal move goes on to the foliage
// and velocity checks, the other lists to the velocity check alone, and a
// mantle ends the iteration.
enum class IterationKind : std::uint8_t { Normal, Other, Mantle };

IterationKind dispatch_iteration(PmoveCod4& pm, PmoveLocalsCod4& pml, PmoveStepRunnerCod4 run_steps) {
    PlayerStateCod4& ps = *pm.ps;
    switch (ps.pm_type) {
        case 1:
        case 8:
            stop_in_place(ps, pml);
            run_steps(pm, pml, PMOVE_LIST_LINKED_COD4);
            return IterationKind::Other;
        case 2:
        case 3:
            mark_ladder_left(ps);
            run_steps(pm, pml, PMOVE_LIST_FLIGHT_COD4);
            return IterationKind::Other;
        case 4:
            mark_ladder_left(ps);
            run_steps(pm, pml, PMOVE_LIST_SPECTATOR_COD4);
            return IterationKind::Other;
        case 5:
            mark_ladder_left(ps);
            run_steps(pm, pml, PMOVE_LIST_FROZEN_COD4);
            return IterationKind::Other;
        // Loses its mounted bit and then leaves the switch for the normal move, so this type never
        // reaches the mounted branch below.
        case 6:
            mark_ladder_left(ps);
            ps.eFlags &= ~EF_MOUNTED_COD4;
            break;
        default:
            if ((ps.eFlags & EF_MOUNTED_COD4) != 0) {
                stop_in_place(ps, pml);
                run_steps(pm, pml, PMOVE_LIST_LOCKED_COD4);
                ps.weapFlags &= ~0x2;
                ps.pm_flags &= ~PMF_PRONE_ADS_PENDING_COD4;
                ps.weaponTime = 0;
                ps.weaponDelay = 0;
                ps.weaponstate = 0;
                // Keeps nothing but bit 0x200, inverted: 0x205 becomes 0, and 0x005 becomes 0x200.
                // The bit thus flips with each pass through here.
                if (ps.pm_type <= 6) ps.weapAnim = ~ps.weapAnim & 0x200;
                return IterationKind::Other;
            }
            break;
    }
    return run_normal_move(pm, pml, run_steps) ? IterationKind::Normal : IterationKind::Mantle;
}

// The foliage trace with the body retry of the player traces.
bool inside_foliage(PmoveCod4& pm, PlayerStateCod4& ps) {
    // The box is narrower than the player's, so grazing foliage with an edge does not count: a
    // side of 16 shrinks to 12, a top of 70 to 63.
    const math::Vec3 mins{0.75f * pm.mins[0], 0.75f * pm.mins[1], 0.75f * pm.mins[2]};
    const math::Vec3 maxs{0.75f * pm.maxs[0], 0.75f * pm.maxs[1], 0.9f * pm.maxs[2]};
    // Start and end are the same point, so startsolid alone carries the answer.
    MoveTraceCod4 t = pm.trace->trace(ps.origin, ps.origin, mins, maxs, ps.clientNum, CONTENTS_FOLIAGE_COD4);
    if (t.startsolid && (t.contents & world::CONTENTS_BODY) != 0) {
        // The body is recorded as touched and leaves pm.tracemask, which also affects the later
        // steps of this call.
        world::add_touch_entity(pm.touch_ents, t.entity);
        ps.pmove_carried &= static_cast<std::uint8_t>(~CARRIED_BODIES_COD4);
        pm.tracemask &= ~world::CONTENTS_BODY;
        t = pm.trace->trace(ps.origin, ps.origin, mins, maxs, ps.clientNum, CONTENTS_FOLIAGE_COD4);
    }
    return t.startsolid;
}

void foliage_sound_step(PmoveCod4& pm, PlayerStateCod4& ps) {
    const float v = static_cast<float>(std::sqrt(static_cast<double>(ps.velocity[0]) * ps.velocity[0] +
                                                 static_cast<double>(ps.velocity[1]) * ps.velocity[1]));
    const std::int64_t now = pm.cmd.serverTime;
    if (v < 40.0f) {
        // After more than 500 ms without a sound, the time is forgotten once the player is slow,
        // so the next fast step need not wait out an old interval.
        if (now - ps.foliageSoundTime > 500) ps.foliageSoundTime = 0;
        return;
    }
    // The trace is made only when a sound is due. Outside foliage the time stays as it was, so the
    // next step that is fast enough tests again.
    if (!(static_cast<double>(ps.foliageSoundTime) + foliage_interval_cod4(v) < static_cast<double>(now))) return;
    if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
    if (!inside_foliage(pm, ps)) return;
    ps.events.push(EV_FOLIAGE_COD4, 0);
    ps.foliageSoundTime = pm.cmd.serverTime;
}

void check_moved_velocity(PlayerStateCod4& ps, const PmoveLocalsCod4& pml) {
    const double ft = pml.frametime;
    std::array<double, 3> moved{};
    double moved2 = 0.0;
    double speed2 = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        moved[i] = static_cast<double>(ps.origin[i]) - pml.previous_origin[i];
        moved2 += moved[i] * moved[i];
        speed2 += static_cast<double>(ps.velocity[i]) * ps.velocity[i];
    }
    // Compares squares: true when the distance covered amounts to less than half the stated speed.
    // At velocity 200, moving 4 units in 0.05 s is 80 per second, and 10000 > 6400, so the
    // velocity becomes 80. The frame time is at least 1 ms, so the division holds.
    if (0.25 * speed2 > moved2 / (ft * ft)) {
        for (std::size_t i = 0; i < 3; ++i) ps.velocity[i] = static_cast<float>(moved[i] / ft);
    }
    // velocity_xy closes the gap by the frame time's share: from 0 towards 200 in 0.05 s it gains
    // 10.
    const float share = pml.frametime < 1.0f ? pml.frametime : 1.0f;
    for (std::size_t i = 0; i < 2; ++i) {
        ps.velocity_xy[i] = ps.velocity_xy[i] + (ps.velocity[i] - ps.velocity_xy[i]) * share;
    }
    // Rounded last, so velocity_xy has taken in the unrounded values.
    for (float& c : ps.velocity) c = std::rint(c);
}

void run_move_iteration(PmoveCod4& pm, PmoveLocalsCod4& pml, std::int32_t final_time, PmoveStepRunnerCod4 run_steps) {
    PlayerStateCod4& ps = *pm.ps;
    const std::int64_t left = static_cast<std::int64_t>(final_time) - ps.commandTime;
    // A gap of 150 ms runs as 66, 66 and 18. This overwrites the command's time, so the caller
    // passes the final time separately.
    pm.cmd.serverTime =
        static_cast<std::int32_t>(ps.commandTime + (left < MOVE_STEP_MS_COD4 ? left : MOVE_STEP_MS_COD4));
    prepare_iteration_command(pm, ps);

    const std::int64_t since = static_cast<std::int64_t>(pm.cmd.serverTime) - ps.commandTime;
    pml = PmoveLocalsCod4{};
    pml.msec = static_cast<std::int32_t>(since < 1 ? 1 : (since > 200 ? 200 : since));
    pml.frametime = static_cast<float>(pml.msec) * 0.001f;
    // Taken after the command step, which may zero the velocity, and before any movement;
    // check_moved_velocity measures from this origin.
    pml.previous_origin = ps.origin;
    pml.previous_velocity = ps.velocity;
    // Set only after the elapsed time was computed from the old value. It is also what brings the
    // loop in pmove_cod4 to its end.
    ps.commandTime = pm.cmd.serverTime;

    // Has to run before oldcmd is replaced at the end of the step, as it compares the angles of
    // both commands.
    if (pm.weapons != nullptr) pmove_spread_step_cod4(pm, pml);
    pmove_view_angles_step_cod4(pm, pml.msec);
    const math::Axis axis = math::angles_deg_to_axis(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
    pml.forward = axis[0];
    pml.right = axis[1];
    pml.up = axis[2];

    ps.mantleState.flags &= ~MANTLE_FLAG_ENDED_COD4;
    // With no stick input the bit keeps its last value. The test precedes the zeroing below, so it
    // still sees the player's direction.
    if (pm.cmd.forwardmove < 0) {
        ps.pm_flags |= PMF_BACKWARD_COD4;
    } else if (pm.cmd.forwardmove != 0 || pm.cmd.rightmove != 0) {
        ps.pm_flags &= ~PMF_BACKWARD_COD4;
    }
    if ((ps.viewHeightTarget == VIEW_HEIGHT_PRONE_COD4 && (ps.pm_flags & PMF_PRONE_ADS_PENDING_COD4) != 0) ||
        ps.pm_type >= 6) {
        zero_stick_moves(pm.cmd);
    }
    step_melee_charge(pm, ps, pml.msec);

    const IterationKind kind = dispatch_iteration(pm, pml, run_steps);
    if (kind == IterationKind::Normal) foliage_sound_step(pm, ps);
    if (kind != IterationKind::Mantle) check_moved_velocity(ps, pml);
    pm.oldcmd = pm.cmd;
}

PmoveResultCod4 run_move_once(PmoveCod4& pm) {
    pmove_cod4(pm);
    PmoveResultCod4 result;
    result.touches = world::take_touch_list(pm.touch_ents);
    result.mantle = pm.mantle;
    return result;
}

void fill_move_record(PmoveCod4& pm, PlayerStateCod4& ps, const UsercmdCod4& cmd, const UsercmdCod4& previous,
              MoveTraceSourceCod4& trace, const RulesCod4& rules, const WeaponSpeedScalesCod4& scales) {
    pm.ps = &ps;
    pm.cmd = cmd;
    pm.oldcmd = previous;
    // Chosen once from the pm_type before the move; steps may narrow it but do not choose it anew.
    pm.tracemask = pmove_tracemask_cod4(ps.pm_type);
    pm.trace = &trace;
    pm.rules = rules;
    pm.moveSpeedScale = scales.moveSpeedScale;
    pm.adsMoveSpeedScale = scales.adsMoveSpeedScale;
    pm.sprintDurationScale = scales.sprintDurationScale;
}

}  // namespace

// Speed and time for covering the distance while slowing evenly to rest. Distance 100 at
// deceleration 800 gives sqrt(160000) = 400 and 400 / 800 * 1000 = 500 ms.
MeleeChargeStartCod4 melee_charge_start_cod4(std::int32_t distance, float deceleration) {
    const double d = distance;
    const double decel = deceleration;
    MeleeChargeStartCod4 start;
    start.speed = std::sqrt(2.0 * d * decel);
    start.time = brov::cod4::saturate_to_i32(start.speed / decel * 1000.0);
    return start;
}

// Milliseconds between foliage sounds: 1500 at speed 40, 1000 at 110, and 500 from 180 up. Only
// the upper end is clamped; the caller rules out speeds below 40.
float foliage_interval_cod4(float speed) {
    float k = (speed - 40.0f) / 140.0f;
    if (k > 1.0f) k = 1.0f;
    return k * -1000.0f + 1500.0f;
}

// Tests a prone player's pose again along proneDirection, not the view yaw. A failure only pushes
// the event and sets the refused flag; the prone bit is left alone here. Needs the ground trace
// from earlier in the step, since the locals start out reset.
void prone_recheck_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    if ((ps.pm_flags & PMF_PRONE_COD4) == 0) return;
    ProneCheckCod4 check;
    check.origin = ps.origin;
    check.yaw = ps.proneDirection;
    check.already_prone = true;
    check.on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
    check.ground_walkable = pml.ground_trace.walkable;
    check.store_pitches = true;
    if (check_prone_cod4(pm, check)) return;
    ps.events.push(EV_PRONE_BLOCKED_COD4, 0);
    ps.pm_flags |= PMF_STANCE_REFUSED_COD4;
}

void pmove_spread_step_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    using brov::cod4::weapon_move_param_cod4;
    PlayerStateCod4& ps = *pm.ps;
    const WeaponRecordCod4* w = pm.weapons != nullptr ? pm.weapons->weapon(ps.weapon) : nullptr;
    // Stays empty without a weapon or its parameters, and the settling then receives a null
    // pointer in place of rates.
    std::optional<movement::HipSpreadRates> rates;
    if (w != nullptr && w->params) {
        const brov::cod4::WeaponMoveParamsCod4& p = *w->params;
        rates = movement::HipSpreadRates{p.f32(weapon_move_param_cod4("hipSpreadDecayRate")),
                                         p.f32(weapon_move_param_cod4("hipSpreadProneDecay")),
                                         p.f32(weapon_move_param_cod4("hipSpreadDuckedDecay")),
                                         p.f32(weapon_move_param_cod4("hipSpreadTurnAdd")),
                                         p.f32(weapon_move_param_cod4("hipSpreadMoveAdd"))};
    }
    movement::AimSpreadMove move;
    move.msec = pml.msec;
    // Type 1 counts as grounded, although its branch clears the ground entity in each step.
    move.on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE || ps.pm_type == 1;
    move.prone = (ps.eFlags & 0x8) != 0;
    move.ducked = (ps.eFlags & 0x4) != 0;
    move.fully_aimed = ps.fWeaponPosFrac == 1.0f;
    move.moving = pm.cmd.forwardmove != 0 || pm.cmd.rightmove != 0;
    // From a call's second step on, oldcmd holds these same angles, so a turn adds to the spread
    // only once.
    move.pitch = pm.cmd.angles[0];
    move.old_pitch = pm.oldcmd.angles[0];
    move.yaw = pm.cmd.angles[1];
    move.old_yaw = pm.oldcmd.angles[1];
    move.velocity = ps.velocity;
    move.move_speed_threshold = pm.rules.aim_spread_move_speed_threshold;
    ps.aimSpreadScale = movement::settle_aim_spread(ps.aimSpreadScale, rates ? &*rates : nullptr, move);
}

void pmove_cod4(PmoveCod4& pm, PmoveStepRunnerCod4 run_steps) {
    PlayerStateCod4& ps = pmove_player(pm);
    const std::int32_t final_time = pm.cmd.serverTime;
    if (final_time < ps.commandTime) return;
    // A longer lag is skipped, not simulated: from 5000 to 8000, the time jumps to 7000 and 16
    // steps cover the rest.
    if (static_cast<std::int64_t>(ps.commandTime) + CATCH_UP_MS_COD4 < final_time) {
        ps.commandTime = final_time - CATCH_UP_MS_COD4;
    }
    // Cleared once per call, so the touches of all steps add up. A command of equal time still
    // clears the list but moves nothing.
    pm.touch_ents.clear_entities();
    if (final_time == ps.commandTime) return;
    PmoveLocalsCod4 pml;
    while (ps.commandTime != final_time) run_move_iteration(pm, pml, final_time, run_steps);
}

// Supplies no weapon lookup, anim context or random source, which run_pmove_cod4 does.
PmoveResultCod4 init_pmove_cod4(PlayerStateCod4& ps, const UsercmdCod4& cmd, UsercmdCod4& previous,
                                MoveTraceSourceCod4& trace, const RulesCod4& rules,
                                const WeaponSpeedScalesCod4& scales) {
    PmoveCod4 pm;
    fill_move_record(pm, ps, cmd, previous, trace, rules, scales);
    PmoveResultCod4 result = run_move_once(pm);
    // If the command was too old to run, oldcmd is still the one passed in, so previous keeps its
    // value.
    previous = pm.oldcmd;
    return result;
}

PmoveResultCod4 run_pmove_cod4(PlayerStateCod4& ps, const UsercmdCod4& cmd, UsercmdCod4& previous,
                               MoveTraceSourceCod4& trace, const RulesCod4& rules,
                               const WeaponSpeedScalesCod4& scales, const WeaponLookupCod4& weapons,
                               const PlayerAnimContextCod4* anim, PmoveRandomCod4* random) {
    PmoveCod4 pm;
    fill_move_record(pm, ps, cmd, previous, trace, rules, scales);
    // The record keeps addresses only; it is local, so the arguments need to live just for this
    // call.
    pm.weapons = &weapons;
    pm.anim = anim;
    pm.random = random;
    PmoveResultCod4 result = run_move_once(pm);
    previous = pm.oldcmd;
    return result;
}

}  // namespace brov::game::cod4

/*
 * Turns a list of step codes into calls on one shared move record and supplies the bodies of the
 * aiming, sprint, steady-aim, timer, toggle and mantle steps. A code indexes the dispatch table,
 * and its step reads the current and previous commands and writes its outcome into the player
 * state, mostly as `pm_flags` bits. Later steps depend on those bits: steady aim needs the aim
 * flag of the same pass, and sprint is blocked by it, so the order inside a list matters. The
 * mantle steps work on a temporary view of the record and copy its progress back afterwards.
 */
#include "game/cod4/pmove.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "game/cod4/pmove_anim.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t PMF_SPRINT_BLOCKERS_COD4 = 0x10018;     // aiming, a ladder, mantling
// Stricter than the blockers of a running sprint: it adds bits 0x4 and 0x40000, so a state can
// forbid starting a sprint without ending one.
constexpr std::int32_t PMF_SPRINT_START_BLOCKERS_COD4 = 0x5001C;
// The running-sprint blockers plus the sprinting bit 0x8000, so one mask clears both.
constexpr std::int32_t PMF_SPRINT_RESTART_CLEARS_COD4 = 0x18018;
constexpr std::int32_t BUTTONS_SPRINT_BLOCKERS_COD4 = 0xC735;  // fire, melee, reload, lean, stance, jump, offhands
// Lacks bits 0x300 of the mask above: those buttons end a running sprint but do not by themselves
// prevent a start.
constexpr std::int32_t BUTTONS_SPRINT_START_BLOCKERS_COD4 = 0xC435;
constexpr std::int32_t PMF_JUMP_TIMER_BITS_COD4 = PMF_JUMPING_COD4 | 0x100 | 0x80;
constexpr std::int32_t EF_VIEW_LOCKED_COD4 = 0x300;
constexpr std::int32_t OTHER_FLAGS_CAN_ADS_COD4 = 0x4;
constexpr std::int32_t WEAPF_ADS_BLOCKED_COD4 = 0x20;
constexpr std::int32_t WEAPF_TOGGLE_COD4 = 0x40;
constexpr std::int32_t PERK_SPRINT_COD4 = 0x400;

// Weapon states of a melee, an offhand or a sprint change; 25 and 26 too
// where the step says so.
bool is_busy_weapon_state(std::int32_t s) { return in_range(s, 12, 20) || s == 25 || s == 26; }

// The sprint length the rules and the weapon allow, ms, before the cap.
std::int32_t sprint_length_cod4(const PmoveCod4& pm) {
    // The rounding is part of the result: single precision for the base, double for the scales,
    // then back to single before the integer conversion. With `sprint_time` 4, scale 1 and a perk
    // multiplier of 2 the length is 4000 ms, or 8000 with the perk.
    const float base = pm.rules.sprint_time * 1000.0f;
    double length = static_cast<double>(base) * static_cast<double>(pm.sprintDurationScale);
    if ((pm.ps->perks & PERK_SPRINT_COD4) != 0) length *= static_cast<double>(pm.rules.perk_sprint_multiplier);
    return brov::cod4::saturate_to_i32(static_cast<double>(static_cast<float>(length)));
}

// Ends a sprint before its time is used up, so no recharge pause applies. A button still held must
// be released before the next start; the `|=` keeps a requirement that was already set.
void stop_sprint(PmoveCod4& pm, std::int32_t time) {
    PlayerStateCod4& ps = *pm.ps;
    ps.sprintState.lastSprintEnd = time;
    ps.sprintState.sprintDelay = false;
    ps.sprintState.sprintButtonUpRequired |= button_down(pm.cmd, BUTTON_SPRINT_COD4);
    ps.pm_flags &= ~PMF_SPRINTING_COD4;
}

// The flag, button and number tests come first, so the standing trace runs only when they all
// pass. The time left must exceed the minimum; exactly the minimum is refused.
bool sprint_may_start(PmoveCod4& pm, std::int32_t time) {
    const PlayerStateCod4& ps = *pm.ps;
    const UsercmdCod4& cmd = pm.cmd;
    if (!button_down(cmd, BUTTON_SPRINT_COD4) || (ps.pm_flags & PMF_SPRINT_START_BLOCKERS_COD4) != 0) return false;
    if (ps.sprintState.sprintButtonUpRequired || (cmd.buttons & BUTTONS_SPRINT_START_BLOCKERS_COD4) != 0) return false;
    if (cmd.forwardmove <= pm.rules.sprint_forward_minimum || ps.leanf != 0.0f) return false;
    // A jump whose `pm_time` has reached 0 lifts the block of weapon states 12 to 20 below.
    const bool jumping = (ps.pm_flags & PMF_JUMPING_COD4) != 0 && ps.pm_time == 0;
    if (in_range(ps.weaponstate, 12, 20) && !jumping) return false;
    if (!pm_can_stand_cod4(pm)) return false;
    const double min_ms = static_cast<double>(pm.rules.sprint_min_time) * 1000.0;
    return static_cast<double>(pm_sprint_time_left_cod4(pm, time)) > min_ms;
}

// The host of the mantle's view: the move's trace and its "combat" anims;
// the weapon anim class update plays nothing yet.
class MantleHostOfMoveCod4 final : public MoveHostCod4 {
public:
    // Keeps a reference to the move, so the host must not outlive it; the mantle steps build one
    // on the stack per call.
    explicit MantleHostOfMoveCod4(PmoveCod4& pm) : pm_(pm) {}
    MoveTraceCod4 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) override {
        if (pm_.trace == nullptr) internal_error("a CoD4 move without a trace");
        return pm_.trace->trace(start, end, mins, maxs, skip_entity, mask);
    }
    // Without an animation context the request is dropped and the mantle goes on.
    void combat_anim_class_cod4(std::int32_t number, std::int32_t flag) override {
        if (pm_.anim != nullptr) cod4::combat_anim_class_cod4(*pm_.ps, pm_.cmd.buttons, *pm_.anim, number, flag != 0);
    }
    void update_weapon_anim_class_cod4(std::int32_t, std::int32_t, std::int32_t) override {}

private:
    PmoveCod4& pm_;
};

// The player state is passed by pointer, so the mantle's writes to it land directly. The three
// mantle values are copies and need `mantle_result_back_cod4` afterwards. The view also points at
// `host`, which must live as long as the view is used.
MantleMoveCod4 mantle_view_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml, MoveHostCod4& host) {
    MantleMoveCod4 m;
    m.mantle_switch = pm.rules.mantle_enable ? 1 : 0;
    m.mantle_anims = pm.rules.mantle_anims.get();
    m.ps = &pmove_player(pm);
    m.probe_distance = pm.rules.mantle_check_range;
    m.probe_half_width = pm.rules.mantle_check_radius;
    m.max_wall_angle = pm.rules.mantle_check_angle;
    m.buttons = static_cast<std::uint32_t>(pm.cmd.buttons);
    m.clip_mask = pm.tracemask;
    m.host = &host;
    m.has_anim_handler = pm.anim != nullptr;
    m.duration_ms = pml.msec;
    m.mantle_started = pm.mantle.started;
    m.mantle_end = pm.mantle.end;
    m.mantle_total_ms = pm.mantle.total_ms;
    return m;
}

// Without this copy the next view would be built from the old values, and a mantle just started or
// advanced would be forgotten.
void mantle_result_back_cod4(PmoveCod4& pm, const MantleMoveCod4& m) {
    pm.mantle.started = m.mantle_started;
    pm.mantle.end = m.mantle_end;
    pm.mantle.total_ms = m.mantle_total_ms;
}

// Code 7: the weapon step when the move has a weapon source, else breath
// holding alone.
void weapon_or_breath_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    if (pm.weapons != nullptr) {
        pm_weapon_cod4(pm, pml);
    } else {
        pm_hold_breath_cod4(pm, pml);
    }
}

// The position is the step code, and the step lists hold these numbers as literals, so moving an
// entry changes what the lists run. The last entry also serves codes past the end.
constexpr std::array<PmoveStepCod4, 12> PMOVE_STEPS_COD4{
    pm_update_ads_flag_cod4,  // 0
    pm_sprint_cod4,           // 1
    pm_update_steady_aim_cod4,
    pm_drop_timers_cod4,
    pm_check_stance_cod4,     // 4
    pm_ground_trace_cod4,
    pm_footsteps_cod4,
    weapon_or_breath_cod4,    // 7
    pm_toggle_event_cod4,
    pm_fly_move_cod4,         // 9
    pm_spectator_move_cod4,
    pm_mantle_step_cod4,      // 11
};

}  // namespace

std::uint32_t pmove_tracemask_cod4(std::int32_t pm_type) {
    if (pm_type == 4) return MASK_SPECTATOR_COD4;
    return pm_type < 7 ? MASK_PLAYER_COD4 : MASK_DEAD_COD4;
}

const std::array<PmoveStepCod4, 12>& pmove_steps_cod4() { return PMOVE_STEPS_COD4; }

void run_pmove_steps_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml, std::span<const std::uint8_t> codes) {
    for (const std::uint8_t code : codes) {
        const std::size_t step = code < PMOVE_STEPS_COD4.size() ? code : PMOVE_STEPS_COD4.size() - 1;
        PMOVE_STEPS_COD4[step](pm, pml);
    }
}

// Works in 64 bits because sums of several times could overflow 32, then clamps to 0 and the
// capped length. A start time of 0 means no sprint yet and gives the full length.
std::int32_t pm_sprint_time_left_cod4(const PmoveCod4& pm, std::int32_t time) {
    if (pm.ps == nullptr) internal_error("a CoD4 move without a player state");
    const SprintStateCod4& s = pm.ps->sprintState;
    const std::int64_t most = std::min<std::int64_t>(sprint_length_cod4(pm), SPRINT_TIME_CAP_COD4);
    if (s.lastSprintStart == 0) return static_cast<std::int32_t>(most);
    std::int64_t left = 0;
    if (s.lastSprintStart > s.lastSprintEnd) {
        // Still running: a start at 10000 with 4000 ms has 3000 left at 11000.
        left = static_cast<std::int64_t>(s.lastSprintStart) - time + s.sprintStartMaxLength;
    } else {
        const std::int64_t pause =
            s.sprintDelay ? brov::cod4::saturate_to_i32(static_cast<double>(pm.rules.sprint_recharge_pause * 1000.0f))
                          : 0;
        // Recovering: what was left at the end plus the time since, less the pause. Start 10000,
        // end 12000, length 4000 and no pause give 13000 + 10000 + 4000 - 24000 = 3000 at 13000:
        // 2000 unused and 1000 regained.
        left = static_cast<std::int64_t>(time) + s.lastSprintStart + s.sprintStartMaxLength -
               2 * static_cast<std::int64_t>(s.lastSprintEnd) - pause;
    }
    if (left > most) left = most;
    if (left < 0) left = 0;
    return static_cast<std::int32_t>(left);
}

bool pm_can_stand_cod4(PmoveCod4& pm) {
    const PlayerStateCod4& ps = pmove_player(pm);
    if ((ps.pm_flags & (PMF_PRONE_COD4 | PMF_DUCKED_COD4)) == 0) return true;
    if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
    // Start and end are the same point, so the trace only tests whether the 70-unit standing box
    // fits here.
    const MoveTraceCod4 t = pm.trace->trace(ps.origin, ps.origin, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f},
                                            ps.clientNum, pm.tracemask & ~world::CONTENTS_BODY);
    return !t.allsolid;
}

void pm_update_ads_flag_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    if (pm.weapons == nullptr) return;
    PlayerStateCod4& ps = pmove_player(pm);
    const UsercmdCod4& cmd = pm.cmd;
    // The flag is rebuilt on each pass, so every early return below leaves the player not aiming.
    ps.pm_flags &= ~PMF_ADS_COD4;
    const WeaponRecordCod4* w = pm.weapons->weapon(ps.weapon);
    // The sprint button rules out aiming unless the hold-breath button is down too and the weapon
    // supports it. Buttons 0x2 push the event and return; 0x2002 with such a weapon go on to the
    // aim tests.
    if (button_down(cmd, BUTTON_SPRINT_COD4) && (w == nullptr || !button_down(cmd, BUTTON_HOLD_BREATH_COD4) || w->hold_breath == 0)) {
        ps.events.push(EV_SPRINT_ADS_COD4, 0);
        return;
    }
    if (!button_down(cmd, BUTTON_ADS_COD4)) return;
    switch (ps.pm_type) {
        case 2: case 3: case 4: case 5: case 7: case 8:
            return;
        case 1:
            if (pml.near_ground) return;
            break;
        default:
            break;
    }
    if (w == nullptr) return;
    if ((ps.otherFlags & OTHER_FLAGS_CAN_ADS_COD4) == 0 || w->aim_flag != 1) return;
    if (in_range(ps.weaponstate, 1, 4) || is_busy_weapon_state(ps.weaponstate)) return;
    if ((ps.eFlags & EF_VIEW_LOCKED_COD4) != 0 || (ps.weapFlags & WEAPF_ADS_BLOCKED_COD4) != 0) return;
    // The bound is tested before the array is read; an index outside the clip array counts as an
    // empty clip.
    if (w->ammo_check && (w->clip_index >= CLIP_SLOTS || ps.ammoclip[w->clip_index] == 0)) return;
    if ((ps.pm_flags & PMF_PRONE_COD4) == 0) {
        ps.pm_flags |= PMF_ADS_COD4;
    } else if (w->hold_breath != 0 && ps.fWeaponPosFrac > 0.0f) {
        ps.pm_flags |= PMF_ADS_COD4;
    } else if (!(button_down(pm.oldcmd, BUTTON_ADS_COD4) && (cmd.forwardmove != 0 || cmd.rightmove != 0))) {
        ps.pm_flags |= PMF_ADS_COD4 | PMF_PRONE_ADS_PENDING_COD4;
    }
}

void pm_sprint_cod4(PmoveCod4& pm, PmoveLocalsCod4&) {
    PlayerStateCod4& ps = pmove_player(pm);
    const UsercmdCod4& cmd = pm.cmd;
    const std::int32_t now = cmd.serverTime;
    const bool sprinting = (ps.pm_flags & PMF_SPRINTING_COD4) != 0;
    // Runs before any return, so letting go of the button lifts the release requirement in every
    // movement state this step sees.
    if (!button_down(cmd, BUTTON_SPRINT_COD4)) ps.sprintState.sprintButtonUpRequired = false;
    if (ps.pm_type > 1 || sprint_length_cod4(pm) <= 0) {
        if (sprinting) stop_sprint(pm, now);
        return;
    }
    SprintStateCod4& s = ps.sprintState;
    if (sprinting) {
        // The sprint used its whole allowance. Only this ending sets `sprintDelay`, which makes
        // the recharge pause count.
        if (static_cast<std::int64_t>(now) - s.lastSprintStart >= s.sprintStartMaxLength) {
            s.lastSprintEnd = now;
            s.sprintButtonUpRequired |= button_down(cmd, BUTTON_SPRINT_COD4);
            ps.pm_flags &= ~PMF_SPRINTING_COD4;
            s.sprintDelay = true;
        } else if ((ps.pm_flags & PMF_SPRINT_BLOCKERS_COD4) != 0 || (cmd.buttons & BUTTONS_SPRINT_BLOCKERS_COD4) != 0 ||
                   cmd.forwardmove <= pm.rules.sprint_forward_minimum || ps.leanf != 0.0f ||
                   is_busy_weapon_state(ps.weaponstate)) {
            // Interrupted by another action, too little forward movement or a lean.
            stop_sprint(pm, now);
        } else if (button_down(cmd, BUTTON_SPRINT_COD4) && !button_down(pm.oldcmd, BUTTON_SPRINT_COD4)) {
            // A second press during a sprint ends it, and the button must come up before another
            // can start.
            s.lastSprintEnd = now;
            ps.pm_flags &= ~PMF_SPRINT_RESTART_CLEARS_COD4;
            s.sprintButtonUpRequired = true;
            s.sprintDelay = false;
        }
        return;
    }
    if (s.sprintDelay && static_cast<double>(static_cast<std::int64_t>(now) - s.lastSprintEnd) <
                             static_cast<double>(pm.rules.sprint_recharge_pause) * 1000.0) {
        return;
    }
    if (!sprint_may_start(pm, now)) return;
    // Must come before `lastSprintStart` changes, because the time left is computed from the
    // previous sprint's start, end and length. The result becomes the allowance of the new sprint.
    s.sprintStartMaxLength = pm_sprint_time_left_cod4(pm, now);
    s.lastSprintStart = now;
    ps.pm_flags |= PMF_SPRINTING_COD4;
}

void pm_update_steady_aim_cod4(PmoveCod4& pm, PmoveLocalsCod4&) {
    PlayerStateCod4& ps = pmove_player(pm);
    ps.pm_flags &= ~PMF_STEADY_AIM_COD4;
    // Reads the aim flag set by code 0, so that step has to run earlier in the list.
    if (ps.pm_type <= 6 && button_down(pm.cmd, BUTTON_ADS_COD4) && (ps.pm_flags & PMF_ADS_COD4) != 0 &&
        (ps.pm_flags & PMF_PRONE_COD4) == 0 && !in_range(ps.weaponstate, 7, 11)) {
        ps.pm_flags |= PMF_STEADY_AIM_COD4;
    }
}

void pm_drop_timers_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    if (ps.pm_time != 0) {
        // A timer equal to the step expires: 50 with `msec` 50 takes the other branch. There the
        // jumping bit is tested before it is cleared, since it decides whether `jumpOriginZ` is
        // reset.
        if (ps.pm_time > pml.msec) {
            ps.pm_time -= pml.msec;
        } else {
            if ((ps.pm_flags & PMF_JUMPING_COD4) != 0) ps.jumpOriginZ = 0.0f;
            ps.pm_flags &= ~PMF_JUMP_TIMER_BITS_COD4;
            ps.pm_time = 0;
        }
    }
    for (std::int32_t* timer : {&ps.legsTimer, &ps.torsoTimer}) {
        // Stops at 0 instead of going negative: 30 less a step of 50 gives 0.
        if (*timer > 0) *timer = *timer > pml.msec ? *timer - pml.msec : 0;
    }
}

void pm_toggle_event_cod4(PmoveCod4& pm, PmoveLocalsCod4&) {
    PlayerStateCod4& ps = pmove_player(pm);
    // Acts only on the press, so holding the button does not flip the flag again.
    if (!button_down(pm.cmd, BUTTON_TOGGLE_COD4) || button_down(pm.oldcmd, BUTTON_TOGGLE_COD4)) return;
    // Read before the flip, because the event depends on the old state.
    const bool was_set = (ps.weapFlags & WEAPF_TOGGLE_COD4) != 0;
    ps.weapFlags ^= WEAPF_TOGGLE_COD4;
    ps.events.push(was_set ? EV_TOGGLE_OFF_COD4 : EV_TOGGLE_ON_COD4, 0);
}

void pm_mantle_step_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    MantleHostOfMoveCod4 host(pm);
    MantleMoveCod4 m = mantle_view_cod4(pm, pml, host);
    advance_mantle_cod4(m);
    mantle_result_back_cod4(pm, m);
}

void pm_check_mantle_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    MantleHostOfMoveCod4 host(pm);
    MantleMoveCod4 m = mantle_view_cod4(pm, pml, host);
    const float fmove = static_cast<float>(pm.cmd.forwardmove);
    const float rmove = static_cast<float>(pm.cmd.rightmove);
    // Adds the view axes weighted by the command, horizontal parts only and not normalized.
    // Forward (1, 0), right (0, -1) and moves of 127 and 127 give (127, -127).
    const float x = pml.forward[0] * fmove + pml.right[0] * rmove;
    const float y = pml.forward[1] * fmove + pml.right[1] * rmove;
    check_mantle_cod4(m, x, y);
    mantle_result_back_cod4(pm, m);
}

}  // namespace brov::game::cod4

/*
 * Turns a raw usercmd into what the player move reads, and the results of the move back into view
 * angles and events. Angle words plus `delta_angles` become degrees and radians before the core
 * runs; afterwards the turns the core asked for are folded into `delta_angles` and its events go
 * into the ring. Both passes work on one `PlayerMoveState`, so the second has to see the record
 * just as the core left it. The other functions supply the core with stance boxes, step times,
 * lean and the resets of ground and timer fields.
 */
#include "game/cod1/pmove.h"

#include "game/movement/lean.h"
#include "game/movement/move_arith.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/math.h"
#include "math/x87.h"
#include "net/codec.h"

namespace brov::game::cod1 {

namespace {

using math::Vec3;
using namespace movement::detail;

constexpr float UNITS_PER_DEGREE_F = 182.04444885253906f;
constexpr double PMOVE_DEG_TO_RAD = 0.017453292519943295;

// A sum of two angle words as the client forms it: wrapping, never overflowing.
std::int32_t wrapping_sum(std::int32_t a, std::int32_t b) {
    // The unsigned add keeps overflow defined: 2147483647 + 1 comes out as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Keeps the low 16 bits, so -1 becomes 65535 and 65536 becomes 0; this holds `delta_angles` within
// 0..65535.
std::int32_t wrap_units(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(v) & 0xFFFFu); }

float angle_of_sum(std::int32_t sum) {
    // fmod keeps the sign of its first operand, hence the correction below. 49152 units are 270
    // degrees: 270 + 180 leaves 90, which returns -90.
    float r = std::fmod(static_cast<float>(sum) / UNITS_PER_DEGREE_F + 180.0f, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r - 180.0f;
}

}  // namespace

void EventRing::push(std::int32_t event, std::int32_t parm) {
    // The sequence counts one past the newest event and its low two bits pick the slot, so a fifth
    // push overwrites the first. As 256 is a multiple of 4, the slots stay in turn when the byte
    // wraps.
    events[sequence & 3u] = event;
    parms[sequence & 3u] = parm;
    ++sequence;
    if (sequence == 0) ++wraps;
}

MovePath move_path(std::uint8_t variant, std::uint8_t flavour) {
    // The world's flavour is tested first because it overrides the variant.
    if (flavour == 2) return MovePath::Flavour2;
    return variant == 0 ? MovePath::Double : MovePath::Single;
}

std::uint8_t world_flavour(const world::TraceContext& context) {
    // Without a world the flavour is 0, so the variant alone picks the path.
    return context.world != nullptr ? context.world->variant() : 0;
}

namespace {

// The view height the slide's stance box reads.
float slide_view_height(const PlayerMoveState& state) {
    return state.variant == 0 ? state.view_height_lerp_target : state.view_height_target;
}

// The slide's own copies of the stance fields, set in `core` from `state`
// (which may be the same record: no field written is one read).
void set_slide_fields(world::PmoveStateCod1& core, const PlayerMoveState& state) {
    core.view_height = slide_view_height(state);
    core.full_height = state.dead_box;
    core.prone_flag_1 = state.prone_crouch_box;
    core.prone_flag_2 = state.ducked;
    core.ground_trace_normal.reset();
}

}  // namespace

world::PmoveStateCod1& slide_state(PlayerMoveState& state) {
    // The returned reference is the base of `state` itself, so a slide run on it moves the
    // player's own origin and velocity and nothing is copied back.
    set_slide_fields(state, state);
    return state;
}

math::Vec3 player_maxs_for_stance(const PlayerMoveState& state) {
    // The box reads only the stance fields, taken as the slide's copies of
    // them would be set.
    return world::player_maxs_for_stance(
        world::StanceBoxCod1{state.stance, slide_view_height(state), state.small_box, state.dead_box,
                             state.prone_crouch_box, state.ducked, state.variant});
}

math::Vec3 player_mins_for_stance(const PlayerMoveState& state) { return world::player_mins_for_state(state); }

std::uint32_t pack_solid_bounds(const math::Vec3& mins, const math::Vec3& maxs) {
    const auto x = static_cast<std::uint32_t>(net::trunc_to_i32(maxs[0]));
    // d is at least 1 even for a box whose bottom is at 0. Mins z 0, maxs x 15 and maxs z 70 give
    // d = 1, h = 102 and the word 0x66010F.
    const std::int32_t d = std::clamp(net::trunc_to_i32(-mins[2]), 1, 255);
    // Widened to 64 bits because the truncation saturates at 2147483647, where adding 32 in 32
    // bits would overflow.
    const std::int64_t h = std::clamp<std::int64_t>(std::int64_t{net::trunc_to_i32(maxs[2])} + 32, 0, 255);
    return static_cast<std::uint32_t>(h) << 16 | static_cast<std::uint32_t>(d) << 8 | x;
}

std::int32_t round_half_even_to_i32(float f) {
    if (std::isnan(f)) return 0;
    const float r = std::nearbyint(f);
    // Converting a float outside the i32 range is undefined, so both ends are caught first.
    // -2147483648 itself fits, which is why the lower test is strict.
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

float step_time(float frame_time) {
    // std::min would hand the NaN back, since every comparison with it is false.
    if (std::isnan(frame_time)) return 0.066f;
    return std::min(frame_time, 0.066f);
}

float step_ms(float t) { return round_away(t * 1000.0f); }

std::int32_t whole_ms_of(float ms) { return net::trunc_to_i32(ms); }

bool attack_ready_cod1(brov::cod1::LifeState life_state, std::uint8_t frozen, const UserCmdCod1& u, const PlayerMoveState& s,
                       const weapon::WeaponTable& weapons) {
    // Bit 0 must be set and bit 1 clear; bit 1 is the one that freezes the command in
    // `build_move_command`.
    if (life_state == brov::cod1::LifeState::Intermission || (frozen & 1u) != 0 || (u.buttons & 3u) != 1) return false;
    if (s.weaponstate != 0 && s.weaponstate != 3) return false;
    const weapon::WeaponDef* def = weapon_def_at(weapons, s.weapon);
    // `ammoclip` has 64 entries, so a larger index must stop here.
    if (def == nullptr || def->clip_index > 63) return false;
    return s.ammoclip[def->clip_index] != 0;
}

const weapon::WeaponDef* weapon_def_at(const weapon::WeaponTable& weapons, std::uint32_t index) {
    // The range test has to come first, as the second test already reads the entry.
    if (index >= weapons.size() || !weapons[index]) return nullptr;
    return &*weapons[index];
}

MoveCommand build_move_command(const UserCmdCod1& u, std::uint8_t variant) {
    std::uint8_t buttons = u.buttons;
    std::uint8_t wbuttons = u.wbuttons;
    const bool frozen = (buttons & 2u) != 0;
    if (frozen) {
        // A frozen command loses attack, and for variant 0 the aim button too. The wbuttons mask
        // leaves crouch, prone and `wbutton1`, so the stance can still change while leaning
        // cannot.
        buttons &= static_cast<std::uint8_t>(2u | (variant != 0 ? 16u : 0u));
        wbuttons &= 0xC2u;
    }
    MoveCommand c;
    c.angles = {u.angles[0], u.angles[1]};
    if (!frozen) {
        // 127 maps to exactly 1, while -128 gives slightly less than -1.
        c.forward = static_cast<float>(u.forward_move) / 127.0f;
        c.right = static_cast<float>(u.right_move) / 127.0f;
        c.up = static_cast<float>(u.up_move) / 127.0f;
        c.up_pressed = u.up_move > 0;
    }
    c.server_time = u.server_time;
    c.weapon = u.weapon;
    c.crouch_pressed = (wbuttons & 0x80u) != 0;
    c.prone_pressed = (wbuttons & 0x40u) != 0;
    c.wbutton1 = (wbuttons & 0x02u) != 0;
    c.wbutton2 = (wbuttons & 0x04u) != 0;
    c.lean_left = (wbuttons & 0x10u) != 0;
    c.lean_right = (wbuttons & 0x20u) != 0;
    c.attack = (buttons & 0x01u) != 0;
    c.button5 = (buttons & 0x20u) != 0;
    c.wbutton3 = (wbuttons & 0x08u) != 0;
    c.ads_pressed = (buttons & 0x10u) != 0;
    c.button6 = (buttons & 0x40u) != 0;
    c.button3 = (buttons & 0x08u) != 0;
    return c;
}

namespace {

void set_radians(PlayerMoveState& s, float pitch, float yaw, bool yaw_too) {
    if (yaw_too) s.yaw_radians = f32(f64(yaw) * PMOVE_DEG_TO_RAD);
    // The pitch is stored negated, so readers multiply by a negative factor to get the view's
    // pitch back.
    s.pitch_radians_neg = -f32(f64(pitch) * PMOVE_DEG_TO_RAD);
}

}  // namespace

math::Vec3 view_angles_before_move(PlayerMoveState& s, const UserCmdCod1& u) {
    const float roll = angle_of_sum(wrapping_sum(u.angles[2], s.delta_angles[2]));
    const std::int32_t pitch_sum = wrapping_sum(u.angles[0], s.delta_angles[0]);
    float pitch = angle_of_sum(pitch_sum);
    float yaw = angle_of_sum(wrapping_sum(u.angles[1], s.delta_angles[1]));
    // Must precede `set_radians`, which overwrites the yaw it saves.
    s.prev_yaw_radians = s.yaw_radians;
    set_radians(s, pitch, yaw, true);

    bool changed = false;
    bool yaw_changed = false;
    const std::int32_t limit = s.vehicle_link ? 12000 : 16000;
    const auto signed_pitch = static_cast<std::int16_t>(static_cast<std::uint16_t>(pitch_sum & 0xFFFF));
    if (std::abs(static_cast<std::int32_t>(signed_pitch)) > limit) {
        const std::int32_t p = signed_pitch > 0 ? limit : -limit;
        // Solves command + delta = limit modulo 65536. With a command pitch of 17000 and a limit
        // of 16000 the delta becomes 64536, and the next sum wraps to 16000 again.
        s.delta_angles[0] = wrap_units(std::int64_t{p} - u.angles[0]);
        pitch = angle_of_sum(p);
        changed = true;
    }

    Vec3 angles{pitch, yaw, roll};
    if (s.vehicle_link) {
        const bool gunner = s.vehicle_kinds[0] == 1 && s.vehicle_kinds[1] == 3;
        const Vec3 limits = gunner ? Vec3{60.0f, 70.0f, 0.0f} : Vec3{};
        for (int axis = 0; axis < 3; ++axis) {
            const float lim = limits[axis];
            // A limit under 1 means the axis is free, so roll is not held, nor is any axis when
            // the kinds are not 1 and 3.
            if (std::fabs(lim) < 1.0f) continue;
            const std::int32_t units = degrees_to_units(f64(s.vehicle_base_angles[axis] - angles[axis]));
            float i = static_cast<float>(wrap_units(units)) * DEGREES_PER_UNIT;
            if (i > 180.0f) i -= 360.0f;
            if (std::fabs(i) <= lim) continue;
            // The signed overshoot past the limit. Base yaw 0 and view yaw -80 give an offset of
            // 80; with a limit of 70 the excess is 10, the delta grows by 10 degrees and the view
            // ends 70 below the base.
            const float excess = i > lim ? i - lim : i + lim;
            s.delta_angles[axis] =
                wrap_units(std::int64_t{s.delta_angles[axis]} + std::int64_t{degrees_to_units(f64(excess))});
            angles[axis] = normalise_360(s.vehicle_base_angles[axis] + (excess > 0.0f ? -lim : lim));
            changed = true;
            if (axis == 1) yaw_changed = true;
        }
    }
    // The yaw radians are rebuilt only if the yaw was limited, so otherwise they keep their exact
    // bits.
    if (changed) set_radians(s, angles[0], angles[1], yaw_changed);
    return angles;
}

math::Vec3 spectator_view_angles(PlayerMoveState& s, const UserCmdCod1& u) {
    const float roll = angle_of_sum(wrapping_sum(u.angles[2], s.delta_angles[2]));
    const float pitch = angle_of_sum(wrapping_sum(u.angles[0], s.delta_angles[0]));
    const float yaw = angle_of_sum(wrapping_sum(u.angles[1], s.delta_angles[1]));
    s.prev_yaw_radians = s.yaw_radians;
    set_radians(s, pitch, yaw, true);
    return {pitch, yaw, roll};
}

math::Vec3 view_angles_after_move(PlayerMoveState& s, const UserCmdCod1& u, math::Vec3 angles,
                                  const MoveEvents& events) {
    // Replaces the value stored by the core with the raw button, so it counts as held even if
    // freezing removed it from the command.
    s.ads_held_before = (u.buttons & 0x10u) != 0;
    s.last_forward_move = u.forward_move;
    s.last_right_move = u.right_move;
    const TurnRequests& t = s.turns;
    const auto report_yaw = [&] { angles[1] = t.report_yaw ? *t.report_yaw : s.yaw_radians * RAD_TO_DEG; };
    if (t.pitch_delta != 0.0f) {
        s.delta_angles[0] = wrap_units(std::int64_t{s.delta_angles[0]} + degrees_to_units(f64(t.pitch_delta)));
        angles[0] = t.report_pitch ? *t.report_pitch : s.pitch_radians_neg * -RAD_TO_DEG;
    }
    if (t.yaw_delta != 0.0f) {
        s.delta_angles[1] = wrap_units(std::int64_t{s.delta_angles[1]} + degrees_to_units(f64(t.yaw_delta)));
        report_yaw();
    }
    // An optional rather than a plain number, so a request for 0 units still refreshes the
    // reported yaw.
    if (t.yaw_units) {
        s.delta_angles[1] = wrap_units(std::int64_t{s.delta_angles[1]} + *t.yaw_units);
        report_yaw();
    }
    for (const MoveEvent& e : events) {
        // Fire events enter the ring with parm 0; the list the caller holds keeps their own parm.
        const bool fire = e.event == EV_FIRE_WEAPON || e.event == EV_FIRE_WEAPON_LASTSHOT;
        s.events.push(e.event, fire ? 0 : e.parm);
    }
    return angles;
}

namespace {

float lean_limit(const PlayerMoveState& s) {
    if (s.variant != 0) return s.view_height_target == 11.0f ? 0.25f : 0.5f;
    if (s.stance == Stance::Prone || s.view_height_lerp_target == 11.0f) return 0.25f;
    // Going down to crouch already allows the crouched lean, while rising from prone keeps the
    // prone limit until the change ends.
    if (s.view_height_lerp && s.view_height_lerp_target == 40.0f) return s.view_height_lerp_down ? 0.5f : 0.25f;
    return s.ducked ? 0.5f : 1.0f;
}

}  // namespace

void pm_update_lean_cod1(PlayerMoveState& s, const MoveCommand& c, bool input_allowed,
                         const world::TraceContext& context, float frame_time) {
    int d = 0;
    if (input_allowed && (s.on_ground || s.linked) && s.forced_stance == NO_FORCED_STANCE &&
        !(s.variant == 2 && s.lmg_weapon && s.ads_held)) {
        // Both lean buttons together cancel out and the lean eases back to 0.
        if (c.lean_right && !c.lean_left) d = 1;
        if (c.lean_left && !c.lean_right) d = -1;
    }
    const float g = lean_limit(s);
    const float m = round_away(frame_time * 1000.0f);
    if (d == 0) {
        // Scaling by the limit makes the return from a full lean take 280 ms in every stance, and
        // the way out below 350 ms. With 50 ms and a limit of 0.5 the step is about 0.089.
        const float step = m / 280.0f * g;
        if (s.leanf > 0.0f) s.leanf = std::max(s.leanf - step, 0.0f);
        if (s.leanf < 0.0f) s.leanf = std::min(s.leanf + step, 0.0f);
    } else if (d == 1) {
        if (s.leanf < g) s.leanf += m / 350.0f * g;
        // Also pulls in a lean that exceeds the limit after the stance was lowered.
        s.leanf = std::min(s.leanf, g);
    } else {
        if (-g < s.leanf) s.leanf += m / -350.0f * g;
        s.leanf = std::max(s.leanf, -g);
    }
    if (s.leanf == 0.0f) return;
    if (s.variant == 0 && input_allowed && s.linked) return;
    const Vec3 eye{s.origin[0], s.origin[1], s.origin[2] + s.view_height_current};
    const Vec3 target = movement::apply_lean_offset(eye, s.yaw_radians, s.leanf > 0.0f ? 1.0f : -1.0f, world_flavour(context));
    const world::TraceResult tr =
        world::trace_box_with_entities(context, eye, target, {-8, -8, -8}, {8, 8, 8}, MASK_PLAYER_LIVE);
    // Maps the free part of the trace to the lean allowed: fraction 1 allows 1, 0.75 allows 0.5,
    // and 0 allows none.
    const float w = 1.0f - std::sqrt(1.0f - tr.fraction);
    if (std::fabs(s.leanf) > w) s.leanf = std::copysign(w, s.leanf);
}

void clear_move_outputs(PlayerMoveState& s) {
    // Stale values would act twice: turns are applied after every core run, and the ground trace
    // files a legs request only while the kind is `None`.
    s.turns = {};
    s.deploy_refused = false;
    s.legs_event = {};
    s.jumped = false;
    s.landed_hard = false;
    s.breakdown_on_stance = false;
    s.stance_changed = false;
    s.clear_torso_anim = false;
}

// `ground_contact` is left alone, so a caller that needs it false has to clear it too.
void clear_ground(PlayerMoveState& s) {
    s.on_ladder = false;
    s.on_ground = false;
    s.ground_plane = false;
    s.walk_normal = {0.0f, 0.0f, 1.0f};
    s.ground_surface_flags = 0;
}

void count_pm_time_down(PlayerMoveState& s, float ms) {
    if (s.pm_time <= 0) return;
    // Tested before subtracting, so the timer never goes negative; the flags tied to it end in the
    // same step.
    if (ms >= static_cast<float>(s.pm_time)) {
        s.pm_time = 0;
        s.timed_flags = 0;
        s.jump_slowdown = false;
    } else {
        s.pm_time = static_cast<std::int32_t>(static_cast<float>(s.pm_time) - ms);
    }
}

}  // namespace brov::game::cod1

#pragma once
// The ordered CoD1/UO player move: the entry a client's usercmd slice runs,
// the view-angle wrapper, the live and dead move cores, the spectator and
// dead entries, and the moves that end in the step slide (walk, air, fly).
//
// The steps another module owns (stance and view height, jump, prone
// direction, pitch and fit, ladders, the weapon state machine, aim spread,
// ADS, sprint and breath) are reached through `Steps`, a policy type the
// move is a template over, since the move runs for every usercmd of every
// player. The policy sees the record and the command copy and may change
// both; the order in which the core calls it is the client's, and several
// steps read what the one before wrote in the same move.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>

#include "game/cod1/move_slices.h"
#include "game/cod1/pmove.h"

namespace brov::game::cod1 {

template <typename S>
concept Cod1MoveSteps = requires(S& steps, PlayerMoveState& state, MoveCommand& command, const UserCmdCod1& usercmd,
                                 const world::TraceContext& context, const weapon::WeaponTable& weapons,
                                 const weapon::WeaponDef* def, float t, std::int32_t ms, MoveEvents& events) {
    steps.prone_move_cancel(state, usercmd, weapons);
    steps.aim_spread(state, command, def, t);
    steps.ladder_yaw_cap(state, command, context);
    steps.prone_direction(state, command, context, t);
    steps.stance(state, command, context, t, events);
    steps.view_height(state, ms);
    steps.ads(state, command, context, weapons, events);
    steps.sprint(state, command, weapons);
    steps.breath(state, command, t, events);
    steps.prone_pitch(state, context, t, events);
    { steps.ladder_check(state, command, context) } -> std::same_as<bool>;
    steps.ladder_move(state, command, context, t, events);
    { steps.jump_check(state, command, context, events) } -> std::same_as<bool>;
    steps.weapon(state, command, weapons, ms, events);
    // The prone fit test at the slid origin; true when the body fits (the
    // step stores the torso values itself).
    { steps.prone_fits(state, context) } -> std::same_as<bool>;
};

// Slides, steps up and down; a prone body that does not fit at the end puts
// the origin and velocity back where the slide began.
template <Cod1MoveSteps Steps>
void pm_step_slide_move_cod1(Steps& steps, PlayerMoveState& state, const world::TraceContext& context, float t,
                             bool gravity, std::uint32_t mask, MoveEvents* events) {
    const StepSlideStart start = step_slide_cod1(state, context, t, gravity, mask, events);
    if (state.stance == Stance::Prone && !steps.prone_fits(state, context)) {
        state.origin = start.origin;
        state.velocity = start.velocity;
    }
}

template <Cod1MoveSteps Steps>
void pm_walk_move_cod1(Steps& steps, PlayerMoveState& state, const MoveCommand& command, const weapon::WeaponDef* def,
                       const world::TraceContext& context, float t, std::uint32_t mask, MoveEvents& events) {
    if (walk_accelerate_cod1(state, command, def, context, t)) {
        pm_step_slide_move_cod1(steps, state, context, t, false, mask, &events);
    }
    state.movement_dir = pm_movement_dir_cod1(state, command.forward, command.right, t);
}

template <Cod1MoveSteps Steps>
void pm_air_move_cod1(Steps& steps, PlayerMoveState& state, const MoveCommand& command,
                      const world::TraceContext& context, float t, std::uint32_t mask, MoveEvents& events) {
    air_accelerate_cod1(state, command, context, t);
    pm_step_slide_move_cod1(steps, state, context, t, true, mask, &events);
    state.movement_dir = pm_movement_dir_cod1(state, command.forward, command.right, t);
}

// Without a context the player flies through everything.
template <Cod1MoveSteps Steps>
MoveEvents pm_fly_move_cod1(Steps& steps, PlayerMoveState& state, const world::TraceContext* context, float forward,
                            float right, float up, std::uint8_t flags, float frame_time) {
    clear_move_outputs(state);
    state.on_ground = false;
    const float t = step_time(frame_time);
    const std::uint8_t mode = context != nullptr ? world_flavour(*context) : 0;
    fly_accelerate_cod1(state, mode, forward, right, up, flags, t);
    MoveEvents events;
    if (context != nullptr) {
        state.small_box = true;
        pm_step_slide_move_cod1(steps, state, *context, t, false, MASK_FLY, &events);
        state.small_box = false;
    } else {
        for (int i = 0; i < 3; ++i) state.origin[i] += state.velocity[i] * t;
    }
    return events;
}

namespace detail {

inline bool weapon_busy(const PlayerMoveState& s) { return s.weaponstate >= 5 && s.weaponstate <= 9; }

template <Cod1MoveSteps Steps>
void weapon_step(Steps& steps, PlayerMoveState& state, MoveCommand& command, const weapon::WeaponTable& weapons,
                 std::int32_t ms, MoveEvents& events) {
    const std::uint32_t before = state.weap_anim;
    steps.weapon(state, command, weapons, ms, events);
    if (command.weapon == 0) {
        state.weap_anim = before;
        return;
    }
    const weapon::WeaponDef* def = weapon_def_at(weapons, state.weapon);
    if (state.variant == 2 && def != nullptr && def->weaponType == "gas" && state.weap_anim != before) {
        state.weap_anim &= ~0x200u;
    }
}

void seat_weapon_pos(PlayerMoveState& state, const weapon::WeaponDef* def, std::int32_t ms);
void forced_view_height(PlayerMoveState& state);
void landing_slowdown(PlayerMoveState& state);
void dead_ground_friction(PlayerMoveState& state);
void dead_view_height(PlayerMoveState& state, float t);

}  // namespace detail

// One live move of a `MoveCommand` built by `update_view_angles`. Its body
// is in pmove_core.cpp, instantiated there for the real steps
// (`Cod1Steps`) and the recording steps of the tests and benchmarks
// (`RecordingMoveSteps`), so the files that include this header do not
// compile it.
template <Cod1MoveSteps Steps>
MoveEvents pmove_core_cod1(Steps& steps, PlayerMoveState& state, MoveCommand command,
                           const world::TraceContext& context, float frame_time,
                           const weapon::WeaponTable& weapons);

// The reduced move of a dead player.
template <Cod1MoveSteps Steps>
MoveEvents pmove_dead_cod1(Steps& steps, PlayerMoveState& state, const world::TraceContext& context,
                           float frame_time) {
    MoveEvents events;
    clear_move_outputs(state);
    state.ads_held = false;
    state.move_start_origin = state.origin;
    const float fall_speed = state.velocity[2];
    const float t = step_time(frame_time);
    const MoveCommand empty;
    pm_update_lean_cod1(state, empty, false, context, t);
    state.dead_box = true;
    pm_ground_trace_cod1(state, context, MASK_PLAYER_DEAD, empty);
    if (state.on_ground) detail::dead_ground_friction(state);
    if (!(state.pm_time > 0 && (state.variant == 0 || (state.timed_flags & 0x300u) != 0))) clear_ground(state);
    count_pm_time_down(state, step_ms(t));
    state.ads_effective = false;
    if (state.on_ground) {
        pm_friction_cod1(state, context, t);
        pm_walk_move_cod1(steps, state, empty, nullptr, context, t, MASK_PLAYER_DEAD, events);
        pm_ground_trace_cod1(state, context, MASK_PLAYER_DEAD, empty);
    } else {
        pm_air_move_cod1(steps, state, empty, context, t, MASK_PLAYER_DEAD, events);
        pm_ground_trace_cod1(state, context, MASK_PLAYER_DEAD, empty);
        if (state.on_ground) pm_fall_damage_cod1(state, fall_speed, true, events);
    }
    detail::dead_view_height(state, t);
    pm_velocity_from_motion_cod1(state, world_flavour(context), t);
    state.dead_box = false;
    snap_velocity(state);
    return events;
}

struct ViewAnglesResult {
    MoveEvents events;
    math::Vec3 viewangles{};
    std::optional<std::int32_t> view_height_lerp_start;  // serverTime − elapsed ms
};

// The usercmd to view angles and `MoveCommand`, the core, then the turns the
// core asked for and the ring.
template <Cod1MoveSteps Steps>
ViewAnglesResult update_view_angles(Steps& steps, PlayerMoveState& state, const UserCmdCod1& usercmd,
                                    float frame_time, const world::TraceContext& context,
                                    const weapon::WeaponTable& weapons) {
    steps.prone_move_cancel(state, usercmd, weapons);
    const math::Vec3 angles = view_angles_before_move(state, usercmd);
    MoveCommand command = build_move_command(usercmd, state.variant);
    ViewAnglesResult r;
    r.events = pmove_core_cod1(steps, state, command, context, frame_time, weapons);
    r.viewangles = view_angles_after_move(state, usercmd, angles, r.events);
    if (state.view_height_lerp) r.view_height_lerp_start = usercmd.server_time - state.view_height_lerp_ms;
    return r;
}

// Spectators (with a context only while spectating) fly; returns the view
// angles.
template <Cod1MoveSteps Steps>
math::Vec3 pmove_spectator_cod1(Steps& steps, PlayerMoveState& state, const UserCmdCod1& usercmd, float frame_time,
                                const world::TraceContext* context, bool spectating) {
    const math::Vec3 angles = spectator_view_angles(state, usercmd);
    std::uint8_t flags = usercmd.wbuttons;
    float f = usercmd.forward_move;
    float r = usercmd.right_move;
    float u = usercmd.up_move;
    if ((usercmd.buttons & 2u) != 0) {
        flags &= 0xC2u;
        f = r = u = 0.0f;
    }
    if (spectating && (flags & 0x40u) != 0) state.events.push(EV_STANCE_FORCE_STAND, 0);
    for (const MoveEvent& e : pm_fly_move_cod1(steps, state, context, f, r, u, flags, frame_time)) {
        state.events.push(e.event, e.parm);
    }
    return angles;
}

void pmove_dead_linked_cod1(PlayerMoveState& state, const world::TraceContext& context, float frame_time);

template <Cod1MoveSteps Steps>
void pmove_dead_entry_cod1(Steps& steps, PlayerMoveState& state, const UserCmdCod1& usercmd, float frame_time,
                           const world::TraceContext& context, const weapon::WeaponTable& weapons, bool frozen) {
    MoveCommand command;
    command.angles = {usercmd.angles[0], usercmd.angles[1]};
    if ((usercmd.buttons & 2u) == 0) {
        command.forward = static_cast<float>(usercmd.forward_move) / 127.0f;
        command.right = static_cast<float>(usercmd.right_move) / 127.0f;
    }
    const bool linked = state.linked;
    state.linked = false;
    steps.aim_spread(state, command, weapon_def_at(weapons, state.weapon), step_time(frame_time));
    state.linked = linked;
    state.last_cmd_angles = command.angles;
    if (command.forward < 0.0f) {
        state.moving_backward = true;
    } else if (command.forward > 0.0f || command.right != 0.0f) {
        state.moving_backward = false;
    }
    if (state.linked) {
        pmove_dead_linked_cod1(state, context, frame_time);
    } else {
        for (const MoveEvent& e : pmove_dead_cod1(steps, state, context, frame_time)) state.events.push(e.event, e.parm);
    }
    if (!frozen) state.weapon = 0;
}

// The vehicle or turret seat a client sits in.
struct SeatLinkCod1 {
    std::array<std::int32_t, 2> kinds{};
    math::Vec3 base_angles{};
};

// What the client think stores for the player animation after a legs event.
struct LegsAnimRequest {
    std::int32_t time = 0;
    PendingJump kind = PendingJump::Plain;
    bool backward = false;
    bool started_earlier = false;
    std::int32_t movement_anim = 0;
};

// The client record fields around the move that the entry reads and writes.
struct ClientMoveCod1 {
    PlayerMoveState ps;
    brov::cod1::LifeState life_state = brov::cod1::LifeState::Playing;
    bool dead = false;
    std::uint8_t frozen = 0;
    bool entity_linked = false;
    bool script_linked = false;
    std::optional<SeatLinkCod1> seat;
    bool pending_follow = false;
    bool follow_marked = false;
    std::array<std::int32_t, 3> last_usercmd_angles{};
    bool attack_ready = false;
    bool use_held = false;
    bool dead_move_ran = false;
    bool spectator_move_ran = false;
    std::uint32_t contents = 0;
    std::uint32_t solid = 0;
    std::optional<std::int32_t> view_height_lerp_time;
    std::int32_t jump_time = 0;
    std::int32_t landing_time = 0;
    std::int32_t movement_anim = 0;
    std::optional<LegsAnimRequest> legs_anim;
};

// One move slice of a client. Returns the move's events in the order raised.
template <Cod1MoveSteps Steps>
MoveEvents pmove_cod1(Steps& steps, ClientMoveCod1& client, const UserCmdCod1& usercmd, float frame_time,
                      const world::TraceContext* context, const weapon::WeaponTable& weapons) {
    PlayerMoveState& ps = client.ps;
    client.last_usercmd_angles = usercmd.angles;
    ps.breakdown_on_stance = false;
    ps.clear_torso_anim = false;
    client.attack_ready = attack_ready_cod1(client.life_state, client.frozen, usercmd, ps, weapons);
    client.use_held = (usercmd.buttons & 2u) != 0 && client.life_state != brov::cod1::LifeState::Intermission;
    const bool linked = client.entity_linked || client.seat.has_value() || client.script_linked;
    MoveEvents events;
    if (client.dead) {
        client.dead_move_ran = false;
        ps.linked = linked;
        if (context != nullptr) {
            pmove_dead_entry_cod1(steps, ps, usercmd, frame_time, *context, weapons, client.frozen != 0);
            client.dead_move_ran = true;
        } else if (client.frozen != 1) {
            ps.weapon = 0;
        }
    } else if (client.life_state == brov::cod1::LifeState::Intermission) {
        return events;
    } else if (client.life_state == brov::cod1::LifeState::Spectating || context == nullptr) {
        client.dead_move_ran = false;
        if (client.pending_follow) client.follow_marked = true;
        const bool spectating = client.life_state == brov::cod1::LifeState::Spectating;
        ps.viewangles =
            pmove_spectator_cod1(steps, ps, usercmd, frame_time, spectating ? context : nullptr, spectating);
    } else {
        client.dead_move_ran = false;
        ps.linked = linked;
        ps.vehicle_link = client.seat.has_value();
        if (client.seat) {
            ps.vehicle_kinds = client.seat->kinds;
            ps.vehicle_base_angles = client.seat->base_angles;
        }
        world::TraceContext near_context = *context;
        // A CoD1 crowd jostles: the near lists of a still mover rarely repeat
        // from one move to the next, so keeping its whole answers costs more
        // than the few it is given back.
        near_context.move_answers = world::MoveAnswers::Live;
        const world::NearEntitiesScope near(near_context, ps.origin, world::PLAYER_MOVE_REACH);
        ViewAnglesResult r = update_view_angles(steps, ps, usercmd, frame_time, near_context, weapons);
        ps.viewangles = r.viewangles;
        client.view_height_lerp_time = r.view_height_lerp_start;
        if (ps.jumped) client.jump_time = usercmd.server_time;
        if (ps.legs_event.kind != PendingJump::None) {
            const std::int32_t earlier = ps.legs_event.started_earlier ? whole_ms_of(std::round(frame_time * 1000.0f)) : 0;
            client.legs_anim = LegsAnimRequest{usercmd.server_time - earlier, ps.legs_event.kind, ps.legs_event.backward,
                                               ps.legs_event.started_earlier, client.movement_anim};
        }
        if (ps.landed_hard) client.landing_time = usercmd.server_time;
        events = std::move(r.events);
    }
    client.spectator_move_ran = false;
    client.solid = (client.contents & 0x2000001u) != 0
                       ? pack_solid_bounds(player_mins_for_stance(ps), player_maxs_for_stance(ps))
                       : 0;
    return events;
}

// The narrow move interface of the collision code's slice loop over one
// client, its policy and the level's weapons.
template <Cod1MoveSteps Steps>
class PlayerMoveRunnerCod1 final : public PlayerMoveCod1 {
public:
    PlayerMoveRunnerCod1(Steps& steps, ClientMoveCod1& client, const weapon::WeaponTable& weapons)
        : steps_(steps), client_(client), weapons_(weapons) {}

    void pmove_cod1(const UserCmdCod1& command, float frame_time, world::TraceContext& context) override {
        cod1::pmove_cod1(steps_, client_, command, frame_time, &context, weapons_);
    }
    bool jump_held() const override { return client_.ps.jump_held; }

private:
    Steps& steps_;
    ClientMoveCod1& client_;
    const weapon::WeaponTable& weapons_;
};

}  // namespace brov::game::cod1

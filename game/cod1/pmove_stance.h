#pragma once
// The CoD1/UO stance steps of the move: crouch, stand and prone with their
// eye-height transitions, the jump, the prone body's direction and pitch and
// its fit test, and the ladders. They compute in the arithmetic of the
// record's variant, as the core does, since the client predicts the same
// steps.

#include <cstdint>
#include <optional>

#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_weapon.h"

namespace brov::game::cod1 {

inline constexpr std::int32_t EV_STANCE_FORCE_PRONE = 142;

// What the prone fit test is asked: a point, a yaw in degrees, the body
// length, the variant whose rules apply (0 CoD1 1.1, 2 United Offensive) and
// whether the short first probe runs.
struct ProneFitRequest {
    math::Vec3 point{};
    float yaw = 0.0f;
    float length = 60.0f;
    std::uint8_t variant = 0;
    bool short_probe = false;
    bool on_ground = true;
};

// A success without a full test has zeros for the three body values.
struct ProneFit {
    bool fits = false;
    float torso_height = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
};

ProneFit check_prone_position(const world::TraceContext& context, const ProneFitRequest& request);
// Degrees below the horizon, in [0, 360); a vertical vector gives 270 up and
// 90 down.
float vector_pitch_deg(const math::Vec3& v);

// Crouch and prone buttons into the stance; refusals push 140 to 142 unless
// the command's `wbutton1` is set.
void pm_check_stance_cod1(PlayerMoveState& state, MoveCommand& command, const world::TraceContext& context, float t,
                          MoveEvents& events);
// CoD1 1.5 and United Offensive: the eye toward `view_height_target`.
void pm_update_view_height_cod1(PlayerMoveState& state, std::int32_t ms);
// True when the player jumped; a ladder normal makes it a jump off the ladder.
bool pm_check_jump_cod1(PlayerMoveState& state, MoveCommand& command, const std::optional<math::Vec3>& ladder_normal,
                        MoveEvents& events);
// Turns the prone body toward the view where it fits and holds the view
// within the caps of the body; fills the turn requests.
void pm_update_prone_direction_cod1(PlayerMoveState& state, const MoveCommand& command,
                                    const world::TraceContext& context, float t);
// The prone body's pitches toward the slope; a body that no longer fits in
// the air pushes (141, 0) and sets `deploy_refused`.
void pm_update_prone_pitch_cod1(PlayerMoveState& state, const world::TraceContext& context, float t,
                                MoveEvents& events);
// Run by the stance check when the player goes prone.
void prone_tilt_step(PlayerMoveState& state, const MoveCommand& command, const world::TraceContext& context);

// The ladder in front of the player (or behind him while he climbs in the
// air), when he may take it; sets `on_ladder` and `ladder_vec`.
std::optional<math::Vec3> pm_check_ladder_cod1(PlayerMoveState& state, const MoveCommand& command,
                                               const world::TraceContext& context);
// The climb's wish and acceleration up to its slide.
void ladder_accelerate_cod1(PlayerMoveState& state, const MoveCommand& command, const math::Vec3& normal,
                            const world::TraceContext& context, float t);
// `movement_dir` of a climbing player: the view against the ladder.
void ladder_movement_dir_cod1(PlayerMoveState& state, const math::Vec3& normal);
// Holds a climbing player's view within `ladder_yaw_cap` of the ladder.
void pm_ladder_yaw_cap_cod1(PlayerMoveState& state, const world::TraceContext& context);

// A jump off the ladder runs the air move; otherwise the climb and a slide
// without gravity.
template <Cod1MoveSteps Steps>
void pm_ladder_move_cod1(Steps& steps, PlayerMoveState& state, MoveCommand& command, const math::Vec3& normal,
                         const world::TraceContext& context, float t, MoveEvents& events) {
    if (pm_check_jump_cod1(state, command, normal, events)) {
        pm_air_move_cod1(steps, state, command, context, t, MASK_PLAYER_LIVE, events);
        state.ms_since_jump = 0.0f;
        return;
    }
    ladder_accelerate_cod1(state, command, normal, context, t);
    pm_step_slide_move_cod1(steps, state, context, t, false, MASK_PLAYER_LIVE, &events);
    ladder_movement_dir_cod1(state, normal);
}

// The real steps of the CoD1/UO move core.
struct Cod1Steps {
    void prone_move_cancel(PlayerMoveState& s, const UserCmdCod1& u, const weapon::WeaponTable& weapons) {
        cancel_weapon_on_prone_move_cod1(s, u, weapons);
    }
    void aim_spread(PlayerMoveState& s, const MoveCommand& c, const weapon::WeaponDef* def, float t) {
        update_aim_spread_cod1(s, c, def, t);
    }
    void ladder_yaw_cap(PlayerMoveState& s, const MoveCommand&, const world::TraceContext& context) {
        pm_ladder_yaw_cap_cod1(s, context);
    }
    void prone_direction(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context, float t) {
        pm_update_prone_direction_cod1(s, c, context, t);
    }
    void stance(PlayerMoveState& s, MoveCommand& c, const world::TraceContext& context, float t, MoveEvents& events) {
        pm_check_stance_cod1(s, c, context, t, events);
    }
    void view_height(PlayerMoveState& s, std::int32_t ms) {
        if (s.variant != 0) pm_update_view_height_cod1(s, ms);
    }
    void ads(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context,
             const weapon::WeaponTable& weapons, MoveEvents& events) {
        update_ads_cod1(s, c, weapon_def_at(weapons, s.weapon), context, events);
    }
    void sprint(PlayerMoveState& s, const MoveCommand& c, const weapon::WeaponTable& weapons) {
        update_sprint_uo(s, c, weapon_def_at(weapons, s.weapon));
    }
    void breath(PlayerMoveState& s, const MoveCommand& c, float t, MoveEvents& events) {
        update_fatigue_uo(s, c, t, events);
    }
    void prone_pitch(PlayerMoveState& s, const world::TraceContext& context, float t, MoveEvents& events) {
        pm_update_prone_pitch_cod1(s, context, t, events);
    }
    bool ladder_check(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext& context) {
        return pm_check_ladder_cod1(s, c, context).has_value();
    }
    void ladder_move(PlayerMoveState& s, MoveCommand& c, const world::TraceContext& context, float t,
                     MoveEvents& events) {
        pm_ladder_move_cod1(*this, s, c, s.ladder_vec, context, t, events);
    }
    bool jump_check(PlayerMoveState& s, MoveCommand& c, const world::TraceContext&, MoveEvents& events) {
        return pm_check_jump_cod1(s, c, std::nullopt, events);
    }
    void weapon(PlayerMoveState& s, MoveCommand& c, const weapon::WeaponTable& weapons, std::int32_t ms,
                MoveEvents& events) {
        weapon_step_cod1(s, c, weapons, ms, events);
    }
    bool prone_fits(PlayerMoveState& s, const world::TraceContext& context);
};

// The product move runs with the real steps; built once, in the stance
// module.
extern template MoveEvents pmove_cod1<Cod1Steps>(Cod1Steps&, ClientMoveCod1&, const UserCmdCod1&, float,
                                                 const world::TraceContext*, const weapon::WeaponTable&);

}  // namespace brov::game::cod1

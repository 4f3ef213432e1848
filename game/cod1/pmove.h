#pragma once
// The CoD1 1.1, CoD1 1.5 and United Offensive player move: the record one
// client's move works on, the decoded command the steps read, the event ring
// of the playerState, and the pieces of one move that need no game policy
// (view angles, lean, ground trace, friction, the walk and air wishes, fall
// damage, footsteps, the fly wish). The ordered move itself is a template
// over the game's policy in pmove_core.h.
//
// The move must agree bit for bit with the retail client's prediction, so
// every step computes in the arithmetic of that client: the record's
// `variant` and the collision world's move flavour pick one of three paths
// (`MovePath`). Outside values (angles, move bytes, frame times) never make
// the origin or velocity infinite or NaN on their own: conversions to whole
// numbers saturate and give 0 for NaN.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cod1/net/usercmd.h"
#include "game/cod1/player_anim_state.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_table.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"
#include "world/collision/slide_move.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {

using world::Stance;
using brov::cod1::UserCmdCod1;
static_assert(sizeof(UserCmdCod1) == 24, "the usercmd is the protocols' 24-byte record");

inline constexpr std::int32_t EV_FOOTSTEP_RUN_DEFAULT = 1;
inline constexpr std::int32_t EV_FOOTSTEP_RUN_METAL = 14;
inline constexpr std::int32_t EV_FOOTSTEP_RUN_WATER = 21;
inline constexpr std::int32_t EV_FOOTSTEP_WALK_DEFAULT = 24;
inline constexpr std::int32_t EV_FOOTSTEP_WALK_WATER = 44;
inline constexpr std::int32_t EV_FOOTSTEP_PRONE_DEFAULT = 47;
inline constexpr std::int32_t EV_FOOTSTEP_PRONE_WATER = 67;
inline constexpr std::int32_t EV_JUMP_DEFAULT = 70;
inline constexpr std::int32_t EV_LANDING_DEFAULT = 93;
inline constexpr std::int32_t EV_LANDING_PAIN_DEFAULT = 116;
inline constexpr std::int32_t EV_STANCE_FORCE_STAND = 140;
inline constexpr std::int32_t EV_STANCE_FORCE_CROUCH = 141;
inline constexpr std::int32_t EV_STEP_VIEW = 143;
inline constexpr std::int32_t EV_FIRE_WEAPON = 159;
inline constexpr std::int32_t EV_FIRE_WEAPON_LASTSHOT = 161;

inline constexpr std::uint32_t MASK_PLAYER_LIVE = 0x2810011u;
inline constexpr std::uint32_t MASK_PLAYER_DEAD = 0x810011u;
inline constexpr std::uint32_t MASK_FLY = 0x800011u;
inline constexpr std::uint32_t CONTENTS_WATER = 0x20u;
inline constexpr Stance NO_FORCED_STANCE = Stance::None;

struct MoveEvent {
    std::int32_t event = 0;
    std::int32_t parm = 0;
    bool operator==(const MoveEvent&) const = default;
};
using MoveEvents = std::vector<MoveEvent>;

// The playerState's last four events with the low byte of their sequence;
// `wraps` counts how often that byte went from 255 to 0.
struct EventRing {
    std::array<std::int32_t, 4> events{};
    std::array<std::int32_t, 4> parms{};
    std::uint8_t sequence = 0;
    std::uint32_t wraps = 0;

    void push(std::int32_t event, std::int32_t parm);
};

// The usercmd as the move steps read it; the steps may change the copy they
// hold (zero the axes, clear `up_pressed`).
struct MoveCommand {
    std::array<std::int32_t, 2> angles{};
    float forward = 0.0f;  // the signed byte / 127
    float right = 0.0f;
    float up = 0.0f;
    std::int32_t server_time = 0;
    std::uint8_t weapon = 0;
    bool up_pressed = false;
    bool crouch_pressed = false;
    bool prone_pressed = false;
    bool wbutton1 = false;
    bool wbutton2 = false;
    bool always_false = false;
    bool lean_left = false;
    bool lean_right = false;
    bool attack = false;
    bool button5 = false;
    bool wbutton3 = false;
    bool ads_pressed = false;
    bool button6 = false;
    bool button3 = false;
};

// Turns the steps ask for; `update_view_angles` applies them after the core.
struct TurnRequests {
    std::optional<std::int32_t> yaw_units;
    std::optional<float> report_pitch;
    std::optional<float> report_yaw;
    float yaw_delta = 0.0f;    // degrees
    float pitch_delta = 0.0f;  // degrees
};

// A request for the legs animation: kind `Plain` a kick-off, `IgnoresLock` a
// jump or long drop, `None` none.
struct LegsEvent {
    PendingJump kind = PendingJump::None;
    bool backward = false;
    bool started_earlier = false;
};

// One client's move record. The base holds what the collision code's slide
// move reads; its box fields (`view_height`, `full_height`, the prone flags)
// are derived from the fields below by `slide_state` before every use, and
// `pm_time` holds whole milliseconds (every value the move stores in it is
// whole).
struct PlayerMoveState : world::PmoveStateCod1 {
    math::Vec3 viewangles{};
    std::array<std::int32_t, 3> delta_angles{};  // each 0..65535
    float yaw_radians = 0.0f;
    float pitch_radians_neg = 0.0f;
    float prev_yaw_radians = 0.0f;
    math::Vec3 move_start_origin{};
    std::uint32_t timed_flags = 0;
    float speed = 0.0f;
    bool on_ground = false;
    std::int32_t ground_entity_num = world::ENTITY_NUM_WORLD;
    bool ground_contact = false;
    math::Vec3 walk_normal{0.0f, 0.0f, 1.0f};
    std::uint32_t ground_surface_flags = 0;
    std::uint32_t waterlevel = 0;
    float fall_damage_min_height = 0.0f;
    float fall_damage_max_height = 0.0f;
    Stance forced_stance = NO_FORCED_STANCE;
    bool ducked = false;
    float view_height_current = 60.0f;
    float view_height_target = 60.0f;
    bool view_height_lerp = false;
    std::int32_t view_height_lerp_ms = 0;
    float view_height_lerp_target = 0.0f;
    bool view_height_lerp_down = false;
    bool fast_stance_change = false;
    float leanf = 0.0f;
    float prone_direction = 0.0f;
    float prone_direction_pitch = 0.0f;
    float prone_torso_pitch = 0.0f;
    float torso_height = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
    math::Vec3 ladder_vec{};
    bool on_ladder = false;
    std::int32_t ladder_yaw_cap = 0;
    std::int32_t lmg_yaw_cap = 0;
    bool jump_held = false;
    float ms_since_jump = 0.0f;
    float jump_peak = 0.0f;
    bool jump_slowdown = false;
    bool moving_backward = false;
    std::int32_t movement_dir = 0;
    float xyspeed = 0.0f;
    std::uint8_t bob_cycle = 0;
    bool ads_held = false;
    bool ads_held_before = false;
    bool ads_effective = false;
    bool sprinting = false;
    bool fatigued = false;
    bool lmg_weapon = false;
    bool free_sprint = false;
    float fatigue_scale = 0.0f;
    std::int32_t last_sprint_time = 0;
    std::int32_t fatigue_sound_time = 0;
    Stance deploy_stance = NO_FORCED_STANCE;
    bool stance_changed = false;
    bool breakdown_on_stance = false;
    bool clear_torso_anim = false;
    bool deploy_refused = false;
    bool weapons_blocked_2 = false;
    bool linked = false;
    bool vehicle_link = false;
    std::array<std::int32_t, 2> vehicle_kinds{};
    math::Vec3 vehicle_base_angles{};
    bool dead_box = false;
    bool prone_crouch_box = false;
    // The weapon fields the move itself reads; the weapon state machine keeps
    // the rest of its own beside them.
    std::uint32_t weapon = 0;
    std::uint32_t weaponstate = 0;
    std::uint32_t weap_anim = 0;
    std::int32_t weapon_time = 0;
    std::int32_t weapon_delay = 0;
    float weapon_pos_frac = 0.0f;
    float aim_spread_scale = 0.0f;
    std::array<std::int32_t, 64> ammoclip{};
    std::array<std::int32_t, 64> ammo{};
    std::uint64_t weapons = 0;           // bit n: weapon n is owned
    std::uint64_t weaponrechamber = 0;   // bit n: weapon n rechambers before its next shot
    std::array<std::uint8_t, 8> weaponslots{};
    std::int32_t grenade_time_left = 0;
    bool melee_latch = false;
    std::array<std::int32_t, 2> last_cmd_angles{};
    std::int8_t last_forward_move = 0;
    std::int8_t last_right_move = 0;
    TurnRequests turns;
    bool jumped = false;
    bool landed_hard = false;
    LegsEvent legs_event;
    EventRing events;
};

// The three arithmetic forms of the move.
enum class MovePath : std::uint8_t {
    Double,    // CoD1 1.1 on worlds of flavour 0 or 1
    Single,    // CoD1 1.5 and United Offensive on worlds of flavour 0 or 1
    Flavour2,  // any variant on a world of flavour 2
};
MovePath move_path(std::uint8_t variant, std::uint8_t flavour);
std::uint8_t world_flavour(const world::TraceContext& context);

// Brings the base's box fields up to date and returns the base.
world::PmoveStateCod1& slide_state(PlayerMoveState& state);

math::Vec3 player_maxs_for_stance(const PlayerMoveState& state);
math::Vec3 player_mins_for_stance(const PlayerMoveState& state);
// h << 16 | d << 8 | x of a box; see the implementation for the clamps.
std::uint32_t pack_solid_bounds(const math::Vec3& mins, const math::Vec3& maxs);

// Nearest integer, ties to even, to i32 (2^31 or more 2147483647, NaN 0).
std::int32_t round_half_even_to_i32(float f);
// t = min(frameTime, 0.066), a NaN frame time giving 0.066.
float step_time(float frame_time);
// t × 1000 rounded half away from zero.
float step_ms(float t);
// Truncated to i32, saturating, NaN 0.
std::int32_t whole_ms_of(float ms);

// The definition at `index`, or none when the index is out of the table or
// the entry is empty.
const weapon::WeaponDef* weapon_def_at(const weapon::WeaponTable& weapons, std::uint32_t index);

// The command for the move core; `buttons` bit 1 freezes movement input.
MoveCommand build_move_command(const UserCmdCod1& command, std::uint8_t variant);

// The view-angle part of `update_view_angles` before the core: roll, pitch
// and yaw from the command and `delta_angles`, the pitch limit and the seat
// limits. Returns the view angles (pitch, yaw, roll).
math::Vec3 view_angles_before_move(PlayerMoveState& state, const UserCmdCod1& command);
// The spectator's view angles: as above without the pitch and seat limits.
math::Vec3 spectator_view_angles(PlayerMoveState& state, const UserCmdCod1& command);
// The client's attack-ready flag: not in intermission, not frozen, attack
// without bit 1, a ready weapon state and a loaded clip of a known weapon.
bool attack_ready_cod1(brov::cod1::LifeState life_state, std::uint8_t frozen, const UserCmdCod1& command,
                       const PlayerMoveState& state, const weapon::WeaponTable& weapons);
// The part after the core: the turn requests applied to `delta_angles`, the
// events pushed into the ring. Returns the reported view angles.
math::Vec3 view_angles_after_move(PlayerMoveState& state, const UserCmdCod1& command, math::Vec3 angles,
                                  const MoveEvents& events);

void pm_update_lean_cod1(PlayerMoveState& state, const MoveCommand& command, bool input_allowed,
                         const world::TraceContext& context, float frame_time);

// Per-move outputs cleared at the start of a move.
void clear_move_outputs(PlayerMoveState& state);
void clear_ground(PlayerMoveState& state);
void count_pm_time_down(PlayerMoveState& state, float ms);
void pm_water_level_cod1(PlayerMoveState& state, const world::TraceContext& context);

void pm_ground_trace_cod1(PlayerMoveState& state, const world::TraceContext& context, std::uint32_t mask,
                          const MoveCommand& command);
void pm_friction_cod1(PlayerMoveState& state, const world::TraceContext& context, float t);
void friction_drop(PlayerMoveState& state, double speed, float t, bool extra);
float stance_speed_scale_f32(const PlayerMoveState& state);
double stance_speed_scale_f64(const PlayerMoveState& state);
int stance_class(const PlayerMoveState& state);
std::array<math::Vec3, 2> move_angle_vectors(const PlayerMoveState& state, std::uint8_t mode);
// The same computed afresh, without the answers `move_angle_vectors` keeps.
std::array<math::Vec3, 2> fresh_move_angle_vectors(const PlayerMoveState& state, std::uint8_t mode);
math::Vec3 project_move_axis(const PlayerMoveState& state, MovePath path, float x, float y);
math::Vec3 overbounce_clip(const math::Vec3& v, const math::Vec3& n, MovePath path);
void pm_velocity_from_motion_cod1(PlayerMoveState& state, std::uint8_t flavour, float t);
// The velocity snapped to whole numbers, ties to even.
void snap_velocity(PlayerMoveState& state);

// The walk move up to its slide: wish, acceleration, clip. True when the
// slide is to run (x or y of the velocity not 0).
bool walk_accelerate_cod1(PlayerMoveState& state, const MoveCommand& command, const weapon::WeaponDef* def,
                          const world::TraceContext& context, float t);
// The air move up to its slide: friction, wish, acceleration, ground clip.
void air_accelerate_cod1(PlayerMoveState& state, const MoveCommand& command, const world::TraceContext& context,
                         float t);

// The step slide before the prone fit test. Returns the start origin and
// velocity, which the prone fit puts back when the body does not fit.
struct StepSlideStart {
    math::Vec3 origin{};
    math::Vec3 velocity{};
};
StepSlideStart step_slide_cod1(PlayerMoveState& state, const world::TraceContext& context, float t, bool gravity,
                               std::uint32_t mask, MoveEvents* events);

std::int32_t pm_fall_damage_cod1(PlayerMoveState& state, float fall_speed, bool dead, MoveEvents& events);

void pm_footsteps_cod1(PlayerMoveState& state, const MoveCommand& command, const world::TraceContext& context,
                       float t, MoveEvents& events);
std::int32_t pm_movement_dir_cod1(const PlayerMoveState& state, float forward, float right, float t);
void pm_footstep_event_cod1(const PlayerMoveState& state, std::uint8_t old_cycle, std::uint8_t new_cycle,
                            bool walking, bool land_allowed, MoveEvents& events);

// The fly move up to its slide: friction and the wish. Axes are the raw
// usercmd bytes, `flags` its wbuttons.
// The fly move's wish velocity; none when CoD1 1.1 has neither input nor a
// vertical flag (the move then only slides).
std::optional<math::Vec3> fly_wish_cod1(const PlayerMoveState& state, std::uint8_t mode, float forward, float right,
                                        float up, std::uint8_t flags);
void fly_accelerate_cod1(PlayerMoveState& state, std::uint8_t mode, float forward, float right, float up,
                         std::uint8_t flags, float t);

}  // namespace brov::game::cod1

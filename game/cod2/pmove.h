#pragma once
// CoD2 player movement: one user command run against a player state exactly
// as the retail 1.3 client predicts it, so what the client predicted and what
// the server computes agree to the bit. The command frame is chopped into
// steps of at most 66 ms; each step updates the view, the stance, the ground
// and the path (walk, air, ladder, linked, noclip and spectator moves) and
// stores the velocity integral.
//
// Every stored value is a single float. Each operation is single, or double
// from single operands rounded once to single where the client kept the
// intermediate in an x87 register; the steps say which. The software x87 is
// reached only through `angles_to_axis` (by way of `view_axis_cod2`, which
// keeps axes per thread), `deg_to_rad_x87` and `apply_lean_offset`.
//
// The move lives in the game layer because the services it uses (the mantle,
// the lean eye offset, slope pitches, the CoD2 vector yaw) do. Every trace
// goes through `pm_trace_cod2`, so a trace tape records and replays a whole
// move. A move touches no shared mutable state: the settings and the mantle
// list are read-only, and a private copy of a player state can be moved on
// any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cod2/net/usercmd.h"
#include "cod2/player_state.h"
#include "cod2/weapon.h"
#include "game/movement/mantle_table.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"
#include "world/entity_numbers.h"

namespace brov::game::anim {
struct PlayerAnimScript;
struct ScriptClause;
}  // namespace brov::game::anim

namespace brov::game::cod2 {

using brov::cod2::Cod2PlayerState;
using brov::cod2::Cod2UserCmd;
using brov::cod2::Cod2WeaponDef;

// The attack button of a command's buttons.
inline constexpr std::uint32_t BUTTON_ATTACK = 0x1;

// Event numbers the move adds to the player state's event ring.
inline constexpr std::int32_t EV_FOOTSTEP_RUN_DEFAULT = 1;
inline constexpr std::int32_t EV_FOOTSTEP_RUN_WOOD = 22;
inline constexpr std::int32_t EV_FOOTSTEP_WALK_DEFAULT = 24;
inline constexpr std::int32_t EV_FOOTSTEP_PRONE_DEFAULT = 47;
inline constexpr std::int32_t EV_JUMP_DEFAULT = 70;
inline constexpr std::int32_t EV_JUMP_WOOD = 91;
inline constexpr std::int32_t EV_LANDING_DEFAULT = 93;
inline constexpr std::int32_t EV_LANDING_PAIN_DEFAULT = 116;
inline constexpr std::int32_t EV_FOLIAGE_SOUND = 139;
inline constexpr std::int32_t EV_STANCE_FORCE_STAND = 140;
inline constexpr std::int32_t EV_STANCE_FORCE_CROUCH = 141;
inline constexpr std::int32_t EV_STANCE_FORCE_PRONE = 142;
inline constexpr std::int32_t EV_STEP_VIEW = 143;
inline constexpr std::int32_t EV_RESET_ADS = 149;
inline constexpr std::int32_t EV_USE_OFFHAND = 166;
inline constexpr std::int32_t EV_BINOCULAR_EXIT = 169;


// Contents masks of the move's traces.
inline constexpr std::uint32_t MASK_PLAYER_COD2 = 0x2810011u;
inline constexpr std::uint32_t MASK_DEAD_COD2 = 0x810011u;
inline constexpr std::uint32_t MASK_SPECTATOR_COD2 = 0x800811u;
inline constexpr std::uint32_t CONTENTS_BODY_COD2 = 0x2000000u;

// The movement constants of a level, built when it loads and read-only while
// it runs.
struct Cod2PmoveSettings {
    // None until the level's mantle animations load: no mantle step runs.
    std::shared_ptr<const movement::MantleAnimsCod2> mantle_anims;
    float friction = 5.5f;
    float stopspeed = 100.0f;
    float inertia_max = 50.0f;
    float inertia_angle = 0.0f;
    float jump_height = 39.0f;
    float jump_step_size = 18.0f;
    float jump_ladder_push_vel = 128.0f;
    float jump_spread_add = 64.0f;
    float ladder_yawcap = 100.0f;
    float back_speed_scale = 0.7f;
    float strafe_speed_scale = 0.8f;
    float spectate_speed_scale = 2.0f;
    float view_pitch_up = 85.0f;
    float view_pitch_down = 85.0f;
    float prone_yawcap = 85.0f;
    float fall_damage_min_height = 256.0f;
    float fall_damage_max_height = 480.0f;
    float move_threshold = 10.0f;
    float footsteps_threshold = 0.0f;
    std::int32_t stumble_window = 500;
    float mantle_check_range = 20.0f;
    float mantle_check_radius = 0.1f;
    float mantle_check_angle = 60.0f;
    float mantle_view_yawcap = 60.0f;
    bool jump_slowdown_enable = true;
    bool mantle_enable = true;
};

// The weapon part of a CoD2 client record that travels with the player
// state into the move.
struct Cod2WeaponState {
    std::array<std::int32_t, 128> ammo{};      // by ammo slot
    std::array<std::int32_t, 128> ammoClip{};  // by clip slot
    std::array<std::uint32_t, 4> weapons{};          // 128-bit mask of weapons held
    std::array<std::uint32_t, 4> weaponrechamber{};  // 128-bit mask
    std::int32_t weaponTime = 0;
    std::int32_t weaponDelay = 0;
    std::int32_t grenadeTimeLeft = 0;
    std::int32_t weaponRestrictKickTime = 0;
    std::int32_t weaponstate = 0;
    float fWeaponPosFrac = 0.0f;
    std::int32_t adsDelayTime = 0;
    std::int32_t weapon = 0;
    std::int32_t offhandWeapon = 0;
};

// One weapon of the level's table: its definition and the slots the game
// rules gave it.
struct Cod2WeaponEntry {
    const Cod2WeaponDef* def = nullptr;
    std::int32_t ammo_slot = 0;
    std::int32_t clip_slot = 0;  // 128 or more is an internal error in the move
    std::int32_t alt_weapon = 0;
};

// The level's weapon table as the move reads it. The game rules own the
// real table; until then it is empty.
class Cod2WeaponLookup {
public:
    virtual ~Cod2WeaponLookup() = default;
    // None for an unknown index.
    virtual std::optional<Cod2WeaponEntry> weapon(std::int32_t index) const = 0;
    virtual std::int32_t count() const = 0;
};

// A table held in a list, index 0 never a weapon.
class Cod2WeaponList final : public Cod2WeaponLookup {
public:
    std::vector<std::optional<Cod2WeaponEntry>> entries;
    std::optional<Cod2WeaponEntry> weapon(std::int32_t index) const override;
    std::int32_t count() const override { return static_cast<std::int32_t>(entries.size()); }
};

// The player-animation side of the move: the level's anim script and the
// game rules' services that match script items against a player and apply
// them, which the CoD2 game rules answer (`Cod2AnimEvents`).
class Cod2AnimContext {
public:
    virtual ~Cod2AnimContext() = default;
    // An anim-script event by name for the weapon step, with the two weapon
    // values below set to the event's weapon.
    virtual void play_anim_event(std::string_view /*name*/, bool /*force*/) = 0;
    // The first of `items` whose conditions hold for the player, the
    // command's buttons and the two weapon values; none.
    virtual const anim::ScriptClause* find_anim_script_item(const Cod2PlayerState& /*ps*/,
                                                            std::uint32_t /*buttons*/,
                                                            const std::vector<anim::ScriptClause>& /*items*/) = 0;
    // Applies the item's animation `index` to the anim fields under the play
    // flags; gives the duration.
    virtual std::int32_t play_anim_script_item(Cod2PlayerState& /*ps*/, const anim::ScriptClause& /*item*/,
                                               std::int32_t /*index*/, std::uint32_t /*flags*/) = 0;
    // A random number below `n`; none without a random source.
    virtual std::optional<std::int32_t> random_below(std::int32_t /*n*/) = 0;
    // None: no script event or movement plays.
    const anim::PlayerAnimScript* script = nullptr;
    // The two weapon values the animation reads, set by the move.
    std::int32_t anim_weapon = 0;
    std::int32_t anim_weapon_class = 0;
    // Zero when an offhand throw may clear the grenade timer.
    bool offhand_lock = false;
};

// The last ground trace of a step.
struct Cod2GroundTrace {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::int32_t entity = world::ENTITY_NUM_NONE;
    bool startsolid = false;
    bool allsolid = false;
};

// Per step; cleared at the start of each step.
struct Cod2PmoveLocals {
    math::Vec3 forward{};
    math::Vec3 right{};
    math::Vec3 up{};
    float frametime = 0.0f;
    std::int32_t msec = 0;
    math::Vec3 previous_origin{};
    math::Vec3 previous_velocity{};
    Cod2GroundTrace ground_trace;
    bool walking = false;
    bool ground_plane = false;
    bool near_ground = false;
};

// One move; owned by the caller of `pmove_single_cod2` for one call.
struct Cod2PmoveContext {
    // Made fresh by `pmove_single_cod2`.
    std::optional<world::TouchList> touch_ents;
    Cod2PmoveSettings settings;
    Cod2PlayerState* ps = nullptr;
    world::TraceContext trace_ctx;
    Cod2UserCmd cmd;
    Cod2UserCmd old_cmd;
    Cod2AnimContext* anim_ctx = nullptr;  // none for entity moves
    std::uint32_t tracemask = MASK_PLAYER_COD2;
    float weapon_speed_scale = 0.0f;  // 0: none
    float xyspeed = 0.0f;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool stance_changed = false;
};

// The pitch of a direction in degrees, 0 to 360: −atan2(z, horizontal
// length) with the correctly rounded atan2, plus 360 when negative; straight
// up gives 270, straight down and the zero vector 90.
float vector_pitch_cod2(const math::Vec3& v);

// The contents mask of a move's traces for a `pm_type`: spectators, the
// living, the dead.
std::uint32_t pmove_tracemask_cod2(std::int32_t pm_type);

// Runs one command for one client: the aim flag and spread, the movement and
// (when the command advanced time) the weapon step. `old_cmd` becomes `cmd`.
// A current weapon whose clip slot is 128 or more is an internal error.
void pmove_cod2(Cod2PlayerState& ps, Cod2WeaponState& weapon_state, const Cod2UserCmd& cmd, Cod2UserCmd& old_cmd,
                const world::TraceContext& trace_ctx, const Cod2PmoveSettings& settings,
                const Cod2WeaponLookup& weapon_lookup, Cod2AnimContext* anim_ctx);

// The movement alone on a caller's copy (the bots' simulated moves): no
// animation and no weapon step. Returns the entities the move touched;
// `old_cmd` becomes `cmd`.
std::vector<std::uint32_t> pmove_from_entity_cod2(Cod2PlayerState& ps, const Cod2UserCmd& cmd,
                                                  Cod2UserCmd& old_cmd, const world::TraceContext& trace_ctx,
                                                  const Cod2PmoveSettings& settings, float weapon_speed_scale);

// The movement proper: steps of at most 66 ms up to the command's time. A
// command older than `commandTime` changes nothing; one more than a second
// ahead first moves `commandTime` to a second before it. Times are compared
// and subtracted in 64 bits, so commands near the top of the 32-bit range
// cannot overflow.
void pmove_single_cod2(Cod2PmoveContext& pm);

}  // namespace brov::game::cod2

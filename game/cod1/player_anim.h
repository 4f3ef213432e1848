#pragma once
// The server's side of the CoD1/UO player animation: which legs and torso
// anims a player plays, since when, and for how long an anim holds its part,
// as the level's player anim script prescribes for the player's movement,
// its move events and its weapon. Snapshots carry the result as
// `legsAnim`/`torsoAnim` (the anim's number with a toggle bit that flips on
// every change) and `legsTimer`/`torsoTimer`; the hit poses are built from
// the same numbers.
//
// The update reads the script's events and its "combat" state only; the
// script itself, its anim numbers and lengths are the anim tables'. Nothing
// here fails: whatever the script lacks leaves the part as it was.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/net/usercmd.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "game/cod1/player_anim_state.h"
#include "math/game_random.h"
#include "world/stance.h"

namespace brov::game::cod1 {

// The movetype index names, in index order.
inline constexpr std::array<std::string_view, 15> ANIM_MOVETYPE_NAMES = {
    "idle", "idlecr", "idleprone", "walk",  "walkbk",  "walkcr",  "walkcrbk", "walkprone",
    "walkpronebk", "run", "runbk", "runcr", "runcrbk", "climbup", "climbdown",
};
inline constexpr std::uint8_t MOVETYPE_CLIMB_UP = 13;
inline constexpr std::uint8_t MOVETYPE_CLIMB_DOWN = 14;

// A lock holds while it ends at least this long after the time it is
// checked against; every lock and shown timer also ends this long after
// the anim's length.
inline constexpr std::int32_t ANIM_LOCK_MARGIN_MS = 50;
// A script length shorter than this is raised to it.
inline constexpr std::uint32_t ANIM_MIN_LENGTH_MS = 500;

// The move event codes the animation reacts to.
inline constexpr std::int32_t ANIM_EV_RELOAD_A = 151;
inline constexpr std::int32_t ANIM_EV_RELOAD_B = 152;
inline constexpr std::int32_t ANIM_EV_RELOAD_C = 153;
inline constexpr std::int32_t ANIM_EV_RAISE_WEAPON = 155;
inline constexpr std::int32_t ANIM_EV_DROP_WEAPON = 156;
inline constexpr std::int32_t ANIM_EV_FIRE_WEAPON = 159;
inline constexpr std::int32_t ANIM_EV_FIRE_WEAPON_LAST = 161;
inline constexpr std::int32_t ANIM_EV_MELEE = 164;
inline constexpr std::int32_t ANIM_EV_LMG_DEPLOY = 4256;
inline constexpr std::int32_t ANIM_EV_LMG_BREAKDOWN = 4257;

// The player's state as the move left it, read by one update.
struct PlayerAnimInputCod1 {
    brov::cod1::LifeState session = brov::cod1::LifeState::Playing;
    bool linked = false;
    std::optional<AnimVehicleSeat> vehicle;
    std::uint8_t turret = 255;  // 255 none
    bool on_ground = false;
    bool ads = false;
    bool on_ladder = false;
    bool crouch_flag = false;
    bool backward_flag = false;
    std::uint32_t weaponstate = 0;
    float leanf = 0.0f;
    float view_height_lerp_target = 0.0f;
    bool view_height_lerp_down = false;
    world::Stance stance = world::Stance::Stand;
    std::uint8_t variant = 0;  // the protocol variant
    float view_height_target = 60.0f;
    bool walking = false;
    float horizontal_speed = 0.0f;
    float vertical_velocity = 0.0f;
    bool crouch_transition = false;
};

// The values the script's conditions are tested against.
struct AnimConditions {
    std::string weapon;
    std::string weapon_class;
    std::optional<std::string> mounted;
    std::optional<std::string> vehicle;
    std::optional<std::string> vehicle_motion;
    bool ads = false;
    bool firing = false;
    AnimStrafe strafe = AnimStrafe::None;
    std::uint8_t movetype = MOVETYPE_IDLE;
};

// The outcome of a lookup; the commands point into the script.
struct AnimChoice {
    const game::anim::ScriptCommand* legs = nullptr;
    const game::anim::ScriptCommand* torso = nullptr;
};

struct AnimWeaponName {
    std::string_view name;
    std::string_view weapon_class;
};

struct PlayerAnimContext {
    const game::anim::PlayerAnimScript& script;
    AnimWeaponName weapon;
    // Replaces `weapon` in the "combat" lookup only (the old weapon of a
    // weapon change).
    std::optional<AnimWeaponName> combat_weapon;
};

// One move event for the animation.
struct AnimEventCod1 {
    std::int32_t code = 0;
    std::int32_t parm = 0;
    std::int32_t time = 0;
    std::uint8_t movetype = 0;
};

// The usercmd values the update reads.
struct AnimUsercmd {
    std::int8_t forward_move = 0;
    std::int8_t right_move = 0;
    std::uint8_t buttons = 0;
};

// The whole update of one player: strafe, movetype, land and jump, the
// move's events with the pending breakdowns, the "combat" state. `now` is
// the start time of every anim started here, `check_time` the time running
// locks are tested against.
void run_player_anim_script_cod1(PlayerAnimRecordCod1& record, const PlayerAnimInputCod1& player,
                                 const PlayerAnimContext& context, const AnimUsercmd& usercmd, std::int32_t now,
                                 std::int32_t check_time, std::span<const AnimEventCod1> events,
                                 math::GameRandom& random);

std::uint8_t compute_movetype_cod1(const PlayerAnimInputCod1& player, std::int8_t forward_move,
                                   std::int8_t right_move);

// The conditions of one update; `movetype` and `strafe` as given.
AnimConditions build_anim_conditions(const PlayerAnimInputCod1& player, const AnimWeaponName& weapon,
                                     const AnimUsercmd& usercmd, AnimStrafe strafe, std::uint8_t movetype);

// The first item all of whose conditions hold, or null.
const game::anim::ScriptClause* match_anim_item(std::span<const game::anim::ScriptClause> items,
                                                const AnimConditions& conditions);

AnimChoice play_anim_event(const game::anim::PlayerAnimScript& script, std::string_view name,
                           const AnimConditions& conditions, math::GameRandom& random);

AnimChoice choose_anim_state(const game::anim::PlayerAnimScript& script, std::string_view name,
                             const AnimConditions& conditions);

void apply_anim_commands(PlayerAnimState& state, const AnimChoice& choice, std::int32_t now,
                         std::int32_t event_time, const game::anim::PlayerAnimScript& script);

// The anim's number in the script's anim list (ASCII case ignored).
std::optional<std::uint32_t> anim_number_by_name(const game::anim::PlayerAnimScript& script, std::string_view name);

}  // namespace brov::game::cod1

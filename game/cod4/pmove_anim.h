#pragma once
// The CoD4 player's footsteps and animation choice: step code 6 of the move
// (the horizontal speed, the bob cycle, the footstep events and the legs
// anim of the stance and motion), the choice of an anim item from the
// player anim script by the CoD4 conditions, the start of its anim into
// `legsAnim` and `torsoAnim` with their timers, and the named anim events
// the other steps play ("jump", "land", the weapon events). A move without
// an anim context, or a context without tables, plays nothing.
//
// Anim numbers keep the toggle bit 0x200, flipped on every start so that
// clients see a restart of the same anim.

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/anim/player_anim_script.h"
#include "game/cod4/pmove.h"

namespace brov::game::cod4 {

inline constexpr std::int32_t ANIM_MOVE_TYPE_COUNT_COD4 = 43;
inline constexpr std::int32_t ANIM_EVENT_COUNT_COD4 = 10;

// Anim events by index.
enum class PlayerAnimEventCod4 : std::uint8_t {
    FireWeapon = 0,
    Jump = 1,
    JumpBack = 2,
    Land = 3,
    DropWeapon = 4,
    RaiseWeapon = 5,
    Reload = 6,
    MeleeAttack = 7,
    KnifeMelee = 8,
    KnifeMeleeCharge = 9,
};

// Footstep events, their parameter the surface type.
inline constexpr std::int32_t EV_FOOTSTEP_SPRINT_COD4 = 72;
inline constexpr std::int32_t EV_FOOTSTEP_RUN_COD4 = 73;
inline constexpr std::int32_t EV_FOOTSTEP_WALK_COD4 = 74;
inline constexpr std::int32_t EV_FOOTSTEP_PRONE_COD4 = 75;
// The ladder footstep's parameter when the ladder has no surface type.
inline constexpr std::int32_t LADDER_FOOTSTEP_DEFAULT_SURFACE_COD4 = 21;

// Flags of `start_player_anim_cod4`.
inline constexpr std::uint32_t ANIM_START_SET_TIMERS_COD4 = 0x1;
inline constexpr std::uint32_t ANIM_START_KEEP_RUNNING_COD4 = 0x100;
inline constexpr std::uint32_t ANIM_START_FORCE_COD4 = 0x10000;

// The "combat" state's name of a move type and the script's name of an
// event; a move type above 42 or an event above 9 is an internal error.
std::string_view anim_move_type_name_cod4(std::int32_t move_type);
std::string_view anim_event_name_cod4(std::int32_t event);

// Step code 6: `xyspeed`, the bob cycle, footsteps and the legs request.
void pm_footsteps_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// A legs request: 0 the rest on a turret, 1 standing still, 2 turning in
// place, 3 moving (with the slow and sprint flags and the stance row 0..5:
// standing, prone, ducked, each + 3 backward), 4 climbing. True when an
// anim was started. A row above 5 is an internal error.
struct LegsRequestCod4 {
    std::int32_t kind = 0;
    bool slow = false;
    bool sprint = false;
    std::int32_t row = 0;
};
bool pm_legs_anim_cod4(PmoveCod4& pm, const LegsRequestCod4& request);

// Plays the move type's item of the state "combat": the anim picked by
// client number among the item's, kept when already running, restarted
// early only when forced. Sets the anim class index. False when nothing
// was started (`pm_type` above 6, no tables, no entry or item).
bool combat_anim_class_cod4(PlayerStateCod4& ps, std::int32_t buttons, const PlayerAnimContextCod4& context,
                            std::int32_t move_type, bool force);

// The first of `items` whose conditions hold for the player: weapon class,
// aim ("ads" with `pm_flags` 0x10), strafing, move type, mounted, firing
// (the attack button of `buttons`), "perk" ("laststand" at `pm_type` 6) and
// "playeranimtype"; null when none does.
const anim::ScriptClause* match_anim_item_cod4(const PlayerStateCod4& ps, std::int32_t buttons,
                                               const PlayerAnimContextCod4& context,
                                               const std::vector<anim::ScriptClause>& items);

// Starts anim `index` of `item` into the legs and torso under the flags
// (`ANIM_START_*`). Returns the duration (the fixed one, else the anim's
// length when above 500 ms, else 500; plus 50) when the legs changed, else
// -1.
std::int32_t start_player_anim_cod4(PlayerStateCod4& ps, const anim::PlayerAnimScript& tables,
                                    const anim::ScriptClause& item, std::int32_t index, std::uint32_t flags);

// Plays an event's item, its anim drawn from the move's random source (the
// first without one), with the timers set; `force` keeps an equal running
// anim (0x101), `flag` forces the start (0x10000). Nothing without tables or
// at `pm_type` 7 and above.
void play_player_anim_event_cod4(PmoveCod4& pm, std::int32_t event, bool force, bool flag);

// The footstep of a bob cycle that passed a step point (bit 7 of
// (old + 64) ^ (new + 64)) when `check` is set: on a ladder in the air the
// ladder footstep, on the ground one of 72 to 75 unless the surface has no
// footsteps or no type.
void pm_footstep_event_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml, std::int32_t old_cycle,
                            std::int32_t new_cycle, bool check);

// The footstep on a ladder: event 73 with the ladder's surface type (21
// when the trace meets nothing or no type).
void pm_ladder_footstep_cod4(PmoveCod4& pm);

}  // namespace brov::game::cod4

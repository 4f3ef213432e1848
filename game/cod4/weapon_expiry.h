#pragma once
// What the CoD4 weapon step does when the timers of the current weapon
// state have run out: one handler per `weaponstate`, from a table of 25
// slots, moves the weapon into its next state. The weapon step calls it as
// its last action and uses no result of it.
//
// Built here: the handlers of states 12 to 17, 19, 20, 22 and 24 (offhand
// grenades, the knife and the quick raise). The slots of states 0 to 6, 11
// and 18 are the weapon step's own and stay empty here; states 7 to 10 have a
// handler of the weapon step outside the table; states 21, 23 and 25 or more
// have none.

#include <array>
#include <cstdint>
#include <memory>

#include "cod4/weapon_move_params.h"
#include "game/cod4/player_state.h"

namespace brov::game::cod4 {

// What the move reads of a CoD4 weapon record, named by the weapon-file keys
// they come from or by their role.
struct WeaponRecordCod4 {
    bool knifeModel = false;  // a knife model is set
    std::int32_t quickRaiseTime = 0;  // ms
    std::int32_t holdFireTime = 0;    // ms
    std::int32_t fuseTime = 0;        // ms
    std::uint32_t ammo_index = 0;  // reserve index, below 64 when valid
    std::uint32_t clip_index = 0;  // below 128 when valid
    // Read by the aim-down-sight flag of the move, named by their role.
    std::int32_t hold_breath = 0;  // nonzero: the weapon can hold breath
    std::uint8_t aim_flag = 0;     // 1: the weapon aims down its sight
    std::uint8_t ammo_check = 0;   // 1: aiming needs a loaded clip
    // The weapon's movement parameters; none for a weapon without them.
    std::shared_ptr<const brov::cod4::WeaponMoveParamsCod4> params = nullptr;
};

// The move's weapon lookup: the record of a weapon number, or none.
class WeaponLookupCod4 {
public:
    virtual ~WeaponLookupCod4() = default;
    virtual const WeaponRecordCod4* weapon(std::int32_t number) const = 0;
};

// The context of `weapon_step_cod4` that the handlers reach.
struct WeaponStepContextCod4 {
    PlayerStateCod4* ps = nullptr;
    const WeaponLookupCod4* lookup = nullptr;  // a move may carry none
};

using WeaponExpiryHandler = void (*)(WeaponStepContextCod4& context);
inline constexpr std::size_t WEAPON_EXPIRY_SLOTS = 25;

// Slots without a handler hold nullptr.
const std::array<WeaponExpiryHandler, WEAPON_EXPIRY_SLOTS>& weapon_expiry_table();

// Runs the table handler of the current `weaponstate`; a state without one
// (negative, empty or beyond the table) changes nothing. True when a handler
// ran.
bool run_weapon_expiry(WeaponStepContextCod4& context);

}  // namespace brov::game::cod4

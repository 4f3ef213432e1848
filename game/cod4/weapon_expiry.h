#pragma once
// What the CoD4 weapon step does when the timers of the current weapon
// state have run out: one handler per `weaponstate`, from a table of 25
// slots, moves the weapon into its next state. The weapon step calls it as
// its last action and uses no result of it.
//
// Built here: the handlers of states 12 to 17, 19, 20, 22 and 24 (offhand
// grenades, the knife and the quick raise) and the reset that ends raises
// and reload ends (1, 2, 11). The slots of the firing, dropping and
// offhand-ready states (0, 3 to 6, 18) hold the weapon step's handlers
// (pmove_weapon); states 7 to 10 have the reload handler outside the table;
// states 21, 23 and 25 or more have none.

#include <array>
#include <cstdint>
#include <memory>

#include "cod4/weapon_move_params.h"
#include "game/cod4/player_state.h"

namespace brov::game::cod4 {

// The toggle bit of `weapAnim`: flipped to restart the same weapon anim.
inline constexpr std::int32_t WEAP_ANIM_TOGGLE_COD4 = 0x200;

struct PmoveCod4;

// What the move reads of a CoD4 weapon record, named by the weapon-file keys
// they come from or by their role. The weapon step reads the other keyed
// values from `params` by their weapon-file names.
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
    bool ammo_check = false;       // aiming needs a loaded clip
    // Named by their role: the aiming rates (fraction per ms), the fire
    // spread added to the aim spread per shot, the alternate weapon's index
    // (0 = none), the melee value (0 = no melee), and the flags of grenades
    // fired with button 0x80000 and of weapons that cannot fire in the air.
    float ads_in_rate = 0.0f;
    float ads_out_rate = 0.0f;
    float fire_spread = 0.0f;
    std::int32_t alt_weapon = 0;
    std::int32_t melee = 0;
    bool second_throw = false;
    bool no_fire_in_air = false;
    // The weapon's movement parameters; none for a weapon without them.
    std::shared_ptr<const brov::cod4::WeaponMoveParamsCod4> params = nullptr;
};

// The move's weapon lookup: the record of a weapon number, or none, and the
// number of weapon indices.
class WeaponLookupCod4 {
public:
    virtual ~WeaponLookupCod4() = default;
    virtual const WeaponRecordCod4* weapon(std::int32_t number) const = 0;
    virtual std::int32_t count() const = 0;
};

// The context of the weapon step that the handlers reach: the player, the
// weapon source, the move (the handlers that fire, reload, switch and ready
// the offhand do nothing without one) and whether the delay ran out in this
// iteration.
struct WeaponStepContextCod4 {
    PlayerStateCod4* ps = nullptr;
    const WeaponLookupCod4* lookup = nullptr;  // a move may carry none
    PmoveCod4* pm = nullptr;
    bool delay_end = false;
};

using WeaponExpiryHandler = void (*)(WeaponStepContextCod4& context);
inline constexpr std::size_t WEAPON_EXPIRY_SLOTS = 25;

// Slots without a handler hold nullptr.
const std::array<WeaponExpiryHandler, WEAPON_EXPIRY_SLOTS>& weapon_expiry_table();

// States 1, 2 and 11: back to state 0 with anim 0 restarted (the toggle
// flipped, every other bit cleared) while `pm_type` is 6 or less.
void reset_weapon_state_cod4(WeaponStepContextCod4& context);

// Runs the handler of the current `weaponstate`: the reload handler for 7 to
// 10, else the table's; a state without one (negative, empty or beyond the
// table) changes nothing. True when a handler ran.
bool run_weapon_expiry(WeaponStepContextCod4& context);

}  // namespace brov::game::cod4

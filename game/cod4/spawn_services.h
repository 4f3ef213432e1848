#pragma once
// The spawn services of a CoD4 level: the movers' defaults, and the hook the
// map spawner runs for each "weapon_" map entity. The hook registers the
// weapon the classname names, so that a map can bring weapons the scripts
// never precache, and it draws from the level generator as the item's
// ammunition choice would, so that every later draw of the level (weapon
// fire, drops, death animations) falls where it would on a map with the
// same entities. Nothing of the draws is kept. Main thread only.

#include <cstdint>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/mover/mover_hooks.h"
#include "math/game_random.h"

namespace brov::game::cod4 {

class SpawnServicesCod4 final : public mover::MoverSpawnServices {
public:
    // `weapon` is the classname after "weapon_", matched against the level's
    // weapon definitions byte for byte (their names are lower case, so a
    // name in another case does nothing). An error of the registration is
    // returned, which ends the map's spawning.
    gsc::VmResult<void> weapon_hook(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                    std::string_view weapon) override;
};

// The one instance every CoD4 level's state points at (it holds nothing).
SpawnServicesCod4& spawn_services_cod4();

// Draws from `random` as choosing the ammunition of an item of weapon index
// `weapon` would, and returns how many draws were taken. The drop ranges
// are read as signed; a weapon whose range lies wholly below 0 takes its
// alternate's range when the alternate has one of its own (no shared ammo
// cap, a range reaching 0), and draws nothing otherwise. An index of 0 or
// past the table draws nothing.
std::uint32_t draw_item_ammo_cod4(const Cod4WeaponTable& table, std::uint32_t weapon, math::LaggedState& random);

}  // namespace brov::game::cod4

#pragma once
// The weapons a CoD4 level's scripts and entities ask for: a weapon name
// becomes a registered weapon, an index, a record in the level's weapon
// table, its hint strings and models as configstrings, the two weapon-list
// configstrings republished, and its alternate registered in turn. Main
// thread only.

#include <cstdint>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"

namespace brov::game::cod4 {

// The configstrings of the CoD4 weapon list: the names joined by spaces,
// and the mask of the registered indexes.
inline constexpr std::uint64_t WEAPON_NAMES_CONFIGSTRING_COD4 = 2258;
inline constexpr std::uint64_t WEAPON_MASK_CONFIGSTRING_COD4 = 2314;
inline constexpr std::uint32_t HINT_STRING_SLOTS_COD4 = 32;

// Registers `name` (exact bytes) on a CoD4 level and returns its index
// (1 to 127); a name already registered returns its index and changes
// nothing. Custom errors: the 128th name ("too many weapons registered: ...")
// appends nothing; a 33rd distinct hint string, an exhausted model range or
// an alternate's failure leave the weapon registered and skip the rest. A
// name without a definition registers a blank record. Another game is the
// internal error "CoD4 host state on a non-CoD4 host". It is also the
// default of the shared `LinkServices::register_weapon`, defined beside it so
// that the shared services do not include the CoD4 code.
gsc::VmResult<std::uint32_t> register_weapon(host::GameHost& host, std::string_view name);

// Appends `record` to the table and returns its index: its ammo and clip
// names interned (first exact match, else appended), earlier records naming
// it as their alternate get its index, and its own alternate is found among
// the earlier records ignoring ASCII case.
std::uint32_t append_weapon_record_cod4(Cod4WeaponTable& table, WeaponDefCod4 record);

}  // namespace brov::game::cod4

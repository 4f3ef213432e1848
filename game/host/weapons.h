#pragma once
// The weapons a level's scripts and entities ask for. On CoD4 a weapon name
// becomes a registered weapon: an index, a record in the level's weapon
// table, its hint strings and models as configstrings, the two weapon-list
// configstrings republished, and its alternate registered in turn. On CoD2
// the weapon files under "weapons/mp/" are read once per file set and kept
// with their raw keys. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_set.h"
#include "game/host/game_host_fwd.h"
#include "game/weapon/weapon_file_cache.h"
#include "gsc/value.h"

namespace brov::game::cod4 {
struct Cod4WeaponRecord;
struct Cod4WeaponTable;
}  // namespace brov::game::cod4

namespace brov::game::host {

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
// internal error "CoD4 host state on a non-CoD4 host".
gsc::VmResult<std::uint32_t> register_weapon(GameHost& host, std::string_view name);

// Appends `record` to the table and returns its index: its ammo and clip
// names interned (first exact match, else appended), earlier records naming
// it as their alternate get its index, and its own alternate is found among
// the earlier records ignoring ASCII case.
std::uint32_t append_weapon_record_cod4(cod4::Cod4WeaponTable& table, cod4::Cod4WeaponRecord record);

using weapon::WeaponDefCache;
using weapon::WeaponFileEntry;

// The entry of "weapons/mp/NAME" from the cache, reading and keeping it on a
// miss; a hit marks the file's archive referenced again. Another file set
// empties the cache first. None, and nothing kept, when the file does not
// load.
std::shared_ptr<const WeaponFileEntry> weapon_def_cached(WeaponDefCache& cache,
                                                         const std::shared_ptr<fs::FileSet>& files,
                                                         std::string_view name);

// The offhand class of an "offhandClass" value: 1 frag grenade, 2 smoke
// grenade, 0 for none, absent or anything else (trimmed, ASCII case
// ignored).
std::uint32_t offhand_class_from_name(std::optional<std::string_view> value);

// The error of `setactionslot` for a name that names no weapon.
gsc::VmError set_action_slot_weapon_arg();

}  // namespace brov::game::host

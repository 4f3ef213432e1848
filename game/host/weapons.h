#pragma once
// The weapon files under "weapons/mp/" the CoD2 level reads, once per file
// set and kept with their raw keys, and the weapon-file values the builtins
// share. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_set.h"
#include "game/host_types/game_host_fwd.h"
#include "game/weapon/weapon_file_cache.h"
#include "gsc/value.h"

namespace brov::game::host {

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

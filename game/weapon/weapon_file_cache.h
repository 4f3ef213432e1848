#pragma once
// The CoD2 cache of weapon files: each file read once per file set, kept
// with its raw keys for the readers of keys the definition does not hold
// ("clipSize", "offhandClass"). `weapon_def_cached` (game/host/weapons.h)
// fills and reads it.

#include <map>
#include <memory>
#include <string>

#include "fs/file_set.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_file.h"

namespace brov::game::weapon {

// A weapon file's definition and its pairs (lower-cased keys); shared and
// never changed once built.
struct WeaponFileEntry {
    WeaponDef definition;
    KeyValueFile raw_keys;
};

// The entries by exact weapon name, tied to the file set they were read
// from (compared by identity; empty at creation).
struct WeaponDefCache {
    std::weak_ptr<const fs::FileSet> files;
    std::map<std::string, std::shared_ptr<const WeaponFileEntry>, std::less<>> entries;
};

}  // namespace brov::game::weapon

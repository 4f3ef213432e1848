#pragma once
// The CoD2 weapon files of a level as the turrets, the use key and the
// look-at read them: each "weapons/mp/NAME" read once through the level's
// file set and parsed, kept for the level (a file that cannot be read or
// parsed is remembered as absent), and the typed reads of single fields.
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cod2/weapon.h"
#include "fs/file_set.h"

namespace brov::game::cod2 {

struct Cod2HostState;

// The fields of a registered weapon that every client's end of frame reads,
// taken out of its file once when the file is found for its index (each is
// a lookup by field name in the file).
struct Cod2WeaponTraits {
    // Null when no file stands behind the index.
    const brov::cod2::Cod2WeaponDef* def = nullptr;
    // weaponType is the grenade's.
    bool grenade = false;
    // rifleBullet as `weapon_file_int` reads it, non-zero.
    bool rifle_bullet = false;
    // enemyCrosshairRange as `weapon_file_float` reads it.
    float enemy_crosshair_range = 0.0f;
};

class Cod2WeaponFiles {
public:
    Cod2WeaponFiles() = default;
    // `anim_types`: the player anim type names the parse matches
    // playerAnimType against.
    explicit Cod2WeaponFiles(std::vector<std::string> anim_types) : anim_types_(std::move(anim_types)) {}

    // The parsed file of `name` through `files`; null when it cannot be
    // read or is no valid weapon file (the parse error is logged once).
    const brov::cod2::Cod2WeaponDef* load(const std::shared_ptr<fs::FileSet>& files, std::string_view name);
    // The file of registered weapon `index` (1 the first), null for 0, an
    // index past the registered names or an unreadable file. The answer for
    // each index is kept beside the name it was found for, so asking again
    // for the same name compares it instead of folding it again.
    const brov::cod2::Cod2WeaponDef* by_index(const Cod2HostState& state, std::uint32_t index);
    // The traits of registered weapon `index`, kept and renewed as the file
    // `by_index` answers is; all empty where it answers null. The reference
    // holds until the next call.
    const Cod2WeaponTraits& traits_by_index(const Cod2HostState& state, std::uint32_t index);
    // Installs a parsed file under its name (for levels built in code).
    void insert(brov::cod2::Cod2WeaponDef def);

private:
    struct IndexEntry {
        bool found = false;
        std::string name;
        Cod2WeaponTraits traits;
    };
    std::vector<std::string> anim_types_;
    std::map<std::string, std::shared_ptr<const brov::cod2::Cod2WeaponDef>, std::less<>> files_;
    // By index less one; an entry points into `files_`, whose entries stay
    // until `insert` replaces one, which forgets them all.
    std::vector<IndexEntry> by_index_;
};

// The value of an integer or millisecond field, 0 or 1 for a boolean one;
// 0 for an unknown field or one of another kind.
std::int32_t weapon_file_int(const brov::cod2::Cod2WeaponDef& def, std::string_view field);
// The text of a text field; empty otherwise.
std::string weapon_file_string(const brov::cod2::Cod2WeaponDef& def, std::string_view field);
// The value of a float field; 0.0 otherwise.
float weapon_file_float(const brov::cod2::Cod2WeaponDef& def, std::string_view field);

}  // namespace brov::game::cod2

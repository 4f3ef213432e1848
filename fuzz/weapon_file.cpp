// Reads arbitrary bytes as a weapon file: decoded, split into pairs, built
// into a definition, and the definition put through the weapon table next to
// a copy of itself, which must share its indexes; the item models picked from
// the pairs are at most four and never empty; and the same bytes parsed as a
// CoD2 weapon file, whose definition holds one value per field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cod2/weapon.h"
#include "game/host/items.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_file.h"
#include "game/weapon/weapon_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace weapon = brov::game::weapon;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const weapon::KeyValueFile file = weapon::parse_keyvalue_file(brov::utf8_lossy(raw));
    const weapon::WeaponDef def = weapon::build_weapon_def(file);
    if (def.clipSize < 1 || def.startAmmo < 0 || def.maxAmmo < 0) __builtin_trap();
    (void)weapon::parse_weapon_slot(def);
    const std::vector<std::string> models = brov::game::host::item_model_values(file);
    if (models.size() > 4) __builtin_trap();
    for (const std::string& model : models) {
        if (model.empty()) __builtin_trap();
    }

    weapon::WeaponTable table{std::nullopt, def, std::nullopt, def};
    weapon::build_weapon_table(table);
    if (!table[1] || !table[3] || table[0] || table[2]) __builtin_trap();
    if (table[1]->ammo_index != 1 || table[1]->clip_index != 1) __builtin_trap();
    if (table[3]->ammo_index != 1 || table[3]->clip_index != 1) __builtin_trap();
    if (table[1]->shared_ammo_cap_index != table[3]->shared_ammo_cap_index) __builtin_trap();

    static const std::vector<std::string> anim_types{"none", "rifle", "smg"};
    if (const auto cod2 = brov::cod2::parse_weapon_file_cod2("fuzz", raw, anim_types)) {
        if (cod2->values.size() != brov::cod2::WEAPON_FIELD_COUNT) __builtin_trap();
        if (!(*brov::cod2::weapon_float(*cod2, "minDamageRange") > 0.0f)) __builtin_trap();
    }
    return 0;
}

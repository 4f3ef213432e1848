// Reads arbitrary bytes as a weapon file: decoded, split into pairs, built
// into a definition, and the definition put through the weapon table next to
// a copy of itself, which must share its indexes; the item models picked from
// the pairs are at most four and never empty; the text read as a turret
// definition, which exists exactly when its weaponClass is "turret" in any
// case, holds a stance of 0 to 2 and only non-empty texts, and is what the
// default link services give; the same bytes parsed as a CoD2 weapon file,
// whose definition holds one value per field; and parsed as a CoD4 weapon
// file with the default player anim types, which either fails with one of
// its four messages or gives every text key, the slots and the defaults.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cod2/weapon.h"
#include "cod4/weapon_file.h"
#include "game/host/items.h"
#include "game/link_services.h"
#include "game/turret_info.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_file.h"
#include "game/weapon/weapon_table.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_weapon_file {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace weapon = brov::game::weapon;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const weapon::KeyValueFile file = weapon::parse_keyvalue_file(brov::file_text(raw));
    const weapon::WeaponDef def = weapon::build_weapon_def(file);
    if (def.clipSize < 1 || def.startAmmo < 0 || def.maxAmmo < 0) __builtin_trap();
    (void)weapon::parse_weapon_slot(def);
    const std::vector<std::string> models = brov::game::host::item_model_values(file);
    if (models.size() > 4) __builtin_trap();
    for (const std::string& model : models) {
        if (model.empty()) __builtin_trap();
    }

    const std::string text = brov::file_text(raw);
    const std::optional<brov::game::TurretInfo> turret = brov::game::parse_turret_info(text);
    const std::string* weapon_class = brov::keyvalue_nonempty(file, "weaponClass");
    if (turret.has_value() != (weapon_class != nullptr && brov::equal_folded(*weapon_class, "turret"))) {
        __builtin_trap();
    }
    if (turret) {
        if (brov::world::stance_code(turret->stance) > 2) __builtin_trap();
        for (const std::optional<std::string>* t :
             {&turret->loop_fire_sound, &turret->stop_fire_sound, &turret->use_hint_string}) {
            if (t->has_value() && (*t)->empty()) __builtin_trap();
        }
        const std::optional<brov::game::TurretInfo> again = brov::game::default_link_services().parse_turret_info(text);
        if (!again || again->fire_time != turret->fire_time || again->stance != turret->stance) __builtin_trap();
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

    namespace cod4 = brov::cod4;
    const auto cod4_file = cod4::parse_weapon_file_cod4("fuzz", raw, cod4::default_player_anim_types_cod4());
    if (!cod4_file) {
        const std::string& message = cod4_file.error().message();
        if (message != "fuzz does not appear to be a weapon file" &&
            message != "fuzz is too long of a weapon file to parse" && !message.starts_with("unknown ")) {
            __builtin_trap();
        }
    } else {
        if (cod4_file->strings.size() != 15 || cod4_file->strings.at("name") != "fuzz") __builtin_trap();
        if (cod4_file->xanims[0] || !cod4_file->xanims[1] || !cod4_file->xanims[32]) __builtin_trap();
        if (cod4_file->sounds.size() < 5 || cod4_file->model_lists.size() > 2) __builtin_trap();
        if (!cod4_file->bounce_sounds.empty() && cod4_file->bounce_sounds.size() != 29) __builtin_trap();
        if (!(cod4_file->f32_at(2040) > 0.0f) || !(cod4_file->f32_at(2044) > 0.0f)) __builtin_trap();
        if (!(cod4_file->f32_at(2060) > 0.0f)) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_weapon_file

/*
 * Loads a weapon's text by name from an asset source, decodes it and hands it to the pair parser;
 * a failed read is the one error.
 */
#include "game/weapon/weapon_file.h"

#include <cstddef>

namespace brov::game::weapon {

Result<KeyValueFile> read_weapon_file(const fs::AssetSource& source, std::string_view name) {
    std::string path = "weapons/mp/";
    path.append(name);
    const auto bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found in pk3s", path);
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return parse_keyvalue_file(file_text(raw));
}

}  // namespace brov::game::weapon

/*
 * Loads weapon files through a cache tied to one file set, and turns weapon-file text into the
 * values builtins use. A lookup first settles whether the cache belongs to the given set, then
 * answers from it or parses the file and stores the entry under its name.
 */
#include "game/host/weapons.h"

#include <fmt/format.h>

#include <utility>

#include "base/text.h"
#include "fs/read.h"
#include "game/host/game_host.h"
#include "game/wire/flag_text.h"

namespace brov::game::host {

namespace {

std::string weapon_file_path(std::string_view name) { return fmt::format("weapons/mp/{}", name); }

}  // namespace

std::shared_ptr<const WeaponFileEntry> weapon_def_cached(WeaponDefCache& cache,
                                                         const std::shared_ptr<fs::FileSet>& files,
                                                         std::string_view name) {
    // Ownership is compared, not addresses, so a new set placed where an old one was freed does
    // not match. An expired reference never matches, which covers a null set too.
    const bool same_files = !cache.files.owner_before(files) && !files.owner_before(cache.files) &&
                            !cache.files.expired();
    if (!same_files) {
        cache.files = files;
        cache.entries.clear();
    } else if (auto it = cache.entries.find(name); it != cache.entries.end()) {
        // A hit skips the read, so the archive has to be marked here.
        fs::mark_file_referenced(*files, weapon_file_path(name));
        return it->second;
    }
    if (!files) return nullptr;
    const fs::FileSetSource source(files);
    Result<weapon::WeaponDef> definition = weapon::load_weapon_file(source, name);
    // Returning before the insert means a failed name is tried again on the next call.
    if (!definition) return nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*files, weapon_file_path(name));
    std::string_view text;
    if (bytes) text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto entry = std::make_shared<const WeaponFileEntry>(
        WeaponFileEntry{std::move(*definition), weapon::parse_keyvalue_file(file_text(text))});
    cache.entries.emplace(std::string(name), entry);
    return entry;
}

std::uint32_t offhand_class_from_name(std::optional<std::string_view> value) {
    if (!value) return 0;
    const std::string_view word = trim_white_space(*value);
    if (equal_folded(word, "frag grenade")) return 1;
    if (equal_folded(word, "smoke grenade")) return 2;
    return 0;
}

gsc::VmError set_action_slot_weapon_arg() { return gsc::VmError::custom("Unknown weapon name given to setActionSlot.\n"); }

}  // namespace brov::game::host

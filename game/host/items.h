#pragma once
// Item precache of the CoD1 family: scripts and spawns name items (weapons,
// ammunition boxes, health packs) by classname while the level initialises;
// each item that becomes registered gets its models indexed in the model
// configstrings, so the clients load them, and configstring 8 publishes the
// registered flags. On a CoD2 level the same call is the CoD2 weapon
// registration and never fails.
//
// Which classnames a name registers (the item itself, a weapon's chain of
// alternates) is the registration step's to decide, reached through
// `ItemRegistration`; the CoD1 family's is `register_item_cod1`. Weapon and item names
// come from maps and scripts and become game paths "weapons/mp/{}": the file
// set resolves a path with a ".." component to nothing, which keeps them
// inside the game data. Main thread only.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "fs/file_set.h"
#include "game/host_types/game_host_fwd.h"
#include "game/weapon/weapon_def.h"
#include "game/wire/wire_protocol.h"
#include "gsc/value.h"

namespace brov::game::host {

// The configstring whose text is `item_flags_text` of the level's flags.
inline constexpr std::uint64_t ITEM_FLAGS_CONFIGSTRING = 8;

// The level's weapon definitions by weapon index; a slot may be empty.
using ItemWeaponSlots = std::span<const std::optional<weapon::WeaponDef>>;

// The registration steps of other subsystems.
class ItemRegistration {
public:
    virtual ~ItemRegistration() = default;
    // The CoD1 family's registration: sets the flags of the item `name` and,
    // for a weapon, of its chain of alternates, and gives their classnames in
    // chain order; a name that is no item and an item already registered
    // give an empty list. With the precache window closed an item not yet
    // registered is the error text "game tried to register the item '{}'
    // after initialization finished". Asked on the CoD1 family only.
    virtual Outcome<std::vector<std::string>, std::string> find_item_def_cod1(std::vector<bool>& item_flags,
                                                                             const wire::WeaponList& items,
                                                                             std::string_view name,
                                                                             ItemWeaponSlots weapons,
                                                                             bool precache_open) = 0;
    // The CoD2 weapon registration: the weapon's index, or none. Asked on
    // CoD2 only.
    virtual std::optional<std::uint32_t> cod2_register_weapon(GameHost& host, std::string_view name) = 0;
};

// The CoD1 family's registration: `register_item_cod1`.
class Cod1ItemRegistration final : public ItemRegistration {
public:
    Outcome<std::vector<std::string>, std::string> find_item_def_cod1(std::vector<bool>& item_flags,
                                                                     const wire::WeaponList& items,
                                                                     std::string_view name, ItemWeaponSlots weapons,
                                                                     bool precache_open) override;
    // None: the CoD1 family registers items, not CoD2 weapons, and is never
    // asked.
    std::optional<std::uint32_t> cod2_register_weapon(GameHost& host, std::string_view name) override;
};
ItemRegistration& cod1_item_registration();

// Registers the item `name` for the level. CoD2: the CoD2 registration, whose
// answer is ignored; success. Otherwise the registration step's error text
// is returned as Custom and nothing changes; on success every model of every
// newly registered classname, in order, gets its model configstring (a full
// range logs "gsc: item model {} not indexed: {}" at warn level under
// `brov_server::game::host` and goes on with the next model), and
// configstring 8 is rewritten from the flags, also when nothing was new.
gsc::VmResult<void> resolve_item_by_name(GameHost& host, std::string_view name, ItemWeaponSlots weapons = {},
                                         ItemRegistration& registration = cod1_item_registration());

// The models of an item classname: the one model of each of the five
// built-in items ("item_health" "xmodel/health_medium" and so on, matched
// byte for byte); for any other classname, with a file set, the non-empty
// values of "worldModel", "attachModel", "pickupModel" and "projectileModel"
// of its weapon file "weapons/mp/{}", in that order (a repeated model is
// listed again). No file set or no such file: none.
std::vector<std::string> item_model_names(fs::FileSet* files, std::string_view classname);

// The weapon file keys whose values are an item's models, in order.
std::vector<std::string> item_model_values(const weapon::KeyValueFile& file);

// The text of configstring 8: one lowercase hexadecimal digit per group of
// four flags from the start, bit j set when flag 4i + j is; a last, shorter
// group gives its own digit. No flags: the empty text.
std::string item_flags_text(const std::vector<bool>& flags);

}  // namespace brov::game::host

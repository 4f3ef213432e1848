#pragma once
// The CoD1-family items: the item index an entity carries, the mapping
// between map classnames, weapon names and item indexes, the item kinds and
// their bounds, the reading of an entity's health, and the game's draws as
// the item code takes them.
//
// Index 1 to N (the weapon list's count) is a weapon, N + 1 and N + 2 the
// grenade ammunition boxes, N + 3 to N + 5 the three health items. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/entity/table.h"
#include "game/game_draws.h"
#include "game/host_types/game_host_fwd.h"
#include "game/pickup.h"
#include "game/wire/wire_protocol.h"
#include "gsc/value.h"
#include "math/vec3.h"

namespace brov::game {

// The item index of a classname: a weapon classname's weapon in the list,
// else one of the five other items; none for anything else (also a weapon
// the list lacks).
std::optional<std::uint32_t> item_index_by_classname(const wire::WeaponList& list, std::string_view classname);
// The classname a dropped weapon of `name` gets on the CoD1 family: the map
// classname of the first row naming it, else the name itself.
std::string_view item_classname_for_weapon(std::string_view name);
// The classname of indexes N + 1 to N + 5; none for the rest.
std::optional<std::string_view> non_weapon_item_classname(const wire::WeaponList& list, std::uint32_t index);
// What an index is: a weapon when the list names it (any index 1 to N on
// CoD2's list).
ItemKind item_kind(const wire::WeaponList& list, std::uint32_t index);
// The health items' default amounts: 10, 25 and 50; 0 for the rest.
std::int32_t item_default_health(const wire::WeaponList& list, std::uint32_t index);

// The item index of an item record.
inline std::uint32_t item_index_of(const entity::KindState& item) { return (item.index_word >> 8) & 0xFFu; }

// An item's box: (-1, -1, -1) to (1, 1, 1) for a weapon, (-1, -1, 0) to
// (1, 1, 2) for the rest.
struct ItemBounds {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};
ItemBounds item_bounds(bool weapon);

// The `health` field as an integer: an integer as it is, a float truncated
// and saturated (NaN 0), anything else 0.
std::int32_t entity_health(const std::optional<gsc::Value>& health);

// The game host's draws as the item code takes them: the forced integers
// first, then the game's random source; the signed value negated on 1.1.
class HostDraws : public ForcedDrawHost {
public:
    explicit HostDraws(host::GameHost& host) : host_(host) {}
    math::GameRandom& random() override;
    std::optional<std::int32_t> take_forced_value() override;
    bool inverted_draws() const override;
    std::optional<float> draw_override(std::int32_t, std::int32_t, std::optional<std::uint32_t>) override {
        return std::nullopt;
    }

private:
    host::GameHost& host_;
};

}  // namespace brov::game

#pragma once
// The CoD1-family item index space and the registration of items: indexes 1
// to n are the built-in weapon list's names, L + 1 to L + 5 (L the weapon
// limit) the two grenade ammunition boxes and the three health packs. An
// item may be registered only while the level initialises; registering a
// weapon registers the chain of its alternates with it. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "game/pickup.h"
#include "game/wire/wire_protocol.h"

namespace brov::game {

// The item index of a classname: its position in the built-in list (exact
// bytes, counted from 1), else one of the five item classnames; none for
// anything else.
std::optional<std::uint32_t> item_classname_known(const wire::WeaponList& list, std::string_view classname);

// The classname of an index: a built-in weapon name or one of the five
// item classnames; none for 0, the unnamed weapon indexes and past L + 5.
std::optional<std::string_view> item_classname_of_index(const wire::WeaponList& list, std::uint32_t index);

// What the late-registration error names: a weapon's classname, or the
// item's display name ("Med Health" for "item_health").
std::string_view item_display_name(const wire::WeaponList& list, std::uint32_t index);

// Registers the item `classname` in `flags` (one per item index) and gives
// the classnames it newly registered, in chain order. An unknown classname
// or an item already registered gives an empty list; a new registration
// after `allowed` closed is the error text "game tried to register the item
// '{}' after initialization finished".
Outcome<std::vector<std::string>, std::string> register_item_cod1(std::vector<bool>& flags,
                                                                  const wire::WeaponList& list,
                                                                  std::string_view classname, WeaponDefs slots,
                                                                  bool allowed);

}  // namespace brov::game

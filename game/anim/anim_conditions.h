#pragma once
// The condition test of player anim script items, shared by the games: each
// game says what its player offers for every condition kind, and the first
// item all of whose conditions admit the offer is chosen. Pure; nothing is
// kept between calls.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "game/anim/player_anim_script.h"

namespace brov::game::anim {

// The weapon class names by class index, and the strafing names by the
// movement-direction class.
inline constexpr std::array<std::string_view, 10> ANIM_WEAPON_CLASS_NAMES = {
    "rifle", "mg", "smg", "spread", "pistol", "grenade", "rocketlauncher", "turret", "non-player", "item"};
inline constexpr std::array<std::string_view, 3> ANIM_STRAFE_NAMES = {"not", "left", "right"};

// The name at `index` of a table; none outside it.
template <std::size_t N>
std::optional<std::string_view> anim_name_at(const std::array<std::string_view, N>& names, std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= N) return std::nullopt;
    return names[static_cast<std::size_t>(index)];
}

// What a player offers each condition kind. A kind offered none never
// matches; `firing` matches when set, whatever the values.
struct AnimConditionOffer {
    std::optional<std::string_view> weapon_class;
    std::optional<std::string_view> weapon_position;  // "ads" or "hip"
    std::optional<std::string_view> strafing;
    std::optional<std::string_view> move_type;
    std::optional<std::string_view> mounted;  // "mg42" on a turret
    bool firing = false;
    // Named conditions ("perk", "playeranimtype"); other names never match.
    std::optional<std::string_view> perk;
    std::optional<std::string_view> player_anim_type;
    // A value list starting with "all" admits every offer, and "all" "not"
    // ... every offer but the rest (the CoD4 reading); without it "all" is
    // an ordinary value.
    bool all_lists = false;
};

// Whether one condition admits the offer.
bool anim_condition_admits(const ScriptCondition& condition, const AnimConditionOffer& offer);

// The first item all of whose conditions admit the offer (an item without
// conditions at once); null when none does.
const ScriptClause* first_admitting_item(const std::vector<ScriptClause>& items, const AnimConditionOffer& offer);

}  // namespace brov::game::anim

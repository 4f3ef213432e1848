/*
 * Tests a player's offer against script conditions. Each condition kind picks one field of the
 * offer and compares it with the condition's value list, and an item is chosen when all its
 * conditions pass, so the order of items in the script decides between several that match.
 */
#include "game/anim/anim_conditions.h"

#include <algorithm>

namespace brov::game::anim {

namespace {

bool values_hold(const std::vector<std::string>& values, std::string_view v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

bool admits_name(const ScriptCondition& c, const std::optional<std::string_view>& offered, bool all_lists) {
    if (!offered) return false;
    if (all_lists && !c.values.empty() && c.values.front() == "all") {
        if (c.values.size() == 1) return true;
        // With values "all", "not", "pistol", an offered "rifle" passes and "pistol" is refused.
        // If the second word is something else, control falls through to the plain membership
        // test.
        if (c.values[1] == "not") return std::find(c.values.begin() + 2, c.values.end(), *offered) == c.values.end();
    }
    return values_hold(c.values, *offered);
}

}  // namespace

bool anim_condition_admits(const ScriptCondition& c, const AnimConditionOffer& offer) {
    const bool all = offer.all_lists;
    switch (c.kind) {
        case ConditionKind::WeaponClass: return admits_name(c, offer.weapon_class, all);
        case ConditionKind::WeaponPosition: return admits_name(c, offer.weapon_position, all);
        case ConditionKind::Strafing: return admits_name(c, offer.strafing, all);
        case ConditionKind::MoveType: return admits_name(c, offer.move_type, all);
        case ConditionKind::Mounted: return admits_name(c, offer.mounted, all);
        case ConditionKind::Firing: return offer.firing;
        case ConditionKind::Other:
            if (c.name == "perk") return admits_name(c, offer.perk, all);
            if (c.name == "playeranimtype") return admits_name(c, offer.player_anim_type, all);
            return false;
        // The offer has no field for these kinds, so an item that uses one of them is passed over.
        case ConditionKind::Weapons:
        case ConditionKind::Vehicle:
        case ConditionKind::VehicleMotion: return false;
    }
    return false;
}

const ScriptClause* first_admitting_item(const std::vector<ScriptClause>& items, const AnimConditionOffer& offer) {
    for (const ScriptClause& item : items) {
        const bool all = std::all_of(item.conditions.begin(), item.conditions.end(),
                                     [&](const ScriptCondition& c) { return anim_condition_admits(c, offer); });
        // all_of is true for an empty range, which is why an item without conditions ends the
        // search.
        if (all) return &item;
    }
    return nullptr;
}

}  // namespace brov::game::anim

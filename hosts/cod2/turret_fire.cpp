/*
 * Turns a turret's shot into ordinary weapon fire: the factory hands out a seams object that
 * overrides the firing call, and each shot builds its own combat host at the shot's time.
 */
#include "hosts/cod2/turret_fire.h"

#include "game/cod2/weapon_fire.h"
#include "hosts/cod2/combat_level.h"

namespace brov::hosts::cod2 {

namespace {

class LevelCombatSeams final : public game::cod2::Cod2LevelSeams {
public:
    // Keeps a reference, so the rules must outlive the seams object.
    explicit LevelCombatSeams(Cod2LevelRules& rules) : rules_(rules) {}

    void fire_weapon(const game::cod2::Cod2GameView&, const game::cod2::TurretShot& shot) const override {
        Cod2LevelCombatHost combat(rules_, shot.time);
        const game::cod2::Cod2WeaponRecord* weapon =
            combat.weapons().record(static_cast<std::int32_t>(shot.turret_weapon));
        // A turret weapon the combat cannot read fires nothing.
        if (weapon == nullptr) return;
        // The record comes from turret_weapon, the index from weapon_index cut to 8 bits.
        game::cod2::cod2_fire_weapon(combat, shot.attacker, shot.shooter, *weapon,
                                     static_cast<std::uint8_t>(shot.weapon_index), shot.axis, shot.muzzle, shot.spread,
                                     shot.time);
    }

private:
    Cod2LevelRules& rules_;
};

}  // namespace

std::unique_ptr<game::cod2::Cod2CombatSeams> make_level_combat_seams(Cod2LevelRules& rules) {
    return std::make_unique<LevelCombatSeams>(rules);
}

}  // namespace brov::hosts::cod2

#pragma once
// One CoD2 bullet from its start to its end: the trace, the damage triggers
// on the way, the impact effect, the damage with range falloff to an entity
// or a player, and the bullet going on through glass and, for rifle
// bullets, through players at half the damage each. Also the names of the
// means of death and hit locations damage callbacks receive. Main thread
// only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/cod2/combat_host.h"
#include "world/entity_numbers.h"

namespace brov::game::cod2 {

inline constexpr std::int32_t EV_BULLET_HIT_SMALL_GAME = 173;
inline constexpr std::int32_t EV_BULLET_HIT_LARGE_GAME = 174;

// The texts of `MeansOfDeath` by index.
inline constexpr std::array<std::string_view, 16> COD2_MEANS_OF_DEATH{
    "MOD_UNKNOWN",     "MOD_PISTOL_BULLET",     "MOD_RIFLE_BULLET", "MOD_GRENADE",
    "MOD_GRENADE_SPLASH", "MOD_PROJECTILE",     "MOD_PROJECTILE_SPLASH", "MOD_MELEE",
    "MOD_HEAD_SHOT",   "MOD_CRUSH",             "MOD_TELEFRAG",     "MOD_FALLING",
    "MOD_SUICIDE",     "MOD_TRIGGER_HURT",      "MOD_EXPLOSIVE",    "MOD_IMPACT"};

// The text of a hit location; above 18 counts as 18.
std::string_view hit_location_text(std::uint32_t location);
// "none", owned.
std::string hit_location_none_text();

// What stays the same over the segments of one bullet.
struct BulletShot {
    // 1023: no attacker.
    std::uint64_t attacker = world::ENTITY_NUM_NONE;
    std::uint32_t shooter = 0;
    const Cod2WeaponRecord* weapon = nullptr;
    std::uint8_t weapon_index = 0;
    // The shooter's forward vector, not normalised.
    math::Vec3 direction{};
    math::Vec3 end{};
    std::int32_t lag = 0;
    const AntilagOrigins* antilag = nullptr;
};

// The damage of a hit at `dist` from the segment's start, before the scale.
std::int32_t bullet_damage_at(const Cod2WeaponRecord& weapon, float dist);

// The bullet's segment from `start` at depth `depth` and on; at most 13
// segments (depths 0 to 12), the next one logged at debug level and dropped.
void Bullet_Fire_Extended(Cod2CombatHost& host, const BulletShot& shot, std::uint64_t pass_number,
                          math::Vec3 start, float damage_scale, std::int32_t depth);

}  // namespace brov::game::cod2

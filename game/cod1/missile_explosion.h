#pragma once
// The explosion of a missile that the entity pass hands to the frame: what
// the missile step records of the impact, and the bookkeeping every
// explosion leaves whatever it damages (the radius event that makes the
// bang heard, the level's list of this frame's explosions). Main thread
// only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/player_slot.h"
#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "game/script/damage.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

// One missile's impact or explosion, as the missile step records it.
struct ExplosionRecordCod1 {
    bool hit_player = false;
    std::uint64_t hit_player_slot = 0;
    std::int32_t player_damage = 0;
    std::optional<std::uint32_t> hit_entity;
    // None: no attacker.
    std::optional<game::script::AttackerRef> attacker;
    std::array<std::uint64_t, 2> carried_words{};
    std::string means_of_death;
    std::array<std::int32_t, 2> damage_words{};
    math::Vec3 origin{};
    math::Vec3 hit_point{};
    math::Vec3 direction{};
    std::int32_t entity_damage = 0;
    // A short-lived explosion entity follows the explosion.
    bool spawn_entity = false;
    std::uint8_t weapon = 0;
};

// The bang of an explosion as the radius events carry it: heard 1500 units
// round a point 40 above the explosion, from the attacker's entity number
// when the attacker is one (else -1).
struct ExplosionRadiusEvent {
    std::int64_t source = -1;
    math::Vec3 position{};
    float radius = 0.0f;
    friend bool operator==(const ExplosionRadiusEvent&, const ExplosionRadiusEvent&) = default;
};

inline constexpr float EXPLOSION_HEARD_RADIUS = 1500.0f;
inline constexpr float EXPLOSION_HEARD_RAISE = 40.0f;

ExplosionRadiusEvent explosion_radius_event(const ExplosionRecordCod1& record);

// The direction of a direct hit: `direction` normalised, or `fallback` when
// its length is 0 or not finite.
math::Vec3 explosion_hit_direction(const math::Vec3& direction, const math::Vec3& fallback);

}  // namespace brov::game::cod1

namespace brov::game::cod1 {
struct ExplosionTarget;
struct Explosion;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {

struct LevelCod1;

// What applying an explosion reads beside the level and its slots: the
// collision world its reach tests trace (none: nothing blocks), the game
// version and the UO vehicles.
class ExplosionServicesCod1 {
public:
    virtual ~ExplosionServicesCod1() = default;
    // None: nothing blocks the blast.
    virtual const world::CollisionWorld* world() = 0;
    // 1 for 1.1, 6 for 1.5, 22 for UO.
    virtual std::int32_t protocol() = 0;
    virtual game::script::VehicleServices& vehicles() = 0;
    // The share of a player the blast reaches (1 whole, 0 hidden).
    virtual float player_reach_factor(const Explosion& explosion, const math::Vec3& origin, const math::Vec3& eye) = 0;
};

// The share of a player standing at `origin` that the blast reaches, by the
// player's sample points through `world` (none: nothing blocks).
float explosion_reach_factor(const world::CollisionWorld* world, const Explosion& explosion, const math::Vec3& origin);

// Whether damage reaches the entity at all: made damageable by the
// scripts, or a mover or missile of the level.
bool entity_takes_damage(LevelCod1& level, game::entity::EntityHandle entity);

// Applies one missile's explosion: its radius event; with a weapon
// definition the direct hit of a player and of an entity (in UO the entity
// hit also reaches the damage triggers), and with an attacker the radius
// damage of every other player and entity it reaches; the explosion entity
// when the record asks for one; and the entry in the frame's explosion list.
void apply_missile_explosion(LevelCod1& level, PlayerSlotsCod1 slots,
                             const ExplosionRecordCod1& record, ExplosionServicesCod1& services);

// The radius damage of an entity at `target_origin`, through the frame's
// damage adapter (`damage_entity_from_frame`: the direction from the
// damage point to 24 units above the origin, the attacker or else the
// world as the inflictor); its notifies queued on it for the next notify
// pass.
void dispatch_explosion_damage(LevelCod1& level, game::entity::EntityHandle target, const math::Vec3& target_origin,
                               const game::damage::DamageDetails& details, std::int32_t damage,
                               const std::optional<game::script::AttackerRef>& attacker);

// The radius damage of a UO vehicle: its notifies delivered at once.
void dispatch_vehicle_explosion_damage(LevelCod1& level, game::entity::EntityHandle vehicle, std::int32_t damage,
                                       const std::optional<game::script::AttackerRef>& attacker,
                                       const math::Vec3& point, std::string_view means_of_death,
                                       game::script::VehicleServices& vehicles);

// The short-lived entity of an explosion: kind 4, its two times 500 and 100
// ms past the level time. A full table spawns nothing and says nothing.
inline constexpr std::uint32_t EXPLOSION_ENTITY_KIND = 4;
void spawn_explosion_entity(LevelCod1& level);

}  // namespace brov::game::cod1

#pragma once
// The CoD4 missile pass of the level frame's entity phase: queued
// explosions, then every missile in entity-number order for one 50 ms step:
// the support check of a resting grenade, a rocket's motor, curvature and
// guidance, the step's trace, grenade settling, free flight with drift and
// attractors, and the impact with its means of death, damage, explosion
// event, splash and flash; spent missiles go 300 ms after they exploded.
// What CoD4 combat does to a missile (the explosion itself, the bounce, the
// splash, the flash, the entity hits along a path) comes in through
// `MissilePassServicesCod4`. Weapon values (NaN, infinities, huge numbers)
// run through without undefined conversion. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "game/cod4/host_state.h"
#include "game/cod4/player_damage.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t MISSILE_HIT_MASK_COD4 = 41969809;
inline constexpr std::int32_t MISSILE_REMOVE_AFTER_MS_COD4 = 300;
inline constexpr std::int32_t MISSILE_REST_EVENT_COD4 = 51;
inline constexpr std::int32_t MISSILE_DUD_KIND_COD4 = 4;
inline constexpr std::uint32_t MISSILE_VANISH_SURFACE_COD4 = 4;

// The result of one missile trace as the pass reads it.
struct MissileTraceCod4 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t entity = 1023;
    bool start_solid = false;
    bool all_solid = false;
};

// The splash of an explosion.
struct MissileSplashCod4 {
    math::Vec3 point{};
    std::int32_t inner_damage = 0;
    std::int32_t outer_damage = 0;
    float radius = 1.0f;
    // cos of `damageConeAngle`, or −1 for a full sphere.
    float cone_cos = -1.0f;
    math::Vec3 direction{};
    std::uint32_t entity_hit = 1023;
    // The exploding missile, which the splash leaves out.
    entity::EntityHandle missile{};
    std::uint32_t owner = 0;
    std::uint32_t weapon = 0;
    std::string means_of_death;
};

// The impact of a missile that explodes on a vehicle: the missile's owner
// (none without one), its weapon's explosion kind and impact damage, the
// means of death, its velocity at impact and where it struck.
struct MissileVehicleHitCod4 {
    entity::EntityHandle vehicle{};
    std::optional<std::uint32_t> owner;
    std::int32_t explosion_kind = 0;
    std::int32_t damage = 0;
    std::string means_of_death;
    math::Vec3 direction{};
    math::Vec3 point{};
};

class MissilePassServicesCod4 {
public:
    virtual ~MissilePassServicesCod4() = default;
    // The missile's path against the world and the brush models, passing
    // the missile's own entity.
    virtual MissileTraceCod4 trace(script::Level& level, const MissileRecordCod4& missile,
                                   const math::Vec3& start, const math::Vec3& end) = 0;
    // The vehicle part found along the path, as a trace result.
    virtual std::optional<MissileTraceCod4> entity_along(script::Level&, const MissileRecordCod4&,
                                                         const math::Vec3& start, const math::Vec3& end,
                                                         std::uint32_t mask) = 0;
    virtual void explode(script::Level&, entity::EntityHandle missile) = 0;
    // The bounce or rest of a missile that hit without exploding.
    virtual void impact_check(script::Level&, MissileRecordCod4&, const MissileTraceCod4&) = 0;
    virtual void radius_damage(script::Level&, const MissileSplashCod4&) = 0;
    virtual void flashbang(script::Level&, const math::Vec3& point, float radius, float radius_min,
                           std::optional<std::uint32_t> owner, const std::string& means_of_death) = 0;
    virtual void damage_player(script::Level& level, const PlayerHitCod4& hit) = 0;
    // The damageable entity of that number, none when it is not one.
    virtual std::optional<entity::EntityHandle> damageable(script::Level&, std::uint32_t number) = 0;
    virtual void damage_entity(script::Level& level, entity::EntityHandle target,
                               std::optional<std::uint32_t> owner, std::int32_t damage,
                               const std::string& means_of_death, const math::Vec3& direction,
                               const math::Vec3& point) = 0;
    // A missile's impact damage on the vehicle it exploded on.
    virtual void damage_vehicle(script::Level&, const MissileVehicleHitCod4& hit) = 0;
    // Whether the client of that slot takes damage.
    virtual bool client_takes_damage(script::Level& level, std::uint32_t client) = 0;
};
// The pass's combat on a running level: the path against the level's trace
// world (nothing is hit without one); the timed explosion, the grenade's
// impact response, the splash and the flashbang of CoD4 combat; the
// vehicles' parts along the path (no fraction limit, no vehicle passed);
// the player damage of `damage_player_cod4` with the running level's
// steps; the level's damageable set, their damage by `apply_damage_cod4`
// and the vehicles' own damage step; and a client with a player state
// whose game record can be damaged as one that takes damage.
class CombatMissileServicesCod4 : public MissilePassServicesCod4 {
public:
  MissileTraceCod4 trace(script::Level& level, const MissileRecordCod4& missile, const math::Vec3& start,
                         const math::Vec3& end) override;
  void damage_player(script::Level& level, const PlayerHitCod4& hit) override;
  void damage_entity(script::Level& level, entity::EntityHandle target, std::optional<std::uint32_t> owner,
                     std::int32_t damage, const std::string& means_of_death, const math::Vec3& direction,
                     const math::Vec3& point) override;
  bool client_takes_damage(script::Level& level, std::uint32_t client) override;
  std::optional<MissileTraceCod4> entity_along(script::Level& level, const MissileRecordCod4& missile,
                                               const math::Vec3& start, const math::Vec3& end,
                                               std::uint32_t mask) override;
  void explode(script::Level& level, entity::EntityHandle missile) override;
  void impact_check(script::Level& level, MissileRecordCod4& missile, const MissileTraceCod4& trace) override;
  void radius_damage(script::Level& level, const MissileSplashCod4& splash) override;
  void flashbang(script::Level& level, const math::Vec3& point, float radius, float radius_min,
                 std::optional<std::uint32_t> owner, const std::string& means_of_death) override;
  std::optional<entity::EntityHandle> damageable(script::Level& level, std::uint32_t number) override;
  void damage_vehicle(script::Level& level, const MissileVehicleHitCod4& hit) override;
};
// The combat form.
MissilePassServicesCod4& default_missile_pass_services_cod4();

// The explosion event of an explosion kind: the first column for an entity
// hit numbered 64 or above without all-solid, the second otherwise; none
// for kind 5 and kinds past the table.
std::optional<std::int32_t> missile_explosion_event_cod4(std::int32_t kind, std::uint32_t entity_hit, bool all_solid);

// Where a sticking grenade rests: the end of its stick probe.
math::Vec3 stick_missile_cod4(const math::Vec3& probe_start, const math::Vec3& probe_end,
                              const MissileTraceCod4& probe);

// The vanish of a missile on a surface that swallows it: no explosion, its
// record goes, "death" is queued on its entity and the entity is freed by
// the next frame's script-ops phase.
void missile_death_cod4(script::Level& level, entity::EntityHandle missile);

// The whole pass.
void missile_pass_cod4(script::Level& level, MissilePassServicesCod4& services);

}  // namespace brov::game::cod4

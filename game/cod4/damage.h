#pragma once
// The player half of CoD4 damage: the hits and deaths that combat and the
// kill command queued (`HostState::damage_effects`) are applied to each
// player's movement state in arrival order: knockback, the damage timer, the
// flinch direction, and on death the dead movement type and the death
// animation. The queue is taken whole, so what is queued meanwhile waits for
// the next drain. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "game/cod4/entity_damage.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_state.h"
#include "game/script/load.h"

namespace brov::game::cod4 {

// The cvars of a drain, read leniently; a missing or empty one its default.
struct DamageEffectSettingsCod4 {
    double knockback = 1000.0;
    double time_per_point = 100.0;
    double max_time = 750.0;
};
DamageEffectSettingsCod4 damage_effect_settings_cod4(const CvarStore& cvars);

// The knockback of `damage` on a player in `ps`: the damage scaled by the
// stance (0.02 prone, 0.15 crouched, else 0.30), truncated and capped at 60;
// 0 for a player on a turret.
std::int32_t knockback_amount_cod4(const PlayerStateCod4& ps, std::int32_t damage);

// The flinch code of a hit from `direction` on a player with view yaw
// `view_yaw`: 0 in front, 2 for 45 up to 135 degrees, 1 behind, 3 for 225
// up to 315.
std::int32_t flinch_code_cod4(const math::Vec3& direction, float view_yaw);

// What one event does to the player state, and the damage timer it leaves.
std::int32_t apply_damage_effect_cod4(PlayerStateCod4& ps, const DamageEffectCod4& event,
                                      const DamageEffectSettingsCod4& settings);

// What creates a grenade that a death left.
class GrenadeSpawnCod4 {
public:
    virtual ~GrenadeSpawnCod4() = default;
    virtual std::optional<MissileRecordCod4> spawn_grenade_cod4(script::Level&, const PendingGrenadeCod4&,
                                                                const WeaponDefCod4&) = 0;
};
// The running level's: the missile spawn of a grenade owned by the entry's
// client, with its origin, velocity and fuse and the weapon cache's
// parameters of its weapon. A dropped grenade does not spin (the drop gives
// it no rotation), so the level's random source is not drawn. None when
// the cache has no parameters for the weapon or no entity slot is free.
class LevelGrenadeSpawnCod4 final : public GrenadeSpawnCod4 {
public:
    std::optional<MissileRecordCod4> spawn_grenade_cod4(script::Level& level, const PendingGrenadeCod4& grenade,
                                                        const WeaponDefCod4& def) override;
};
GrenadeSpawnCod4& level_grenade_spawn_cod4();

// Drains the queue; events for a slot without a player state are dropped.
// Then the pending grenades, taken whole: one whose weapon index is not
// below the weapon count is dropped, a created one joins the missiles.
// Another game is the internal error "CoD4 host state on a non-CoD4 host".
void player_damage_effects_cod4(script::Level& level, GrenadeSpawnCod4& grenades = level_grenade_spawn_cod4());

// The damage arguments the shared entity damage takes unchanged.
struct EntityDamageArgsCod4 {
    std::int32_t damage = 0;
    std::int32_t flags = 0;
    EntityDamageTexts texts;
    math::Vec3 direction{};
    math::Vec3 point{};
};

// The entity half: `notify_entity_damage` on `target` with the attacker as
// the entity of client `attacker_client` (undefined without one or when
// that client has no live entity); its "damage" and "death" notifies wait
// in the level's notify queue for the next script phase.
void apply_damage_cod4(script::Level& level, entity::EntityHandle target, std::optional<std::uint32_t> attacker_client,
                       const EntityDamageArgsCod4& args);

// The damage-taking entity of that number as the level's damageable set
// holds it; none when the set has no live entity of that number.
std::optional<entity::EntityHandle> damageable_entity_cod4(const level::LevelState& state, std::uint32_t number);

// The weapon's definition record (shared, never changed); none for index 0,
// one past the weapon table, an empty weapon map, or a name the map lacks or
// holds without a definition.
std::shared_ptr<const Cod4WeaponDef> lookup_weapon_record_cod4(const HostState& cod4, std::uint32_t weapon);

// An explosion as the model-entity damage reads it.
struct ExplosionParams {
    math::Vec3 centre{};
    float inner_damage = 0.0f;
    float outer_damage = 0.0f;
    float radius = 0.0f;
};
// What an explosion does to a model entity.
struct ModelEntityDamageCod4 {
    std::int32_t damage = 0;
    // From the centre to the middle of the entity's box.
    math::Vec3 direction{};
};
// The damage of the explosion on the entity's trace body (its box moved to
// its origin, unrotated): none when the entity has no trace body, when the
// distance from the centre to the box is at least the radius, or when the
// line from the centre to the box's middle is blocked (the world and brush
// models under mask 0x802011 must let it through without starting solid,
// and no static model may stop it). Otherwise the linear falloff from the
// inner to the outer damage, saturated to 32 bits (NaN 0).
std::optional<ModelEntityDamageCod4> radius_damage_model_entity_cod4(script::Level& level,
                                                                     entity::EntityHandle entity,
                                                                     const ExplosionParams& explosion);
// The same for a trace body already gathered.
std::optional<ModelEntityDamageCod4> radius_damage_body_cod4(const HostState& cod4, const host::TraceBody& body,
                                                             const ExplosionParams& explosion);

}  // namespace brov::game::cod4

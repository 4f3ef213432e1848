#pragma once
// The CoD2 missile step: every grenade and projectile of the host's list
// flies along its trajectory through the bullet trace; grenades settle on
// floors and bounce with their weapon's factors for the surface in x87
// extended arithmetic, projectiles strike with MOD_PROJECTILE and explode,
// and are thrown off course at intervals; fuses run out; an exploded
// missile stays 300 ms for its event and is then removed and its entity
// freed. The explosion and its splash damage live here too. Main thread
// only, inside the game frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod2/combat_host.h"
#include "game/cod2/wire.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::cod2 {

// Missile events, in the game's numbering (sent unchanged).
inline constexpr std::uint32_t EV_GRENADE_BOUNCE = 187;
inline constexpr std::uint32_t EV_GRENADE_EXPLODE = 188;
inline constexpr std::uint32_t EV_ROCKET_EXPLODE = 189;
inline constexpr std::uint32_t EV_ROCKET_EXPLODE_NOMARKS = 190;
inline constexpr std::uint32_t EV_CUSTOM_EXPLODE = 191;
// How long an exploded missile stays for its event (ms).
inline constexpr std::int32_t MISSILE_LINGER = 300;

// f32(Ext80(a) x Ext80(c) + Ext80(b)).
float mul_add_x87(float a, float b, float c);
// f32(Ext80(s) x Ext80(v[i])).
float scale_component_x87(float s, const math::Vec3& v, std::size_t i);
// f32(((L0 A0[j] + L1 A1[j]) + L2 A2[j]) + O[j]), every step in Ext80.
float transform_point_x87(const std::array<math::Ext80, 3>& local, const math::Axis& axis, const math::Vec3& origin,
                          std::size_t j);
// The velocity of the missile's `pos` at `time`: trDelta when linear, with
// the gravity's fall in z (800 units/s^2, in Ext80) when falling, else 0.
math::Vec3 missile_velocity_x87(const Cod2Missile& missile, std::int32_t time);
// The bounce factor between the parallel and the perpendicular one by the
// cosine of the angle of incidence: f32((perp - par) x c + par) in Ext80.
float bounce_factor_x87(float parallel, float perpendicular, float cosine);

// The frame step over the host's missile list at its level time.
void cod2_run_missiles(Cod2CombatHost& host);

// Stops missile `index` at `point` with its explosion event (the surface
// `normal`'s byte) and the splash of its weapon; `hit` names what it struck
// directly, which the splash leaves out.
void cod2_explode_missile(Cod2CombatHost& host, std::size_t index, const math::Vec3& point, const math::Vec3& normal,
                          const BulletHit& hit);

// The splash of an explosion at `point`: players in play that the blast
// sees (except the one struck directly) and the damageable entities around
// it. Nothing without an owner or while players ignore radius damage.
void cod2_missile_blast(Cod2CombatHost& host, const math::Vec3& point, entity::EntityHandle missile_entity,
                        std::optional<std::uint64_t> owner, std::uint8_t weapon, float inner, float outer,
                        float radius, std::string_view means_of_death, const BulletHit& hit);

// A projectile's direct MOD_PROJECTILE damage to an entity it struck.
void cod2_projectile_impact_damage(Cod2CombatHost& host, std::size_t index, entity::EntityHandle target,
                                   const math::Vec3& point);

// What the snapshots show of the missiles.
std::vector<Cod2MissileWire> cod2_missile_wires(std::span<const Cod2Missile> missiles);
// The same, written over what `out` held (its room kept).
void cod2_missile_wires_into(std::span<const Cod2Missile> missiles, std::vector<Cod2MissileWire>& out);

}  // namespace brov::game::cod2

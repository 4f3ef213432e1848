#pragma once
// The end of a CoD4 grenade or rocket: the timed explosion (a smoke grenade
// in the air waits to land), the "explode" notify, the explosion event the
// clients see, the splash on players, vehicles and damageable entities, the
// flashbang's "flashbang" notify on the players it reaches, and the
// missile's removal. Main thread only, inside the level frame.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/net/delta.h"
#include "game/cod4/host_state.h"
#include "game/cod4/radius.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t EXPLOSION_DOWN_MASK_COD4 = 0x811;
inline constexpr std::uint32_t FLASHBANG_SIGHT_MASK_COD4 = 0x801;
inline constexpr std::int32_t EXPLOSION_EVENT_LIFE_MS_COD4 = 61000;
inline constexpr std::int32_t SMOKE_RETRY_TIME_COD4 = 50;
inline constexpr std::uint32_t EXPLOSION_FLAG_COD4 = 0x20;
inline constexpr std::uint32_t SMOKE_EVENT_FLAGS_COD4 = 0x90020;
inline constexpr std::int32_t SPLASH_DAMAGE_FLAGS_COD4 = 5;

// The cone cosine of a `damageConeAngle`: −1, a full sphere, from 180 up.
float explosion_cone_cos_cod4(float angle);

// The event number of a `projExplosionType`; 49 past the table.
std::uint32_t explosion_event_number_cod4(std::int32_t kind);

// The timed explosion of the missile with that handle; nothing for a handle
// not in the list or a weapon index past the weapon table.
void explode_missile_cod4(script::Level& level, entity::EntityHandle missile);

// The splash of an explosion on the candidates around it, the inflictor
// left out: players through `damage_player_cod4` (each one's share kept in
// the host's splash ring), vehicles seen over their model's bounds through
// `damage_entity_step_cod4` and their own damage filter, damageable
// entities through their notifies.
void missile_radius_step_cod4(script::Level& level, const RadiusDamageParams& explosion, std::uint32_t attacker,
                              std::uint32_t weapon, std::string_view means_of_death);

// The flashbang at `origin`: "flashbang" (distance amount, look amount,
// attacker, owner team) on every playing client that sees it within the
// outer radius.
void flashbang_effect_cod4(script::Level& level, const math::Vec3& origin, float radius, float inner_radius,
                           std::int32_t owner_kind, std::uint32_t owner, const std::string& owner_team);

// The two amounts of a flashbang `distance` away from a player whose eye
// is at `eye` looking along `forward`.
struct FlashAmountsCod4 {
    float distance = 0.0f;
    float look = 0.0f;
};
FlashAmountsCod4 flashbang_amounts_cod4(float distance, float radius, float inner_radius, const math::Vec3& forward,
                                        const math::Vec3& eye, const math::Vec3& origin);

// Takes the explosion events whose free time has come (free time at or
// before `level_time`) out of the list, the rest kept in order, and gives
// their event entities for the frame to free.
std::vector<entity::EntityHandle> expire_explosion_events_cod4(std::vector<ExplosionEventCod4>& events,
                                                               std::int32_t level_time);

// The entity state (kind 4) of each missile whose entity is live and not
// hidden, in list order under its entity's number: its two trajectories,
// launch time, flags, ground entity, surface type, weapon (a frag grenade
// also as "index", with "clientNum" 64) and its ring of impact events.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> missile_entity_states_cod4(
    std::span<const MissileRecordCod4> missiles, const entity::EntityTable& table);

// The entity state (kind 0) each explosion event shows the clients, in list
// order under its event entity's number; a smoke event also carries its
// explosion and free times, which the clients' smoke cloud runs on.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> explosion_event_states_cod4(
    std::span<const ExplosionEventCod4> events);

}  // namespace brov::game::cod4

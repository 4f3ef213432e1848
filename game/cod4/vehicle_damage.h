#pragma once
// Damage to a CoD4 vehicle: its filter of the means of death it ignores,
// and the step that lowers its health and queues its "damage" and "death"
// notifies. Main thread only.

#include <cstdint>
#include <string_view>

#include "game/cod4/vehicles.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/load.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The explosion type of a heavy explosive.
inline constexpr std::uint32_t HEAVY_EXPLOSION_TYPE_COD4 = 6;

// True when the vehicle ignores this damage: grenades by the heavy or the
// grenade flag, "MOD_EXPLOSIVE" never, projectiles and their splash by
// their flags, bullets unless allowed or armor-piercing (flag bit 2) and
// armor-piercing allowed, any other means always.
bool mod_flag_cod4(const VehicleDamageFilterCod4& filter, std::string_view means_of_death, std::uint32_t damage_flags,
                   bool heavy);

// Damages `target` unless the filter ignores the hit: its health drops by
// max(damage, 1), never below -999, and "damage" (then "death" below 1) is
// queued on it. The attacker is the live entity of `attacker_client` when
// `attacker_kind` is 1, else undefined.
void damage_entity_step_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                             const VehicleDamageFilterCod4& filter, std::uint32_t attacker_kind,
                             std::uint32_t attacker_client, std::uint32_t explosion_type, std::int32_t damage,
                             std::uint32_t damage_flags, std::string_view means_of_death, const math::Vec3& point,
                             const math::Vec3& direction);

// `damage_entity_step_cod4` from host code outside any script thread: the
// notifies it queues go to the level's pending notifies, in order.
void damage_entity_level_cod4(script::Level& level, entity::EntityHandle target,
                              const VehicleDamageFilterCod4& filter, std::uint32_t attacker_kind,
                              std::uint32_t attacker_client, std::uint32_t explosion_type, std::int32_t damage,
                              std::uint32_t damage_flags, std::string_view means_of_death, const math::Vec3& point,
                              const math::Vec3& direction);

}  // namespace brov::game::cod4

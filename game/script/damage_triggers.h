#pragma once
// Damage triggers ("trigger_damage"): whether a damage segment, damage
// routed to the trigger itself or `useby` hits one, and whether the hit
// fires it. A hit queues "damage" (amount, attacker) on the level's pending
// notifies at once; a hit that passes the team, threshold, means-of-death,
// accumulate and re-arm filters fires: "trigger" (attacker) goes to the
// touch records (the pending notifies when they are full) and the re-arm or
// removal think is set. The trigger's "health" counts the accumulated
// damage down from 32000 and is reset on firing. Main thread only.

#include <cstdint>
#include <span>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/vm.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::script {

// The means-of-death position of "no means of death" (`useby`).
inline constexpr std::int32_t NO_MEANS_OF_DEATH = -1;

// What `damage_trigger_touch` did.
enum class DamageTriggerFire : std::uint8_t {
    NotFired = 0,
    // Its "trigger" is queued as a touch record, or no means of death was
    // given.
    Fired = 1,
    // The touch records were full: the caller queues "trigger" itself.
    FiredRecordsFull = 2,
};

// Every damage trigger the segment from `start` to `end` crosses gets
// "damage" and is tested for firing. With `grenade_only`, only triggers whose
// grenade-touch byte is 1 are considered.
void notify_damage_trigger(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle attacker,
                           const math::Vec3& start, const math::Vec3& end, std::int32_t damage,
                           std::int32_t means_of_death, bool grenade_only);

// A grenade's step through the damage triggers, on a throwaway script
// context (grenade-only).
void run_damage_trigger_closure(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle attacker,
                                const math::Vec3& start, const math::Vec3& end, std::int32_t damage,
                                std::int32_t means_of_death);

// The firing decision for a hit of `damage` by `attacker`; `means_of_death`
// is a position in the game's list or `NO_MEANS_OF_DEATH`. A handle that is
// no damage trigger is not fired.
DamageTriggerFire damage_trigger_touch(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle trigger,
                                       entity::EntityHandle attacker, std::int32_t damage, std::int32_t means_of_death);

// Damage routed to the trigger entity itself, the means of death by name (a
// name the game lacks counts as position 0); a trigger without accumulate has
// its "health" reset afterwards. NotFired for a handle that is no damage
// trigger.
DamageTriggerFire damage_trigger_direct_damage(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                               entity::EntityHandle trigger, entity::EntityHandle attacker,
                                               std::int32_t damage, std::string_view means_of_death);

// As `damage_trigger_direct_damage`, the means of death given by position
// (`NO_MEANS_OF_DEATH` for `useby`): the game host's damage-trigger hook.
DamageTriggerFire damage_trigger_hit_at(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle trigger,
                                        entity::EntityHandle attacker, std::int32_t damage, std::int32_t means_of_death);

// Whether the means of death at `position` of `names` passes the filter bits
// of `spawnflags` (the UO table when `uo_table`). True for -1 and positions
// past the list.
bool damage_trigger_mod_allowed(std::uint32_t spawnflags, std::int32_t position,
                                std::span<const std::string_view> names, bool uo_table);

// The game's means-of-death names (none for CoD4, whose list the filter
// does not know).
std::span<const std::string_view> means_of_death_names(const level::LevelState& state);
// The position of `means_of_death` in the game's list; 0 when absent.
std::int32_t means_of_death_position(const level::LevelState& state, std::string_view means_of_death);

// Whether the segment meets the placed model of entity `number` whose
// contents meet `mask` (a start inside counts).
bool segment_hits_placed_model(const world::CollisionWorld& world, std::uint32_t number, const math::Vec3& start,
                               const math::Vec3& end, std::uint32_t mask);

}  // namespace brov::game::script

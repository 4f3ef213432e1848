#pragma once
// What CoD4 damage and radius damage do to a script entity that is not a
// player: its "health" script field goes down, and the notifies that wake
// the scripts waiting on it for "damage" and "death" are built for the
// caller to deliver. The body set of a weapon trace: which entities a CoD4
// shot or bullet hit tests. Main thread only.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/traces/entity_traces.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Health never falls below this.
inline constexpr std::int32_t ENTITY_HEALTH_FLOOR_COD4 = -999;

// The texts of a damage that reach the "damage" notify.
struct EntityDamageTexts {
    std::string_view means_of_death;
    std::string_view model_name;
    std::string_view tag_name;
    std::string_view part_name;
};

// Lowers the entity's "health" by max(damage, 1) down to -999 (an Int field
// as it is, a Float truncated and saturated, anything else or no field as 0)
// and writes it back as an Int, ignoring a refused write. Gives "damage"
// with (damage, attacker, dir, point, means of death, the three names,
// flags), then "death" with (attacker) when health is now 0 or below. The
// texts become the strings of atoms that already exist; a text that is no
// atom is Undefined, so a damage never grows the atom table.
std::vector<EntityNotification> notify_entity_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     entity::EntityHandle target, const gsc::Value& attacker,
                                                     std::int32_t damage, std::int32_t flags,
                                                     const EntityDamageTexts& texts, const math::Vec3& dir,
                                                     const math::Vec3& point);

// The trace bodies of `kept` (the host's kept body handles, any order, any
// repeats) and of every live model-shaped entity whose contents meet `mask`
// (`collect_entity_numbers`), each handle once, in ascending handle order.
// On another game: the internal error of `collect_trace_bodies`.
std::vector<host::TraceBody> gather_trace_bodies(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 std::span<const entity::EntityHandle> kept, std::uint32_t mask);

// The handles `gather_trace_bodies` passes on, without the bodies.
std::vector<entity::EntityHandle> trace_body_handles(const entity::EntityTable& table,
                                                     std::span<const entity::EntityHandle> kept, std::uint32_t mask);

}  // namespace brov::game::cod4

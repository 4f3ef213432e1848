#pragma once
// What damage does to an entity that is not a player: it sets off a
// missile, toggles or starts a mover, tells a script-damageable model, or
// takes it off the entity's "health" and tells the scripts, and fires a
// damage trigger. The routine answers the notifies to raise on the entity;
// its caller raises them. Also the area portal switch of doors. Main thread
// only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/damage/damage_records.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"

namespace brov::game::damage {

struct Notify {
    std::string event;
    std::vector<gsc::Value> args;
};
using NotifyList = std::vector<Notify>;

// Health minus the damage (at least 1), floored at -999; "damage" and, at 0
// or below, "death". A failed health write is logged and ignored.
NotifyList apply_entity_damage_notify(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                                      std::int32_t damage, entity::EntityHandle attacker);

NotifyList route_entity_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                               std::int32_t damage, entity::EntityHandle attacker, const DamageDetails& details);

// None when the target is no binary mover that reacts to damage; an empty
// list while it is away from its start.
std::optional<NotifyList> mover_damage_response(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                entity::EntityHandle target, entity::EntityHandle attacker);

// The attacker defaults to the world, the inflictor to the attacker; a UO
// vehicle takes its own damage path.
NotifyList damage_entity_from_script(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                     std::optional<entity::EntityHandle> attacker, DamageDetails details,
                                     entity::EntityHandle target);
// As from a script, with the direction from the damage point to 24 units
// above the target's origin.
NotifyList damage_entity_from_frame(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                    std::optional<entity::EntityHandle> attacker, const math::Vec3& target_origin,
                                    DamageDetails details, entity::EntityHandle target, std::int32_t damage);

// Opens or closes the area portal between the two areas the entity's linked
// box touches; a team member that is not its team's master does nothing.
void adjust_area_portal_state(host::GameHost& host, std::uint32_t number, std::uint32_t generation, bool open);

}  // namespace brov::game::damage

#pragma once
// Entity queries and small host services over the script-visible fields:
// the set-up of a script-spawned `trigger_hurt`, collecting entities by
// "targetname", by contents or without a model, whether an entity may be
// linked to another, and the "bullet" test of a weapon definition. Every
// query answers an empty list rather than an error. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/trigger/trigger_record.h"
#include "game/weapon/weapon_def.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {

// An entity without a model: its handle, its origin and its contents (0
// without a collision shape).
struct EntityOriginEntry {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    math::Vec3 origin{};
    std::uint32_t contents = 0;
    friend bool operator==(const EntityOriginEntry&, const EntityOriginEntry&) = default;
};

// Makes the entity a world-sized hurt trigger ("world_hurt_me", "dmg" 5 by
// default) and links it; a full trigger-text range still makes it, with
// text index 0.
void spawn_trigger_hurt(GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                        std::int32_t spawnflags);

// The box of inline model 0 of the level as a trigger's bounds (bounds
// source 1), which every script-spawned brush trigger takes; zero bounds
// when the level has no map or no inline model.
trigger::TriggerShape inline_model_zero_shape(const GameHost& host);

// The live entities whose "targetname" is `name`; creates no atom.
std::vector<entity::EntityHandle> entities_with_targetname(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           std::string_view name);

// The first entity the `getentarray` builtin finds with "targetname" `name`
// (the lowest-numbered); none when it finds nothing, fails, or its element 0
// is not an entity. An answer that is not an array is the internal error
// "entered unreachable code: get_ent_array always returns an array".
std::optional<entity::EntityHandle> first_entity_with_targetname(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 std::string_view name);

// In-use model-shaped entities whose contents meet `mask`, in number order.
std::vector<entity::EntityHandle> collect_entity_numbers(const entity::EntityTable& table, std::uint32_t mask);

// Of those, the live ones without client, attachments or a non-empty
// "model", whose "origin" is a vector.
std::vector<EntityOriginEntry> entities_without_model(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t mask);

// Whether `linkto` may take the entity: with physics always, else a client,
// a turret, an entity already linked or a script class.
bool entity_supports_linkto(const GameHost& host, entity::EntityHandle handle, std::string_view classname);

// The definition when its "weaponType" is exactly "bullet".
const weapon::WeaponDef* bullet_weapon_def(const weapon::WeaponDef* def);

}  // namespace brov::game::host

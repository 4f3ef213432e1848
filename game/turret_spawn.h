#pragma once
// Turret spawning: a map's mounted gun ("misc_mg42", "misc_turret" with a
// "weaponinfo") gets its fire sounds registered, its model's tags loaded,
// its resting pitch worked out from the world around it, its turret record
// built from its weapon file and its box, contents and default health. The
// model routines serve `setmodel` on a turret as well.
//
// A turret that is refused (past the 32 a level keeps) or cannot be built is
// no error: the entity stays a plain entity. Log target
// `brov_server::game::spawn`. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link_services.h"
#include "gsc/vm/ctx.h"
#include "world/xmodel.h"

namespace brov::game {

inline constexpr std::size_t MAX_TURRETS = 32;
inline constexpr std::uint32_t TURRET_CONTENTS = 0x200004u;

// The tags of a turret model: its parts, each a name and a position in the
// model's frame.
using TurretModelTags = std::vector<world::ModelBone>;

// The entity's "model" text with every "\" made "/" and every leading
// "xmodel/" removed; none when the field holds no string.
std::optional<std::string> entity_xmodel_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                              entity::EntityHandle entity);

// The tags of the entity's model: from the CoD4 zones, else loaded through
// the host's asset source. A model that no zone provides logs "turret model
// {}: not in the zones", one that does not load "turret model {}: {}"; both
// give none, as does an entity without a model name.
std::optional<TurretModelTags> load_turret_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 entity::EntityHandle entity);

// The first pitch of 0, -3, ..., -90 at which the line from "tag_aim" to
// "tag_butt", turned down by it, meets the world; -90 when none does, and
// without a collision world, tags, the two tags or vector placement fields.
float turret_rest_pitch(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                        const std::optional<TurretModelTags>& tags);

// Makes the entity a turret firing `weapon`. Errors: the CoD4 weapon
// registration's and the default health write's.
Status spawn_turret_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                           std::string_view weapon, const TurretSpawnArgs& args);

}  // namespace brov::game

#pragma once
// Small placements of CoD1-family entities: map items dropped onto the floor
// when the map spawns, the match of an entity's origin against a requested
// point (a tolerance of the point's own order of magnitude per axis), and a
// missile's flight reset when a script moves the missile. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "game/damage/damage_records.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game {

// Moves the item's "origin" down onto what is below it (a box trace of
// (-1, -1, -1) to (1, 1, 1) up to 4096 units down) unless the trace starts
// or stays in solid; a hit also tilts its "angles" to the surface (`tilt`
// for weapons). Nothing without a collision world or a vector origin.
void drop_item_to_floor(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity, bool tilt);

struct OriginMatch {
    entity::EntityHandle entity;
    math::Vec3 origin{};
};
// The per-axis tolerance for a requested coordinate: 10 to the power of the
// floor of log10(max(|p|, 0.001)).
float origin_match_tolerance(float p);
// The entity when its "origin" is a vector within the tolerance of `point`
// on every axis; none otherwise.
std::optional<OriginMatch> entity_origin_matches(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 entity::EntityHandle entity, const math::Vec3& point);

// When the entity is in the missile list: its position and trajectory base
// become `origin`, its velocity zero, and true; otherwise false and nothing
// changes.
bool set_missile_origin(std::span<damage::MissileRecord> missiles, entity::EntityHandle entity,
                        const math::Vec3& origin);

}  // namespace brov::game

#pragma once
// What a CoD4 level hands its navigation job: an empty collision world
// whose traces reach the level's clip map (through the placed brush models
// too, when the level has any), an empty map world, the spawn points the
// graph grows from and the objective trigger boxes it must cover. Built on
// the frame thread when the job starts; shared read-only with the job.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "game/cod4/collision_world.h"
#include "math/vec3.h"
#include "nav/level_source.h"
#include "world/entity_text.h"

namespace brov::bots::cod4 {

// A placed brush model: its inline model (0: none), entity, origin and
// angles.
using PlacedModel = world::ModelEntity;

struct ObjectiveTriggerBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool operator==(const ObjectiveTriggerBox&) const = default;
};

// The origins of the entities whose "classname" begins "mp_" and contains
// "_spawn" and whose "origin" parses, in entity order.
std::vector<math::Vec3> spawn_origins_cod4(std::span<const world::SpawnArgs> entities);

// The boxes of the entities whose first "targetname" is exactly one of the
// gametypes' objective trigger names: an inline model's bounds at the
// origin, else the radius and height box; an entity without a box is
// skipped.
std::vector<ObjectiveTriggerBox> objective_trigger_boxes_cod4(
    std::span<const world::SpawnArgs> entities, const brov::cod4::collision::CollisionWorldCod4& collision);

// The placed models whose model is a brush model of `collision` (not 0, below
// the model count), each with a box around its origin that holds the model
// in any rotation: half width √(mx² + my² + mz²) + 1, m the larger magnitude
// of the model's bounds per axis.
std::vector<game::cod4::BrushModelPlacement> placed_model_bounds_cod4(
    std::span<const PlacedModel> placed, const brov::cod4::collision::CollisionWorldCod4& collision);

// The navigation source of the level. A null collision gives none.
std::shared_ptr<const nav::LevelNavSource> gather_cod4_nav_inputs(
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision,
    std::span<const world::SpawnArgs> entities, std::span<const PlacedModel> placed);

}  // namespace brov::bots::cod4

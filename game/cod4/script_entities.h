#pragma once
// What the CoD4 missiles read and write of the script entities: the point a
// homing missile aims at and the origin a missile's flight writes back.

#include <cstdint>
#include <optional>

#include "game/cod4/host_state.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The point CoD4 missile homing aims at: the current position of the
// vehicle record with that handle, else `entity_origin_if_live`.
std::optional<math::Vec3> target_position_cod4(script::Level& level, std::uint32_t number, std::uint32_t generation);
// Replaces the missile list's record of the same entity by `record` and
// writes the entity's "origin" from its current position; a record the list
// does not hold is dropped and nothing is written.
void write_entity_origin_cod4(script::Level& level, const MissileRecordCod4& record);

}  // namespace brov::game::cod4

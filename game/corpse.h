#pragma once
// CoD2 and CoD4 corpses: a body-queue body that `cloneplayer` made starts to
// fall from where the player was, moving on with the player's velocity
// (its horizontal parts held to a maximum). The corpse's own record (its
// animation state, where it is now and its box) belongs to the corpse pass
// that moves it; what starts here is what the clients see. Main thread only.

#include <cstdint>
#include <string_view>

#include "game/bodies/body_queue.h"
#include "game/wire/entity_state.h"
#include "math/vec3.h"
#include "net/codec.h"

namespace brov::game {

// The trajectory a corpse falls with.
inline constexpr std::int32_t CORPSE_FALL_TRAJECTORY = 5;
// The ground entity number of a corpse in the air.
inline constexpr std::int32_t CORPSE_NO_GROUND = 1023;

// Starts a corpse's movement in its body state: "pos.trType" `tr_type`,
// "pos.trTime" `tr_time`, "pos.trBase" `origin`, "pos.trDelta" `velocity`
// with x and y each at most `max_speed` (no lower limit, z unchanged; a NaN
// maximum leaves them as they are, a NaN part becomes the maximum), and
// "groundEntityNum" 1023. Rows the table lacks are skipped.
void set_corpse_trajectory_fields(bodies::BodyRecord& record, const math::Vec3& origin, const math::Vec3& velocity,
                                  std::int32_t tr_time, float max_speed, std::int32_t tr_type,
                                  net::NetFieldTable table);

// The three fields "{name}[0]" to "{name}[2]" as floats; a row the table
// lacks is skipped on writing and reads as 0.
void write_state_vec3(wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name,
                      const math::Vec3& v);
math::Vec3 read_state_vec3(const wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name);

}  // namespace brov::game

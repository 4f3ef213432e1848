#pragma once
// CoD2 trajectories and entity places: where a CoD2 entity state puts its
// entity at a time. The CoD2 clients number their trajectory kinds one
// lower from 6 on and evaluate the sine in mixed precision, so the shared
// evaluator is reached through the kind mapping here. The place is what the
// server's entity core needs (origin, angles, the box of the entity type,
// whether its model is a brush model and which); the world-dependent widening
// of that box belongs to the host.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "cod2/net/delta.h"
#include "math/vec3.h"
#include "net/trajectory.h"

namespace brov::cod2 {

// The nine trajectory fields of "pos" or "apos", read from the state by
// netfield name. Any other name is an internal error: names come from the
// server's own code.
net::Trajectory trajectory_fields_cod2(std::span<const std::uint32_t, ENTITY_WORDS> state, std::string_view name);

// The position (or angles) at `time_ms`. Kind 4 is the sine of period
// trDuration (a trDuration of 0 has no period and stays at trBase); kinds
// 6, 7 and 8 run as the shared kinds 8, 9 and 10 when trDuration is not 0 and
// trDelta not zero, else stay; kinds above 8 stay at trBase; the others go to
// `evaluate_trajectory_f32` unchanged.
math::Vec3 evaluate_trajectory_cod2(const net::Trajectory& tr, std::int32_t time_ms);

// An entity's place as its state gives it.
struct EntityPlaceCod2 {
    math::Vec3 origin{};
    math::Vec3 angles{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    // The state's `solid` is 0xffffff: `model_index` names an inline model.
    bool brush_model = false;
    std::uint32_t model_index = 0;
};

// eType 6 takes both trajectories at `time_ms` and has no box; any other
// type stands at its trBase values with the box of its type: eType 1 and 2
// (-15, -15, 0)..(15, 15, 70), 9 (-32, -32, 0)..(32, 32, 56), every other
// one unit each way.
EntityPlaceCod2 cod2_entity_place_from_state(std::span<const std::uint32_t, ENTITY_WORDS> state,
                                             std::int32_t time_ms);

// The row of a CoD2 entity netfield by name; an unknown name is an internal
// error.
std::size_t entity_row_cod2(std::string_view name);

}  // namespace brov::cod2

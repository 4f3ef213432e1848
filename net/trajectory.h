#pragma once
// Trajectories: how an entity's position ("pos") and angles ("apos") move in
// its network state. The retail clients extrapolate entities from them, so
// the server evaluates them exactly as the clients do. Three evaluators
// differ only in rounding: all single precision; double precision; double
// precision rounded to single at fixed steps. The caller picks one.
//
// Kinds: 2 linear; 3 linear for trDuration then stopped (never before
// trTime); 4 sine of period trDuration; 5 linear with gravity; 6 with weak
// gravity; 7 sinking at 80 units a second; 9 accelerating from rest and 10
// decelerating to rest over trDuration; every other kind stays at trBase.

#include <array>
#include <cstdint>
#include <string_view>

#include "math/vec3.h"
#include "net/codec.h"

namespace brov::net {

// The kind of motion, by its value in the network state. Kinds 0, 1 and 8
// stay at trBase, and so does any value without a name here: a state word
// may hold any value.
enum class TrajectoryType : std::int32_t {
    Stationary = 0,
    Interpolate = 1,
    Linear = 2,
    LinearStop = 3,
    Sine = 4,
    Gravity = 5,
    WeakGravity = 6,
    Sink = 7,
    Accelerate = 9,
    Decelerate = 10,
};

struct Trajectory {
    TrajectoryType trType = TrajectoryType::Stationary;
    std::int32_t trTime = 0;
    std::int32_t trDuration = 0;
    std::array<float, 3> trBase{};
    std::array<float, 3> trDelta{};
};

// All arithmetic in single precision. Kind 4 with a trDuration of 0 has no
// period and stays at trBase.
math::Vec3 evaluate_trajectory(const Trajectory& tr, std::int32_t time_ms);
// Kinds 2, 3, 5, 9 and 10 with double-precision intermediates; the others as
// `evaluate_trajectory`.
math::Vec3 evaluate_trajectory_f64(const Trajectory& tr, std::int32_t time_ms);
// Kinds 2, 3, 5, 9 and 10 in double precision rounded to single at fixed
// steps; the others as `evaluate_trajectory`.
math::Vec3 evaluate_trajectory_f32(const Trajectory& tr, std::int32_t time_ms);

// The member names in state order: "trType", "trTime", "trDuration",
// "trBase[0..2]", "trDelta[0..2]".
inline constexpr std::array<std::string_view, 9> TRAJECTORY_MEMBERS = {
    "trType", "trTime", "trDuration", "trBase[0]", "trBase[1]", "trBase[2]", "trDelta[0]", "trDelta[1]", "trDelta[2]"};

struct Cod1NetfieldSet;

// The entity word of "<prefix>.<member m>" (m from 0 to 8); 0 when the row
// is missing or m is out of range.
std::uint32_t read_trajectory_field(const Cod1NetfieldSet& set, Words state, std::string_view prefix, unsigned m);
Trajectory read_trajectory_fields(const Cod1NetfieldSet& set, Words state, std::string_view prefix);
// Stores each member's word at the row of its name (or, for a name beginning
// "_union.", of the rest of it); members without a row are skipped. A row
// beyond `words` is an internal error.
void write_trajectory_fields(const Trajectory& tr, std::span<std::uint32_t> words, NetFieldTable table,
                             std::string_view prefix);

}  // namespace brov::net

#pragma once
// The bounce of a CoD1-family missile (grenade, rocket) off a surface: its
// trajectory restarts at the impact with the velocity reflected and damped
// by the missile's bounce kind; one that comes to rest on a floor stops, and
// its tumbling pitch turns toward the slope it lies on with a random spin.
// Main thread only.

#include <cstdint>
#include <optional>

#include "math/game_random.h"
#include "math/vec3.h"
#include "net/trajectory.h"
#include "world/entity_numbers.h"

namespace brov::game::combat {

// The missile entity fields the bounce reads and writes. The tumbling
// pitch's angular speed is the pitch component of the angle trajectory's
// delta.
struct MissileState {
    net::Trajectory pos;
    net::Trajectory apos;
    math::Vec3 current_origin{};
    std::int32_t ground_entity_num = world::ENTITY_NUM_NONE;
    // Either switch evaluates the trajectories in single precision.
    bool bounce_damped = false;
    bool bounce_half = false;
};

// Where the draws of a bounce come from: a forced value when one is held
// (it is used up), else the game random source.
struct BounceDraws {
    math::GameRandom& source;
    std::optional<std::uint32_t> forced;

    std::uint32_t next();
};

// What the bounce reads of the trace that met the surface.
struct BounceImpact {
    float fraction = 0.0f;
    math::Vec3 normal{};
};

// A stopped missile's speed limit on a floor, and a hard bounce's change of
// velocity.
inline constexpr double BOUNCE_STOP_SPEED = 19.999999046325684;
inline constexpr double BOUNCE_HARD_DELTA = 100.00000381469727;

// Restarts the missile's trajectories at the impact between `previous_time`
// and `current_time` (ms). Returns whether the bounce was hard (for the
// bounce sound); a stop and any quiet bounce are not.
bool missile_bounce_cod1(MissileState& missile, std::int32_t previous_time, std::int32_t current_time,
                         const BounceImpact& impact, std::int32_t hit_entity, bool soft, bool quiet,
                         BounceDraws& draws);

// Turns the angle trajectory at `impact_time`: on a wall only the spin
// changes (and in stopped mode nothing); on a floor the pitch turns toward
// the slope. Stores and returns the new pitch, quantised to 16 bits.
float missile_bounce_angles_cod1(MissileState& missile, std::int32_t impact_time, const BounceImpact& impact,
                                 bool stopped, BounceDraws& draws);

}  // namespace brov::game::combat

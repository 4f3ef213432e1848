#pragma once
// The per-missile arithmetic of CoD4 missile flight: guided steering, the
// random destabilisation of rockets and the angles of a bouncing or resting
// grenade. The level frame moves each missile in flight through these once
// per frame; the values they read come from zone data (weapon records) and
// the simulation, so NaN, infinities and huge values run through without any
// undefined conversion.
//
// Every bound taken from data is applied as min(max(x, -m), m): a negative m
// pins the value to -m and a NaN m leaves it unchanged (a library clamp with
// its bounds the wrong way round would be undefined).
//
// Random draws come from the CoD4 host's lagged generator: r in [0, 2^31),
// u = r * 2^-31. Pure over their arguments; main thread (the generator).

#include <cstdint>

#include "math/game_random.h"
#include "math/vec3.h"
#include "net/trajectory.h"

namespace brov::game::cod4 {

// The parts of a missile record the steering reads and writes.
struct GuidedFlightCod4 {
    math::Vec3 origin{};
    math::Vec3 velocity{};
    // Set once a Hellfire-type missile has reached its climb speed; stays set.
    bool climbed = false;
};

inline constexpr std::int32_t GUIDED_NONE = 0;
inline constexpr std::int32_t GUIDED_SIDEWINDER = 1;
inline constexpr std::int32_t GUIDED_HELLFIRE = 2;
inline constexpr std::int32_t GUIDED_JAVELIN = 3;

// The weapon record's steering values.
struct GuidedWeaponCod4 {
    std::int32_t projectileSpeed = 0;
    std::int32_t guidedMissileType = GUIDED_NONE;
    float maxSteeringAccel = 0.0f;
};

// One frame's steering of the velocity towards `target`: the horizontal
// turn (at most maxSteeringAccel * 0.05 per frame) and the vertical
// approach or climb.
void guided_missile_steer_cod4(GuidedFlightCod4& missile, const GuidedWeaponCod4& weapon,
                               const math::Vec3& target);

// A new destabilisation vector of scale k: the first one uniform in
// [-k, k) per component, later ones in [0, k) turned against `previous`
// (x negated when previous.y < 0, y negated when previous.x > 0).
math::Vec3 rocket_destabilize_vector_cod4(math::LaggedState& random, const math::Vec3& previous, float scale,
                                          bool first);

// The angles of a missile that hits a surface with `normal` at `time_ms`:
// on a wall or ceiling (normal z <= 0.1) the trajectory's angles, with a
// random change of the pitch speed when it bounced; on a floor the slope
// pitch (or its reverse, by the previous pitch). May change
// `angles.trDelta[0]`. Pitch comes back in [0, 360).
math::Vec3 missile_bounce_angles_cod4(net::Trajectory& angles, std::int32_t time_ms, const math::Vec3& normal,
                                      bool bounced, math::LaggedState& random);

// (a·c − floor(0.5 + a·c))·360 in double with c the single 1/360 widened:
// the angle in [−180, 180).
double norm180_cod4(double a);

}  // namespace brov::game::cod4

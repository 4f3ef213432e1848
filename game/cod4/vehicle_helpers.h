#pragma once
// Three arithmetic helpers of the CoD4 weapon and vehicle code: the
// random offset of a fired bullet within its spread, the angles a
// missile takes at an impact, and the point-on-line projection of the
// missile step. The last two compute in the software extended float so that
// their results equal the game's x87 ones. They keep no state; the random
// source is the game host's and is used on the main thread only.

#include <utility>

#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// A point within a disc of `radius`: two draws of the lagged generator give
// the angle and the fraction of the radius (the fraction scales the radius
// directly, so the points crowd toward the centre).
std::pair<float, float> cod4_spread_offset(math::LaggedState& random, float radius);

// The angles (pitch, yaw, roll, degrees) of a missile whose reference angles
// are `reference` and whose direction is `d`. With `yaw_only` the yaw stays
// and only the pitch follows d (270 when d.z is 0); otherwise the angles are
// those of d with its part along the reference forward axis taken out. The
// roll is then the one that turns the new frame's second and third axes
// toward d.
math::Vec3 cod4_missile_angles(const math::Vec3& reference, const math::Vec3& d, bool yaw_only);

// p + n̂ (n̂ · v), with n̂ the unit vector of n (n itself when its length is
// 0), each component rounded to single at the end.
math::Vec3 cod4_project_on_line(const math::Vec3& p, const math::Vec3& n, const math::Vec3& v);

}  // namespace brov::game::cod4

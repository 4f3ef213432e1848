#include "bots/aim.h"

#include <algorithm>
#include <cmath>

#include "bots/queries.h"
#include "math/math.h"
#include "world/collision/query.h"

namespace brov::bots {

namespace {

constexpr float AIM_RAD_TO_DEG = 57.29578f;
constexpr float AIM_TURN_LIMIT = 12.0f;

}  // namespace

math::Vec3 predict_target_point(const TargetTrack& track, const math::Vec3& bot, float t) {
    const float b = std::clamp((t + t) / 0.05f, 0.0f, 4.0f);
    const auto i = static_cast<std::size_t>(std::floor(b));
    const std::size_t j = std::min<std::size_t>(i, 3) + 1;
    const float f = b - std::trunc(b);
    const TargetSample& a = track.samples.at(i);
    const TargetSample& c = track.samples.at(j);
    math::Vec3 position{};
    math::Vec3 velocity{};
    for (std::size_t k = 0; k < 3; ++k) {
        position[k] = a.position[k] + (c.position[k] - a.position[k]) * f;
        velocity[k] = a.velocity[k] + (c.velocity[k] - a.velocity[k]) * f;
    }
    const float dx = position[0] - bot[0];
    const float dy = position[1] - bot[1];
    const float h = std::max(hypot_rounded(dx, dy), 1.0f);
    const float side_x = -dy / h;
    const float side_y = dx / h;
    return {position[0] + velocity[0] * t + side_x * track.lateral_offset,
            position[1] + velocity[1] * t + side_y * track.lateral_offset,
            position[2] + velocity[2] * t + track.vertical_offset};
}

float wrap_degrees(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0.0f) r += 360.0f;
    if (r > 180.0f) r -= 360.0f;
    return r;
}

ViewTurn turn_view_toward(const ViewAngles& angles, const math::Vec3& eye,
                          const std::optional<math::Vec3>& target, float tolerance) {
    if (!target) return ViewTurn{angles, false};
    const float dx = (*target)[0] - eye[0];
    const float dy = (*target)[1] - eye[1];
    const float dz = (*target)[2] - eye[2];
    const ViewAngles wanted{math::atan2f(dz, hypot_rounded(dx, dy)) * -AIM_RAD_TO_DEG,
                            math::atan2f(dy, dx) * AIM_RAD_TO_DEG};
    ViewTurn turn;
    float error = 0.0f;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const float delta =
            std::clamp(wrap_degrees(wanted[axis] - angles[axis]), -AIM_TURN_LIMIT, AIM_TURN_LIMIT);
        turn.angles[axis] = angles[axis] + delta;
        error = std::max(error, std::fabs(wrap_degrees(wanted[axis] - turn.angles[axis])));
    }
    turn.aligned = tolerance >= error;
    return turn;
}

bool trace_within_distance(const world::CollisionWorld& world, const math::Vec3& a, const math::Vec3& b,
                           float limit, std::uint32_t mask) {
    if (hypot_rounded(a[0] - b[0], a[1] - b[1]) > limit || std::fabs(a[2] - b[2]) > 40.0f) return false;
    return world::trace_box(world, a, b, {-15, -15, 18}, {15, 15, 70}, mask).fraction == 1.0f;
}

bool bearing_within_arc(const YawArc& arc, const math::Vec3& point) {
    const float bearing =
        math::atan2f(point[1] - arc.position[1], point[0] - arc.position[0]) * AIM_RAD_TO_DEG;
    const float a = wrap_degrees(bearing - arc.yaw);
    return arc.lo <= a && a <= arc.hi;
}

}  // namespace brov::bots

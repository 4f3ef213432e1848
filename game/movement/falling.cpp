/*
 * Moves a falling item one step through the collision world by tracing its box from the current
 * origin to the point its trajectory gives. Both routines change the caller's origin and
 * trajectory in place, so the next step depends on what this one stored. The first rewrites the
 * trajectory on each hit as a short move that stops at the contact, and reports rest on a later
 * step that is blocked at once. The second leaves the trajectory alone in free fall, and on a hit
 * either parks it or restarts it just off the surface.
 */
#include "game/movement/falling.h"

#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game::movement {

namespace {

using net::TrajectoryType;

constexpr std::int32_t STEP_MS = 50;
// The single-precision 0.1, widened: below it the trajectory counts as stopped.
constexpr double STOPPED = 0.10000000149011612;
constexpr float STEEP = 0.5f;
constexpr float EARLY = 0.01f;
constexpr std::uint32_t CONTENTS_REMOVE = 0x80000000u;
constexpr std::uint32_t DROP_MASK = 0x411u;
constexpr float DROP_DISTANCE = 128.0f;

// The first routine's evaluator: these three types go through evaluate_trajectory_f32 and the rest
// through evaluate_trajectory, which the second routine uses for all types.
math::Vec3 position_at(const net::Trajectory& tr, std::int32_t time) {
    switch (tr.trType) {
        case TrajectoryType::Linear:
        case TrajectoryType::LinearStop:
        case TrajectoryType::Gravity:
            return net::evaluate_trajectory_f32(tr, time);
        default:
            return net::evaluate_trajectory(tr, time);
    }
}

FallingStep landed(const world::CollisionWorld& world, const world::TraceResult& trace) {
    return {FallingStep::State::Resting, world::trace_hit_entity_num(world, trace), trace.normal};
}

}  // namespace

FallingStep move_entity_on_trajectory(const world::CollisionWorld& world, net::Trajectory& trajectory,
                                      math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs,
                                      std::uint32_t mask, std::int32_t time) {
    math::Vec3 p = position_at(trajectory, time + STEP_MS);
    double moved = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(p[i]) - static_cast<double>(origin[i]);
        moved += d * d;
    }
    // `moved` is a squared distance, so the limit is about 0.32 units of travel. Without the pull
    // a stopped item would trace to its own position and never find the floor under it.
    if (moved < STOPPED) p[2] -= 1.0f;
    world::TraceResult trace = world::trace_box_world(world, origin, p, mins, maxs, mask);
    if (trace.fraction < 1.0f) {
        math::Vec3 a = world::interpolated_endpos(origin, p, trace.fraction);
        if (trace.fraction < EARLY && trace.allsolid == 0 && trace.normal[2] < STEEP) {
            const math::Vec3& n = trace.normal;
            // Lifts the target to one unit in front of the plane through the origin. With p -
            // origin = (5, 0, -5) and n = (-1, 0, 0) the dot product is -5 and s is 6, so the
            // target is (-1, 0, -5) from the origin.
            const auto s = static_cast<float>(1.0 - math::dot_xy_then_z_in_double(math::sub(p, origin), n));
            const math::Vec3 target{
                static_cast<float>(static_cast<double>(p[0]) + static_cast<double>(s) * static_cast<double>(n[0])),
                static_cast<float>(static_cast<double>(p[1]) + static_cast<double>(s) * static_cast<double>(n[1])),
                p[2] + s * n[2]};
            // The second trace replaces the first, so the tests at the end judge the slide: one
            // that runs free has fraction 1 and counts as falling.
            trace = world::trace_box_world(world, a, target, mins, maxs, mask);
            a = world::interpolated_endpos(a, target, trace.fraction);
        }
        trajectory.trType = TrajectoryType::LinearStop;
        trajectory.trTime = time;
        trajectory.trDuration = STEP_MS;
        trajectory.trBase = origin;
        // 20 steps of 50 ms make a second, so this velocity covers a - origin in exactly one step.
        // It needs the old origin, which is why origin is assigned afterwards.
        for (int i = 0; i < 3; ++i) trajectory.trDelta[i] = (a[i] - origin[i]) * 20.0f;
        origin = a;
    } else {
        origin = p;
    }
    // A hit further into the step is still a fall; the item now sits at the contact and the next
    // step is blocked near fraction 0.
    if (trace.fraction >= EARLY) return {};
    if (trace.normal[2] > 0.0f) {
        if ((world::point_contents(world, origin) & CONTENTS_REMOVE) != 0) return {FallingStep::State::Remove};
        return landed(world, trace);
    }
    return {FallingStep::State::Remove};
}

FallingStep move_entity_on_trajectory_b(const world::CollisionWorld& world, net::Trajectory& trajectory,
                                        math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs,
                                        std::uint32_t mask, std::int32_t time,
                                        const std::function<float(const math::Vec3&)>& landing_height) {
    const math::Vec3 p = net::evaluate_trajectory(trajectory, time);
    world::TraceResult trace = world::trace_box_world(world, origin, p, mins, maxs, mask);
    origin = trace.endpos;
    const bool started_solid = trace.startsolid != 0;
    if (!started_solid && trace.fraction >= 1.0f) return {};
    if ((world::point_contents(world, origin) & CONTENTS_REMOVE) != 0) return {FallingStep::State::Remove};
    if (started_solid) {
        // The drop uses its own mask in place of the caller's.
        const math::Vec3 below{origin[0], origin[1], origin[2] - DROP_DISTANCE};
        trace = world::trace_box_world(world, origin, below, mins, maxs, DROP_MASK);
    }
    // Cleared for both outcomes, so an item that is pushed off starts again without its old
    // velocity.
    trajectory.trDelta = {};
    if (trace.normal[2] > 0.0f) {
        // The callback gets the contact point before the height is added, and trBase is copied
        // afterwards so that trajectory and origin agree.
        origin = {trace.endpos[0], trace.endpos[1], trace.endpos[2] + landing_height(trace.endpos)};
        trajectory.trType = TrajectoryType::Stationary;
        trajectory.trTime = 0;
        trajectory.trDuration = 0;
        trajectory.trBase = origin;
        return landed(world, trace);
    }
    // One unit along the normal clears the surface, so the next trace doesn't start against it.
    // trType is kept and the item goes on falling from here.
    for (int i = 0; i < 3; ++i) origin[i] += trace.normal[i];
    trajectory.trBase = origin;
    trajectory.trTime = time;
    return {FallingStep::State::PushedOff};
}

}  // namespace brov::game::movement

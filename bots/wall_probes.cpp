/*
 * Traces player-sized boxes through the collision world to tell which ways a bot can step and
 * where the floor gives out. A probe first measures how far the body can travel, then drops floor
 * traces along that stretch, carrying the last floor height from step to step. Both public cache
 * flavours run through one template, so the walk is the same and just the step check differs.
 * Nothing is kept here between calls; the cache belongs to the caller.
 */
#include "bots/wall_probes.h"

#include <cmath>
#include <limits>

#include "world/collision/query.h"

namespace brov::bots {

namespace {

constexpr float DIAGONAL = 0.70710677f;
// Raised by PROBE_RAISE, this box covers heights 18 to 70 above the point, so its top agrees with
// FLOOR_MAXS and a ledge lower than 18 is no wall. The raise and the two box heights have to
// change together.
constexpr math::Vec3 STEP_MINS{-15.0f, -15.0f, 0.0f};
constexpr math::Vec3 STEP_MAXS{15.0f, 15.0f, 52.0f};
constexpr math::Vec3 FLOOR_MINS{-15.0f, -15.0f, 0.0f};
constexpr math::Vec3 FLOOR_MAXS{15.0f, 15.0f, 70.0f};
constexpr std::uint32_t FLOOR_LINE_MASK = 0x2810011u;
constexpr float PROBE_RAISE = 18.0f;
constexpr float PROBE_REACH = 39.0f;

math::Vec3 probe_raised(const math::Vec3& p, float dz) { return {p[0], p[1], p[2] + dz}; }

math::Vec3 along(const math::Vec3& start, const math::Vec3& direction, float length) {
    return {start[0] + direction[0] * length, start[1] + direction[1] * length, start[2] + direction[2] * length};
}

float flat_dot(const math::Vec3& a, const math::Vec3& b) { return a[0] * b[0] + a[1] * b[1]; }

world::TraceResult step_trace(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    return world::trace_box_player_solid(world, from, to, STEP_MINS, STEP_MAXS);
}

}  // namespace

// Both eight-way functions report by index into this table, so its order is part of their result:
// the opposite of k is (k + 4) % 8.
const std::array<math::Vec3, 8> PROBE_DIRECTIONS{{{1.0f, 0.0f, 0.0f},
                                                  {DIAGONAL, DIAGONAL, 0.0f},
                                                  {0.0f, 1.0f, 0.0f},
                                                  {-DIAGONAL, DIAGONAL, 0.0f},
                                                  {-1.0f, 0.0f, 0.0f},
                                                  {-DIAGONAL, -DIAGONAL, 0.0f},
                                                  {0.0f, -1.0f, 0.0f},
                                                  {DIAGONAL, -DIAGONAL, 0.0f}}};

std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld& world, const math::Vec3& spot) {
    std::array<std::uint8_t, 8> blocked{};
    const math::Vec3 start = probe_raised(spot, PROBE_RAISE);
    for (std::size_t k = 0; k < PROBE_DIRECTIONS.size(); ++k) {
        const math::Vec3& dir = PROBE_DIRECTIONS[k];
        const world::TraceResult trace = step_trace(world, start, along(start, dir, 4.0f));
        // Equality matters here: against a wall with normal (-1, 0, 0), direction 1 gives exactly
        // -DIAGONAL and still counts as blocked.
        const bool head_on = trace.fraction < 1.0f && flat_dot(trace.normal, dir) <= -DIAGONAL;
        blocked[k] = trace.startsolid != 0 || head_on ? 1 : 0;
    }
    return blocked;
}

namespace {

// Overloading on the cache type lets the template below call one name while each cache reaches its
// own lookup.
bool probe_step_check(nav::StepCache& cache, const world::CollisionWorld& world, const math::Vec3& point) {
    return nav::cached_step_check_cells_b(cache, world, point);
}

bool probe_step_check(nav::SharedStepCache& cache, const world::CollisionWorld& world, const math::Vec3& point) {
    return nav::cached_step_check_cells(cache, world, point);
}

template <class Cache>
ProbeHit probe_direction_with(const world::CollisionWorld& world, const math::Vec3& point,
                              const math::Vec3& direction, float length, Cache& cache) {
    // The depth is infinite here just as it is for a bottomless drop, so `found` has to be read
    // before `depth`.
    const ProbeHit none{false, std::numeric_limits<float>::infinity()};
    const math::Vec3 start = probe_raised(point, PROBE_RAISE);
    math::Vec3 dir = direction;
    world::TraceResult trace = step_trace(world, start, along(start, dir, length));
    const float facing = flat_dot(dir, trace.normal);
    // This limit lies one float step beyond DIAGONAL, so a compass diagonal against an
    // axis-aligned wall, at -0.70710677, slides here although blocked_directions_8 reports it
    // blocked.
    if (trace.fraction * length < 16.0f && facing > -0.7071068f) {
        // Taking out the part that runs into the wall leaves the part along it: (0.8, 0.6, 0)
        // against normal (0, -1, 0) has facing -0.6 and leaves (0.8, 0, 0). It is scaled back to
        // unit length so that `length` and the step distances stay in world units.
        math::Vec3 slid{dir[0] - trace.normal[0] * facing, dir[1] - trace.normal[1] * facing, dir[2]};
        const float slid_length = std::sqrt(slid[0] * slid[0] + slid[1] * slid[1] + slid[2] * slid[2]);
        if (slid_length > 0.1f) {
            slid = {slid[0] / slid_length, slid[1] / slid_length, slid[2] / slid_length};
            dir = slid;
            trace = step_trace(world, start, along(start, dir, length));
        }
    }
    if (trace.startsolid != 0 || trace.allsolid != 0) return none;
    const float free = length * trace.fraction;
    float floor_z = point[2];
    const float remainder = std::fmod(free, 8.0f);
    // A free length of 20.5 is walked at 8 and 16 and, with 4.5 left over, once more at 20.5. A
    // free 64 leaves no remainder, so the walk ends with the step at 64.
    const bool extra = free > 4.0f && remainder > 1.0f;
    for (float s = 8.0f;; s += 8.0f) {
        const bool last = !(s <= free);
        if (last && !extra) break;
        const float at = last ? free : s;
        const math::Vec3 q{point[0] + dir[0] * at, point[1] + dir[1] * at, 0.0f};
        const math::Vec3 top{q[0], q[1], floor_z + PROBE_RAISE};
        const math::Vec3 reach{q[0], q[1], floor_z - PROBE_REACH};
        // At 8, 24, 40 and so on a line is tried first, and a hit skips the box and leaves floor_z
        // as it was. A miss settles nothing, because the wider box may still rest on an edge, so
        // the box trace then decides.
        const bool quick = !last && std::fmod(s, 16.0f) != 0.0f;
        if (quick && world::trace_line_world(world, top, reach, FLOOR_LINE_MASK, 0).fraction < 1.0f) continue;
        const world::TraceResult floor = world::trace_box_player_solid(world, top, reach, FLOOR_MINS, FLOOR_MAXS);
        if (floor.startsolid != 0) return none;
        if (!(floor.fraction < 1.0f)) {
            // The trace is 18 + 256 = 274 units long, and taking off the raise gives the depth
            // below the last floor found: a floor 100 below stops it at 118 / 274, which yields
            // 100.
            const world::TraceResult deep = world::trace_box_player_solid(
                world, top, {q[0], q[1], floor_z - 256.0f}, FLOOR_MINS, FLOOR_MAXS);
            return ProbeHit{true, deep.fraction < 1.0f ? 274.0f * deep.fraction - PROBE_RAISE
                                                       : std::numeric_limits<float>::infinity()};
        }
        if (floor.normal[2] > 0.0f && floor.normal[2] < 0.7f &&
            probe_step_check(cache, world, floor.endpos)) {
            return ProbeHit{true, std::numeric_limits<float>::infinity()};
        }
        floor_z = floor.endpos[2];
        // Catches descents that are small at each step but add up: after three drops of 16 the
        // floor is 48 below the start, more than 39, and 48 is returned.
        if (point[2] - PROBE_REACH > floor_z) return ProbeHit{true, point[2] - floor_z};
        if (last) break;
    }
    return none;
}

template <class Cache>
std::array<ProbeHit, 8> probe_walls_around_with(const world::CollisionWorld& world, const math::Vec3& point,
                                                Cache& cache) {
    std::array<ProbeHit, 8> hits{};
    for (std::size_t k = 0; k < PROBE_DIRECTIONS.size(); ++k) {
        hits[k] = probe_direction_with(world, point, PROBE_DIRECTIONS[k], 64.0f, cache);
    }
    return hits;
}

}  // namespace

ProbeHit probe_direction(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& direction,
                         float length, nav::StepCache& cache) {
    return probe_direction_with(world, point, direction, length, cache);
}

ProbeHit probe_direction(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& direction,
                         float length, nav::SharedStepCache& cache) {
    return probe_direction_with(world, point, direction, length, cache);
}

std::array<ProbeHit, 8> probe_walls_around(const world::CollisionWorld& world, const math::Vec3& point,
                                           nav::StepCache& cache) {
    return probe_walls_around_with(world, point, cache);
}

std::array<ProbeHit, 8> probe_walls_around(const world::CollisionWorld& world, const math::Vec3& point,
                                           nav::SharedStepCache& cache) {
    return probe_walls_around_with(world, point, cache);
}

}  // namespace brov::bots

/*
 * Answers yes-or-no and reachability questions about points in the collision world, using two
 * tools: short player movement simulations and plain traces. The stuck checks all end in
 * step_check_pmove, which steps a fresh body with no input; the cell lookups put a store in front
 * of them so that nearby points share one answer. The walk helpers fill a WalkRequest and hand it
 * to memo_walk, some of them under scoped jump switches that must stay alive during the call.
 * probe_spot and drop_probe rely on traces alone, and probe_vertical_8192 gives probe_spot its
 * test for terrain overhead.
 */
#include "nav/probe.h"

#include <cmath>
#include <functional>
#include <limits>

#include "math/math.h"
#include "nav/memo_backends.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/entity_numbers.h"

namespace brov::nav {
namespace {

constexpr int PROBE_FALL_COMMANDS = 40;
constexpr int PROBE_STUCK_COMMANDS = 10;
// Each row adds up to 50, with the 16 in a different place, so cached_step_check tries the same
// total time at three phases.
constexpr std::array<std::array<std::int32_t, 3>, 3> PROBE_FRAME_SPLITS = {{{16, 17, 17}, {17, 16, 17}, {17, 17, 16}}};

// Ground or ladder contact both count as support, and either one ends a stuck check with false.
bool probe_held(const ProbeState& state) { return state.body.has_ground != 0 || state.body.on_ladder != 0; }

math::Vec3 probe_sub(const math::Vec3& a, const math::Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

bool probe_hits_terrain(const world::TraceResult& trace) {
    return trace.hit_kind == world::TraceHit::TerrainTriangle;
}

bool probe_stuck_check(const world::CollisionWorld& world, const math::Vec3& point, const MoveContext& timing) {
    ProbeState state;
    init_probe_state(state, point, 0.0f);
    // The simulation changes its context, so it works on a copy and the caller's timing can be
    // used again.
    MoveContext context = timing;
    return step_check_pmove(world, state, context);
}

// Follower walk tests share all but the style.
void probe_follower_walk(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start,
                         const math::Vec3& next, const std::optional<std::array<float, 2>>& aim, float tz,
                         WalkStyle style) {
    // Both switches are named locals so that they last until memo_walk has returned; as unnamed
    // temporaries they would end before the walk starts.
    const ScopedStallJump stall(true);
    const ScopedFreeJump free(true);
    WalkRequest request;
    request.start = start;
    // A zero motion that is set is not the same as an unset one: walk_test_trail_check skips its
    // trail scan whenever a motion is present.
    request.initial_motion = math::Vec3{};
    // An aim replaces only the x and y of the target; the height comes from tz in both cases.
    request.target_x = aim ? (*aim)[0] : next[0];
    request.target_y = aim ? (*aim)[1] : next[1];
    request.arrival_mode = 1;
    request.target_z = tz;
    request.style = style;
    result = memo_walk(world, request);
}

// The contents test and the lines of probe_spot share this mask, so they agree on what blocks.
constexpr std::uint32_t PROBE_SPOT_MASK = 0x11;

// Blocked by the world: started in solid, or stopped on the world itself;
// a stop on any other entity counts as clear.
bool probe_blocked_by_world(const world::CollisionWorld& world, const world::TraceResult& trace) {
    if (trace.startsolid != 0) return true;
    return trace.fraction < 1.0f && world::trace_hit_entity_num(world, trace) == world::ENTITY_NUM_WORLD;
}

world::TraceResult probe_spot_line(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    return world::trace_line_world(world, from, to, PROBE_SPOT_MASK, 0);
}

// The line from `from` up 60 units over `floor` and back is open.
bool probe_spot_rise_clear(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& floor,
                           const math::Vec3& back_to) {
    // The height is counted from the floor, not from the start of the line. With p at z 100 and no
    // floor within 128, the down trace ends at -28 and the raised point lies at 32, below p.
    const math::Vec3 raised{floor[0], floor[1], floor[2] + 60.0f};
    if (probe_blocked_by_world(world, probe_spot_line(world, from, raised))) return false;
    return !probe_blocked_by_world(world, probe_spot_line(world, raised, back_to));
}

std::int32_t probe_cell_axis(float v) {
    // Floor, not truncation, keeps all cells 8 units wide across zero: 7.9 gives 0, 8 gives 1 and
    // -0.5 gives -1. Truncating would merge the cells on both sides of zero.
    const float cell = std::floor(v / 8.0f);
    if (std::isnan(cell)) return 0;
    // Converting an out-of-range float to an integer is undefined, so NaN and both extremes are
    // settled before the cast. The bound is 2^31 because the largest int32 has no exact float
    // form.
    if (cell >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (cell < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(cell);
}

}  // namespace

// Bit 0 of the result stands for the point itself, bits 1 to 8 for eight points 40 units away in
// 45 degree steps. The flag is true when p lies in blocking contents, or when nothing is open and
// the floor below p has terrain over it.
SpotOpenings probe_spot(const world::CollisionWorld& world, const math::Vec3& p) {
    if ((world::point_contents(world, p) & PROBE_SPOT_MASK) != 0) return {true, 0};
    std::uint16_t open = 0;
    const world::TraceResult centre = probe_spot_line(world, p, {p[0], p[1], p[2] - 128.0f});
    const bool centre_under = centre.fraction < 1.0f && probe_vertical_8192(world, centre.endpos);
    if (!centre_under && probe_spot_rise_clear(world, p, centre.endpos, p)) open |= 1u;
    for (int k = 0; k < 8; ++k) {
        const float angle = static_cast<float>(k) * 0.7853982f;
        // For k = 2 the angle is 90 degrees, so q is p moved 40 units along y, and an opening
        // there sets bit 3.
        const math::Vec3 q{p[0] + 40.0f * math::cosf(angle), p[1] + 40.0f * math::sinf(angle), p[2]};
        const world::TraceResult down = probe_spot_line(world, q, {q[0], q[1], p[2] - 128.0f});
        const math::Vec3 g = down.endpos;
        if (probe_blocked_by_world(world, probe_spot_line(world, p, q))) continue;
        // Start and end are the same, so this asks only whether a standing player box fits at the
        // spot where the down trace ended.
        if (world::trace_box_player_solid(world, g, g, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}).startsolid != 0)
            continue;
        // The terrain test needs a floor to start from; when nothing is hit within 128 units it is
        // skipped and the direction can still count as open.
        if (down.fraction < 1.0f && probe_vertical_8192(world, g)) continue;
        if (probe_spot_rise_clear(world, q, g, p)) open = static_cast<std::uint16_t>(open | (1u << (k + 1)));
    }
    // Any opening settles the flag as false; terrain overhead matters only when no bit was set.
    if (open != 0) return {false, open};
    const world::TraceResult floor = probe_spot_line(world, p, {p[0], p[1], p[2] - 128.0f});
    if (floor.fraction < 1.0f) return {probe_vertical_8192(world, floor.endpos), 0};
    return {false, 0};
}

std::optional<math::Vec3> trace_from_32_above(const world::CollisionWorld& world, const math::Vec3& point,
                                              std::uint32_t mask) {
    // For a point at z 10 the trace runs from 42 down to -86, so a floor slightly above the point
    // is found too. The box has no size, and reaching the end without a hit gives nullopt.
    const world::TraceResult trace = world::trace_box(world, {point[0], point[1], point[2] + 32.0f},
                                                      {point[0], point[1], point[2] - 96.0f}, {}, {}, mask);
    if (trace.fraction < 1.0f) return trace.endpos;
    return std::nullopt;
}

bool walk_straight_check(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    ProbeState state;
    init_probe_state(state, from, 0.0f);
    const math::Vec3 maxs = active_move_probe()->player_box(state.body, state.cache).maxs;
    // The 18 unit lift lets obstacles lower than that above the straight line pass under the box.
    // The sweep tests clearance only and says nothing about floor along the way.
    const world::TraceResult trace = world::trace_box(world, {from[0], from[1], from[2] + 18.0f},
                                                      {to[0], to[1], to[2] + 18.0f}, {-15.0f, -15.0f, 0.0f}, maxs,
                                                      world::PLAYER_SOLID_MASK);
    return trace.startsolid == 0 && trace.fraction == 1.0f;
}

StepCell step_cell_of(const math::Vec3& point) {
    return {probe_cell_axis(point[0]), probe_cell_axis(point[1]), probe_cell_axis(point[2])};
}

std::size_t StepCellHash::operator()(const StepCell& cell) const {
    // Each coordinate passes through uint32 first; a negative y widened directly would fill the
    // upper half with ones and wipe out x. The multiplier is odd, so different x and y pairs stay
    // different until z is mixed in.
    const std::uint64_t xy = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell.x)) << 32) |
                             static_cast<std::uint32_t>(cell.y);
    return std::hash<std::uint64_t>{}(xy * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(cell.z));
}

// The first point asked about in a cell decides for the whole cell: (0,0,0) and (7,7,7) share one
// answer. The key holds no world, so a cache must serve a single world.
bool cached_step_check_cells_b(StepCache& cache, const world::CollisionWorld& world, const math::Vec3& point) {
    const StepCell cell = step_cell_of(point);
    if (const auto found = cache.find(cell); found != cache.end()) return found->second;
    const bool answer = cached_step_check(world, point);
    cache.emplace(cell, answer);
    return answer;
}

bool cached_step_check_cells(SharedStepCache& cache, const world::CollisionWorld& world, const math::Vec3& point) {
    const StepCell cell = step_cell_of(point);
    // The shared map is only read here. New answers go to the caller's own list, which is searched
    // linearly, so its cost grows with each new cell.
    if (cache.shared != nullptr && !cache.shared->empty()) {
        if (const auto found = cache.shared->find(cell); found != cache.shared->end()) return found->second;
    }
    for (const auto& [key, answer] : cache.own) {
        if (key == cell) return answer;
    }
    const bool answer = cached_step_check(world, point);
    cache.own.emplace_back(cell, answer);
    return answer;
}

std::vector<WalkBox> collect_client_slot_boxes(std::span<const ClientSlotBody> slots, std::size_t skip,
                                               const math::Vec3& margin) {
    std::vector<WalkBox> boxes;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ClientSlotBody& slot = slots[i];
        // A skip index at or past the end leaves out no slot. Because slots are dropped, positions
        // in the result don't match slot numbers.
        if (i == skip || slot.passed_over) continue;
        const math::Vec3 mins = slot.small_box ? math::Vec3{-8.0f, -8.0f, -8.0f} : math::Vec3{-15.0f, -15.0f, 0.0f};
        WalkBox box;
        for (std::size_t k = 0; k < 3; ++k) {
            // The margin widens both sides: origin 100, a minimum of -15 and margin 2 give 83. The
            // small box changes only the minimum, while the maximum is the slot's own.
            box.mins[k] = slot.origin[k] + mins[k] - margin[k];
            box.maxs[k] = slot.origin[k] + slot.maxs[k] + margin[k];
        }
        boxes.push_back(box);
    }
    return boxes;
}

// Returns true for a stuck body: one that finds no support in 50 commands yet stays within one
// unit during the last 10. The caller's state and context are advanced along the way.
bool step_check_pmove(const world::CollisionWorld& world, ProbeState& state, MoveContext& context) {
    const MoveIntent still;
    for (int n = 0; n < PROBE_FALL_COMMANDS; ++n) {
        run_pmove_probe(context, world, state, still);
        if (probe_held(state)) return false;
    }
    const math::Vec3 resting = state.body.origin;
    for (int n = 0; n < PROBE_STUCK_COMMANDS; ++n) {
        run_pmove_probe(context, world, state, still);
        if (probe_held(state)) return false;
        // Distance is taken from the fixed resting point, not the previous command, so slow drift
        // adds up: 0.25 per command reaches 1 at the fourth and means not stuck.
        const math::Vec3 d = probe_sub(state.body.origin, resting);
        // Written as a negated less-than so that a NaN distance also returns false.
        if (!(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 1.0f)) return false;
    }
    return true;
}

void walk_test_trail_check(WalkResult& result, const world::CollisionWorld& world, const WalkRequest& request) {
    WalkRequest plain = request;
    plain.speed_scale = 1.0f;
    WalkTrail trail;
    simulate_walk_move(result, world, plain, trail);
    // The scan can only turn an arrival into a failure, and it leaves the other result fields as
    // the simulation wrote them.
    if (request.initial_motion || result.status != WalkStatus::Arrived) return;
    if (request.style != WalkStyle::Walk && request.style != WalkStyle::Backpedal) return;
    for (const math::Vec3& point : trail.points) {
        if (cached_step_check(world, point)) {
            result.status = WalkStatus::Failed;
            return;
        }
    }
}

void spot_probe(SpotAnswer& answer, const world::CollisionWorld& world, const math::Vec3& point, float yaw_degrees) {
    ProbeState state;
    init_probe_state(state, {point[0], point[1], point[2] + 1.0f}, yaw_degrees);
    MoveContext context;
    MoveIntent intent;
    intent.angles[1] = heading_to_angle_units(yaw_degrees);
    answer = SpotAnswer{};
    for (int n = 0; n < PROBE_FALL_COMMANDS; ++n) {
        run_pmove_probe(context, world, state, intent);
        // Only ground counts here, not a ladder. If the body hasn't landed after 40 commands, the
        // answer keeps its default value.
        if (state.body.has_ground != 0) {
            answer = {true, state.body.origin};
            return;
        }
    }
}

bool drop_probe(const world::CollisionWorld& world, const math::Vec3& point) {
    // The depth belongs to the calling thread, so the same point can get different answers under
    // different fall heights.
    const float depth = thread_fall_heights().fall_min_height;
    for (int k = 0; k < 8; ++k) {
        const float angle = static_cast<float>(k * 45) * 0.0174532924f;
        const float c = math::cosf(angle);
        const float s = math::sinf(angle);
        for (const float r : {32.0f, 48.0f}) {
            const math::Vec3 top{point[0] + r * c, point[1] + r * s, point[2] + 16.0f};
            const math::Vec3 bottom{top[0], top[1], point[2] - depth};
            // One unobstructed line out of the 16 is enough. With depth 100 and the point at z 0,
            // it runs from 16 to -100.
            if (world::trace_line_world(world, top, bottom, world::PLAYER_SOLID_MASK, 0).fraction == 1.0f) return true;
        }
    }
    return false;
}

bool probe_vertical_8192(const world::CollisionWorld& world, const math::Vec3& point) {
    const math::Vec3 from{point[0], point[1], point[2] + 18.0f};
    const math::Vec3 up{point[0], point[1], point[2] + 18.0f + 8192.0f};
    const world::TraceResult rising = world::trace_line_world(world, from, up, world::PLAYER_SOLID_MASK, 0);
    // The index is checked against the triangle list before use; if it doesn't fit, the downward
    // line still decides.
    if (probe_hits_terrain(rising) && rising.hit_index < world.terrain_triangles.size()) {
        const auto& t = world.terrain_triangles[rising.hit_index];
        const math::Vec3 ab = probe_sub(t[1], t[0]);
        const math::Vec3 ac = probe_sub(t[2], t[0]);
        const math::Vec3 n{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
        const float inverse = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Passes a normal pointing upward within about 45 degrees of vertical. A triangle without
        // area has a zero normal and an infinite inverse, so it fails here instead of dividing
        // into NaN.
        if (std::isfinite(inverse) && inverse > 0.0f && n[2] * inverse > 0.7f) return true;
    }
    // Going back down also finds terrain that stops a line only from above. It starts one unit
    // below the end of the rise, not on the surface reached.
    const math::Vec3 back{rising.endpos[0], rising.endpos[1], rising.endpos[2] - 1.0f};
    return probe_hits_terrain(world::trace_line_world(world, back, from, world::PLAYER_SOLID_MASK, 0));
}

bool probe_jump_clearance(const world::CollisionWorld& world, const ProbeState& state, float tx, float ty,
                          bool crouch) {
    ProbeBox box = active_move_probe()->player_box(state.body, state.cache);
    if (crouch) box.maxs[2] = 50.0f;
    const math::Vec3& o = state.body.origin;
    const world::TraceResult rise =
        world::trace_box_player_solid(world, o, {o[0], o[1], o[2] + 41.0f}, box.mins, box.maxs);
    if (rise.startsolid != 0) return false;
    // The rise may be cut short: under a ceiling that stops it at 20 units, the forward sweep is
    // made at 20, not 41.
    const math::Vec3 e = rise.endpos;
    const float dx = tx - o[0];
    const float dy = ty - o[1];
    const float inverse = 1.0f / std::sqrt(dx * dx + dy * dy);
    math::Vec3 offset{};
    // For a target 30 and 40 units away the offset is 9.6 and 12.8, a step of 16. A target
    // straight above or below leaves it at zero, so the sweep only tests the raised position.
    if (std::isfinite(inverse) && inverse > 0.0f) offset = {16.0f * dx * inverse, 16.0f * dy * inverse, 0.0f};
    const world::TraceResult across =
        world::trace_box_player_solid(world, e, {e[0] + offset[0], e[1] + offset[1], e[2]}, box.mins, box.maxs);
    return across.startsolid == 0 && across.fraction == 1.0f;
}

// Simulates on every call and stores nothing; the cell lookups above do the remembering. One stuck
// result among the four timings is enough for true.
bool cached_step_check(const world::CollisionWorld& world, const math::Vec3& point) {
    if (probe_stuck_check(world, point, MoveContext{})) return true;
    for (const auto& split : PROBE_FRAME_SPLITS) {
        MoveContext timing;
        timing.explicit_timing = true;
        timing.durations = split;
        if (probe_stuck_check(world, point, timing)) return true;
    }
    return false;
}

// Tries up to three walk styles in turn. An arrival fills the result, a failure ends the search,
// and only other outcomes lead to the next style; without an arrival the result stays at its
// default.
void memo_walk_between(WalkBetween& result, const world::CollisionWorld& world, std::span<const WalkBox> boxes,
                       const math::Vec3& start, float tx, float ty, std::int32_t arrival_mode, float tz) {
    WalkRequest request;
    request.start = start;
    request.target_x = tx;
    request.target_y = ty;
    request.arrival_mode = arrival_mode;
    request.target_z = tz;
    result = WalkBetween{};
    const auto take = [&](const WalkResult& walk) {
        if (walk.status != WalkStatus::Arrived) return false;
        result = {walk.end, walk_jump_of(walk.jumped)};
        return true;
    };
    WalkResult walk;
    {
        // The inner block ends this switch before the backpedal attempts, which run under whatever
        // setting the caller had.
        const ScopedStallJump stall(true);
        walk = memo_walk(world, request);
    }
    if (take(walk) || walk.status == WalkStatus::Failed) return;
    request.style = WalkStyle::Backpedal;
    walk = memo_walk(world, request);
    if (take(walk) || walk.status == WalkStatus::Failed) return;
    const float drop_limit = thread_fall_heights().fall_min_height - 6.0f;
    for (const WalkBox& box : boxes) {
        // With a drop limit of 60 and a start at z 100, a box counts if it lies within 96 units
        // sideways, its bottom is at most 140 and its top at least 40.
        if (start[0] >= box.mins[0] - 96.0f && start[0] <= box.maxs[0] + 96.0f && start[1] >= box.mins[1] - 96.0f &&
            start[1] <= box.maxs[1] + 96.0f && box.mins[2] <= start[2] + 40.0f &&
            box.maxs[2] >= start[2] - drop_limit) {
            // The request doesn't depend on which box matched, so one attempt is enough and the
            // loop ends.
            request.style = WalkStyle::BackpedalCreep;
            take(memo_walk(world, request));
            return;
        }
    }
}

void follower_walk_test(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start,
                        const math::Vec3& next, const std::optional<std::array<float, 2>>& aim, float tz) {
    probe_follower_walk(result, world, start, next, aim, tz, WalkStyle::Walk);
}

void follower_walk_test_point(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start,
                              const math::Vec3& next, const std::optional<std::array<float, 2>>& aim, float tz,
                              WalkStyle style) {
    probe_follower_walk(result, world, start, next, aim, tz, style);
}

void memo_walk_direct(WalkResult& result, const world::CollisionWorld& world, const math::Vec3& start, float tx,
                      float ty, std::int32_t arrival_mode, float tz, WalkStyle style) {
    // Both switches are set to false explicitly, so settings from an enclosing scope don't reach
    // this walk. Unlike the follower walks, the initial motion is left unset.
    const ScopedStallJump stall(false);
    const ScopedFreeJump free(false);
    WalkRequest request;
    request.start = start;
    request.target_x = tx;
    request.target_y = ty;
    request.arrival_mode = arrival_mode;
    request.target_z = tz;
    request.style = style;
    result = memo_walk(world, request);
}

}  // namespace brov::nav

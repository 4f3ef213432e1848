/*
 * Works out how bots attack bases: straight and lobbed shots are traced against the world and a
 * list of posed models, and places to shoot from are searched on the navigation graph.
 * build_base_entries ties this together for each base, taking the aim from a turret solution or,
 * for a launcher, from aim_at_base_from_eye, with stands from breach_stands. Both lead to
 * shot_at_target_point, which rests on trace_segment, lands_on_target and launch_cone_clear. The
 * arc functions are a separate path with the same landing rule. Found stands are kept in the
 * world's objective memory, keyed by base position.
 */
#include "bots/cod1/breach.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "base/internal_error.h"
#include "base/laps.h"
#include "bots/cod1/player_boxes.h"
#include "bots/cod1/walk_points.h"
#include "bots/cod1/world.h"
#include "game/cod1/think_weapons.h"
#include "math/math.h"
#include "nav/graph.h"
#include "platform/tick_profile.h"
#include "world/collision/query.h"

namespace brov::bots::cod1 {
namespace {

using math::Vec3;

// Height offsets in trial order. The first that works is returned, so reordering them changes the
// aim even where several would hit.
constexpr float AIM_HEIGHTS[] = {40.0f, 72.0f, 16.0f, 0.0f};
constexpr float SHOT_MIN = 400.0f;
constexpr float SHOT_MAX = 1500.0f;
constexpr float ARC_MAX = 2000.0f;
// A shot that stops this close to the shooter hit something in its face.
constexpr float SHOT_CLEARANCE = 320.0f;
// Used three ways: how far a straight trace runs past the aim, how near a world hit must be to the
// target, and the extra length of an arc.
constexpr float HIT_REACH = 64.0f;
constexpr float GRAVITY_HALF = 400.0f;
constexpr float STAND_MIN = 400.0f;
constexpr float STAND_MAX = 1000.0f;
constexpr float STAND_BEST = 600.0f;
constexpr std::uint32_t STAND_SECTORS = 16;
constexpr std::size_t STAND_THREADS = 8;
constexpr float STAND_EYE = 60.0f;
constexpr std::int32_t RECENT_HIT_MS = 15000;
constexpr float PLAYER_PAD = 8.0f;

Vec3 bv_add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 bv_sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 bv_scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float bv_length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
// A zero vector stays zero, as dividing by its length would carry NaN into the traces.
Vec3 bv_unit(const Vec3& a) {
    const float l = bv_length(a);
    if (l == 0.0f) return {0, 0, 0};
    return bv_scale(a, 1.0f / l);
}
Vec3 bv_cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Exact, with no tolerance: models, cached stands and health entries are matched to a base this
// way, so a slightly moved position is another place.
bool bv_same(const Vec3& a, const Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The first hit of the segment among the world and the models not owned by
// `skipped`, within `fraction`.
struct SegmentHit {
    float fraction = 1.0f;
    std::optional<std::size_t> model;
};
// Traces the world first, then each model with the nearest fraction so far as its limit, so the
// nearest hit remains. A null `skipped` leaves no model out.
SegmentHit trace_segment(const world::CollisionWorld& world, std::span<const BreachModel> models, const Vec3& from,
                         const Vec3& to, const std::array<std::uint32_t, 2>* skipped) {
    SegmentHit hit;
    hit.fraction = world::trace_point_mask_2802091(world, from, to).fraction;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (skipped != nullptr && models[i].owner == *skipped) continue;
        const std::optional<game::host::ShapeHit> m =
            game::host::trace_against_entity(models[i].shape, from, to, BREACH_TRACE_MASK, hit.fraction);
        // Strictly nearer, so on a tie the world or the earlier model keeps the hit.
        if (m && m->fraction < hit.fraction) {
            hit.fraction = m->fraction;
            hit.model = i;
        }
    }
    return hit;
}

// Whether a flight that stopped at `point` (on `model`, if any) counts as a
// hit of `target`.
bool lands_on_target(std::span<const BreachModel> models, const std::optional<std::size_t>& model,
                     const Vec3& point, const Vec3& target, bool hit_anything) {
    // A model counts by its origin alone, wherever its surface was struck; a different model fails
    // even when hit close to the target.
    if (model) return bv_same(models[*model].origin, target);
    // A world hit counts by distance: stopping 40 units short and 40 above is 56.6 away and
    // passes, 50 short and 40 above is 64.03 and fails.
    return hit_anything && bv_length(bv_sub(point, target)) < HIT_REACH;
}

}  // namespace

std::optional<Vec3> shot_at_target_point(const world::CollisionWorld& world, std::span<const BreachModel> models,
                                         const Vec3& eye, const Vec3& target) {
    const float distance = bv_length(bv_sub(target, eye));
    if (!(distance >= SHOT_MIN && distance <= SHOT_MAX)) return std::nullopt;
    for (const float h : AIM_HEIGHTS) {
        const Vec3 aim{target[0], target[1], target[2] + h};
        const Vec3 dir = bv_unit(bv_sub(aim, eye));
        // The trace runs 64 units beyond the aim, so a surface lying just behind that point is
        // still reached.
        const Vec3 past = bv_add(aim, bv_scale(dir, HIT_REACH));
        const SegmentHit hit = trace_segment(world, models, eye, past, nullptr);
        const Vec3 stop = bv_add(eye, bv_scale(bv_sub(past, eye), hit.fraction));
        if (bv_length(bv_sub(stop, eye)) < SHOT_CLEARANCE) continue;
        if (!lands_on_target(models, hit.model, stop, target, hit.fraction < 1.0f)) continue;
        // The costliest test, up to nine rays against the world and every model, so it runs only
        // for a height that already lands.
        if (launch_cone_clear(world, models, eye, dir, 4.0f, SHOT_CLEARANCE)) return aim;
    }
    return std::nullopt;
}

bool launch_cone_clear(const world::CollisionWorld& world, std::span<const BreachModel> models, const Vec3& start,
                       const Vec3& dir, float half_angle_deg, float length_units) {
    // `u` and `w` span the plane across `dir`. A vertical `dir` has no horizontal part to turn
    // sideways, so a fixed axis is used; otherwise both would be zero and all nine rays would fall
    // on the centre line.
    Vec3 u = dir[0] == 0.0f && dir[1] == 0.0f ? Vec3{1, 0, 0} : bv_unit(Vec3{dir[1], -dir[0], 0});
    const Vec3 w = bv_cross(u, dir);
    // Sideways offset per unit of length: 4 degrees gives about 0.07, or 22 units at 320.
    const float spread = math::tanf(half_angle_deg * 0.017453292f);
    for (int k = 0; k <= 8; ++k) {
        Vec3 ray = dir;
        // Rays 0 to 7 lie on the cone's edge, 45 degrees apart; ray 8 is the centre line.
        if (k < 8) {
            float s = 0.0f;
            float c = 0.0f;
            math::sincosf(static_cast<float>(k) * 45.0f * 0.017453292f, s, c);
            ray = bv_unit(bv_add(dir, bv_scale(bv_add(bv_scale(u, c), bv_scale(w, s)), spread)));
        }
        const Vec3 end = bv_add(start, bv_scale(ray, length_units));
        if (world::trace_point_mask_2802091(world, start, end).fraction < 1.0f) return false;
        for (const BreachModel& m : models) {
            // Any model in reach blocks the cone, as no owner is skipped here, unlike in
            // trace_arc.
            if (game::host::trace_against_entity(m.shape, start, end, BREACH_TRACE_MASK, 1.0f)) return false;
        }
    }
    return true;
}

std::optional<ArcHit> trace_arc(const world::CollisionWorld& world, std::span<const BreachModel> models,
                                const std::array<std::uint32_t, 2>& skipped, const Vec3& start, const Vec3& dir,
                                float speed, float length_units) {
    // `speed` must be positive; arc_aim_at checks that before it gets here. A length of 1664 at
    // 1000 units a second gives 1.664 s, cut into eight pieces of 0.208 s.
    const float total = length_units / speed;
    const auto at = [&](float t) {
        return Vec3{start[0] + speed * dir[0] * t, start[1] + speed * dir[1] * t,
                    start[2] + speed * dir[2] * t - GRAVITY_HALF * t * t};
    };
    // The curve is tested as eight straight chords in flight order, so the first chord with a hit
    // holds the earliest one.
    for (int i = 0; i < 8; ++i) {
        const Vec3 from = at(static_cast<float>(i) * total / 8.0f);
        const Vec3 to = at(static_cast<float>(i + 1) * total / 8.0f);
        const SegmentHit hit = trace_segment(world, models, from, to, &skipped);
        if (hit.fraction < 1.0f) return ArcHit{bv_add(from, bv_scale(bv_sub(to, from), hit.fraction)), hit.model};
    }
    return std::nullopt;
}

bool arc_hits_target(const world::CollisionWorld& world, std::span<const BreachModel> models,
                     const std::array<std::uint32_t, 2>& skipped, const Vec3& start, const Vec3& dir, float speed,
                     const Vec3& target) {
    const std::optional<ArcHit> hit =
        trace_arc(world, models, skipped, start, dir, speed, bv_length(bv_sub(start, target)) + HIT_REACH);
    if (!hit || bv_length(bv_sub(hit->point, start)) < SHOT_CLEARANCE) return false;
    return lands_on_target(models, hit->model, hit->point, target, true);
}

std::optional<Vec3> arc_aim_at(const world::CollisionWorld& world, std::span<const BreachModel> models,
                               const std::array<std::uint32_t, 2>& skipped, const Vec3& start, float speed,
                               const Vec3& target) {
    const float distance = bv_length(bv_sub(target, start));
    if (!(distance >= SHOT_MIN && distance <= ARC_MAX) || !(speed > 0.0f)) return std::nullopt;
    const float dx = target[0] - start[0];
    const float dy = target[1] - start[1];
    const float across_sq = dx * dx + dy * dy;
    for (const float h : AIM_HEIGHTS) {
        const float rise = target[2] + h - start[2];
        const float t = std::sqrt(rise * rise + across_sq) / speed;
        // The aim is lifted by the fall during the straight flight time. For a target 1600 units
        // away on the shooter's level, at speed 1000 and height 40, t is about 1.6 s and the lift
        // about 1025, so the aim is about 1065 up.
        const Vec3 aim{target[0], target[1], target[2] + h + GRAVITY_HALF * t * t};
        // The lift is an estimate, since a steeper launch takes longer to cross the distance. The
        // aim is returned only once its arc has been traced to the target.
        if (arc_hits_target(world, models, skipped, start, bv_unit(bv_sub(aim, start)), speed, target)) return aim;
    }
    return std::nullopt;
}

std::vector<StandCandidate> breach_stand_candidates(const nav::NavGraph& graph, const Vec3& base) {
    // The component with the most nodes, the first one on a tie; nodes outside it are no
    // candidates.
    std::optional<std::size_t> main;
    for (std::size_t c = 0; c < graph.component_nodes.size(); ++c) {
        if (!main || graph.component_nodes[c].size() > graph.component_nodes[*main].size()) main = c;
    }
    std::vector<StandCandidate> out;
    if (!main) return out;
    for (const std::uint32_t node : graph.component_nodes[*main]) {
        if (node >= graph.positions.size()) internal_error("a component node past the graph's nodes");
        const Vec3& p = graph.positions[node];
        const float dx = p[0] - base[0];
        const float dy = p[1] - base[1];
        const float r = std::hypot(dx, dy);
        if (!(r >= STAND_MIN && r <= STAND_MAX)) continue;
        float theta = math::atan2f(dy, dx);
        if (theta < 0.0f) theta += 6.2831855f;
        const float sector = std::floor(static_cast<float>(STAND_SECTORS) * theta / 6.2831855f);
        // Rounding can turn a tiny negative angle into a full turn, which would give sector 16.
        const auto clamped = static_cast<std::uint32_t>(std::clamp(sector, 0.0f, 15.0f));
        out.push_back(StandCandidate{node, clamped, std::fabs(r - STAND_BEST)});
    }
    // Sorting by sector first keeps a sector's candidates adjacent, which the grouping in
    // first_clear_stand_per_sector relies on. The node number settles equal keys, such as those of
    // 590 and 610 units.
    std::sort(out.begin(), out.end(), [](const StandCandidate& a, const StandCandidate& b) {
        if (a.sector != b.sector) return a.sector < b.sector;
        const std::int32_t ka = nav::float_order_key(a.key);
        const std::int32_t kb = nav::float_order_key(b.key);
        if (ka != kb) return ka < kb;
        return a.node < b.node;
    });
    return out;
}

std::vector<Vec3> first_clear_stand_per_sector(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                               std::span<const BreachModel> models, const Vec3& base,
                                               std::size_t threads) {
    const std::vector<StandCandidate> candidates = breach_stand_candidates(graph, base);
    // Groups of one sector each, in sector order; a candidate's rank is its
    // place in its group.
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i == 0 || candidates[i].sector != candidates[i - 1].sector) groups.emplace_back();
        groups.back().push_back(candidates[i].node);
    }
    struct Item {
        std::size_t rank;
        std::size_t group;
    };
    std::vector<Item> items;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t r = 0; r < groups[g].size(); ++r) items.push_back(Item{r, g});
    }
    // Every group's best candidate comes before any second-ranked one: groups of 3 and 1 give
    // ranks 0, 0, 1, 2. A group that clears early can then skip its tail.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.group < b.group;
    });
    std::vector<std::atomic<std::size_t>> best(groups.size());
    for (std::atomic<std::size_t>& b : best) b.store(std::numeric_limits<std::size_t>::max());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < items.size(); i = next.fetch_add(1)) {
            const Item& item = items[i];
            std::atomic<std::size_t>& group_best = best[item.group];
            // A candidate is skipped only when a better-ranked one in its group is already clear.
            // The lowest clear rank is therefore always traced, whatever the thread timing, which
            // keeps the answer independent of the worker count.
            if (group_best.load() < item.rank) continue;
            const Vec3& node = graph.positions[groups[item.group][item.rank]];
            if (!shot_at_target_point(world, models, {node[0], node[1], node[2] + STAND_EYE}, base)) continue;
            std::size_t seen = group_best.load();
            // Lowers the group's best and never raises it: a failed exchange reloads `seen`, and
            // the loop ends once another worker has stored a better rank.
            while (item.rank < seen && !group_best.compare_exchange_weak(seen, item.rank)) {
            }
        }
    };
    std::size_t workers = threads;
    if (workers == 0) workers = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    // Without candidates this is 0, and work() then returns at once on the calling thread.
    workers = std::min({workers, items.size(), STAND_THREADS});
    if (workers <= 1) {
        work();
    } else {
        (void)fan_out_scoped<std::uint8_t>(
            workers,
            [&](std::size_t index) {
                work();
                return std::vector<std::pair<std::size_t, std::uint8_t>>{{index, 0}};
            },
            workers);
    }
    std::vector<Vec3> stands;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t rank = best[g].load();
        // A group with no clear stand still holds the maximum and fails this check, so the list
        // can be shorter than sixteen. The point is the node itself, without the eye height.
        if (rank < groups[g].size()) stands.push_back(graph.positions[groups[g][rank]]);
    }
    return stands;
}

std::vector<Vec3> breach_stands(BotWorld& world, const Vec3& base, std::span<const BreachModel> models,
                                std::size_t threads) {
    BreachStandCache& cache = world.objective_memory().breach_stands;
    // Looked up by position alone: a cached answer is returned whatever `models` holds now, and
    // even when the graph or the world is gone.
    for (const auto& [at, stands] : cache) {
        if (bv_same(at, base)) return stands;
    }
    const nav::NavGraph* graph = world.nav_graph();
    const world::CollisionWorld* collision = world.collision_world();
    if (graph == nullptr || collision == nullptr) return {};
    std::vector<Vec3> stands = first_clear_stand_per_sector(*graph, *collision, models, base, threads);
    // An empty result is remembered as well, so a base without a clear stand is not searched again
    // while the entry remains.
    cache.emplace_back(base, stands);
    return stands;
}

std::optional<Vec3> aim_at_base_from_eye(BotWorld& world, std::uint64_t slot, const Vec3& base,
                                         std::span<const BreachModel> models) {
    if (slot >= world.client_slot_count()) internal_error("a bot's base aim for a slot past the client table");
    const game::cod1::PlayerCod1* player = world.held_player(slot);
    const world::CollisionWorld* collision = world.collision_world();
    if (player == nullptr || collision == nullptr) return std::nullopt;
    const Vec3 eye = game::cod1::eye_position_cod1(*player);
    const std::optional<Vec3> aim = shot_at_target_point(*collision, models, eye, base);
    if (!aim) return std::nullopt;
    for (std::uint64_t i = 0; i < world.client_slot_count(); ++i) {
        if (i == slot) continue;
        const game::cod1::PlayerCod1* other = world.held_player(i);
        if (other == nullptr || !spots_in_play(*other)) continue;
        const PlayerBox box = spots_player_box(*other, 0.0f);
        if (segment_crosses_box(eye, *aim, box.mins, box.maxs, PLAYER_PAD)) return std::nullopt;
    }
    return aim;
}

bool base_recently_hit(std::span<const BaseHealthEntry> memory, const Vec3& position, std::int32_t now) {
    for (const BaseHealthEntry& e : memory) {
        // The first entry at the position decides. A change at 1000 is recent at 15999 but not at
        // 16000.
        if (bv_same(e.position, position)) return now - e.changed_at < RECENT_HIT_MS;
    }
    return false;
}

std::vector<bots::BaseEntry> build_base_entries(BotWorld& world, std::span<const bots::Base> bases,
                                                std::uint64_t slot, std::uint32_t team, bool launcher,
                                                bool turret_context, std::span<const TurretSolution> turrets,
                                                std::span<const BreachModel> models) {
    if (turrets.size() < bases.size()) internal_error("a base without its turret solution");
    const std::int32_t now = level_time_of(world);
    ObjectiveMemoryCod1& memory = world.objective_memory();
    const nav::NavGraph* graph = world.nav_graph();
    std::vector<bots::BaseEntry> out;
    out.reserve(bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const bots::Base& base = bases[i];
        bots::BaseEntry e;
        e.recently_hit = base_recently_hit(memory.base_health, base.origin, now);
        if (base.objective_area) {
            const auto& [lo, hi] = base.objective_area->box;
            e.use_spot = bots::UseSpot{walk_point_between(memory.walk_points, graph, world.nav_generation(), lo, hi),
                                       {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f}};
        }
        e.countdown = base.countdown;
        e.position = base.origin;
        e.own = base.team == team;
        e.breached = base.destroyed;
        e.planted = base.bomb_active;
        e.turret_clear = turrets[i].clear;
        // Own and destroyed bases keep an empty aim and no approach points, which also spares them
        // the stand search.
        if (!e.own && !e.breached) {
            // A turret goes before a launcher: its aim is copied even when empty, and no stands
            // are looked up.
            if (turret_context) {
                e.aim_spot = turrets[i].aim;
            } else if (launcher) {
                e.aim_spot = aim_at_base_from_eye(world, slot, base.origin, models);
                platform::ProfileScope scope("uo/breach stands");
                e.approach_points = breach_stands(world, base.origin, models);
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace brov::bots::cod1

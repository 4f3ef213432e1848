/*
 * Picks a place near a bot where crouching hides it from an enemy's eye and standing up gives it a
 * line to the point where the enemy was seen. A section entry hands each input to
 * choose_cover_action, which keeps the previous spot while it still passes the peek test and
 * otherwise searches the navigation graph outward from the bot. Candidates are tested nearest
 * first, and the chosen spot is then checked for a lean to either side. The graph and the
 * collision world are only read.
 */
#include "bots/cover.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/internal_error.h"
#include "bots/pool.h"
#include "bots/self_view.h"
#include "math/math.h"
#include "world/collision/query.h"

namespace brov::bots {

namespace {

// The square of 300 units, compared with a squared distance to spare the root.
constexpr float COVER_MIN_ENEMY_SQ = 90'000.0f;
constexpr float COVER_STAND_Z = 60.0f;
constexpr float COVER_CROUCH_TOP_Z = 40.0f;
constexpr float COVER_CROUCH_Z = 26.66667f;
constexpr float COVER_SIDE = 10.0f;
constexpr int COVER_LEVELS = 5;
constexpr float COVER_MAX_STEP = 18.0f;
constexpr float COVER_RADIUS = 128.0f;
constexpr float COVER_ALT_SPACING = 48.0f;

math::Vec3 cover_at(const math::Vec3& p, float dx, float dy, float dz) {
    return {p[0] + dx, p[1] + dy, p[2] + dz};
}

float cover_flat_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Turns a float's bits into an integer that sorts in the same order. Negative floats grow in
// magnitude as their bits grow, so their lower 31 bits are flipped: -2 becomes 0xBFFFFFFF and -1
// becomes 0xC07FFFFF, which is larger as a signed number. Even a NaN gets a fixed place, which the
// sort needs for a consistent order.
std::int32_t cover_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// Whether E sees any of the four crouching points.
bool crouch_seen(const CoverProbe& probe, const math::Vec3& spot, const std::array<float, 2>& perp) {
    const std::array<math::Vec3, 4> points{
        cover_at(spot, 0, 0, COVER_CROUCH_TOP_Z), cover_at(spot, 0, 0, COVER_CROUCH_Z),
        cover_at(spot, perp[0], perp[1], COVER_CROUCH_Z), cover_at(spot, -perp[0], -perp[1], COVER_CROUCH_Z)};
    return std::any_of(points.begin(), points.end(),
                       [&](const math::Vec3& p) { return probe.visible(probe.enemy_eye, p); });
}

}  // namespace

// Gives the horizontal offset of COVER_SIDE units at a right angle to the line from spot to eye:
// with the eye 100 units along x, the inverse is 0.01 and the offset is 10 units along y.
std::array<float, 2> peek_side_offset(const math::Vec3& spot, const math::Vec3& eye) {
    const float dx = eye[0] - spot[0];
    const float dy = eye[1] - spot[1];
    const float inverse = 1.0f / std::sqrt(dx * dx + dy * dy);
    // With the eye straight above or below the spot the inverse is infinite; a zero offset then
    // puts the side points on the middle one.
    if (!std::isnormal(inverse) || inverse <= 0.0f) return {0.0f, 0.0f};
    return {-dy * inverse * COVER_SIDE, dx * inverse * COVER_SIDE};
}

bool CoverProbe::visible(const math::Vec3& from, const math::Vec3& to) const {
    // A fraction of exactly 1 means the trace reached its end; anything less counts as blocked.
    return world::trace_point_world(world, from, to).fraction == 1.0f;
}

float CoverProbe::box_fraction(const math::Vec3& from, const math::Vec3& to) const {
    return world::trace_box(world, from, to, {-8, -8, -8}, {8, 8, 8}, box_mask).fraction;
}

// A spot passes when the enemy sees some part of a standing bot, sees none of the crouching
// points, and the standing eye height has a clear line to the seen point. The middle point at 40
// units is in both sets, so a spot where it shows always fails.
CoverSpotState peek_cover_test(const CoverProbe& probe, const math::Vec3& spot) {
    const std::array<float, 2> perp = peek_side_offset(spot, probe.enemy_eye);
    const std::array<math::Vec3, 4> standing{cover_at(spot, 0, 0, COVER_STAND_Z),
                                             cover_at(spot, 0, 0, COVER_CROUCH_TOP_Z),
                                             cover_at(spot, perp[0], perp[1], COVER_CROUCH_TOP_Z),
                                             cover_at(spot, -perp[0], -perp[1], COVER_CROUCH_TOP_Z)};
    const bool stand_seen = std::any_of(standing.begin(), standing.end(), [&](const math::Vec3& p) {
        return probe.visible(probe.enemy_eye, p);
    });
    // A spot hidden even when standing is refused before any crouching trace is made.
    if (!stand_seen) return CoverSpotState::None;
    if (crouch_seen(probe, spot, perp)) return CoverSpotState::None;
    return probe.visible(standing[0], probe.seen_point) ? CoverSpotState::Found : CoverSpotState::None;
}

// Solves f = a(2 - a) for the lean a and caps it at one half: a free fraction of 0.36 gives 0.2,
// and 0.75 or more gives 0.5. The fraction must not exceed 1, or the inner root is of a negative
// number.
float lean_amount(float free_fraction) { return std::min(1.0f - std::sqrt(1.0f - free_fraction), 0.5f); }

// Looks for a lean from the crouch that shows the seen point, trying side 1 before side -1.
// Failure also returns -1 as the side, so the kind must be read first.
std::pair<CoverLean, std::int8_t> lean_option(const CoverProbe& probe, const math::Vec3& spot) {
    if (crouch_seen(probe, spot, peek_side_offset(spot, probe.enemy_eye))) return {CoverLean::None, -1};
    const math::Vec3& target = probe.seen_point;
    const float yaw = math::atan2f(target[1] - spot[1], target[0] - spot[0]);
    const math::Vec3 pivot = cover_at(spot, 0, 0, COVER_CROUCH_TOP_Z);
    for (const std::int8_t side : {std::int8_t{1}, std::int8_t{-1}}) {
        const float s = static_cast<float>(side);
        const math::Vec3 full = bots::lean_offset(yaw, s * 1.0f);
        // The box is swept along the full lean, and the free part of that path decides how far the
        // bot can really lean.
        const float f = probe.box_fraction(pivot, cover_at(pivot, full[0], full[1], full[2]));
        const float a = lean_amount(f);
        // Written as a negation so that a NaN is skipped as well as a zero lean.
        if (!(a > 0.0f)) continue;
        const math::Vec3 off = bots::lean_offset(yaw, s * a);
        if (probe.visible(cover_at(pivot, off[0], off[1], off[2]), target)) return {CoverLean::Shows, side};
    }
    return {CoverLean::None, -1};
}

// Walks the graph breadth first for at most COVER_LEVELS hops from the node nearest to `origin`.
// The start node is a candidate whatever its distance; the radius limits only the nodes reached
// from it.
std::vector<CoverCandidate> cover_candidates(const nav::NavGraph& graph, const math::Vec3& origin) {
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, origin);
    if (!start) return {};
    std::vector<std::uint32_t> visited{*start};
    std::vector<bool> seen(graph.positions.size(), false);
    seen.at(*start) = true;
    std::vector<std::uint32_t> frontier{*start};
    std::vector<std::uint32_t> next;
    for (int level = 0; level < COVER_LEVELS; ++level) {
        next.clear();
        for (const std::uint32_t n : frontier) {
            const math::Vec3& from = graph.positions.at(n);
            const std::vector<nav::NavEdge>& edges = graph.edges.at(n);
            for (const nav::NavEdge& edge : edges) {
                const std::uint32_t t = edge.target;
                if (seen.at(t)) continue;
                // Where several edges lead to the same target, the first one listed decides, so a
                // later edge without the flags does not open the way.
                const nav::NavEdge& first = *std::find_if(
                    edges.begin(), edges.end(), [t](const nav::NavEdge& e) { return e.target == t; });
                if (first.flag0 || first.flag3) continue;
                const math::Vec3& to = graph.positions.at(t);
                if (std::fabs(from[2] - to[2]) > COVER_MAX_STEP) continue;
                // Measured from the bot and not along the path, so a winding route stays within
                // the same circle.
                if (cover_flat_distance(to, origin) > COVER_RADIUS) continue;
                // A node is marked only once accepted: one refused for its step from this
                // neighbour can still be reached from another.
                seen[t] = true;
                visited.push_back(t);
                next.push_back(t);
            }
        }
        std::swap(frontier, next);
    }
    std::vector<CoverCandidate> candidates;
    candidates.reserve(visited.size());
    for (const std::uint32_t node : visited) {
        candidates.push_back(CoverCandidate{node, cover_flat_distance(graph.positions[node], origin)});
    }
    return candidates;
}

CoverChoice find_cover_spot(const nav::NavGraph& graph, const math::Vec3& origin, const CoverProbe& probe) {
    std::vector<CoverCandidate> candidates = cover_candidates(graph, origin);
    // The stable sort leaves equally distant nodes in the order the walk found them, which keeps
    // the choice repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CoverCandidate& a, const CoverCandidate& b) {
                         return cover_order_key(a.distance) < cover_order_key(b.distance);
                     });
    // The peek tests cost traces, so they run lazily and stop at the nearest spot that passes.
    std::size_t first = 0;
    while (first < candidates.size() &&
           peek_cover_test(probe, graph.positions[candidates[first].node]) != CoverSpotState::Found)
        ++first;
    if (first == candidates.size()) return CoverChoice{};
    CoverChoice choice;
    choice.spot = graph.positions[candidates[first].node];
    // Everything before `first` has already failed, so the search for a second spot starts behind
    // it; without one the choice keeps its default alternative.
    for (std::size_t i = first + 1; i < candidates.size(); ++i) {
        const math::Vec3& p = graph.positions[candidates[i].node];
        if (cover_flat_distance(p, choice.spot) < COVER_ALT_SPACING) continue;
        if (peek_cover_test(probe, p) != CoverSpotState::Found) continue;
        choice.alt_spot = p;
        choice.alt_state = CoverSpotState::Found;
        break;
    }
    std::tie(choice.lean_kind, choice.lean_side) = lean_option(probe, choice.spot);
    choice.state = CoverSpotState::Found;
    return choice;
}

CoverChoice choose_cover_action(const CoverInput& input, const nav::NavGraph& graph,
                                const world::CollisionWorld& world) {
    const float dx = input.origin[0] - input.seen_point[0];
    const float dy = input.origin[1] - input.seen_point[1];
    const float dz = input.origin[2] - input.seen_point[2];
    // Closer than 300 units no cover is taken and a previous spot is given up too. An offset of
    // (180, 240, 0) is exactly 300 and goes on.
    if (dx * dx + dy * dy + dz * dz < COVER_MIN_ENEMY_SQ) return CoverChoice{};
    const CoverProbe probe{world, input.box_mask, input.enemy_eye, input.seen_point};
    const CoverChoice& previous = input.previous;
    // Keeping a spot that still works stops the bot from switching whenever another node becomes
    // nearer. The lean is worked out anew because it depends on where the enemy is now, while the
    // alternative spot is carried over as it was.
    if (previous.state != CoverSpotState::None) {
        const CoverSpotState peek = peek_cover_test(probe, previous.spot);
        if (peek != CoverSpotState::None) {
            CoverChoice kept = previous;
            std::tie(kept.lean_kind, kept.lean_side) = lean_option(probe, previous.spot);
            kept.state = peek;
            return kept;
        }
    }
    return find_cover_spot(graph, input.origin, probe);
}

namespace {

// The one job body of the three sense sections.
std::vector<CoverChoice> par_sense_section(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                           const world::CollisionWorld& world) {
    return par_section(inputs, [&](const CoverInput& input) {
        // A cached request runs no traces and yields a default choice, which is not a search
        // result.
        if (input.request == CoverRequest::Cached) return CoverChoice{};
        return choose_cover_action(input, graph, world);
    });
}

}  // namespace

// The three entries differ in name only, so a change to the shared body reaches every one of them.
std::vector<CoverChoice> par_sense_cod1(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                        const world::CollisionWorld& world) {
    return par_sense_section(inputs, graph, world);
}

std::vector<CoverChoice> par_sense_cod2(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                        const world::CollisionWorld& world) {
    return par_sense_section(inputs, graph, world);
}

std::vector<CoverChoice> par_sense_cod4(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                        const world::CollisionWorld& world) {
    return par_sense_section(inputs, graph, world);
}

}  // namespace brov::bots

/*
 * Finds a place beside a vehicle where a player box can stand. The wanted direction is projected
 * onto the vehicle's axes and extended to a rectangle around the hull, which gives one point; its
 * mirror images give three more. Around each a small grid is tried, and the first point that is
 * free of players, has ground below and can be reached from the vehicle wins. Player boxes are
 * read once before the search, so they must not move during it.
 */
#include "game/vehicle/exit_spot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/vehicle/records.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_trace.h"
#include "math/x87.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game::vehicle {
namespace {

constexpr float GROUND_DEPTH = 256.0f;
// Used twice: the reach trace is raised by this much and its box top lowered by it, so low
// obstacles are passed over without raising the top of the box.
constexpr float REACH_HEIGHT = 30.0f;

struct Box {
    math::Vec3 mins;
    math::Vec3 maxs;
};

// Touching boxes overlap.
bool overlap(const Box& a, const Box& b) {
    // A gap on one axis is enough to keep two boxes apart.
    for (int i = 0; i < 3; ++i)
        if (a.mins[i] > b.maxs[i] || b.mins[i] > a.maxs[i]) return false;
    return true;
}

// The boxes of the players in the game, read once per search.
std::vector<Box> player_boxes(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::optional<std::uint64_t> skip) {
    std::vector<Box> out;
    const gsc::Atom origin_atom = ctx.intern_exact("origin");
    for (std::uint32_t c = 0; c < host.clients.records.size(); ++c) {
        if (!host.clients.records[c].in_use() || (skip && *skip == c)) continue;
        // The client number serves as the entity number. A client in use whose entity is gone is
        // left out.
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(c);
        const entity::GameEntity* e = h ? host.table().get(h->number, h->generation) : nullptr;
        if (e == nullptr) continue;
        const std::optional<gsc::Value> o = fields::read_script_field(host, ctx, h->number, h->generation, origin_atom);
        // An origin that is missing or no vector counts as 0, 0, 0, so such a player blocks the
        // area there.
        const math::Vec3 at = o && o->kind() == gsc::ValueKind::Vector ? o->as_vector() : math::Vec3{};
        out.push_back(Box{add(at, e->mins), add(at, e->maxs)});
    }
    return out;
}

}  // namespace

// Empty when the vehicle or the collision world is missing, when the definition gives no finite
// rectangle, or when no point passes. skip_client is left out of the player test, so that the
// client's own box need not block the search.
std::optional<math::Vec3> find_vehicle_exit_spot(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 entity::EntityHandle vehicle, const math::Vec3& reference,
                                                 const ExitBox& box, std::optional<math::Vec3> preferred,
                                                 std::optional<std::uint64_t> skip_client) {
    const auto it = host.vehicles.vehicles.find(vehicle);
    if (it == host.vehicles.vehicles.end() || host.geometry.collision_world == nullptr) return std::nullopt;
    const Vehicle& v = it->second;
    const VehicleInfo& info = info_of(host.vehicles, v);
    const world::CollisionWorld& cw = *host.geometry.collision_world;

    float dx = 0.0f;
    float dy = 0.0f;
    // `preferred` is turned round and wins over `reference`. The test includes z, so a purely
    // vertical vector passes too, ends with no horizontal part and falls to the +x default below.
    if (preferred && math::dot_xy_then_z(*preferred, *preferred) > 0.0f) {
        dx = -(*preferred)[0];
        dy = -(*preferred)[1];
    } else {
        dx = reference[0] - v.origin[0];
        dy = reference[1] - v.origin[1];
    }
    if (std::sqrt(dx * dx + dy * dy) < 1e-5f) {
        dx = 1.0f;
        dy = 0.0f;
    }
    const math::Axis axis = math::angles_to_axis(v.angles[0], v.angles[1], v.angles[2]);
    float f = dx * axis[0][0] + dy * axis[0][1];
    const float s = dx * axis[1][0] + dy * axis[1][1];

    // hs and hl are half the rectangle's width and length, with room for the player's box. With
    // maxs[0] 40, a length of 100 and box maxs of 15 they are 115 and 215.
    const float hs = info.maxs[0] + 60.0f + box.maxs[1];
    const float length = std::isnan(info.collision_back_dist)
                             ? info.collision_front_dist
                             : std::max(info.collision_front_dist, info.collision_back_dist);
    const float hl = length + box.maxs[0] + 100.0f;
    // A damaged definition gives no rectangle to walk round.
    if (!(hs >= 0.0f) || !(hl >= 0.0f) || !std::isfinite(hs) || !std::isfinite(hl)) return std::nullopt;

    float k = 0.0f;
    // Scales the direction until its larger part meets the rectangle. With hs 115, hl 215, f 3 and
    // s 4, k is 28.75, so side is 115 and forward 86.25.
    if (std::fabs(s) <= std::fabs(f)) {
        k = hl / std::fabs(f);
        f = f * k;
    } else {
        k = hs / std::fabs(s);
        f = f * k;
        // Keeps the point at least a box half-length forward or back of the centre, even when the
        // direction is exactly sideways.
        f = f >= 0.0f ? std::max(f, box.maxs[0]) : std::min(f, -box.maxs[0]);
    }
    const float side = std::clamp(s * k, -hs, hs);
    const float forward = std::clamp(f, -hl, hl);

    const std::vector<Box> players = player_boxes(host, ctx, skip_client);
    const math::Vec3 reach_maxs{box.maxs[0], box.maxs[1], box.maxs[2] - REACH_HEIGHT};
    const math::Vec3 reach_start{v.origin[0], v.origin[1], v.origin[2] + REACH_HEIGHT};
    const world::TracePass pass = world::TracePass::of_entity(vehicle.number);

    // The player test comes first because it needs no trace. Ground must be met within 256 below,
    // without starting in solid.
    const auto passes = [&](const math::Vec3& p) {
        const Box mine{add(p, box.mins), add(p, box.maxs)};
        for (const Box& other : players)
            if (overlap(mine, other)) return false;
        const world::TraceResult ground =
            world::trace_box(cw, p, {p[0], p[1], p[2] - GROUND_DEPTH}, box.mins, box.maxs, EXIT_SPOT_MASK);
        if (ground.startsolid != 0 || ground.allsolid != 0 || !(ground.fraction < 1.0f)) return false;
        const math::Vec3 end{p[0], p[1], p[2] + REACH_HEIGHT};
        const world::TraceResult reach =
            v.has_collmap == 1
                ? world::forward_walk_trace(cw, reach_start, end, box.mins, reach_maxs, EXIT_SPOT_MASK, pass)
                : world::trace_box(cw, reach_start, end, box.mins, reach_maxs, EXIT_SPOT_MASK);
        if (reach.startsolid != 0) return false;
        // Being stopped by the vehicle itself is accepted, since the trace begins at its origin;
        // any other obstacle rejects the point.
        return reach.fraction >= 1.0f || world::trace_hit_entity_num(cw, reach) == vehicle.number;
    };

    // The wanted side comes first, then the same side at the other end, then the two points across
    // the vehicle.
    const std::array<std::array<float, 2>, 4> sides = {
        {{side, forward}, {side, -forward}, {-side, -forward}, {-side, forward}}};
    for (const auto& [ss, ff] : sides) {
        const math::Vec3 base{v.origin[0] + ff * axis[0][0] + ss * axis[1][0],
                              v.origin[1] + ff * axis[0][1] + ss * axis[1][1],
                              v.origin[2] + ff * axis[0][2] + ss * axis[1][2] + 4.0f};
        // The grid is walked one step late: the base point first, and the
        // last grid point never.
        float ox = 0.0f;
        float oy = 0.0f;
        for (int step = 0; step < 64; ++step) {
            for (const float dz : {0.0f, 32.0f}) {
                const math::Vec3 p{base[0] + ox, base[1] + oy, base[2] + dz};
                if (passes(p)) return p;
            }
            // Offsets follow the world axes, not the vehicle's. Step 1 tries (-80, -80), step 2
            // (-80, -60), step 9 (-60, -80). With two heights and four base points that makes at
            // most 512 checks.
            ox = -80.0f + 20.0f * static_cast<float>(step / 8);
            oy = -80.0f + 20.0f * static_cast<float>(step % 8);
        }
    }
    return std::nullopt;
}

}  // namespace brov::game::vehicle

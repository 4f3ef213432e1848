/*
 * Settles by simulated movement whether one face of a box can be climbed. find_box_link takes a
 * free point from box_foot_candidates, turns it into a floor spot, runs the climb from there and
 * then walks between foot and top to decide each direction. A required step that fails ends the
 * search with no link. box_top_exits works separately, from a top and a face normal its caller
 * supplies.
 */
#include "nav/box_links.h"

#include <cmath>

#include "math/math.h"
#include "nav/memo_backends.h"
#include "nav/probe.h"
#include "nav/walk.h"
#include "world/collision/query.h"

namespace brov::nav {

namespace {
constexpr std::uint32_t BOX_LINKS_LADDER_SURFACE = 0x8;
constexpr std::int32_t BOX_LINKS_FOOT_HEIGHTS = 6;
constexpr int BOX_LINKS_CLIMB_MOVES = 300;
// A climb has risen once it stands this far above its start.
constexpr float BOX_LINKS_RISE = 48.0f;
// Past the rise point the climb stops pushing forward after this distance.
constexpr float BOX_LINKS_RUN_ON = 24.0f;
constexpr float BOX_LINKS_RADIANS_TO_DEGREES = 57.29578f;
// 45 degrees upward in command units.
constexpr std::int32_t BOX_LINKS_CLIMB_PITCH = -8192;

// A walk without probe flags that must also end within 8 units of `tz`.
WalkResult box_links_walk(const world::CollisionWorld& world, const math::Vec3& start, float tx, float ty, float tz,
                          WalkStyle style) {
    WalkResult result;
    memo_walk_direct(result, world, start, tx, ty, 1, tz, style);
    return result;
}

// An arrival that needed a jump is kept apart, since find_box_link never marks a direction
// walkable on one.
bool box_links_plain_arrival(const WalkResult& walk) {
    return walk.status == WalkStatus::Arrived && !walk.jumped;
}

// What the climb's moves leave: whether it rose and ended on ground, and
// where.
struct BoxClimb {
    bool risen = false;
    bool on_ground = false;
    math::Vec3 end{};
};

BoxClimb box_links_climb(const world::CollisionWorld& world, const math::Vec3& start, float yaw_in) {
    ProbeState state;
    init_probe_state(state, start, yaw_in);
    MoveContext context;
    const std::int32_t yaw16 = heading_to_angle_units(yaw_in);
    bool risen = false;
    bool climbed = false;
    std::array<float, 2> rise{};
    for (int move = 0; move < BOX_LINKS_CLIMB_MOVES; ++move) {
        const ProbeBody& body = state.body;
        MoveIntent intent;
        intent.angles = {body.on_ladder ? BOX_LINKS_CLIMB_PITCH : 0, yaw16, 0};
        intent.forward = 127;
        if (risen) {
            const float dx = body.origin[0] - rise[0];
            const float dy = body.origin[1] - rise[1];
            // Dropping forward lets the body slow down, which the rest test at the end of the loop
            // waits for.
            if (std::sqrt(dx * dx + dy * dy) >= BOX_LINKS_RUN_ON) intent.forward = 0;
        }
        run_pmove_probe(context, world, state, intent);
        // Stays set once the ladder is left, because the rise is judged on ground, after the
        // climbing.
        climbed = climbed || body.on_ladder;
        const bool on_ground = body.has_ground;
        // Taken once, at the first grounded position after a ladder that lies more than 48 above
        // the start: from z 0, ground at 48 does not count and 49 does.
        if (!risen && on_ground && climbed && body.origin[2] > start[2] + BOX_LINKS_RISE) {
            risen = true;
            rise = {body.origin[0], body.origin[1]};
        }
        const math::Vec3& v = body.velocity;
        if (risen && on_ground && std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) < 1.0f) break;
    }
    // The moves may run out with the body in the air, so the caller must check on_ground as well
    // as risen.
    return {risen, state.body.has_ground, state.body.origin};
}
}  // namespace

FootCandidate box_foot_candidates(const world::CollisionWorld& world, const BoxLinkItem& item, std::int32_t k,
                                  const ProbeBox& stand_box) {
    const math::Vec3& mins = item.box.mins;
    const math::Vec3& maxs = item.box.maxs;
    const math::Vec3& n = item.direction;
    const float z = mins[2] + 16.0f * static_cast<float>(k);
    // With the box from z 0 to 40, k = 1 and 2 try 16 and 32, and k = 3 gives 48, which is past
    // the top.
    if (maxs[2] <= z) return {FootCandidate::Kind::TopPassed, {}};
    // Half the box's extent along the normal, plus the gap: a box 32 wide in x with normal (1, 0,
    // 0) gives 16 + 16 = 32 from the centre.
    const float half = 0.5f * (std::fabs(n[0]) * (maxs[0] - mins[0]) + std::fabs(n[1]) * (maxs[1] - mins[1]) +
                               std::fabs(n[2]) * (maxs[2] - mins[2])) +
                       16.0f;
    const float x0 = (mins[0] + maxs[0]) * 0.5f + n[0] * half;
    const float y0 = (mins[1] + maxs[1]) * 0.5f + n[1] * half;
    const float ex = -n[1];
    const float ey = n[0];
    for (const float along : {0.0f, -8.0f, 8.0f, -16.0f, 16.0f}) {
        const math::Vec3 q{x0 + ex * along, y0 + ey * along, z};
        // A trace of no length, used only to ask whether the player box overlaps something solid
        // at q.
        if (world::trace_box_player_solid(world, q, q, stand_box.mins, stand_box.maxs).startsolid == 0)
            return {FootCandidate::Kind::Free, q};
    }
    return {};
}

std::optional<BoxLink> find_box_link(const world::CollisionWorld& world, const BoxLinkItem& item) {
    const ProbeBox stand_box = fresh_probe_box(item.box.mins);
    std::optional<math::Vec3> approach;
    for (std::int32_t k = 1; k <= BOX_LINKS_FOOT_HEIGHTS && !approach; ++k) {
        const FootCandidate candidate = box_foot_candidates(world, item, k, stand_box);
        if (candidate.kind == FootCandidate::Kind::TopPassed) break;
        if (candidate.kind == FootCandidate::Kind::Free) approach = candidate.point;
    }
    if (!approach) return std::nullopt;
    const math::Vec3& n = item.direction;
    const float yaw_out = math::atan2f(n[1], n[0]) * BOX_LINKS_RADIANS_TO_DEGREES;
    // The climber faces against the normal: for normal (0, 1, 0), yaw_out is 90 and yaw_in is -90.
    const float yaw_in = math::atan2f(-n[1], -n[0]) * BOX_LINKS_RADIANS_TO_DEGREES;
    const SpotAnswer spot = memo_spot_probe(world, *approach, yaw_out);
    // The floor may lie up to 48 below the box's bottom: for a bottom at z 100, a spot at 52 is
    // kept and one at 51 refused.
    if (!spot.found || spot.spot[2] < item.box.mins[2] - 48.0f || probe_vertical_8192(world, spot.spot))
        return std::nullopt;
    const math::Vec3 s = spot.spot;
    const BoxClimb climb = box_links_climb(world, s, yaw_in);
    if (!climb.risen || !climb.on_ground) return std::nullopt;
    const math::Vec3 t = climb.end;
    if (probe_vertical_8192(world, t)) return std::nullopt;
    const bool up = box_links_plain_arrival(box_links_walk(world, s, t[0], t[1], t[2], WalkStyle::Walk));
    if (box_links_plain_arrival(box_links_walk(world, t, s[0], s[1], s[2], WalkStyle::BackpedalCreep)))
        return BoxLink{s, t, up, true, {}};
    // A second try at the descent, to the same foot in the same style, with the starting motion
    // set to zero. It runs only when the first try did not arrive plainly.
    WalkRequest still;
    still.start = t;
    still.initial_motion = math::Vec3{0.0f, 0.0f, 0.0f};
    still.target_x = s[0];
    still.target_y = s[1];
    still.arrival_mode = 1;
    still.target_z = s[2];
    still.style = WalkStyle::BackpedalCreep;
    const WalkResult down = memo_walk(world, still);
    // A jumped descent leaves a link that is walkable upward only, or no link if the upward walk
    // failed too. A plain descent makes the way down walkable whatever the upward walk gave.
    if (down.status == WalkStatus::Arrived) {
        if (up) return BoxLink{s, t, true, !down.jumped, {}};
        if (down.jumped) return std::nullopt;
        return BoxLink{s, t, false, true, {}};
    }
    if (up) return BoxLink{s, t, true, false, {}};
    return std::nullopt;
}

std::vector<BoxExit> box_top_exits(const world::CollisionWorld& world, const math::Vec3& normal,
                                   const math::Vec3& top) {
    std::vector<BoxExit> exits;
    const std::array<std::array<float, 2>, 2> sides{{{-normal[1], normal[0]}, {normal[1], -normal[0]}}};
    for (const auto& d : sides) {
        // Nearest first. A failed walk or an unfit floor moves on to the next distance, but the
        // first fit floor ends this side, even when the vertical probe then refuses it as an exit.
        for (const float r : {24.0f, 32.0f, 48.0f}) {
            const WalkResult w =
                box_links_walk(world, top, top[0] + d[0] * r, top[1] + d[1] * r, top[2], WalkStyle::Walk);
            if (!box_links_plain_arrival(w)) continue;
            const math::Vec3& e = w.end;
            const world::TraceResult under = world::trace_line_world(
                world, {e[0], e[1], e[2] + 1.0f}, {e[0], e[1], e[2] - 18.0f}, world::PLAYER_SOLID_MASK, 0);
            if (!(under.fraction < 1.0f) || (under.surface_flags & BOX_LINKS_LADDER_SURFACE) != 0) continue;
            if (!probe_vertical_8192(world, e)) {
                // The way back is recorded, not required, so an exit may be one-way.
                const bool back =
                    box_links_plain_arrival(box_links_walk(world, e, top[0], top[1], top[2], WalkStyle::Walk));
                exits.push_back({e, back});
            }
            break;
        }
    }
    return exits;
}

std::optional<BoxLink> ClimbBoxLinks::find_box_link(const world::CollisionWorld& world, const BoxLinkItem& item) const {
    // The nav:: qualifier is needed: the bare name would find this method first and call itself
    // without end.
    return nav::find_box_link(world, item);
}

std::vector<BoxExit> ClimbBoxLinks::box_top_exits(const world::CollisionWorld& world, const math::Vec3& normal,
                                                  const math::Vec3& top) const {
    return nav::box_top_exits(world, normal, top);
}

}  // namespace brov::nav

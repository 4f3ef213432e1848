/*
 * Finds a climbable ledge in the direction of movement and then carries the player onto or over
 * it. Detection runs as a chain: a wall probe gives the direction into the wall, a search at three
 * heights turns that into a ledge point, and a pressed button turns the ledge into a running
 * mantle. The two steps share `ps.mantle`: the detector fills in its type, yaw, timer and flags,
 * and the advance reads them back, so an advance is meaningful only after a start. The start
 * shifts the origin so that the whole root motion ends on the chosen spot, and each advance then
 * adds just the motion between two timer values.
 */
#include "game/cod2/mantle.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "math/math.h"
#include "math/yaw.h"

namespace brov::game::cod2 {

namespace {

// The pointers are tested before the switch, so a move without a player or host is an internal
// error even with mantling turned off. Missing animations merely turn the step off.
bool enabled(const PmoveCod2& pm) {
    if (pm.ps == nullptr || pm.host == nullptr) internal_error("a CoD2 mantle step without a player or a host");
    return pm.mantle_switch == 1 && pm.mantle_anims != nullptr;
}

// p + k·d per component in double, rounded once.
math::Vec3 along(const math::Vec3& p, double k, const math::Vec3& d) {
    return {static_cast<float>(p[0] + k * d[0]), static_cast<float>(p[1] + k * d[1]), static_cast<float>(p[2] + k * d[2])};
}

bool in_solid(const world::MoveTraceCod2& t) { return t.startsolid || t.allsolid; }

struct Ledge {
    bool found = false;
    math::Vec3 point{};
};

// Tries the greatest height first and returns the first ledge that passes all three traces; a
// failure at one height just moves on to the next. With maxs.x 15 the search box is 30 wide and 30
// high.
Ledge find_ledge(PmoveCod2& pm, const math::Vec3& wall) {
    const PlayerStateCod2& ps = *pm.ps;
    const float v = ps.maxs[0];
    const math::Vec3 box_min{-v, -v, 0.0f};
    const math::Vec3 box_max{v, v, 2.0f * v};
    const math::Vec3 ledge_max{v, v, 50.0f};
    for (const float h : {60.0f, 40.0f, 20.0f}) {
        const math::Vec3 a{ps.origin[0], ps.origin[1], ps.origin[2] + h};
        const math::Vec3 b = along(a, 16.0, wall);
        const world::MoveTraceCod2 ahead = pm.host->trace(a, b, box_min, box_max, pm.clip_mask);
        // The box has to travel the full 16 units into the wall unhindered; a hit means the wall
        // is still there at this height.
        if (ahead.fraction < 1.0f || ahead.startsolid) continue;
        const float floor_z = ps.origin[2] + 18.0f;
        const world::MoveTraceCod2 down = pm.host->trace(b, {b[0], b[1], floor_z}, box_min, box_max, pm.clip_mask);
        // Fraction 1 means no surface down to 18 above the origin. A plane whose z is exactly 0.7f
        // still counts as a ledge.
        if (down.startsolid || down.fraction == 1.0f || down.normal[2] < 0.7f) continue;
        // The height comes from the fraction, in double and rounded once: half way from 60 down to
        // 18 gives 0.5 · (18 - 60) + 60 = 39.
        const auto z = static_cast<float>(static_cast<double>(down.fraction) * (static_cast<double>(floor_z) - b[2]) + b[2]);
        const math::Vec3 ledge{b[0], b[1], z};
        // A trace from a point to itself tests only for overlap. This box is 50 high, so a gap
        // that admitted the search box can still be refused here.
        if (pm.host->trace(ledge, ledge, box_min, ledge_max, pm.clip_mask).startsolid) continue;
        return {true, ledge};
    }
    return {};
}

}  // namespace

WallProbe mantle_wall_probe_cod2(PmoveCod2& pm, float x, float y) {
    const PlayerStateCod2& ps = *pm.ps;
    const float w = pm.probe_half_width;
    const math::Vec3 mins{-w, -w, ps.mins[2]};
    const math::Vec3 maxs{w, w, ps.maxs[2]};
    math::Vec3 dir{x, y, 0.0f};
    const auto s = static_cast<float>(static_cast<double>(x) * x + static_cast<double>(y) * y);
    // A zero direction stays zero instead of being divided by its length, and the probe then
    // starts and ends at the origin.
    if (s != 0.0f) {
        const float k = 1.0f / std::sqrt(s);
        dir = {x * k, y * k, 0.0f * k};
    }
    // Moving along an axis, the narrow box starts with its back level with the player's back and
    // stops with its front D past the player's front. With W 8, maxs.x 15 and D 20 the reach is 7,
    // so from x 100 the trace runs from 93 to 127.
    const float reach = ps.maxs[0] - w;
    const math::Vec3 start = along(ps.origin, -reach, dir);
    const math::Vec3 end = along(ps.origin, pm.probe_distance + reach, dir);
    const world::MoveTraceCod2 t = pm.host->trace(start, end, mins, maxs, movement::CONTENTS_MANTLE_PROBE);
    WallProbe out;
    // Contents are reported even when the probe then fails, so callers must look at `found` first.
    out.contents = t.contents;
    if ((t.contents & movement::CONTENTS_MANTLE_WALL) == 0 || t.fraction == 1.0f || in_solid(t)) return out;
    const float nx = -t.normal[0];
    const float ny = -t.normal[1];
    const auto q = static_cast<float>(static_cast<double>(nx) * nx + static_cast<double>(ny) * ny);
    // A floor or ceiling plane has no horizontal part to normalise. The negated comparison also
    // turns away a NaN length.
    if (q == 0.0f || !(std::sqrt(q) >= 0.0001f)) return out;
    const float k = 1.0f / std::sqrt(q);
    const math::Vec3 wall{nx * k, ny * k, 0.0f * k};
    const auto cosine = static_cast<float>(math::dot_xy_then_z_in_double(dir, wall));
    // Compares the angle between the movement and the direction into the wall: 45 degrees fails
    // with a limit of 30 and passes with 50.
    if (math::acos(cosine) * movement::MANTLE_RAD_TO_DEG > pm.max_wall_angle) return out;
    out.found = true;
    out.wall = wall;
    return out;
}

void detect_mantle_cod2(PmoveCod2& pm, float x, float y) {
    if (!enabled(pm)) return;
    PlayerStateCod2& ps = *pm.ps;
    // Cleared before any early return, so the hint from the last move can't outlive its ledge.
    ps.mantle.flags &= ~movement::MANTLE_POSSIBLE;
    if (ps.pm_type > 5 || (ps.pm_flags & movement::PMF_MANTLE) != 0 || (ps.eFlags & (movement::EF_CROUCHING | movement::EF_PRONE)) != 0 ||
        (ps.weaponstate >= 17 && ps.weaponstate <= 22)) {
        return;
    }
    const WallProbe probe = mantle_wall_probe_cod2(pm, x, y);
    if (!probe.found) return;
    const bool over = (probe.contents & movement::CONTENTS_MANTLE_OVER) != 0;
    const Ledge ledge = find_ledge(pm, probe.wall);
    if (!ledge.found) return;
    // Set before the button is looked at, so a ledge in reach shows as a hint even when no mantle
    // starts.
    ps.mantle.flags |= movement::MANTLE_POSSIBLE;
    std::uint32_t m = movement::MANTLE_POSSIBLE | (over ? movement::MANTLE_OVER : 0u);
    if ((pm.buttons & movement::BUTTON_MANTLE) == 0) return;

    math::Vec3 end = ledge.point;
    if (over) {
        // The landing is 31 past the ledge and 18 below it: a ledge at x 116, z 39 gives x 147, z
        // 21. If the way down is blocked, the over bit is dropped and the mantle ends on the
        // ledge.
        const math::Vec3 c = along(ledge.point, 31.0, probe.wall);
        const math::Vec3 landing{c[0], c[1], c[2] - 18.0f};
        const world::MoveTraceCod2 t = pm.host->trace(c, landing, ps.mins, {ps.maxs[0], ps.maxs[1], 50.0f}, pm.clip_mask);
        if (t.startsolid || t.fraction < 1.0f) {
            m = movement::MANTLE_POSSIBLE;
        } else {
            end = landing;
        }
    }
    if ((ps.eFlags & movement::EF_CROUCHING) == 0) {
        // Crouch is decided on the ledge, stand at the end point. For a climb-up both are the same
        // place; for a climb-over the player may crouch across and stand after landing.
        if (pm.host->trace(ledge.point, ledge.point, ps.mins, ps.maxs, pm.clip_mask).startsolid)
            m |= movement::MANTLE_CROUCH;
        if (!pm.host->trace(end, end, ps.mins, ps.maxs, pm.clip_mask).startsolid) m |= movement::MANTLE_STAND;
    }
    ps.mantle.yaw = math::vector_to_yaw_cod2(probe.wall[0], probe.wall[1]);
    ps.mantle.timer = 0;
    // Needs the origin from before the start, which is overwritten below. The durations and the
    // root offset take `ps.mantle`, so its fields have to be set first.
    ps.mantle.transIndex = movement::mantle_type_for_height_cod2(ledge.point[2] - ps.origin[2]);
    ps.mantle.flags = m;
    const movement::MantleDurations d = movement::mantle_durations_cod2(*pm.mantle_anims, ps.mantle);
    // Working back from the end: an end of (116, 50, 39) with a total offset of (16, 0, 39) starts
    // at (100, 50, 0).
    ps.origin = movement::vec3_sub(end, movement::mantle_root_offset_cod2(*pm.mantle_anims, ps.mantle, d.up + d.over));
    ps.pm_flags |= movement::PMF_MANTLE;
    ps.eFlags |= EF_MANTLE_COD2;
}

void advance_mantle_cod2(PmoveCod2& pm) {
    if (!enabled(pm)) return;
    PlayerStateCod2& ps = *pm.ps;
    // The flags as they were on entry decide the events below.
    const std::uint32_t f = ps.mantle.flags;
    ps.mantle.flags &= ~movement::MANTLE_POSSIBLE;
    if ((f & movement::MANTLE_CROUCH) != 0) ps.events.push(EV_MANTLE_CROUCH_COD2, 0);
    const movement::MantleDurations d = movement::mantle_durations_cod2(*pm.mantle_anims, ps.mantle);
    const std::int32_t total = d.up + d.over;
    const std::int32_t t0 = ps.mantle.timer;
    const std::int32_t t1 = std::min(t0 + pm.duration_ms, total);
    ps.mantle.timer = t1;
    if (pm.has_anim_handler) {
        const movement::MantleAnimRow row = movement::mantle_anim_row(ps.mantle);
        // The comparison is strict: with a 500 ms climb, timer 500 still selects the up row and
        // 550 the over row.
        pm.host->select_combat_move_anim_cod2((d.up < t1 ? row.over : row.up) + 20);
    }
    // A 0 ms advance has no velocity (0 × ∞); it moves nothing.
    if (t1 != t0) {
        const math::Vec3 delta = movement::vec3_sub(movement::mantle_root_offset_cod2(*pm.mantle_anims, ps.mantle, t1),
                                          movement::mantle_root_offset_cod2(*pm.mantle_anims, ps.mantle, t0));
        ps.origin = movement::vec3_add(ps.origin, delta);
        // Uses the time really advanced, after the clamp to the total, so a shortened last step
        // keeps its true speed: 3.9 units in 50 ms is 78 a second.
        const float g = 1.0f / (static_cast<float>(t1 - t0) * 0.001f);
        ps.velocity = {delta[0] * g, delta[1] * g, delta[2] * g};
    }
    // The mantle flag in `eFlags` goes only when the player can stand; an end in a crouch leaves
    // it set.
    if (t0 + pm.duration_ms >= total) {
        ps.pm_flags &= ~movement::PMF_MANTLE;
        if ((f & movement::MANTLE_OVER) != 0) pm.host->play_anim_script_event_cod2(5, 0, 1);
        if ((f & movement::MANTLE_STAND) != 0) {
            ps.events.push(EV_MANTLE_STAND_COD2, 0);
            ps.eFlags &= ~EF_MANTLE_COD2;
        }
    }
}

}  // namespace brov::game::cod2

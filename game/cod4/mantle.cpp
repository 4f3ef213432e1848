/*
 * Finds a ledge the player can climb and then carries the player up or over it. The check looks
 * for a wall in the given direction, then for a floor on top of it, and with the button held it
 * writes the mantle state and moves the origin to the start of the climb. Each advance then moves
 * the timer on and shifts the origin by the change in the animation's root offset. Both halves
 * share the player's mantle state, so the check has to start a mantle before an advance has one to
 * play.
 */
#include "game/cod4/mantle.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "math/math.h"
#include "math/yaw.h"

namespace brov::game::cod4 {

namespace {

const math::Vec3 BOX_MIN{-15.0f, -15.0f, 0.0f};
const math::Vec3 STEP_MAX{15.0f, 15.0f, 30.0f};
const math::Vec3 LEDGE_MAX{15.0f, 15.0f, 50.0f};
const math::Vec3 STAND_MAX{15.0f, 15.0f, 70.0f};

// A missing player or host is an internal error, while a switch other than 1 or missing animations
// simply turn mantling off.
bool enabled(const MantleMoveCod4& pm) {
    if (pm.ps == nullptr || pm.host == nullptr) internal_error("a CoD4 mantle step without a player or a host");
    return pm.mantle_switch == 1 && pm.mantle_anims != nullptr;
}

bool clear(const MoveTraceCod4& t) { return !t.startsolid && t.fraction >= 1.0f; }

// `wall` is the horizontal unit vector pointing into the wall, the reverse of the surface normal.
struct Probe {
    bool found = false;
    bool over = false;
    math::Vec3 wall{};
};

// Sweeps a box 70 units high along (x, y), which need not be normalized; a zero direction leaves
// the trace with no length.
Probe probe_wall(MantleMoveCod4& pm, float x, float y) {
    const PlayerStateCod4& ps = *pm.ps;
    const float w = pm.probe_half_width;
    const double l2 = static_cast<double>(x) * x + static_cast<double>(y) * y;
    const double k = l2 > 0.0 ? 1.0 / std::sqrt(l2) : 1.0;
    const double dx = x * k;
    const double dy = y * k;
    // Pulls the narrow box back so its rear lines up with that of the 15-unit player box. With a
    // half width of 5 and a probe distance of 20, it starts 10 behind the origin and ends 30
    // ahead, so its front stops at 35, which is 20 past the player box.
    const double back = 15.0 - w;
    const double ahead = pm.probe_distance + back;
    const math::Vec3 start{static_cast<float>(ps.origin[0] - back * dx), static_cast<float>(ps.origin[1] - back * dy),
                           ps.origin[2]};
    const math::Vec3 end{static_cast<float>(ps.origin[0] + ahead * dx), static_cast<float>(ps.origin[1] + ahead * dy),
                         ps.origin[2]};
    const MoveTraceCod4 t =
        pm.host->trace(start, end, {-w, -w, 0.0f}, {w, w, 70.0f}, ps.clientNum, movement::CONTENTS_MANTLE_PROBE);
    if ((t.contents & movement::CONTENTS_MANTLE_WALL) == 0 || t.fraction == 1.0f || t.startsolid ||
        t.allsolid) {
        return {};
    }
    const double nx = t.normal[0];
    const double ny = t.normal[1];
    const double q = nx * nx + ny * ny;
    const double length = std::sqrt(q);
    const double inv = q > 0.0 ? 1.0 / length : 1.0;
    // A floor or ceiling has almost no horizontal normal, so it gives no direction to climb in.
    if (!(length >= static_cast<double>(0.0001f))) return {};
    const double cosine = dx * -nx * inv + dy * -ny * inv;
    // Moving straight at the wall gives a cosine of 1 and an angle of 0. The negated comparison
    // also rejects a NaN angle.
    if (!(math::acos(cosine) * movement::MANTLE_RAD_TO_DEG <= pm.max_wall_angle)) return {};
    return {true, (t.contents & movement::CONTENTS_MANTLE_OVER) != 0,
            {static_cast<float>(-nx * inv), static_cast<float>(-ny * inv), 0.0f}};
}

struct LedgeCod4 {
    bool found = false;
    math::Vec3 point{};
};

LedgeCod4 find_ledge(MantleMoveCod4& pm, const math::Vec3& wall) {
    const PlayerStateCod4& ps = *pm.ps;
    const std::int32_t skip = ps.clientNum;
    // Highest first: the first height that passes all three traces wins, and a failure at one
    // height only moves on to the next.
    for (const float h : {60.0f, 40.0f, 20.0f}) {
        const math::Vec3 a{ps.origin[0], ps.origin[1], ps.origin[2] + h};
        const math::Vec3 b{ps.origin[0] + 16.0f * wall[0], ps.origin[1] + 16.0f * wall[1], a[2]};
        const MoveTraceCod4 ahead = pm.host->trace(a, b, BOX_MIN, STEP_MAX, skip, pm.clip_mask);
        if (ahead.fraction < 1.0f || ahead.startsolid) continue;
        // The downward trace stops 18 above the feet, so anything lower is never taken as a ledge.
        const float floor_z = ps.origin[2] + 18.0f;
        const MoveTraceCod4 down =
            pm.host->trace(b, {b[0], b[1], floor_z}, BOX_MIN, STEP_MAX, skip, pm.clip_mask);
        if (down.startsolid || down.fraction == 1.0f || !down.walkable) continue;
        // With the feet at 0, a height of 60 and a fraction of 0.5, the ledge lies at 0.5 * (18 -
        // 60) + 60 = 39.
        const math::Vec3 ledge{b[0], b[1], down.fraction * (floor_z - b[2]) + b[2]};
        if (pm.host->trace(ledge, ledge, BOX_MIN, LEDGE_MAX, skip, pm.clip_mask).startsolid) continue;
        return {true, ledge};
    }
    return {};
}

}  // namespace

void check_mantle_cod4(MantleMoveCod4& pm, float x, float y) {
    if (pm.ps == nullptr) internal_error("a CoD4 mantle step without a player or a host");
    PlayerStateCod4& ps = *pm.ps;
    // Cleared ahead of the enabled test, so the ended mark goes away even while mantling is
    // switched off.
    ps.mantleState.flags &= ~movement::MANTLE_ENDED;
    if (!enabled(pm)) return;
    ps.mantleState.flags &= ~(movement::MANTLE_POSSIBLE | movement::MANTLE_ENDED);
    if (ps.pm_type > 6 || (ps.pm_flags & movement::PMF_MANTLE) != 0 ||
        (ps.eFlags & (movement::EF_CROUCHING | movement::EF_PRONE)) != 0) {
        return;
    }
    const Probe probe = probe_wall(pm, x, y);
    if (!probe.found) return;
    const LedgeCod4 ledge = find_ledge(pm, probe.wall);
    if (!ledge.found) return;
    // Set without the button too, so the state shows that a mantle is available before one is
    // started.
    ps.mantleState.flags |= movement::MANTLE_POSSIBLE;
    std::uint32_t m = movement::MANTLE_POSSIBLE | (probe.over ? movement::MANTLE_OVER : 0u);
    if ((pm.buttons & movement::BUTTON_MANTLE) == 0) return;

    const std::int32_t skip = ps.clientNum;
    math::Vec3 end = ledge.point;
    if (probe.over) {
        // Going over needs a clear path 31 units past the ledge and then 18 down. If either is
        // blocked, the mantle ends on the ledge instead.
        const math::Vec3 c{ledge.point[0] + 31.0f * probe.wall[0], ledge.point[1] + 31.0f * probe.wall[1], ledge.point[2]};
        const math::Vec3 landing{c[0], c[1], ledge.point[2] - 18.0f};
        if (clear(pm.host->trace(ledge.point, c, BOX_MIN, LEDGE_MAX, skip, pm.clip_mask)) &&
            clear(pm.host->trace(c, landing, BOX_MIN, LEDGE_MAX, skip, pm.clip_mask))) {
            end = landing;
        } else {
            m = movement::MANTLE_POSSIBLE;
        }
    }
    if ((ps.eFlags & movement::EF_CROUCHING) == 0) {
        // Crouching depends on headroom at the ledge, standing on headroom at the end point, so a
        // mantle over a wall can have both flags.
        if (pm.host->trace(ledge.point, ledge.point, BOX_MIN, STAND_MAX, skip, pm.clip_mask).startsolid) {
            m |= movement::MANTLE_CROUCH;
        }
        if (!pm.host->trace(end, end, BOX_MIN, STAND_MAX, skip, pm.clip_mask).startsolid) {
            m |= movement::MANTLE_STAND;
        }
    }
    ps.mantleState.yaw = math::vector_to_yaw_cod4(probe.wall[0], probe.wall[1]);
    ps.mantleState.timer = 0;
    // Must read the origin before it is moved below. The durations and root offsets are then
    // worked out from the state filled in here.
    ps.mantleState.transIndex = movement::mantle_type_for_height_cod4(ledge.point[2], ps.origin[2]);
    ps.mantleState.flags = m;
    const movement::MantleDurations d = movement::mantle_durations_cod4(*pm.mantle_anims, ps.mantleState);
    const std::int32_t total = d.up + d.over;
    // Starts the player short of `end` by the full root offset. The advances add up to the offset
    // at `total` minus the offset at 0, which lands on `end` when the latter is zero.
    ps.origin =
        movement::vec3_sub(end, movement::mantle_root_offset_cod4(*pm.mantle_anims, ps.mantleState, total));
    ps.pm_flags |= movement::PMF_MANTLE;
    ps.eFlags |= EF_MANTLE_COD4;
    pm.mantle_started = 1;
    pm.mantle_end = end;
    pm.mantle_total_ms = total;
}

// Does not test PMF_MANTLE itself, so the caller must only call it while a mantle is running.
void advance_mantle_cod4(MantleMoveCod4& pm) {
    if (!enabled(pm)) return;
    PlayerStateCod4& ps = *pm.ps;
    const std::uint32_t f = ps.mantleState.flags;
    ps.mantleState.flags &= ~movement::MANTLE_POSSIBLE;
    if ((f & movement::MANTLE_CROUCH) != 0) ps.events.push(EV_MANTLE_CROUCH_COD4, 0);
    const movement::MantleDurations d = movement::mantle_durations_cod4(*pm.mantle_anims, ps.mantleState);
    const std::int32_t total = d.up + d.over;
    const std::int32_t t0 = ps.mantleState.timer;
    // Clamped so the last step cannot run past the animation: 480 plus 50 with a total of 500
    // gives 500.
    const std::int32_t t1 = std::min(t0 + pm.duration_ms, total);
    ps.mantleState.timer = t1;
    if (pm.has_anim_handler) {
        const movement::MantleAnimRow row = movement::mantle_anim_row(ps.mantleState);
        pm.host->combat_anim_class_cod4((d.up < t1 ? row.over : row.up) + 21, 1);
    }
    // A 0 ms advance has no velocity (0 × ∞); it moves nothing.
    if (t1 != t0) {
        const math::Vec3 before = movement::mantle_root_offset_cod4(*pm.mantle_anims, ps.mantleState, t0);
        const math::Vec3 after = movement::mantle_root_offset_cod4(*pm.mantle_anims, ps.mantleState, t1);
        // Turns the step into a rate per second: 50 ms gives about 20, so a move of 2 units
        // becomes a velocity of about 40.
        const double g = 1.0 / (static_cast<double>(t1 - t0) * 0.0010000000474974513);
        for (std::size_t i = 0; i < 3; ++i) {
            const double delta = static_cast<double>(after[i]) - static_cast<double>(before[i]);
            ps.origin[i] = static_cast<float>(static_cast<double>(ps.origin[i]) + delta);
            ps.velocity[i] = static_cast<float>(static_cast<double>(static_cast<float>(delta)) * g);
        }
    }
    // Compares the unclamped time, so a step that lands exactly on the total also finishes the
    // mantle.
    if (t0 + pm.duration_ms >= total) {
        ps.pm_flags &= ~movement::PMF_MANTLE;
        pm.mantle_started = 0;
        if ((f & movement::MANTLE_OVER) != 0) pm.host->update_weapon_anim_class_cod4(1, 0, 1);
        if ((f & movement::MANTLE_STAND) != 0) {
            ps.events.push(EV_MANTLE_STAND_COD4, 0);
            ps.eFlags &= ~EF_MANTLE_COD4;
        }
        ps.mantleState.flags |= movement::MANTLE_ENDED;
    }
}

}  // namespace brov::game::cod4

/*
 * Geometry that a bot uses around vehicles: where a hull's middle is, how far a point lies from
 * its footprint, who stands near a driven one, which occupied one to attack, and whether a hit
 * counts on it. Hulls are boxes turned by yaw alone, so pitch and roll play no part. Target choice
 * builds on the box centre and hit checks on the footprint distance.
 */
#include "bots/cod1/vehicle_view.h"

#include <algorithm>
#include <cmath>

#include "math/math.h"

namespace brov::bots::cod1 {
namespace {

constexpr float VEHICLE_VIEW_DEG_TO_RAD = 0.017453292f;

}  // namespace

// The box need not be centred on the origin, so its local middle is rotated and then added. With x
// from -100 to 140, y symmetric and yaw 90, the middle (20, 0) lands 20 units along world y.
math::Vec3 vehicle_box_centre(const math::Vec3& origin, float yaw, const math::Vec3& mins, const math::Vec3& maxs) {
    const float radians = yaw * VEHICLE_VIEW_DEG_TO_RAD;
    const float c = math::cosf(radians);
    const float s = math::sinf(radians);
    const math::Vec3 local{(mins[0] + maxs[0]) / 2.0f, (mins[1] + maxs[1]) / 2.0f, (mins[2] + maxs[2]) / 2.0f};
    return {origin[0] + c * local[0] - s * local[1], origin[1] + s * local[0] + c * local[1], origin[2] + local[2]};
}

float vehicle_footprint_distance(const math::Vec3& point, const math::Vec3& origin, float yaw,
                                 const math::Vec3& mins, const math::Vec3& maxs) {
    const float radians = yaw * VEHICLE_VIEW_DEG_TO_RAD;
    const float c = math::cosf(radians);
    const float s = math::sinf(radians);
    const float dx = point[0] - origin[0];
    const float dy = point[1] - origin[1];
    // Rotates by the opposite yaw, bringing the point into the hull's own frame where the box is
    // axis-aligned.
    const float local_x = c * dx + s * dy;
    const float local_y = c * dy - s * dx;
    // Overshoot past either side, or 0 between them. Overshoots of 30 in x and 40 in y give a
    // distance of 50; a point over the footprint gives 0 at any height.
    const float ex = std::max({local_x - maxs[0], mins[0] - local_x, 0.0f});
    const float ey = std::max({local_y - maxs[1], mins[1] - local_y, 0.0f});
    return math::hypotf(ex, ey);
}

VehicleBlockers teammates_around_vehicle(const DrivenVehicle& vehicle, std::uint64_t slot, std::uint32_t team,
                                         std::span<const LivePlayer> players) {
    VehicleBlockers blockers;
    // Other team values have no teammates to avoid, so no flag is set.
    if (team != 1 && team != 2) return blockers;
    const math::Vec3& mins = vehicle.mins;
    const math::Vec3& maxs = vehicle.maxs;
    // Radius of a circle about the origin that covers the hull's corners at any yaw.
    const float reach = math::hypotf(std::max(std::fabs(mins[0]), maxs[0]), std::max(std::fabs(mins[1]), maxs[1]));
    const float radians = vehicle.yaw * VEHICLE_VIEW_DEG_TO_RAD;
    const float c = math::cosf(radians);
    const float s = math::sinf(radians);
    // The look-ahead grows with speed in either direction: at 200 or -200 it is 120 + 120 = 240
    // units beyond the bumper.
    const float look = std::fabs(vehicle.speed) * 0.6f + 120.0f;
    for (const LivePlayer& player : players) {
        if (player.slot == slot || player.team != team) continue;
        if (std::fabs(player.origin[2] - vehicle.origin[2]) > maxs[2] + 64.0f) continue;
        const float dx = player.origin[0] - vehicle.origin[0];
        const float dy = player.origin[1] - vehicle.origin[1];
        const float side = c * dy - s * dx;
        const float along = s * dy + c * dx;
        const bool beside = side > mins[1] - 40.0f && side < maxs[1] + 40.0f;
        // The flags gather over the players, so several can end up set. Ahead and behind need a
        // player within the hull's width plus 40 units a side; near is a plain circle that ignores
        // direction. A player level with the origin, at along 0, sets neither of the first two.
        blockers.ahead |= beside && along > 0.0f && along < maxs[0] + look;
        blockers.behind |= beside && along < 0.0f && along > mins[0] - look;
        blockers.near |= math::hypotf(dx, dy) < reach + 40.0f;
    }
    return blockers;
}

std::optional<PickedVehicle> pick_vehicle_target(std::uint64_t slot, std::uint32_t team, const math::Vec3& origin,
                                                 std::span<const OccupiedVehicle> vehicles, float min_range,
                                                 float max_range, const VehicleSight& visible) {
    std::optional<PickedVehicle> best;
    for (const OccupiedVehicle& vehicle : vehicles) {
        // A slot past 63 has no bit in the mask, and shifting by it would be undefined, hence the
        // bound before the shift.
        if (slot < 64 && ((vehicle.occupant_mask >> slot) & 1U) != 0) continue;
        // Needed apart from the team test below, which is skipped for a bot whose team is neither
        // 1 nor 2.
        if (vehicle.occupant_teams.empty()) continue;
        // A vehicle is passed over when its whole crew is on the bot's team. A mixed crew of teams
        // 1 and 2 remains a target for both.
        if ((team == 1 || team == 2) &&
            std::all_of(vehicle.occupant_teams.begin(), vehicle.occupant_teams.end(),
                        [&](std::uint32_t t) { return t == team; })) {
            continue;
        }
        const math::Vec3 centre = vehicle_box_centre(vehicle.origin, vehicle.yaw, vehicle.mins, vehicle.maxs);
        const float dx = centre[0] - origin[0];
        const float dy = centre[1] - origin[1];
        const float dz = centre[2] - origin[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < min_range * min_range || d2 > max_range * max_range) continue;
        // Strictly nearer wins, so of two at equal distance the earlier in the list is kept.
        if (best && !(d2 < best->distance_squared)) continue;
        // Sight is asked last, for candidates that would replace the best so far. An unset test
        // accepts them.
        if (visible && !visible(vehicle, centre)) continue;
        // The result points into the caller's list, which must outlive it.
        best = PickedVehicle{&vehicle, d2};
    }
    return best;
}

bool hit_counts_on_vehicle(const math::Vec3& hit, const OccupiedVehicle& vehicle) {
    // Exactly 24 units away no longer counts, and the height limits below are strict as well. With
    // mins z 0 and maxs z 80, a hit counts between -24 and 104 above the origin.
    if (!(vehicle_footprint_distance(hit, vehicle.origin, vehicle.yaw, vehicle.mins, vehicle.maxs) < 24.0f)) {
        return false;
    }
    const float height = hit[2] - vehicle.origin[2];
    return height > vehicle.mins[2] - 24.0f && height < vehicle.maxs[2] + 24.0f;
}

}  // namespace brov::bots::cod1

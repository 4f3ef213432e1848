/*
 * Turns turret records into rows, answers questions about a row's yaw arc and stand spot, and
 * picks the target a gunner can hit. Nothing here keeps state between calls. The target choice
 * filters by range and arc, sorts what is left and only then calls the caller's line test. It does
 * not ask about hostility, so its candidates must already have been judged hostile.
 */
#include "bots/turret.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bots/aim.h"
#include "bots/queries.h"
#include "math/math.h"

namespace brov::bots {

namespace {

constexpr float TURRET_RAD_TO_DEG = 57.29578f;
constexpr float TURRET_TARGET_RANGE = 1500.0f;

float turret_distance(const math::Vec3& a, const math::Vec3& b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace

BotTurret bot_turret_row(game::entity::EntityHandle entity, game::TurretUse in_use, std::uint64_t user,
                         const game::AngleLimits& yaw_limits, const math::Vec3& origin,
                         const math::Vec3& angles) {
    BotTurret row;
    // The user of a free record is dropped, so a leftover slot number is not read as a gunner.
    if (in_use != game::TurretUse::Free) row.user = user;
    row.entity = entity;
    row.arc = {yaw_limits.min, yaw_limits.max};
    row.origin = origin;
    row.yaw = angles[1];
    return row;
}

bool turret_arc_covers(const BotTurret& turret, const math::Vec3& point) {
    return bearing_within_arc(
        YawArc{turret.arc[0], turret.arc[1], {turret.origin[0], turret.origin[1]}, turret.yaw}, point);
}

math::Vec3 turret_stand_spot(const BotTurret& turret, float back) {
    // With the origin at (0, 0, 0), yaw 90 and `back` 40, the spot is (0, -40, 0).
    const float yaw = turret.yaw / TURRET_RAD_TO_DEG;
    return {turret.origin[0] - back * math::cosf(yaw), turret.origin[1] - back * math::sinf(yaw),
            turret.origin[2]};
}

const BotTurret* turret_by_handle(std::span<const BotTurret> turrets, game::entity::EntityHandle handle) {
    for (const BotTurret& t : turrets) {
        if (t.entity == handle) return &t;
    }
    return nullptr;
}

bool turret_target_hostile(std::uint64_t bot, std::uint64_t candidate, std::span<const std::int32_t> teams,
                           bool dm) {
    const std::int32_t own = team_in(teams, bot);
    // This precedes the size check, so in "dm" even a candidate past `teams` is hostile.
    if (dm || (own != 1 && own != 2)) return true;
    if (candidate >= teams.size()) return false;
    const std::int32_t team = teams[static_cast<std::size_t>(candidate)];
    return (team == 1 || team == 2) && team != own;
}

std::optional<TurretTarget> first_visible_turret_target(
    const BotTurret& turret, const math::Vec3& eye, std::span<const TurretTarget> candidates,
    const std::function<bool(const math::Vec3&)>& line_clear) {
    struct Row {
        float distance = 0.0f;
        TurretTarget target;
    };
    std::vector<Row> rows;
    for (const TurretTarget& c : candidates) {
        const float distance = turret_distance(eye, c.point);
        // Exactly 1500 units is out of range, and the negated comparison drops a NaN distance too.
        if (!(distance < TURRET_TARGET_RANGE) || !turret_arc_covers(turret, c.point)) continue;
        rows.push_back({distance, c});
    }
    // The slot settles equal distances, because std::sort alone promises no order among equals.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.target.slot < b.target.slot;
    });
    // The line test stops at the first pass, so farther rows cost no call.
    for (const Row& row : rows) {
        if (line_clear(row.target.point)) return row.target;
    }
    return std::nullopt;
}

}  // namespace brov::bots

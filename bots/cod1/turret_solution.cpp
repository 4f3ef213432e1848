/*
 * Works out, for a bot seated at a turret, the aim that lands a lobbed shot on a base and whether
 * firing along the present aim is acceptable. A context is first built from the bot's view and the
 * level's vehicles. The world-level entry then gathers the boxes of players on foot and hands them
 * to the geometric solver, which reads nothing but its arguments.
 */
#include "bots/cod1/turret_solution.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bots/cod1/world.h"
#include "game/cod1/player.h"
#include "game/host/game_host.h"
#include "game/cod1/frame.h"
#include "game/vehicle/seat.h"

namespace brov::bots::cod1 {

namespace {

// How far past the base the line of fire is kept free of players, and how
// much each player's box grows for it.
constexpr float TURRET_LINE_OVERSHOOT = 64.0f;
constexpr float TURRET_LINE_PAD = 8.0f;

float turret_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Null stands both for no running level and for a level without state, so callers need one check
// before they read the vehicles.
const game::host::GameHost* turret_level_of(BotWorld& world) {
    const game::cod1::LevelCod1* level = world.level();
    return level != nullptr && level->state ? level->state.get() : nullptr;
}

}  // namespace

std::optional<TurretContext> turret_context_of(BotWorld& world, std::uint64_t slot,
                                               const bots::BotView& view) {
    if (!view.vehicle_seat || !view.vehicle_seat->turret_tags) return std::nullopt;
    const game::host::GameHost* level = turret_level_of(world);
    if (level == nullptr || level->vehicles.vehicles.empty()) return std::nullopt;
    const auto seat = game::vehicle::seat_of_client(level->vehicles, slot);
    if (!seat) return std::nullopt;
    // The tags are copied into the context, which therefore stays usable after the view changes.
    return TurretContext{seat->first, *view.vehicle_seat->turret_tags};
}

TurretSolution turret_solution_over(const world::CollisionWorld* collision, std::span<const BreachModel> models,
                                    const TurretContext& turret, const math::Vec3& base,
                                    std::span<const PlayerBox> players_on_foot) {
    TurretSolution solution;
    if (collision == nullptr) return solution;
    // Number and generation together name the turret's own vehicle, so that its models don't stop
    // the shot leaving the muzzle.
    const std::array<std::uint32_t, 2> skipped{turret.vehicle.number, turret.vehicle.generation};
    const bots::TurretTags& tags = turret.tags;
    // The aim is stored before the landing test, so a turret still pointing elsewhere gets a
    // direction to turn to while clear stays unset. The landing test uses the present direction,
    // not this aim.
    solution.aim = arc_aim_at(*collision, models, skipped, tags.muzzle, tags.projectile_speed, base);
    if (!arc_hits_target(*collision, models, skipped, tags.muzzle, tags.direction, tags.projectile_speed, base))
        return solution;
    // With the muzzle 1600 units from the base the line is 1664 long. That holds for a tag
    // direction of unit length, since the end point is scaled straight from it.
    const float length = turret_distance(tags.muzzle, base) + TURRET_LINE_OVERSHOOT;
    const math::Vec3 end{tags.muzzle[0] + tags.direction[0] * length,
                         tags.muzzle[1] + tags.direction[1] * length,
                         tags.muzzle[2] + tags.direction[2] * length};
    // The players are tested against a straight segment, not the arc. An empty list gives true, so
    // with nobody on foot the landing test alone decides.
    solution.clear = std::none_of(players_on_foot.begin(), players_on_foot.end(), [&](const PlayerBox& box) {
        return segment_crosses_box(tags.muzzle, end, box.mins, box.maxs, TURRET_LINE_PAD);
    });
    return solution;
}

TurretSolution bas_turret_solution(BotWorld& world, std::uint64_t slot,
                                   const TurretContext& turret, const math::Vec3& base,
                                   std::span<const BreachModel> models) {
    const world::CollisionWorld* collision = world.collision_world();
    if (collision == nullptr) return TurretSolution{};
    const game::host::GameHost* level = turret_level_of(world);
    std::vector<PlayerBox> on_foot;
    for (std::size_t other = 0; other < world.client_slot_count(); ++other) {
        if (other == slot) continue;
        const game::cod1::PlayerCod1* player = world.held_player(other);
        if (player == nullptr || !spots_in_play(*player)) continue;
        // Seated players are left out of the line test. Without a level no seat can be looked up,
        // and each player in play then counts as on foot. Teams are not compared in this loop.
        if (level != nullptr && game::vehicle::seat_of_client(level->vehicles, other)) continue;
        on_foot.push_back(spots_player_box(*player, 0.0f));
    }
    return turret_solution_over(collision, models, turret, base, on_foot);
}

}  // namespace brov::bots::cod1

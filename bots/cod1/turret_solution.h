#pragma once
// A driven tank turret's answer for one enemy base in United Offensive's
// base assault: where its lobbed shot must aim to land on the base, and
// whether it may fire now (its current aim already lands there and no
// player on foot stands in the line). The deal phase asks for one per base
// and bot that works a turret. Frame thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "bots/cod1/breach.h"
#include "bots/cod1/player_boxes.h"
#include "bots/record.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod1 {

class BotWorld;

// The turret a bot works: its vehicle (whose own models the shot passes)
// and the turret's tags.
struct TurretContext {
    game::entity::EntityHandle vehicle;
    bots::TurretTags tags;
};

// The bot's turret context: its seat block carries turret tags, the level
// has vehicles and one of them seats the bot. None otherwise.
std::optional<TurretContext> turret_context_of(BotWorld& world, std::uint64_t slot,
                                               const bots::BotView& view);

// The solution over a world: no aim and clear 0 without one. The aim is the
// lobbed shot's aim point at the base; the turret is clear when its shot
// along the current aim lands on the base and the line from the muzzle
// along that aim, 64 units past the base's distance, crosses no box of
// `players_on_foot` grown by 8.
TurretSolution turret_solution_over(const world::CollisionWorld* world, std::span<const BreachModel> models,
                                    const TurretContext& turret, const math::Vec3& base,
                                    std::span<const PlayerBox> players_on_foot);

// `turret_solution_over` through the level's collision world, with the
// boxes of the in-play players other than the bot who hold no vehicle seat.
TurretSolution bas_turret_solution(BotWorld& world, std::uint64_t slot,
                                   const TurretContext& turret, const math::Vec3& base,
                                   std::span<const BreachModel> models);

}  // namespace brov::bots::cod1

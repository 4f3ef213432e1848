#pragma once
// The CoD1/UO objective deal: each frame the level's objective inputs
// become every bot's share of them: its rank within its team, and per
// gametype the objective blocks of its view (retrieval, Behind Enemy Lines,
// the United Offensive modes and search and destroy). Frame thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bots/cod1/breach.h"
#include "bots/cod1/objectives.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots::cod1 {

class BotWorld;

// The bot's rank among `same_team_slots` (its own included) by the draw of
// its team and level: a permutation of 0..n−1 for a team.
std::uint64_t team_rank(std::uint64_t slot, std::uint32_t team, std::uint32_t seed,
                        std::span<const std::uint64_t> same_team_slots);

// The search-and-destroy side's coin, 0 or 1.
std::uint32_t sd_side_coin(std::uint32_t team, std::uint32_t seed);

// The candidate nearest to `point` (the lower slot on a tie), unless the
// previous pick is a candidate at most 512 units farther.
std::optional<std::uint64_t> pick_runner(const math::Vec3& point,
                                         std::span<const std::pair<std::uint64_t, math::Vec3>> candidates,
                                         std::optional<std::uint64_t> previous);

// What the deal reads of the server besides the inputs: the standable point
// between two box corners, and whether a client slot is in use past
// connecting (with its origin).
struct DealServer {
    std::function<math::Vec3(const math::Vec3&, const math::Vec3&)> walk_point;
    std::function<std::optional<math::Vec3>(std::uint64_t)> client_origin;
};

// The phase runs in this order: `deal_team_blocks` (retrieval and Behind
// Enemy Lines), the vehicles step, the breach models
// (`breach_models_near_bases` of the posed models), `deal_gametype_blocks`
// (capture the flag, domination, headquarters, search and destroy) with
// `deal_base_assault` for base assault.

// The retrieval and Behind Enemy Lines blocks of every row.
// `runner_picks` carries each objective's runner to the next frame.
void deal_team_blocks(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                      std::uint8_t level_serial, std::span<bots::BotViewRow> rows,
                      std::vector<std::optional<std::uint64_t>>& runner_picks);

// The capture-the-flag, domination, headquarters and search-and-destroy
// blocks of every row; base assault is `deal_base_assault`'s.
void deal_gametype_blocks(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                          std::uint8_t level_serial, std::span<bots::BotViewRow> rows, const DealServer& server);

// The posed models lying less than 1564 units (3D) from some base, in
// order: the ones a shot at a base may meet.
std::vector<BreachModel> breach_models_near_bases(std::span<const BreachModel> posed,
                                                  std::span<const bots::Base> bases);

// Whether the deal poses the breach models: some row holds a launcher or
// sits at a turret whose tags were read.
bool breach_models_wanted(std::span<const bots::BotViewRow> rows);

// A bot's turret, when it sits at one: whether it has a turret context,
// and the solution for a base.
struct TurretHooks {
    std::function<bool(std::uint64_t slot)> context;
    std::function<TurretSolution(std::uint64_t slot, const bots::Base& base)> solve;
};

// The base-assault block of every row of team 1 or 2: its base entries
// with the turret solutions per base (none without a turret context, for
// an own base and for a breached one), the pickups and the bot's rank.
void deal_base_assault(BotWorld& world, const bots::BaseAssault& bas,
                       const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                       std::uint8_t level_serial, std::span<bots::BotViewRow> rows,
                       std::span<const BreachModel> models, const TurretHooks& turret);

// The deal's server: walk points through the world's memo over its
// navigation graph, and the origin of a slot holding a player.
DealServer deal_server_cod1(BotWorld& world);

// The whole objective deal over the world, in this order: the
// retrieval and Behind Enemy Lines blocks ("deal" keeps the runners), the
// vehicles step ("deal/vehicles"), the breach models ("deal/breach
// models": posed only in base assault with a level and some bot holding a
// launcher or a turret), then the gametype blocks with base assault's
// turret solutions ("deal/uo" when the level has United Offensive
// objectives).
void deal_bot_roles(BotWorld& world, const Cod1ObjectiveInputs& inputs,
                    std::span<const std::int32_t> team_table, std::uint8_t level_serial,
                    std::span<bots::BotViewRow> rows);

// Each row's pick-up spot offer among the level's health items
// (`health_pickups`) and the guns lying in it (the inputs' gun pickups).
void deal_pickup_offers(std::span<const math::Vec3> health_pickups, const Cod1ObjectiveInputs& inputs,
                        std::span<bots::BotViewRow> rows);

// Each bot's objective spot for the objective its dealt view gives it
// (`fill_objective_spots` over the world's bot records); the last step of
// the phase, as it reads every block dealt before it.
void deal_objective_spots(BotWorld& world, std::span<bots::BotViewRow> rows);

}  // namespace brov::bots::cod1

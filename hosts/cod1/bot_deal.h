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

#include "bots/record.h"
#include "hosts/cod1/bot_objectives.h"
#include "math/vec3.h"

namespace brov::hosts::cod1 {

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

// The retrieval, Behind Enemy Lines, capture-the-flag, domination,
// headquarters and search-and-destroy blocks of every row.
// `runner_picks` carries each objective's runner to the next frame. Base
// assault, the vehicles step and the breach models are the host's.
void deal_objective_blocks(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                           std::uint8_t level_serial, std::span<bots::BotViewRow> rows, const DealServer& server,
                           std::vector<std::optional<std::uint64_t>>& runner_picks);

}  // namespace brov::hosts::cod1

#pragma once
// The CoD2 bots' route-step inputs: the movement snapshot the route follower
// simulates a bot's own moves from, built off its CoD2 player state, and the
// per-bot input rows of a frame, each pointing at its view row. Pure; the
// CoD2 bots' driver calls both on the frame thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bots/plan_input.h"
#include "bots/record.h"
#include "cod2/player_state.h"

namespace brov::bots::cod2 {

// The snapshot of `ps` at `level_time`. The motion words are the velocity's
// three words and the first word of the smoothed velocity, the four that
// follow the origin in the game's own player-state layout; the time since is
// that since `jumpTime` (the largest float when it is below 1, never below
// 0); the copied words are the ladder vector `vLadderVec` and
// `jumpOriginZ`, which the follower's simulated moves start from.
MovementSnapshot movement_snapshot_cod2(const ::brov::cod2::Cod2PlayerState& ps, std::int32_t level_time,
                                        std::uint8_t variant);

// One bot's route input of a frame.
struct RouteInputCod2 {
    BotViewRow* row = nullptr;
    std::uint64_t slot = 0;
    // The cover input at the row's position; none past the list's end.
    const CoverInput* cover = nullptr;
    // None when the slot holds no valid player.
    std::optional<MovementSnapshot> snapshot;
    // 1 and all zero without a bot record.
    std::uint64_t rng = 1;
    RouteRecordFlags flags{};
    std::uint8_t level_serial = 0;
    std::optional<PlayerView> player;
};

// What the input rows read of the host: the bot's player state while it has
// a valid player (none otherwise) and its player view.
struct StepInputSourceCod2 {
    std::function<const ::brov::cod2::Cod2PlayerState*(std::uint64_t slot)> player_state;
    std::function<std::optional<PlayerView>(std::uint64_t slot)> player_view;
};

// One input per row of `rows`, in order; the snapshots are taken at
// `level_time` with variant byte 1.
std::vector<RouteInputCod2> build_step_inputs_cod2(std::span<BotViewRow> rows, std::span<const CoverInput> covers,
                                                   const std::map<std::uint64_t, BotRecord>& bots,
                                                   std::uint8_t level_serial, std::int32_t level_time,
                                                   const StepInputSourceCod2& source);

}  // namespace brov::bots::cod2

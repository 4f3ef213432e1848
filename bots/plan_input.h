#pragma once
// What the plans get of each bot: the navigation nodes its routes must
// avoid because script brushes cover them, the height it may fall without
// harm, and the record switches its route step reads.
//
// Avoid lists are shared, never copied: a bot near no tracked brush, or
// without a position, gets the tracker's prepared list itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bots/follower_drivers.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// Node indices sorted ascending without duplicates; never null.
using AvoidList = std::shared_ptr<const std::vector<std::uint32_t>>;

// An empty list.
AvoidList empty_avoid_list();

// The same list, or lists with the same indices in the same order.
bool avoid_lists_eq(const AvoidList& a, const AvoidList& b);

// A script brush the navigation upkeep follows: where it is and, when it
// has one, the nodes around it with the distance recorded for each.
struct TrackedBrush {
    math::Vec3 position{};
    std::optional<std::vector<std::pair<std::uint32_t, float>>> nodes;
};

// The upkeep's record of the script brushes, emptied at every level start.
struct ScriptBrushTracker {
    std::unordered_map<std::uint64_t, TrackedBrush> brushes;
    // Avoided from every position, and from a position near no brush.
    AvoidList base_avoid = empty_avoid_list();
    AvoidList full_avoid = empty_avoid_list();
};

void reset_script_brush_tracker(ScriptBrushTracker& tracker);

// The nodes a bot at `position` avoids: every node of each brush farther
// than 360 units (horizontally or in height), and of a near brush those
// recorded below its horizontal distance less 48, over `base_avoid`.
// Without a position `base_avoid`; near no brush `full_avoid`.
AvoidList brush_avoid_list(const ScriptBrushTracker& tracker, const std::optional<math::Vec3>& position);

// The fall-damage heights of the level.
struct FallDamageHeights {
    float min = 0.0f;
    float max = 0.0f;
};

// The height a bot with `health` of `max_health` falls without dying:
// between the fall-damage heights by its health percentage, rounded up to
// the game's own percent steps. +infinity when the heights or the maximum
// health make no sense.
float safe_fall_height(std::int32_t health, std::int32_t max_health, const FallDamageHeights& heights);

// The state the follower simulates the bot's own moves from. The tuning
// values are the same for every bot.
struct MovementSnapshot {
    math::Vec3 position{};
    math::Vec3 position_copy{};
    std::array<std::uint32_t, 4> motion_words{};
    float yaw = 0.0f;
    float yaw_copy = 0.0f;
    std::uint32_t zero_word = 0;
    std::uint32_t entity_word = 1022;
    bool on_ground = false;
    bool flag_bit5 = false;
    bool flag_bit19 = false;
    float time_since = 0.0f;
    std::array<std::uint32_t, 4> copied_words{};
    std::array<float, 6> tuning_a{256.0f, 480.0f, 0.007f, 0.0075f, 0.03f, 8.0f};
    std::array<std::int32_t, 2> tuning_counts{100, 55};
    std::array<float, 6> tuning_b{1.0f, 190.0f, 800.0f, 60.0f, 60.0f, 1.0f};
    std::uint8_t variant = 0;
    std::uint8_t tag_byte = 2;
    std::uint32_t tag_word = 0xFFFF;
    bool operator==(const MovementSnapshot&) const = default;
};

// The record switches a route step reads, in their request order.
using RouteRecordFlags = std::array<bool, 5>;
RouteRecordFlags route_record_flags(bool plan_flag_a, bool plan_flag_b, bool plan_flag_c, bool plan_gate_1,
                                    bool plan_gate_2, bool route_reset);
// All clear without a record; `route_reset` is read, not cleared.
RouteRecordFlags route_record_flags(const BotRecord* record);

// A game's own copy of the bot's move for its plans, so that the plans'
// route step simulates from what the per-bot loop's host follower does:
// the move state (none: from the bot's view) and the fall the bot survives
// (none: any).
struct PlanMove {
    std::optional<FollowerMoveState> move_state;
    std::optional<float> fall_allowance;
};

// One bot's plan input.
struct PlanInput {
    std::uint64_t slot = 0;
    // The bot's view as the plans saw it, and its cover request.
    const BotView* snapshot = nullptr;
    const CoverInput* aux_entry = nullptr;
    bool has_client = false;
    // Meaningful only with a client.
    float safe_fall_height = 0.0f;
    std::uint64_t route_seed = 1;
    AvoidList avoid = empty_avoid_list();
    std::uint32_t level_serial = 0;
    RouteRecordFlags flags{};
    std::uint8_t zero = 0;
    // The host's movement snapshot of the bot, which the plan's route step
    // request carries as the per-bot loop's does.
    std::optional<MovementSnapshot> movement;
    // The host's copy of the bot's move, when its plans read one.
    std::optional<PlanMove> plan_move;
};

// What the plan inputs read of the frame.
struct PlanInputContext {
    const std::map<std::uint64_t, BotRecord>* bots = nullptr;
    const ScriptBrushTracker* tracker = nullptr;
    FallDamageHeights heights;
    std::uint8_t level_serial = 0;
};

// The input of the bot of `row` with its cover request (none past the end
// of the frame's list); `has_client` whether its slot holds a client in
// the game.
PlanInput gather_plan_input(const BotViewRow& row, const CoverInput* aux_entry, bool has_client,
                            const PlanInputContext& context);

}  // namespace brov::bots

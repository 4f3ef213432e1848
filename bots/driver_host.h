#pragma once
// What a game's bot host gives the bots' frame: the 24 operations the frame
// calls, in its order, and the accessors several of its steps read. A host
// answers none or an empty list where the game state an operation needs is
// absent (no level, a free slot); an operation a game does not need is an
// empty step, still called inside its span.
//
// The usercmd is the host's own (`Host::UserCmd`, value-initialised to all
// zeros, with a signed 32-bit `server_time`); the frame copies the brain's
// usercmds unchanged but for their server times.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bots/driver_memory.h"
#include "bots/follower_yields.h"
#include "bots/plan_input.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// One bot's route step as the per-bot loop hands it to the host's route
// follower: the bot, its view as the goal step left it, the goal, the
// record's `rng`, `route_reset` as the step took it and the creation
// switches, the frame's `level_serial`, and the other bots' active steps
// (`collect_other_bots_view`), gathered only when the follower asks.
struct RouteStepInput {
    std::uint64_t slot = 0;
    BotView* view = nullptr;
    ReactionGoal goal;
    std::uint64_t rng = 0;
    bool route_reset = false;
    bool plan_flag_a = false;
    bool plan_flag_b = false;
    bool plan_flag_c = false;
    bool plan_gate_1 = false;
    bool plan_gate_2 = false;
    std::uint8_t level_serial = 0;
    bots::PeerIntents other_bots;
    // From the bot's plan input, when the plans gathered one.
    std::optional<float> safe_fall_height;
    std::optional<AvoidList> avoid;
    // The state the follower simulates the bot's moves from; none when the
    // host keeps none.
    std::optional<MovementSnapshot> snapshot;
    // The plans' copy of the bot's move (none in the per-bot loop, whose
    // host follower reads the game itself).
    std::optional<PlanMove> plan_move;
    // The frame's route survey; none routes the bot as if it were alone.
    const FrameRouteSurvey* survey = nullptr;
};

// The follower's answer: its outcome (none, 0 or 1), the point the step
// reached (none when it reached none) and the bot's new random state.
struct RouteStepOutput {
    std::optional<std::uint32_t> outcome;
    std::optional<math::Vec3> reached;
    std::uint64_t rng = 0;
};

template <class Host>
concept BotDriverHost = requires(Host& host, std::uint64_t slot, std::uint32_t sequence, std::string_view text,
                                 std::vector<BotCommand>& commands, const std::vector<std::int32_t>& team_table,
                                 const Sighting& sighting, const SenseHint& hint, const math::Vec3& point,
                                 const std::optional<SpotMemoryEntry>& remembered, const BotObjectiveInputs& objectives,
                                 std::span<BotViewRow> views, BotView& view, ReactionGoal& goal, std::uint32_t& budget,
                                 const RouteStepInput& route_step, nav::FollowerState& follower,
                                 std::span<const typename Host::UserCmd> usercmds,
                                 std::span<PlanInput> plan_inputs) {
    { typename Host::UserCmd{}.server_time } -> std::convertible_to<std::int32_t>;

    // Accessors.
    { host.bot_records() } -> std::same_as<std::map<std::uint64_t, BotRecord>&>;
    { host.driver_memory() } -> std::same_as<BotDriverMemory&>;
    { host.quick_statements() } -> std::same_as<QuickStatementState&>;
    { host.client_slot_count() } -> std::convertible_to<std::size_t>;
    { host.slot_in_use(slot) } -> std::same_as<bool>;
    { host.last_attack(slot) } -> std::same_as<std::optional<LastAttack>>;
    // The index of the menu among the game's menu configstrings.
    { host.menu_index(text) } -> std::same_as<std::optional<std::uint32_t>>;
    { host.level_serial() } -> std::convertible_to<std::uint8_t>;
    { host.level_time() } -> std::convertible_to<std::int32_t>;
    { host.nav_graph() } -> std::same_as<std::shared_ptr<const nav::NavGraph>>;
    { host.collision_world() } -> std::same_as<const world::CollisionWorld*>;
    // The walk over the host's per-client tables for keys whose client left,
    // and the purge of one slot from every table.
    { host.stale_client_keys() } -> std::same_as<std::vector<std::uint64_t>>;
    host.purge_client_records(slot);

    // The operations, in the frame's order.
    { host.take_noise_events() } -> std::same_as<std::vector<NoiseEvent>>;
    host.bot_upkeep();
    host.nav_step();
    host.after_nav_step();
    { host.team_table() } -> std::same_as<std::vector<std::int32_t>>;
    { host.bot_inputs(slot, std::uint8_t{}, commands) } -> std::same_as<BotInputAnswer>;
    { host.objective_inputs() } -> std::same_as<BotObjectiveInputs>;
    { host.players(team_table) } -> std::same_as<std::vector<TeamMember>>;
    { host.sight(slot, team_table) } -> std::same_as<Sighting>;
    { host.survey(slot, sighting, hint) } -> std::same_as<std::optional<BotView>>;
    { host.spot_survey(slot, point, team_table, remembered, true) } -> std::same_as<ClearShotSpot>;
    { host.cover_input(slot, sighting) } -> std::same_as<CoverInput>;
    host.vehicle_deal(objectives, team_table, std::uint8_t{}, views);
    { host.player_view(slot) } -> std::same_as<std::optional<PlayerView>>;
    host.pre_route(slot, view);
    host.drive_goal(slot, goal, view);
    // The state the follower simulates the bot's own moves from, as the
    // plans and the route step both take it (none: the game keeps none).
    { host.movement_snapshot(slot) } -> std::same_as<std::optional<MovementSnapshot>>;
    // Each plan input's copy of the bot's move for the plans' route step.
    host.plan_moves(plan_inputs);
    // The game's route follower on the bot's follower state, drawing on the
    // frame's search budget.
    { host.follow_route(route_step, follower, budget) } -> std::same_as<RouteStepOutput>;
    host.pre_think(slot, view);
    // The lob planner toward the bot's look point.
    host.lob_probe(slot, view, point, team_table);
    host.client_command(slot, sequence, text);
    host.apply_userinfo(slot);
    host.user_move(slot, usercmds);
    host.acknowledge_reliable(slot);
    host.after_moves();
};

}  // namespace brov::bots

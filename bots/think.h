#pragma once
// The per-bot block of the bots' frame. "bots/bodies and paths" runs once,
// before the plans: it keeps the stuck counters and gathers the lists the
// plans read. Then, for each view in slot order, `think_bot` settles where
// the bot would flee and whom it would hunt, what it wants to reach, how it
// gets there, what lies around it and what it does, and appends the bot's
// move and requests for the landing. Each step reuses last frame's or the
// plan's answer while its inputs are exactly the same.
//
// Missing inputs degrade: without a graph no flee, hunt or route step runs
// (and the give-way step gets no graph); without a collision world flee,
// hunt, wall probes and blocked directions read as none or zero. Main
// thread only; the plan results it reads were made earlier on the pool from
// the same inputs.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "bots/driver_host.h"
#include "bots/follower_yields.h"
#include "bots/frame.h"
#include "bots/plan_input.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "bots/route_reuse.h"
#include "bots/route_survey.h"
#include "bots/settings.h"
#include "world/collision/query.h"

namespace brov::bots {

// The frame's route search budget before the first route step.
inline constexpr std::uint32_t ROUTE_BUDGET = 4000;

// One frame of a bot in play at `origin`: each anchor is kept while the bot
// stands within its reach (5 units near, 30 far) and its count grows, else
// it moves to `origin` with a count of 1.
void update_stuck_counter(StuckCounter& counter, const math::Vec3& origin);

// Whether the hunt is considered: bit 0 of `held_cover_valid`, a
// `hunt_mode` other than `Heard` and `None`, and the profile's sighting
// memory less the hunt delay (at least 0) no more than 70, 70, 60 or 50 by
// effective skill.
bool hunt_considered(const BotRecord& record);

// Whether the record's step is an active close step around `origin`: a
// `step_kind` outside −1..8 with its radius and the bot's squared distance
// from the anchor both below 225 (a NaN distance reads as the radius).
bool active_close_step(const BotRecord& record, const math::Vec3& origin);

// Whether `memory` holds every seen key in the state the probes saw; keys it
// lacks are added with the seen state.
bool probe_memory_agrees(std::unordered_map<ProbeKey, std::uint8_t, ProbeKeyHash>& memory,
                         std::span<const ProbeSeen> seen);

// The slots of the rows whose `team_role` is `None`, in order.
std::vector<std::uint64_t> collect_unflagged_ids(std::span<const BotViewRow> rows);

// For every entry of `positions` but `own`, in order, a bot of `bots`
// within `slot_count` whose follower state holds an active step (a move
// point, moving): its position and the offset to its move point.
std::vector<bots::PeerIntent> collect_other_bots_view(std::span<const PlanPlayer> positions,
                                                      std::uint64_t own,
                                                      const std::map<std::uint64_t, BotRecord>& bots,
                                                      const BotDriverMemory& memory, std::size_t slot_count);

// The hunt's line test: a point trace from 60 units above `from` reaches
// `to`.
bool hunt_line_clear(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to);

namespace detail {

inline BotRecord& frame_record(std::map<std::uint64_t, BotRecord>& bots, std::uint64_t slot) {
    auto found = bots.find(slot);
    if (found == bots.end()) internal_error("a bot view without a bot record");
    return found->second;
}

template <class UserCmd, class Brain>
void flee_and_hunt(BotFrame<UserCmd>& frame, BotDriverMemory& memory, const BotSeams<Brain>& seams,
                   BotRecord& record, BotViewRow& row, const PlanResult* plan) {
    BotView& view = row.view;
    const math::Vec3& position = view.self.origin;
    const bool graph_and_world = frame.graph != nullptr && frame.world != nullptr;
    if (record.retreat_plan && graph_and_world) {
        if (plan && plan->flee && plan->flee->bot_position == position && plan->flee->plan == *record.retreat_plan) {
            view.flee_result = plan->flee->answer;
        } else {
            view.flee_result = seams.tactics.flee_search(*frame.graph, *frame.world, position, *record.retreat_plan);
        }
    }
    if (!hunt_considered(record)) {
        memory.hunt_cache.erase(row.slot);
        view.hunt_kind = 0;
        return;
    }
    auto cached = memory.hunt_cache.find(row.slot);
    if (cached != memory.hunt_cache.end() && cached->second.target_point == record.hunt_target_point) {
        view.hunt_kind = cached->second.kind;
        view.hunt_point = cached->second.point;
        return;
    }
    if (!graph_and_world) {
        view.hunt_kind = 0;
        return;
    }
    HuntAnswer answer;
    if (plan && plan->hunt && plan->hunt->target_point == record.hunt_target_point &&
        plan->hunt->bot_position == position) {
        answer = HuntAnswer{plan->hunt->kind, plan->hunt->point};
    } else {
        const world::CollisionWorld& world = *frame.world;
        answer = seams.brain.hunt_vantage_search(
            *frame.graph, position, record.hunt_target_point,
            [&world](const math::Vec3& from, const math::Vec3& to) { return hunt_line_clear(world, from, to); });
    }
    if (answer.kind == 0) answer.point = view.hunt_point;
    memory.hunt_cache[row.slot] = HuntCacheEntry{record.hunt_target_point, answer.kind, answer.point};
    view.hunt_kind = answer.kind;
    view.hunt_point = answer.point;
}

// What the plan inputs read of the host and the frame. A host that keeps
// no script brush tracker avoids nothing; one without fall-damage heights
// falls any height.
template <BotDriverHost Host>
PlanInputContext plan_input_context(Host& host, const BotFrame<typename Host::UserCmd>& frame) {
    PlanInputContext context;
    context.bots = &host.bot_records();
    if constexpr (requires { host.script_brush_tracker(); }) context.tracker = host.script_brush_tracker();
    if constexpr (requires { host.fall_damage_heights(); }) context.heights = host.fall_damage_heights();
    context.level_serial = frame.level_serial;
    return context;
}

template <BotDriverHost Host>
void route_step(Host& host, BotFrame<typename Host::UserCmd>& frame, BotRecord& record, BotViewRow& row,
                const ReactionGoal& goal, const PlanResult* plan) {
    if (frame.graph == nullptr || row.view.vehicle_seat) return;
    BotDriverMemory& memory = host.driver_memory();
    const bool has_client = host.player_view(row.slot).has_value();
    // The route step reads no cover request.
    const PlanInput gathered = gather_plan_input(row, nullptr, has_client, plan_input_context(host, frame));
    RouteStepInput input;
    input.slot = row.slot;
    input.view = &row.view;
    input.goal = goal;
    input.rng = record.rng;
    input.route_reset = std::exchange(record.route_reset, false);
    input.plan_flag_a = record.plan_flag_a;
    input.plan_flag_b = record.plan_flag_b;
    input.plan_flag_c = record.plan_flag_c;
    input.plan_gate_1 = record.plan_gate_1;
    input.plan_gate_2 = record.plan_gate_2;
    input.level_serial = frame.level_serial;
    input.other_bots = [&host, &frame, slot = row.slot] {
        return collect_other_bots_view(frame.plan_players, slot, host.bot_records(), host.driver_memory(),
                                       host.client_slot_count());
    };
    if (has_client) input.safe_fall_height = gathered.safe_fall_height;
    input.avoid = gathered.avoid;
    input.snapshot = host.movement_snapshot(row.slot);
    input.survey = memory.route_survey.get();
    nav::FollowerState follower;
    RouteStepOutput output;
    if (plan != nullptr && plan->route != nullptr &&
        route_step_reusable(*plan->route, frame.route_budget, goal, route_step_request(input), row.view,
                            input.other_bots)) {
        take_route_cost(frame.route_budget, plan->route->cost);
        follower = plan->route->follower;
        output = plan->route->output;
        row.view = plan->route->view_after;
    } else {
        if (auto kept = memory.route_map.find(row.slot); kept != memory.route_map.end()) {
            follower = std::move(kept->second);
            memory.route_map.erase(kept);
        }
        output = host.follow_route(input, follower, frame.route_budget);
    }
    memory.route_map[row.slot] = std::move(follower);
    if (output.outcome) {
        ++memory.route_runs;
        memory.route_outcomes += *output.outcome;
    }
    record.rng = output.rng;
    if (goal.kind == GOAL_GO_TO && output.reached) {
        record.route_done = true;
        record.route_done_point = *output.reached;
        record.route_reached = *output.reached == goal.point;
    } else {
        record.route_done = false;
        record.route_reached = false;
    }
}

template <BotDriverHost Host>
void probe_step(Host& host, BotFrame<typename Host::UserCmd>& frame, const BotSeams<BrainCmd<Host>>& seams,
                BotRecord& record, BotViewRow& row) {
    BotDriverMemory& memory = host.driver_memory();
    BotView& view = row.view;
    const std::optional<PlayerView> player = host.player_view(row.slot);
    const bool steady = host.slot_in_use(row.slot) && player && player->alive && player->on_ground &&
                        !player->move_flag && frame.world != nullptr;
    {
        BotSpan walls(seams.profiler, "probes/drops and walls");
        const bool wanted = !view.sight.seen || record.probe_hold != 0 ||
                            active_close_step(record, view.self.origin) ||
                            seams.brain.objective_holds_bot(record, view);
        view.wall_probes = {};
        if (wanted && steady) {
            auto at = memory.probe_positions.find(row.slot);
            auto last = memory.probe_results.find(row.slot);
            if (at != memory.probe_positions.end() && last != memory.probe_results.end() &&
                at->second == player->origin && probe_memory_agrees(memory.probe_memory, last->second.seen)) {
                view.wall_probes = last->second.hits;
            } else {
                WallProbes probes = seams.tactics.probe_walls_around(*frame.world, player->origin, view);
                (void)probe_memory_agrees(memory.probe_memory, probes.seen);
                view.wall_probes = probes.hits;
                memory.probe_positions[row.slot] = player->origin;
                memory.probe_results[row.slot] = std::move(probes);
            }
        }
        view.blocked_directions = {};
        if (steady && seams.tactics.check_engage_ready(record, view)) {
            auto last = memory.blocked_memory.find(row.slot);
            if (last == memory.blocked_memory.end() || last->second.origin != player->origin) {
                memory.blocked_memory[row.slot] =
                    BlockedDirections{player->origin, seams.tactics.blocked_directions_8(*frame.world, player->origin)};
            }
            view.blocked_directions = memory.blocked_memory[row.slot].blocked;
        }
    }
    BotSpan lob(seams.profiler, "probes/lob");
    if (!record.shoot || !view.has_grenade) return;
    const std::optional<math::Vec3> look = seams.brain.bot_look_point(record, view);
    if (look && (record.throw_phase < 2 || record.life_mode))
        host.lob_probe(row.slot, view, *look, frame.team_table);
}

}  // namespace detail

// "bots/bodies and paths": the stuck counters of every bot slot, then the
// plans' lists and the route survey of the frame.
template <BotDriverHost Host>
void prepare_plan_inputs(Host& host, BotFrame<typename Host::UserCmd>& frame) {
    BotDriverMemory& memory = host.driver_memory();
    for (std::uint64_t slot : frame.bot_slots) {
        const std::optional<PlayerView> player = host.player_view(slot);
        if (player && player->alive) {
            update_stuck_counter(memory.stuck_counters[slot], player->origin);
        } else {
            memory.stuck_counters.erase(slot);
        }
    }
    std::vector<PlanPlayer> still;
    std::vector<RouteSurveyPlayer> surveyed;
    for (std::size_t slot = 0; slot < host.client_slot_count(); ++slot) {
        const std::optional<PlayerView> player = host.player_view(slot);
        if (player) surveyed.push_back(RouteSurveyPlayer{slot, *player});
        if (!player || !player->alive) continue;
        (player->move_flag ? frame.plan_players : still).push_back(PlanPlayer{slot, player->origin, player->velocity});
    }
    frame.plan_players.insert(frame.plan_players.end(), still.begin(), still.end());
    frame.stuck_list.assign(memory.stuck_counters.begin(), memory.stuck_counters.end());
    for (const BotViewRow& row : frame.views) {
        auto kept = memory.route_map.find(row.slot);
        if (kept == memory.route_map.end() || kept->second.path.empty() || frame.graph == nullptr) continue;
        CurrentRoute route{row.slot, row.slot < frame.team_table.size() ? frame.team_table[row.slot] : 0, {}};
        for (std::uint32_t node : kept->second.path) route.points.push_back(brov::at(frame.graph->positions, node));
        frame.current_routes.push_back(std::move(route));
    }
    frame.unflagged_ids = collect_unflagged_ids(frame.views);
    std::vector<RouteSurveyBot> bots;
    for (const BotViewRow& row : frame.views) bots.push_back(RouteSurveyBot{row.slot, row.view.self.spread_team_routes == 1});
    memory.route_survey = build_route_survey(frame.team_table, surveyed, bots, memory.route_map, frame.stuck_list);
}

// The five per-bot spans for the bot of `row`, with its plan result (null
// when the plans did not run for it).
template <BotDriverHost Host>
void think_bot(Host& host, BotFrame<typename Host::UserCmd>& frame, const BotSeams<BrainCmd<Host>>& seams,
               BotViewRow& row, const PlanResult* plan) {
    using UserCmd = typename Host::UserCmd;
    BotProfiler& profiler = seams.profiler;
    BotRecord& record = detail::frame_record(host.bot_records(), row.slot);
    BotDriverMemory& memory = host.driver_memory();
    {
        BotSpan span(profiler, "bots/cover and vantage");
        detail::flee_and_hunt(frame, memory, seams, record, row, plan);
    }
    ReactionGoal goal;
    {
        BotSpan span(profiler, "bots/goal");
        {
            BotSpan give_way(profiler, "goal/give way");
            const std::optional<GiveWayAnswer> answer = seams.brain.give_way_plan(
                row.slot, host.player_view(row.slot), frame.graph.get(), record, frame.current_routes);
            if (answer) {
                row.view.give_way = true;
                row.view.give_way_point = answer->point;
                memory.give_way_memory[row.slot] = *answer;
            } else {
                row.view.give_way = false;
                memory.give_way_memory.erase(row.slot);
            }
        }
        {
            BotSpan pre_route(profiler, "goal/pre route");
            host.pre_route(row.slot, row.view);
        }
        {
            BotSpan brain(profiler, "goal/brain");
            goal = seams.brain.pick_reaction_goal(record, row.view);
        }
        BotSpan drive(profiler, "goal/drive");
        const bool driving = row.view.vehicle_seat && row.view.vehicle_seat->seat == 1;
        if (goal.kind == GOAL_STAY || !driving) {
            memory.drive_memory.erase(row.slot);
        } else {
            host.drive_goal(row.slot, goal, row.view);
        }
    }
    {
        BotSpan span(profiler, "bots/route");
        detail::route_step(host, frame, record, row, goal, plan);
    }
    {
        BotSpan span(profiler, "bots/probes");
        {
            BotSpan pre_think(profiler, "probes/pre-think");
            host.pre_think(row.slot, row.view);
        }
        detail::probe_step(host, frame, seams, record, row);
    }
    BotSpan span(profiler, "bots/think");
    const BrainCmd<Host> usercmd = seams.brain.bot_grenade_and_fight(record, row.view);
    bool kill = std::exchange(record.kill_request, false);
    // A host may hold a bot's suicide back for this tick.
    if constexpr (requires { host.suicide_allowed(row.slot); }) kill = kill && host.suicide_allowed(row.slot);
    const bool seat = std::exchange(record.seat_change_request, false);
    const std::uint8_t chat = std::exchange(record.quick_chat_choice, std::uint8_t{255});
    if (kill) frame.bot_commands.push_back(BotCommand{row.slot, "kill"});
    if (seat) frame.bot_commands.push_back(BotCommand{row.slot, "prevvehslot"});
    if (chat != 255) frame.quick_chat_requests.push_back(QuickChatRequest{row.slot, chat});
    // A host with its own adapter turns the fight step's usercmd into the
    // game's usercmds itself; none lands nothing for the bot.
    if constexpr (requires { host.adapt_usercmds(row.slot, usercmd, record, row.view); }) {
        std::optional<std::vector<UserCmd>> usercmds =
            host.adapt_usercmds(row.slot, usercmd, record, row.view);
        if (usercmds) frame.landings.push_back(BotLanding<UserCmd>{row.slot, std::move(*usercmds)});
    } else {
        const bool multi = record.think_counter > 3 || (row.view.self.flag_b10 && !row.view.self.on_ground);
        frame.moves.push_back(BotMove<UserCmd>{row.slot, usercmd, multi});
    }
}

}  // namespace brov::bots

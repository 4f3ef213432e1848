#pragma once
// The bots' frame: the one routine that turns a game's bot slots into
// players, written once over the game's bot host (`BotDriverHost`) and run
// once per server frame before the game frame. It takes the host's noises,
// runs the upkeep, and with bots runs its 24 profiled spans in order: the
// inputs, the sense step (sight with its 100 ms cache, the survey, the
// standing box, hearing, the retreat input, the spot survey), the covers,
// the deal, the plans on the worker pool, the per-bot loop, and the landing
// of commands and usercmds. A bot the survey reports not present gets no
// view and is left out of every per-view step; the slot lists and the
// landing still include it.
//
// The parts later steps fill are seams with neutral answers (bots/frame.h):
// `BotBrain` (a zero usercmd and the goal to stay), `BotPool` (one thread,
// every section on the frame thread), `BotTactics` (no retreat). The
// per-bot loop is bots/think.h. Spans are timed only
// while the profiler collects: with profiling off no clock is read. The
// frame writes no log records. Main thread only; the pool's sections only
// read what they are given.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "bots/driver_host.h"
#include "bots/frame.h"
#include "bots/land.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "bots/team_deal.h"
#include "bots/think.h"
#include "nav/graph.h"
#include "platform/receive.h"
#include "world/collision/world.h"

namespace brov::bots {

// The cached sight of `slot` when it was computed at most 99 ms before
// `now`.
std::optional<Sighting> cached_sight(const BotDriverMemory& memory, std::uint64_t slot, std::int32_t now);

// New target when the sight names one the record does not engage (no
// engaged target, or another slot).
SenseHint sense_hint(const Sighting& sight, const BotRecord* record);

// Whether the player box (−15, −15, 0)..(15, 15, 70) at `origin` starts
// outside solid for the mask 0x810011; true without a world.
bool standing_clear(const world::CollisionWorld* world, const math::Vec3& origin);

// The noise the bot of `slot` at `position` hears best. When the bot is in
// `players` and `plan_flag_a` is set, an event is left out once two other
// players of its team (not the event's source) stand closer to it.
std::optional<HeardNoise> hear_noise(std::span<const NoiseEvent> events, std::span<const TeamMember> players,
                                     std::uint64_t slot, const math::Vec3& position, const BotRecord* record);

// The spot memory after a found spot: its time kept when the remembered
// spot is the very same point.
SpotMemoryEntry remembered_spot(const std::optional<SpotMemoryEntry>& before, const math::Vec3& point, std::int32_t now);

// Whether the frame defers its covers to the plans: a graph, a world, two
// views and a pool of two threads.
bool covers_wait_for_plans(bool graph, bool world, std::size_t views, std::size_t threads);

// The cover actions written into the views: a cached input's own cover, or
// the computed one, stored in `cover_cache` at `now`.
void apply_cover_results(BotDriverMemory& memory, std::span<BotViewRow> views, std::span<const CoverInput> inputs,
                         std::span<const CoverChoice> results, std::int32_t now);

namespace detail {

template <BotDriverHost Host>
void sense_bot(Host& host, BotFrame<typename Host::UserCmd>& frame, BotTactics& tactics, std::uint64_t slot) {
    BotDriverMemory& memory = host.driver_memory();
    auto& bots = host.bot_records();
    auto record_of = bots.find(slot);
    BotRecord* record = record_of == bots.end() ? nullptr : &record_of->second;

    // A host's own step before each bot's sight, cached or not.
    if constexpr (requires { host.before_sight(slot); }) host.before_sight(slot);
    std::optional<Sighting> sight = cached_sight(memory, slot, frame.level_time);
    if (!sight) {
        sight = host.sight(slot, frame.team_table);
        memory.sight_cache[slot] = SightCacheEntry{frame.level_time, *sight};
    }
    const SenseHint hint = sense_hint(*sight, record);
    std::optional<BotView> surveyed = host.survey(slot, *sight, hint);
    if (!surveyed) return;
    BotView& view = *surveyed;
    view.standing_clear = standing_clear(frame.world, view.self.origin);
    if (std::optional<HeardNoise> heard = hear_noise(frame.noise_events, frame.players, slot, view.self.origin, record)) {
        view.noise_heard = true;
        view.noise_point = heard->point;
    }
    const std::vector<math::Vec3> pickups = collect_near_points(
        frame.objectives.health_pickups,
        record ? std::optional<std::span<const AvoidedSpot>>(record->avoided_spots) : std::nullopt);
    view.retreat_result =
        tactics.plan_retreat(view, pickups, record ? record->retreat_point : std::nullopt, frame.graph.get());
    if (hint.new_target) {
        auto remembered_of = memory.spot_memory.find(slot);
        const std::optional<SpotMemoryEntry> remembered =
            remembered_of == memory.spot_memory.end() ? std::nullopt : std::optional(remembered_of->second);
        const ClearShotSpot spot = host.spot_survey(slot, hint.point, frame.team_table, remembered, true);
        view.shot_blocked = spot.blocked;
        view.spot = FoundPoint{spot.found, spot.point};
        if (spot.found) memory.spot_memory[slot] = remembered_spot(remembered, spot.point, frame.level_time);
    }
    frame.views.push_back(BotViewRow{slot, std::move(view)});
    frame.sense_hints.push_back(hint);
}

}  // namespace detail

// One bots' frame over `host`.
template <BotDriverHost Host>
void bot_tick(Host& host, const BotSeams<BrainCmd<Host>>& seams) {
    using UserCmd = typename Host::UserCmd;
    BotProfiler& profiler = seams.profiler;
    BotFrame<UserCmd> frame;
    frame.noise_events = host.take_noise_events();
    {
        BotSpan span(profiler, "bots/manage");
        host.bot_upkeep();
    }
    auto& bots = host.bot_records();
    if (bots.empty()) return;
    frame.level_time = host.level_time();
    frame.level_serial = host.level_serial();
    {
        BotSpan span(profiler, "bots/nav tick");
        host.nav_step();
    }
    host.after_nav_step();
    // After the navigation step, which may have swapped a graph in.
    frame.graph = host.nav_graph();
    frame.world = host.collision_world();
    // The workers are not woken ahead of the sections: a woken worker spins
    // until its job comes, and the frame's serial steps before its one
    // parallel section kept every worker spinning through them. Publishing
    // the section wakes them; they rest again after it.
    const bool pool_parallel = bots.size() >= 2 && seams.pool.thread_count() >= 2;
    {
        BotSpan span(profiler, "bots/commands and inputs");
        frame.team_table = host.team_table();
        for (const auto& entry : bots) frame.bot_slots.push_back(entry.first);
        for (std::uint64_t slot : frame.bot_slots) {
            const BotInputAnswer answer = host.bot_inputs(slot, frame.level_serial, frame.bot_commands);
            if (answer == BotInputAnswer::ApplyUserinfo) frame.userinfo_bots.push_back(slot);
            if (answer == BotInputAnswer::HoldIdle) frame.idle_bots.push_back(slot);
        }
        frame.objectives = host.objective_inputs();
        frame.players = host.players(frame.team_table);
    }
    {
        BotSpan span(profiler, "bots/sense");
        for (std::uint64_t slot : frame.bot_slots) detail::sense_bot(host, frame, seams.tactics, slot);
    }
    const bool graph_and_world = frame.graph != nullptr && frame.world != nullptr;
    {
        BotSpan span(profiler, "bots/covers");
        for (const BotViewRow& row : frame.views) frame.cover_inputs.push_back(host.cover_input(row.slot, row.view.sight));
        frame.covers_deferred = covers_wait_for_plans(frame.graph != nullptr, frame.world != nullptr,
                                                      frame.views.size(), seams.pool.thread_count());
        if (!frame.covers_deferred) {
            const std::vector<CoverChoice> results =
                graph_and_world ? seams.pool.cover_section(frame.cover_inputs, *frame.graph, *frame.world)
                                : std::vector<CoverChoice>(frame.cover_inputs.size());
            apply_cover_results(host.driver_memory(), frame.views, frame.cover_inputs, results, frame.level_time);
        }
    }
    {
        BotSpan span(profiler, "bots/deal");
        host.vehicle_deal(frame.objectives, frame.team_table, frame.level_serial, std::span<BotViewRow>(frame.views));
        // A host that hands over its tactical memory gets the team deal.
        if constexpr (requires { host.team_deal_parts(); }) {
            TeamDealParts parts = host.team_deal_parts();
            TeamDealInput input;
            input.views = frame.views;
            input.bots = &host.bot_records();
            input.team_table = frame.team_table;
            input.noise_events = frame.noise_events;
            input.players = frame.players;
            input.now = frame.level_time;
            input.level_serial = frame.level_serial;
            input.graph = frame.graph.get();
            TeamDealOutput dealt = deal_teams(input, frame.world, parts);
            frame.objective_avoid_lists = std::move(dealt.avoid_lists);
            frame.route_edges = std::move(dealt.route_edges);
        }
    }
    {
        BotSpan span(profiler, "bots/bodies and paths");
        prepare_plan_inputs(host, frame);
    }
    {
        BotSpan span(profiler, "bots/plans");
        if (frame.covers_deferred) {
            {
                BotSpan gather(profiler, "plans/gather");
                const PlanInputContext context = detail::plan_input_context(host, frame);
                frame.plan_inputs.reserve(frame.views.size());
                for (std::size_t i = 0; i < frame.views.size(); ++i) {
                    const BotViewRow& row = frame.views[i];
                    const CoverInput* cover = i < frame.cover_inputs.size() ? &frame.cover_inputs[i] : nullptr;
                    PlanInput input = gather_plan_input(row, cover, host.player_view(row.slot).has_value(), context);
                    input.movement = host.movement_snapshot(row.slot);
                    frame.plan_inputs.push_back(std::move(input));
                }
                host.plan_moves(frame.plan_inputs);
            }
            {
                BotSpan map(profiler, "plans/map");
                frame.plan_results = seams.pool.plans_section(frame.plan_inputs);
            }
        } else {
            { BotSpan gather(profiler, "plans/gather"); }
            { BotSpan map(profiler, "plans/map"); }
        }
        if (pool_parallel) seams.pool.rest();
        if (frame.covers_deferred) {
            std::vector<CoverChoice> results;
            if (frame.plan_results.size() == frame.views.size()) {
                for (const PlanResult& plan : frame.plan_results) results.push_back(plan.cover);
            } else {
                results = seams.pool.cover_section(frame.cover_inputs, *frame.graph, *frame.world);
            }
            apply_cover_results(host.driver_memory(), frame.views, frame.cover_inputs, results, frame.level_time);
        }
    }
    frame.route_budget = ROUTE_BUDGET;
    for (std::size_t i = 0; i < frame.views.size(); ++i) {
        const PlanResult* plan = i < frame.plan_results.size() ? &frame.plan_results[i] : nullptr;
        think_bot(host, frame, seams, frame.views[i], plan);
    }
    {
        BotSpan span(profiler, "bots/land");
        land_bot_commands(host, frame);
    }
    {
        BotSpan span(profiler, "bots/moves");
        land_bot_moves(host, frame);
    }
    host.after_moves();
}

}  // namespace brov::bots

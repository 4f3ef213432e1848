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
// The parts later steps fill are seams with neutral answers: `BotBrain` (a
// zero usercmd and the goal to stay), `BotPool` (one thread, every section
// on the frame thread), `BotTactics` (no retreat). Spans are timed only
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
#include "bots/land.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "nav/graph.h"
#include "platform/receive.h"
#include "world/collision/world.h"

namespace brov::bots {

// Where the frame's spans go: asked at each span's start whether a profile
// is collecting, the clock read only then, the elapsed time handed over at
// the span's end. The default is the tick profiler.
class BotProfiler {
public:
    virtual ~BotProfiler() = default;
    virtual bool span_opens(std::string_view label);
    virtual platform::Instant now();
    // `label` is a static text.
    virtual void span_closes(std::string_view label, platform::Clock::duration elapsed);
};

// One span, open for the lifetime of the object.
class BotSpan {
public:
    BotSpan(BotProfiler& profiler, std::string_view label) : profiler_(profiler), label_(label) {
        if (profiler_.span_opens(label_)) start_ = profiler_.now();
    }
    ~BotSpan() {
        if (start_) profiler_.span_closes(label_, profiler_.now() - *start_);
    }
    BotSpan(const BotSpan&) = delete;
    BotSpan& operator=(const BotSpan&) = delete;

private:
    BotProfiler& profiler_;
    std::string_view label_;
    std::optional<platform::Instant> start_;
};

// The combat behaviours' brain: the reaction goal and the bot's usercmd of
// the frame, both updating the record. The default stays and does nothing.
template <class UserCmd>
class BotBrain {
public:
    virtual ~BotBrain() = default;
    virtual ReactionGoal pick_reaction_goal(BotRecord&, BotView&) { return ReactionGoal{}; }
    virtual UserCmd bot_grenade_and_fight(BotRecord&, BotView&) { return UserCmd{}; }
};

// The bot worker pool: its thread count, the wake before and the rest
// after the parallel sections, and the two sections, whose results come in
// item order. The default has one thread and answers every cover none and
// every plan empty.
class BotPool {
public:
    virtual ~BotPool() = default;
    virtual std::size_t thread_count() const { return 1; }
    virtual void wake() {}
    virtual void rest() {}
    virtual std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs);
    virtual std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs);
};

// The shared tactics the sense step calls; the default plans no retreat.
class BotTactics {
public:
    virtual ~BotTactics() = default;
    // The retreat planner over the frame's health pickups kept for the bot,
    // its kept retreat point and the graph (null while none is loaded).
    virtual FoundPoint plan_retreat(std::span<const math::Vec3> pickups, const std::optional<math::Vec3>& retreat_point,
                                    const nav::NavGraph* graph);
};

template <class UserCmd>
struct BotSeams {
    BotProfiler& profiler;
    BotBrain<UserCmd>& brain;
    BotPool& pool;
    BotTactics& tactics;
};

// The lists of one frame, in slot order, dropped at its end.
template <class UserCmd>
struct BotFrame {
    std::int32_t level_time = 0;
    std::uint8_t level_serial = 0;
    std::shared_ptr<const nav::NavGraph> graph;
    const world::CollisionWorld* world = nullptr;
    std::vector<std::uint64_t> bot_slots;
    std::vector<NoiseEvent> noise_events;
    std::vector<std::int32_t> team_table;
    std::vector<TeamMember> players;
    std::vector<std::uint64_t> userinfo_bots;
    std::vector<std::uint64_t> idle_bots;
    BotObjectiveInputs objectives;
    std::vector<BotViewRow> views;
    std::vector<SenseHint> sense_hints;
    std::vector<CoverInput> cover_inputs;
    bool covers_deferred = false;
    std::vector<PlanInput> plan_inputs;
    std::vector<PlanResult> plan_results;
    std::vector<BotMove<UserCmd>> moves;
    std::vector<BotCommand> bot_commands;
    std::vector<QuickChatRequest> quick_chat_requests;
};

// The cached sight of `slot` when it was computed at most 99 ms before
// `now`.
std::optional<Sighting> cached_sight(const BotDriverMemory& memory, std::uint64_t slot, std::int32_t now);

// New target when the sight names one the record does not engage (no
// engaged target, or another slot).
SenseHint sense_hint(const Sighting& sight, const BotRecord* record);

// 1 unless the player box (−15, −15, 0)..(15, 15, 70) at `origin` starts in
// solid for the mask 0x810011; 1 without a world.
std::uint8_t standing_clear(const world::CollisionWorld* world, const math::Vec3& origin);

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

inline BotRecord& frame_record(std::map<std::uint64_t, BotRecord>& bots, std::uint64_t slot) {
    auto found = bots.find(slot);
    if (found == bots.end()) internal_error("a bot view without a bot record");
    return found->second;
}

template <BotDriverHost Host>
void sense_bot(Host& host, BotFrame<typename Host::UserCmd>& frame, BotTactics& tactics, std::uint64_t slot) {
    BotDriverMemory& memory = host.driver_memory();
    auto& bots = host.bot_records();
    auto record_of = bots.find(slot);
    BotRecord* record = record_of == bots.end() ? nullptr : &record_of->second;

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
        tactics.plan_retreat(pickups, record ? record->retreat_point : std::nullopt, frame.graph.get());
    if (hint.new_target) {
        auto remembered_of = memory.spot_memory.find(slot);
        const std::optional<SpotMemoryEntry> remembered =
            remembered_of == memory.spot_memory.end() ? std::nullopt : std::optional(remembered_of->second);
        const ClearShotSpot spot = host.spot_survey(slot, hint.point, frame.team_table, remembered, true);
        view.shot_blocked = spot.blocked != 0 ? 1 : 0;
        view.spot = FoundPoint{spot.found, spot.point};
        if (spot.found) memory.spot_memory[slot] = remembered_spot(remembered, spot.point, frame.level_time);
    }
    frame.views.push_back(BotViewRow{slot, std::move(view)});
    frame.sense_hints.push_back(hint);
}

template <BotDriverHost Host>
void think_bot(Host& host, BotFrame<typename Host::UserCmd>& frame, const BotSeams<typename Host::UserCmd>& seams,
               BotViewRow& row) {
    using UserCmd = typename Host::UserCmd;
    BotProfiler& profiler = seams.profiler;
    BotRecord& record = frame_record(host.bot_records(), row.slot);
    BotDriverMemory& memory = host.driver_memory();
    { BotSpan span(profiler, "bots/cover and vantage"); }
    {
        BotSpan span(profiler, "bots/goal");
        { BotSpan give_way(profiler, "goal/give way"); }
        {
            BotSpan pre_route(profiler, "goal/pre route");
            host.pre_route(row.slot, row.view);
        }
        ReactionGoal goal;
        {
            BotSpan brain(profiler, "goal/brain");
            goal = seams.brain.pick_reaction_goal(record, row.view);
        }
        {
            // No bot holds a vehicle seat yet, so no bot drives.
            BotSpan drive(profiler, "goal/drive");
            memory.drive_memory.erase(row.slot);
        }
    }
    { BotSpan span(profiler, "bots/route"); }
    {
        BotSpan span(profiler, "bots/probes");
        {
            BotSpan pre_think(profiler, "probes/pre-think");
            host.pre_think(row.slot, row.view);
        }
        { BotSpan walls(profiler, "probes/drops and walls"); }
        { BotSpan lob(profiler, "probes/lob"); }
    }
    BotSpan span(profiler, "bots/think");
    const UserCmd usercmd = seams.brain.bot_grenade_and_fight(record, row.view);
    const bool kill = record.kill_request != 0;
    const bool seat = record.seat_change_request != 0;
    record.kill_request = 0;
    record.seat_change_request = 0;
    const std::uint8_t chat = record.quick_chat_choice;
    record.quick_chat_choice = 255;
    if (kill) frame.bot_commands.push_back(BotCommand{row.slot, "kill"});
    if (seat) frame.bot_commands.push_back(BotCommand{row.slot, "prevvehslot"});
    if (chat != 255) frame.quick_chat_requests.push_back(QuickChatRequest{row.slot, chat});
    const bool multi = record.think_counter > 3 || (row.view.self.flag_b10 && !row.view.self.on_ground);
    frame.moves.push_back(BotMove<UserCmd>{row.slot, usercmd, multi});
}

}  // namespace detail

// One bots' frame over `host`.
template <BotDriverHost Host>
void bot_tick(Host& host, const BotSeams<typename Host::UserCmd>& seams) {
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
    frame.graph = host.nav_graph();
    frame.world = host.collision_world();
    {
        BotSpan span(profiler, "bots/nav tick");
        host.nav_step();
    }
    host.after_nav_step();
    const bool pool_woken = bots.size() >= 2 && seams.pool.thread_count() >= 2;
    if (pool_woken) seams.pool.wake();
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
            const std::vector<CoverChoice> results = graph_and_world ? seams.pool.cover_section(frame.cover_inputs)
                                                                     : std::vector<CoverChoice>(frame.cover_inputs.size());
            apply_cover_results(host.driver_memory(), frame.views, frame.cover_inputs, results, frame.level_time);
        }
    }
    {
        BotSpan span(profiler, "bots/deal");
        host.vehicle_deal(frame.objectives, frame.team_table, frame.level_serial, std::span<BotViewRow>(frame.views));
    }
    { BotSpan span(profiler, "bots/bodies and paths"); }
    {
        BotSpan span(profiler, "bots/plans");
        if (frame.covers_deferred) {
            {
                BotSpan gather(profiler, "plans/gather");
                for (const BotViewRow& row : frame.views) {
                    frame.plan_inputs.push_back(PlanInput{row.slot, row.view.self.origin,
                                                          detail::frame_record(bots, row.slot).rng});
                }
            }
            {
                BotSpan map(profiler, "plans/map");
                frame.plan_results = seams.pool.plans_section(frame.plan_inputs);
            }
        } else {
            { BotSpan gather(profiler, "plans/gather"); }
            { BotSpan map(profiler, "plans/map"); }
        }
        if (pool_woken) seams.pool.rest();
        if (frame.covers_deferred) {
            std::vector<CoverChoice> results;
            if (frame.plan_results.size() == frame.views.size()) {
                for (const PlanResult& plan : frame.plan_results) results.push_back(plan.cover);
            } else {
                results = seams.pool.cover_section(frame.cover_inputs);
            }
            apply_cover_results(host.driver_memory(), frame.views, frame.cover_inputs, results, frame.level_time);
        }
    }
    for (BotViewRow& row : frame.views) detail::think_bot(host, frame, seams, row);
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

#pragma once
// The records and seams of one bots' frame: the profiler and its spans, the
// parts each game fills (`BotBrain`, `BotPool`, `BotTactics`), and
// `BotFrame`, the lists of one frame. The driver
// (bots/driver.h) and the per-bot loop (bots/think.h) share them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bots/ctf.h"
#include "bots/driver_memory.h"
#include "bots/plan_input.h"
#include "bots/record.h"
#include "nav/graph.h"
#include "platform/receive.h"
#include "world/collision/world.h"

namespace brov::bots {

// Where the frame's spans go: asked at each span's start whether a profile
// is collecting, the clock read only then, the elapsed time handed over at
// the span's end.
class BotProfiler {
public:
    virtual ~BotProfiler() = default;
    virtual bool span_opens(std::string_view label) = 0;
    virtual platform::Instant now() = 0;
    // `label` is a static text.
    virtual void span_closes(std::string_view label, platform::Clock::duration elapsed) = 0;
};

// The tick profiler, which every game's bots' frame reports to.
class TickProfiler final : public BotProfiler {
public:
    bool span_opens(std::string_view label) override;
    platform::Instant now() override;
    void span_closes(std::string_view label, platform::Clock::duration elapsed) override;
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

// The hunt search's answer: kind 0 is no target.
struct HuntAnswer {
    std::uint32_t kind = 0;
    math::Vec3 point{};
    bool operator==(const HuntAnswer&) const = default;
};

// A line test between two points: whether nothing solid stands between.
using LineClear = std::function<bool(const math::Vec3& from, const math::Vec3& to)>;

// A player in play for the plans: its slot, where it is and how it moves.
struct PlanPlayer {
    std::uint64_t slot = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    bool operator==(const PlanPlayer&) const = default;
};

// A bot's current route: its slot, its team and the points of its path.
struct CurrentRoute {
    std::uint64_t slot = 0;
    std::int32_t team = 0;
    std::vector<math::Vec3> points;
    bool operator==(const CurrentRoute&) const = default;
};

// The combat behaviours' brain: the reaction goal and the bot's usercmd of
// the frame, both updating the record. Each game's brain answers every
// step; the test doubles take theirs from bots/frame_testing.h.
template <class UserCmd>
class BotBrain {
public:
    virtual ~BotBrain() = default;
    virtual ReactionGoal pick_reaction_goal(BotRecord& record, BotView& view) = 0;
    virtual UserCmd bot_grenade_and_fight(BotRecord& record, BotView& view) = 0;
    // The hunt target search from `position` toward `target` on `graph`;
    // `line_clear(from, to)` is the loop's line test. Kind 0 is no target.
    virtual HuntAnswer hunt_vantage_search(const nav::NavGraph& graph, const math::Vec3& position,
                                           const math::Vec3& target, const LineClear& line_clear) = 0;
    // The give-way step of the bot in `slot`, from its player view, the
    // graph (null while none is loaded), its record and the frame's routes.
    virtual std::optional<GiveWayAnswer> give_way_plan(std::uint64_t slot, const std::optional<PlayerView>& player,
                                                       const nav::NavGraph* graph, const BotRecord& record,
                                                       std::span<const CurrentRoute> routes) = 0;
    // Whether the bot's objective holds it in place.
    virtual bool objective_holds_bot(const BotRecord& record, const BotView& view) = 0;
    // Where the bot looks; none without a point to throw at.
    virtual std::optional<math::Vec3> bot_look_point(const BotRecord& record, const BotView& view) = 0;
};

// The bot worker pool: its thread count, the wake before and the rest
// after the parallel sections, and the two sections, whose results come in
// item order. The cover section runs only with a graph and a world.
class BotPool {
public:
    virtual ~BotPool() = default;
    virtual std::size_t thread_count() const = 0;
    virtual void wake() = 0;
    virtual void rest() = 0;
    virtual std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                                   const world::CollisionWorld& world) = 0;
    virtual std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs) = 0;
};

// The shared tactics the sense step and the per-bot loop call.
class BotTactics {
public:
    virtual ~BotTactics() = default;
    // The retreat planner for the bot of `view` over the frame's health
    // pickups kept for it, its kept retreat point and the graph (null while
    // none is loaded).
    virtual FoundPoint plan_retreat(const BotView& view, std::span<const math::Vec3> pickups,
                                    const std::optional<math::Vec3>& retreat_point, const nav::NavGraph* graph) = 0;
    // The flee search from `position` for `plan`.
    virtual FoundPoint flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                   const math::Vec3& position, const RetreatPlan& plan) = 0;
    // The wall probes around a bot standing at `origin`, with the entity
    // states they saw.
    virtual WallProbes probe_walls_around(const world::CollisionWorld& world, const math::Vec3& origin,
                                          const BotView& view) = 0;
    // Whether the bot may stop for the fight, and then its eight blocked
    // directions.
    virtual bool check_engage_ready(const BotRecord& record, const BotView& view) = 0;
    virtual std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld& world,
                                                             const math::Vec3& origin) = 0;
};

template <class UserCmd>
struct BotSeams {
    BotProfiler& profiler;
    BotBrain<UserCmd>& brain;
    BotPool& pool;
    BotTactics& tactics;
};

// The seams of a host's tick: the frame's, with the game's brain adapter
// beside them.
template <class UserCmd, class Adapter>
struct BotTickSeams {
    BotProfiler& profiler;
    BotBrain<UserCmd>& brain;
    BotPool& pool;
    BotTactics& tactics;
    Adapter& adapter;
};

// The usercmd a host's brain writes: the host's own, or, for a host whose
// adapter makes its game's usercmds from the fight step's, the type it
// names as `BrainCmd`.
template <class Host>
struct BrainCmdOf {
    using type = typename Host::UserCmd;
};
template <class Host>
requires requires { typename Host::BrainCmd; }
struct BrainCmdOf<Host> {
    using type = typename Host::BrainCmd;
};
template <class Host>
using BrainCmd = typename BrainCmdOf<Host>::type;

// One bot's usercmds as its game's adapter made them from the fight step,
// landed unchanged in "bots/moves".
template <class UserCmd>
struct BotLanding {
    std::uint64_t slot = 0;
    std::vector<UserCmd> usercmds;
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
    // The team deal's answers for the plans: the goal rows' avoid lists
    // and the per-team route edges.
    std::vector<std::pair<std::uint64_t, AvoidList>> objective_avoid_lists;
    std::vector<TeamEdges> route_edges;
    std::vector<PlanInput> plan_inputs;
    std::vector<PlanResult> plan_results;
    // The lists of "bots/bodies and paths": the players in play with the
    // movement flag first, every stuck counter, the bots' current routes
    // and the slots of the views with team role 0.
    std::vector<PlanPlayer> plan_players;
    std::vector<std::pair<std::uint64_t, StuckCounter>> stuck_list;
    std::vector<CurrentRoute> current_routes;
    std::vector<std::uint64_t> unflagged_ids;
    // The route searches' budget of the frame, shared by its bots in order.
    std::uint32_t route_budget = 0;
    std::vector<BotMove<UserCmd>> moves;
    // Filled instead of `moves` by a host with its own usercmd adapter.
    std::vector<BotLanding<UserCmd>> landings;
    std::vector<BotCommand> bot_commands;
    std::vector<QuickChatRequest> quick_chat_requests;
};

}  // namespace brov::bots

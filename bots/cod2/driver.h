#pragma once
// The CoD2 bots' tick: the bots' frame of bots/driver.h compiled over the
// CoD2 game as `BotWorld` shows it. `BotHostCod2` answers the frame's
// operations from the world (its connections, its level and the bot host
// state beside them) and binds them to the CoD2 hooks; the tick executes
// the bots' client commands through the world as the next command in
// sequence and lands each bot usercmd through the game's client think at
// once. `run_bots_tick_cod2` picks one of two settings each frame: a level
// without a graph (the tick under world kind 1), or a level with one (the
// tick under the graph's walk context). Main thread only, inside the
// frame's containment; only the plans section runs on the "bot plans"
// workers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bots/cod2/gametype.h"
#include "bots/cod2/world.h"
#include "bots/driver.h"
#include "bots/engage.h"
#include "bots/host_pool.h"
#include "bots/plan.h"
#include "bots/shared_brain.h"
#include "cod2/net/usercmd.h"
#include "nav/probe_params.h"

namespace brov::bots::cod2 {

// The brain adapter's place in the tick: the fight step's usercmd of a bot
// made into its CoD2 usercmds, or none to land nothing.
class Cod2BotAdapter {
  public:
    virtual ~Cod2BotAdapter() = default;
    virtual std::optional<std::vector<brov::cod2::Cod2UserCmd>> bot_adapter_cod2(
        std::uint64_t slot, const bots::BotUsercmd& fight, bots::BotRecord& record, bots::BotView& view) = 0;
};

// The served adapter: `bots::cod2::bot_adapter_cod2` over the world's bot
// state, the bot's client record (none for a free slot or without a level)
// and the level's world for the standing test.
class Cod2BrainAdapter final : public Cod2BotAdapter {
  public:
    explicit Cod2BrainAdapter(BotWorld& world) : world_(world) {}
    std::optional<std::vector<brov::cod2::Cod2UserCmd>> bot_adapter_cod2(std::uint64_t slot,
                                                                         const bots::BotUsercmd& fight,
                                                                         bots::BotRecord& record,
                                                                         bots::BotView& view) override;

  private:
    BotWorld& world_;
};

// The CoD2 bots' brain: the shared one, which gives way to teammates when
// it is made with `cod2_give_way_books`.
using Cod2BotBrain = bots::SharedBotBrain;

// The give-way books of the world's clients and bots, taken from the
// frame's routes when the brain first asks in a tick. The world outlives
// the books' taker.
bots::GiveWayKeeper::TakeBooks cod2_give_way_books(BotWorld& world);
// The books as they stand for `routes`.
bots::GiveWayBooks cod2_give_way_books_of(BotWorld& world, std::span<const bots::CurrentRoute> routes);

// Both purges of `slot` (the shared records and the CoD2 tables) when
// there is a bot host state.
void purge_bot_slot_cod2(BotHostStateCod2* state, std::uint64_t slot);

// The parts of one tick beside the world: the frame's seams and the adapter.
using Cod2TickSeams = bots::BotTickSeams<bots::BotUsercmd, Cod2BotAdapter>;

// The CoD2 bot host of one tick over the world. A world without a bot host
// state raises "the bots' driver runs with bots" wherever the tick needs it.
class BotHostCod2 {
  public:
    using UserCmd = brov::cod2::Cod2UserCmd;
    // The fight step's usercmd, which the adapter makes into `UserCmd`s.
    using BrainCmd = bots::BotUsercmd;

    BotHostCod2(BotWorld& world, Cod2BotAdapter& adapter) : world_(world), adapter_(adapter) {}

    std::map<std::uint64_t, bots::BotRecord>& bot_records();
    bots::BotDriverMemory& driver_memory();
    bots::QuickStatementState& quick_statements();
    std::size_t client_slot_count() const;
    bool slot_in_use(std::uint64_t slot) const;
    // The client's attacker record as its last damage left it.
    std::optional<bots::LastAttack> last_attack(std::uint64_t slot) const;
    // Among the game's menu configstrings; none without a game state.
    std::optional<std::uint32_t> menu_index(std::string_view name) const;
    // The server id's low byte, and the whole id the menu responses carry.
    std::uint8_t level_serial() const;
    std::uint32_t menu_server_id() const { return world_.server_id(); }
    // The game's level time; 0 without a game state.
    std::int32_t level_time() const;
    std::shared_ptr<const nav::NavGraph> nav_graph() const;
    const world::CollisionWorld* collision_world() const;
    // The slots with records whose client slot is free or no longer
    // connected, and the purge of one of them.
    std::vector<std::uint64_t> stale_client_keys() const;
    void purge_client_records(std::uint64_t slot);

    // The noise list; empty without a game state.
    std::vector<bots::NoiseEvent> take_noise_events();
    // `deliver_bot_server_commands_cod2` over the world's connections.
    void bot_upkeep();
    // `run_nav_job_cod2`, while a game state exists.
    void nav_step();
    void after_nav_step() {}
    // Per game client slot, its "sessionteam": 0 none, 1 axis, 2 allies, 3
    // other or absent; empty without a game state.
    std::vector<std::int32_t> team_table();
    // The bot's menu answers appended to `commands`.
    bots::BotInputAnswer bot_inputs(std::uint64_t slot, std::uint8_t level_serial,
                                    std::vector<bots::BotCommand>& commands);
    // `read_gametype_cod2`: the tick's objectives, kept for the deal, with
    // the level time, game type and turrets into the hooks' tables.
    bots::BotObjectiveInputs objective_inputs();
    // Every client in the game (move type 0 or 1, not dead) on team 1 or 2.
    std::vector<bots::TeamMember> players(const std::vector<std::int32_t>& team_table) const;
    // The attacker note, before each bot's sight.
    void before_sight(std::uint64_t slot);
    bots::Sighting sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table);
    // The bot's view from its client record; none for a free slot.
    std::optional<bots::BotView> survey(std::uint64_t slot, const bots::Sighting& sighting,
                                        const bots::SenseHint&);
    bots::ClearShotSpot spot_survey(std::uint64_t, const math::Vec3&, const std::vector<std::int32_t>&,
                                    const std::optional<bots::SpotMemoryEntry>&, bool) {
        return {};
    }
    bots::CoverInput cover_input(std::uint64_t slot, const bots::Sighting&);
    // The tick's objectives into the bots' views (`deal_objectives_cod2`),
    // then each bot's team objective goal.
    void vehicle_deal(const bots::BotObjectiveInputs&, const std::vector<std::int32_t>& team_table,
                      std::uint8_t, std::span<bots::BotViewRow> views);
    bots::TeamDealParts team_deal_parts();
    // None unless the slot holds a client record.
    std::optional<bots::PlayerView> player_view(std::uint64_t slot) const;
    // `plan_grenade_lob_cod2` with the tick's team table, while a game
    // state exists.
    void pre_route(std::uint64_t slot, bots::BotView& view);
    // CoD2 bots drive nothing: the brain's goal stands.
    void drive_goal(std::uint64_t, bots::ReactionGoal&, bots::BotView&) {}
    // `movement_snapshot_cod2` of the bot's player state at the level time,
    // variant 1; none while the slot holds no client record.
    std::optional<bots::MovementSnapshot> movement_snapshot(std::uint64_t slot) const;
    // Nothing: the view the plans copy carries the velocity and ground flag
    // that `follow_route` reads from the client, and no fall allowance.
    void plan_moves(std::span<bots::PlanInput>) const {}
    // `follow_path_cod2` from the bot's move state, with the flag-4 note of
    // the edge it crosses.
    bots::RouteStepOutput follow_route(const bots::RouteStepInput& input, nav::FollowerState& follower,
                                       std::uint32_t& budget);
    // `bot_turrets_and_pickups_cod2` with the tick's team table, while a
    // game state exists.
    void pre_think(std::uint64_t slot, bots::BotView& view);
    // False while the bot's turret and pickup request of this tick holds a
    // chosen weapon pickup: it goes for the weapon instead of "kill".
    bool suicide_allowed(std::uint64_t slot) const;
    // The brain's own throw with the bot's frag grenade toward `point`:
    // `lob_probe_cod2` into the view's lob solution; none without a game
    // state.
    void lob_probe(std::uint64_t slot, bots::BotView& view, const math::Vec3& point,
                   const std::vector<std::int32_t>& team_table);
    // The world's client command as the client's next command; a slot no longer
    // a bot, or free, drops it.
    void client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text);
    void apply_userinfo(std::uint64_t) {}
    // The world's landing of the usercmds.
    void user_move(std::uint64_t slot, std::span<const UserCmd> usercmds);
    // The delivery acknowledges what it hands over.
    void acknowledge_reliable(std::uint64_t) {}
    void after_moves() {}
    // The game's level frame counter, while a game state exists.
    void count_level_frame();
    // `end_bot_tick_cod2` and the game-command flush.
    void end_moves();
    std::optional<std::vector<UserCmd>> adapt_usercmds(std::uint64_t slot, const BrainCmd& fight,
                                                       bots::BotRecord& record, bots::BotView& view);

    // Whether "bots/moves" ran in this tick.
    bool moves_done() const { return moves_done_; }

  private:
    BotHostStateCod2& state() const;
    // `cod2_team_objective_goals` over the tick's objectives, into each
    // view's own goal fields.
    void team_goals(const std::vector<std::int32_t>& team_table, std::span<bots::BotViewRow> views);

    BotWorld& world_;
    Cod2BotAdapter& adapter_;
    bool moves_done_ = false;
    // The team table of this tick, as `team_table` last read it.
    std::vector<std::int32_t> teams_;
    bots::cod2::Cod2ObjectiveState objectives_;
};

static_assert(bots::BotDriverHost<BotHostCod2>);

// `run_nav_job_cod2`: with no graph installed, starts the level's
// navigation job once (the map name as its label, world kind 1, the CoD2
// mantle probe, no movement hook, no lip) and polls it, waiting unless the
// state's background flag is set; the finished graph is installed. Nothing
// without a level world.
void run_nav_job_cod2(BotHostStateCod2& state, BotWorld& world);

// One tick of the CoD2 bots with the given seams, or with the fight step's
// brain and the brain adapter, the shared tactics, the "bot plans" pool
// and the tick profiler.
void bot_tick_cod2(BotWorld& world, const Cod2TickSeams& seams);
void bot_tick_cod2(BotWorld& world);

// The tick under the graph's walk context (world kind `kind`, the graph's
// fall heights and move simulator), the thread's own put back after it.
void run_bot_tick_cod2(std::uint8_t kind, const nav::NavGraph& graph, BotWorld& world);
void run_bot_tick_cod2(std::uint8_t kind, const nav::NavGraph& graph, BotWorld& world,
                       const Cod2TickSeams& seams);

// The frame's tick with a level loaded and a bot host state: under the
// graph's walk context when a graph is installed, else under world kind 1;
// with the given seams, or the default ones without.
void run_bots_tick_cod2(BotWorld& world, const Cod2TickSeams* seams);

// The CoD2 per-bot plan: the generic plan body over the CoD2 route
// follower.
bots::BotPlan plan_bot_cod2(const bots::BotPlanContext& context, const bots::PlanInput& input,
                            const bots::PlanProbeContext& probe);

// The job of one "plans/gather" section: the walk context to install, the
// shared next index, the inputs, the plan context and the results under
// their mutex.
struct PlansGatherJob {
    nav::BotHostContext walk;
    std::atomic<std::size_t> next_index{0};
    std::span<const bots::PlanInput> inputs;
    const bots::BotPlanContext* context = nullptr;
    std::mutex results_mutex;
    std::vector<std::pair<std::size_t, bots::PlanResult>> results;
};

// One thread's share of the section: installs the job's walk context,
// plans the inputs it claims, adds them to the results at once, restores
// its own context. Returns the previous kind byte.
std::uint8_t plans_gather_worker_cod2(std::uint8_t kind, PlansGatherJob& job);

// The CoD2 plans section: every input's plan, in input order; on the
// workers with two inputs and two threads or more.
std::vector<bots::PlanResult> par_plans_cod2(std::span<const bots::PlanInput> inputs,
                                             const bots::BotPlanContext& context);

// The tick's pool: the calling thread's workers, the CoD1-form cover
// section, and the plans through `par_plans_cod2` over the world's records,
// graph and world, with the give-way books and the kept route states.
class Cod2BotPool final : public bots::HostBotPool<BotHostCod2> {
  public:
    explicit Cod2BotPool(BotHostCod2& host)
        : HostBotPool(host, &bots::par_sense_cod1, &par_plans_cod2, true) {}
};

}  // namespace brov::bots::cod2

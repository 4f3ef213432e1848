#pragma once
// The CoD4 bots' tick over the bots' world (bots/cod4/world.h): the shared
// bots' frame of bots/driver.h compiled over the CoD4 bot host
// `BotHostCod4`: the tick's views, the damage memory and the noises
// first (unprofiled), "bots/manage", and with bots the navigation step, the
// menu answers and team list, the sense records made from the client views,
// the covers, the team deal, the plans on the "bot plans" workers, each
// bot's goal, route (the CoD4 follower with its fall allowance and the note
// of a flag-4 edge), probes (through the probe memo) and fight step, then
// the landing of the bots' client commands as each bot's next reliable
// command and of the adapter's usercmds through the client think, the
// end-of-tick clearing and the flush of what the game queued. Also the CoD4
// readers the shared bot code asks for a client's summary, the line between
// two clients and the plans' per-bot move rows. Main thread only, inside the
// frame's containment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bots/cod4/objective_deal.h"
#include "bots/cod4/self_view.h"
#include "bots/cod4/world.h"
#include "bots/driver.h"
#include "bots/driver_host.h"
#include "bots/engage.h"
#include "bots/follower_drivers.h"
#include "bots/frame.h"
#include "bots/host_pool.h"
#include "bots/plan.h"
#include "bots/plan_input.h"
#include "bots/record.h"
#include "bots/shared_brain.h"
#include "bots/team_deal.h"
#include "cod4/net/usercmd.h"
#include "game/script/load.h"
#include "nav/graph.h"

namespace brov::bots::cod4 {

// The CoD4 bots' brain: the shared one, which gives way to teammates when
// it is made with `cod4_give_way_books`.
using BotBrainCod4 = SharedBotBrain;

// The give-way books of the host's clients and bots, taken from the
// frame's routes when the brain first asks in a tick.
GiveWayKeeper::TakeBooks cod4_give_way_books(BotWorld& world);

// The CoD4 bot host of one tick, over which the shared bots' frame runs. Its
// usercmd is the fight step's own; the adapter makes each bot's CoD4
// usercmds from it, which land through the client think in "bots/moves".
// The CoD4 tick sends no quick chat (no menu of it is known), keeps no frame
// counter and numbers each bot command as the client's next reliable
// command. A host without a bot host state raises "the bots' driver runs
// with bots" wherever the tick needs it.
class BotHostCod4 {
  public:
    using UserCmd = BotUsercmd;

    BotHostCod4(BotWorld& world, Cod4BotAdapter& adapter) : world_(world), adapter_(adapter) {}

    std::map<std::uint64_t, BotRecord>& bot_records();
    BotDriverMemory& driver_memory();
    QuickStatementState& quick_statements() { return quick_statements_; }
    // The game client slots: none without a level.
    std::size_t client_slot_count() const;
    bool slot_in_use(std::uint64_t slot) const;
    // No kill credit is made: CoD4 bots say nothing.
    std::optional<LastAttack> last_attack(std::uint64_t) const { return std::nullopt; }
    std::optional<std::uint32_t> menu_index(std::string_view) const { return std::nullopt; }
    std::uint8_t level_serial() const { return static_cast<std::uint8_t>(world_.server_id()); }
    std::uint32_t menu_server_id() const { return world_.server_id(); }
    // 0 without a level.
    std::int32_t level_time() const;
    std::shared_ptr<const nav::NavGraph> nav_graph() const;
    // The collision handles' world; none before the graph is in.
    const world::CollisionWorld* collision_world() const;
    std::vector<std::uint64_t> stale_client_keys() const;
    void purge_client_records(std::uint64_t slot);

    // With a level: the tick's views, the damage memory, then the noises.
    std::vector<NoiseEvent> take_noise_events();
    // `manage_bots_cod4`.
    void bot_upkeep();
    // `start_nav_job_cod4_hook`.
    void nav_step();
    void after_nav_step() {}
    std::vector<std::int32_t> team_table();
    // `nav_tick_cod4_hook` with the adapter.
    BotInputAnswer bot_inputs(std::uint64_t slot, std::uint8_t,
                                    std::vector<BotCommand>& commands);
    // Keeps the tick's gametype state (`read_gametype_cod4`; none without a
    // level) for the deal, and reads the tick's turret rows with a level;
    // the frame's own inputs stay empty.
    BotObjectiveInputs objective_inputs();
    // The clients on team 1 or 2 with a view who are alive.
    std::vector<TeamMember> players(const std::vector<std::int32_t>& team_table) const;
    // The adapter's attacker note, with a level.
    void before_sight(std::uint64_t slot);
    // `refresh_bot_sight_cod4`; nothing seen without a level or a sight.
    Sighting sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table);
    // The bot's sense record from its client view; none without a level, a
    // view or the level's gathered navigation source.
    std::optional<BotView> survey(std::uint64_t slot, const Sighting& sighting,
                                        const SenseHint&);
    ClearShotSpot spot_survey(std::uint64_t, const math::Vec3&, const std::vector<std::int32_t>&,
                                    const std::optional<SpotMemoryEntry>&, bool) {
        return {};
    }
    // `cover_input_cod4`.
    CoverInput cover_input(std::uint64_t slot, const Sighting& sighting);
    // `deal_objectives_cod4` of the kept gametype state over the server id,
    // which is then dropped.
    void vehicle_deal(const BotObjectiveInputs&, const std::vector<std::int32_t>& team_table, std::uint8_t,
                      std::span<BotViewRow> views);
    TeamDealParts team_deal_parts();
    // `bot_view_cod4`; none without a level.
    std::optional<PlayerView> player_view(std::uint64_t slot) const;
    // `turret_goal_cod4`: the stand spot of the bot's turret plan by route
    // becomes its scripted goal.
    void pre_route(std::uint64_t slot, BotView& view);
    // CoD4 bots drive nothing: the brain's goal stands.
    void drive_goal(std::uint64_t, ReactionGoal&, BotView&) {}
    // None: the CoD4 follower starts its simulated moves from the bot's
    // move state, and the game defines no snapshot record of its own.
    std::optional<MovementSnapshot> movement_snapshot(std::uint64_t) const { return std::nullopt; }
    // Each input's move from `bot_move_views_cod4` over the tick's body
    // rows: the plans' route step simulates from the bot's move state with
    // its fall allowance, as `follow_route` does.
    void plan_moves(std::span<PlanInput> inputs);
    // `follow_path_cod4` from the bot's simulated move with its fall
    // allowance, then the route edge note.
    RouteStepOutput follow_route(const RouteStepInput& input, nav::FollowerState& follower,
                                       std::uint32_t& budget);
    // Names the bot whose probes follow, gives the walk the route step's
    // goal and flags, without which the bot walks its escape heading, then,
    // with a level, `bot_turret_cod4` with the tick's team list.
    void pre_think(std::uint64_t slot, BotView& view);
    // `lob_probe_cod4` with the bot's grenade slot into the view's lob
    // solution; none without a level.
    void lob_probe(std::uint64_t slot, BotView& view, const math::Vec3& point,
                   const std::vector<std::int32_t>& team_table);
    // `execute_client_command_cod4`, unrestricted, as the client's next
    // reliable command; dropped for a slot no longer a bot, or free.
    void client_command(std::uint64_t slot, std::uint32_t, std::string_view text);
    void apply_userinfo(std::uint64_t) {}
    // `land_bot_cmds_cod4` with the CoD4 usercmds the adapter made for the
    // bot in this tick.
    void user_move(std::uint64_t slot, std::span<const UserCmd>);
    // "bots/manage" acknowledges what it hands over.
    void acknowledge_reliable(std::uint64_t) {}
    void after_moves() {}
    // The in-play flags kept, `end_bot_tick_cod4` and the game-command flush.
    void end_moves();
    // The adapter's CoD4 usercmds, kept for the landing; none without a
    // level.
    std::optional<std::vector<UserCmd>> adapt_usercmds(std::uint64_t slot, const UserCmd& fight,
                                                       BotRecord& record, BotView& view);
    // The level's fall-damage heights.
    FallDamageHeights fall_damage_heights() const;
    bool counts_driver_frames() const { return false; }

    // The slot "probes/pre-think" named last.
    std::optional<std::uint64_t> probing_slot() const { return probing_slot_; }
    bool moves_done() const { return moves_done_; }
    BotHostStateCod4& state() const;

  private:
    BotWorld& world_;
    Cod4BotAdapter& adapter_;
    QuickStatementState quick_statements_;
    std::map<std::uint64_t, std::vector<brov::cod4::Cod4UserCmd>> usercmds_;
    // The tick's team list, as `team_table` read it.
    std::vector<std::int32_t> teams_;
    // The level's weapon facts, read once a tick at the first survey.
    std::optional<std::vector<cod4::Cod4BotWeapon>> weapons_;
    std::optional<std::uint64_t> probing_slot_;
    bool moves_done_ = false;
    cod4::Cod4GametypeState gametype_;
};

static_assert(BotDriverHost<BotHostCod4>);

// The CoD4 per-bot plan: the shared plan body over the CoD4 route follower.
BotPlan plan_bot_cod4(const BotPlanContext& context, const PlanInput& input,
                            const PlanProbeContext& probe);
// Every input's plan in input order, on the "bot plans" workers with two
// inputs and two threads or more.
std::vector<PlanResult> par_plans_cod4(std::span<const PlanInput> inputs,
                                             const BotPlanContext& context);

// The tick's pool: the calling thread's workers, the CoD4 cover section and
// the plans through `par_plans_cod4` over the host's records, graph and
// world, with the give-way books and the kept route states.
class Cod4BotPool final : public HostBotPool<BotHostCod4> {
  public:
    explicit Cod4BotPool(BotHostCod4& host)
        : HostBotPool(host, &par_sense_cod4, &par_plans_cod4, true) {}
};

// The tick's tactics: `inner`'s, with the walls probe and the blocked
// directions of the bot `host` names made through the probe memo.
class Cod4ProbeTactics final : public BotTactics {
  public:
    Cod4ProbeTactics(BotHostCod4& host, BotWorld& world, BotTactics& inner)
        : host_(host), world_(world), inner_(inner) {}
    FoundPoint plan_retreat(const BotView& view, std::span<const math::Vec3> pickups,
                                  const std::optional<math::Vec3>& retreat_point,
                                  const nav::NavGraph* graph) override;
    FoundPoint flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                 const math::Vec3& position, const RetreatPlan& plan) override;
    WallProbes probe_walls_around(const world::CollisionWorld& world, const math::Vec3& origin,
                                        const BotView& view) override;
    bool check_engage_ready(const BotRecord& record, const BotView& view) override;
    std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld& world,
                                                     const math::Vec3& origin) override;

  private:
    BotHostCod4& host_;
    BotWorld& world_;
    BotTactics& inner_;
};

// One tick of the CoD4 bots: the shared bots' frame over `BotHostCod4`. With
// no bots only the views step, "bots/manage" and the flush run. A missing
// bot host state after "bots/manage" is the internal error "the bots'
// driver runs with bots". The second form runs with the neutral adapter,
// the CoD4 brain, the shared tactics and the "bot plans" pool; its spans go
// to `profiler` (the tick profiler when null).
void bot_tick_cod4(BotWorld& world, const Cod4TickSeams& seams);
void bot_tick_cod4(BotWorld& world, BotProfiler* profiler = nullptr);

// "bots/nav tick": with a bot host state and a level, starts the level's
// navigation job once over the level's collision, map entities and script
// brush models, polls it, and hands the bots the collision handles once the
// graph is in.
void start_nav_job_cod4_hook(BotWorld& world);

// The menu texts the brain adapter answers from: configstrings 1970 to
// 2001, empty past the table or without a level. The per-bot hook runs the
// adapter's menu answers into `commands` (with a bot host state; the
// neutral adapter when none is given) and always tells the shared steps
// "nothing further".
BotInputAnswer nav_tick_cod4_hook(BotWorld& world, std::uint64_t slot, std::uint32_t server_id,
                                        std::vector<BotCommand>& commands, Cod4BotAdapter& adapter);
BotInputAnswer nav_tick_cod4_hook(BotWorld& world, std::uint64_t slot, std::uint32_t server_id,
                                        std::vector<BotCommand>& commands);
std::vector<std::string> bot_menu_texts_cod4(BotWorld& world);

// The session team of every game client slot (0 none, 1 axis, 2 allies,
// 3 other); empty without a level.
std::vector<std::int32_t> team_list_cod4(BotWorld& world);

// The bot's requests after its fight step, taken out of its record: a
// suicide request always sends "kill", a seat change "prevvehslot" after
// it; a quick chat request is dropped.
void take_bot_requests_cod4(BotRecord& record, std::uint64_t slot,
                            std::vector<BotCommand>& commands);

// "bots/sense": each bot's sight from the sight cache while it is less than
// 100 ms of level time old, else made anew (nothing seen when none is made)
// and stamped with the level time.
void sense_bot_sights_cod4(BotWorld& world, game::script::Level& level, std::span<const std::uint64_t> slots,
                           std::span<const std::int32_t> teams);

// "bots/land" over `commands` alone: the in-play flags of the game client
// slots (kept as `in_play`), the purge of the records whose client left,
// then each command of a bot still connected run unrestricted as its next
// reliable command; the others are dropped. `team_slots` is the length of
// the tick's team list.
void land_bot_commands_cod4(BotWorld& world, std::size_t team_slots,
                            std::span<const BotCommand> commands);

// The bot's walls probe and blocked directions through the probe memo: on
// a spot that is not probe-worthy (no level or view, in the air, crouching,
// no clip map) the empty answer, and nothing is remembered; else the memo's
// answer for the spot's exact bits, or `probe`'s, then remembered.
WallProbes walls_probe_cod4(Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                                  const std::function<WallProbes()>& probe);
std::array<std::uint8_t, 8> blocked_probe_cod4(Cod4BotHostState& part, game::script::Level* level,
                                               std::uint64_t slot,
                                               const std::function<std::array<std::uint8_t, 8>()>& probe);

// A client's summary as the shared bot code asks for it, through one
// host's reader; no view past what the source holds.
using BotViewSource = std::function<std::optional<PlayerView>(std::uint64_t slot)>;
// The CoD4 reader; without a level no view; without a bot host state the
// internal error "the bots' driver runs with bots".
BotViewSource bot_view_source_cod4(BotWorld& world);
// A prepared list of views by slot.
BotViewSource bot_view_source_list(std::vector<std::optional<PlayerView>> views);

// The summary of every client slot below `count` (no view for every slot
// without a level), the body rows of the plans.
std::vector<std::optional<PlayerView>> bot_body_rows_cod4(BotWorld& world, std::size_t count);

// The line the cover choice asks for between two clients: from a's origin
// to b's eye (origin raised by its view height), mask 0x2810011; none
// unless both have a view.
struct SightLine {
    math::Vec3 start{};
    math::Vec3 end{};
    std::uint32_t mask = 0x2810011u;
    bool operator==(const SightLine&) const = default;
};
std::optional<SightLine> sight_line_cod4(const Cod4BotHostState& part, std::uint64_t a, std::uint64_t b);

// The bot's cover row for the cover choice at level time `now` (0 without a
// level): none, and its cover memory forgotten, without a sighting or a
// record that wants cover; the remembered choice again while it is less
// than 250 ms old and the held cover agrees; else a new request, made only
// with `sight_line_cod4`'s line to the enemy, the graph and the collision
// handles (otherwise none).
CoverInput cover_input_cod4(BotHostStateCod4& state, std::int32_t now, std::uint64_t slot,
                                  const Sighting& sighting);

// One bot's row of the plans: its slot, its random state (1 without a
// record), the five record flag bytes (0 without a record), whether the
// level exists, its fall allowance, its simulated move, its summary from the
// tick's body rows, the server id and its crouch-on flag.
struct BotMoveView {
    std::uint64_t slot = 0;
    bool game_present = false;
    float fall_allowance = 0.0f;
    std::optional<FollowerMoveState> move_state;
    std::uint64_t random_state = 1;
    std::uint64_t reserved = 0;
    std::optional<PlayerView> view;
    std::uint32_t server_id = 0;
    RouteRecordFlags record_flags{};
    bool crouch_on = false;
};
// A row per slot of `slots`, in order; a slot past `body_rows` is an
// internal error.
std::vector<BotMoveView> bot_move_views_cod4(BotWorld& world, std::span<const std::uint64_t> slots,
                                             std::span<const std::optional<PlayerView>> body_rows);

}  // namespace brov::bots::cod4

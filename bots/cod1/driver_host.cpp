/*
 * Connects the shared bot tick to the CoD1 world. Most methods forward to `BotWorld`; the others
 * convert its players, explosions and route results into the types the tick works with.
 * `run_bot_tick_cod1` builds the host, brain, pool and tactics for a single tick, so whatever must
 * last longer lives in the world. Within a tick the host keeps the objective inputs:
 * `objective_inputs` stores them and `vehicle_deal` reads them later.
 */
#include "bots/cod1/driver_host.h"

#include <limits>

#include "base/internal_error.h"
#include "base/text.h"
#include "bots/cod1/brain.h"
#include "bots/cod1/deal.h"
#include "bots/cod1/spots.h"
#include "bots/cod1/vehicles.h"
#include "bots/plan.h"
#include "bots/pool.h"
#include "bots/route_flags.h"
#include "bots/route_survey.h"
#include "bots/tactics.h"
#include "engine/configstrings.h"
#include "game/cod1/frame.h"
#include "game/cod1/player.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::bots::cod1 {

namespace {

using game::cod1::PlayerCod1;

// Both tests are needed: the session state alone does not rule out a player whose movement state
// is already dead.
bool bot_host_in_play(const PlayerCod1& player) {
    return player.session() == brov::cod1::LifeState::Playing && !player.move.dead;
}

}  // namespace

std::map<std::uint64_t, BotRecord>& BotHostCod1::bot_records() { return world_.bot_manager().records; }

BotDriverMemory& BotHostCod1::driver_memory() { return world_.driver_memory(); }

QuickStatementState& BotHostCod1::quick_statements() { return world_.quick_statements(); }

std::size_t BotHostCod1::client_slot_count() const { return world_.client_slot_count(); }

bool BotHostCod1::slot_in_use(std::uint64_t slot) const { return world_.slot_in_use(slot); }

std::optional<LastAttack> BotHostCod1::last_attack(std::uint64_t slot) const { return world_.last_attack(slot); }

// Empty when there is no level or it has no state yet. Otherwise the answer is an offset within
// the configstring range, not an absolute configstring number.
std::optional<std::uint32_t> BotHostCod1::menu_index(std::string_view name) const {
    game::cod1::LevelCod1* level = world_.level();
    if (level == nullptr || !level->state) return std::nullopt;
    game::level::LevelState& state = *level->state;
    return engine::configstring_range_offset(state.configstrings(), state.configstring_layout(), name);
}

std::uint8_t BotHostCod1::level_serial() const { return world_.level_serial(); }

std::int32_t BotHostCod1::level_time() const { return level_time_of(world_); }

std::shared_ptr<const nav::NavGraph> BotHostCod1::nav_graph() const { return world_.shared_nav_graph(); }

const world::CollisionWorld* BotHostCod1::collision_world() const { return world_.collision_world(); }

const ScriptBrushTracker* BotHostCod1::script_brush_tracker() const { return world_.script_brush_tracker(); }

ClearShotSpot BotHostCod1::spot_survey(std::uint64_t slot, const math::Vec3& target,
                                       const std::vector<std::int32_t>& team_table,
                                       const std::optional<SpotMemoryEntry>& remembered, bool search) {
    return survey_bot_spots(world_, slot, target, team_table, remembered, search);
}

void BotHostCod1::lob_probe(std::uint64_t slot, BotView& view, const math::Vec3& look,
                            const std::vector<std::int32_t>& team_table) {
    view.lob_plan = plan_grenade_lob_cod1(world_, slot, view.self.frag_weapon, look, team_table);
}

FallDamageHeights BotHostCod1::fall_damage_heights() const {
    return FallDamageHeights{
        static_cast<float>(parse_float_lenient(world_.cvar_text("bg_fallDamageMinHeight", "256"))),
        static_cast<float>(parse_float_lenient(world_.cvar_text("bg_fallDamageMaxHeight", "480")))};
}

// The scan expects a test for free slots, hence the negation of `slot_in_use`.
std::vector<std::uint64_t> BotHostCod1::stale_client_keys() const {
    BotManager& manager = world_.bot_manager();
    return scan_bot_records_cod1(manager.records, world_.driver_memory(), world_.client_slot_count(),
                                 [this](std::size_t slot) { return !world_.slot_in_use(slot); });
}

void BotHostCod1::purge_client_records(std::uint64_t slot) { world_.purge_client_records(slot); }

// Explosions are appended after the ordinary noises as events of the same type, so listeners need
// no second path for them.
std::vector<NoiseEvent> BotHostCod1::take_noise_events() {
    std::vector<NoiseEvent> events = world_.take_noise_events();
    for (const HeardExplosion& explosion : world_.take_explosions()) {
        // The point is raised by 40 units: an explosion at height 10 is heard at height 50. One
        // without an owner gets source -1, which no client slot can equal.
        const math::Vec3 point{explosion.point[0], explosion.point[1], explosion.point[2] + 40.0f};
        const std::int64_t source = explosion.owner ? static_cast<std::int64_t>(*explosion.owner) : -1;
        events.push_back(NoiseEvent{source, point, 1500.0f});
    }
    return events;
}

// The table has one entry per client slot even without a level, where all are 0. Callers can index
// it by any client slot, and the deal reads 0 as being on no playing team.
std::vector<std::int32_t> BotHostCod1::team_table() {
    std::vector<std::int32_t> teams(world_.client_slot_count(), 0);
    game::cod1::LevelCod1* level = world_.level();
    if (level == nullptr || !level->state) return teams;
    // Reading a team needs a script context, so one scratch context is made for the loop and
    // shared by all slots.
    gsc::vm::ThrowawayCtx scratch(level->vm);
    for (std::size_t i = 0; i < teams.size(); ++i) {
        teams[i] = game::host::read_client_session_team(*level->state, scratch.ctx, static_cast<std::uint32_t>(i));
    }
    return teams;
}

void BotHostCod1::bot_upkeep() { world_.run_bot_upkeep(); }

void BotHostCod1::nav_step() { world_.run_nav_upkeep(); }

Sighting BotHostCod1::sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) {
    return world_.bot_sight(slot, team_table);
}

std::optional<BotView> BotHostCod1::survey(std::uint64_t slot, const Sighting& sighting, const SenseHint&) {
    return world_.survey_bot(slot, sighting);
}

CoverInput BotHostCod1::cover_input(std::uint64_t slot, const Sighting& sighting) {
    return world_.bot_cover_input(slot, sighting);
}

// Splits the inputs in two: the CoD1 part stays in the host and only the health pick-ups travel in
// the shared type. Call this before `vehicle_deal`, which otherwise deals from empty objectives.
BotObjectiveInputs BotHostCod1::objective_inputs() {
    frame_objectives_ = build_objective_inputs(world_);
    BotObjectiveInputs out;
    out.health_pickups = health_pickup_points_of(world_);
    return out;
}

BotInputAnswer BotHostCod1::bot_inputs(std::uint64_t slot, std::uint8_t level_serial,
                                       std::vector<BotCommand>& commands) {
    return world_.read_bot_commands(slot, level_serial, commands);
}

// Lists living players of teams 1 and 2 in slot order, bots or not. The loop stops at the shorter
// of the slot count and the table, so a short table is never read past its end.
std::vector<TeamMember> BotHostCod1::players(const std::vector<std::int32_t>& team_table) const {
    std::vector<TeamMember> members;
    for (std::size_t slot = 0; slot < world_.client_slot_count() && slot < team_table.size(); ++slot) {
        const PlayerCod1* player = world_.held_player(slot);
        if (player == nullptr || !bot_host_in_play(*player)) continue;
        const std::int32_t team = team_table[slot];
        if (team != 1 && team != 2) continue;
        members.push_back(TeamMember{slot, team, player->move.ps.origin});
    }
    return members;
}

// Dead players are reported too, with the in-play value false; only a slot without a player gives
// an empty answer.
std::optional<PlayerView> BotHostCod1::player_view(std::uint64_t slot) const {
    const PlayerCod1* player = world_.held_player(slot);
    if (player == nullptr) return std::nullopt;
    // The flags are spread over two fields, and a bit set in either one counts.
    const std::uint32_t pm_flags = player->movement_flag_bits | player->movement_flag_word;
    return PlayerView{player->move.ps.origin, player->move.ps.velocity, bot_host_in_play(*player),
                      player->move.ps.on_ground, (pm_flags & 0x10) != 0, player->move.ps.on_ladder};
}

// Runs one step of the path follower for a bot. The follower state, the budget and the bot's view
// belong to the caller and are changed in place; the outcome, steer point and random state come
// back in the output.
RouteStepOutput BotHostCod1::follow_route(const RouteStepInput& input, nav::FollowerState& follower,
                                          std::uint32_t& budget) {
    // The random state starts as a copy of the input's, so a return without a graph or a view
    // hands it back unchanged and the bot's random sequence does not move.
    RouteStepOutput output{std::nullopt, std::nullopt, input.rng};
    const std::shared_ptr<const nav::NavGraph> graph = nav_graph();
    if (!graph || input.view == nullptr) return output;
    FollowerTickInput tick;
    if (const PlayerCod1* player = world_.held_player(input.slot)) {
        // The player state keeps no stamp the follower could age.
        tick.move_state = FollowerMoveState{player->move.ps.velocity, player->move.ps.on_ground, false,
                                            std::numeric_limits<float>::max(), false};
    }
    // An empty survey for bots that come without one. It is a named local because `survey` is a
    // reference and must stay valid through the call below.
    const BotRouteSurvey alone;
    const BotRouteSurvey& survey = input.survey != nullptr ? input.survey->survey : alone;
    YieldInputs yields;
    if (input.survey != nullptr) yields.give_way_points = input.survey->give_way_points;
    yields.peer_intents = input.other_bots;
    const nav::FollowerGoal goal{input.goal.kind, input.goal.point};
    BotSelfView& view = input.view->self;
    const DriverVerdict verdict = follow_path_with_yields_cod1(tick, follower, follower.fail_count, input.slot, view,
                                                               goal, *graph, collision_world(), survey, yields,
                                                               budget, output.rng);
    // Only the two ways of giving up set an outcome: 0 when alone, 1 when near another bot. Any
    // other verdict leaves it empty.
    if (verdict == DriverVerdict::GaveUpAlone) output.outcome = 0;
    if (verdict == DriverVerdict::GaveUpNearBot) output.outcome = 1;
    // Read after the follower has run, since `view` refers to the caller's own view and an earlier
    // read would return the previous step's point.
    output.reached = view.steer_point;
    return output;
}

void BotHostCod1::client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) {
    world_.run_client_command(slot, sequence, text);
}

void BotHostCod1::apply_userinfo(std::uint64_t slot) { world_.apply_userinfo(slot); }

void BotHostCod1::user_move(std::uint64_t slot, std::span<const UserCmd> usercmds) {
    world_.run_usercmds(slot, usercmds);
}

void BotHostCod1::acknowledge_reliable(std::uint64_t slot) { world_.acknowledge_reliable(slot); }

namespace {

// The bots' pool of the served CoD1/UO bots: the threaded pool, whose plans
// section runs `plan_bot_cod1` over the bot records, the driver memory's
// hunt cache and route map, the graph and the collision world as they are
// when the section starts (the tick's navigation upkeep may have replaced
// the graph by then). The plans read only; the main thread waits for them.
class BotPoolCod1 final : public BotPool {
  public:
    explicit BotPoolCod1(BotWorld& world) : world_(world) {}
    std::size_t thread_count() const override { return threads_.thread_count(); }
    void wake() override { threads_.wake(); }
    void rest() override { threads_.rest(); }
    std::vector<CoverChoice> cover_section(std::span<const CoverInput> inputs, const nav::NavGraph& graph,
                                           const world::CollisionWorld& world) override {
        return threads_.cover_section(inputs, graph, world);
    }
    std::vector<PlanResult> plans_section(std::span<const PlanInput> inputs) override {
        // The context holds only a raw pointer to the graph. This shared copy keeps the graph
        // alive until the plans are done.
        const std::shared_ptr<const nav::NavGraph> graph = world_.shared_nav_graph();
        // `books` stays a local for the whole section because the context is built from it. The
        // empty span is still a given value, which differs from passing no routes at all.
        const GiveWayBooks books = give_way_books_cod1(world_, std::span<const CurrentRoute>{});
        BotDriverMemory& driver = world_.driver_memory();
        BotPlanContext context;
        context.graph = graph.get();
        context.world = world_.collision_world();
        context.records = &world_.bot_manager().records;
        context.vantage_cache = &driver.hunt_cache;
        // This assignment replaces the whole give-way part, so the route map has to be set after
        // it or it would be lost.
        context.give_way = books.context(graph.get());
        context.survey = driver.route_survey.get();
        context.step_cache = &driver.step_cache;
        // The route step copies each bot's own kept state.
        context.give_way.routes = &driver.route_map;
        return par_plans_cod1(inputs, plan_function_cod1(context));
    }

  private:
    BotWorld& world_;
    ThreadedBotPool threads_;
};

}  // namespace

// The shared builder works on a host, so a temporary one is wrapped around the world for the call.
GiveWayBooks give_way_books_cod1(BotWorld& world, std::optional<std::span<const CurrentRoute>> routed) {
    BotHostCod1 host(world);
    return give_way_books(host, routed);
}

void run_bot_tick_cod1(BotWorld& world) {
    BotHostCod1 host(world);
    TickProfiler profiler;
    BotBrainCod1 brain(world);
    BotPoolCod1 pool(world);
    // Uses the same step cache that the pool's plans are given, so both work from one set of
    // entries in the driver memory.
    SharedTactics tactics(&world.driver_memory().step_cache);
    bot_tick(host, BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});
}

void BotHostCod1::pre_think(std::uint64_t, BotView& view) { view.route = route_flags_of(view.self, {}); }

// Turns a seated bot's goal into a point to drive to; bots on foot keep theirs. When no point is
// found the goal is reset to an empty one, so the original goal does not remain in force.
void BotHostCod1::drive_goal(std::uint64_t slot, ReactionGoal& goal, BotView& view) {
    if (!view.vehicle_seat) return;
    const std::optional<math::Vec3> steer = bot_drive_goal_cod1(world_, slot, goal, *view.vehicle_seat);
    goal = steer ? ReactionGoal{GOAL_GO_TO, *steer} : ReactionGoal{};
    // A seated bot walks no route: the crew step drives to this point.
    view.self.steer_point = steer;
}

// The parts carry raw pointers to memory owned by the world and the tracker, so they are good only
// while those live.
TeamDealParts BotHostCod1::team_deal_parts() {
    posts::GuardPostState& guard_posts = world_.guard_posts();
    TacticalMemory& tactical = world_.tactical_memory();
    TeamDealParts parts{&tactical, &guard_posts, script_brush_tracker(), {}};
    parts.source =
        guard_post_source(guard_posts, tactical, nav_graph(), world_.nav_generation(), collision_world());
    return parts;
}

void BotHostCod1::vehicle_deal(const BotObjectiveInputs& objectives, const std::vector<std::int32_t>& team_table,
                               std::uint8_t level_serial, std::span<BotViewRow> views) {
    // Before the frame's objective inputs are read there is no objective to deal.
    static const Cod1ObjectiveInputs no_objectives;
    // The fallback is static because `inputs` is a reference; it holds no data, so dealing from it
    // hands out no objective.
    const Cod1ObjectiveInputs& inputs = frame_objectives_ ? *frame_objectives_ : no_objectives;
    // The order matters: the pick-up offers and the objective spots both read the views that
    // `deal_bot_roles` has just filled.
    deal_bot_roles(world_, inputs, team_table, level_serial, views);
    deal_pickup_offers(objectives.health_pickups, inputs, views);
    deal_objective_spots(world_, views);
}

}  // namespace brov::bots::cod1

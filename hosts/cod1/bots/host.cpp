/*
 * Answers the bot tick's questions about a running server and carries its results back into it.
 * `run_bot_tick_cod1` builds host, world, brain, pool and tactics for a single tick and hands them
 * to `bots::bot_tick`, so whatever must survive between ticks is kept in `ServerStateCod1`. Most
 * queries read that state directly or pass it to a helper, and several wrap it in a short-lived
 * `BotWorldCod1` first. Within a frame the host carries the objectives itself: `objective_inputs`
 * stores them and `vehicle_deal` uses them, so the former has to run first for there to be
 * anything to deal.
 */
#include "hosts/cod1/bots/host.h"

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
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/bots/admin.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {

namespace {

const PlayerCod1* bot_host_player(const ServerStateCod1& server, std::uint64_t slot) {
    return held_player_cod1(server, slot);
}

// Shared by `players` and `player_view`, so both agree on who is in play: a player whose session
// is Playing but who is marked dead is not.
bool bot_host_in_play(const PlayerCod1& player) {
    return player.session() == brov::cod1::LifeState::Playing && !player.move.dead;
}

}  // namespace

std::map<std::uint64_t, bots::BotRecord>& BotHostCod1::bot_records() { return server_.bots.manager.records; }

bots::BotDriverMemory& BotHostCod1::driver_memory() { return server_.bots.driver; }

bots::QuickStatementState& BotHostCod1::quick_statements() { return server_.bots.quick_statements; }

std::size_t BotHostCod1::client_slot_count() const { return server_.slots.size(); }

// The range is tested first, so a number past the slot table reads as unused instead of indexing
// out of bounds.
bool BotHostCod1::slot_in_use(std::uint64_t slot) const {
    return slot < server_.slots.size() && server_.slots[slot].has_value();
}

// Empty for a slot out of range, for a slot without a player and for a player with no recorded
// attacker alike; the caller cannot tell these apart.
std::optional<bots::LastAttack> BotHostCod1::last_attack(std::uint64_t slot) const {
    if (slot >= server_.slots.size() || !server_.slots[slot] || !server_.slots[slot]->player) return std::nullopt;
    const std::optional<LastAttackerCod1>& attacker = server_.slots[slot]->player->damage.attacker;
    if (!attacker) return std::nullopt;
    return bots::LastAttack{attacker->client, attacker->time};
}

// The strings searched belong to the level's state, so nothing is found while no level is loaded.
std::optional<std::uint32_t> BotHostCod1::menu_index(std::string_view name) const {
    if (!server_.level || !server_.level->state) return std::nullopt;
    game::level::LevelState& state = *server_.level->state;
    return engine::configstring_range_offset(state.configstrings(), state.configstring_layout(), name);
}

std::uint8_t BotHostCod1::level_serial() const { return server_.info.serverinfo_id; }

// Falls back to the server's time while there is no level state, so the caller gets a time either
// way. The two clocks are separate values and need not agree across a level load.
std::int32_t BotHostCod1::level_time() const {
    return server_.level && server_.level->state ? server_.level->state->level_clock.time : server_.server_time;
}

// Returned as a shared pointer: a caller that keeps its copy keeps the graph alive even if
// navigation upkeep installs another one meanwhile.
std::shared_ptr<const nav::NavGraph> BotHostCod1::nav_graph() const { return server_.bots.nav.nav_graph; }

// Null without a level world. The pointer leads into that world and does not keep it alive, so it
// must not be held past a level change.
const world::CollisionWorld* BotHostCod1::collision_world() const {
    return server_.game_world.level_world ? &server_.game_world.level_world->collision : nullptr;
}

// Never null, unlike the collision world, because the tracker is a member of the server state.
const bots::ScriptBrushTracker* BotHostCod1::script_brush_tracker() const {
    return &server_.bots.level.script_brushes.tracker;
}

bots::ClearShotSpot BotHostCod1::spot_survey(std::uint64_t slot, const math::Vec3& target,
                                             const std::vector<std::int32_t>& team_table,
                                             const std::optional<bots::SpotMemoryEntry>& remembered, bool search) {
    BotWorldCod1 world(server_);
    return bots::cod1::survey_bot_spots(world, slot, target, team_table, remembered, search);
}

// The plan is written into the view. It is made for the frag weapon named in `view.self`, so that
// part of the view has to be filled before this call.
void BotHostCod1::lob_probe(std::uint64_t slot, bots::BotView& view, const math::Vec3& look,
                            const std::vector<std::int32_t>& team_table) {
    BotWorldCod1 world(server_);
    view.lob_plan = bots::cod1::plan_grenade_lob_cod1(world, slot, view.self.frag_weapon, look, team_table);
}

// Both cvars are read anew on each call, so a changed value counts from the next call on; 256 and
// 480 are the fallback texts.
bots::FallDamageHeights BotHostCod1::fall_damage_heights() const {
    return bots::FallDamageHeights{
        static_cast<float>(parse_float_lenient(cvar_string_or(server_, "bg_fallDamageMinHeight", "256"))),
        static_cast<float>(parse_float_lenient(cvar_string_or(server_, "bg_fallDamageMaxHeight", "480")))};
}

std::vector<std::uint64_t> BotHostCod1::stale_client_keys() const {
    // The predicate indexes the slots without a range check and relies on being asked only about
    // slots below the count passed beside it.
    return bots::scan_bot_records_cod1(server_.bots.manager.records, server_.bots.driver, server_.slots.size(),
                                       [this](std::size_t slot) { return !server_.slots[slot].has_value(); });
}

// Nothing is removed here: the slot game does the clearing, so a new per-slot book of the bots has
// to be cleared there to go with its client.
void BotHostCod1::purge_client_records(std::uint64_t slot) {
    server_.slot_game->purge_client_records(server_, static_cast<std::size_t>(slot));
}

// Empties both server lists while reading them, so a noise is handed out once; a second call in
// the same tick gets only what was added since.
std::vector<bots::NoiseEvent> BotHostCod1::take_noise_events() {
    std::vector<bots::NoiseEvent> events = std::exchange(server_.bots.noise_events, {});
    for (const ExplosionNoiseCod1& explosion : std::exchange(server_.bots.explosions, {})) {
        // The noise is placed 40 units above the explosion: one at height 100 is reported at 140.
        // An explosion without an owner gets source -1, which cannot clash with a slot number.
        const math::Vec3 point{explosion.point[0], explosion.point[1], explosion.point[2] + 40.0f};
        const std::int64_t source = explosion.owner ? static_cast<std::int64_t>(*explosion.owner) : -1;
        events.push_back(bots::NoiseEvent{source, point, 1500.0f});
    }
    return events;
}

// Has one entry per slot whether or not a level is loaded. Without one the entries stay 0, which
// `players` leaves out because it accepts only 1 and 2.
std::vector<std::int32_t> BotHostCod1::team_table() {
    std::vector<std::int32_t> teams(server_.slots.size(), 0);
    if (!server_.level || !server_.level->state) return teams;
    game::script::Level& level = *server_.level;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    for (std::size_t i = 0; i < teams.size(); ++i) {
        teams[i] = game::host::read_client_session_team(*level.state, scratch.ctx, static_cast<std::uint32_t>(i));
    }
    return teams;
}

void BotHostCod1::bot_upkeep() { bot_upkeep_cod1(server_); }

void BotHostCod1::nav_step() { rebuild_nav_over_brushes(server_); }

bots::Sighting BotHostCod1::sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) {
    return update_bot_sight_cod1(server_, slot, team_table);
}

// The sense hint goes unused; the survey works from the sighting alone.
std::optional<bots::BotView> BotHostCod1::survey(std::uint64_t slot, const bots::Sighting& sighting,
                                                 const bots::SenseHint&) {
    return survey_bot_world(server_, slot, sighting);
}

bots::CoverInput BotHostCod1::cover_input(std::uint64_t slot, const bots::Sighting& sighting) {
    return prepare_cover_input(server_, slot, sighting);
}

// Splits the frame's inputs: the full objectives stay in `frame_objectives_` for `vehicle_deal`,
// while the returned struct has only its health pickups filled in.
bots::BotObjectiveInputs BotHostCod1::objective_inputs() {
    BotWorldCod1 world(server_);
    frame_objectives_ = bots::cod1::build_objective_inputs(world);
    bots::BotObjectiveInputs out;
    out.health_pickups = bots::cod1::health_pickup_points_of(world);
    return out;
}

bots::BotInputAnswer BotHostCod1::bot_inputs(std::uint64_t slot, std::uint8_t level_serial,
                                             std::vector<bots::BotCommand>& commands) {
    // Converted by number and not by name, so the value returned must follow the numbering of
    // `BotInputAnswer`.
    return static_cast<bots::BotInputAnswer>(read_bot_commands_cod1(server_, slot, level_serial, commands));
}

std::vector<bots::TeamMember> BotHostCod1::players(const std::vector<std::int32_t>& team_table) const {
    std::vector<bots::TeamMember> members;
    // Stops at the shorter of the two, so a table made for another slot count is not overrun.
    // Members come out in ascending slot.
    for (std::size_t slot = 0; slot < server_.slots.size() && slot < team_table.size(); ++slot) {
        const PlayerCod1* player = bot_host_player(server_, slot);
        if (player == nullptr || !bot_host_in_play(*player)) continue;
        const std::int32_t team = team_table[slot];
        if (team != 1 && team != 2) continue;
        members.push_back(bots::TeamMember{slot, team, player->move.ps.origin});
    }
    return members;
}

// Dead or spectating players still get a view, with the in-play member false; only a slot without
// a player gives nothing. `players` leaves such players out altogether.
std::optional<bots::PlayerView> BotHostCod1::player_view(std::uint64_t slot) const {
    const PlayerCod1* player = bot_host_player(server_, slot);
    if (player == nullptr) return std::nullopt;
    // A flag counts when either word carries it: 0x10 in one and 0 in the other still tests as
    // set.
    const std::uint32_t pm_flags = player->movement_flag_bits | player->movement_flag_word;
    return bots::PlayerView{player->move.ps.origin, player->move.ps.velocity, bot_host_in_play(*player),
                            player->move.ps.on_ground, (pm_flags & 0x10) != 0, player->move.ps.on_ladder};
}

// Takes one step along the route. Follower, budget and the view's own part go in by reference and
// may change, while the random state is copied into the output and moves on there. Without a graph
// or a view the output holds just the unchanged random state.
bots::RouteStepOutput BotHostCod1::follow_route(const bots::RouteStepInput& input, nav::FollowerState& follower,
                                                std::uint32_t& budget) {
    bots::RouteStepOutput output{std::nullopt, std::nullopt, input.rng};
    const std::shared_ptr<const nav::NavGraph> graph = nav_graph();
    if (!graph || input.view == nullptr) return output;
    bots::FollowerTickInput tick;
    if (const PlayerCod1* player = bot_host_player(server_, input.slot)) {
        // The player state keeps no stamp the follower could age.
        tick.move_state = bots::FollowerMoveState{player->move.ps.velocity, player->move.ps.on_ground, false,
                                                  std::numeric_limits<float>::max(), false};
    }
    // Stands in when the caller has no survey. Declared outside the choice below so that the
    // reference stays valid for the whole step.
    const bots::BotRouteSurvey alone;
    const bots::BotRouteSurvey& survey = input.survey != nullptr ? input.survey->survey : alone;
    bots::YieldInputs yields;
    // Give-way points come only with a survey, but the other bots' intents are passed on in either
    // case.
    if (input.survey != nullptr) yields.give_way_points = input.survey->give_way_points;
    yields.peer_intents = input.other_bots;
    const nav::FollowerGoal goal{input.goal.kind, input.goal.point};
    bots::BotSelfView& view = input.view->self;
    const bots::DriverVerdict verdict =
        bots::follow_path_with_yields_cod1(tick, follower, follower.fail_count, input.slot, view, goal,
                                           *graph, collision_world(), survey, yields, budget, output.rng);
    // The outcome stays empty unless the follower gave up: 0 when it was alone, 1 when another bot
    // was near.
    if (verdict == bots::DriverVerdict::GaveUpAlone) output.outcome = 0;
    if (verdict == bots::DriverVerdict::GaveUpNearBot) output.outcome = 1;
    // Read only after the step, which had this view by reference and may have moved the point.
    output.reached = view.steer_point;
    return output;
}

void BotHostCod1::client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) {
    execute_client_commands_cod1(server_, static_cast<std::size_t>(slot), static_cast<std::int32_t>(sequence), text);
}

void BotHostCod1::apply_userinfo(std::uint64_t slot) {
    const auto index = static_cast<std::size_t>(slot);
    apply_client_userinfo_cod1(server_, index);
    // Looked at after the userinfo is applied, so a slot that is empty by then gets no gamestate.
    // A client beyond CS_CONNECTED gets none either, so a later change of userinfo does not send
    // it again.
    if (slot_in_use(slot) && server_.engine.clients[index].state == CS_CONNECTED)
        send_gamestate_cod1(server_, index);
}

void BotHostCod1::user_move(std::uint64_t slot, std::span<const UserCmd> usercmds) {
    handle_usercmds_cod1(server_, static_cast<std::size_t>(slot), usercmds);
}

// Marks everything sent so far as received, as no remote client answers for a bot. With sequence
// 12 and acknowledge 9, three commands were pending; afterwards both are 12 and none is.
void BotHostCod1::acknowledge_reliable(std::uint64_t slot) {
    if (!slot_in_use(slot)) return;
    engine::ReliableCommandRing& ring = server_.slots[slot]->ring;
    ring.acknowledge = ring.sequence;
}

namespace {

// The bots' pool of the served CoD1/UO bots: the threaded pool, whose plans
// section runs `plan_bot_cod1` over the bot records, the driver memory's
// hunt cache and route map, the graph and the collision world as they are
// when the section starts (the tick's navigation upkeep may have replaced
// the graph by then). The plans read only; the main thread waits for them.
class BotPoolCod1 final : public bots::BotPool {
  public:
    explicit BotPoolCod1(ServerStateCod1& server) : server_(server) {}
    std::size_t thread_count() const override { return threads_.thread_count(); }
    void wake() override { threads_.wake(); }
    void rest() override { threads_.rest(); }
    std::vector<bots::CoverChoice> cover_section(std::span<const bots::CoverInput> inputs,
                                                 const nav::NavGraph& graph,
                                                 const world::CollisionWorld& world) override {
        return threads_.cover_section(inputs, graph, world);
    }
    std::vector<bots::PlanResult> plans_section(std::span<const bots::PlanInput> inputs) override {
        BotHostCod1 host(server_);
        // Kept in a local for the whole section, because the context below takes only a plain
        // pointer and would not keep the graph alive.
        const std::shared_ptr<const nav::NavGraph> graph = host.nav_graph();
        const bots::GiveWayBooks books = bots::give_way_books(host, std::span<const bots::CurrentRoute>{});
        bots::BotPlanContext context;
        context.graph = graph.get();
        context.world = host.collision_world();
        context.records = &server_.bots.manager.records;
        context.vantage_cache = &server_.bots.driver.hunt_cache;
        // Assigns the whole give-way part at once, so `routes` has to be set after it; set
        // earlier, it would be overwritten.
        context.give_way = books.context(graph.get());
        context.survey = server_.bots.driver.route_survey.get();
        context.step_cache = &server_.bots.driver.step_cache;
        // The route step copies each bot's own kept state.
        context.give_way.routes = &server_.bots.driver.route_map;
        return bots::par_plans_cod1(inputs, bots::plan_function_cod1(context));
    }

  private:
    ServerStateCod1& server_;
    bots::ThreadedBotPool threads_;
};

}  // namespace

// The objects made here refer to `server` and last for this one tick. The world is declared before
// the brain built on it, so it is also destroyed after it.
void run_bot_tick_cod1(ServerStateCod1& server) {
    BotHostCod1 host(server);
    bots::TickProfiler profiler;
    BotWorldCod1 world(server);
    bots::cod1::BotBrainCod1 brain(world);
    BotPoolCod1 pool(server);
    // The plan context in `plans_section` points to the same step cache, so tactics and plans
    // share one.
    bots::SharedTactics tactics(&server.bots.driver.step_cache);
    bots::bot_tick(host, bots::BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});
}

void ServerStateCod1::bot_tick_cod1() { run_bot_tick_cod1(*this); }

void BotHostCod1::pre_think(std::uint64_t, bots::BotView& view) {
    view.route = bots::route_flags_of(view.self, {});
}

// Leaves the goal alone for a bot on foot. For a seated bot the goal is first read to find a
// steering point and then replaced: by a go-to for that point, or by a default goal when there is
// none. The steer point is overwritten in both cases, so none from an earlier route lingers.
void BotHostCod1::drive_goal(std::uint64_t slot, bots::ReactionGoal& goal, bots::BotView& view) {
    if (!view.vehicle_seat) return;
    BotWorldCod1 world(server_);
    const std::optional<math::Vec3> steer = bots::cod1::bot_drive_goal_cod1(world, slot, goal, *view.vehicle_seat);
    goal = steer ? bots::ReactionGoal{bots::GOAL_GO_TO, *steer} : bots::ReactionGoal{};
    // A seated bot walks no route: the crew step drives to this point.
    view.self.steer_point = steer;
}


// The parts point into the server state, so what the deal writes there lasts beyond this host. The
// graph's generation is passed as its identity: when it goes from 7 to 8, the guard posts and
// their memory start over even if the new graph has the same shape.
bots::TeamDealParts BotHostCod1::team_deal_parts() {
    bots::posts::GuardPostState& guard_posts = server_.bots.level.deal.guard_posts;
    bots::TeamDealParts parts{&server_.bots.tactical, &guard_posts, script_brush_tracker(), {}};
    parts.source = bots::guard_post_source(guard_posts, server_.bots.tactical, nav_graph(),
                                           server_.bots.nav.nav_generation, collision_world());
    return parts;
}

// Deals more than vehicles: roles, then pickup offers, then objective spots. All three work on the
// same rows, so a later step sees what an earlier one wrote, and changing the order can change the
// result.
void BotHostCod1::vehicle_deal(const bots::BotObjectiveInputs& objectives,
                               const std::vector<std::int32_t>& team_table, std::uint8_t level_serial,
                               std::span<bots::BotViewRow> views) {
    // Before the frame's objective inputs are read there is no objective to deal.
    static const bots::cod1::Cod1ObjectiveInputs no_objectives;
    const bots::cod1::Cod1ObjectiveInputs& inputs = frame_objectives_ ? *frame_objectives_ : no_objectives;
    BotWorldCod1 world(server_);
    bots::cod1::deal_bot_roles(world, inputs, team_table, level_serial, views);
    bots::cod1::deal_pickup_offers(objectives.health_pickups, inputs, views);
    bots::cod1::deal_objective_spots(world, views);
}

}  // namespace brov::hosts::cod1

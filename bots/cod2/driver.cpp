/*
 * Connects the shared bot tick to a CoD2 game world: BotHostCod2 answers the tick's questions from
 * the world and the bots' host state, and Cod2BrainAdapter turns a bot's fight command into CoD2
 * usercmds. run_bots_tick_cod2 is the outermost entry; it installs the move settings of the
 * finished nav graph, or a fallback version, around the tick. Within a tick the host carries state
 * between calls: team_table and objective_inputs store what later calls read, and before_sight
 * leaves a note that survey picks up. The nav graph is built by a job that nav_step starts and
 * polls. Route plans can be spread over several threads, and their results come back in input
 * order.
 */
#include "bots/cod2/driver.h"

#include <algorithm>
#include <limits>

#include "base/internal_error.h"
#include "bots/cod2/adapter.h"
#include "bots/cod2/mantle_probe.h"
#include "bots/cod2/self_view.h"
#include "bots/cod2/state.h"
#include "bots/cod2/step_inputs.h"
#include "bots/cover.h"
#include "bots/fight.h"
#include "bots/follower_drivers.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/hunt.h"
#include "bots/objective_actions.h"
#include "bots/pool.h"
#include "bots/route_flags.h"
#include "bots/route_step.h"
#include "bots/tactics.h"
#include "game/cod2/records.h"
#include "nav/job.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod2 {

namespace {

using brov::cod2::Cod2UserCmd;

// Cast to the signed type so that it can be compared directly with the player state's
// groundEntityNum.
constexpr std::int32_t BOT_NO_GROUND_ENTITY = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
// The variant byte the CoD2 host's movement snapshots carry.
constexpr std::uint8_t COD2_SNAPSHOT_VARIANT = 1;

// Two move types count as playing, the normal one and its linked form. With any other type
// players() leaves the client out of the member list, even if the client has a team.
bool bot_client_in_game(const game::cod2::Cod2ClientRecord& record) {
    return record.ps.pm_type == game::cod2::PM_NORMAL || record.ps.pm_type == game::cod2::PM_NORMAL_LINKED;
}

math::Vec3 bot_vec_cod2(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// The CoD2 follower from the bot's own move state when the host has one,
// else from its view.
bots::RouteStepOutput follow_cod2(const bots::RouteStepInput& input, nav::FollowerState& follower,
                                  const nav::NavGraph& graph, const world::CollisionWorld* world,
                                  std::uint32_t& budget, const std::optional<bots::FollowerMoveState>& move) {
    return bots::follow_bot_route(&bots::follow_path_cod2, input, follower, graph, world, budget, move,
                                    std::nullopt);
}

// Has no move state parameter because plan_bot_cod2 puts this function in its hook table. Planned
// steps therefore follow from the view, while follow_route passes the live velocity and ground
// contact.
bots::RouteStepOutput plan_follow_cod2(const bots::RouteStepInput& input, nav::FollowerState& follower,
                                       const nav::NavGraph& graph, const world::CollisionWorld* world,
                                       std::uint32_t& budget) {
    return follow_cod2(input, follower, graph, world, budget, std::nullopt);
}

// Flag 4 of the edge from the node the bot passed last to the one it heads
// for; false at the start or past the end of the path, or without the edge.
bool crossed_edge_flag4(const nav::NavGraph& graph, const nav::FollowerState& follower) {
    // path_index names the node ahead, so the edge runs from path[index - 1] to path[index]. With
    // path {4, 9, 12} and index 2, the list edges[9] is searched for target 12. Index 0 has no
    // node behind it and index 3 has none ahead, so both give false.
    const std::uint64_t next = follower.path_index;
    if (next == 0 || next >= follower.path.size()) return false;
    const std::uint32_t from = follower.path[next - 1];
    const std::uint32_t to = follower.path[next];
    // The node number comes from the follower's stored path, so it is checked against this graph
    // before it indexes the edge lists.
    if (from >= graph.edges.size()) return false;
    for (const nav::NavEdge& edge : graph.edges[from]) {
        // The first edge with the right target decides; a second edge to the same node is not
        // looked at.
        if (edge.target == to) return edge.flag4;
    }
    return false;
}

}  // namespace

std::optional<std::vector<Cod2UserCmd>> Cod2BrainAdapter::bot_adapter_cod2(std::uint64_t slot,
                                                                           const bots::BotUsercmd& fight,
                                                                           bots::BotRecord& record,
                                                                           bots::BotView& view) {
    // Looked up on each call instead of being kept, and required here. adapt_usercmds tests for
    // missing state beforehand and returns nothing in that case, so it does not reach this error.
    BotHostStateCod2* state = world_.bot_state();
    if (state == nullptr) internal_error("the bots' driver runs with bots");
    std::optional<bots::cod2::Cod2AdapterClient> client;
    if (const game::cod2::Cod2ClientRecord* found = world_.client_record(slot);
        found != nullptr && world_.slot_in_use(slot))
        client = bots::cod2::adapter_client_cod2(*found, world_.weapon_records());
    const world::CollisionWorld* world = world_.collision_world();
    // Captures the collision world pointer by value, so the check uses the same world for every
    // origin the adapter tries during this call.
    const bots::cod2::Cod2StandClear stand_clear = [world](const math::Vec3& origin) {
        return bots::cod2::stand_clear_cod2(world, origin);
    };
    // A slot with no client record, or one not in use, reaches the adapter as a null client. The
    // optional is a local here, so the pointer into it holds for the length of this call and must
    // not be kept.
    return bots::cod2::bot_adapter_cod2(state->game, slot, &record, client ? &*client : nullptr, fight, view,
                                        stand_clear);
}

// Shared access for the methods that cannot work without bots. The dereference relies on
// internal_error not returning. Methods that tolerate missing state ask world_.bot_state()
// themselves.
BotHostStateCod2& BotHostCod2::state() const {
    BotHostStateCod2* state = world_.bot_state();
    if (state == nullptr) internal_error("the bots' driver runs with bots");
    return *state;
}

std::map<std::uint64_t, bots::BotRecord>& BotHostCod2::bot_records() { return state().admin.records; }

bots::BotDriverMemory& BotHostCod2::driver_memory() { return state().driver; }

bots::QuickStatementState& BotHostCod2::quick_statements() { return state().game.quick_statements; }

std::size_t BotHostCod2::client_slot_count() const { return world_.connection_count(); }

bool BotHostCod2::slot_in_use(std::uint64_t slot) const { return world_.slot_in_use(slot); }

// Empty both when the slot has no record and when the record names no attacker, so a caller cannot
// tell the two apart.
std::optional<bots::LastAttack> BotHostCod2::last_attack(std::uint64_t slot) const {
    const game::cod2::Cod2ClientRecord* record = world_.client_record(slot);
    if (record == nullptr || !record->last_attacker) return std::nullopt;
    return bots::LastAttack{record->last_attacker->client, record->last_attacker->time};
}

std::optional<std::uint32_t> BotHostCod2::menu_index(std::string_view name) const { return world_.menu_index(name); }

// Keeps the low byte of the server id, so 300 becomes 44 and the serial repeats after 256 ids.
// Compare it for a change of level, not for order.
std::uint8_t BotHostCod2::level_serial() const { return static_cast<std::uint8_t>(world_.server_id()); }

std::int32_t BotHostCod2::level_time() const { return world_.game_level_time(); }

std::shared_ptr<const nav::NavGraph> BotHostCod2::nav_graph() const { return state().nav.nav_graph; }

const world::CollisionWorld* BotHostCod2::collision_world() const { return world_.collision_world(); }

// Uses the record scan shared with CoD1; the CoD2 part is the test for a slot that is free or
// dropped. The keys are returned to the caller, and clearing a slot is the work of
// purge_client_records.
std::vector<std::uint64_t> BotHostCod2::stale_client_keys() const {
    BotHostStateCod2& bots = state();
    return bots::scan_bot_records_cod1(bots.admin.records, bots.driver, world_.connection_count(),
                                       [this](std::size_t slot) { return world_.slot_free_or_dropped(slot); });
}

// Hands on the raw pointer instead of calling state(), so a purge without bot state does nothing
// and raises no error.
void BotHostCod2::purge_client_records(std::uint64_t slot) { purge_bot_slot_cod2(world_.bot_state(), slot); }

// Missing bot state or a missing hook game means no noises, not an error. The hook game stays in a
// local because its address is passed on.
std::vector<bots::NoiseEvent> BotHostCod2::take_noise_events() {
    const std::optional<Cod2HookGame> game = world_.hook_game();
    BotHostStateCod2* bots = world_.bot_state();
    if (bots == nullptr || !game) return {};
    return gather_noises_cod2(bots->game, &*game);
}

void BotHostCod2::bot_upkeep() {
    BotHostStateCod2* bots = world_.bot_state();
    if (bots == nullptr) internal_error("the bots' driver runs with bots");
    deliver_bot_server_commands_cod2(bots->game, world_);
}

// Waits for a loaded level, since the job needs the level's map name and nav source.
void BotHostCod2::nav_step() {
    if (world_.level_loaded()) run_nav_job_cod2(state(), world_);
}

std::vector<std::int32_t> BotHostCod2::team_table() {
    std::optional<std::vector<std::int32_t>> teams = world_.session_teams();
    if (!teams) return {};
    // Copied before the table is moved out to the caller. pre_route and pre_think are not given a
    // team table and read this copy, so team_table has to run before them in a tick. With no
    // session teams the copy is left as it was.
    teams_ = *teams;
    return std::move(*teams);
}

// The result is Nothing on every path; menu answers travel through the command list instead.
// Without a hook game the list is left untouched.
bots::BotInputAnswer BotHostCod2::bot_inputs(std::uint64_t slot, std::uint8_t,
                                             std::vector<bots::BotCommand>& commands) {
    const std::optional<Cod2HookGame> game = world_.hook_game();
    if (game)
        answer_bot_menus_cod2(state(), &*game, slot, world_.server_id(), commands, &bots::cod2::answer_cod2_menu);
    return bots::BotInputAnswer::Nothing;
}

bots::BotObjectiveInputs BotHostCod2::objective_inputs() {
    if (!world_.level_loaded()) internal_error("the bots' driver runs on a level");
    // The objectives stay in this host object instead of the returned inputs, which are empty.
    // vehicle_deal and team_goals read them from here, so this call has to come first.
    objectives_ = bots::cod2::read_gametype_cod2(state().game, world_.gametype_game());
    return {};
}

void BotHostCod2::vehicle_deal(const bots::BotObjectiveInputs&, const std::vector<std::int32_t>& team_table,
                               std::uint8_t, std::span<bots::BotViewRow> views) {
    const std::optional<Cod2HookGame> game = world_.hook_game();
    // Gives a position for living players and nothing for the dead or for slots without a view.
    const auto origin = [&game](std::uint64_t slot) -> std::optional<math::Vec3> {
        const std::optional<bots::PlayerView> view = bot_view_source_cod2(game ? &*game : nullptr, slot);
        if (!view || !view->alive) return std::nullopt;
        return view->origin;
    };
    // The passes run in sequence on the same rows, each seeing what the ones before it wrote.
    // Changing their order changes what the later ones start from. Pickup offers come last and are
    // skipped without a use game.
    bots::cod2::deal_objectives_cod2(objectives_, team_table, views, state().nav, origin);
    team_goals(team_table, views);
    bots::cod2::deal_objective_spots_cod2(views, state().admin.records);
    if (const std::optional<Cod2UseGame> use = world_.use_game()) bots::cod2::deal_pickup_offers_cod2(*use, views);
}

void BotHostCod2::team_goals(const std::vector<std::int32_t>& team_table, std::span<bots::BotViewRow> views) {
    const bots::Cod2ObjectiveState objectives = bots::cod2::team_goal_objectives_cod2(objectives_);
    // Leaves before any self view is moved out, so a gametype without team objectives keeps the
    // rows intact.
    if (std::holds_alternative<std::monostate>(objectives)) return;
    std::vector<std::uint32_t> teams;
    teams.reserve(team_table.size());
    // Negative teams become 0 before the change to unsigned: {1, -1, 2} turns into {1, 0, 2}. A
    // bare cast would make -1 into 4294967295.
    for (const std::int32_t team : team_table) teams.push_back(team > 0 ? static_cast<std::uint32_t>(team) : 0);
    // Indexed by slot, with empty entries for slots that are unused or have no record, so
    // positions in the list still match slot numbers.
    std::vector<std::optional<math::Vec3>> origins(world_.connection_count());
    for (std::size_t slot = 0; slot < origins.size(); ++slot) {
        const game::cod2::Cod2ClientRecord* record = world_.client_record(slot);
        if (record != nullptr && slot_in_use(slot)) origins[slot] = bot_vec_cod2(record->ps.origin);
    }
    std::vector<bots::BotTickEntry> entries;
    entries.reserve(views.size());
    // The self views are moved into the entries to avoid copying them. Until they are moved back
    // at the end, the views in the rows are hollow and must not be read.
    for (bots::BotViewRow& row : views) entries.push_back({row.slot, std::move(row.view.self)});
    // The server id is new at every level, so a team's shares are drawn
    // afresh per level and stay put within one. The bots keep no record
    // state byte, so every bot takes its share by the draw.
    const bots::TeamGoalsInput input{objectives, teams, world_.server_id(), origins, {}};
    bots::cod2_team_objective_goals(state().nav, input, entries);
    // Matches by position, so the goal pass must leave the entries in their original order and
    // number.
    for (std::size_t i = 0; i < views.size(); ++i) views[i].view.self = std::move(entries[i].view);
}

std::vector<bots::TeamMember> BotHostCod2::players(const std::vector<std::int32_t>& team_table) const {
    std::vector<bots::TeamMember> members;
    for (std::size_t slot = 0; slot < team_table.size(); ++slot) {
        const std::int32_t team = team_table[slot];
        // Keeps teams 1 and 2. Every other value, 0 and negatives included, is passed over before
        // the client record is looked up.
        if (team != 1 && team != 2) continue;
        const game::cod2::Cod2ClientRecord* record = world_.client_record(slot);
        if (record == nullptr || !bot_client_in_game(*record)) continue;
        members.push_back(bots::TeamMember{slot, team, bot_vec_cod2(record->ps.origin)});
    }
    return members;
}

// Writes the attacker note that survey reads later. There is one note for all bots, tagged with
// the bot it belongs to, so this has to run for a slot shortly before that slot is surveyed.
void BotHostCod2::before_sight(std::uint64_t slot) {
    const std::optional<Cod2HookGame> game = world_.hook_game();
    if (game) note_attacker_cod2(state().game, &*game, slot);
}

bots::Sighting BotHostCod2::sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) {
    const std::optional<Cod2HookGame> game = world_.hook_game();
    return bot_sight_cod2(state(), game ? &*game : nullptr, slot, team_table);
}

std::optional<bots::BotView> BotHostCod2::survey(std::uint64_t slot, const bots::Sighting& sighting,
                                                 const bots::SenseHint&) {
    const game::cod2::Cod2ClientRecord* record = world_.client_record(slot);
    const std::optional<Cod2HookGame> game = world_.hook_game();
    // No view is built unless the record, the slot and the hook game are all there. This also
    // makes the plain uses of game below valid.
    if (record == nullptr || !slot_in_use(slot) || !game) return std::nullopt;
    bots::BotView view;
    view.sight = sighting;
    // Each client's health as the scripts keep it; the game marks nobody
    // dead beyond the move type.
    const std::vector<bots::BotGameState> game_states = world_.client_game_states();
    bots::cod2::Cod2SelfViewHost source;
    source.clients = game->clients;
    source.game = game_states;
    source.weapons = game->weapons;
    source.missiles = game->missiles;
    source.cvars = game->cvars;
    const bots::BotSelfViewWorld world{state().nav, std::nullopt, {}, {}};
    view.self = bots::cod2::build_bot_self_view_cod2(world, source, slot, bots::target_record_of(sighting));
    bots::BotSelfView& self = view.self;
    // The values from here on are copied out of the finished self view into other parts of the
    // view, so they must follow build_bot_self_view_cod2. Filled earlier, they would hold
    // defaults.
    view.has_grenade = self.has_frag;
    self.alive_playing = self.alive_and_moving;
    // Entry 0 is the pistol and entry 1 the primary weapon, each with its own flag for whether the
    // bot has one.
    view.fight_step.preferences[0] = bots::WeaponPreference{self.has_pistol, self.pistol_weapon};
    view.fight_step.preferences[1] = bots::WeaponPreference{self.has_primary, self.primary_weapon};
    view.objective_act.held_mask = self.owned_weapons;
    if (self.projectile_point) view.explosive = bots::FoundPoint{true, *self.projectile_point};
    // The hazard bytes stay clear: a CoD2 level world keeps no hazard
    // volumes (only the CoD1 and UO level build collects them).
    // The note this bot's sense just published: the brain knows who hurt it
    // even when the sight pass does not see him. The note carries no point.
    if (const bots::cod2::Cod2AttackerNote& note = state().game.hooks.attacker_note;
        note.bot == slot && note.valid == 1) {
        // Reached when the note is valid and tagged with this slot. A note left for another bot is
        // ignored, and the attacker fields keep their defaults.
        view.attacker_known = true;
        view.attacker_slot = note.attacker;
        view.attacker_age = note.age;
    }
    // The turret or weapon the bot's memories head for: the goal choice runs
    // before the turret and pickup hook looks again, and walks there.
    if (const std::optional<math::Vec3> goal = bots::cod2::remembered_use_goal_cod2(state().game.hooks, slot))
        view.goal.scripted_goal = goal;
    return view;
}

bots::CoverInput BotHostCod2::cover_input(std::uint64_t slot, const bots::Sighting&) {
    // Just the slot and origin are filled, and the sighting is not used. Without a client record
    // the origin keeps its default value.
    bots::CoverInput input;
    input.slot = slot;
    if (const game::cod2::Cod2ClientRecord* record = world_.client_record(slot))
        input.origin = bot_vec_cod2(record->ps.origin);
    return input;
}

// The parts hold pointers into the bots' host state, so they must not be kept longer than that
// state. The guard post source also receives the nav generation along with the graph.
bots::TeamDealParts BotHostCod2::team_deal_parts() {
    BotHostStateCod2& bots = state();
    bots::TeamDealParts parts;
    parts.tactical = &bots.tactical;
    parts.guard_posts = &bots.guard_posts;
    parts.source = bots::guard_post_source(bots.guard_posts, bots.tactical, nav_graph(),
                                           bots.nav.nav_generation, collision_world());
    return parts;
}

std::optional<bots::PlayerView> BotHostCod2::player_view(std::uint64_t slot) const {
    const std::optional<Cod2HookGame> game = world_.hook_game();
    return bot_view_source_cod2(game ? &*game : nullptr, slot);
}

std::optional<bots::MovementSnapshot> BotHostCod2::movement_snapshot(std::uint64_t slot) const {
    // The record's player state is read as it stands now and paired with the current level time.
    // Slots not in use give no snapshot, even if a record can still be found for them.
    const game::cod2::Cod2ClientRecord* record = world_.client_record(slot);
    if (record == nullptr || !slot_in_use(slot)) return std::nullopt;
    return bots::cod2::movement_snapshot_cod2(record->ps, level_time(), COD2_SNAPSHOT_VARIANT);
}

bots::RouteStepOutput BotHostCod2::follow_route(const bots::RouteStepInput& input,
                                                nav::FollowerState& follower, std::uint32_t& budget) {
    // Starts with the caller's random state, so the early return hands it back unchanged and the
    // caller can take output.rng in either case.
    bots::RouteStepOutput output{std::nullopt, std::nullopt, input.rng};
    // Holding the shared pointer keeps the graph alive through the whole step.
    const std::shared_ptr<const nav::NavGraph> graph = nav_graph();
    if (!graph || input.view == nullptr) return output;
    std::optional<bots::FollowerMoveState> move;
    if (const game::cod2::Cod2ClientRecord* record = world_.client_record(input.slot)) {
        const brov::cod2::Cod2PlayerState& ps = record->ps;
        // A ground entity other than the "none" number means the bot is standing on something.
        // When the slot has no record, move stays empty and the follower works from the view.
        move = bots::FollowerMoveState{bot_vec_cod2(ps.velocity), ps.groundEntityNum != BOT_NO_GROUND_ENTITY,
                                       false, std::numeric_limits<float>::max(), false};
    }
    output = follow_cod2(input, follower, *graph, collision_world(), budget, move);
    // Read after the follower has run, because the follower is passed by reference and may have
    // moved path_index on. Taken earlier, the flag could belong to the edge before.
    state().game.route_edge_flags[input.slot] = crossed_edge_flag4(*graph, follower);
    return output;
}

// Without a lob game the view passes through unchanged. The teams come from the copy that
// team_table stored.
void BotHostCod2::pre_route(std::uint64_t slot, bots::BotView& view) {
    const std::optional<Cod2LobGame> game = world_.lob_game();
    if (!game) return;
    bots::cod2::plan_grenade_lob_cod2(state(), *game, slot, view, teams_);
}

void BotHostCod2::lob_probe(std::uint64_t slot, bots::BotView& view, const math::Vec3& point,
                            const std::vector<std::int32_t>& team_table) {
    const std::optional<Cod2LobGame> game = world_.lob_game();
    // Assigned in both cases, so without a lob game an earlier plan is replaced by an empty one.
    // The frag weapon is read from the self view, which survey has to have filled.
    view.lob_plan = game ? bots::cod2::lob_probe_cod2(*game, slot, view.self.frag_weapon, point, team_table)
                         : bots::LobPlan{};
}

void BotHostCod2::pre_think(std::uint64_t slot, bots::BotView& view) {
    // The walk steers by the route's flags: without them every bot roamed
    // whatever its goal.
    view.route = bots::route_flags_of(view.self, {});
    const std::optional<Cod2UseGame> game = world_.use_game();
    if (!game) return;
    bots::cod2::bot_turrets_and_pickups_cod2(state(), *game, slot, view, teams_);
}

bool BotHostCod2::suicide_allowed(std::uint64_t slot) const {
    return bots::cod2::bot_may_suicide_cod2(state().game.hooks, slot);
}

void BotHostCod2::client_command(std::uint64_t slot, std::uint32_t, std::string_view text) {
    // A slot outside the table is a caller's mistake and raises an error. A slot that is merely
    // unused, or has no bot record, has its command dropped quietly, so a command is not run for a
    // client that is not a bot.
    if (slot >= world_.connection_count()) internal_error("a bot command past the client table");
    if (!world_.slot_in_use(slot) || !state().admin.records.contains(slot)) return;
    world_.client_command(slot, text);
}

void BotHostCod2::user_move(std::uint64_t slot, std::span<const UserCmd> usercmds) {
    world_.land_usercmds(slot, usercmds);
}

void BotHostCod2::count_level_frame() { world_.count_level_frame(); }

void BotHostCod2::end_moves() {
    // Tells bot_tick_cod2 that the tick got this far, so it does not count the frame and flush the
    // commands itself. The flush comes after the bots' own end of tick, so commands queued there
    // go out as well.
    moves_done_ = true;
    end_bot_tick_cod2(state().game);
    world_.flush_game_commands();
}

std::optional<std::vector<Cod2UserCmd>> BotHostCod2::adapt_usercmds(std::uint64_t slot, const BrainCmd& fight,
                                                                    bots::BotRecord& record,
                                                                    bots::BotView& view) {
    // Both conditions give "no usercmds" here, ahead of the adapter, which treats missing bot
    // state as an error.
    if (world_.bot_state() == nullptr || !world_.level_loaded()) return std::nullopt;
    return adapter_.bot_adapter_cod2(slot, fight, record, view);
}

// Moves the graph one stage on per call: no job, job running, graph ready. Once the graph is set,
// further calls return at once, so a new graph needs the old one cleared first.
void run_nav_job_cod2(BotHostStateCod2& state, BotWorld& world) {
    nav::BotNavState& nav = state.nav;
    if (nav.nav_graph) return;
    if (!nav.nav_job) {
        std::optional<nav::LevelNavSource> source = world.level_nav_source();
        // No job is stored when the level has no source yet, so the next call tries again.
        if (!source) return;
        // The probe is shared and const, so the job can hold it after this function has returned.
        auto mantles = std::make_shared<const bots::cod2::Cod2MantleProbe>(
            std::make_shared<const bots::cod2::Cod2MantleWorld>(bots::cod2::Cod2MantleWorld{world.pmove_settings()}));
        nav.nav_job = nav::spawn_nav_job(world.map_name(), *source, 1, std::move(mantles), nullptr, false);
    }
    // Also runs in the call that started the job. An empty result leaves the graph unset, and the
    // next call polls again.
    nav.nav_graph = nav::poll_nav_job(*nav.nav_job, nav.poll_waits());
}

bots::GiveWayBooks cod2_give_way_books_of(BotWorld& world, std::span<const bots::CurrentRoute> routes) {
    // The books read the bots' routes; no usercmd is made through them.
    Cod2BrainAdapter adapter(world);
    // A short-lived host with its own empty team and objective copies; what the tick's host has
    // stored is not visible through it.
    BotHostCod2 bots(world, adapter);
    return bots::give_way_books(bots, routes);
}

bots::GiveWayKeeper::TakeBooks cod2_give_way_books(BotWorld& world) {
    // Captures the world by reference, so the returned function must not outlive the world.
    return [&world](std::span<const bots::CurrentRoute> routes) { return cod2_give_way_books_of(world, routes); };
}

// Clears a slot in two places, the shared records with the driver memory and the CoD2 game state.
// Both are needed, or a later client in the same slot could meet what the last one left.
void purge_bot_slot_cod2(BotHostStateCod2* state, std::uint64_t slot) {
    if (state == nullptr) return;
    bots::purge_client_records(state->admin.records, state->driver, slot);
    purge_bot_client_cod2(state->game, slot);
}

void bot_tick_cod2(BotWorld& world, const Cod2TickSeams& seams) {
    // A new host for each tick, so moves_done starts afresh and the stored teams and objectives do
    // not carry over to the next tick.
    BotHostCod2 bots(world, seams.adapter);
    bots::bot_tick(bots,
                   bots::BotSeams<bots::BotUsercmd>{seams.profiler, seams.brain, seams.pool, seams.tactics});
    // Without bots the frame ends after "bots/manage"; the level still
    // counts the frame and the game's queued commands still go out.
    if (!bots.moves_done()) {
        // Runs when end_moves was not reached. In a full tick end_moves does the flush, so
        // commands are not flushed twice.
        bots.count_level_frame();
        world.flush_game_commands();
    }
}

namespace {

// The seams of a server's own tick: the brain adapter and the fight
// step's brain, the tick profiler, the shared tactics and the "bot plans"
// pool.
struct DefaultTickSeamsCod2 {
    // Takes the step cache from the bots' driver memory, or null when there is no bot state, so
    // the seams can be built before it is known whether bots exist.
    explicit DefaultTickSeamsCod2(BotWorld& world)
        : adapter(world), pool_host(world, adapter), brain(cod2_give_way_books(world)), pool(pool_host),
          tactics(world.bot_state() != nullptr ? &world.bot_state()->driver.step_cache : nullptr) {}
    Cod2TickSeams seams() { return Cod2TickSeams{profiler, brain, pool, tactics, adapter}; }

    // Members are built in this order: the adapter, then the host that uses it, and later the pool
    // that uses that host. Moving a declaration would hand a constructor an object that does not
    // exist yet.
    Cod2BrainAdapter adapter;
    BotHostCod2 pool_host;
    bots::TickProfiler profiler;
    Cod2BotBrain brain;
    Cod2BotPool pool;
    bots::SharedTactics tactics;
};

}  // namespace

void bot_tick_cod2(BotWorld& world) {
    // Kept as a named local so that the adapter, brain, pool and tactics live until the tick is
    // over.
    DefaultTickSeamsCod2 defaults(world);
    bot_tick_cod2(world, defaults.seams());
}

void run_bot_tick_cod2(std::uint8_t kind, const nav::NavGraph& graph, BotWorld& world,
                       const Cod2TickSeams& seams) {
    // Destroyed in reverse: the simulator handle first, then the fall
    // heights, then the kind byte.
    const nav::ScopedGameVersion version(kind);
    // The fall heights and the move hook come from the graph itself, so the graph has to stay
    // alive until the guards are gone. run_bots_tick_cod2 sees to that with its own shared
    // pointer.
    const nav::ScopedFallHeights falls(graph.fall_heights);
    const nav::ScopedMoveHook hook(graph.move_hook);
    bot_tick_cod2(world, seams);
}

void run_bot_tick_cod2(std::uint8_t kind, const nav::NavGraph& graph, BotWorld& world) {
    DefaultTickSeamsCod2 defaults(world);
    run_bot_tick_cod2(kind, graph, world, defaults.seams());
}

void run_bots_tick_cod2(BotWorld& world, const Cod2TickSeams* seams) {
    BotHostStateCod2* state = world.bot_state();
    if (state == nullptr) internal_error("the bots' driver runs with bots");
    // Read once, before the tick. The pointer keeps the graph alive even if the bots' state drops
    // it midway. A graph that nav_step finishes during this tick brings its own move settings from
    // the next call on.
    const std::shared_ptr<const nav::NavGraph> graph = state->nav.nav_graph;
    if (graph) {
        if (seams != nullptr) {
            run_bot_tick_cod2(graph->move_variant, *graph, world, *seams);
        } else {
            run_bot_tick_cod2(graph->move_variant, *graph, world);
        }
        return;
    }
    // With no graph there are no fall heights or move hook to install, so just a game version is
    // set, and it is undone when the function returns.
    const nav::ScopedGameVersion fallback(1);
    if (seams != nullptr) {
        bot_tick_cod2(world, *seams);
    } else {
        bot_tick_cod2(world);
    }
}

bots::BotPlan plan_bot_cod2(const bots::BotPlanContext& context, const bots::PlanInput& input,
                            const bots::PlanProbeContext& probe) {
    // The follower is the one hook CoD2 supplies; the other two stay null. The table is static, so
    // its address remains valid for plan_bot.
    static constexpr bots::PlanHooks COD2_HOOKS{&plan_follow_cod2, nullptr, nullptr};
    return bots::plan_bot(context, COD2_HOOKS, input, probe);
}

// One worker's share of a parallel planning job. The thread's game version is noted before the
// job's context goes in and is returned to the caller; par_plans_cod2 ignores it.
std::uint8_t plans_gather_worker_cod2(std::uint8_t kind, PlansGatherJob& job) {
    const std::uint8_t previous = nav::thread_game_version();
    // A private copy, since the job is shared by all the workers and setting the version on it
    // directly would be a data race.
    nav::BotHostContext walk = job.walk;
    walk.game_version = kind;
    {
        const nav::ScopedBotHostContext installed(walk);
        // Plans gather here first, so the shared list is locked once per worker and not once per
        // plan.
        std::vector<std::pair<std::size_t, bots::PlanResult>> local;
        for (;;) {
            // The atomic add gives each index to a single worker. With 3 inputs and 2 workers,
            // indices 0 to 2 are planned and the workers stop on 3 and 4, in whichever order they
            // arrive.
            const std::size_t i = job.next_index.fetch_add(1);
            if (i >= job.inputs.size()) break;
            local.emplace_back(i, bots::plan_result_of(plan_bot_cod2(*job.context, job.inputs[i], {})));
        }
        const std::lock_guard lock(job.results_mutex);
        for (auto& entry : local) job.results.push_back(std::move(entry));
    }
    return previous;
}

std::vector<bots::PlanResult> par_plans_cod2(std::span<const bots::PlanInput> inputs,
                                             const bots::BotPlanContext& context) {
    std::vector<bots::PlanResult> out;
    out.reserve(inputs.size());
    const std::size_t threads = bots::bots_thread_count();
    // Starting a job pays off with at least two threads and two inputs. With 8 threads and 1 input
    // the minimum is 1, so the plan is made in this thread; with 8 and 5 it is 5 and the job runs.
    if (std::min(threads, inputs.size()) < 2) {
        for (const bots::PlanInput& input : inputs)
            out.push_back(bots::plan_result_of(plan_bot_cod2(context, input, {})));
        return out;
    }
    PlansGatherJob job;
    // Captured on the calling thread, because the workers need the game version and move settings
    // installed here and install this copy for themselves.
    job.walk = nav::BotHostContext::capture();
    job.inputs = inputs;
    job.context = &context;
    const std::uint8_t kind = job.walk.game_version;
    // The job lives on this stack frame and borrows the inputs and context, so every worker must
    // be done before the results are read below.
    bots::run_bot_job(threads, [&job, kind] { (void)plans_gather_worker_cod2(kind, job); });
    // Workers append in the order they finish, so the indices may arrive as 1, 2, 0. Sorting by
    // index restores input order, which lets the caller match result i to input i as in the
    // single-thread path.
    std::stable_sort(job.results.begin(), job.results.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : job.results) out.push_back(std::move(entry.second));
    return out;
}

}  // namespace brov::bots::cod2

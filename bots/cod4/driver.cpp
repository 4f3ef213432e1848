/*
 * Runs the bots' tick on a CoD4 server by answering the shared tick's questions from the bot world
 * and its level. Gathering noises refreshes the client views, which the later sight, survey, cover
 * and route steps read. Usercmds are built in one step, wait in the host object and are landed in
 * another, after which ending the moves clears the one-tick notes and flushes the game's commands.
 * What must last between ticks lives in the bots' host state; the host object holds values for a
 * single tick. The wall probes pass through a layer that remembers answers by the bot's position.
 */
#include "bots/cod4/driver.h"

#include <algorithm>
#include <utility>

#include "base/internal_error.h"
#include "bots/cod4/brain_adapter.h"
#include "bots/cod4/gun.h"
#include "bots/cod4/hooks.h"
#include "bots/cod4/lobs.h"
#include "bots/cod4/nav_inputs.h"
#include "bots/cod4/nav_job.h"
#include "bots/cod4/pickup_deal.h"
#include "bots/cod4/self_view.h"
#include "bots/cod4/turrets.h"
#include "bots/common_state.h"
#include "bots/cover.h"
#include "bots/fight.h"
#include "bots/goal.h"
#include "bots/grenade.h"
#include "bots/hunt.h"
#include "bots/objective_actions.h"
#include "bots/pool.h"
#include "bots/route_flags.h"
#include "bots/route_step.h"
#include "bots/tactics.h"
#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/nav_inputs.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "nav/probe_params.h"
#include "world/entity_text.h"

namespace brov::bots::cod4 {

namespace {

constexpr std::uint32_t MENU_FIRST_COD4 = 1970;
// Both ends are read, so the range gives 2001 - 1970 + 1 = 32 menu texts.
constexpr std::uint32_t MENU_LAST_COD4 = 2001;
// The age must be below this: a choice cached at 1000 is still reused at 1249 and is worked out
// again at 1250.
constexpr std::int32_t COVER_REUSE_MS_COD4 = 250;

// For callers that run only once bots exist; a missing state there is a programming error and
// stops with an internal error. Steps that may run earlier ask the world for the pointer and test
// it themselves.
BotHostStateCod4& bots_state_or_fail(BotWorld& world) {
    BotHostStateCod4* state = world.bot_state();
    if (state == nullptr) brov::internal_error("the bots' driver runs with bots");
    return *state;
}

}  // namespace

// Moves the navigation job on by one step, and afterwards hands the finished collision data to the
// game part. It does nothing until both the bots' state and a level exist. With a graph in place
// the job is entered again only while a brush recheck is wanted.
void start_nav_job_cod4_hook(BotWorld& world) {
    BotHostStateCod4* state = world.bot_state();
    game::script::Level* level = world.level();
    if (state == nullptr || level == nullptr) return;
    if (!state->nav.nav_graph || state->nav.cod4_brush_recheck) {
        const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision =
            world.level_collision();
        // The entities are read only while the job's inputs are still to be
        // gathered or the job to be started; a running job is only polled.
        const bool inputs_wanted =
            !state->nav.cod4_nav_source || !state->nav.nav_job || state->nav.cod4_brush_recheck;
        // Splitting the entity text is skipped while a job is merely polled; the brush list made
        // from it is then empty too.
        const std::vector<world::SpawnArgs> entities =
            inputs_wanted ? world::split_entity_blocks(world.entity_text()) : std::vector<world::SpawnArgs>{};
        const std::vector<world::ModelEntity> brushes = game::cod4::brush_model_entities(entities);
        cod4::Cod4NavTick tick;
        tick.level_time = level->state->level_clock.time;
        tick.map_name = world.map_name();
        tick.brushes = brushes;
        // The collision world travels as an untyped handle. The casts back to its type, in the
        // gather function and further below, hold only because this exact type was stored here, so
        // a change of the type has to be made in all three places.
        tick.asset_handle = collision;
        tick.entities = entities;
        tick.gather = [](const std::shared_ptr<const void>& assets, std::span<const world::SpawnArgs> listed,
                         std::vector<world::ModelEntity> placed) {
            return cod4::gather_cod4_nav_inputs(
                std::static_pointer_cast<const brov::cod4::collision::CollisionWorldCod4>(assets), listed,
                placed);
        };
        cod4::start_nav_job_cod4(state->nav, tick);
    }
    // The handles are made once a graph and its source exist, and are left alone here while they
    // are set. Probes, cover and collision queries wait for them, so until then those steps answer
    // with nothing.
    if (state->nav.nav_graph && !state->game.collision_handles && state->nav.cod4_nav_source) {
        state->game.collision_handles =
            Cod4CollisionHandles{state->nav.cod4_nav_source->collision,
                                 std::static_pointer_cast<const brov::cod4::collision::CollisionWorldCod4>(
                                     state->nav.cod4_asset_handle)};
    }
}

// The position in the result is the menu number that the game's menu commands use, so the list
// keeps its full length even without a level. Menu 2, for example, is configstring 1970 + 2 =
// 1972.
std::vector<std::string> bot_menu_texts_cod4(BotWorld& world) {
    std::vector<std::string> texts;
    const std::vector<std::string>* table = nullptr;
    if (game::script::Level* level = world.level()) table = &level->state->configstrings().table;
    for (std::uint32_t index = MENU_FIRST_COD4; index <= MENU_LAST_COD4; ++index) {
        // An index past the table gives an empty text instead of being skipped, which would shift
        // the menus after it.
        texts.push_back(table != nullptr && index < table->size() ? (*table)[index] : std::string());
    }
    return texts;
}

// Lets the adapter answer the bot's pending server commands and menus, adding its replies to the
// given list. Without a bots' state nothing is added, but the answer to the shared tick is the
// same.
BotInputAnswer nav_tick_cod4_hook(BotWorld& world, std::uint64_t slot, std::uint32_t server_id,
                                        std::vector<BotCommand>& commands, Cod4BotAdapter& adapter) {
    if (BotHostStateCod4* state = world.bot_state())
        adapter.bot_adapter_cod4(*state, slot, bot_menu_texts_cod4(world), server_id, commands);
    // Nothing further is asked of the shared steps, so no bot is reset or
    // held idle.
    return BotInputAnswer::Nothing;
}

BotInputAnswer nav_tick_cod4_hook(BotWorld& world, std::uint64_t slot, std::uint32_t server_id,
                                        std::vector<BotCommand>& commands) {
    NeutralBotAdapterCod4 neutral;
    return nav_tick_cod4_hook(world, slot, server_id, commands, neutral);
}

// Gives one team for each row of the client table, with the slot as index, or an empty list when
// no level runs.
std::vector<std::int32_t> team_list_cod4(BotWorld& world) {
    game::script::Level* level = world.level();
    if (level == nullptr) return {};
    std::vector<std::int32_t> teams(world.client_table_size(), 0);
    // Reading a session team needs a script context. One scratch context serves the whole loop and
    // is gone when the list is returned.
    gsc::vm::ThrowawayCtx scratch(level->vm);
    for (std::size_t slot = 0; slot < teams.size(); ++slot) {
        teams[slot] = game::host::read_client_session_team(*level->state, scratch.ctx,
                                                           static_cast<std::uint32_t>(slot));
    }
    return teams;
}

// Turns the requests left in a bot's record into commands. Each flag is read and cleared in one
// step, so a request is sent once, and a kill goes ahead of a seat change when both are set.
void take_bot_requests_cod4(BotRecord& record, std::uint64_t slot,
                            std::vector<BotCommand>& commands) {
    if (std::exchange(record.kill_request, false)) commands.push_back(BotCommand{slot, "kill"});
    if (std::exchange(record.seat_change_request, false))
        commands.push_back(BotCommand{slot, "prevvehslot"});
    // CoD4 bots say nothing: the quick chat request is dropped.
    record.quick_chat_choice = 255;
}

// Lands a list of commands outside a full tick. The frame holds just the level's time and serial,
// a table of zero teams with the wanted length, and the commands themselves.
void land_bot_commands_cod4(BotWorld& world, std::size_t team_slots,
                            std::span<const BotCommand> commands) {
    NeutralBotAdapterCod4 neutral;
    BotHostCod4 bots(world, neutral);
    BotFrame<BotUsercmd> frame;
    frame.level_time = bots.level_time();
    frame.level_serial = bots.level_serial();
    frame.team_table.assign(team_slots, 0);
    frame.bot_commands.assign(commands.begin(), commands.end());
    land_bot_commands(bots, frame);
    // The game part keeps its own copy of the active flags, which has to follow the driver's after
    // a landing, as it does at the end of a tick.
    bots.state().game.in_play = bots.state().driver.active_flags;
}

// Fills the sight cache for the listed bots at the present level time. A bot whose sight is
// already cached for that time is passed over.
void sense_bot_sights_cod4(BotWorld& world, game::script::Level& level, std::span<const std::uint64_t> slots,
                           std::span<const std::int32_t> teams) {
    const std::int32_t now = level.state->level_clock.time;
    for (std::uint64_t slot : slots) {
        BotHostStateCod4& state = bots_state_or_fail(world);
        if (cached_sight(state.driver, slot, now)) continue;
        const std::optional<Sighting> sight = refresh_bot_sight_cod4(state, level, slot, teams);
        // A bot that sees nobody is cached as well, with a default sighting, so the search is not
        // repeated for it at the same level time.
        state.driver.sight_cache[slot] = SightCacheEntry{now, sight.value_or(Sighting{})};
    }
}

// The returned function keeps a reference to the world and must not outlive it. It builds a host
// for each call, with a neutral adapter because the books need no answers from the brain.
GiveWayKeeper::TakeBooks cod4_give_way_books(BotWorld& world) {
    return [&world](std::span<const CurrentRoute> routes) {
        NeutralBotAdapterCod4 no_adapter;
        BotHostCod4 bots(world, no_adapter);
        return give_way_books(bots, routes);
    };
}

// Runs one shared tick with the given seams. The host and the probe layer are made here and end
// with the tick, so nothing kept in them reaches the next one.
void bot_tick_cod4(BotWorld& world, const Cod4TickSeams& seams) {
    BotHostCod4 bots(world, seams.adapter);
    // The probe layer must be given this same host, since it asks it which bot is thinking at the
    // moment.
    Cod4ProbeTactics tactics(bots, world, seams.tactics);
    bot_tick(bots, BotSeams<BotUsercmd>{seams.profiler, seams.brain, seams.pool, tactics});
    // Without bots the tick ends after "bots/manage"; what the game queued
    // still goes out.
    if (!bots.moves_done()) world.flush_game_commands();
}

namespace {

// The driver's step-check answers, once the bots' state exists.
nav::StepCache* step_cache_of(BotWorld& world) {
    BotHostStateCod4* state = world.bot_state();
    return state != nullptr ? &state->driver.step_cache : nullptr;
}

// The seams of a server's own tick: the brain adapter, the CoD4 brain,
// the shared tactics and the "bot plans" pool.
struct DefaultTickSeamsCod4 {
    explicit DefaultTickSeamsCod4(BotWorld& world)
        : pool_host(world, adapter), brain(cod4_give_way_books(world)), pool(pool_host),
          tactics(step_cache_of(world)) {}
    // The seams refer to members of this object and to the given profiler, so both must live until
    // the tick is over.
    Cod4TickSeams seams(BotProfiler& profiler) {
        return Cod4TickSeams{profiler, brain, pool, tactics, adapter};
    }

    // Members are built in the order they are declared, whatever the initializer list says. The
    // pool host takes the adapter and the pool takes the pool host, so this order has to stay.
    Cod4BrainAdapter adapter;
    BotHostCod4 pool_host;
    BotBrainCod4 brain;
    Cod4BotPool pool;
    SharedTactics tactics;
};

}  // namespace

// Builds a fresh set of default seams for one tick. The step cache is looked up while they are
// built, so the tactics get none if the bots' state does not exist yet. The fallback profiler is a
// local here so that it lasts as long as the tick.
void bot_tick_cod4(BotWorld& world, BotProfiler* given) {
    TickProfiler fallback;
    DefaultTickSeamsCod4 defaults(world);
    bot_tick_cod4(world, defaults.seams(given != nullptr ? *given : fallback));
}

namespace {

// Whether the bot's spot may be probed and remembered.
std::optional<cod4::ProbeKey> probe_worthy_spot(const Cod4BotHostState& part,
                                                      game::script::Level* level, std::uint64_t slot) {
    // Without a level or a clip map there is nothing to probe against, and the caller then answers
    // with its default.
    if (level == nullptr || !part.collision_handles || !part.collision_handles->clip_map) return std::nullopt;
    const std::optional<PlayerView> view = bot_view_cod4(part, level, slot);
    // The remembered answer is keyed by position alone, so a bot in the air or with its move flag
    // set gets no key and is not probed at all.
    if (!view || !view->on_ground || view->move_flag) return std::nullopt;
    return cod4::probe_key(view->origin);
}

}  // namespace

// Hands the probe to the walls memo under the bot's spot, so a remembered answer can stand in for
// it. When the spot gets no key the probe is not called and the default answer is returned.
WallProbes walls_probe_cod4(Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                                  const std::function<WallProbes()>& probe) {
    const std::optional<cod4::ProbeKey> key = probe_worthy_spot(part, level, slot);
    if (!key) return WallProbes{};
    return cod4::memo_probe(part.probe_memo.walls, *key, probe);
}

std::array<std::uint8_t, 8> blocked_probe_cod4(Cod4BotHostState& part, game::script::Level* level,
                                               std::uint64_t slot,
                                               const std::function<std::array<std::uint8_t, 8>()>& probe) {
    const std::optional<cod4::ProbeKey> key = probe_worthy_spot(part, level, slot);
    // All eight directions are zero when the spot is not worth a probe. The caller cannot tell
    // this apart from a probe that gave eight zeros.
    if (!key) return {};
    return cod4::memo_probe(part.probe_memo.blocked, *key, probe);
}

// Gives a source that reads the world anew on each call, so it shows the views as they are then.
// The world must outlive it. A missing level gives no view, but a missing bots' state is an
// internal error.
BotViewSource bot_view_source_cod4(BotWorld& world) {
    return [&world](std::uint64_t slot) -> std::optional<PlayerView> {
        const BotHostStateCod4& state = bots_state_or_fail(world);
        game::script::Level* level = world.level();
        if (level == nullptr) return std::nullopt;
        return bot_view_cod4(state.game, level, slot);
    };
}

// Unlike the source above, this one owns its list and keeps answering with those views however the
// world changes. A slot past the end has no view.
BotViewSource bot_view_source_list(std::vector<std::optional<PlayerView>> views) {
    return [views = std::move(views)](std::uint64_t slot) -> std::optional<PlayerView> {
        return slot < views.size() ? views[static_cast<std::size_t>(slot)] : std::nullopt;
    };
}

// Takes all views at one moment into a list where row and slot are the same number; slots without
// a view keep an empty row.
std::vector<std::optional<PlayerView>> bot_body_rows_cod4(BotWorld& world, std::size_t count) {
    const BotViewSource source = bot_view_source_cod4(world);
    std::vector<std::optional<PlayerView>> rows(count);
    for (std::size_t slot = 0; slot < count; ++slot) rows[slot] = source(slot);
    return rows;
}

// The line runs from the origin of the first client to the eye of the second. Only the end is
// raised: with a target at z = 10 and a view height of 60 it ends at z = 70, while the start stays
// at the origin. Either view missing means no line.
std::optional<SightLine> sight_line_cod4(const Cod4BotHostState& part, std::uint64_t a, std::uint64_t b) {
    const auto from = part.client_views.find(a);
    const auto to = part.client_views.find(b);
    if (from == part.client_views.end() || to == part.client_views.end()) return std::nullopt;
    SightLine line;
    line.start = from->second.origin;
    line.end = to->second.origin;
    line.end[2] += to->second.viewHeightCurrent;
    return line;
}

// Decides what the cover search has to do for one bot: nothing, reuse the last choice, or work
// from a held or cached spot. The early answers carry the Cached request, so they ask for no new
// search.
CoverInput cover_input_cod4(BotHostStateCod4& state, std::int32_t now, std::uint64_t slot,
                                  const Sighting& sighting) {
    CoverInput none;
    none.slot = slot;
    none.request = CoverRequest::Cached;
    std::map<std::uint64_t, CoverCacheEntry>& cache = state.driver.cover_cache;
    const auto record_of = state.admin.records.find(slot);
    if (!sighting.seen || record_of == state.admin.records.end() || !record_of->second.wants_cover) {
        // Losing sight of the enemy, losing the record or no longer wanting cover forgets the
        // cached choice, so an old spot does not come back at the next sighting.
        cache.erase(slot);
        return none;
    }
    const BotRecord& record = record_of->second;
    // A held spot counts only when its valid mark is exactly 1, its tag is set and not None, and
    // its state is not None.
    std::optional<CoverChoice> held;
    if (record.held_cover_valid == 1 && record.held_cover_tag &&
        *record.held_cover_tag != CoverTag::None &&
        record.held_cover.state != CoverSpotState::None) {
        held = record.held_cover;
    }
    const auto cached = cache.find(slot);
    // The difference is taken in 64 bits so that it cannot overflow. Besides being young enough,
    // the cached choice must agree with a held spot when there is one; otherwise the held spot
    // would be ignored until the cache aged.
    if (cached != cache.end() && std::int64_t{now} - cached->second.time < COVER_REUSE_MS_COD4 &&
        (!held || (cached->second.cover.state != CoverSpotState::None &&
                   cached->second.cover.spot == held->spot))) {
        CoverInput reuse = none;
        reuse.previous = cached->second.cover;
        return reuse;
    }
    const std::optional<SightLine> line = sight_line_cod4(state.game, slot, sighting.slot);
    // The cached choice is kept here, unlike above, because the bot still wants cover and only the
    // means to search are absent.
    if (!line || !state.nav.nav_graph || !state.game.collision_handles) return none;
    CoverInput input;
    input.slot = slot;
    input.enemy = sighting.slot;
    input.seen_point = sighting.point;
    input.seen_velocity = sighting.velocity;
    input.origin = line->start;
    input.enemy_eye = line->end;
    input.box_mask = line->mask;
    // A held spot comes before a cached one, and an empty choice is used when there is neither.
    // The state of this choice then picks the kind of request.
    input.previous = held ? *held : (cached != cache.end() ? cached->second.cover : CoverChoice{});
    input.request = cover_request_for(input.previous.state);
    return input;
}

// Makes one row for each listed slot, in the order of the list; the planning step pairs rows with
// its inputs by position and depends on that.
std::vector<BotMoveView> bot_move_views_cod4(BotWorld& world, std::span<const std::uint64_t> slots,
                                             std::span<const std::optional<PlayerView>> body_rows) {
    BotHostStateCod4& state = bots_state_or_fail(world);
    game::script::Level* level = world.level();
    std::vector<BotMoveView> rows;
    for (std::uint64_t slot : slots) {
        BotMoveView row;
        row.slot = slot;
        const auto found = state.admin.records.find(slot);
        const BotRecord* record = found == state.admin.records.end() ? nullptr : &found->second;
        // A bot without a record starts from random state 1, so its row is still filled and
        // repeatable.
        row.random_state = record != nullptr ? record->rng : 1;
        row.record_flags = route_record_flags(record);
        // The body rows are indexed by slot number, not by the position in the list of slots.
        row.view = brov::at(body_rows, static_cast<std::size_t>(slot));
        row.move_state = bot_move_state_cod4(state.game, slot);
        // Tells whether the fall allowance in this row comes from a running level; the planning
        // step leaves the allowance out when it does not.
        row.game_present = level != nullptr;
        row.fall_allowance = cod4::fall_allowance_of_cod4(level, slot);
        row.server_id = world.server_id();
        row.crouch_on = bot_crouch_on_cod4(state.game, slot);
        rows.push_back(row);
    }
    return rows;
}

namespace {

// The far node of the route edge the follower crosses when that edge
// carries flag 4: the path has a node before the current one and the edge
// between them is marked.
std::optional<std::uint32_t> flagged_edge_far_node(const nav::NavGraph& graph,
                                                   const nav::FollowerState& follower) {
    const std::uint64_t next = follower.path_index;
    // The path index names the node being walked to. With path {4, 9, 2} and index 2 the edge
    // checked is 9 to 2; index 0 has no node behind it and index 3 is past the end.
    if (next == 0 || next >= follower.path.size()) return std::nullopt;
    const std::uint32_t from = follower.path[static_cast<std::size_t>(next - 1)];
    const std::uint32_t to = follower.path[static_cast<std::size_t>(next)];
    if (from >= graph.edges.size()) return std::nullopt;
    for (const nav::NavEdge& edge : graph.edges[from]) {
        // The first edge that leads to the far node decides, marked or not.
        if (edge.target == to) return edge.flag4 ? std::optional(to) : std::nullopt;
    }
    return std::nullopt;
}

// The CoD4 follower from `move` (from the bot's view when none) with the
// bot's fall allowance.
RouteStepOutput follow_cod4(const RouteStepInput& input, nav::FollowerState& follower,
                                  const nav::NavGraph& graph, const world::CollisionWorld* world,
                                  std::uint32_t& budget, const std::optional<FollowerMoveState>& move,
                                  std::optional<float> fall_allowance) {
    return follow_bot_route(&follow_path_cod4, input, follower, graph, world, budget, move,
                                    fall_allowance);
}

// The plans' copy of the bot's move when the host made one, else the view
// with the plan input's fall height.
RouteStepOutput plan_follow_cod4(const RouteStepInput& input, nav::FollowerState& follower,
                                       const nav::NavGraph& graph, const world::CollisionWorld* world,
                                       std::uint32_t& budget) {
    // Plans run in a parallel section, so they use the copy of the move made beforehand and do not
    // read it from the bots' state here.
    if (input.plan_move) {
        return follow_cod4(input, follower, graph, world, budget, input.plan_move->move_state,
                           input.plan_move->fall_allowance);
    }
    return follow_cod4(input, follower, graph, world, budget, std::nullopt, input.safe_fall_height);
}

// A client's view as the self-view builder reads it; `slots` are the
// weapon indexes by slot position.
cod4::Cod4ClientSnapshot client_snapshot_cod4(const ClientView& view,
                                                    std::span<const std::uint32_t> slots) {
    cod4::Cod4ClientSnapshot out;
    out.body.origin = view.origin;
    out.body.velocity = view.velocity;
    out.body.view_angles = view.viewangles;
    out.body.view_height = view.viewHeightCurrent;
    out.body.target_view_height = view.viewHeightTarget;
    out.body.lean = view.leanf;
    out.body.busy = view.weaponTime;
    out.body.ads_frac = view.fWeaponPosFrac;
    out.body.unnamed_scalar = view.aimSpreadScale;
    out.body.ground_entity = static_cast<std::int32_t>(view.groundEntityNum);
    out.pm_type = view.pm_type;
    out.pm_flags = view.pm_flags;
    // Only the low eight bits are kept: 0x102 would become 0x02.
    out.flags = static_cast<std::uint8_t>(view.otherFlags);
    out.delta_angles_deg = {view.delta_angles[0], view.delta_angles[1], view.delta_angles[2]};
    out.weapon_state = view.weaponstate;
    out.current_weapon = view.weapon;
    // The loop runs over the snapshot's own array, so the view must have at least as many weapon
    // words. The two ammo copies below go the other way, and there the snapshot's arrays must be
    // no shorter than the view's.
    for (std::size_t i = 0; i < out.owned.size(); ++i)
        out.owned[i] = static_cast<std::uint32_t>(view.weapons[i]);
    std::copy(view.ammo.begin(), view.ammo.end(), out.reserve_ammo.begin());
    std::copy(view.ammoclip.begin(), view.ammoclip.end(), out.clip_ammo.begin());
    for (std::uint32_t index : slots) out.weapon_slots.push_back(static_cast<std::int32_t>(index));
    return out;
}

// The facts of the level's weapons the bots read, by weapon index.
std::vector<cod4::Cod4BotWeapon> bot_weapons_cod4(const game::cod4::Cod4WeaponTable& table) {
    std::vector<cod4::Cod4BotWeapon> out(table.records.size());
    // Row 0 stays marked as not present, and the other rows keep the weapon's index, so a weapon
    // number can be used directly.
    for (std::size_t index = 1; index < table.records.size(); ++index) {
        const game::cod4::WeaponDefCod4& def = table.records[index];
        cod4::Cod4BotWeapon& row = out[index];
        row.present = true;
        row.weapon_type = def.weapon_type;
        row.weapon_class = def.weapon_class;
        row.offhand_class = def.offhand_class;
        // Wide values are capped instead of cut. A plain cast could turn a huge index into a small
        // one that names a real ammo row, or a huge clip size into a negative number.
        row.ammo_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(def.ammo_index, UINT32_MAX));
        row.clip_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(def.clip_index, UINT32_MAX));
        row.clip_only = def.clip_only;
        row.clip_size = static_cast<std::int32_t>(std::min<std::uint32_t>(def.clip_size, INT32_MAX));
        row.fire_time = def.fire_time;
    }
    return out;
}

}  // namespace

BotHostStateCod4& BotHostCod4::state() const { return bots_state_or_fail(world_); }

std::map<std::uint64_t, BotRecord>& BotHostCod4::bot_records() { return state().admin.records; }

BotDriverMemory& BotHostCod4::driver_memory() { return state().driver; }

// Zero without a level, so loops over the slots do nothing between levels.
std::size_t BotHostCod4::client_slot_count() const {
    return world_.level() != nullptr ? world_.client_table_size() : 0;
}

bool BotHostCod4::slot_in_use(std::uint64_t slot) const {
    return world_.slot_in_use(slot);
}

std::int32_t BotHostCod4::level_time() const {
    const game::script::Level* level = world_.level();
    return level != nullptr ? level->state->level_clock.time : 0;
}

std::shared_ptr<const nav::NavGraph> BotHostCod4::nav_graph() const { return state().nav.nav_graph; }

const world::CollisionWorld* BotHostCod4::collision_world() const {
    const std::optional<Cod4CollisionHandles>& handles = state().game.collision_handles;
    return handles ? handles->world.get() : nullptr;
}

// The record scan is shared with the CoD1 bots; the callback supplies the one fact it needs from
// this world, whether a client has left its slot.
std::vector<std::uint64_t> BotHostCod4::stale_client_keys() const {
    BotHostStateCod4& bots = state();
    return scan_bot_records_cod1(bots.admin.records, bots.driver, world_.client_table_size(),
                                       [this](std::size_t slot) { return world_.slot_left(slot); });
}

// A slot number is used again by the next client, so each store keyed by it has to be emptied: the
// records and driver memory, the team deals, and the game part's tables.
void BotHostCod4::purge_client_records(std::uint64_t slot) {
    BotHostStateCod4& bots = state();
    // The qualified name reaches the shared function, because a plain call would find this method
    // instead. The local variable of the same name is no obstacle, as lookup before :: skips
    // variables.
    bots::purge_client_records(bots.admin.records, bots.driver, slot);
    purge_team_deal_slot(bots.tactical, bots.guard_posts.memory, slot);
    purge_bot_client_cod4(bots.game, slot);
}

// The views are refreshed first because the adapter and the later steps of the tick read them.
// Hits are noted next, at the present level time, and the adapter is asked last. Both state and
// level may be absent here, which gives no noises.
std::vector<NoiseEvent> BotHostCod4::take_noise_events() {
    BotHostStateCod4* bots = world_.bot_state();
    game::script::Level* level = world_.level();
    if (bots == nullptr || level == nullptr) return {};
    refresh_bot_views_cod4(*bots, *level);
    note_damage_events_cod4(bots->game, game::cod4::cod4_host_state(*level->state).bullets.hit_log,
                            level->state->level_clock.time);
    return adapter_.gather_noises_cod4(*bots, *level);
}

void BotHostCod4::bot_upkeep() { world_.manage_bots(); }

void BotHostCod4::nav_step() { start_nav_job_cod4_hook(world_); }

std::vector<std::int32_t> BotHostCod4::team_table() {
    // A copy stays in the host because the step before thinking is not passed the team table and
    // still needs it.
    teams_ = team_list_cod4(world_);
    return teams_;
}

BotInputAnswer BotHostCod4::bot_inputs(std::uint64_t slot, std::uint8_t,
                                             std::vector<BotCommand>& commands) {
    return nav_tick_cod4_hook(world_, slot, world_.server_id(), commands, adapter_);
}

// Reads turrets, blockers and the game type for this tick. The returned inputs are empty; the game
// type waits in the host for the deal step, so this one has to run first.
BotObjectiveInputs BotHostCod4::objective_inputs() {
    game::script::Level* level = world_.level();
    if (level) {
        cod4::read_bot_turrets_cod4(state().game, *level);
        read_bot_blockers_cod4(state().game, *level);
    }
    gametype_ = cod4::read_gametype_cod4(state().game, level);
    return {};
}

void BotHostCod4::vehicle_deal(const BotObjectiveInputs&, const std::vector<std::int32_t>& team_table,
                               std::uint8_t, std::span<BotViewRow> views) {
    // The game type is taken out as it is passed on, so a later deal cannot work with one left
    // from an earlier read.
    cod4::deal_objectives_cod4(state(), std::exchange(gametype_, std::nullopt), team_table,
                                     world_.server_id(), views);
    if (const game::script::Level* level = world_.level())
        cod4::deal_pickup_offers_cod4(
            cod4::loaded_weapon_points_cod4(game::cod4::cod4_host_state(*level->state).items, level_time()),
            views);
}

// Lists living clients of teams 1 and 2 that have a view; clients with another team number are
// left out, whatever their state.
std::vector<TeamMember> BotHostCod4::players(const std::vector<std::int32_t>& team_table) const {
    std::vector<TeamMember> members;
    for (std::size_t slot = 0; slot < team_table.size(); ++slot) {
        const std::int32_t team = team_table[slot];
        if (team != 1 && team != 2) continue;
        const std::optional<PlayerView> view = player_view(slot);
        if (view && view->alive) members.push_back(TeamMember{slot, team, view->origin});
    }
    return members;
}

void BotHostCod4::before_sight(std::uint64_t slot) {
    // This must come before the bot's survey, which copies the note into the bot's view.
    if (game::script::Level* level = world_.level()) adapter_.note_attacker_cod4(state(), *level, slot);
}

Sighting BotHostCod4::sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) {
    game::script::Level* level = world_.level();
    if (level == nullptr) return {};
    return refresh_bot_sight_cod4(state(), *level, slot, team_table).value_or(Sighting{});
}

// Collects what the bot knows about itself, its weapons, its target and its attacker into one view
// for the brain. It gives nothing without a level, a navigation source, a used slot and the bot's
// own client view.
std::optional<BotView> BotHostCod4::survey(std::uint64_t slot, const Sighting& sighting,
                                                 const SenseHint&) {
    game::script::Level* level = world_.level();
    BotHostStateCod4& bots = state();
    if (level == nullptr || !bots.nav.cod4_nav_source || !slot_in_use(slot)) return std::nullopt;
    const auto own = bots.game.client_views.find(slot);
    if (own == bots.game.client_views.end()) return std::nullopt;
    const BotTargetRecord target = target_record_of(sighting);
    // Only the bot's own client and its target are read.
    const std::size_t rows = static_cast<std::size_t>(std::max(slot, sighting.seen ? sighting.slot : 0)) + 1;
    std::vector<std::optional<cod4::Cod4ClientSnapshot>> snapshots(rows);
    const auto listed = bots.game.weapon_lists.find(slot);
    const std::vector<std::uint32_t> no_weapons;
    snapshots[slot] = client_snapshot_cod4(
        own->second, listed != bots.game.weapon_lists.end() ? listed->second : no_weapons);
    if (sighting.seen) {
        if (const auto seen = bots.game.client_views.find(sighting.slot);
            seen != bots.game.client_views.end())
            snapshots[sighting.slot] = client_snapshot_cod4(seen->second, {});
    }
    std::vector<BotGameState> games(rows);
    if (const game::host::ClientGameState* client =
            level->state->client_record(static_cast<std::uint32_t>(slot)))
        games[slot] = BotGameState{client->health, client->max_health, client->dead ? 1u : 0u};
    // The weapon facts are built at the first survey and shared by the other bots this host
    // surveys, so the table is not converted for each of them.
    if (!weapons_) weapons_ = bot_weapons_cod4(game::cod4::cod4_host_state(*level->state).weapon_table);
    cod4::Cod4SelfViewHost source;
    source.snapshots = snapshots;
    source.game = games;
    source.weapons = *weapons_;
    source.cvars = &level->state->cvars();
    const BotSelfViewWorld world{bots.nav, std::nullopt, {}, {}};
    BotView view;
    view.sight = sighting;
    view.self = cod4::build_bot_self_view_cod4(world, source, slot, target);
    BotSelfView& self = view.self;
    view.has_grenade = self.has_frag;
    view.fight_step.preferences[0] = WeaponPreference{self.has_pistol, self.pistol_weapon};
    view.fight_step.preferences[1] = WeaponPreference{self.has_primary, self.primary_weapon};
    view.objective_act.held_mask = self.owned_weapons;
    if (self.projectile_point) view.explosive = FoundPoint{true, *self.projectile_point};
    // The attacker note the adapter published for this bot before its sight.
    if (const std::optional<cod4::AttackerNote>& note = bots.game.attacker_note;
        note && note->victim == slot && note->present) {
        // There is a single attacker note for all bots, so it is used only when it names this slot
        // as the victim.
        view.attacker_known = true;
        view.attacker_slot = note->attacker;
        // The age is capped before the cast, so a very large one stays large and does not become
        // negative.
        view.attacker_age = static_cast<std::int32_t>(std::min<std::uint32_t>(note->age, INT32_MAX));
    }
    return view;
}

// A turret goal replaces any scripted goal already in the view, and is marked as not coming from
// the route. Without one the view is left as it was.
void BotHostCod4::pre_route(std::uint64_t slot, BotView& view) {
    if (const std::optional<math::Vec3> goal = cod4::turret_goal_cod4(state().game, slot)) {
        view.goal.scripted_goal = goal;
        view.goal.scripted_goal_from_route = false;
    }
}

void BotHostCod4::pre_think(std::uint64_t slot, BotView& view) {
    // The probe calls made while the bot thinks do not carry a slot, so it is noted here for them;
    // thinking without this step would use the memory of the bot before.
    probing_slot_ = slot;
    view.route = route_flags_of(view.self, {});
    if (game::script::Level* level = world_.level())
        cod4::bot_turret_hook_cod4(state(), *level, slot, view, teams_);
}

void BotHostCod4::lob_probe(std::uint64_t slot, BotView& view, const math::Vec3& point,
                            const std::vector<std::int32_t>& team_table) {
    view.lob_plan =
        cod4::lob_probe_cod4(state().game, world_.level(), slot, view.self.frag_weapon, point,
                                   team_table);
}

CoverInput BotHostCod4::cover_input(std::uint64_t slot, const Sighting& sighting) {
    return cover_input_cod4(state(), level_time(), slot, sighting);
}

// The parts point into the bots' lasting state, so what the shared deal writes through them is
// still there at the next tick.
TeamDealParts BotHostCod4::team_deal_parts() {
    BotHostStateCod4& bots = state();
    TeamDealParts parts;
    parts.tactical = &bots.tactical;
    parts.guard_posts = &bots.guard_posts;
    return parts;
}

std::optional<PlayerView> BotHostCod4::player_view(std::uint64_t slot) const {
    game::script::Level* level = world_.level();
    if (level == nullptr) return std::nullopt;
    return bot_view_cod4(state().game, level, slot);
}

// Puts a copy of each bot's move into its plan input before the plans are made. Views are read for
// the whole client table, since the rows look them up by slot.
void BotHostCod4::plan_moves(std::span<PlanInput> inputs) {
    std::vector<std::optional<PlayerView>> body_rows(world_.client_table_size());
    for (std::size_t slot = 0; slot < body_rows.size(); ++slot) body_rows[slot] = player_view(slot);
    std::vector<std::uint64_t> slots;
    slots.reserve(inputs.size());
    for (const PlanInput& input : inputs) slots.push_back(input.slot);
    const std::vector<BotMoveView> rows = bot_move_views_cod4(world_, slots, body_rows);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Row and input share the same position because the slots were listed from these inputs in
        // order.
        const BotMoveView& row = rows[i];
        inputs[i].plan_move = PlanMove{
            row.move_state, row.game_present ? std::optional(row.fall_allowance) : std::nullopt};
    }
}

RouteStepOutput BotHostCod4::follow_route(const RouteStepInput& input,
                                                nav::FollowerState& follower, std::uint32_t& budget) {
    // When there is no graph or no view, the answer returns the random state it was given, so the
    // bot's sequence goes on unchanged.
    RouteStepOutput output{std::nullopt, std::nullopt, input.rng};
    const std::shared_ptr<const nav::NavGraph> graph = nav_graph();
    if (!graph || input.view == nullptr) return output;
    BotHostStateCod4& bots = state();
    game::script::Level* level = world_.level();
    const std::optional<float> allowance =
        level != nullptr ? std::optional(cod4::fall_allowance_of_cod4(level, input.slot))
                         : std::nullopt;
    output = follow_cod4(input, follower, *graph, collision_world(), budget,
                         bot_move_state_cod4(bots.game, input.slot), allowance);
    // The follower is examined after its step, so the note describes the edge it is on now.
    // Erasing in the other case keeps a note from outlasting its edge.
    if (const std::optional<std::uint32_t> far = flagged_edge_far_node(*graph, follower)) {
        bots.game.route_edge_notes[input.slot] = *far;
    } else {
        bots.game.route_edge_notes.erase(input.slot);
    }
    return output;
}

void BotHostCod4::client_command(std::uint64_t slot, std::uint32_t, std::string_view text) {
    const auto index = static_cast<std::size_t>(slot);
    // A slot outside the table is an internal error, while a command for a slot no longer in use
    // or without a bot record is just dropped.
    if (index >= world_.client_table_size()) brov::internal_error("a bot command names a slot past the client table");
    if (!world_.slot_in_use(slot) || !state().admin.records.contains(slot)) return;
    world_.run_client_command(slot, text);
}

// The commands passed in are ignored; the real ones were put aside for this slot when they were
// built. They are removed after landing, so a second call for the slot lands nothing.
void BotHostCod4::user_move(std::uint64_t slot, std::span<const UserCmd>) {
    const auto made = usercmds_.find(slot);
    if (made == usercmds_.end()) return;
    world_.land_usercmds(slot, made->second);
    usercmds_.erase(made);
}

// Closes the moves: the flag tells the tick that the flush has been done, and the active flags go
// to the game part. Clearing the one-tick note and use command must wait until here, when the
// usercmds have been built.
void BotHostCod4::end_moves() {
    moves_done_ = true;
    BotHostStateCod4& bots = state();
    bots.game.in_play = bots.driver.active_flags;
    end_bot_tick_cod4(bots.game);
    world_.flush_game_commands();
}

// Builds the bot's CoD4 usercmds and keeps them in this host, because the shared list cannot carry
// their type.
std::optional<std::vector<BotHostCod4::UserCmd>> BotHostCod4::adapt_usercmds(std::uint64_t slot,
                                                                             const UserCmd& fight,
                                                                             BotRecord&,
                                                                             BotView& view) {
    if (world_.level() == nullptr) return std::nullopt;
    std::optional<std::vector<brov::cod4::Cod4UserCmd>> made =
        adapter_.build_bot_usercmds_cod4(world_, slot, fight, view);
    if (!made) return std::nullopt;
    // The landing list names the bot; its CoD4 usercmds wait here.
    usercmds_[slot] = std::move(*made);
    // An empty list differs from no value: it still puts the bot on the landing list, which brings
    // its slot back to the move step above.
    return std::vector<UserCmd>{};
}

// Reads the two heights from the level's cvars, falling back to 128 and 300 where a cvar is not
// set.
FallDamageHeights BotHostCod4::fall_damage_heights() const {
    const game::script::Level* level = world_.level();
    if (level == nullptr) return {};
    const CvarStore& cvars = level->state->cvars();
    return FallDamageHeights{static_cast<float>(parse_float_lenient(
                                       engine::cvar_string_or(cvars, "bg_fallDamageMinHeight", "128"))),
                                   static_cast<float>(parse_float_lenient(
                                       engine::cvar_string_or(cvars, "bg_fallDamageMaxHeight", "300")))};
}

BotPlan plan_bot_cod4(const BotPlanContext& context, const PlanInput& input,
                            const PlanProbeContext& probe) {
    // The plans section asks for no probes, so no memo is read there.
    static constexpr PlanHooks COD4_HOOKS{&plan_follow_cod4, nullptr, nullptr};
    return plan_bot(context, COD4_HOOKS, input, probe);
}

// Plans are made in a parallel section with one shared context that they may only read. Each gets
// an empty probe context, and its result is reduced to what the tick needs back.
std::vector<PlanResult> par_plans_cod4(std::span<const PlanInput> inputs,
                                             const BotPlanContext& context) {
    return par_section(inputs, [&context](const PlanInput& input) {
        return plan_result_of(plan_bot_cod4(context, input, {}));
    });
}

FoundPoint Cod4ProbeTactics::plan_retreat(const BotView& view,
                                                std::span<const math::Vec3> pickups,
                                                const std::optional<math::Vec3>& retreat_point,
                                                const nav::NavGraph* graph) {
    return inner_.plan_retreat(view, pickups, retreat_point, graph);
}

FoundPoint Cod4ProbeTactics::flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                               const math::Vec3& position, const RetreatPlan& plan) {
    return inner_.flee_search(graph, world, position, plan);
}

// Puts the memory of wall probes in front of the shared search. Before any bot has begun to think
// there is no slot to look up, and the probe then runs directly.
WallProbes Cod4ProbeTactics::probe_walls_around(const world::CollisionWorld& world,
                                                      const math::Vec3& origin, const BotView& view) {
    const std::optional<std::uint64_t> slot = host_.probing_slot();
    if (!slot) return inner_.probe_walls_around(world, origin, view);
    // The memory is keyed by the origin in the bot's view and not by the origin passed in, so both
    // must belong to the bot that is thinking.
    return walls_probe_cod4(host_.state().game, world_.level(), *slot,
                            [&] { return inner_.probe_walls_around(world, origin, view); });
}

bool Cod4ProbeTactics::check_engage_ready(const BotRecord& record, const BotView& view) {
    return inner_.check_engage_ready(record, view);
}

std::array<std::uint8_t, 8> Cod4ProbeTactics::blocked_directions_8(const world::CollisionWorld& world,
                                                                   const math::Vec3& origin) {
    const std::optional<std::uint64_t> slot = host_.probing_slot();
    if (!slot) return inner_.blocked_directions_8(world, origin);
    // Works as the wall probes do, with a memo of its own, so the two kinds of answer for one spot
    // do not mix.
    return blocked_probe_cod4(host_.state().game, world_.level(), *slot,
                              [&] { return inner_.blocked_directions_8(world, origin); });
}

}  // namespace brov::bots::cod4

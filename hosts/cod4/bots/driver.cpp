/*
 * Runs one bot tick on the CoD4 host and builds the inputs that the bots' sight, cover and
 * movement steps read. A tick refreshes the views and damage notes, manages the bots, advances the
 * navigation job, gathers commands, updates sightings and at last runs the commands for slots that
 * still have a bot. Slot numbers are copied out of the records first and looked up again in each
 * phase, so a bot that leaves midway is passed over. The sight and cover caches, the probe memo
 * and the records live in the host's bot state and are shared by all these steps.
 */
#include "hosts/cod4/bots/driver.h"

#include <utility>

#include "base/internal_error.h"
#include "bots/cod4/nav_inputs.h"
#include "bots/cod4/nav_job.h"
#include "bots/common_state.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/nav_inputs.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod4/bots/hooks.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/host.h"
#include "nav/probe_params.h"
#include "world/entity_text.h"

namespace brov::hosts::cod4 {

namespace {

// Both ends are included, so the range covers 32 config strings.
constexpr std::uint32_t MENU_FIRST_COD4 = 1970;
constexpr std::uint32_t MENU_LAST_COD4 = 2001;
// An entry's age must be below this: a cover cached at level time 1000 is reused at 1249 but not
// at 1250.
constexpr std::int32_t COVER_REUSE_MS_COD4 = 250;

// For steps that run only when bots exist, where a missing state is an internal error. Steps that
// may run without bots call bot_host_state_cod4 and check for null themselves.
BotHostStateCod4& bots_state_or_fail(Cod4Host& host) {
    BotHostStateCod4* state = bot_host_state_cod4(host);
    if (state == nullptr) brov::internal_error("the bots' driver runs with bots");
    return *state;
}

// Gives null both when there is no level and when the level has no state, so callers need a single
// check before they use level->state.
game::script::Level* running_game(Cod4Host& host) {
    return host.running_level && host.running_level->state ? host.running_level.get() : nullptr;
}

// A slot beyond the client table counts as left, and so does a dropped client whose slot is still
// marked in use.
bool slot_left(const Cod4Host& host, std::uint64_t slot) {
    if (slot >= host.engine.clients.size()) return true;
    const engine::ClientConn& conn = host.engine.clients[slot];
    return !conn.in_use || conn.state == engine::ConnState::Dropped;
}

}  // namespace

void Cod4BotAdapter::bot_adapter_cod4(BotHostStateCod4&, std::uint64_t, std::span<const std::string>,
                                      std::uint32_t, std::vector<bots::BotCommand>&) {}

std::vector<bots::NoiseEvent> Cod4BotAdapter::gather_noises_cod4(BotHostStateCod4&, game::script::Level&) {
    return {};
}

void Cod4BotAdapter::note_attacker_cod4(BotHostStateCod4&, game::script::Level&, std::uint64_t) {}

// An empty optional means that no usercmds were built at all, which differs from a list that
// happens to be empty.
std::optional<std::vector<brov::cod4::Cod4UserCmd>> Cod4BotAdapter::build_bot_usercmds_cod4(
    Cod4Host&, std::uint64_t, const bots::BotUsercmd&, const bots::BotView&) {
    return std::nullopt;
}

// The game version, fall heights and move hook are set for this thread and put back when the
// function ends, even by an exception. Navigation code called from the tick therefore sees this
// graph's values, and callers keep their own. An empty tick function selects the normal bot tick.
void run_bot_tick_cod4(std::uint8_t kind, const nav::NavGraph& graph, Cod4Host& host,
                       const BotTickCod4& tick) {
    const nav::ScopedGameVersion version(kind);
    const nav::ScopedFallHeights falls(graph.fall_heights);
    const nav::ScopedMoveHook hook(graph.move_hook);
    if (tick) {
        tick(host);
    } else {
        bot_tick_cod4(host);
    }
}

// Called on each bot tick that has bots; without bot state or a level it does nothing. While there
// is no graph, or a brush recheck is pending, it starts or polls the job. Afterwards only the
// check for the collision handles is left.
void start_nav_job_cod4_hook(Cod4Host& host) {
    BotHostStateCod4* state = bot_host_state_cod4(host);
    game::script::Level* level = running_game(host);
    if (state == nullptr || level == nullptr) return;
    if (!state->nav.nav_graph || state->nav.cod4_brush_recheck) {
        // Stays null when the host has no level setup yet. Shared ownership keeps the collision
        // world alive for as long as the job holds on to it.
        const std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision =
            host.setup ? host.setup->collision_world : nullptr;
        // The entities are read only while the job's inputs are still to be
        // gathered or the job to be started; a running job is only polled.
        const bool inputs_wanted =
            !state->nav.cod4_nav_source || !state->nav.nav_job || state->nav.cod4_brush_recheck;
        const std::vector<world::SpawnArgs> entities =
            inputs_wanted ? world::split_entity_blocks(host.entity_text) : std::vector<world::SpawnArgs>{};
        const std::vector<world::ModelEntity> brushes = game::cod4::brush_model_entities(entities);
        bots::cod4::Cod4NavTick tick;
        tick.level_time = level->state->level_clock.time;
        tick.map_name = host.map_name;
        tick.brushes = brushes;
        tick.asset_handle = collision;
        tick.entities = entities;
        // The job passes its assets as an untyped pointer. The cast back holds because
        // asset_handle above was set from a CollisionWorldCod4; whoever changes one type must
        // change the other.
        tick.gather = [](const std::shared_ptr<const void>& assets, std::span<const world::SpawnArgs> listed,
                         std::vector<world::ModelEntity> placed) {
            return bots::cod4::gather_cod4_nav_inputs(
                std::static_pointer_cast<const brov::cod4::collision::CollisionWorldCod4>(assets), listed,
                placed);
        };
        bots::cod4::start_nav_job_cod4(state->nav, tick);
    }
    // Checked after the job step, so a graph finished in this same call gets its handles at once.
    // They are filled a single time, and later calls leave them as they are.
    if (state->nav.nav_graph && !state->game.collision_handles && state->nav.cod4_nav_source) {
        state->game.collision_handles =
            Cod4CollisionHandles{state->nav.cod4_nav_source->collision,
                                 std::static_pointer_cast<const brov::cod4::collision::CollisionWorldCod4>(
                                     state->nav.cod4_asset_handle)};
    }
}

// The result has 32 entries whether or not a level runs, with empty text for indexes the table
// lacks. Entry i is thus config string 1970 + i, and entry 3 is 1973.
std::vector<std::string> bot_menu_texts_cod4(const Cod4Host& host) {
    std::vector<std::string> texts;
    const std::vector<std::string>* table = nullptr;
    if (host.running_level && host.running_level->state)
        table = &host.running_level->state->configstrings().table;
    for (std::uint32_t index = MENU_FIRST_COD4; index <= MENU_LAST_COD4; ++index) {
        texts.push_back(table != nullptr && index < table->size() ? (*table)[index] : std::string());
    }
    return texts;
}

bots::BotInputAnswer nav_tick_cod4_hook(Cod4Host&, std::uint64_t, std::uint32_t,
                                        std::vector<bots::BotCommand>&) {
    // The menu texts are for the brain adapter, which answers no menu yet;
    // nothing further is asked of the generic steps either way.
    return bots::BotInputAnswer::Nothing;
}

// Gives one team per client slot, indexed by slot. Without a level the list is empty rather than
// full of zeros, and bot_tick_cod4 passes its size on as the number of slots to look at.
std::vector<std::int32_t> team_list_cod4(Cod4Host& host) {
    game::script::Level* level = running_game(host);
    if (level == nullptr) return {};
    std::vector<std::int32_t> teams(host.engine.clients.size(), 0);
    // Reading the session team needs a script context, and no script is running at this point, so
    // a temporary one serves all the slots.
    gsc::vm::ThrowawayCtx scratch(level->vm);
    for (std::size_t slot = 0; slot < teams.size(); ++slot) {
        teams[slot] = game::host::read_client_session_team(*level->state, scratch.ctx,
                                                           static_cast<std::uint32_t>(slot));
    }
    return teams;
}

// Each request flag is cleared as it is read, so one request gives one command even if the bot
// keeps its record for many ticks. With both flags set, the kill comes before the seat change.
void take_bot_requests_cod4(bots::BotRecord& record, std::uint64_t slot,
                            std::vector<bots::BotCommand>& commands) {
    if (std::exchange(record.kill_request, false)) commands.push_back(bots::BotCommand{slot, "kill"});
    if (std::exchange(record.seat_change_request, false))
        commands.push_back(bots::BotCommand{slot, "prevvehslot"});
    // CoD4 bots say nothing: the quick chat request is dropped.
    record.quick_chat_choice = 255;
}

// Works in a fixed order: record who is in play, purge the slots that left, then run the commands.
// Purging first means that a command queued for a departed bot finds no record and is skipped.
void land_bot_commands_cod4(Cod4Host& host, std::size_t team_slots,
                            std::span<const bots::BotCommand> commands) {
    BotHostStateCod4& state = bots_state_or_fail(host);
    game::script::Level* level = running_game(host);
    std::vector<std::uint8_t> in_play(team_slots, 0);
    for (std::size_t slot = 0; slot < team_slots; ++slot) {
        const std::optional<bots::PlayerView> view =
            level ? bot_view_cod4(state.game, level, slot) : std::nullopt;
        in_play[slot] = view && view->alive ? 1 : 0;
    }
    // The slots that left play would feed the quick chat, which CoD4 bots
    // do not use.
    state.game.in_play = std::move(in_play);
    // The slots are collected before anything is purged, because purging erases from the maps
    // walked here and would invalidate the loop's iterator.
    std::vector<std::uint64_t> stale;
    for (const auto& [slot, record] : state.admin.records) {
        if (slot_left(host, slot)) stale.push_back(slot);
    }
    for (const auto& [slot, entry] : state.driver.sight_cache) {
        // Slots that still have a record were already collected by the loop above, so leaving them
        // out here keeps the list free of duplicates.
        if (slot_left(host, slot) && !state.admin.records.contains(slot)) stale.push_back(slot);
    }
    for (std::uint64_t slot : stale) {
        bots::purge_client_records(state.admin.records, state.driver, slot);
        purge_bot_client_cod4(state.game, slot);
    }
    for (const bots::BotCommand& command : commands) {
        // Looked up again for each command, so a bot whose record has gone by the time its turn
        // comes is skipped.
        if (!bots_state_or_fail(host).admin.records.contains(command.slot)) continue;
        const auto slot = static_cast<std::size_t>(command.slot);
        // The command gets the number after the slot's last one, as a real client's next command
        // would: after 7 comes 8.
        if (!brov::at(host.engine.clients, slot).in_use) continue;
        (void)execute_client_command_cod4(host, slot, brov::at(host.slots, slot).last_client_command + 1,
                                          command.text, false);
    }
}

void sense_bot_sights_cod4(Cod4Host& host, game::script::Level& level, std::span<const std::uint64_t> slots,
                           std::span<const std::int32_t> teams) {
    const std::int32_t now = level.state->level_clock.time;
    for (std::uint64_t slot : slots) {
        BotHostStateCod4& state = bots_state_or_fail(host);
        // A sighting made at this level time is still good, so a slot is worked out at most once
        // per time step.
        if (bots::cached_sight(state.driver, slot, now)) continue;
        const std::optional<bots::Sighting> sight = refresh_bot_sight_cod4(state, level, slot, teams);
        // A bot that sees nobody gets an empty sighting stored as well, so the miss is remembered
        // and not worked out again at the same time.
        state.driver.sight_cache[slot] = bots::SightCacheEntry{now, sight.value_or(bots::Sighting{})};
    }
}

// The caller may pass a profiler; with null, a local one takes the timings and is dropped at the
// end. The host must have bot state by the time the manage step is done, since the lookup after it
// fails otherwise.
void bot_tick_cod4(Cod4Host& host, bots::BotProfiler* given) {
    bots::BotProfiler fallback;
    bots::BotProfiler& profiler = given != nullptr ? *given : fallback;
    game::script::Level* level = running_game(host);
    // The views and damage notes are brought up to date before the manage step and everything
    // after it, so the whole tick works from one snapshot of the level.
    if (BotHostStateCod4* state = bot_host_state_cod4(host); state != nullptr && level != nullptr) {
        refresh_bot_views_cod4(*state, *level);
        note_damage_events_cod4(state->game, game::cod4::cod4_host_state(*level->state).bullets.hit_log,
                                level->state->level_clock.time);
    }
    {
        bots::BotSpan span(profiler, "bots/manage");
        manage_bots_cod4(host);
    }
    BotHostStateCod4& state = bots_state_or_fail(host);
    // The manage step may have purged the last bot. There is nothing to drive then, but the game
    // commands queued so far still have to be flushed before leaving.
    if (state.admin.records.empty()) {
        host.flush_game_commands_cod4();
        return;
    }
    {
        bots::BotSpan span(profiler, "bots/nav tick");
        start_nav_job_cod4_hook(host);
    }
    std::vector<bots::BotCommand> commands;
    std::vector<std::int32_t> teams;
    std::vector<std::uint64_t> slots;
    {
        bots::BotSpan span(profiler, "bots/commands and inputs");
        teams = team_list_cod4(host);
        // Copying the slots lets the phases below add to or erase from the records without
        // upsetting a loop over them.
        for (const auto& [slot, record] : bots_state_or_fail(host).admin.records) slots.push_back(slot);
        for (std::uint64_t slot : slots)
            (void)nav_tick_cod4_hook(host, slot, host.engine.server_id, commands);
    }
    {
        bots::BotSpan span(profiler, "bots/sense");
        if (level != nullptr) sense_bot_sights_cod4(host, *level, slots, teams);
    }
    // The bots' inputs, plans and fight step come with their CoD4 readers;
    // until then no bot has a sense record, so none takes part in the
    // per-bot phases and none lands a usercmd.
    for (std::string_view label : {"bots/covers", "bots/deal", "bots/bodies and paths", "bots/plans"}) {
        bots::BotSpan span(profiler, label);
    }
    // Requests are taken just before landing, so a kill or seat change asked for earlier in this
    // tick is carried out in the same tick. The record is searched for again because the slot list
    // may be out of date.
    for (std::uint64_t slot : slots) {
        BotHostStateCod4& now = bots_state_or_fail(host);
        const auto found = now.admin.records.find(slot);
        if (found != now.admin.records.end()) take_bot_requests_cod4(found->second, slot, commands);
    }
    {
        bots::BotSpan span(profiler, "bots/land");
        land_bot_commands_cod4(host, teams.size(), commands);
    }
    {
        bots::BotSpan span(profiler, "bots/moves");
        // The tick is closed after the commands have landed, and the flush comes last so that game
        // commands they caused go out with this tick.
        end_bot_tick_cod4(bots_state_or_fail(host).game);
        host.flush_game_commands_cod4();
    }
}

namespace {

// Whether the bot's spot may be probed and remembered.
std::optional<bots::cod4::ProbeKey> probe_worthy_spot(const Cod4BotHostState& part,
                                                      game::script::Level* level, std::uint64_t slot) {
    // Probing needs a level and a loaded clip map. Until the navigation job has supplied the
    // collision handles, no spot is worth probing.
    if (level == nullptr || !part.collision_handles || !part.collision_handles->clip_map) return std::nullopt;
    const std::optional<bots::PlayerView> view = bot_view_cod4(part, level, slot);
    // A bot in the air or with move_flag set gets no key, so its passing position neither runs a
    // probe nor fills the memo.
    if (!view || !view->on_ground || view->move_flag) return std::nullopt;
    return bots::cod4::probe_key(view->origin);
}

}  // namespace

// The probe runs only for a spot that passes the check and goes through the memo under that spot's
// key. Otherwise the caller gets a default result, which is not remembered, so the next call can
// still probe.
bots::WallProbes walls_probe_cod4(Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                                  const std::function<bots::WallProbes()>& probe) {
    const std::optional<bots::cod4::ProbeKey> key = probe_worthy_spot(part, level, slot);
    if (!key) return bots::WallProbes{};
    return bots::cod4::memo_probe(part.probe_memo.walls, *key, probe);
}

// Follows the same rule as walls_probe_cod4 but keeps its results in a separate memo, so the two
// kinds never mix under one key. An unfit spot gives eight zeros.
std::array<std::uint8_t, 8> blocked_probe_cod4(Cod4BotHostState& part, game::script::Level* level,
                                               std::uint64_t slot,
                                               const std::function<std::array<std::uint8_t, 8>()>& probe) {
    const std::optional<bots::cod4::ProbeKey> key = probe_worthy_spot(part, level, slot);
    if (!key) return {};
    return bots::cod4::memo_probe(part.probe_memo.blocked, *key, probe);
}

// The returned function holds a reference to the host and must not outlive it. It looks up the
// state and level on each call, so it follows a level change, gives nothing without a level, and
// fails if there is no bot state.
BotViewSource bot_view_source_cod4(Cod4Host& host) {
    return [&host](std::uint64_t slot) -> std::optional<bots::PlayerView> {
        const BotHostStateCod4& state = bots_state_or_fail(host);
        game::script::Level* level = running_game(host);
        if (level == nullptr) return std::nullopt;
        return bot_view_cod4(state.game, level, slot);
    };
}

// The list moves into the returned function, which can therefore outlive the caller's data. A slot
// past its end gives no view instead of reading out of range.
BotViewSource bot_view_source_list(std::vector<std::optional<bots::PlayerView>> views) {
    return [views = std::move(views)](std::uint64_t slot) -> std::optional<bots::PlayerView> {
        return slot < views.size() ? views[static_cast<std::size_t>(slot)] : std::nullopt;
    };
}

// Rows are indexed by slot, with an empty entry where there is no view. bot_move_views_cod4 looks
// rows up by slot, so the count has to exceed the highest bot slot.
std::vector<std::optional<bots::PlayerView>> bot_body_rows_cod4(Cod4Host& host, std::size_t count) {
    const BotViewSource source = bot_view_source_cod4(host);
    std::vector<std::optional<bots::PlayerView>> rows(count);
    for (std::size_t slot = 0; slot < count; ++slot) rows[slot] = source(slot);
    return rows;
}

// The two ends differ: the line starts at the origin of a, without its view height, and ends at
// the eye of b. With b standing at height 10 and a view height of 60, the end lies at 70. If
// either client has no view there is no line.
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

// Decides whether a bot needs a new cover search. It answers with a cached request when no cover
// is wanted, when the last choice is recent enough or when the data for a search isn't there;
// otherwise it fills in the full input. It never stores a choice in the cache, it only erases one.
bots::CoverInput cover_input_cod4(BotHostStateCod4& state, std::int32_t now, std::uint64_t slot,
                                  const bots::Sighting& sighting) {
    bots::CoverInput none;
    none.slot = slot;
    none.request = bots::COVER_REQUEST_CACHED;
    std::map<std::uint64_t, bots::CoverCacheEntry>& cache = state.driver.cover_cache;
    const auto record_of = state.admin.records.find(slot);
    if (!sighting.seen || record_of == state.admin.records.end() || !record_of->second.wants_cover) {
        // Forgetting the old choice means that a bot which sees an enemy again, or wants cover
        // again, starts with a new search even within the 250 ms.
        cache.erase(slot);
        return none;
    }
    const bots::BotRecord& record = record_of->second;
    std::optional<bots::CoverChoice> held;
    // A held cover counts only if its flag, its tag and its state all say so; a tag that is unset
    // or COVER_NONE means that nothing is held.
    if (record.held_cover_valid == 1 && record.held_cover_tag && *record.held_cover_tag != bots::COVER_NONE &&
        record.held_cover.state != bots::COVER_NONE) {
        held = record.held_cover;
    }
    const auto cached = cache.find(slot);
    // Widening to 64 bits keeps the subtraction from overflowing. If the bot holds a cover, the
    // cached one must also be a real choice for the same spot; a bot that holds another spot gets
    // a new search however recent the entry is.
    if (cached != cache.end() && std::int64_t{now} - cached->second.time < COVER_REUSE_MS_COD4 &&
        (!held ||
         (cached->second.cover.state != bots::COVER_NONE && cached->second.cover.spot == held->spot))) {
        bots::CoverInput reuse = none;
        reuse.previous = cached->second.cover;
        return reuse;
    }
    const std::optional<SightLine> line = sight_line_cod4(state.game, slot, sighting.slot);
    // The cache entry is left in place here, so it can still serve as the previous choice once the
    // missing data arrives.
    if (!line || !state.nav.nav_graph || !state.game.collision_handles) return none;
    bots::CoverInput input;
    input.slot = slot;
    input.enemy = sighting.slot;
    input.seen_point = sighting.point;
    input.seen_velocity = sighting.velocity;
    input.origin = line->start;
    input.enemy_eye = line->end;
    input.box_mask = line->mask;
    // The held cover is preferred, then the cached one even when it is too old to reuse, then an
    // empty choice. The request is taken from whichever was picked.
    input.previous = held ? *held : (cached != cache.end() ? cached->second.cover : bots::CoverChoice{});
    input.request = input.previous.state;
    return input;
}

// Gives one row per entry of slots, in the same order, even for a slot whose record is gone.
std::vector<BotMoveView> bot_move_views_cod4(Cod4Host& host, std::span<const std::uint64_t> slots,
                                             std::span<const std::optional<bots::PlayerView>> body_rows) {
    BotHostStateCod4& state = bots_state_or_fail(host);
    game::script::Level* level = running_game(host);
    std::vector<BotMoveView> rows;
    for (std::uint64_t slot : slots) {
        BotMoveView row;
        row.slot = slot;
        const auto found = state.admin.records.find(slot);
        const bots::BotRecord* record = found == state.admin.records.end() ? nullptr : &found->second;
        // A slot without a record gets the fixed state 1, which like the seeds of real bots is odd
        // and not zero.
        row.random_state = record != nullptr ? record->rng : 1;
        row.record_flags = bots::route_record_flags(record);
        // The index is the slot number and not the position in slots: for slots {2, 5}, the second
        // row reads body_rows[5].
        row.view = brov::at(body_rows, static_cast<std::size_t>(slot));
        row.move_state = bot_move_state_cod4(state.game, slot);
        row.game_present = level != nullptr;
        row.fall_allowance = fall_allowance_of_cod4(level, slot);
        row.server_id = host.engine.server_id;
        row.crouch_on = bot_crouch_on_cod4(state.game, slot);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace brov::hosts::cod4

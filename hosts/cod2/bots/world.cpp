/*
 * Gives the bot code its view of a CoD2 host: the methods read or change the host's client tables,
 * bot state and running level, and the free functions build that view around a host and run a bot
 * tick or frame on it. The view works on the host by reference, so what one step changes the next
 * one sees. Most level queries go through rules() and answer with null, nullopt or an empty list
 * when there is no CoD2 level, while two stop with an internal error. Bot commands take a separate
 * path through land_bot_cmds_cod2, which filters them by time before the game thinks on them.
 */
#include "hosts/cod2/bots/world.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/internal_error.h"
#include "bots/cod2/team_move.h"
#include "bots/public_slots.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/client_commands.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/rules_level.h"

namespace brov::hosts::cod2 {

// Null has two causes: no level is loaded, or the loaded game state is not a Cod2LevelRules.
// Callers must test the result even after level_running() returned true.
Cod2LevelRules* BotWorldCod2::rules() const { return dynamic_cast<Cod2LevelRules*>(host_.game_state.get()); }

bool BotWorldCod2::level_running() const { return host_.game_state != nullptr; }

bool BotWorldCod2::dm() const { return !is_team_game_cod2(host_); }

bots::BotSettings BotWorldCod2::settings() const { return read_bot_settings_cod2(host_); }

std::string BotWorldCod2::cvar_text(std::string_view name) const {
    // A missing cvar reads as empty text, so a caller cannot tell it from one that is set to
    // nothing.
    return engine::cvar_string_or(host_.cvars, name, "");
}

std::optional<std::size_t> BotWorldCod2::free_public_slot() const {
    return bots::free_public_slot(host_.engine, private_clients_cod2(host_));
}

std::size_t BotWorldCod2::capacity() const { return bot_capacity_cod2(host_); }

bots::BotAdminState* BotWorldCod2::admin() { return host_.bot_state ? &host_.bot_state->admin : nullptr; }

void BotWorldCod2::ensure_state(bool shoot) {
    // State that already exists is kept as it is, so shoot counts only on the call that creates
    // it.
    if (!host_.bot_state) host_.bot_state = std::make_unique<BotHostStateCod2>(new_bot_host_state_cod2(shoot));
}

bool BotWorldCod2::new_bot_shoot() const { return host_.bot_state && host_.bot_state->new_bot_shoot; }

void BotWorldCod2::connect(std::size_t slot, const std::string& userinfo) { connect_bot_cod2(host_, slot, userinfo); }

void BotWorldCod2::insert(std::size_t slot, bots::BotRecord record) {
    // The state is dereferenced without a test, so ensure_state must have run before a record is
    // inserted.
    insert_bot_record_cod2(*host_.bot_state, slot, std::move(record));
}

std::uint32_t BotWorldCod2::random_draw() { return bots::engine_random_draw(host_.engine); }

std::vector<bots::BotRow> BotWorldCod2::rows() { return list_bots_cod2(host_); }

void BotWorldCod2::kick(std::size_t slot) {
    cod2_drop_client(host_, slot, "EXE_PLAYERKICKED");
    purge_bot_slot_cod2(host_, slot);
}

void BotWorldCod2::switch_team(std::size_t slot, std::uint8_t team) {
    bots::cod2::switch_bot_team_cod2(*this, slot, team);
}

std::int32_t BotWorldCod2::level_time() const {
    // The level's own clock wins while CoD2 rules are running; otherwise the host's server time
    // stands in. game_level_time differs, giving 0 when there is no level.
    if (const Cod2LevelRules* running = rules()) return running->level.state->level_clock.time;
    return host_.server_time;
}

void BotWorldCod2::apply(const bots::BotSettings& settings) {
    // Before any bot state exists the settings are dropped, not stored for later.
    if (host_.bot_state) apply_bot_settings_cod2(*host_.bot_state, settings);
}

bool BotWorldCod2::level_loaded() const { return host_.game_state != nullptr; }

std::size_t BotWorldCod2::connection_count() const { return host_.engine.clients.size(); }

bots::cod2::Cod2BotConnection BotWorldCod2::connection(std::size_t slot) const {
    // The snapshot joins two tables indexed by the same slot: the engine's connection and the
    // command ring in the host's client table. Mind the names: the ring's sequence becomes
    // last_sent, while the ring's own last_sent becomes acknowledged_sent.
    const engine::ClientConn& conn = brov::at(host_.engine.clients, slot);
    const engine::ReliableCommandRing& ring = brov::at(host_.table.slots, slot).ring;
    bots::cod2::Cod2BotConnection out;
    out.in_use = conn.in_use;
    out.bot = conn.bot;
    out.state = static_cast<bots::cod2::BotConnState>(conn.state);
    out.last_sent = ring.sequence;
    out.acknowledged = ring.acknowledge;
    out.acknowledged_sent = ring.last_sent;
    return out;
}

void BotWorldCod2::store_connection(std::size_t slot, const bots::cod2::Cod2BotConnection& conn) {
    // Only the state and the two acknowledgement counters go back. Changes a caller makes to
    // in_use, bot or last_sent in its copy are lost here.
    brov::at(host_.engine.clients, slot).state = static_cast<engine::ConnState>(conn.state);
    engine::ReliableCommandRing& ring = brov::at(host_.table.slots, slot).ring;
    ring.acknowledge = conn.acknowledged;
    ring.last_sent = conn.acknowledged_sent;
}

std::vector<std::string> BotWorldCod2::server_commands(std::size_t slot, std::int32_t first,
                                                       std::int32_t last) const {
    return bots::copy_command_ring(brov::at(host_.table.slots, slot).ring, first, last);
}

void BotWorldCod2::queue_client_begin(std::size_t slot) {
    // With no level the request is dropped, not held until one loads.
    if (host_.game_state) host_.game_state->queue_client_begin(slot);
}

std::optional<brov::cod2::Cod2UserCmd> BotWorldCod2::test_client_command(std::size_t slot) {
    // Nullopt covers both a missing level and a slot not marked as a test client, so other bots
    // get no command from here.
    if (!host_.game_state || !brov::at(host_.table.slots, slot).test_client) return std::nullopt;
    return host_.game_state->test_client_command(slot);
}

void BotWorldCod2::client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) {
    if (host_.game_state) host_.game_state->cod2_client_think(slot, cmd);
}

void BotWorldCod2::flush_game_commands() { cod2_flush_game_commands(host_); }

void BotWorldCod2::bot_upkeep() { bots::bot_upkeep_shared(*this, bots::cod2_weapon_table()); }

// The seams come from the view itself, which is why bot_frame_cod2 passes them when it constructs
// the view and not with the frame call.
void BotWorldCod2::bot_tick() { bots::cod2::run_bots_tick_cod2(*this, seams_); }

BotHostStateCod2* BotWorldCod2::bot_state() const { return host_.bot_state.get(); }

bool BotWorldCod2::slot_in_use(std::uint64_t slot) const {
    // The range test comes first, so a slot past the table counts as not in use and is never
    // indexed.
    return slot < host_.engine.clients.size() && host_.engine.clients[slot].in_use;
}

bool BotWorldCod2::slot_free_or_dropped(std::uint64_t slot) const {
    // Unlike slot_in_use this indexes directly, so the slot must already be below the client
    // count. A dropped connection counts as available even while in_use is still set.
    const engine::ClientConn& conn = host_.engine.clients[slot];
    return !conn.in_use || conn.state == engine::ConnState::Dropped;
}

std::uint32_t BotWorldCod2::server_id() const { return host_.engine.server_id; }

std::optional<std::uint32_t> BotWorldCod2::menu_index(std::string_view name) const {
    if (!host_.game_state) return std::nullopt;
    return engine::configstring_range_offset(host_.game_state->configstrings, engine::cs_layout_cod2(), name);
}

std::span<const std::string> BotWorldCod2::menu_configstrings() const {
    const brov::cod1::CsRange range = engine::cs_layout_cod2().range(engine::ConfigStringKind::Menu);
    const std::vector<std::string>& table = host_.configstrings.table;
    // The exclusive end is the smallest of three limits: one past the range's last index, 32
    // entries from its first, and the table size. With first 10, last 50 and a table of 30
    // strings, the limits are 51, 42 and 30, so the span holds the 20 strings from 10 to 29.
    const std::size_t end =
        std::min({std::size_t{range.last} + 1, std::size_t{range.first} + 32, table.size()});
    // A table that stops at or before the range's first index gives an empty span; without this
    // test the subtraction below would wrap. The span borrows the host's strings, so it must not
    // be kept across a change to the table.
    if (range.first >= end) return {};
    return std::span<const std::string>(table).subspan(range.first, end - range.first);
}

std::int32_t BotWorldCod2::game_level_time() const {
    return host_.game_state ? host_.game_state->level_time() : 0;
}

std::string_view BotWorldCod2::map_name() const { return host_.map_name; }

const game::cod2::Cod2ClientRecord* BotWorldCod2::client_record(std::uint64_t slot) const {
    const Cod2LevelRules* level = rules();
    // An out-of-range slot and an empty record both give null, just as a missing level does. The
    // pointer is borrowed from the level and must not be kept past it.
    if (level == nullptr || slot >= level->records.size() || !level->records[slot]) return nullptr;
    return &*level->records[slot];
}

const world::CollisionWorld* BotWorldCod2::collision_world() const {
    const Cod2LevelRules* level = rules();
    return level != nullptr ? level->world.collision.get() : nullptr;
}

const game::cod2::Cod2WeaponRecords* BotWorldCod2::weapon_records() const {
    const Cod2LevelRules* level = rules();
    return level != nullptr ? &level->weapon_records : nullptr;
}

std::optional<bots::cod2::Cod2HookGame> BotWorldCod2::hook_game() const {
    const Cod2LevelRules* level = rules();
    if (level == nullptr) return std::nullopt;
    // The result carries pointers into the level's rules, so it is meant for immediate use and
    // must not outlive the level. The lob and use views below follow the same rule.
    return hook_game_cod2(*level);
}

std::optional<bots::cod2::Cod2LobGame> BotWorldCod2::lob_game() const {
    const Cod2LevelRules* level = rules();
    if (level == nullptr) return std::nullopt;
    return lob_game_cod2(*level);
}

std::optional<bots::cod2::Cod2UseGame> BotWorldCod2::use_game() const {
    const Cod2LevelRules* level = rules();
    if (level == nullptr) return std::nullopt;
    return use_game_cod2(*level);
}

bots::cod2::Cod2GametypeGame BotWorldCod2::gametype_game() {
    // A loaded game state is required, but it need not be CoD2 rules: in that case the view is
    // nullopt while the cvars and the level time are still filled in.
    if (!host_.game_state) internal_error("the bots' driver runs on a level");
    Cod2LevelRules* level = rules();
    return bots::cod2::Cod2GametypeGame{level != nullptr ? std::optional(level->game_view()) : std::nullopt,
                                        &host_.game_state->cvars, host_.game_state->level_time()};
}

std::vector<bots::BotGameState> BotWorldCod2::client_game_states() const {
    const Cod2LevelRules* level = rules();
    if (level == nullptr) return {};
    // One entry per client record keeps the index equal to the slot number. Slots without a client
    // record, or all of them when the level has no state, keep default values instead of being
    // left out.
    std::vector<bots::BotGameState> states(level->records.size());
    if (!level->level.state) return states;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (const game::host::ClientGameState* client =
                level->level.state->client_record(static_cast<std::uint32_t>(i))) {
            states[i] = bots::BotGameState{client->health, client->max_health, 0};
        }
    }
    return states;
}

std::optional<std::vector<std::int32_t>> BotWorldCod2::session_teams() {
    Cod2LevelRules* level = rules();
    if (level == nullptr || !level->level.state) return std::nullopt;
    std::vector<std::int32_t> teams(level->records.size(), 3);
    // One throwaway script context serves the reads for all slots.
    gsc::vm::ThrowawayCtx scratch(level->level.vm);
    for (std::size_t slot = 0; slot < teams.size(); ++slot) {
        teams[slot] = game::host::read_client_session_team(*level->level.state, scratch.ctx,
                                                           static_cast<std::uint32_t>(slot));
    }
    return teams;
}

// Nullopt means there is no level or it has no collision world. The shared pointer is built with
// an empty owner, so copying it neither keeps the world alive nor deletes it; whoever receives the
// source must finish with the world while the level still exists.
std::optional<nav::LevelNavSource> BotWorldCod2::level_nav_source() const {
    const Cod2LevelRules* level = rules();
    const world::CollisionWorld* collision = level != nullptr ? level->world.collision.get() : nullptr;
    if (collision == nullptr) return std::nullopt;
    nav::LevelNavSource source;
    // The job copies the world before the spawn returns, so the level's own
    // world is lent, not shared.
    source.collision = std::shared_ptr<const world::CollisionWorld>(std::shared_ptr<void>(), collision);
    source.seed_points = level->world.spawn_origins;
    source.map_identity = collision->map_archive_entry;
    return source;
}

game::cod2::Cod2PmoveSettings BotWorldCod2::pmove_settings() const {
    const Cod2LevelRules* level = rules();
    if (level == nullptr) internal_error("the bots' navigation build runs on a level");
    return level->pmove;
}

void BotWorldCod2::client_command(std::uint64_t slot, std::string_view text) {
    const auto index = static_cast<std::size_t>(slot);
    // The text goes in under the number after the slot's last client command: if that was 7, this
    // one is 8. The addition wraps, so the largest value does not overflow.
    const std::int32_t next = wrapping_time_add(brov::at(host_.slots, index).last_client_command, 1);
    (void)cod2_client_command(host_, index, next, text);
}

void BotWorldCod2::land_usercmds(std::uint64_t slot, std::span<const brov::cod2::Cod2UserCmd> usercmds) {
    land_bot_cmds_cod2(host_, slot, usercmds);
}

void BotWorldCod2::count_level_frame() {
    if (host_.game_state) ++host_.game_state->frame_counter;
}

bots::cod2::Cod2HookGame hook_game_cod2(const Cod2LevelRules& rules) {
    bots::cod2::Cod2HookGame game;
    game.clients = rules.records;
    game.missiles = rules.combat.missiles;
    // This view takes just the lookup part of the weapon records, where the lob and use views take
    // the whole set.
    game.weapons = &rules.weapon_records.lookup;
    game.configstrings = rules.configstrings.table;
    game.cvars = &rules.cvars;
    // A raw pointer that can be null, since a level may have no collision world; level_nav_source
    // tests for the same case.
    game.world = rules.world.collision.get();
    game.level_time = rules.level_time();
    return game;
}

bots::cod2::Cod2LobGame lob_game_cod2(const Cod2LevelRules& rules) {
    bots::cod2::Cod2LobGame game;
    game.clients = rules.records;
    game.weapons = &rules.weapon_records;
    game.cvars = &rules.cvars;
    game.world = rules.world.collision.get();
    return game;
}

bots::cod2::Cod2UseGame use_game_cod2(const Cod2LevelRules& rules) {
    bots::cod2::Cod2UseGame game;
    game.clients = rules.records;
    game.world = rules.world.collision.get();
    game.level_time = rules.level_time();
    game.level = rules.level.state.get();
    game.weapons = &rules.weapon_records;
    return game;
}

void land_bot_cmds_cod2(Cod2Host& host, std::uint64_t slot, std::span<const brov::cod2::Cod2UserCmd> usercmds) {
    // The slot indexes both tables below, so it must fit both. The test uses the full 64-bit
    // value, before the cast to size_t could shorten it.
    if (slot >= host.engine.clients.size() || slot >= host.slots.size()) {
        internal_error("a bot usercmd past the client table");
    }
    const auto index = static_cast<std::size_t>(slot);
    for (const brov::cod2::Cod2UserCmd& cmd : usercmds) {
        // Tested again before each command, because thinking on one may free the slot; the rest of
        // the batch is then discarded.
        if (!host.engine.clients[index].in_use) return;
        // A reference, so each accepted command raises the bar for the next one in the same batch.
        // With last at 1000, commands at 990 and 1000 are skipped and 1050 is accepted.
        // Subtracting as unsigned avoids signed overflow: from 2147483640 to -2147483640 the
        // difference is 16, so the later command still counts as later.
        std::int32_t& last = host.slots[index].last_usercmd_time;
        // Signed: a time that wrapped past the last one is still later.
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(cmd.server_time) -
                                      static_cast<std::uint32_t>(last)) <= 0) {
            continue;
        }
        // Stored before the think, and even with no level loaded, so a command's time is used up
        // whether or not the game acts on it.
        last = cmd.server_time;
        if (host.game_state) host.game_state->cod2_client_think(index, cmd);
    }
}

void bot_tick_cod2(Cod2Host& host, const bots::cod2::Cod2TickSeams& seams) {
    BotWorldCod2 world(host);
    bots::cod2::bot_tick_cod2(world, seams);
}

void bot_tick_cod2(Cod2Host& host) {
    // The view is built for this one call and holds no bot state of its own; what must last
    // between ticks lives in the host.
    BotWorldCod2 world(host);
    bots::cod2::bot_tick_cod2(world);
}

void run_bot_tick_cod2(std::uint8_t kind, const nav::NavGraph& graph, Cod2Host& host,
                       const bots::cod2::Cod2TickSeams& seams) {
    BotWorldCod2 world(host);
    bots::cod2::run_bot_tick_cod2(kind, graph, world, seams);
}

bots::GiveWayKeeper::TakeBooks cod2_give_way_books(Cod2Host& host) {
    // The host is captured by reference and must outlive the returned callback. The view is built
    // on each call, so the callback works on the host as it is then, not as it was when the
    // callback was made.
    return [&host](std::span<const bots::CurrentRoute> routes) {
        BotWorldCod2 world(host);
        return bots::cod2::cod2_give_way_books_of(world, routes);
    };
}

void bot_frame_cod2(Cod2Host& host, const bots::cod2::Cod2TickSeams* seams) {
    BotWorldCod2 world(host, seams);
    // A host without bot state still runs the frame, with a null game pointer in its place.
    bots::cod2::cod2_bot_frame(host.bot_state ? &host.bot_state->game : nullptr, world);
}

void SV_BotFrame_cod2(Cod2Host& host) { bot_frame_cod2(host, nullptr); }

}  // namespace brov::hosts::cod2

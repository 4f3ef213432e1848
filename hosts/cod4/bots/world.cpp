/*
 * Answers the bot behaviour's questions about the game from the host's record and carries its
 * actions back: joins, kicks, client commands and usercmds. The world keeps no game data of its
 * own, so it can be made for a single tick. Bot state is reached through the administration and
 * then its host state; either may be absent, and readers then answer null or false while inserting
 * a record is an internal error. The tick functions at the end build such a world and hand it to
 * the behaviour's tick.
 */
#include "hosts/cod4/bots/world.h"

#include <utility>

#include "base/internal_error.h"
#include "bots/cod4/driver.h"
#include "bots/cod4/team_move.h"
#include "bots/public_slots.h"
#include "engine/cvars.h"
#include "game/cod4/client_think.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

BotWorldCod4::BotWorldCod4(Cod4Host& host) : host_(host) {}

// The cast gives null both when the host has no administration and when it has one of another
// type, so callers check the result.
Cod4BotAdmin* BotWorldCod4::admin_of() const {
    return given_admin_ != nullptr ? given_admin_ : dynamic_cast<Cod4BotAdmin*>(host_.bot_admin.get());
}

bool BotWorldCod4::level_running() const { return host_.level_running(); }

bool BotWorldCod4::dm() const { return !is_team_game_cod4(host_); }

bots::BotSettings BotWorldCod4::settings() const { return read_bot_settings_cod4(host_); }

std::string BotWorldCod4::cvar_text(std::string_view name) const {
    return engine::cvar_string_or(host_.cvars_in_use(), name, "");
}

std::optional<std::size_t> BotWorldCod4::free_public_slot() const {
    return bots::free_public_slot(host_.engine,
                                  engine::cvar_string_or(host_.cvars_in_use(), "sv_privateClients", "0"));
}

std::size_t BotWorldCod4::capacity() const { return bot_capacity_cod4(host_); }

bots::BotAdminState* BotWorldCod4::admin() {
    Cod4BotAdmin* admin = admin_of();
    return admin != nullptr ? admin->state() : nullptr;
}

// `shoot` counts only when the state is first made; a later call with another value leaves the
// existing flag alone.
void BotWorldCod4::ensure_state(bool shoot) {
    Cod4BotAdmin* admin = admin_of();
    if (admin != nullptr && !admin->host_state) admin->host_state = bots::cod4::new_bot_host_state_cod4(shoot);
}

bool BotWorldCod4::new_bot_shoot() const {
    const Cod4BotAdmin* admin = admin_of();
    return admin != nullptr && admin->host_state && admin->host_state->new_bot_shoot;
}

void BotWorldCod4::connect(std::size_t slot, const std::string& userinfo) { connect_bot_cod4(host_, slot, userinfo); }

void BotWorldCod4::insert(std::size_t slot, bots::BotRecord record) {
    BotHostStateCod4* state = bot_state();
    // Records live inside the bot host state, so `ensure_state` has to have made it before a bot
    // is inserted.
    if (state == nullptr) brov::internal_error("a bot record is kept without the bots' state");
    insert_bot_record_cod4(*state, slot, std::move(record));
}

std::uint32_t BotWorldCod4::random_draw() { return bots::engine_random_draw(host_.engine); }

std::vector<bots::BotRow> BotWorldCod4::rows() { return list_bots_cod4(host_); }

void BotWorldCod4::kick(std::size_t slot) {
    drop_client_cod4(host_, host_.table, host_.drop_side(), slot, "EXE_PLAYERKICKED");
    // Looked up only after the drop has run. Both purges go by slot number, so a later client in
    // this slot doesn't inherit the old bot's records.
    if (BotHostStateCod4* state = bot_state()) {
        bots::purge_client_records(state->admin.records, state->driver, slot);
        purge_bot_client_cod4(state->game, slot);
    }
}

void BotWorldCod4::switch_team(std::size_t slot, std::uint8_t team) {
    bots::cod4::switch_bot_team_cod4(*this, slot, team);
}

// The level's own clock comes first; the server's time stands in while no level, or one without
// state, is there.
std::int32_t BotWorldCod4::level_time() const {
    if (host_.running_level && host_.running_level->state) return host_.running_level->state->level_clock.time;
    return host_.server_time;
}

void BotWorldCod4::apply(const bots::BotSettings& settings) {
    if (BotHostStateCod4* state = bot_state()) apply_bot_settings_cod4(*state, settings);
}

std::size_t BotWorldCod4::client_table_size() const { return host_.engine.clients.size(); }

bool BotWorldCod4::slot_in_use(std::uint64_t slot) const {
    return slot < host_.engine.clients.size() && host_.engine.clients[slot].in_use;
}

// Wider than the negation of `slot_in_use`: a dropped client counts as gone even while its slot is
// still marked in use. With a table of 2, slot 5 has left too.
bool BotWorldCod4::slot_left(std::uint64_t slot) const {
    if (slot >= host_.engine.clients.size()) return true;
    const engine::ClientConn& conn = host_.engine.clients[slot];
    return !conn.in_use || conn.state == engine::ConnState::Dropped;
}

game::script::Level* BotWorldCod4::level() {
    return host_.running_level && host_.running_level->state ? host_.running_level.get() : nullptr;
}

// The pointer leads into storage the administration owns, so it is good only while that host state
// stays in place.
BotHostStateCod4* BotWorldCod4::bot_state() {
    Cod4BotAdmin* admin = admin_of();
    return admin != nullptr && admin->host_state ? &*admin->host_state : nullptr;
}

std::uint32_t BotWorldCod4::server_id() const { return host_.engine.server_id; }

std::string_view BotWorldCod4::map_name() const { return host_.map_name; }

std::string_view BotWorldCod4::entity_text() const { return host_.entity_text; }

std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> BotWorldCod4::level_collision() const {
    return host_.setup ? host_.setup->collision_world : nullptr;
}

void BotWorldCod4::manage_bots() { manage_bots_cod4(host_); }

// The text runs under the number after the client's last command, which makes it the next in
// sequence. A free slot is ignored.
void BotWorldCod4::run_client_command(std::uint64_t slot, std::string_view text) {
    const auto index = static_cast<std::size_t>(slot);
    if (!brov::at(host_.engine.clients, index).in_use) return;
    (void)execute_client_command_cod4(host_, index, brov::at(host_.slots, index).last_client_command + 1, text,
                                      false);
}

void BotWorldCod4::land_usercmds(std::uint64_t slot, std::span<const brov::cod4::Cod4UserCmd> usercmds) {
    for (const brov::cod4::Cod4UserCmd& cmd : usercmds) {
        // Looked up anew for each usercmd, because the think below may change the client; once its
        // slot is free the rest are dropped.
        engine::ClientConn& conn = brov::at(host_.engine.clients, static_cast<std::size_t>(slot));
        if (!conn.in_use) return;
        Cod4Slot& cod4 = brov::at(host_.slots, static_cast<std::size_t>(slot));
        // Only strictly newer times run. With the last at 100, usercmds stamped 150, 150 and 120
        // run just the first: the second equals the new last time and the third is older.
        if (conn.state != engine::ConnState::Active || cmd.server_time <= cod4.last_usercmd_time) continue;
        // Moved on before the think and even without a running level, so a usercmd is used up
        // either way.
        cod4.last_usercmd_time = cmd.server_time;
        if (host_.running_level)
            game::cod4::client_think_cod4(*host_.running_level, static_cast<std::uint32_t>(slot), cmd);
    }
}

void BotWorldCod4::flush_game_commands() { host_.flush_game_commands_cod4(); }

// The world ends with this call; whatever must last until the next tick belongs in the bot host
// state.
void bot_tick_cod4(Cod4Host& host, const bots::cod4::Cod4TickSeams& seams) {
    BotWorldCod4 world(host);
    bots::cod4::bot_tick_cod4(world, seams);
}

void bot_tick_cod4(Cod4Host& host, bots::BotProfiler* profiler) {
    BotWorldCod4 world(host);
    bots::cod4::bot_tick_cod4(world, profiler);
}

}  // namespace brov::hosts::cod4

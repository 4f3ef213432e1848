/*
 * Ties the shared bot code to one CoD2 host. Adding, removing and upkeep go through a short-lived
 * `BotWorldCod2` made over the host and handed to the shared routines, while plain questions read
 * the host and its `bot_state` directly. That state may be absent, and the questions then answer
 * as if there were no bots. The console's object holds a bare pointer to its host, which must be
 * set again after the host moves.
 */
#include "hosts/cod2/bots/admin.h"

#include <algorithm>

#include "base/text.h"
#include "bots/bot_rows.h"
#include "bots/menus.h"
#include "bots/names.h"
#include "bots/public_slots.h"
#include "bots/world_rebuild.h"
#include "engine/cvars.h"
#include "game/host/game_host.h"
#include "hosts/cod2/bots/world.h"
#include "hosts/cod2/client_commands.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/rules_level.h"

namespace brov::hosts::cod2 {

std::string private_clients_cod2(const Cod2Host& host) {
    return engine::cvar_string_or(host.cvars, "sv_privateClients", "0");
}

bots::BotSettings read_bot_settings_cod2(const Cod2Host& host) {
    // The bots' upkeep asks every frame: the six cvars are read again only
    // once the store's revision has moved (revisions are handed out once in
    // the process, so no other store, nor this one after a change, has the
    // kept one).
    struct Kept {
        std::uint64_t revision = 0;
        bots::BotSettings settings;
    };
    // One copy serves every host read on this thread. Two hosts read in turn push each other's
    // settings out, which only costs a fresh read each time.
    thread_local Kept kept;
    const std::uint64_t revision = host.cvars.revision();
    if (revision != kept.revision) kept = Kept{revision, bots::read_bot_settings_cod4(host.cvars)};
    return kept.settings;
}

void apply_bot_settings_cod2(BotHostStateCod2& state, const bots::BotSettings& settings) {
    bots::apply_bot_settings(state.admin, state.settings_applied, state.new_bot_shoot, settings);
}

bots::cod2::Cod2BotHostState new_cod2_bot_tables() { return bots::cod2::Cod2BotHostState{}; }

BotHostStateCod2 new_bot_host_state_cod2(bool shoot) { return bots::new_bot_host_state(new_cod2_bot_tables(), shoot); }

void purge_bot_slot_cod2(Cod2Host& host, std::size_t slot) {
    bots::cod2::purge_bot_slot_cod2(host.bot_state.get(), slot);
}

void connect_bot_cod2(Cod2Host& host, std::size_t slot, const std::string& userinfo) {
    engine::ClientConn& conn = host.engine.clients.at(slot);
    // Wipes whatever the slot's last client left before the bot's own fields go in; a later wipe
    // would take them with it.
    conn = engine::ClientConn{};
    conn.in_use = true;
    conn.bot = true;
    // The port is the slot's complement in 16 bits, slot 0 giving 65535 and slot 3 giving 65532,
    // so bots in different slots differ in address.
    conn.remote = platform::SocketAddress::v4(0x7F000001u, static_cast<std::uint16_t>(~slot & 0xFFFF));
    conn.qport = static_cast<std::uint16_t>(0x7000 + slot);
    conn.userinfo = userinfo;
    engine::renew_client_keys(host.engine);
    cod2_client_connect(host, slot);
    // Set again through a fresh lookup, so the flag stands whatever the connect did to the slot's
    // entry.
    host.engine.clients[slot].bot = true;
}

void insert_bot_record_cod2(BotHostStateCod2& state, std::size_t slot, bots::BotRecord record) {
    // Both tables are written together, so a slot with a record has a CoD2 entry too, and an old
    // bot's memory does not pass to its successor.
    state.admin.records.insert_or_assign(slot, std::move(record));
    state.game.bots[slot] = bots::cod2::new_cod2_bot_state();
}

std::optional<std::size_t> add_bot_cod2(Cod2Host& host, std::uint8_t team, std::optional<std::uint8_t> level) {
    BotWorldCod2 world(host);
    return bots::add_bot_shared(world, team, level, read_bot_settings_cod2(host).shoot, bots::cod2_weapon_table());
}

std::vector<std::size_t> add_bots_at_start_cod2(Cod2Host& host, std::uint32_t count, bool shoot) {
    BotWorldCod2 world(host);
    return bots::add_bots_at_start_shared(world, count, shoot, bots::cod2_weapon_table());
}

std::vector<bots::BotRow> list_bots_cod2(const Cod2Host& host) {
    return bots::list_bot_rows(
        host.engine.clients, host.bot_state ? &host.bot_state->admin : nullptr,
        [&host](std::size_t slot) { return cod2_client_score(host, slot); },
        [&host](std::size_t slot) {
            bots::BotRowSession texts;
            if (!host.game_state) return texts;
            if (std::optional<SessionFieldsCod2> fields = host.game_state->session_fields(slot)) {
                texts.team = fields->sessionteam;
                texts.session = fields->sessionstate;
            }
            return texts;
        });
}

std::size_t bot_capacity_cod2(const Cod2Host& host) {
    // Bots fill slots and so are not among the free ones; they are added back. With 6 slots, 2 of
    // them private, one human and one bot, 2 free and 1 bot give 3.
    const std::size_t free = bots::free_public_slot_count(host.engine, private_clients_cod2(host));
    return free + (host.bot_state ? host.bot_state->admin.records.size() : 0);
}

// The match is exact, so "DM" counts as a team game; the host's own `gametype` stands in for a
// missing cvar.
bool is_team_game_cod2(const Cod2Host& host) {
    return engine::cvar_string_or(host.cvars, "g_gametype", host.gametype) != "dm";
}

void bot_upkeep_cod2(Cod2Host& host) {
    BotWorldCod2 world(host);
    bots::bot_upkeep_shared(world, bots::cod2_weapon_table());
}

void bots_level_load_cod2(Cod2Host& host, bool same_map) {
    if (!host.bot_state) return;
    BotHostStateCod2& state = *host.bot_state;
    // The CoD2 step comes last because it is handed the `bots_level_change` callback: whoever is
    // told finds the graph settled and the lives already reset.
    bots::rebuild_bot_world_on_map_load(bots::common_parts(state), same_map);
    for (auto& [slot, record] : state.admin.records) bots::reset_bot_life(record);
    bots::cod2::bot_map_load_step_cod2(state.game, same_map, host.bots_level_change);
}

void Cod2BotAdmin::addbot(Cod2Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    BotWorldCod2 world(host);
    std::string out;
    bots::addbot_shared(world, words, bots::cod2_weapon_table(), out);
    engine::push_console_output(capture, out);
}

void Cod2BotAdmin::removebot(Cod2Host& host, std::optional<std::string_view> name, engine::ConsoleCapture& capture) {
    BotWorldCod2 world(host);
    std::string out;
    bots::removebot_shared(world, name, out);
    // Silent when the shared code has nothing to say, where addbot passes its text on even when
    // empty.
    if (!out.empty()) engine::push_console_output(capture, out);
}

std::uint64_t Cod2BotAdmin::manual_count() const {
    return host_->bot_state ? host_->bot_state->admin.manual_count : 0;
}

const bots::BotRecord* Cod2BotAdmin::record(std::size_t slot) const {
    if (!host_->bot_state) return nullptr;
    const auto found = host_->bot_state->admin.records.find(slot);
    // Points into the record table itself, so it must not be kept past the bot's removal.
    return found != host_->bot_state->admin.records.end() ? &found->second : nullptr;
}

bool Cod2BotAdmin::pinned(std::size_t slot) const {
    return host_->bot_state && host_->bot_state->admin.pinned.contains(slot);
}

bool Cod2BotAdmin::bot_skill_matches(std::size_t slot, std::uint8_t level) const {
    const bots::BotRecord* found = record(slot);
    return found != nullptr && bots::bot_skill_matches(found->skill, level);
}

void install_bot_admin_cod2(Cod2Host& host) { host.bot_admin = std::make_shared<Cod2BotAdmin>(host); }

void rebind_bot_admin_cod2(Cod2Host& host) {
    // An absent administration, or one of another class, is left as it is.
    if (auto* admin = dynamic_cast<Cod2BotAdmin*>(host.bot_admin.get())) admin->rebind(host);
}

}  // namespace brov::hosts::cod2

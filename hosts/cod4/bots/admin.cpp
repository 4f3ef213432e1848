/*
 * Connects the console's bot words and the server frame to the shared bot code. The work on bots
 * goes through a BotWorldCod4 made for the call, while the lasting state sits in the
 * administration's optional host_state. In a frame the upkeep comes first, then the bot ticks;
 * managing the bots activates them, takes over their server commands and clears up after those
 * that left.
 */
#include "hosts/cod4/bots/admin.h"

#include <algorithm>
#include <memory>

#include "bots/cod4/tick_schedule.h"
#include "bots/menus.h"
#include "bots/names.h"
#include "bots/public_slots.h"
#include "engine/cvars.h"
#include "game/cod4/client_record.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "hosts/cod4/bots/world.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/command_game.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"
#include "platform/tick_profile.h"

namespace brov::hosts::cod4 {

namespace {

// Null when the host has no administration and also when it has one of another kind; callers treat
// both as having no bots.
Cod4BotAdmin* bot_admin_of(Cod4Host& host) { return dynamic_cast<Cod4BotAdmin*>(host.bot_admin.get()); }

}  // namespace

bots::BotSettings read_bot_settings_cod4(const Cod4Host& host) {
    return bots::read_bot_settings_cod4(host.cvars_in_use());
}

void apply_bot_settings_cod4(BotHostStateCod4& state, const bots::BotSettings& settings) {
    bots::apply_bot_settings(state.admin, state.settings_applied, state.new_bot_shoot, settings);
}

void connect_bot_cod4(Cod4Host& host, std::size_t slot, const std::string& userinfo) {
    // A bot has no network peer, so it gets the loopback address with a port derived from its
    // slot: 65535 for slot 0, 65534 for slot 1. Bots in different slots thus differ in address.
    const platform::SocketAddress address =
        platform::SocketAddress::v4(0x7F000001u, static_cast<std::uint16_t>(~slot & 0xFFFF));
    new_connection_record_cod4(host, slot, address, static_cast<std::uint16_t>(0x7000 + slot), 0, userinfo, userinfo);
    engine::ClientConn& conn = host.engine.clients.at(slot);
    // The call above reports no result here, so in_use tells whether the record was made; a slot
    // left unused must not be flagged as a bot.
    if (!conn.in_use) return;
    conn.bot = true;
    // The ping pass gives a bot 0; a status asked before that pass runs
    // must not show the connecting client's 999.
    conn.ping = 0;
    const game::cod4::StatsBlock fresh = game::cod4::client_state_init_cod4();
    Cod4Slot& cod4 = host.slots.at(slot);
    cod4.stats.assign(fresh.begin(), fresh.end());
    cod4.stats_flags = STATS_COMPLETE_COD4;
    // The connect made the level's record of the slot when a level runs;
    // the game side reads its bot flag from there.
    if (host.running_level && host.running_level->state) {
        game::host::ClientGameState* record = host.running_level->state->client_record(static_cast<std::uint32_t>(slot));
        if (record != nullptr && record->in_use()) record->bot = true;
    }
}

void insert_bot_record_cod4(BotHostStateCod4& state, std::size_t slot, bots::BotRecord record) {
    state.admin.records.insert_or_assign(slot, std::move(record));
}

BotHostStateCod4* bot_host_state_cod4(Cod4Host& host) {
    Cod4BotAdmin* admin = bot_admin_of(host);
    // Points into the administration's own optional, so the pointer goes stale once the
    // administration is replaced or its state is reset.
    return admin != nullptr && admin->host_state ? &*admin->host_state : nullptr;
}

const BotHostStateCod4* bot_host_state_cod4(const Cod4Host& host) {
    const auto* admin = dynamic_cast<const Cod4BotAdmin*>(host.bot_admin.get());
    return admin != nullptr && admin->host_state ? &*admin->host_state : nullptr;
}

std::optional<std::size_t> add_bot_cod4(Cod4Host& host, std::uint8_t team, std::optional<std::uint8_t> level) {
    Cod4BotAdmin* admin = bot_admin_of(host);
    if (admin == nullptr) return std::nullopt;
    BotWorldCod4 side(host);
    // The shoot setting is read from the cvars at the moment of adding, not from a copy kept since
    // an earlier bot.
    return bots::add_bot_shared(side, team, level, read_bot_settings_cod4(host).shoot, bots::cod1_weapon_table());
}

std::vector<std::size_t> add_bots_at_start_cod4(Cod4Host& host, std::uint32_t count, bool shoot) {
    Cod4BotAdmin* admin = bot_admin_of(host);
    if (admin == nullptr) return {};
    BotWorldCod4 side(host);
    return bots::add_bots_at_start_shared(side, count, shoot, bots::cod1_weapon_table());
}

std::vector<bots::BotRow> list_bots_cod4(const Cod4Host& host) {
    const BotHostStateCod4* state = bot_host_state_cod4(host);
    // Filled just when a level runs; without one, the score lookup gets null and the team and
    // session texts stay empty.
    std::optional<LevelCommandGameCod4> game;
    if (host.running_level) game.emplace(*host.running_level, host.server_time);
    std::vector<bots::BotRow> rows;
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.state == engine::ConnState::Dropped) continue;
        bots::BotRow row;
        row.slot = slot;
        row.score = client_score_cod4(game ? &*game : nullptr, slot);
        const bots::BotRecord* record = nullptr;
        if (state != nullptr) {
            if (auto found = state->admin.records.find(slot); found != state->admin.records.end()) record = &found->second;
        }
        // Needs both the connection's flag and a record, so a bot connection that has no record
        // yet is not listed as a bot.
        row.bot = conn.bot && record != nullptr;
        row.pinned = state != nullptr && state->admin.pinned.contains(slot);
        const std::optional<std::string> team = game ? game->read_entity_field(slot, "sessionteam") : std::nullopt;
        const std::optional<std::string> session = game ? game->read_entity_field(slot, "sessionstate") : std::nullopt;
        bots::settle_bot_row(row, record, team, session);
        rows.push_back(row);
    }
    return rows;
}

std::size_t bot_capacity_cod4(const Cod4Host& host) { return count_public_free_slots_cod4(host); }

bool is_team_game_cod4(const Cod4Host& host) {
    // Falls back to the host's own game type when the cvar is missing. The comparison is exact, so
    // "DM" counts as a team game.
    return engine::cvar_string_or(host.cvars_in_use(), "g_gametype", host.gametype) != "dm";
}

void bot_upkeep_cod4(Cod4Host& host) {
    Cod4BotAdmin* admin = bot_admin_of(host);
    if (admin == nullptr) return;
    BotWorldCod4 side(host);
    bots::bot_upkeep_shared(side, bots::cod1_weapon_table());
    // A bot sends no packets: without this the time-out step would drop
    // every bot once its connect or active time-out ran out.
    if (!admin->host_state) return;
    for (engine::ClientConn& conn : host.engine.clients) {
        if (conn.in_use && conn.bot && conn.state != engine::ConnState::Dropped) conn.last_packet_time = host.server_time;
    }
}

void manage_bots_cod4(Cod4Host& host) {
    BotHostStateCod4* state = bot_host_state_cod4(host);
    const bool level = host.running_level && host.running_level->state;
    bool may_activate = true;
    if (level && state != nullptr) {
        // The first look is stored once and later calls measure from it: first seen at 5000, bots
        // are held back at 7999 and let in at 8000. The subtraction is done in 64 bits so that it
        // cannot overflow.
        const std::int32_t now = host.running_level->state->level_clock.time;
        if (!state->game.first_level_time) state->game.first_level_time = now;
        // Bots wait for the level to settle before they join it.
        may_activate = std::int64_t{now} - *state->game.first_level_time >= 3000;
    }
    std::map<std::uint64_t, std::vector<std::string>> pending;
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || !conn.bot) continue;
        if (conn.state == engine::ConnState::Dropped) {
            if (state != nullptr) {
                // Clears what is kept under the slot number, so that the next client in this slot
                // does not inherit the old bot's pin, skill or record. Erasing a missing key does
                // nothing, so repeating this while the slot stays Dropped is harmless.
                state->admin.pinned.erase(slot);
                state->admin.explicit_skills.erase(slot);
                bots::purge_client_records(state->admin.records, state->driver, slot);
                purge_bot_client_cod4(state->game, slot);
            }
            continue;
        }
        if (conn.state != engine::ConnState::Active) {
            // Skips the ring as well: commands sent to a waiting bot stay unacknowledged and are
            // collected in the pass that activates it.
            if (!may_activate) continue;
            conn.state = engine::ConnState::Active;
            brov::at(host.slots, slot).stats_flags = STATS_COMPLETE_COD4;
            if (level) {
                game::cod4::reset_client_for_spawn_cod4(*host.running_level,
                                                        static_cast<std::uint32_t>(slot));
            }
        }
        engine::ReliableCommandRing& ring = brov::at(host.table.slots, slot).ring;
        std::vector<std::string> texts;
        // With acknowledge 7 and sequence 10, commands 8 to 10 are copied; when the two are equal
        // the list stays empty.
        if (ring.acknowledge < ring.sequence) {
            texts = bots::copy_command_ring(ring, ring.acknowledge + 1, ring.sequence);
        }
        // Must follow the copy, which starts from the old acknowledge value. Without this step the
        // next pass would hand the same commands over again.
        ring.acknowledge = ring.sequence;
        ring.last_sent = ring.sequence;
        // A bot with no new commands still gets an entry, holding an empty list.
        pending.emplace(slot, std::move(texts));
    }
    // Replaces the previous pass's map instead of adding to it, so commands must be used before
    // the next pass. Without a state the texts are dropped, although the rings are already marked
    // acknowledged.
    if (state != nullptr) state->game.pending_server_commands = std::move(pending);
}

void run_bot_admin_cod4(Cod4Host& host, const BotTickCod4& tick) {
    {
        // The inner block ends the span before the ticks start, so their time is not counted as
        // administration.
        const platform::ProfileScope span("head/bots/admin");
        bot_upkeep_cod4(host);
    }
    BotWorldCod4 world(host);
    // The callback holds host and tick by reference and must not be kept beyond this call.
    bots::cod4::run_bot_ticks_cod4(world, [&host, &tick] {
        // An empty std::function tests false, which selects the default driver tick.
        if (tick) {
            tick(host);
        } else {
            bot_tick_cod4(host);
        }
    });
}

void Cod4BotAdmin::create_state(const bots::BotSettings& settings) {
    // An existing state is kept as it is, so a later call with other settings changes nothing.
    if (!host_state) host_state = bots::cod4::new_bot_host_state_cod4(settings.shoot);
}

std::optional<std::size_t> Cod4BotAdmin::add_bot(Cod4Host& host, std::uint8_t team, const bots::BotSettings&,
                                                 std::optional<std::uint8_t> skill) {
    // Passes this administration in directly, where the free functions first look it up from the
    // host and may find none.
    BotWorldCod4 side(host, *this);
    return bots::add_bot_shared(side, team, skill, read_bot_settings_cod4(host).shoot, bots::cod1_weapon_table());
}

void Cod4BotAdmin::removebot(Cod4Host& host, std::optional<std::string_view> text, engine::ConsoleCapture& capture) {
    BotWorldCod4 side(host, *this);
    std::string out;
    bots::removebot_shared(side, text, out);
    // Nothing is pushed to the console when the removal left no text.
    if (!out.empty()) engine::push_console_output(capture, out);
}

bool Cod4BotAdmin::bot_skill_matches(std::size_t slot, std::uint8_t level) const {
    if (!host_state) return false;
    const auto found = host_state->admin.records.find(slot);
    // A slot without a bot record matches no skill level.
    return found != host_state->admin.records.end() && bots::bot_skill_matches(found->second.skill, level);
}

// An administration already in place is destroyed along with its bot host state, so pointers
// obtained from it must not be used afterwards.
void install_bot_admin_cod4(Cod4Host& host) { host.bot_admin = std::make_unique<Cod4BotAdmin>(); }

}  // namespace brov::hosts::cod4

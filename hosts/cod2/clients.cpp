/*
 * Keeps a client's slot in step across three parallel arrays, the engine connection, the network
 * state and the CoD2 extras, from connect to reuse. A connect rebuilds all three from the address,
 * challenge and userinfo, and a later userinfo change only re-reads the derived settings. A drop
 * marks the record Dropped, tells the game and the other players, and leaves a human's record in
 * place for a while. The timeout check, meant to run every frame, drops silent clients and frees
 * records whose wait is over. Bots bypass that check, so the drop itself frees them.
 */
#include "hosts/cod2/clients.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/bans.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/flush.h"
#include "engine/masters.h"
#include "game/cod2/records.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/host.h"
#include "net/connectionless.h"
#include "world/entity_numbers.h"

namespace brov::hosts::cod2 {

namespace {

// Consecutive late checks that are tolerated; the counter must exceed this, so the sixth one drops
// the client.
constexpr std::int32_t TIMEOUT_STEPS = 5;
constexpr std::int32_t FIRST_PACKET_TIMEOUT_S = 15;
constexpr std::size_t DROP_NAME_CHARS = 31;

std::int32_t cvar_int(const CvarStore& cvars, std::string_view name) {
    return parse_int_lenient(engine::cvar_string_or(cvars, name, ""));
}

// Rate, interval, wish, voice flag and name from the record's userinfo.
void read_userinfo_settings(Cod2Host& host, std::size_t slot) {
    engine::ClientConn& conn = host.engine.clients[slot];
    engine::ClientNet& net = host.table.slots[slot];
    const engine::RateSnaps settings =
        engine::read_rate_snaps_userinfo(conn.userinfo, conn.lan, cvar_int(host.cvars, "dedicated"));
    net.rate = settings.rate;
    net.snapshot_interval = settings.snapshot_interval;
    host.slots[slot].www_download = settings.www_download;
    const std::int32_t voice =
        parse_int_lenient(net::info_value_for_key(conn.userinfo, "cl_voice").value_or(std::string_view()));
    // Voice needs both a positive cl_voice and a rate of at least 5000, judged on the rate that
    // came out of the settings reader: cl_voice 1 with a rate of 4999 leaves it off.
    conn.voice.cl_voice = settings.rate >= 5000 && voice > 0;
    Cod2Slot& cod2 = host.slots[slot];
    cod2.userinfo_name = net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view());
    // Records which state of the userinfo the name above was taken from.
    cod2.name_revision = conn.userinfo.revision();
}

// Builds a starting player state placed at the intermission view. The same view angles go in
// twice, as degrees in viewangles and converted to shorts in delta_angles.
brov::cod2::Cod2PlayerState player_seed(const Cod2Host& host, std::size_t slot) {
    brov::cod2::Cod2PlayerState seed;
    const ViewPoint& view = host.intermission_view;
    seed.commandTime = host.server_time;
    seed.pm_type = 4;
    seed.pm_flags = 0x01000000;
    seed.origin = view.origin;
    seed.speed = 400;
    for (std::size_t i = 0; i < 3; ++i) seed.delta_angles[i] = angle_to_short(view.angles[i]);
    seed.groundEntityNum = world::ENTITY_NUM_NONE;
    seed.eFlags = 2;
    seed.clientNum = static_cast<std::int32_t>(slot);
    seed.viewangles = view.angles;
    seed.viewHeightTarget = 60;
    seed.viewHeightCurrent = 60.0f;
    seed.mins = {-15.0f, -15.0f, 0.0f};
    seed.maxs = {15.0f, 15.0f, 70.0f};
    return seed;
}

// Matches by case-sensitive prefix alone: "EXE_TIMEDOUT" counts as a key, ordinary text does not.
// The drop messages are formatted differently for the two.
bool is_localisation_key(std::string_view reason) {
    return reason.starts_with("EXE_") || reason.starts_with("GAME_") || reason.starts_with("PC_PATCH_");
}

// Resets the three records together, so that no part of the old client is left for the next one.
// The slot is not range-checked here, and references into the arrays see blank records afterwards.
void free_slot(Cod2Host& host, std::size_t slot) {
    host.engine.clients[slot] = engine::ClientConn{};
    host.table.slots[slot] = engine::ClientNet(net::NETCHAN_COD2);
    host.slots[slot] = Cod2Slot{};
}

}  // namespace

bool in_game(const engine::ClientConn& c) {
    return c.in_use && (c.state == engine::ConnState::Primed || c.state == engine::ConnState::Active);
}

std::int32_t angle_to_short(float degrees) { return game::cod2::angle_to_short_cod2(degrees); }

// Builds the connection aside and then replaces the old one whole, so any field not set here
// returns to its default. Only connect_arrival is carried over from the previous record.
void cod2_new_client_record(Cod2Host& host, std::size_t slot, const platform::SocketAddress& address,
                            std::uint16_t qport, std::int32_t challenge, std::string userinfo) {
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    engine::ClientConn record;
    record.in_use = true;
    record.state = engine::ConnState::Connecting;
    record.lan = engine::is_lan_address(address);
    record.remote = address;
    record.qport = qport;
    record.challenge = challenge;
    // The record starts its silence at the connect, so that a client whose
    // first datagram is late is not timed out on the connect's own tick.
    record.last_packet_time = host.server_time;
    record.last_connect_time = host.server_time;
    record.connect_arrival = conn.connect_arrival;
    record.ping = engine::PING_NONE;
    record.userinfo = std::move(userinfo);
    conn = std::move(record);
    engine::renew_client_keys(host.engine);

    engine::ClientNet& net = brov::at(host.table.slots, slot);
    // The cast keeps the challenge's bits, so -1 becomes 4294967295.
    net = engine::ClientNet(net::NETCHAN_COD2, static_cast<std::uint32_t>(challenge), qport);
    net.gamestate_message = -1;
    net.delta_message = -1;
    net.pure_state = engine::PureState::Pending;

    Cod2Slot& cod2 = brov::at(host.slots, slot);
    // This reset has to precede read_userinfo_settings, which stores the download flag, name and
    // name revision in this same record; the other way round they would be wiped.
    cod2 = Cod2Slot{};
    cod2.last_datagram = platform::Clock::now();
    cod2.seed = player_seed(host, slot);
    cod2.preset_bytes.fill(1);
    read_userinfo_settings(host, slot);
}

// Gives the game the name and a fresh client record when a game state exists, then rebuilds the
// slot from its own connection details, which puts it back to Connecting.
void cod2_client_connect(Cod2Host& host, std::size_t slot) {
    const engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    if (host.game_state) {
        host.game_state->set_client_name(slot, net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view()));
        host.game_state->cod2_init_client_record(slot, host.intermission_view);
    }
    // A full copy, because the call below overwrites the live record while its address and
    // userinfo are still needed as arguments.
    engine::ClientConn accepted = conn;
    cod2_new_client_record(host, slot, accepted.remote, accepted.qport, accepted.challenge,
                           std::move(accepted.userinfo));
}

void cod2_userinfo_changed(Cod2Host& host, std::size_t slot) {
    if (slot >= host.engine.clients.size() || !host.engine.clients[slot].in_use) return;
    read_userinfo_settings(host, slot);
}

void cod2_drop_client(Cod2Host& host, std::size_t slot, std::string_view reason) {
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    // Makes a repeated drop harmless: the messages and the game's disconnect happen once per
    // connection.
    if (!conn.in_use || conn.state == engine::ConnState::Dropped) return;
    log::info(COD2_TARGET, "cod2: client {} dropped: {}", slot, reason);
    // Set before the broadcasts so that in_game already excludes this slot from them.
    conn.state = engine::ConnState::Dropped;
    engine::download_stop(brov::at(host.slots, slot).download);
    // Copied into its own string now, since a bot's userinfo is erased below before the name is
    // used in the messages.
    const std::string name =
        first_characters(net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view()), DROP_NAME_CHARS);
    if (!conn.bot) {
        for (engine::ChallengeEntry& entry : host.engine.challenges.entries) {
            if (entry.address && *entry.address == conn.remote) {
                entry.connected = false;
                break;
            }
        }
    }
    if (host.game_state) host.game_state->cod2_client_disconnect(slot);
    cod2_flush_game_commands(host);
    // The timeout check skips bots, so a bot's slot would not be reclaimed there.
    if (host.engine.clients[slot].bot) free_slot(host, slot);
    purge_bot_slot_cod2(host, slot);

    const bool key = is_localisation_key(reason);
    if (reason != "EXE_DISCONNECTED") {
        // The \x14 byte goes only before a localisation key: name Ann with EXE_TIMEDOUT ends in
        // \x14EXE_TIMEDOUT, while plain text follows the name directly.
        const std::string notice = fmt::format("e \"\x15{}^7 {}{}\"", name, key ? "\x14" : "", reason);
        for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
            if (in_game(host.engine.clients[i])) engine::add_server_command_cod2(host, host.table, i, notice);
        }
    }
    // Sent even when the notice above was skipped for EXE_DISCONNECTED; slot 3 gives "J 3".
    const std::string gone = fmt::format("J {}", slot);
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        if (in_game(host.engine.clients[i])) engine::add_server_command_cod2(host, host.table, i, gone);
    }
    // The loops above passed over the dropped client, so it gets its own message here. A bot's
    // slot has been freed by now.
    if (host.engine.clients[slot].in_use) {
        const std::string farewell =
            key ? fmt::format("w \"{}\"", reason) : fmt::format("w \"{}^7 {}\" PB", name, reason);
        engine::add_server_command_cod2(host, host.table, slot, farewell);
    }
    // Dropped records still hold their slots but do not count as present; bots do. When nobody is
    // left, the next heartbeat is made due at once.
    bool anyone = false;
    for (const engine::ClientConn& c : host.engine.clients) {
        anyone = anyone || (c.in_use && c.state != engine::ConnState::Dropped);
    }
    if (!anyone) host.engine.masters.next_heartbeat_time = engine::HEARTBEAT_NOW;
    cod2_flush_game_commands(host);
}

void check_timeouts_cod2(Cod2Host& host) {
    // Every frame checks: the two cvars are read again only once the
    // store's revision has moved (revisions are handed out once in the
    // process, so no other store, nor this one after a change, has the
    // kept one).
    struct Kept {
        std::uint64_t revision = 0;
        std::int32_t timeout = 0;
        std::int32_t zombie_time = 0;
    };
    thread_local Kept kept;
    const std::uint64_t revision = host.cvars.revision();
    if (revision != kept.revision)
        kept = Kept{revision, cvar_int(host.cvars, "sv_timeout"), cvar_int(host.cvars, "sv_zombietime")};
    const std::int32_t timeout = kept.timeout;
    const std::int64_t zombie_point = engine::seconds_before(host.server_time, kept.zombie_time);
    // The shorter limit wins: sv_timeout 40 gives 15 here, and sv_timeout 10 stays 10.
    const std::int32_t first_packet_timeout = std::min(timeout, FIRST_PACKET_TIMEOUT_S);
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.bot) continue;
        // A stamp ahead of the server time, as after the clock has gone back, would hold off the
        // timeout until the clock caught up.
        if (conn.last_packet_time > host.server_time) conn.last_packet_time = host.server_time;
        Cod2Slot& cod2 = host.slots[slot];
        if (conn.state == engine::ConnState::Dropped) {
            if (conn.last_packet_time < zombie_point) {
                log::debug(COD2_TARGET, "cod2: client {} from CS_ZOMBIE to CS_FREE", slot);
                free_slot(host, slot);
            } else {
                cod2.timeout_count = 0;
            }
            continue;
        }
        // A sequence still at zero means nothing has arrived on the channel since the connect, so
        // the shorter limit applies.
        const bool sequenced = host.table.slots[slot].chan.incoming_sequence != 0;
        const std::int32_t limit = sequenced ? timeout : first_packet_timeout;
        if (conn.last_packet_time < engine::seconds_before(host.server_time, limit)) {
            // One check within the limit resets the count, so only an unbroken run of late checks
            // leads to a drop.
            if (++cod2.timeout_count > TIMEOUT_STEPS) {
                cod2_drop_client(host, slot, "EXE_TIMEDOUT");
                // A timed-out client skips the zombie wait and its slot is free at once.
                free_slot(host, slot);
            }
        } else {
            cod2.timeout_count = 0;
        }
    }
}

}  // namespace brov::hosts::cod2

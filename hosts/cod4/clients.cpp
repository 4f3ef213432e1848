/*
 * Creates, rates and times out CoD4 connections, keeps the temporary ban list, and links the
 * engine's front door to the running level through a game-side adapter. One connection is spread
 * over engine.clients, table.slots and slots under the same index, and new_connection_record_cod4
 * replaces all three together. An accepted connect arrives there through the adapter's
 * client_connect; later check_timeouts_cod4 measures the records against the server time. The
 * game's own client records are touched only while a level runs.
 */
#include "hosts/cod4/clients.h"

#include <utility>

#include "base/log.h"
#include "engine/clients.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "engine/voice.h"
#include "hosts/cod4/voice.h"
#include "game/cod4/client_record.h"
#include "hosts/cod4/client_commands.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/command_game.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"
#include "net/connectionless.h"

namespace brov::hosts::cod4 {

namespace {

std::int32_t cvar_int_cod4(Cod4Host& host, std::string_view name) {
    return parse_int_lenient(cvar_string_cod4(host, name));
}

// Adapter the engine calls for CoD4. The methods that accept a null host are has_game_state and
// client_score; the others dereference it, so the adapter must be bound first.
class Cod4GameSide final : public engine::GameSide {
  public:
    // Not owned. It holds the host's address, so it goes stale when the host object moves, until
    // bind_game_side_cod4 sets it again.
    Cod4Host* host = nullptr;

    bool has_game_state() const override { return host != nullptr && host->level_running(); }
    // CoD4's challenges draw from the server's generator, level or none.
    engine::RandomSource* level_random() override { return nullptr; }
    void client_connect(engine::ServerHost&, std::size_t slot) override {
        // A copy, not a reference: the call below overwrites this very slot while still reading
        // the address and userinfo passed to it.
        const engine::ClientConn accepted = brov::at(host->engine.clients, slot);
        new_connection_record_cod4(*host, slot, accepted.remote, accepted.qport, accepted.challenge,
                                   accepted.userinfo, accepted.userinfo);
        // The fresh record starts without the GUID, so it is put back after the replacement.
        host->engine.clients[slot].guid = accepted.guid;
        if (host->running_level) {
            game::cod4::store_client_guid_cod4(*host->running_level, static_cast<std::uint32_t>(slot), accepted.guid);
        }
    }
    void release_client(engine::ServerHost&, std::size_t slot) override {
        if (host->running_level) game::cod4::free_client_slot_cod4(*host->running_level, static_cast<std::uint32_t>(slot));
    }
    void console_dispatch(engine::ServerHost&, std::string_view command, engine::ConsoleCapture& capture) override {
        cod4_console_dispatch(*host, command, capture);
    }
    std::int32_t client_score(const engine::ServerHost&, std::size_t slot) const override {
        if (host == nullptr || !host->running_level) return 0;
        const LevelCommandGameCod4 game(*host->running_level, host->server_time);
        return client_score_cod4(&game, slot);
    }
    bool cod4_temporarily_banned(const engine::ServerHost&, std::string_view key) const override {
        // The qualified name is needed because the member of the same name hides the free function
        // here.
        return hosts::cod4::cod4_temporarily_banned(*host, key);
    }
    void voice_packet(engine::ServerHost& server, const platform::SocketAddress& from,
                      std::span<const std::uint8_t> payload) override {
        // Without a level the packet still goes to the engine's handler, with a null game in place
        // of a voice game.
        if (!host->running_level) {
            engine::oob_voice_cod4(server, from, payload, nullptr);
            return;
        }
        Cod4VoiceGame game(*host);
        engine::oob_voice_cod4(server, from, payload, &game);
    }
};
static_assert(engine::FrontDoorGame<Cod4GameSide>);

}  // namespace

void add_temp_ban_cod4(Cod4Host& host, std::string guid, std::optional<std::string> address_key, std::int32_t time) {
    // Removing the match first makes a repeated kick restart its time and move to the back, which
    // keeps the front entry the oldest. It also means that a repeat in a full list pushes nobody
    // else out: 16 entries become 15, then 16 again.
    std::erase_if(host.temp_bans, [&](const TempBanCod4& entry) {
        return entry.guid == guid && entry.address_key == address_key;
    });
    if (host.temp_bans.size() >= TEMP_BANS_COD4) host.temp_bans.erase(host.temp_bans.begin());
    host.temp_bans.push_back(TempBanCod4{std::move(guid), std::move(address_key), time});
}

bool cod4_temporarily_banned(const Cod4Host& host, std::string_view key) {
    // An empty key names nobody; without this test it would match an entry whose GUID is empty.
    if (key.empty()) return false;
    // Seconds become milliseconds to match the server time. With the default of 300, a kick at
    // 10000 still holds at 310000 and has ended at 310001.
    const double limit = parse_float_lenient(engine::cvar_string_or(host.cvars_in_use(), "sv_kickBanTime", "300")) * 1000.0;
    for (const TempBanCod4& entry : host.temp_bans) {
        // An entry without an address key never equals the key through that field. An expired
        // match does not end the search, as the same GUID may stand in a later entry with another
        // address.
        if (entry.guid != key && entry.address_key != key) continue;
        if (static_cast<double>(std::int64_t{host.server_time} - entry.time) <= limit) return true;
    }
    return false;
}

void apply_userinfo_rates_cod4(Cod4Host& host, std::size_t slot) {
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    engine::ClientNet& net = brov::at(host.table.slots, slot);
    const engine::RateSnaps settings = engine::read_rate_snaps_userinfo(conn.userinfo, false, 0);
    net.rate = settings.rate;
    net.snapshot_interval = settings.snapshot_interval;
    brov::at(host.slots, slot).www_download = settings.www_download;
    const std::int32_t voice =
        parse_int_lenient(net::info_value_for_key(conn.userinfo, "cl_voice").value_or(std::string_view()));
    // Both conditions are evaluated again on each userinfo change, so lowering the rate below 5000
    // turns the flag off even if cl_voice stays set.
    conn.voice.cl_voice = settings.rate >= 5000 && voice > 0;
}

void new_connection_record_cod4(Cod4Host& host, std::size_t slot, const platform::SocketAddress& from,
                                std::uint16_t qport, std::int32_t challenge, std::string_view userinfo,
                                std::string_view game_bytes) {
    // The three records are built aside and moved in whole, so nothing of the slot's former client
    // remains. Both userinfo and game_bytes are read again after the move, so neither may view
    // strings held by the slot itself.
    engine::ClientConn record;
    record.in_use = true;
    record.state = engine::ConnState::Connecting;
    record.lan = engine::is_lan_address(from);
    record.remote = from;
    record.qport = qport;
    record.challenge = challenge;
    // Starting at the current time gives the newcomer the full connect time-out.
    record.last_packet_time = host.server_time;
    record.last_connect_time = host.server_time;
    record.ping = engine::PING_NONE;
    record.userinfo = std::string(userinfo);

    engine::ClientNet net(net::NETCHAN_COD4, static_cast<std::uint32_t>(challenge), qport);
    // The -1 means no gamestate was sent yet, which resend_gamestate_cod4 relies on to send the
    // first one.
    net.gamestate_message = -1;
    net.delta_message = -1;
    net.pure_state = engine::PureState::Pending;

    // The last command number starts at 0, so the client's first reliable command must carry
    // number 1; a 2 would count as a gap and drop it.
    Cod4Slot cod4;
    cod4.game_bytes = std::string(game_bytes);
    cod4.last_usercmd_time = host.server_time;

    brov::at(host.engine.clients, slot) = std::move(record);
    engine::renew_client_keys(host.engine);
    brov::at(host.table.slots, slot) = std::move(net);
    brov::at(host.slots, slot) = std::move(cod4);
    // Must follow the moves above, because it reads the userinfo from the slot and writes to all
    // three records.
    apply_userinfo_rates_cod4(host, slot);

    if (host.running_level) {
        const auto client = static_cast<std::uint32_t>(slot);
        game::cod4::init_game_client_cod4(*host.running_level, client, engine::clean_player_name(userinfo),
                                          host.intermission_view);
        game::cod4::store_client_userinfo_cod4(*host.running_level, client, game_bytes);
    }
}

void install_game_side_cod4(Cod4Host& host) {
    engine::install_game_side<Cod4GameSide>(host);
    bind_game_side_cod4(host);
}

void bind_game_side_cod4(Cod4Host& host) {
    // The cast leaves a missing game side, or one of another type, untouched.
    if (auto* side = dynamic_cast<Cod4GameSide*>(host.game_side.get())) side->host = &host;
}

void check_timeouts_cod4(Cod4Host& host) {
    const std::int32_t now = host.server_time;
    // Each limit is the earliest packet time still accepted: at time 100000 a setting of 40
    // seconds gives 60000, so a last packet at 60000 passes and one at 59999 counts as silent.
    const std::int64_t active_limit = engine::seconds_before(now, cvar_int_cod4(host, "sv_timeout"));
    const std::int64_t connect_limit = engine::seconds_before(now, cvar_int_cod4(host, "sv_connectTimeout"));
    const std::int64_t zombie_limit = engine::seconds_before(now, cvar_int_cod4(host, "sv_zombietime"));
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use) continue;
        // A packet time ahead of the server clock, as after the clock was set back, would
        // otherwise postpone the time-out by the difference.
        if (conn.last_packet_time > host.server_time) conn.last_packet_time = host.server_time;
        if (conn.state == engine::ConnState::Dropped) {
            if (conn.last_packet_time < zombie_limit) {
                log::debug(COD4_TARGET, "Going from CS_ZOMBIE to CS_FREE for client #{}", slot);
                free_connection_cod4(host, slot);
            }
            // Dropped clients skip the silence count below, so they are not dropped a second time
            // while they wait to be freed.
            continue;
        }
        Cod4Slot& cod4 = host.slots.at(slot);
        const std::int64_t limit = conn.state == engine::ConnState::Active ? active_limit : connect_limit;
        if (conn.last_packet_time < limit) {
            // The count goes up before the comparison, so silent steps one to five pass and the
            // sixth drops. A single step within the limit resets it to 0.
            if (++cod4.timeout_count > TIMEOUT_STEPS_COD4) drop_client_cod4(host, host.table, host.drop_side(), slot,
                                                                             "EXE_TIMEDOUT");
        } else {
            cod4.timeout_count = 0;
        }
    }
}

}  // namespace brov::hosts::cod4

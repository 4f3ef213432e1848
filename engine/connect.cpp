#include "engine/connect.h"

#include <algorithm>

#include "base/log.h"
#include "engine/challenges.h"
#include "engine/oob.h"
#include "fs/install.h"
#include "net/connectionless.h"

namespace brov::engine {

namespace {

std::string_view cvar_text(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return cvar ? std::string_view(cvar->value) : std::string_view();
}

std::int32_t cvar_int(const CvarStore& cvars, std::string_view name) {
    return parse_int_lenient(cvar_text(cvars, name));
}

std::string_view info_text(std::string_view userinfo, std::string_view key) {
    return net::info_value_for_key(userinfo, key).value_or(std::string_view());
}

std::int32_t info_int(std::string_view userinfo, std::string_view key) {
    return parse_int_lenient(info_text(userinfo, key));
}

template <GameKind G>
void reply(ServerHost& host, const platform::SocketAddress& to, std::string_view text) {
    host.send(to, GameTraits<G>::oob_packet(text));
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

// The first record in use from the sender's IP with the given qport or the
// sender's port.
std::optional<std::size_t> known_client(const ServerHost& host, const platform::SocketAddress& from, std::uint16_t qport) {
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const ClientConn& client = host.engine.clients[slot];
        if (!client.in_use || !client.remote.same_ip(from)) continue;
        if (client.qport == qport || client.remote.port == from.port) return slot;
    }
    return std::nullopt;
}

template <GameKind G>
bool slots_per_address(ServerHost& host, const platform::SocketAddress& from, bool getchallenge) {
    std::int32_t limit = cvar_int(host.cvars, "br_maxClientsPerIP");
    if (limit < 1 || is_lan_address(from)) return false;
    std::int32_t count = 0;
    for (const ClientConn& client : host.engine.clients) {
        if (!client.in_use || client.bot || client.state == ConnState::Dropped || !client.remote.same_ip(from)) continue;
        if (getchallenge && client.remote == from) return false;
        ++count;
    }
    if (count < limit) return false;
    log::info(CONN_TARGET, "{}: refused, its address holds {} slots", from.text(), limit);
    reply<G>(host, from, "error\n\x15Too many clients from your address");
    return true;
}

void refuse_banned_cod2(ServerHost& host, const platform::SocketAddress& from, std::string_view kind) {
    log::info(COD2_OOB_TARGET, "rejected connection from {} banned GUID {}", kind, cod2_guid(from));
    forget_challenges_of_ip(host.engine.challenges, from);
    host.send(from, make_oob_packet_cod2(fmt::format("error\n\x15You are {} banned from this server", kind)));
}

void refuse_banned_cod4(ServerHost& host, const platform::SocketAddress& from, std::string_view guid, std::string_view kind) {
    log::info(COD4_OOB_TARGET, "rejected connection from {} banned GUID \"{}\"", from.text(), guid);
    forget_challenges_of_ip(host.engine.challenges, from);
    host.send(from, make_oob_packet_cod4(fmt::format("error\nYou are {} banned from this server", kind)));
}

struct ConnectRequest {
    std::int32_t challenge = 0;
    std::uint16_t qport = 0;
    std::string_view password;
};

// The admission both connects share, after the protocol check: the
// reconnect limit, the challenge, the bans, the ping limits, the slot (a
// known client's own, else the first free one past the private slots, under
// the per-address limit) and the game password. The slot taken, or none
// when the request ended (answered or silent).
template <GameKind G>
std::optional<std::size_t> admit(ServerHost& host, const platform::SocketAddress& from, const ConnectRequest& request,
                                 std::optional<ChallengeMatch>& matched) {
    std::vector<ClientConn>& clients = host.engine.clients;
    std::int32_t now = host.server_time;

    if (std::optional<std::size_t> slot = known_client(host, from, request.qport)) {
        std::int64_t limit_ms = std::int64_t{cvar_int(host.cvars, "sv_reconnectlimit")} * 1000;
        if (std::int64_t{now} - clients[*slot].last_connect_time < limit_ms) {
            log::debug(CONN_TARGET, "{}: reconnect rejected: too soon", from.text());
            return std::nullopt;
        }
    }

    matched = find_challenge_entry(host.engine.challenges, from, request.challenge, now);
    if (!matched) {
        reply<G>(host, from, "error\nEXE_BAD_CHALLENGE");
        return std::nullopt;
    }
    log::info(CONN_TARGET, "Client {} connecting with {} challenge ping from {}", matched->index, matched->ping,
              from.text());

    if constexpr (G == GameKind::Cod4) {
        ChallengeEntry& entry = host.engine.challenges.entries[matched->index];
        if (!valid_cod4_guid(entry.guid)) entry.guid.clear();
        std::string guid = entry.guid;
        if (std::optional<std::string_view> kind = cod4_ban_kind(host, from, guid)) {
            refuse_banned_cod4(host, from, guid, *kind);
            return std::nullopt;
        }
    } else if (std::optional<std::string_view> kind = cod2_ban_kind(host, from)) {
        refuse_banned_cod2(host, from, *kind);
        return std::nullopt;
    }

    if (!is_lan_address(from)) {
        std::int32_t min_ping = cvar_int(host.cvars, "sv_minPing");
        std::int32_t max_ping = cvar_int(host.cvars, "sv_maxPing");
        if (min_ping != 0 && matched->ping < min_ping) {
            reply<G>(host, from, "error\nEXE_ERR_HIGH_PING_ONLY");
            return std::nullopt;
        }
        if (max_ping != 0 && matched->ping > max_ping) {
            reply<G>(host, from, "error\nEXE_ERR_LOW_PING_ONLY");
            return std::nullopt;
        }
    }

    std::optional<std::size_t> chosen;
    if (std::optional<std::size_t> slot = known_client(host, from, request.qport)) {
        const ClientConn& client = clients[*slot];
        if (client.state != ConnState::Dropped) {
            if (client.challenge != request.challenge && std::int64_t{now} - client.last_packet_time <= 2999) {
                log::info(CONN_TARGET, "{}: connect with a foreign challenge refused, client {} is live", from.text(),
                          *slot);
                return std::nullopt;
            }
            if (host.game_side->has_game_state()) host.game_side->release_client(host, *slot);
        }
        chosen = slot;
    } else {
        if (slots_per_address<G>(host, from, false)) return std::nullopt;
        std::size_t first = 0;
        if (GameTraits<G>::PRIVATE_SLOTS &&
            !constant_time_equal(request.password, cvar_text(host.cvars, "sv_privatePassword"))) {
            first = static_cast<std::size_t>(std::max<std::int32_t>(0, cvar_int(host.cvars, "sv_privateClients")));
        }
        for (std::size_t slot = first; slot < clients.size(); ++slot) {
            if (!clients[slot].in_use) {
                chosen = slot;
                break;
            }
        }
        if (!chosen) {
            reply<G>(host, from, "error\nEXE_SERVERISFULL");
            return std::nullopt;
        }
    }

    const Cvar* game_password = cvar_find(host.cvars, "g_password");
    bool rejected = false;
    if (game_password && !game_password->value.empty()) {
        bool none = GameTraits<G>::PASSWORD_NONE_IS_OPEN &&
                    fs::equals_ignoring_ascii_case(game_password->value, "none");
        rejected = !none && !constant_time_equal(request.password, game_password->value);
    }
    if (rejected) {
        clients[*chosen] = ClientConn{};
        reply<G>(host, from, "error\nGAME_INVALIDPASSWORD");
        return std::nullopt;
    }
    return chosen;
}

void fill_record(ServerHost& host, std::size_t slot, const platform::SocketAddress& from, std::string_view userinfo,
                 const ConnectRequest& request) {
    ClientConn record;
    record.in_use = true;
    record.state = ConnState::Connecting;
    record.lan = is_lan_address(from);
    record.remote = from;
    record.qport = request.qport;
    record.challenge = request.challenge;
    record.last_packet_time = host.server_time;
    record.last_connect_time = host.server_time;
    record.userinfo = std::string(userinfo);
    host.engine.clients[slot] = std::move(record);
}

}  // namespace

std::optional<std::string> cod4_address_key(const platform::SocketAddress& from) {
    if (from.family != platform::SocketAddress::Family::V4 || is_lan_address(from)) return std::nullopt;
    std::int32_t number = ipv4_guid_number(from);
    if (number == 0) return std::nullopt;
    return i32_to_string(number);
}

std::optional<std::string_view> cod2_ban_kind(const ServerHost& host, const platform::SocketAddress& from) {
    std::int32_t guid = cod2_guid(from);
    if (ban_list_contains(host.engine.bans, guid)) return "permanently";
    double seconds = parse_float_lenient(cvar_text(host.cvars, "sv_kickBanTime"));
    if (kick_ban_active(host.engine.kick_bans, guid, host.server_time, seconds)) return "temporarily";
    return std::nullopt;
}

std::optional<std::string_view> cod4_ban_kind(const ServerHost& host, const platform::SocketAddress& from,
                                              std::string_view guid) {
    std::optional<std::string> key = cod4_address_key(from);
    if (ban_list_contains_guid(host.engine.bans, guid) || (key && ban_list_contains_guid(host.engine.bans, *key))) {
        return "permanently";
    }
    if ((!guid.empty() && host.game_side->cod4_temporarily_banned(host, guid)) ||
        (key && host.game_side->cod4_temporarily_banned(host, *key))) {
        return "temporarily";
    }
    return std::nullopt;
}

void cod2_reject_banned(ServerHost& host, const platform::SocketAddress& from) {
    if (std::optional<std::string_view> kind = cod2_ban_kind(host, from)) {
        refuse_banned_cod2(host, from, *kind);
        return;
    }
    if (slots_per_address_cod2(host, from, true)) return;
    RandomSource* level = host.game_side->level_random();
    GameRandomSource server_random(*host.engine.random);
    std::int32_t challenge = challenge_for_cod2(host.engine.challenges, from, host.server_time, host.server_time,
                                                level ? *level : static_cast<RandomSource&>(server_random));
    host.send(from, make_oob_packet_cod2(fmt::format("challengeResponse {}", challenge)));
}

bool slots_per_address_cod2(ServerHost& host, const platform::SocketAddress& from, bool getchallenge) {
    return slots_per_address<GameKind::Cod2>(host, from, getchallenge);
}

bool slots_per_address_cod4(ServerHost& host, const platform::SocketAddress& from, bool getchallenge) {
    return slots_per_address<GameKind::Cod4>(host, from, getchallenge);
}

template <GameKind G>
void connect(ServerHost& host, const platform::SocketAddress& from, std::string_view userinfo, platform::Instant arrival) {
    using Traits = GameTraits<G>;
    if (info_int(userinfo, "protocol") != Traits::PROTOCOL) {
        reply<G>(host, from, fmt::format("error\nEXE_SERVER_IS_DIFFERENT_VER\x15{}\n", Traits::VERSION));
        return;
    }
    bool ip_has_client = std::any_of(host.engine.clients.begin(), host.engine.clients.end(),
                                     [&](const ClientConn& c) { return c.in_use && c.remote.same_ip(from); });
    switch (connect_gate(host.engine.challenges, host.engine.limiter, from, ip_has_client, arrival)) {
    case ConnectGate::Full:
        break;
    case ConnectGate::BadChallenge:
        reply<G>(host, from, "error\nEXE_BAD_CHALLENGE");
        return;
    case ConnectGate::Dropped:
        log::debug(CONN_TARGET, "{}: connect rate limited", from.text());
        return;
    }
    ConnectRequest request{info_int(userinfo, "challenge"), static_cast<std::uint16_t>(info_int(userinfo, "qport")),
                           info_text(userinfo, "password")};
    std::optional<ChallengeMatch> matched;
    std::optional<std::size_t> slot = admit<G>(host, from, request, matched);
    if (!slot) return;
    ChallengeEntry& entry = host.engine.challenges.entries[matched->index];
    fill_record(host, *slot, from, userinfo, request);
    if constexpr (G == GameKind::Cod4) {
        host.engine.clients[*slot].guid = entry.guid;
    } else {
        host.engine.clients[*slot].connect_arrival = arrival;
    }
    host.game_side->client_connect(host, *slot);
    entry.ping = 0;
    if constexpr (G == GameKind::Cod4) {
        log::info(CONN_TARGET, "{}: {} connected as client {} ({}, guid {})", Traits::NAME, from.text(), *slot,
                  userinfo_name(userinfo), entry.guid);
        reply<G>(host, from, fmt::format("connectResponse {}", cvar_text(host.cvars, "fs_game")));
    } else {
        log::info(CONN_TARGET, "{}: {} connected as client {} ({})", Traits::NAME, from.text(), *slot,
                  userinfo_name(userinfo));
        reply<G>(host, from, "connectResponse");
        std::size_t live = 0;
        for (const ClientConn& client : host.engine.clients) live += client.in_use && client.state != ConnState::Dropped;
        if (live == 1 || live == host.engine.clients.size()) host.engine.masters.next_heartbeat_time = HEARTBEAT_NOW;
    }
}

template void connect<GameKind::Cod2>(ServerHost&, const platform::SocketAddress&, std::string_view, platform::Instant);
template void connect<GameKind::Cod4>(ServerHost&, const platform::SocketAddress&, std::string_view, platform::Instant);

std::string userinfo_name(std::string_view userinfo) { return first_characters(info_text(userinfo, "name"), 15); }

std::string clean_player_name(std::string_view userinfo) {
    std::string_view name = info_text(userinfo, "name");
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    std::string cut = first_characters(name, 15);
    return cut.empty() ? std::string("UnnamedPlayer") : cut;
}

void warn_open_private_slots(const CvarStore& cvars) {
    std::int32_t private_clients = cvar_int(cvars, "sv_privateClients");
    if (private_clients > 0 && cvar_text(cvars, "sv_privatePassword").empty()) {
        log::warn(CONN_TARGET,
                  "sv_privateClients is {} but sv_privatePassword is empty: the private slots are open to everyone",
                  private_clients);
    }
}

}  // namespace brov::engine

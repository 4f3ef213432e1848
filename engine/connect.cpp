/*
 * Answers the out-of-band getchallenge and connect of a sender with a reply, a filled client slot
 * or silence. A getchallenge hands out a number kept in the engine's challenge table, and a later
 * connect must bring that number back. The CoD2 and CoD4 connects share a template path: protocol
 * and gate first, then `admit` picks the slot, `fill_record` overwrites it and the game side is
 * told. The CoD1 connect takes similar steps but reaches its client table only through the door.
 * In each connect the matched challenge entry has its ping zeroed only after the slot is filled.
 */
#include "engine/connect.h"

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "cod1/net/connect_packet.h"
#include "engine/challenges.h"
#include "engine/oob.h"
#include "fs/install.h"
#include "net/connectionless.h"
#include "platform/lan.h"

namespace brov::engine {

namespace {

// A missing cvar and one set to nothing both read as empty text. The view borrows the cvar's own
// value, so it must not be kept across a change of that cvar.
std::string_view cvar_text(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return cvar ? std::string_view(cvar->value) : std::string_view();
}

std::int32_t cvar_int(const CvarStore& cvars, std::string_view name) {
    return parse_int_lenient(cvar_text(cvars, name));
}

// An absent key and an empty value look the same here; the CoD1 connect uses `info_i32_strict`
// where that difference matters.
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

// Counts code points rather than bytes, so the result may hold more than `count` bytes. Text
// shorter than `count` comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

// The first record in use from the sender's IP with the given qport or the
// sender's port.
std::optional<std::size_t> known_client(const ServerHost& host, const platform::SocketAddress& from, std::uint16_t qport) {
    // The lowest matching slot wins. Dropped records still in use match too, which is how a
    // returning client gets its old slot back.
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const ClientConn& client = host.engine.clients[slot];
        if (client.in_use && same_client(client, from, qport)) return slot;
    }
    return std::nullopt;
}

template <GameKind G>
bool slots_per_address(ServerHost& host, const platform::SocketAddress& from, bool getchallenge) {
    std::int32_t limit = cvar_int(host.cvars, "br_maxClientsPerIP");
    // A limit below 1 turns the check off.
    if (limit < 1 || is_lan_address(from)) return false;
    std::int32_t count = 0;
    for (const ClientConn& client : host.engine.clients) {
        // Bots and dropped clients do not count against the address.
        if (!client.in_use || client.bot || client.state == ConnState::Dropped || !client.remote.same_ip(from)) continue;
        // The full address, port included, already has a client, so this getchallenge takes no
        // further slot and passes whatever the count.
        if (getchallenge && client.remote == from) return false;
        ++count;
    }
    // The sender would be one more. With a limit of 3, a sender whose address holds 2 slots passes
    // and becomes the third; with 3 held it is refused.
    if (count < limit) return false;
    log::info(CONN_TARGET, "{}: refused, its address holds {} slots", from.text(), limit);
    reply<G>(host, from, "error\n\x15Too many clients from your address");
    return true;
}

// The connect gate as every connect answers it: true to read on; false when
// the bad-challenge refusal went out through `reply` or the sender was
// dropped silently (logged at debug under `target`).
template <typename Reply>
bool pass_connect_gate(EngineState& engine, const platform::SocketAddress& from, bool ip_has_client,
                       platform::Instant arrival, std::string_view target, Reply&& reply) {
    // The reply is a callable so that the CoD1 door and the host of the other games can each send
    // in their own way.
    switch (connect_gate(engine.challenges, engine.limiter, from, ip_has_client, arrival)) {
    case ConnectGate::Full:
        return true;
    case ConnectGate::BadChallenge:
        reply("error\nEXE_BAD_CHALLENGE");
        return false;
    case ConnectGate::Dropped:
        log::debug(target, "{}: connect rate limited", from.text());
        return false;
    }
    // Reached only for a gate value that no case names; it counts as a refusal.
    return false;
}

// The refusal of a connect of another protocol.
std::string different_version(std::string_view version) {
    // In a C++ literal a \x escape swallows every hex digit that follows, so the character after
    // \x15 must not be one. Here the brace ends it; in the other refusals a letter past F does.
    return fmt::format("error\nEXE_SERVER_IS_DIFFERENT_VER\x15{}\n", version);
}

// A connect that leaves one client, or every slot taken, is news for the
// masters at once.
void heartbeat_on_count(MasterList& masters, std::size_t live, std::size_t slots) {
    // With 20 slots, a connect that makes the count 1 or 20 triggers it, and 2 to 19 leave the
    // time alone. The count is taken after the connect, so a reconnect of the only client triggers
    // it again.
    if (live == 1 || live == slots) masters.next_heartbeat_time = HEARTBEAT_NOW;
}

// Used by both the getchallenge and the connect. Forgetting the challenges sends the banned sender
// back to getchallenge, where the ban test comes before a new number is issued.
void refuse_banned_cod2(ServerHost& host, const platform::SocketAddress& from, std::string_view kind) {
    log::info(COD2_OOB_TARGET, "rejected connection from {} banned GUID {}", kind, cod2_guid(from));
    forget_challenges_of_ip(host.engine.challenges, from);
    host.send(from, make_oob_packet_cod2(fmt::format("error\n\x15You are {} banned from this server", kind)));
}

// `kind` goes into the player's text as it stands, so it must be a word that fits the sentence, as
// `cod4_ban_kind` returns.
void refuse_banned_cod4(ServerHost& host, const platform::SocketAddress& from, std::string_view guid, std::string_view kind) {
    log::info(COD4_OOB_TARGET, "rejected connection from {} banned GUID \"{}\"", from.text(), guid);
    forget_challenges_of_ip(host.engine.challenges, from);
    host.send(from, make_oob_packet_cod4(fmt::format("error\nYou are {} banned from this server", kind)));
}

// `password` is a view into the userinfo, so a request must not outlive the text it was read from.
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
        // Widened before the multiplication: a limit of 3000000 seconds gives 3000000000 ms, more
        // than 32 bits signed can hold. With a limit of 3, a client that connected at 10000 is
        // ignored at 12500 (2500 < 3000) and read on at 13000. A limit of 0 holds nobody back.
        std::int64_t limit_ms = std::int64_t{cvar_int(host.cvars, "sv_reconnectlimit")} * 1000;
        if (std::int64_t{now} - clients[*slot].last_connect_time < limit_ms) {
            log::debug(CONN_TARGET, "{}: reconnect rejected: too soon", from.text());
            return std::nullopt;
        }
    }

    // Handed back through the out parameter because `connect` needs the entry's index after the
    // slot is chosen. This must come before the CoD4 ban test, which reads the GUID from the
    // matched entry.
    matched = find_challenge_entry(host.engine.challenges, from, request.challenge, now);
    if (!matched) {
        reply<G>(host, from, "error\nEXE_BAD_CHALLENGE");
        return std::nullopt;
    }
    log::info(CONN_TARGET, "Client {} connecting with {} challenge ping from {}", matched->index, matched->ping,
              from.text());

    if constexpr (G == GameKind::Cod4) {
        ChallengeEntry& entry = host.engine.challenges.entries[matched->index];
        // An invalid GUID is blanked in the table itself, so it is neither ban tested here nor
        // copied into the client record later. The address key still takes part in the ban test.
        if (!valid_cod4_guid(entry.guid)) entry.guid.clear();
        // A copy, so the text does not depend on the entry while the refusal forgets the sender's
        // challenges.
        std::string guid = entry.guid;
        if (std::optional<std::string_view> kind = cod4_ban_kind(host, from, guid)) {
            refuse_banned_cod4(host, from, guid, *kind);
            return std::nullopt;
        }
    } else if (std::optional<std::string_view> kind = cod2_ban_kind(host, from)) {
        refuse_banned_cod2(host, from, *kind);
        return std::nullopt;
    }

    // LAN senders skip both ping limits. A limit of 0 is off, and the bounds themselves pass: with
    // 50 and 200, a ping of 30 gets HIGH_PING_ONLY, 250 gets LOW_PING_ONLY, and 50 and 200 go on.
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
    // A known client takes its own slot again, so neither the address limit nor the private slot
    // range applies to it.
    if (std::optional<std::size_t> slot = known_client(host, from, request.qport)) {
        const ClientConn& client = clients[*slot];
        if (client.state != ConnState::Dropped) {
            // A live client is shielded from a connect with another challenge while its last
            // packet is at most 2999 ms old; from 3000 ms on it can be replaced. A connect with
            // the client's own challenge replaces it without that wait.
            if (client.challenge != request.challenge && std::int64_t{now} - client.last_packet_time <= 2999) {
                log::info(CONN_TARGET, "{}: connect with a foreign challenge refused, client {} is live", from.text(),
                          *slot);
                return std::nullopt;
            }
            // The game lets go of the old client while its record still stands; `fill_record`
            // overwrites that record later.
            if (host.game_side->has_game_state()) host.game_side->release_client(host, *slot);
        }
        chosen = slot;
    } else {
        if (slots_per_address<G>(host, from, false)) return std::nullopt;
        std::size_t first = 0;
        // A sender without the private password starts its search past the reserved slots: with 4
        // of 20 private it looks at 4 to 19 only. The right password starts at 0. Games without
        // private slots skip the comparison.
        if (GameTraits<G>::PRIVATE_SLOTS &&
            !constant_time_equal(request.password, cvar_text(host.cvars, "sv_privatePassword"))) {
            // The clamp matters because a negative count would turn into a huge unsigned index. A
            // count at or above the table size leaves nothing to search, and the sender is told
            // the server is full.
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

    // A missing or empty `g_password` leaves the server open.
    const Cvar* game_password = cvar_find(host.cvars, "g_password");
    bool rejected = false;
    if (game_password && !game_password->value.empty()) {
        // Where the game's traits allow it, "none" in any letter case means no password.
        bool none = GameTraits<G>::PASSWORD_NONE_IS_OPEN &&
                    fs::equals_ignoring_ascii_case(game_password->value, "none");
        rejected = !none && !constant_time_equal(request.password, game_password->value);
    }
    if (rejected) {
        // The chosen slot may still hold the sender's old record, whose client the game may
        // already have released above. Resetting it leaves the slot free.
        clients[*chosen] = ClientConn{};
        reply<G>(host, from, "error\nGAME_INVALIDPASSWORD");
        return std::nullopt;
    }
    return chosen;
}

// Starts from a fresh record, so every field not set here has its default and nothing of the
// slot's former client survives. Fields that belong to one game must therefore be set after this
// call.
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
    // The reconnect limit in `admit` counts from this time.
    record.last_connect_time = host.server_time;
    record.userinfo = std::string(userinfo);
    host.engine.clients[slot] = std::move(record);
    // Runs after the record is stored, so the new client is already in the table.
    renew_client_keys(host.engine);
}

}  // namespace

std::optional<std::string> cod4_address_key(const platform::SocketAddress& from) {
    // With no key, `cod4_ban_kind` goes by the GUID alone.
    if (from.family != platform::SocketAddress::Family::V4 || is_lan_address(from)) return std::nullopt;
    std::int32_t number = ipv4_guid_number(from);
    if (number == 0) return std::nullopt;
    return i32_to_string(number);
}

// The permanent list is asked first, so a sender on both is called permanently banned. The views
// returned point at literals and stay valid.
std::optional<std::string_view> cod2_ban_kind(const ServerHost& host, const platform::SocketAddress& from) {
    std::int32_t guid = cod2_guid(from);
    if (ban_list_contains(host.engine.bans, guid)) return "permanently";
    // Read anew at each test, so the value in force now is what the kick ban is measured against.
    double seconds = parse_float_lenient(cvar_text(host.cvars, "sv_kickBanTime"));
    if (kick_ban_active(host.engine.kick_bans, guid, host.server_time, seconds)) return "temporarily";
    return std::nullopt;
}

std::optional<std::string_view> cod4_ban_kind(const ServerHost& host, const platform::SocketAddress& from,
                                              std::string_view guid) {
    std::optional<std::string> key = cod4_address_key(from);
    // Either key is enough, and a permanent ban on one outranks a temporary ban on the other.
    if (ban_list_contains_guid(host.engine.bans, guid) || (key && ban_list_contains_guid(host.engine.bans, *key))) {
        return "permanently";
    }
    // An empty GUID is not looked up among the temporary bans.
    if ((!guid.empty() && host.game_side->cod4_temporarily_banned(host, guid)) ||
        (key && host.game_side->cod4_temporarily_banned(host, *key))) {
        return "temporarily";
    }
    return std::nullopt;
}

// Despite its name this is the whole getchallenge answer: a sender that is neither banned nor over
// the limit gets its challenge here.
void cod2_reject_banned(ServerHost& host, const platform::SocketAddress& from) {
    if (std::optional<std::string_view> kind = cod2_ban_kind(host, from)) {
        refuse_banned_cod2(host, from, *kind);
        return;
    }
    if (slots_per_address_cod2(host, from, true)) return;
    RandomSource* level = host.game_side->level_random();
    // Wraps the engine's random source for when no level has one. It is a named local because the
    // challenge call holds a reference to it, and the cast below gives both branches of the
    // conditional one type.
    GameRandomSource server_random(*host.engine.random);
    // The server time fills both clock arguments; the CoD1 call passes the game time as the
    // second.
    std::int32_t challenge = challenge_for_cod2(host.engine.challenges, from, host.server_time, host.server_time,
                                                level ? *level : static_cast<RandomSource&>(server_random));
    host.send(from, make_oob_packet_cod2(fmt::format("challengeResponse {}", challenge)));
}

// The template sits in the unnamed namespace, so other files reach it only through this wrapper
// and its CoD4 twin.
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
        reply<G>(host, from, different_version(Traits::VERSION));
        return;
    }
    // Dropped records count here as long as they are in use, unlike in the slot limit.
    bool ip_has_client = std::any_of(host.engine.clients.begin(), host.engine.clients.end(),
                                     [&](const ClientConn& c) { return c.in_use && c.remote.same_ip(from); });
    if (!pass_connect_gate(host.engine, from, ip_has_client, arrival, CONN_TARGET,
                           [&](std::string_view text) { reply<G>(host, from, text); })) {
        return;
    }
    // The cast keeps the low 16 bits of the qport: 65537 becomes 1 and -1 becomes 65535.
    ConnectRequest request{info_int(userinfo, "challenge"), static_cast<std::uint16_t>(info_int(userinfo, "qport")),
                           info_text(userinfo, "password")};
    std::optional<ChallengeMatch> matched;
    std::optional<std::size_t> slot = admit<G>(host, from, request, matched);
    if (!slot) return;
    // `admit` returns a slot only after it has set `matched`, so this needs no check of its own.
    ChallengeEntry& entry = host.engine.challenges.entries[matched->index];
    fill_record(host, *slot, from, userinfo, request);
    if constexpr (G == GameKind::Cod4) {
        // Must follow `fill_record`, which would wipe it, and precede `client_connect`, so that
        // the game side finds it in the record.
        host.engine.clients[*slot].guid = entry.guid;
    } else {
        host.engine.clients[*slot].connect_arrival = arrival;
    }
    host.game_side->client_connect(host, *slot);
    // Reached only by a connect that got its slot; a refused one leaves the entry's ping as it
    // was.
    entry.ping = 0;
    if constexpr (G == GameKind::Cod4) {
        log::info(CONN_TARGET, "{}: {} connected as client {} ({}, guid {})", Traits::NAME, from.text(), *slot,
                  userinfo_name(userinfo), entry.guid);
        // The CoD4 response carries the `fs_game` value, empty text when the cvar is missing.
        reply<G>(host, from, fmt::format("connectResponse {}", cvar_text(host.cvars, "fs_game")));
    } else {
        log::info(CONN_TARGET, "{}: {} connected as client {} ({})", Traits::NAME, from.text(), *slot,
                  userinfo_name(userinfo));
        reply<G>(host, from, "connectResponse");
        std::size_t live = 0;
        // Each comparison adds 0 or 1. The new client is already in the table and counted; dropped
        // ones are not.
        for (const ClientConn& client : host.engine.clients) live += client.in_use && client.state != ConnState::Dropped;
        heartbeat_on_count(host.engine.masters, live, host.engine.clients.size());
    }
}

// The body lives in this .cpp, so other files can link only the kinds instantiated here. Another
// game kind needs its own line.
template void connect<GameKind::Cod2>(ServerHost&, const platform::SocketAddress&, std::string_view, platform::Instant);
template void connect<GameKind::Cod4>(ServerHost&, const platform::SocketAddress&, std::string_view, platform::Instant);

namespace {

constexpr auto RECONNECT_HOLD_COD1 = std::chrono::seconds(3);

// Compares whole seconds, cut down: 2.999 s counts as 2 and is within a hold of 3, while 3.000 s
// is not. A `later` that lies before `earlier` counts as within the hold.
bool whole_seconds_within(platform::Instant earlier, platform::Instant later, std::chrono::seconds hold) {
    if (later < earlier) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(later - earlier) < hold;
}

// The key's value as a whole signed 32-bit decimal; none when missing or
// not such a number.
std::optional<std::int32_t> info_i32_strict(std::string_view userinfo, std::string_view key) {
    std::optional<std::string_view> value = net::info_value_for_key(userinfo, key);
    if (!value) return std::nullopt;
    // Nothing stands in for a bad number, so the caller must choose the refusal for none.
    return parse_i32_strict(*value);
}

// Drops the "ip" the client sent, since `connect_cod1` appends the one the server saw. Both
// together would leave the key twice. For example, \name\Bob\ip\x becomes \name\Bob.
std::string userinfo_without_ip(std::string_view userinfo) {
    std::string out;
    for (const auto& [key, value] : net::parse_info_string(userinfo)) {
        if (key == "ip") continue;
        out += '\\';
        out += key;
        out += '\\';
        out += value;
    }
    return out;
}

std::string ip_text(const platform::SocketAddress& address) {
    std::string text = address.text();
    // Cuts at the last colon, the one before the port, so colons inside an IPv6 address stay.
    return text.substr(0, text.rfind(':'));
}

}  // namespace

std::int32_t cod1_guid(const platform::SocketAddress& address) {
    if (address.family != platform::SocketAddress::Family::V4 || platform::is_local_network_address(address)) return 0;
    return ipv4_guid_number(address);
}

void getchallenge_cod1(Cod1Door& door, const platform::SocketAddress& from) {
    EngineState& engine = door.engine();
    const std::int32_t guid = cod1_guid(from);
    if (ban_list_contains(engine.bans, guid)) {
        // Comes before the protocol split, so the challenge is gone whichever refusal follows. The
        // kick ban below does the same.
        forget_challenge(engine.challenges, from);
        if (door.protocol() == 1) {
            door.reply(from, "error\nEXE_ERR_BAD_CDKEY");
            return;
        }
        door.console_line(fmt::format("rejected connection from permanently banned GUID {}\n", guid));
        door.reply(from, "error\n\x15You are permanently banned from this server");
        return;
    }
    // 300 is used only when the cvar is missing.
    const double kick_seconds = parse_float_lenient(door.cvar("sv_kickBanTime", "300"));
    if (kick_ban_active(engine.kick_bans, guid, door.game_time(), kick_seconds)) {
        forget_challenge(engine.challenges, from);
        door.console_line(fmt::format("rejected connection from temporarily banned GUID {}\n", guid));
        door.reply(from, "error\n\x15You are temporarily banned from this server");
        return;
    }
    // `true` marks a getchallenge, so a client asking again from its own address and port is not
    // held to the limit.
    if (door.address_over_limit(from, true)) {
        log::info(COD1_OOB_TARGET, "{}: getchallenge refused, its address holds too many slots", from.text());
        door.reply(from, "error\n\x15Too many clients from your address");
        return;
    }
    const std::int32_t challenge =
        challenge_for_cod1(engine.challenges, from, door.server_time(), door.game_time(), *engine.random);
    door.reply(from, fmt::format("challengeResponse {}", challenge));
}

void connect_cod1(Cod1Door& door, const platform::SocketAddress& from, std::span<const std::uint8_t> datagram,
                  platform::Instant arrival) {
    EngineState& engine = door.engine();
    auto reply = [&](std::string_view text) { door.reply(from, text); };
    // Decompressing is the costly part of a connect, so a sender whose
    // connect cannot pass the challenge step is answered before it.
    if (Status checked = cod1::check_connect_packet(datagram); !checked) {
        log::debug(COD1_OOB_TARGET, "{}: bad connect: {}", from.text(), checked.error().message());
        return;
    }
    if (!pass_connect_gate(engine, from, door.ip_has_client(from), arrival, COD1_OOB_TARGET, reply)) return;
    // The form check above does not guarantee that this succeeds, so its error is handled too;
    // both end in silence.
    Result<std::string> parsed = cod1::parse_connect_packet(datagram);
    if (!parsed) {
        log::debug(COD1_OOB_TARGET, "{}: bad connect: {}", from.text(), parsed.error().message());
        return;
    }
    const std::string& userinfo = *parsed;
    const std::optional<std::int32_t> protocol = info_i32_strict(userinfo, "protocol");
    // A missing or malformed protocol is answered like a different one.
    if (!protocol || *protocol != door.protocol()) {
        reply(different_version(door.patch()));
        return;
    }
    const std::optional<std::int32_t> challenge = info_i32_strict(userinfo, "challenge");
    const std::optional<std::int32_t> qport_value = info_i32_strict(userinfo, "qport");
    if (!challenge || !qport_value) {
        reply("error\nEXE_BAD_CHALLENGE");
        return;
    }
    // Goes through unsigned so that negative values wrap in a defined way: -1 becomes 65535, and
    // 70000 becomes 4464.
    const auto qport = static_cast<std::uint16_t>(static_cast<std::uint32_t>(*qport_value) & 0xFFFF);
    // Silent, and ahead of the challenge lookup, so an early retry gets no answer even with a good
    // challenge.
    if (door.reconnect_too_soon(from, qport, arrival)) {
        log::debug(COD1_OOB_TARGET, "{}: reconnect rejected, too soon", from.text());
        return;
    }
    std::optional<ChallengeMatch> match = find_challenge_entry(engine.challenges, from, *challenge, door.server_time());
    if (!match) {
        reply("error\nEXE_BAD_CHALLENGE");
        return;
    }
    log::debug(COD1_OOB_TARGET, "Client {} connecting with {} challenge ping", from.text(), match->ping);
    if (!platform::is_local_network_address(from)) {
        // Read as floating point, unlike the whole numbers of the CoD2 and CoD4 path, so a minimum
        // of 49.5 refuses a ping of 49 and lets 50 pass.
        const double min_ping = parse_float_lenient(door.cvar("sv_minPing", "0"));
        const double max_ping = parse_float_lenient(door.cvar("sv_maxPing", "0"));
        if (min_ping != 0 && min_ping > match->ping) {
            log::debug(COD1_OOB_TARGET, "Client {} rejected on a too low ping", from.text());
            reply("error\nEXE_ERR_HIGH_PING_ONLY");
            return;
        }
        if (max_ping != 0 && match->ping > max_ping) {
            log::debug(COD1_OOB_TARGET, "Client {} rejected on a too high ping: {}", from.text(), match->ping);
            reply("error\nEXE_ERR_LOW_PING_ONLY");
            return;
        }
    }
    const std::optional<std::size_t> live = door.live_client(from, qport);
    // Only a live client gets this shield, and only against a challenge other than its own. A
    // zombie's slot can be taken at once.
    if (live && door.live_challenge(*live) != *challenge &&
        whole_seconds_within(door.live_last_packet(*live), arrival, RECONNECT_HOLD_COD1)) {
        log::info(COD1_OOB_TARGET, "{}: connect with a foreign challenge refused, client {} is live", from.text(),
                  *live);
        return;
    }
    const std::optional<std::size_t> zombie = door.zombie_client(from, qport);
    // A sender with a live record or a zombie takes over a slot it already has, so the limit is
    // asked only of newcomers.
    if (!live && !zombie && door.address_over_limit(from, false)) {
        log::info(COD1_OOB_TARGET, "{}: connect refused, its address holds too many slots", from.text());
        reply("error\n\x15Too many clients from your address");
        return;
    }
    // Only picks an index. The table stays unchanged until `take_slot`, so a wrong game password
    // below leaves the sender's live client in place.
    const std::optional<std::size_t> chosen = door.choose_slot(live, zombie, userinfo);
    if (!chosen) {
        log::debug(COD1_OOB_TARGET, "Rejected a connection.");
        reply("error\nEXE_SERVERISFULL");
        return;
    }
    if (!door.game_password_ok(userinfo)) {
        log::debug(COD1_OOB_TARGET, "Game rejected a connection: GAME_INVALIDPASSWORD.");
        reply("error\nGAME_INVALIDPASSWORD");
        return;
    }
    if (live) log::info(COD1_OOB_TARGET, "{}: reconnect", from.text());
    // The server's own view of the address goes last, as in \name\Bob\ip\ADDRESS:5000.
    std::string info = fmt::format("{}\\ip\\{}:{}", userinfo_without_ip(userinfo), ip_text(from), from.port);
    // `info` is moved away in this call, so the name is read from `userinfo`, which `parsed` keeps
    // alive until the function ends.
    door.take_slot(*chosen, live.has_value(), from, qport, *challenge, std::move(info),
                   net::info_value_for_key(userinfo, "name").value_or(""), arrival);
    engine.challenges.entries.at(match->index).ping = 0;
    reply("connectResponse");
    // Counted after `take_slot`, so the new client is included.
    heartbeat_on_count(engine.masters, door.slots_in_use(), door.slot_count());
}

// Leading spaces are kept and count toward the 15, unlike in `clean_player_name`.
std::string userinfo_name(std::string_view userinfo) { return first_characters(info_text(userinfo, "name"), 15); }

std::string clean_player_name(std::string_view userinfo) {
    std::string_view name = info_text(userinfo, "name");
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    // The cut comes after the spaces are gone, so they use up none of the 15: three spaces before
    // a 15-character name leave the whole name. A name of spaces only ends up empty and gets the
    // default.
    std::string cut = first_characters(name, 15);
    return cut.empty() ? std::string("UnnamedPlayer") : cut;
}

void warn_open_private_slots(const CvarStore& cvars) {
    std::int32_t private_clients = cvar_int(cvars, "sv_privateClients");
    // In `admit` an empty password sent by a client equals the empty cvar, so its slot search
    // starts at 0 and reaches the reserved slots.
    if (private_clients > 0 && cvar_text(cvars, "sv_privatePassword").empty()) {
        log::warn(CONN_TARGET,
                  "sv_privateClients is {} but sv_privatePassword is empty: the private slots are open to everyone",
                  private_clients);
    }
}

}  // namespace brov::engine
